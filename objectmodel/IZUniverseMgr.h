// The interface through which every entity, action, sensor, processor, viewer
// and media map reaches the framework that owns it. Other subsystems call
// through its table, so the order of the operations is fixed.
#pragma once

#include <cstdint>

#include "CZIStream.h"
#include "ZResult.h"

class CZ3DCursor;
class CZActionTrigger;
class CZBehavior;
class CZCamera;
class CZClock;
class CZDataMap;
class CZEntity;
class CZFileSpec;
class CZFullKS;
class CZGeometry;
class CZMaterial;
class CZMouseState;
class CZObject;
class CZOStream;
class IZPoseMixer;
class CZProcessor;
class CZProperty;
class CZShape;
class CZSoundDevice;
class CZString;
class CZTextureBuffer;
class CZWorld;
class IZDownloadRequester;
class IZGraphPort3D;
class IZUniverseEventHandler;
struct SZMultithreadingContext;
struct SZScriptContext;

class IZUniverseMgr {
 public:
  virtual void QueueEntityRemoval(CZEntity* pEntity) = 0;
  virtual void OnEntityElementsRemoved(CZEntity* pEntity, int32_t nFirst, int32_t nLast) = 0;
  virtual void RemoveMacroObject(CZObject* pObject) = 0;
  virtual void AddMacroObject(CZObject* pObject) = 0;
  virtual CZWorld* GetCurrentWorld() = 0;
  virtual CZObject* CreateObject(int32_t nClassID) = 0;
  virtual CZProcessor* FindProcessorByClass(int32_t nClassID) = 0;
  virtual CZProcessor* CreateProcessor(int32_t nClassID) = 0;
  virtual void AddProcessorToCurrentWorld(CZProcessor* pProcessor, bool bEnable) = 0;
  virtual void DeleteProcessor(CZProcessor* pProcessor) = 0;
  virtual void UpdateProcessorInputs(CZProcessor* pProcessor) = 0;
  virtual void CountClockUser(CZProcessor* pProcessor, bool bAdd) = 0;
  virtual void DisableProcessor(CZProcessor* pProcessor) = 0;
  virtual void EnableProcessor(CZProcessor* pProcessor) = 0;
  virtual IZPoseMixer* GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) = 0;
  virtual bool RemoveUnusedPoseMixers(CZFullKS* pState) = 0;
  virtual void AddUniverseEntity(CZEntity* pEntity) = 0;
  virtual CZEntity* FindUniverseEntity(int32_t nClassID) = 0;
  virtual void RemoveUniverseEntity(CZEntity* pEntity) = 0;
  virtual CZProperty* CreateProperty(int32_t nClassID) = 0;
  virtual void AddProperty(CZProperty* pProperty, int32_t nWorldIndex) = 0;
  virtual void DeleteProperty(CZProperty* pProperty) = 0;
  virtual CZDataMap* CreateDataMap(int32_t nClassID) = 0;
  virtual void AddDataMap(CZDataMap* pDataMap, int32_t nWorldIndex) = 0;
  virtual void DeleteDataMap(CZDataMap* pDataMap) = 0;
  virtual void QueueTextureDeletion(int32_t nTextureID) = 0;
  virtual void QueueSecondaryTextureDeletion(int32_t nTextureID) = 0;
  virtual void QueueDisplayListDeletion(int32_t nDisplayListID) = 0;
  virtual void QueueSecondaryDisplayListDeletion(int32_t nDisplayListID) = 0;
  virtual CZTextureBuffer* FindTexture(const char* szName) = 0;
  virtual CZTextureBuffer* LoadTexture(const char* szName, const char* szFilePath) = 0;
  virtual CZTextureBuffer* CreateTextureFromData(const char* szName, int32_t nByteCount, const void* pBytes,
                                                 bool bKeepCopy) = 0;
  // A new shared buffer that takes over a new[] array of tightly packed pixels of the
  // code, with the picture's alpha range. Null leaves the array with the caller.
  virtual CZTextureBuffer* CreateTextureFromPixels(const char* szName, void* pPixels, int32_t nWidth,
                                                   int32_t nHeight, int32_t nPixelFormat, float fMinAlpha,
                                                   float fMaxAlpha) = 0;
  virtual void ReleaseTexture(CZTextureBuffer* pTexture) = 0;
  virtual void ResumeWorld() = 0;
  virtual void PauseWorld() = 0;
  // Writes the entity's stream address, or -1 for null.
  virtual int WriteEntityReference(CZOStream& stream, CZEntity* pEntity) = 0;
  // Reads a reference and resolves it. Every negative result leaves the out
  // entity null, so that a reference of the wrong class is never taken; a
  // written "none" (-1) answers -4.
  virtual int ReadEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) = 0;
  virtual CZCamera* GetPrimaryCamera() = 0;
  virtual float GetPrimaryCameraInfoValue() = 0;
  virtual CZCamera* GetSecondaryCamera() = 0;
  virtual IZGraphPort3D* GetPrimaryGraphPort() = 0;
  virtual float GetPrimaryFrameRate() = 0;
  virtual void GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) = 0;
  virtual bool IsCameraShown(CZCamera* pCamera) = 0;
  virtual bool HasObjectBeenManipulated(CZObject* pObject) = 0;
  virtual float GetSnapTolerance() = 0;
  virtual float GetTextureMappingSize() = 0;
  virtual CZClock* GetUniverseClock() = 0;
  virtual CZ3DCursor* Get3DCursor() = 0;
  virtual CZMouseState* GetCursorState() = 0;
  virtual int32_t* GetKeyModifiers() = 0;
  virtual CZSoundDevice* GetSoundDevice() = 0;
  virtual CZBehavior* GetDefaultBehavior() = 0;
  virtual CZMaterial* GetGlobalMaterial() = 0;
  virtual SZMultithreadingContext* GetMultithreadingContext() = 0;
  virtual void GetFileSpec(const char* szPath, CZFileSpec* pOutSpec) = 0;
  virtual int AddUniverseEventHandler(IZUniverseEventHandler* pHandler) = 0;
  virtual void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) = 0;
  virtual void PostUniverseEvent(CZEntity* pEntity) = 0;
  virtual void ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelaySeconds) = 0;
  virtual void SetPrimaryCamera(CZCamera* pCamera) = 0;
  virtual bool AskHost(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5) = 0;
  virtual int ResolveURL(const char* szText, CZString* pOutURL) = 0;
  // Has the browser open the link (a new window when asked, the player's own frame
  // otherwise): 7, or -1 when refused.
  virtual int OpenHyperlink(const char* szLink, bool bNewWindow, CZEntity* pRequester) = 0;
  virtual int RunPageScript(const char* szScript, SZScriptContext* pContext) = 0;
  virtual int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                                    IZDownloadRequester* pRequester) = 0;
  virtual int RequestDataDownload(const char* szURL, bool bCheck, bool bExclusive,
                                  IZDownloadRequester* pRequester) = 0;
  virtual int CancelDownloadsOf(IZDownloadRequester* pRequester) = 0;
  virtual int DetachRequester(IZDownloadRequester* pRequester) = 0;
  virtual bool IsHostEventHookActive() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsStructureEditable() = 0;
  virtual bool ShouldDeleteDependentScripts() = 0;
  virtual bool IsAuthoringMode() = 0;
  virtual void UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) = 0;
  virtual void OnShapeMaterialChanged(CZShape* pShape, CZGeometry* pOldGeometry) = 0;
  virtual void OnMaterialChanged(CZMaterial* pMaterial) = 0;
  virtual void OnCameraRenderModeChanged(CZCamera* pCamera) = 0;
  virtual void OnRenderSettingsChanged() = 0;
  virtual void AddProcessor(CZProcessor* pProcessor, int32_t nWorldIndex, bool bEnable) = 0;
  virtual void AddPropertyToCurrentWorld(CZProperty* pProperty) = 0;
  // The decoded media of the universe (pictures, movies, sounds) share one
  // budget: true when nBytes more fit, which are then counted until released;
  // false when they would pass it, and the media named is refused and reported.
  virtual bool ReserveMediaBytes(int64_t nBytes, const char* szName) {
    (void)nBytes;
    (void)szName;
    return true;
  }
  virtual void ReleaseMediaBytes(int64_t nBytes) { (void)nBytes; }
  // A picture, movie or sound the stream holds but that cannot be used (damaged,
  // too large): the player names it and why; the rest of the stream loads.
  virtual void ReportMediaRefused(const char* szName, const char* szCause) {
    (void)szName;
    (void)szCause;
  }

  // For a reference that may be absent: a written "none" (-1) reads as 7 with a
  // null entity, so that what the writer wrote reads back; anything else reads
  // as ReadEntityReference reads it.
  int ReadOptionalEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) {
    *ppEntity = nullptr;
    int32_t nPos = stream.GetPosition();
    int32_t nAddress = 0;
    int nResult = stream.ReadLong(nAddress);
    if (nResult < 0) return nResult;
    if (nAddress == -1) return kZOk;
    nResult = stream.SeekTo(nPos);
    if (nResult < 0) return nResult;
    return ReadEntityReference(stream, nExpectedClassID, ppEntity);
  }

 protected:
  // Not deleted through the interface.
  ~IZUniverseMgr() {}
};
