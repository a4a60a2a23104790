// A framework double for the object-model tests: it resolves stream addresses
// from a table the test fills, records processor enabling, and answers every
// other operation with the neutral value of a framework without members.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "IZUniverseMgr.h"

// Stands in for the universe manager with very little state. Calls from the code under test go one
// of three ways: into public counters and vectors, out of public fields that the test sets
// beforehand, or into empty bodies and fixed returns. Entity references take their own path:
// MapAddress fills the private table that ReadEntityReference searches, so addresses have to be
// mapped before a stream is read. The double stores bare pointers and deletes none of them.
class CZFakeUniverseMgr : public IZUniverseMgr {
 public:
  virtual ~CZFakeUniverseMgr() {}

  // The entity that a stream address resolves to.
  void MapAddress(int32_t nAddress, CZEntity* pEntity) { m_Addresses[nAddress] = pEntity; }

  // Counts calls, not changes: a null processor, or one already in the wanted state, still adds
  // one.
  int m_nEnableCalls = 0;
  int m_nDisableCalls = 0;
  std::vector<CZEntity*> m_QueuedRemovals;
  CZClock* m_pClock = nullptr;              // the universe clock handed out; not owned
  CZSoundDevice* m_pSoundDevice = nullptr;  // the sound device handed out; not owned

