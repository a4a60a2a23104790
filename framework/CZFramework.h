// The engine core of one player instance: it owns the universe with its worlds
// and clock and every framework member, and is the one implementation of the
// interface through which entities reach their framework.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "IZUniverseMgr.h"
#include "SZMultithreadingContext.h"

class CZAction;
class CZAnimationMgr;
class CZCompositeObject;
class CZEntityFactory;
class CZEventMgr;
class CZGeomModelingMgr;
class CZInteractionMgr;
class CZInterfacePersister;
class CZKinematicStateBase;
class CZObjectRegistry;
class CZSensor;
class CZUniverse;
class CZUpdateScheduler;
class CZViewer;
class IZFrameworkHost;
class IZViewerMgr;
class IZWebIntegrationMgr;

// What the decoded pictures, movies and sounds of one universe may hold together.
constexpr int64_t kZDefaultMediaBudget = int64_t(1) << 30;

class CZFramework : public IZUniverseMgr {
 public:
  // Host mode forces on-demand mode off.
  CZFramework(bool bHostMode, bool bOnDemand);
  virtual ~CZFramework();
  CZFramework(const CZFramework&) = delete;
  CZFramework& operator=(const CZFramework&) = delete;

  // Builds the members; the player passes no hook, 0 and no host.
  void Init(void* pEventHook, int32_t nViewerOption, IZFrameworkHost* pHost);
  // Releases everything Init built, in reverse. Safe to call more than once.
  void Teardown();
  // Removes world n with all its entities.
  void UnloadWorld(int32_t nWorld);
  void UnloadWorldContents(CZWorld* pWorld);

  void SuspendTimer();
  void ResumeTimer();
  void AddViewer(CZViewer* pViewer);
  void RemoveViewer(CZViewer* pViewer);
  void DeleteEditDrivers();
  void DisableAuthoringMode() { m_bAuthoringMode = false; }

  // Entity operations.
  void AddObject(CZObject* pObject, int32_t nWorld);
  void AddObjectToCurrentWorld(CZObject* pObject);
  void AddAction(CZAction* pAction, int32_t nWorld);
  void AddSensor(CZSensor* pSensor, int32_t nWorld);
  void AddBehavior(CZBehavior* pBehavior, int32_t nWorld);
  void AddBehaviorToCurrentWorld(CZBehavior* pBehavior);
  // Creation by class id, bound to the framework; null for an id that names no class.
  CZSensor* CreateSensor(int32_t nClassID);
  CZBehavior* CreateBehavior();
  // Creation by stream tag: the factory's result; the entity is bound unless negative.
  int CreateObjectFromTag(uint16_t nTag, CZObject** ppObject);
  int CreatePropertyFromTag(uint16_t nTag, CZProperty** ppProperty);
  int CreateDataMapFromTag(uint16_t nTag, CZDataMap** ppDataMap);
  int CreateProcessorFromTag(uint16_t nTag, CZProcessor** ppProcessor);
  int CreateActionFromTag(uint16_t nTag, CZAction** ppAction);
  int CreateSensorFromTag(uint16_t nTag, CZSensor** ppSensor);
  // Room for count more entries of a family in world n (none for count <= 0); the world.
  CZWorld* ReserveWorldObjects(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldProperties(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldDataMaps(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldProcessors(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldActions(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldSensors(int32_t nCount, int32_t nWorld);
  CZWorld* ReserveWorldBehaviors(int32_t nCount, int32_t nWorld);
  // The factory destroys the entity; null is ignored.
  void FreeObject(CZObject* pObject);
  void FreeProperty(CZProperty* pProperty);
  void FreeDataMap(CZDataMap* pDataMap);
  void FreeProcessor(CZProcessor* pProcessor);
  void FreeAction(CZAction* pAction);
  void FreeSensor(CZSensor* pSensor);
  void FreeBehavior(CZBehavior* pBehavior);
  // After a load: a selection with its state, sensor and box updater, unless one exists.
  void AddDefaultInteraction();
  // Reasons of a group-constraint channel update.
  enum { kGroupCnsAdded = 0, kGroupCnsRemoved, kGroupCnsEnabled, kGroupCnsDisabled, kGroupCnsInputsUpdated };
  void UpdateGroupCnsChannels(CZProcessor* pProcessor, int32_t nReason);
  // The pose-mixer upkeep on a state as the lower layers see it.
  IZPoseMixer* FindPoseMixerOf(CZKinematicStateBase* pState, int32_t nLevel);
  bool RemoveUnusedPoseMixersOf(CZKinematicStateBase* pState);
  // A member joining a kind-1 group: the kinematic-state drivers of its
  // level-2000 and level-5000 mixers take the group's state as reference.
  void RetargetDriverReferences(CZObject* pObject, CZCompositeObject* pComposite);
  void RemoveObjectFromWorld(CZObject* pObject);
  void RemovePropertyFromWorld(CZProperty* pProperty);
  void RemoveDataMapFromWorld(CZDataMap* pDataMap);
  void RemoveProcessorFromWorld(CZProcessor* pProcessor);
  void RemoveSensorFromWorld(CZSensor* pSensor);
  void RemoveActionFromWorld(CZAction* pAction);
  void RemoveBehaviorFromWorld(CZBehavior* pBehavior);
  // Unlinks, removes from its world, resets and destroys; null is ignored.
  void DeleteEntity(CZEntity* pEntity);
  void DeleteObject(CZObject* pObject, bool bWithChildren);
  void DeleteSensor(CZSensor* pSensor);
  void DeleteAction(CZAction* pAction);
  void DeleteBehavior(CZBehavior* pBehavior);
  // Deletes the world's actions (sensors) that no longer hold together.
  void DeleteInvalidActions(CZWorld* pWorld);
  void DeleteInvalidSensors(CZWorld* pWorld);
  // The entities queued for deletion, deleted at the start of a tick.
  void ProcessDeferredRemovals();
  void FreeEntity(CZEntity* pEntity);
  IZPoseMixer* CreatePoseMixer(CZFullKS* pState, int32_t nLevel);
  void RefreshGroupChannels(CZKinematicStateBase* pState);

  // IZUniverseMgr, in slot order.
  void QueueEntityRemoval(CZEntity* pEntity) override;
  // Whether a delete action may remove the entity: not the clock, a world or
  // an entity of the universe level.
  bool IsRemovableEntity(const CZEntity* pEntity) const;
  void OnEntityElementsRemoved(CZEntity* pEntity, int32_t nFirst, int32_t nLast) override;
  void RemoveMacroObject(CZObject* pObject) override;
  void AddMacroObject(CZObject* pObject) override;
  CZWorld* GetCurrentWorld() override;
  CZObject* CreateObject(int32_t nClassID) override;
  CZProcessor* FindProcessorByClass(int32_t nClassID) override;
  CZProcessor* CreateProcessor(int32_t nClassID) override;
  void AddProcessorToCurrentWorld(CZProcessor* pProcessor, bool bEnable) override;
  void DeleteProcessor(CZProcessor* pProcessor) override;
  void UpdateProcessorInputs(CZProcessor* pProcessor) override;
  void CountClockUser(CZProcessor* pProcessor, bool bAdd) override;
  void DisableProcessor(CZProcessor* pProcessor) override;
  void EnableProcessor(CZProcessor* pProcessor) override;
  IZPoseMixer* GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) override;
  bool RemoveUnusedPoseMixers(CZFullKS* pState) override;
  void AddUniverseEntity(CZEntity* pEntity) override;
  CZEntity* FindUniverseEntity(int32_t nClassID) override;
  void RemoveUniverseEntity(CZEntity* pEntity) override;
  CZProperty* CreateProperty(int32_t nClassID) override;
  void AddProperty(CZProperty* pProperty, int32_t nWorldIndex) override;
  void DeleteProperty(CZProperty* pProperty) override;
  CZDataMap* CreateDataMap(int32_t nClassID) override;
  void AddDataMap(CZDataMap* pDataMap, int32_t nWorldIndex) override;
  void DeleteDataMap(CZDataMap* pDataMap) override;
  void QueueTextureDeletion(int32_t nTextureID) override;
  void QueueSecondaryTextureDeletion(int32_t nTextureID) override;
  void QueueDisplayListDeletion(int32_t nDisplayListID) override;
  void QueueSecondaryDisplayListDeletion(int32_t nDisplayListID) override;
  CZTextureBuffer* FindTexture(const char* szName) override;
  CZTextureBuffer* LoadTexture(const char* szName, const char* szFilePath) override;
  CZTextureBuffer* CreateTextureFromData(const char* szName, int32_t nByteCount, const void* pBytes,
                                         bool bKeepCopy) override;
  CZTextureBuffer* CreateTextureFromPixels(const char* szName, void* pPixels, int32_t nWidth, int32_t nHeight,
                                           int32_t nPixelFormat, float fMinAlpha, float fMaxAlpha) override;
  void ReleaseTexture(CZTextureBuffer* pTexture) override;
  void ResumeWorld() override;
  void PauseWorld() override;
  int WriteEntityReference(CZOStream& stream, CZEntity* pEntity) override;
  int ReadEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) override;
  CZCamera* GetPrimaryCamera() override;
  float GetPrimaryCameraInfoValue() override;
  CZCamera* GetSecondaryCamera() override;
  IZGraphPort3D* GetPrimaryGraphPort() override;
  float GetPrimaryFrameRate() override;
  void GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) override;
  bool IsCameraShown(CZCamera* pCamera) override;
  bool HasObjectBeenManipulated(CZObject* pObject) override;
  float GetSnapTolerance() override;
  float GetTextureMappingSize() override;
  CZClock* GetUniverseClock() override { return m_pUniverseClock; }
  CZ3DCursor* Get3DCursor() override;
  CZMouseState* GetCursorState() override { return m_pCursorState; }
  int32_t* GetKeyModifiers() override { return m_pKeyModifiers; }
  CZSoundDevice* GetSoundDevice() override { return m_pSoundDevice; }
  CZBehavior* GetDefaultBehavior() override;
  CZMaterial* GetGlobalMaterial() override;
  SZMultithreadingContext* GetMultithreadingContext() override { return &m_MultithreadingContext; }
  void GetFileSpec(const char* szPath, CZFileSpec* pOutSpec) override;
  bool ReserveMediaBytes(int64_t nBytes, const char* szName) override;
  void ReleaseMediaBytes(int64_t nBytes) override;
  void ReportMediaRefused(const char* szName, const char* szCause) override;
  // The budget of decoded media, in bytes (kZDefaultMediaBudget unless set).
  void SetMediaBudget(int64_t nBytes) { m_nMediaBudget = nBytes; }
  int64_t GetMediaBudget() const { return m_nMediaBudget; }
  int64_t GetMediaBytes() const { return m_nMediaBytes; }
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler) override;
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) override;
  void PostUniverseEvent(CZEntity* pEntity) override;
  void ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelaySeconds) override;
  void SetPrimaryCamera(CZCamera* pCamera) override;
  bool AskHost(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5) override;
  int ResolveURL(const char* szText, CZString* pOutURL) override;
  int OpenHyperlink(const char* szLink, bool bNewWindow, CZEntity* pRequester) override;
  int RunPageScript(const char* szScript, SZScriptContext* pContext) override;
  int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                            IZDownloadRequester* pRequester) override;
  int RequestDataDownload(const char* szURL, bool bCheck, bool bExclusive,
                          IZDownloadRequester* pRequester) override;
  int CancelDownloadsOf(IZDownloadRequester* pRequester) override;
  int DetachRequester(IZDownloadRequester* pRequester) override;
  bool IsHostEventHookActive() override;
  bool IsRunning() override;
  bool IsStructureEditable() override;
  bool ShouldDeleteDependentScripts() override;
  bool IsAuthoringMode() override { return m_bAuthoringMode; }
  void UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) override;
  void OnShapeMaterialChanged(CZShape* pShape, CZGeometry* pOldGeometry) override;
  void OnMaterialChanged(CZMaterial* pMaterial) override;
  void OnCameraRenderModeChanged(CZCamera* pCamera) override;
  void OnRenderSettingsChanged() override;
  void AddProcessor(CZProcessor* pProcessor, int32_t nWorldIndex, bool bEnable) override;
  void AddPropertyToCurrentWorld(CZProperty* pProperty) override;

  // Members and modes.
  bool IsHostMode() const { return m_bHostMode; }
  bool IsOnDemand() const { return m_bOnDemand; }
  bool IsParallelWorkAllowed() const { return m_bParallelWork; }
  int32_t GetPlatformToken() const { return m_nPlatformToken; }
  CZUniverse* GetUniverse() const { return m_pUniverse; }
  CZEntity* GetUniverseClockEntity() const;
  CZObject* GetSelectionInfo() const { return m_pSelectionInfo; }
  CZGeomModelingMgr* GetGeomModelingMgr() const { return m_pGeomModelingMgr; }
  IZViewerMgr* GetViewerMgr() const { return m_pViewerMgr; }
  CZObjectRegistry* GetObjectRegistry() const { return m_pObjectRegistry; }
  CZAnimationMgr* GetAnimationMgr() const { return m_pAnimationMgr; }
  CZInteractionMgr* GetInteractionMgr() const { return m_pInteractionMgr; }
  IZWebIntegrationMgr* GetWebIntegrationMgr() const { return m_pWebIntegrationMgr; }
  IZFrameworkHost* GetHost() const { return m_pHost; }
  CZEntityFactory* GetEntityFactory() const { return m_pEntityFactory; }
  CZEventMgr* GetEventMgr() const { return m_pEventMgr; }
  CZUpdateScheduler* GetScheduler() const { return m_pScheduler; }
  CZInterfacePersister* GetPersister() const { return m_pPersister; }
  int GetRemovalQueueCount() const { return m_RemovalQueue.GetCount(); }

  // The sound device is attached and detached by the manager.
  void SetSoundDevice(CZSoundDevice* pDevice) { m_pSoundDevice = pDevice; }
  // The request whose block is loading, while it loads (not owned).
  void SetCurrentDownloadRequest(CZDownloadRequest* pRequest) { m_pCurrentDownloadRequest = pRequest; }
  CZDownloadRequest* GetCurrentDownloadRequest() const { return m_pCurrentDownloadRequest; }

 private:
  // The three passes over the entities that depend on e (element k, -2 the whole).
  void DropDependants(CZEntity* pEntity, int32_t nIndex);
  void EmptyRemovalQueue();
  CZEntity* Bind(CZEntity* pEntity);
  CZWorld* WorldOf(const CZEntity* pEntity) const;

  CZUniverse* m_pUniverse;
  CZClock* m_pUniverseClock;
  CZMouseState* m_pCursorState;
  int32_t* m_pKeyModifiers;
  CZSoundDevice* m_pSoundDevice;  // shared through the manager
  CZObject* m_pSelectionInfo;     // not owned
  CZGeomModelingMgr* m_pGeomModelingMgr;
  IZViewerMgr* m_pViewerMgr;
  CZObjectRegistry* m_pObjectRegistry;
  CZAnimationMgr* m_pAnimationMgr;
  CZInteractionMgr* m_pInteractionMgr;
  IZWebIntegrationMgr* m_pWebIntegrationMgr;
  IZFrameworkHost* m_pHost;  // not owned
  CZEntityFactory* m_pEntityFactory;
  CZEventMgr* m_pEventMgr;
  CZUpdateScheduler* m_pScheduler;
  CZInterfacePersister* m_pPersister;
  CZEntityAddrPtrFArray m_RemovalQueue;  // owned records
  SZMultithreadingContext m_MultithreadingContext;
  bool m_bHostMode;
  bool m_bOnDemand;
  bool m_bAuthoringMode;
  bool m_bParallelWork;
  int32_t m_nPlatformToken;
  CZDownloadRequest* m_pCurrentDownloadRequest = nullptr;  // not owned
  int64_t m_nMediaBudget = kZDefaultMediaBudget;
  int64_t m_nMediaBytes = 0;
};