  // Only queues the pointer; nothing is removed or deleted here, and an entity queued twice
  // appears twice.
  void QueueEntityRemoval(CZEntity* pEntity) override { m_QueuedRemovals.push_back(pEntity); }
  void OnEntityElementsRemoved(CZEntity*, int32_t, int32_t) override {}
  void RemoveMacroObject(CZObject*) override {}
  void AddMacroObject(CZObject*) override {}
  CZWorld* GetCurrentWorld() override { return nullptr; }
  // The creating and finding calls answer null, so code that runs against this double must cope
  // with getting no object.
  CZObject* CreateObject(int32_t) override { return nullptr; }
  CZProcessor* FindProcessorByClass(int32_t) override { return nullptr; }
  CZProcessor* CreateProcessor(int32_t) override { return nullptr; }
  void AddProcessorToCurrentWorld(CZProcessor*, bool) override {}
  void DeleteProcessor(CZProcessor*) override {}
  void UpdateProcessorInputs(CZProcessor*) override {}
  void CountClockUser(CZProcessor*, bool) override {}
  void DisableProcessor(CZProcessor* pProcessor) override;
  void EnableProcessor(CZProcessor* pProcessor) override;
  // Null whatever the third argument says, so no mixer is made even when one is asked for.
  IZPoseMixer* GetPoseMixer(CZFullKS*, int32_t, bool) override { return nullptr; }
  bool RemoveUnusedPoseMixers(CZFullKS*) override { return false; }
  void AddUniverseEntity(CZEntity*) override {}
  CZEntity* FindUniverseEntity(int32_t) override { return nullptr; }
  void RemoveUniverseEntity(CZEntity*) override {}
  CZProperty* CreateProperty(int32_t) override { return nullptr; }
  void AddProperty(CZProperty*, int32_t) override {}
  void DeleteProperty(CZProperty*) override {}
  CZDataMap* CreateDataMap(int32_t) override { return nullptr; }
  void AddDataMap(CZDataMap*, int32_t) override {}
  void DeleteDataMap(CZDataMap*) override {}
  void QueueTextureDeletion(int32_t) override {}
  void QueueSecondaryTextureDeletion(int32_t) override {}
  void QueueDisplayListDeletion(int32_t) override {}
  void QueueSecondaryDisplayListDeletion(int32_t) override {}
  CZTextureBuffer* FindTexture(const char*) override { return nullptr; }
  CZTextureBuffer* LoadTexture(const char*, const char*) override { return nullptr; }
  CZTextureBuffer* CreateTextureFromData(const char*, int32_t, const void*, bool) override { return nullptr; }
  CZTextureBuffer* CreateTextureFromPixels(const char*, void*, int32_t, int32_t, int32_t, float, float) override {
    return nullptr;
  }
  void ReleaseTexture(CZTextureBuffer*) override {}
  void ResumeWorld() override {}
  void PauseWorld() override {}
  int WriteEntityReference(CZOStream& stream, CZEntity* pEntity) override;
  int ReadEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) override;
  CZCamera* GetPrimaryCamera() override { return nullptr; }
  float GetPrimaryCameraInfoValue() override { return 0.0f; }
  CZCamera* GetSecondaryCamera() override { return nullptr; }
  IZGraphPort3D* GetPrimaryGraphPort() override { return nullptr; }
  float GetPrimaryFrameRate() override { return 0.0f; }
  // Either pointer may be null. A size that is asked for comes back as 0, so callers must not
  // divide by it.
  void GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) override {
    if (pWidth) *pWidth = 0;
    if (pHeight) *pHeight = 0;
  }
  bool IsCameraShown(CZCamera*) override { return false; }
  bool HasObjectBeenManipulated(CZObject*) override { return false; }
  float GetSnapTolerance() override { return 0.0f; }
  float GetTextureMappingSize() override { return 0.0f; }
  CZClock* GetUniverseClock() override { return m_pClock; }
  CZ3DCursor* Get3DCursor() override { return nullptr; }
  CZMouseState* GetCursorState() override { return nullptr; }
  // Hands out the member's address, so a later change to m_nKeyModifiers is seen by code that kept
  // the pointer, which stays valid as long as the double lives.
  int32_t* GetKeyModifiers() override { return &m_nKeyModifiers; }
  CZSoundDevice* GetSoundDevice() override { return m_pSoundDevice; }
  CZBehavior* GetDefaultBehavior() override { return nullptr; }
  CZMaterial* GetGlobalMaterial() override { return nullptr; }
  SZMultithreadingContext* GetMultithreadingContext() override { return nullptr; }
  void GetFileSpec(const char*, CZFileSpec*) override {}
  // The handler isn't stored, so PostUniverseEvent has nobody to notify.
  int AddUniverseEventHandler(IZUniverseEventHandler*) override { return -1; }
  void RemoveUniverseEventHandler(IZUniverseEventHandler*) override {}
  void PostUniverseEvent(CZEntity*) override {}
  void ScheduleTrigger(CZActionTrigger*, bool, float) override {}
  void SetPrimaryCamera(CZCamera*) override {}
  bool AskHost(int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
  int ResolveURL(const char*, CZString*) override { return -1; }
  int OpenHyperlink(const char* szLink, bool bNewWindow, CZEntity* pRequester) override {
    // A null link is stored as empty text, since a std::string can't be built from a null pointer;
    // the record doesn't tell the two apart.
    m_Links.push_back({szLink ? szLink : "", bNewWindow, pRequester});
    return m_nLinkResult;
  }
  int RunPageScript(const char* szScript, SZScriptContext*) override {
    m_PageScripts.push_back(szScript ? szScript : "");
    return m_nPageScriptResult;
  }
  int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                            IZDownloadRequester* pRequester) override {
    // Recorded whatever the result is set to, so the vector also shows requests that were answered
    // with -1.
    m_StreamRequests.push_back({szURL ? szURL : "", nLoadMode, bFlag, pRequester});
    return m_nStreamRequestResult;
  }
  // Unlike stream requests, data requests leave no trace and their answer can't be set.
  int RequestDataDownload(const char*, bool, bool, IZDownloadRequester*) override { return -1; }
  int CancelDownloadsOf(IZDownloadRequester* pRequester) override {
    // Recorded even for a null or repeated requester. Nothing is looked up in m_StreamRequests,
    // whose entries stay.
    m_Cancelled.push_back(pRequester);
    return -1;
  }
  int DetachRequester(IZDownloadRequester* pRequester) override {
    m_Detached.push_back(pRequester);
    return -1;
  }
  bool IsHostEventHookActive() override { return false; }
  bool IsRunning() override { return m_bRunning; }
  // This answer and the next are fixed to true, unlike the other constant yes/no answers, which
  // are false.
  bool IsStructureEditable() override { return true; }
  bool ShouldDeleteDependentScripts() override { return true; }
  bool IsAuthoringMode() override { return false; }
  void UpdateShapeShaders(CZShape*, CZMaterial*) override {}
  void OnShapeMaterialChanged(CZShape*, CZGeometry*) override {}
  void OnMaterialChanged(CZMaterial*) override {}
  void OnCameraRenderModeChanged(CZCamera*) override {}
  void OnRenderSettingsChanged() override {}
  void AddProcessor(CZProcessor*, int32_t, bool) override {}
  void AddPropertyToCurrentWorld(CZProperty*) override {}

  // The modifier bits pointer and key events carry (1 command, 2 shift, 4 option).
  int32_t m_nKeyModifiers = 0;

  // What the scene asked of the page and the downloads, with the answers given.
  struct SZLink {
    std::string m_Text;
    bool m_bNewWindow;
    CZEntity* m_pRequester;
  };
  struct SZStreamRequest {
    std::string m_URL;
    int32_t m_nLoadMode;
    bool m_bFlag;
    IZDownloadRequester* m_pRequester;
  };
  std::vector<SZLink> m_Links;
  std::vector<std::string> m_PageScripts;
  std::vector<SZStreamRequest> m_StreamRequests;
  std::vector<IZDownloadRequester*> m_Cancelled;
  std::vector<IZDownloadRequester*> m_Detached;
  // Set these before the call under test; left alone, links, scripts and stream requests are
  // answered with -1.
  int m_nLinkResult = -1;
  int m_nPageScriptResult = -1;
  int m_nStreamRequestResult = -1;
  bool m_bRunning = false;

 private:
  // Mapping an address again replaces its entity. The entities aren't owned and must live until
  // the last read that may find them.
  std::map<int32_t, CZEntity*> m_Addresses;
};
