/*
 * Creates, files, links and deletes the entities of a scene, and owns the managers that serve
 * them. Init builds the managers so that each finds what it needs, and Teardown unloads the worlds
 * before taking the managers down. The factory makes an entity, which is bound to this framework
 * and then added to a world and to the manager concerned. Deletion first runs DropDependants,
 * which removes or informs whatever watches, reads or writes the entity. Deletions cascade, so
 * pointers kept across one are held as address records that read null once the entity is gone.
 * Removals asked for through QueueEntityRemoval wait for ProcessDeferredRemovals.
 */
#include "CZFramework.h"

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZAnimDriver.h"
#include "CZAnimationMgr.h"
#include "CZBaseKSAnimDriver.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeGeomBase.h"
#include "CZCompositeObject.h"
#include "CZDataMap.h"
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZGeomModelingMgr.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap.h"
#include "CZKinematicStateBase.h"
#include "CZMixableProcessor.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZObjectRegistry.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSelectionBBoxUpdaterBase.h"
#include "CZSelectionInfoBase.h"
#include "CZSelectionSensorBase.h"
#include "CZSensor.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZActionTriggerSrc.h"
#include "IZConstraint.h"
#include "IZFrameworkHost.h"
#include "IZFrameworkPlatform.h"
#include "IZFrameworkServiceFactory.h"
#include "IZPoseMixer.h"
#include "IZViewerMgr.h"
#include "IZWebIntegrationMgr.h"
#include "SZEntityAddr.h"
#include "ZMediaURL.h"
#include "ZParticleConversion.h"
#include "ZPlatformServices.h"

namespace {
constexpr int32_t kClassParticleSimulatorID = 118;
constexpr int32_t kClassGeometry = 22;
constexpr int32_t kClassMaterial = 50;
constexpr int32_t kClassAnimDriver = 82;
constexpr int32_t kClassPanCamera = 98;
constexpr int32_t kClassZoomCamera = 99;
constexpr int32_t kClassOrbitCamera = 101;
constexpr int32_t kClassImageMap = 127;
constexpr int32_t kClassMovie = 128;
constexpr int32_t kClassText2D = 129;
constexpr int32_t kClassKeyedMap = 131;
constexpr int32_t kClassSelectionInfo = 20;
constexpr int32_t kClassGroupCns = 66;
constexpr int32_t kClassPoseMixer = 120;
constexpr int32_t kClassRigidBodySim = 117;
// The kLevel values are pose mixer levels, compared with GetLevel, and not class ids.
constexpr int32_t kLevelGroupCns = 1000;
constexpr int32_t kLevelPoseCns = 2000;
constexpr int32_t kLevelKeyedOrientation = 5000;
// Compared with a composite's chunk tag in RetargetDriverReferences, not with a class id like its
// neighbours.
constexpr int32_t kChunkExclusiveGroup = 102;
constexpr int32_t kClassSelectionBBoxUpdater = 116;
constexpr int32_t kClassSelectionSensor = 216;

bool IsCameraController(const CZProcessor* pProcessor) {
  return pProcessor->IsKindOf(kClassPanCamera) || pProcessor->IsKindOf(kClassZoomCamera) ||
         pProcessor->IsKindOf(kClassOrbitCamera);
}

// Decides both whether AddObject files an object with the viewer manager and whether
// RemoveObjectFromWorld takes it out again, so both sides must go on using this one test.
bool IsViewerObject(const CZObject* pObject) {
  return pObject->IsCamera() || pObject->IsLight() || pObject->IsShape();
}

// A snapshot of a list of entities as address records, so that entries deleted
// while the snapshot is walked read as null.
template <class T>
class CZSnapshot {
 public:
  // With bLastFirst the list is recorded backwards: of three entries, record 0 holds entry 2. Each
  // record is allocated on its own, so when the array grows only pointers move and the links to
  // the entities stay valid.
  explicit CZSnapshot(const CZPtrFArray<T>& list, bool bLastFirst = false) {
    int nCount = list.GetCount();
    for (int i = 0; i < nCount; ++i) {
      SZEntityAddr* pAddr = new SZEntityAddr();
      pAddr->InitForEntity(list.GetAt(bLastFirst ? nCount - 1 - i : i));
      m_Records.Append(pAddr);
    }
  }
  ~CZSnapshot() {
    for (int i = 0; i < m_Records.GetCount(); ++i) {
      // The link is cut before the record is freed; otherwise the entity would still know the
      // address of a freed record.
      m_Records.GetAt(i)->Unlink();
      delete m_Records.GetAt(i);
    }
  }
  CZSnapshot(const CZSnapshot&) = delete;
  CZSnapshot& operator=(const CZSnapshot&) = delete;
  int GetCount() const { return m_Records.GetCount(); }
  // May be null even if the list held no null: the entity can have been deleted since the snapshot
  // was taken. Callers test for it on each turn.
  T* GetAt(int i) const { return static_cast<T*>(m_Records.GetAt(i)->m_pEntity); }

 private:
  CZEntityAddrPtrFArray m_Records;
};
typedef CZSnapshot<CZProcessor> CZProcessorSnapshot;

// The state a pose mixer or a rigid-body simulator writes: its first output.
CZKinematicStateBase* MixedStateOf(CZProcessor* pProcessor) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  if (pProcessor && pProcessor->GetNbOutputs() > 0) pProcessor->GetOutput(0, &pEntity, &nParamID);
  return ZKindCast<CZKinematicStateBase>(pEntity);
}

}  // namespace

// Makes no manager yet; Init does that, and until then IsRunning answers false. Host mode
// overrides the caller's on-demand wish: with bHostMode true, m_bOnDemand is false whatever was
// passed. Parallel work is allowed from system version 10.5.6 on.
CZFramework::CZFramework(bool bHostMode, bool bOnDemand)
    : m_pUniverse(nullptr),
      m_pUniverseClock(nullptr),
      m_pCursorState(nullptr),
      m_pKeyModifiers(nullptr),
      m_pSoundDevice(nullptr),
      m_pSelectionInfo(nullptr),
      m_pGeomModelingMgr(nullptr),
      m_pViewerMgr(nullptr),
      m_pObjectRegistry(nullptr),
      m_pAnimationMgr(nullptr),
      m_pInteractionMgr(nullptr),
      m_pWebIntegrationMgr(nullptr),
      m_pHost(nullptr),
      m_pEntityFactory(nullptr),
      m_pEventMgr(nullptr),
      m_pScheduler(nullptr),
      m_pPersister(nullptr),
      m_bHostMode(bHostMode),
      m_bOnDemand(bHostMode ? false : bOnDemand),
      m_bAuthoringMode(false),
      m_bParallelWork(ZIsSystemVersionAtLeast(10, 5, 6)),
      m_nPlatformToken(0) {}

CZFramework::~CZFramework() {
  // A framework freed without Teardown still releases what it holds.
  Teardown();
}

// Gives a new entity its way back to this framework. The Create methods here pass their results
// through it, and null goes through unchanged, so a class that could not be made still comes out
// as null.
CZEntity* CZFramework::Bind(CZEntity* pEntity) {
  if (pEntity) pEntity->SetUniverseMgr(this);
  return pEntity;
}

// The order matters. The clock needs the factory, or CreateProcessor would answer null. The event
// manager copies the pointers to the cursor state and the key modifiers, and reads the interaction
// manager, when it is bound, so all three must exist by then.
void CZFramework::Init(void* pEventHook, int32_t /*nViewerOption*/, IZFrameworkHost* pHost) {
  // 1.
  ZAcquirePlatformToken(&m_nPlatformToken);
  m_pHost = pHost;
  m_MultithreadingContext.Create(m_bParallelWork);
  // 2.
  m_pEntityFactory = new CZEntityFactory();
  // 3.
  m_pUniverseClock = ZKindCast<CZClock>(CreateProcessor(kZClassClock));
  // 4.
  m_pCursorState = new CZMouseState();
  m_pCursorState->SetPlatformCursor(ZCreatePlatformCursor());
  m_pKeyModifiers = new int32_t(0);
  // 5.
  m_pUniverse = new CZUniverse();
  // The universe is lent the clock and does not own it: Teardown takes it back with ClearClock and
  // frees it separately.
  m_pUniverse->SetClock(m_pUniverseClock);
  // 6.
  m_pGeomModelingMgr = new CZGeomModelingMgr();
  m_pGeomModelingMgr->Bind(this);
  // 7.
  m_pAnimationMgr = new CZAnimationMgr();
  // 8.
  m_pViewerMgr = ZCreateViewerMgr();
  m_pViewerMgr->Init(this);
  // 9.
  m_pObjectRegistry = new CZObjectRegistry();
  // 10.
  m_pInteractionMgr = new CZInteractionMgr();
  m_pInteractionMgr->Bind(this);
  // 11.
  m_pWebIntegrationMgr = ZCreateWebIntegrationMgr();
  m_pWebIntegrationMgr->Bind(this);
  // 12. From here the framework is running.
  m_pEventMgr = new CZEventMgr();
  m_pEventMgr->Bind(this, pEventHook);
  // 13.
  m_pScheduler = new CZUpdateScheduler();
  m_pScheduler->Bind(this);
  // The adaptive rate is used only when a host is present.
  m_pScheduler->SetAdaptiveRate(m_pHost != nullptr);
  // 14.
  m_pPersister = new CZInterfacePersister();
  m_pPersister->Bind(this);
}

// Forgets the queued removals without carrying them out: only the address records are freed, and
// the entities stay until their world is unloaded.
void CZFramework::EmptyRemovalQueue() {
  for (int i = 0; i < m_RemovalQueue.GetCount(); ++i) {
    SZEntityAddr* pAddr = m_RemovalQueue.GetAt(i);
    pAddr->Unlink();
    delete pAddr;
  }
  m_RemovalQueue.FreeBuffer();
}

// Undoes Init, and may run twice, since each manager pointer is tested and then set to null; the
// destructor relies on that after an explicit call. The worlds go while the managers still stand,
// because unloading a world takes its entities out of those managers.
void CZFramework::Teardown() {
  // 1-2.
  EmptyRemovalQueue();
  SuspendTimer();
  // 3.
  if (m_pScheduler) m_pScheduler->DeleteEditDrivers();
  // 4-6.
  if (m_pEventMgr) m_pEventMgr->Shutdown();
  if (m_pInteractionMgr) m_pInteractionMgr->StopUserInteractions();
  // The offscreen viewers go before the worlds whose content they may show.
  if (m_pViewerMgr) m_pViewerMgr->DeleteOffscreenViewers();
  // 7.
  // The player holds one world at most; should there be more, each goes, so
  // that none outlives the universe that lists it.
  while (m_pUniverse && m_pUniverse->GetWorldCount() > 0) UnloadWorld(0);
  // 8.
  if (m_pPersister) {
    m_pPersister->Clear();
    delete m_pPersister;
    m_pPersister = nullptr;
  }
  if (m_pScheduler) {
    m_pScheduler->Stop();
    delete m_pScheduler;
    m_pScheduler = nullptr;
  }
  if (m_pEventMgr) {
    // Must come before the cursor state and the key modifiers are freed below, since it writes a
    // zero through the modifier pointer. From here on IsRunning answers false.
    m_pEventMgr->Unbind();
    delete m_pEventMgr;
    m_pEventMgr = nullptr;
  }
  delete m_pCursorState;
  m_pCursorState = nullptr;
  delete m_pKeyModifiers;
  m_pKeyModifiers = nullptr;
  if (m_pWebIntegrationMgr) {
    m_pWebIntegrationMgr->Shutdown();
    delete m_pWebIntegrationMgr;
    m_pWebIntegrationMgr = nullptr;
  }
  if (m_pInteractionMgr) {
    m_pInteractionMgr->Clear();
    delete m_pInteractionMgr;
    m_pInteractionMgr = nullptr;
  }
  if (m_pViewerMgr) {
    m_pViewerMgr->Teardown();
    delete m_pViewerMgr;
    m_pViewerMgr = nullptr;
  }
  delete m_pObjectRegistry;
  m_pObjectRegistry = nullptr;
  delete m_pAnimationMgr;
  m_pAnimationMgr = nullptr;
  m_pHost = nullptr;
  if (m_pGeomModelingMgr) {
    m_pGeomModelingMgr->Unbind();
    m_pGeomModelingMgr->Clear();
    delete m_pGeomModelingMgr;
    m_pGeomModelingMgr = nullptr;
  }
  if (m_pUniverse) {
    // The universe lets go of the clock before it is deleted, because the clock is still needed
    // for the Reset and FreeEntity that follow.
    m_pUniverse->ClearClock();
    delete m_pUniverse;
    m_pUniverse = nullptr;
  }
  // 9.
  if (m_pUniverseClock) {
    m_pUniverseClock->Reset();
    FreeEntity(m_pUniverseClock);
    m_pUniverseClock = nullptr;
  }
  // Goes after the clock, the last entity to be freed through it. Without a factory, FreeEntity
  // falls back to a plain delete.
  delete m_pEntityFactory;
  m_pEntityFactory = nullptr;
  // The context's state shows whether Init ran and has not yet been undone, so a second Teardown,
  // or one without Init, does not release the platform token again.
  if (m_MultithreadingContext.m_nState != SZMultithreadingContext::kStateNone) {
    m_MultithreadingContext.Destroy();
    ZReleasePlatformToken(m_nPlatformToken);
    m_nPlatformToken = 0;
  }
  // Not owned: the selection object belongs to a world and was freed with that world's content.
  m_pSelectionInfo = nullptr;
}

// The world's own state and combined geometry are held in local pointers, because the world can no
// longer be asked for them once it is reset. They are freed last, after the world that refers to
// them.
void CZFramework::UnloadWorld(int32_t nWorld) {
  CZWorld* pWorld = m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr;
  if (!pWorld) return;
  // 1.
  if (m_pWebIntegrationMgr) m_pWebIntegrationMgr->ClearWebParameters();
  // 2. The world's own kinematic state and combined geometry.
  CZProperty* pState = pWorld->GetKinematicState();
  CZDataMap* pGeometry = pWorld->GetCombinedGeometry();
  // Both leave the world's lists before its contents are unloaded; otherwise that step would free
  // them with the other properties and data maps, and they would be freed again below.
  if (pState) RemovePropertyFromWorld(pState);
  if (pGeometry) RemoveDataMapFromWorld(pGeometry);
  // 3-4.
  UnloadWorldContents(pWorld);
  // The world leaves the universe's list before it is reset and freed, so a walk over the worlds
  // cannot meet it half gone. This also lets the loop in Teardown end.
  m_pUniverse->RemoveWorld(pWorld);
  // 5.
  pWorld->Reset();
  FreeEntity(pWorld);
  if (pState) {
    pState->Reset();
    FreeEntity(pState);
  }
  if (pGeometry) {
    pGeometry->Reset();
    FreeEntity(pGeometry);
  }
}

void CZFramework::UnloadWorldContents(CZWorld* pWorld) {
  if (!pWorld) return;
  // Each step takes the last entry off its list, even when the entity's own
  // world index no longer names this world, so every loop ends.
  CZBehaviorPtrFArray& behaviors = pWorld->GetBehaviors();
  // The list is read afresh on each turn, because DropDependants may delete other entries of the
  // same list. The families go in a fixed order: behaviours, sensors, actions, processors,
  // objects, properties, data maps, so what reacts or drives goes before what it acts on.
  while (behaviors.GetCount() > 0) {
    CZBehavior* pEntity = behaviors.GetLast();
    DropDependants(pEntity, kZParamAll);
    RemoveBehaviorFromWorld(pEntity);
    if (behaviors.GetCount() > 0 && behaviors.GetLast() == pEntity)
      behaviors.RemoveAt(behaviors.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
  CZSensorPtrFArray& sensors = pWorld->GetSensors();
  while (sensors.GetCount() > 0) {
    CZSensor* pEntity = sensors.GetLast();
    DropDependants(pEntity, kZParamAll);
    RemoveSensorFromWorld(pEntity);
    if (sensors.GetCount() > 0 && sensors.GetLast() == pEntity) sensors.RemoveAt(sensors.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
  CZActionPtrFArray& actions = pWorld->GetActions();
  while (actions.GetCount() > 0) {
    CZAction* pEntity = actions.GetLast();
    DropDependants(pEntity, kZParamAll);
    RemoveActionFromWorld(pEntity);
    if (actions.GetCount() > 0 && actions.GetLast() == pEntity) actions.RemoveAt(actions.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
  // Processors leave the world all together, last first, then go in their former order.
  CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  CZPtrArray<CZProcessor> removed;
  // Unlike the other families, processors skip DropDependants, which would delete one processor
  // while others are still being collected. They are only taken out of the world here.
  while (processors.GetCount() > 0) {
    CZProcessor* pEntity = processors.GetLast();
    RemoveProcessorFromWorld(pEntity);
    if (processors.GetCount() > 0 && processors.GetLast() == pEntity)
      processors.RemoveAt(processors.GetCount() - 1);
    removed.Append(pEntity);
  }
  // All are reset before any is freed: a reset leaves the lists of the entities a
  // processor writes, and those may be processors of this world (its pose mixers).
  for (int i = removed.GetCount() - 1; i >= 0; --i) removed.GetAt(i)->Reset();
  // The processors were collected last first, so walking from the end restores their order: a
  // world list of A, B, C is collected as C, B, A and freed as A, B, C.
  for (int i = removed.GetCount() - 1; i >= 0; --i) FreeEntity(removed.GetAt(i));
  CZObjectPtrFArray& objects = pWorld->GetObjects();
  while (objects.GetCount() > 0) {
    CZObject* pEntity = objects.GetLast();
    // Sensors, actions and processors of this world are gone by now, so this mostly meets
    // dependants from elsewhere, if there are any.
    DropDependants(pEntity, kZParamAll);
    RemoveObjectFromWorld(pEntity);
    if (objects.GetCount() > 0 && objects.GetLast() == pEntity) objects.RemoveAt(objects.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
  CZPropertyPtrFArray& properties = pWorld->GetProperties();
  while (properties.GetCount() > 0) {
    CZProperty* pEntity = properties.GetLast();
    DropDependants(pEntity, kZParamAll);
    RemovePropertyFromWorld(pEntity);
    if (properties.GetCount() > 0 && properties.GetLast() == pEntity)
      properties.RemoveAt(properties.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
  CZDataMapPtrFArray& maps = pWorld->GetDataMaps();
  // Data maps go last, when the objects and properties of this world that may hold them have
  // already been reset.
  while (maps.GetCount() > 0) {
    CZDataMap* pEntity = maps.GetLast();
    DropDependants(pEntity, kZParamAll);
    RemoveDataMapFromWorld(pEntity);
    if (maps.GetCount() > 0 && maps.GetLast() == pEntity) maps.RemoveAt(maps.GetCount() - 1);
    pEntity->Reset();
    FreeEntity(pEntity);
  }
}

// Only frees the memory through the factory. It neither unlinks nor resets, so for an entity
// already in use the caller must first drop its dependants, take it out of its world and call
// Reset.
void CZFramework::FreeEntity(CZEntity* pEntity) {
  if (!pEntity) return;
  if (m_pEntityFactory) {
    m_pEntityFactory->FreeEntity(pEntity);
  } else {
    delete pEntity;
  }
}

// Stops the scheduler first and the viewers second; ResumeTimer undoes the two in reverse, so the
// viewers are ready before ticks start again.
void CZFramework::SuspendTimer() {
  if (!m_pScheduler) return;
  m_pScheduler->Suspend();
  m_pScheduler->PauseViewers();
}

void CZFramework::ResumeTimer() {
  if (!m_pScheduler) return;
  m_pScheduler->ResumeViewers();
  m_pScheduler->Resume();
}

void CZFramework::AddViewer(CZViewer* pViewer) {
  if (m_pScheduler) m_pScheduler->AddViewer(pViewer);
  if (m_pViewerMgr) m_pViewerMgr->AddViewer(pViewer);
}

void CZFramework::RemoveViewer(CZViewer* pViewer) {
  if (m_pScheduler) m_pScheduler->RemoveViewer(pViewer);
  if (m_pViewerMgr) m_pViewerMgr->RemoveViewer(pViewer);
}

void CZFramework::DeleteEditDrivers() {
  if (m_pScheduler) m_pScheduler->DeleteEditDrivers();
}

CZWorld* CZFramework::WorldOf(const CZEntity* pEntity) const {
  return (pEntity && m_pUniverse) ? m_pUniverse->GetWorld(pEntity->GetWorldIndex()) : nullptr;
}

CZEntity* CZFramework::GetUniverseClockEntity() const {
  return m_pUniverseClock;
}

// Entity operations.

void CZFramework::AddObject(CZObject* pObject, int32_t nWorld) {
  if (!pObject || !m_pUniverse) return;
  m_pUniverse->AddObject(pObject, nWorld);
  // A later selection object replaces the earlier pointer. AddDefaultInteraction looks at this
  // pointer to see whether a selection exists already.
  if (pObject->IsSelectionInfo()) m_pSelectionInfo = pObject;
  // Cameras, lights and shapes are also filed with the viewer manager; other objects are known to
  // the universe alone.
  if (IsViewerObject(pObject) && m_pViewerMgr) m_pViewerMgr->AddSceneObject(pObject);
}

void CZFramework::AddObjectToCurrentWorld(CZObject* pObject) {
  if (m_pUniverse) AddObject(pObject, m_pUniverse->GetCurrentWorldIndex());
}

void CZFramework::AddAction(CZAction* pAction, int32_t nWorld) {
  if (!pAction || !m_pUniverse) return;
  m_pUniverse->AddAction(pAction, nWorld);
  CZBehavior* pDefault = GetDefaultBehavior();
  // An action without any behaviour joins the default one with its sub-actions. If no default
  // behaviour is known yet it stays without one, since nothing here comes back to it later.
  if (pDefault && pAction->GetBehaviors().GetCount() == 0) pDefault->AddActionTree(pAction);
}

void CZFramework::AddSensor(CZSensor* pSensor, int32_t nWorld) {
  if (!pSensor || !m_pUniverse) return;
  m_pUniverse->AddSensor(pSensor, nWorld);
  CZBehavior* pDefault = GetDefaultBehavior();
  // As with actions, only a sensor that has no behaviour of its own is adopted. The interaction
  // manager gets the sensor afterwards, when its behaviour is settled.
  if (pDefault && !pSensor->GetBehavior()) pDefault->AddSensor(pSensor);
  if (m_pInteractionMgr) m_pInteractionMgr->AddSensor(pSensor);
}

void CZFramework::AddBehavior(CZBehavior* pBehavior, int32_t nWorld) {
  if (!pBehavior || !m_pUniverse) return;
  m_pUniverse->AddBehavior(pBehavior, nWorld);
  // From now on AddAction and AddSensor find this behaviour as the default; what was added earlier
  // without a behaviour is not adopted after the fact.
  if (pBehavior->IsDefault() && m_pInteractionMgr) m_pInteractionMgr->SetDefaultBehavior(pBehavior);
}

void CZFramework::AddBehaviorToCurrentWorld(CZBehavior* pBehavior) {
  if (m_pUniverse) AddBehavior(pBehavior, m_pUniverse->GetCurrentWorldIndex());
}

CZSensor* CZFramework::CreateSensor(int32_t nClassID) {
  return m_pEntityFactory ? static_cast<CZSensor*>(Bind(m_pEntityFactory->CreateSensor(nClassID))) : nullptr;
}

CZBehavior* CZFramework::CreateBehavior() {
  return m_pEntityFactory ? static_cast<CZBehavior*>(Bind(m_pEntityFactory->CreateBehavior())) : nullptr;
}

// Success does not mean there is an object: a tag that is accepted without an entity answers a
// good result with null, so the caller must test the pointer too. Without a factory the answer is
// kZFail. The other FromTag methods follow the same rule.
int CZFramework::CreateObjectFromTag(uint16_t nTag, CZObject** ppObject) {
  *ppObject = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreateObjectByTag(nTag, ppObject);
  if (nResult >= 0) Bind(*ppObject);
  return nResult;
}

int CZFramework::CreatePropertyFromTag(uint16_t nTag, CZProperty** ppProperty) {
  *ppProperty = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreatePropertyByTag(nTag, ppProperty);
  // Bind also meets null here, for a tag that was accepted without making anything, and passes it
  // through.
  if (nResult >= 0) Bind(*ppProperty);
  return nResult;
}

int CZFramework::CreateDataMapFromTag(uint16_t nTag, CZDataMap** ppDataMap) {
  *ppDataMap = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreateDataMapByTag(nTag, ppDataMap);
  if (nResult >= 0) Bind(*ppDataMap);
  return nResult;
}

int CZFramework::CreateProcessorFromTag(uint16_t nTag, CZProcessor** ppProcessor) {
  *ppProcessor = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreateProcessorByTag(nTag, ppProcessor);
  if (nResult >= 0) Bind(*ppProcessor);
  return nResult;
}

int CZFramework::CreateActionFromTag(uint16_t nTag, CZAction** ppAction) {
  *ppAction = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreateActionByTag(nTag, ppAction);
  if (nResult >= 0) Bind(*ppAction);
  return nResult;
}

int CZFramework::CreateSensorFromTag(uint16_t nTag, CZSensor** ppSensor) {
  *ppSensor = nullptr;
  if (!m_pEntityFactory) return kZFail;
  int nResult = m_pEntityFactory->CreateSensorByTag(nTag, ppSensor);
  if (nResult >= 0) Bind(*ppSensor);
  return nResult;
}

namespace {
// Room for count more entries in one of a world's lists; the world either way.
template <class TList>
CZWorld* ReserveIn(CZWorld* pWorld, TList& (CZWorld::*pfnList)(), int32_t nCount) {
  // A count of zero or less reserves nothing, so a count read from a stream can be passed on as it
  // is.
  if (pWorld && nCount > 0) {
    (pWorld->*pfnList)().Reserve(nCount);
  }
  return pWorld;
}
}  // namespace

// The answer doubles as a check: null means there is no such world, whatever the count, and the
// caller has nowhere to put its objects. The six methods below do the same for the other lists.
CZWorld* CZFramework::ReserveWorldObjects(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetObjects, nCount);
}

CZWorld* CZFramework::ReserveWorldProperties(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetProperties, nCount);
}

CZWorld* CZFramework::ReserveWorldDataMaps(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetDataMaps, nCount);
}

CZWorld* CZFramework::ReserveWorldProcessors(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetProcessors, nCount);
}

CZWorld* CZFramework::ReserveWorldActions(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetActions, nCount);
}

CZWorld* CZFramework::ReserveWorldSensors(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetSensors, nCount);
}

CZWorld* CZFramework::ReserveWorldBehaviors(int32_t nCount, int32_t nWorld) {
  return ReserveIn(m_pUniverse ? m_pUniverse->GetWorld(nWorld) : nullptr, &CZWorld::GetBehaviors, nCount);
}

void CZFramework::FreeObject(CZObject* pObject) {
  FreeEntity(pObject);
}

void CZFramework::FreeProperty(CZProperty* pProperty) {
  FreeEntity(pProperty);
}

void CZFramework::FreeDataMap(CZDataMap* pDataMap) {
  FreeEntity(pDataMap);
}

void CZFramework::FreeProcessor(CZProcessor* pProcessor) {
  FreeEntity(pProcessor);
}

void CZFramework::FreeAction(CZAction* pAction) {
  FreeEntity(pAction);
}

void CZFramework::FreeSensor(CZSensor* pSensor) {
  FreeEntity(pSensor);
}

void CZFramework::FreeBehavior(CZBehavior* pBehavior) {
  FreeEntity(pBehavior);
}

void CZFramework::AddDefaultInteraction() {
  // The pointer is set by AddObject when the selection enters the world, so a second call, or a
  // scene that brought its own selection, ends here.
  if (m_pSelectionInfo || !m_pUniverse) return;
  // Everything is made before anything is filed, so that a class this player
  // lacks leaves no half-built selection behind.
  CZProperty* pState = CreateProperty(kZClassFullKS);
  CZObject* pSelection = CreateObject(kClassSelectionInfo);
  CZSensor* pSensor = CreateSensor(kClassSelectionSensor);
  CZProcessor* pUpdater = CreateProcessor(kClassSelectionBBoxUpdater);
  CZKinematicStateBase* pKS = ZKindCast<CZKinematicStateBase>(pState);
  CZSelectionInfoBase* pInfo = ZKindCast<CZSelectionInfoBase>(pSelection);
  CZSelectionSensorBase* pSelectionSensor = ZKindCast<CZSelectionSensorBase>(pSensor);
  CZSelectionBBoxUpdaterBase* pBoxUpdater = ZKindCast<CZSelectionBBoxUpdaterBase>(pUpdater);
  // All four must exist and be of the expected class. If only the updater is lacking, the other
  // three are freed and the world is left as it was; the freeing also accepts null for whichever
  // was not made.
  if (!pKS || !pInfo || !pSelectionSensor || !pBoxUpdater) {
    FreeEntity(pUpdater);
    FreeEntity(pSensor);
    FreeEntity(pSelection);
    FreeEntity(pState);
    return;
  }
  // The four build on one another: the state is readied first, the selection is given the state,
  // and the sensor and the box updater are given the selection. Each is initialised before it is
  // added, so no manager meets an unfinished entity.
  pKS->Init();
  AddPropertyToCurrentWorld(pState);
  pInfo->Init(pState);
  AddObjectToCurrentWorld(pSelection);
  pSelectionSensor->Init(pInfo);
  AddSensor(pSensor, m_pUniverse->GetCurrentWorldIndex());
  pBoxUpdater->Init(pInfo);
  AddProcessorToCurrentWorld(pUpdater, true);
}

// Takes the object out of the managers but does not free it. The selection pointer is cleared
// here, so nothing can reach the selection object through the framework once it leaves its world.
void CZFramework::RemoveObjectFromWorld(CZObject* pObject) {
  if (!pObject) return;
  if (IsViewerObject(pObject) && m_pViewerMgr) m_pViewerMgr->RemoveSceneObject(pObject);
  if (pObject == m_pSelectionInfo) m_pSelectionInfo = nullptr;
  if (m_pUniverse) m_pUniverse->RemoveObject(pObject);
}

void CZFramework::RemovePropertyFromWorld(CZProperty* pProperty) {
  if (!pProperty) return;
  if (pProperty->IsKindOf(kClassMaterial) && m_pViewerMgr) m_pViewerMgr->RemoveMaterial(pProperty);
  if (m_pUniverse) m_pUniverse->RemoveProperty(pProperty);
}

void CZFramework::RemoveDataMapFromWorld(CZDataMap* pDataMap) {
  if (!pDataMap) return;
  // One branch at most runs, and each undoes the matching branch in AddDataMap; a class added to
  // one chain needs the same place in the other. Maps of other classes are known only to the
  // universe.
  if (pDataMap->IsKindOf(kClassGeometry)) {
    if (m_pGeomModelingMgr) m_pGeomModelingMgr->RemoveGeometry(pDataMap);
  } else if (pDataMap->IsKindOf(kClassKeyedMap)) {
    if (m_pAnimationMgr) m_pAnimationMgr->RemoveKeyedMap(pDataMap);
  } else if (pDataMap->IsKindOf(kClassImageMap) || pDataMap->IsKindOf(kClassText2D)) {
    if (m_pViewerMgr) m_pViewerMgr->RemoveImageMap(pDataMap);
  } else if (pDataMap->IsKindOf(kClassMovie)) {
    if (m_pObjectRegistry) m_pObjectRegistry->RemoveMovie(pDataMap);
  } else if (pDataMap->IsKindOf(kZClassSound)) {
    if (m_pObjectRegistry) m_pObjectRegistry->RemoveSound(pDataMap);
  }
  if (m_pUniverse) m_pUniverse->RemoveDataMap(pDataMap);
}

void CZFramework::RemoveProcessorFromWorld(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  if (pProcessor->IsKindOf(kClassAnimDriver) && m_pAnimationMgr)
    m_pAnimationMgr->RemoveAnimProcessor(pProcessor);
  if (m_pInteractionMgr) m_pInteractionMgr->DropManipRecords(pProcessor);
  if (IsCameraController(pProcessor) && m_pViewerMgr) m_pViewerMgr->OnNavigationEnd();
  // Noted before the scheduler lets go of the processor, so the test below does not depend on what
  // the removal does to the flag.
  bool bWasEnabled = pProcessor->IsEnabled();
  if (m_pScheduler) m_pScheduler->RemoveProcessor(pProcessor);
  if (m_pUniverse) m_pUniverse->RemoveProcessor(pProcessor);
  if (bWasEnabled && m_pGeomModelingMgr) m_pGeomModelingMgr->ForgetProcessor(pProcessor);
  // Comes after the removal but before any Reset: DeleteProcessor and UnloadWorldContents reset
  // the processor only later, so its outputs still lead to the states it drove, whose group
  // channels may now be free again.
  UpdateGroupCnsChannels(pProcessor, kGroupCnsRemoved);
}

void CZFramework::RemoveSensorFromWorld(CZSensor* pSensor) {
  if (!pSensor) return;
  // The interaction manager drops the sensor before the universe does, so input cannot reach a
  // sensor that no longer has a world.
  if (m_pInteractionMgr) m_pInteractionMgr->RemoveSensor(pSensor);
  if (m_pUniverse) m_pUniverse->RemoveSensor(pSensor);
}

void CZFramework::RemoveActionFromWorld(CZAction* pAction) {
  if (pAction && m_pUniverse) m_pUniverse->RemoveAction(pAction);
}

void CZFramework::RemoveBehaviorFromWorld(CZBehavior* pBehavior) {
  if (!pBehavior) return;
  if (m_pInteractionMgr) m_pInteractionMgr->ForgetDefaultBehavior(pBehavior);
  if (m_pUniverse) m_pUniverse->RemoveBehavior(pBehavior);
}

// Clears the way for the removal of an entity, or of one of its parameters when nIndex names one
// instead of kZParamAll. A dependant that cannot do without it is deleted, and any other is told
// to let go. Deleting a dependant comes back here for that dependant's own dependants, so one call
// may remove a whole chain.
void CZFramework::DropDependants(CZEntity* pEntity, int32_t nIndex) {
  if (!pEntity || !pEntity->IsKindOf(kZClassIOEntity)) return;
  CZIOEntity* pIO = static_cast<CZIOEntity*>(pEntity);
  // 1. The sensors that watch the entity, taken last to first.
  {
    CZSnapshot<CZSensor> sensors(pIO->GetSensors(), true);
    for (int i = 0; i < sensors.GetCount(); ++i) {
      CZSensor* pSensor = sensors.GetAt(i);
      // Null means an earlier deletion in this walk took the sensor along. The entity itself is
      // skipped because the caller is already deleting it.
      if (!pSensor || pSensor == pEntity) continue;
      if (pSensor->ReferencesParam(pEntity, nIndex)) {
        DeleteSensor(pSensor);
      } else {
        pSensor->OnEntityRemoved(pEntity, nIndex);
      }
    }
  }
  // 2. The actions that read it, then those that write it.
  for (int nList = 0; nList < 2; ++nList) {
    // The list of writers is snapshotted only after the readers are dealt with, so an action
    // deleted in the first round no longer appears in the second.
    CZSnapshot<CZAction> actions(nList == 0 ? pIO->GetReaderActions() : pIO->GetWriterActions());
    for (int i = 0; i < actions.GetCount(); ++i) {
      CZAction* pAction = actions.GetAt(i);
      if (!pAction || pAction == pEntity) continue;
      if (pAction->ReferencesParam(pEntity, nIndex)) {
        DeleteAction(pAction);
      } else {
        pAction->OnEntityRemoved(pEntity, nIndex);
      }
    }
  }
  // 3. The processors that write it, then those that read it.
  {
    CZProcessorSnapshot writers(pIO->GetWriterProcessors());
    for (int i = 0; i < writers.GetCount(); ++i) {
      CZProcessor* pWriter = writers.GetAt(i);
      if (!pWriter || pWriter == pEntity) continue;
      // A processor for which this is an essential output is deleted whole; one that can work
      // without it only drops that output. The readers below are judged in the same way by their
      // inputs.
      if (pWriter->IsOutput(pEntity, nIndex)) {
        DeleteProcessor(pWriter);
      } else {
        pWriter->RemoveOutput(pEntity, nIndex);
      }
    }
  }
  // Taken after the writers were handled, since deleting a writer may also have removed a reader.
  CZProcessorSnapshot readers(pIO->GetReaderProcessors());
  for (int i = 0; i < readers.GetCount(); ++i) {
    CZProcessor* pReader = readers.GetAt(i);
    if (!pReader || pReader == pEntity) continue;
    if (pReader->IsInput(pEntity, nIndex)) {
      DeleteProcessor(pReader);
    } else {
      pReader->RemoveInput(pEntity, nIndex);
    }
  }
}

void CZFramework::DeleteEntity(CZEntity* pEntity) {
  // The clock and the worlds go only with the framework.
  if (!pEntity || pEntity == m_pUniverseClock || pEntity->IsKindOf(kZClassWorld)) return;
  // Hands the entity to the delete method of its family, which knows the extra links that family
  // has. Objects take their members with them on this path.
  if (pEntity->IsBehavior()) {
    DeleteBehavior(static_cast<CZBehavior*>(pEntity));
  } else if (pEntity->IsSensor()) {
    DeleteSensor(static_cast<CZSensor*>(pEntity));
  } else if (pEntity->IsAction()) {
    DeleteAction(static_cast<CZAction*>(pEntity));
  } else if (pEntity->IsProcessor()) {
    DeleteProcessor(static_cast<CZProcessor*>(pEntity));
  } else if (pEntity->IsObject()) {
    DeleteObject(static_cast<CZObject*>(pEntity), true);
  } else if (pEntity->IsProperty()) {
    DeleteProperty(static_cast<CZProperty*>(pEntity));
  } else if (pEntity->IsDataMap()) {
    DeleteDataMap(static_cast<CZDataMap*>(pEntity));
  }
}

// Deletes an object, its members if asked, and then the state, combined geometry and material that
// no other owner holds. Dependants go first, while the object is still whole and can be asked
// about.
void CZFramework::DeleteObject(CZObject* pObject, bool bWithChildren) {
  if (!pObject) return;
  if (bWithChildren && pObject->IsKindOf(kZClassCompositeObject)) {
    CZCompositeObject* pComposite = static_cast<CZCompositeObject*>(pObject);
    while (pComposite->GetMemberCount() > 0) {
      int nBefore = pComposite->GetMemberCount();
      DeleteObject(pComposite->GetMemberAt(nBefore - 1), true);
      // A member normally leaves the list when it is deleted. If the count did not change, as with
      // a null entry, the entry is taken out by hand so that the loop ends.
      if (pComposite->GetMemberCount() == nBefore) pComposite->RemoveMemberAt(nBefore - 1);
    }
  }
  // A selected macro object leaves the selection first, so that its entry and texts follow.
  CZSelectionInfoBase* pSelection = ZKindCast<CZSelectionInfoBase>(m_pSelectionInfo);
  if (pSelection && pSelection != pObject && IsRunning() && pObject->IsHighlighted())
    pSelection->Unselect(pObject);
  DropDependants(pObject, kZParamAll);
  // Noted as address records: deleting one may delete another.
  SZEntityAddr stateAddr;
  SZEntityAddr geometryAddr;
  SZEntityAddr materialAddr;
  stateAddr.InitForEntity(pObject->GetKinematicState());
  if (CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pObject))
    geometryAddr.InitForEntity(pComposite->GetCombinedGeometry());
  materialAddr.InitForEntity(pObject->GetMaterial());
  // An object that was never added to a world skips this step but is still reset and freed.
  if (pObject->GetWorldIndex() != kZWorldNone) RemoveObjectFromWorld(pObject);
  // Reset makes the object let go of its state, geometry and material, so the owner counts tested
  // below no longer include it.
  pObject->Reset();
  FreeEntity(pObject);
  // A state another object still holds stays, as geometries and materials do.
  CZProperty* pState = static_cast<CZProperty*>(stateAddr.m_pEntity);
  stateAddr.Unlink();
  // For a state used by two objects, deleting the first leaves a count of 1 and the state stays;
  // deleting the second leaves 0 and the state goes too.
  if (pState && pState->GetOwnerCount() == 0) DeleteProperty(pState);
  CZDataMap* pGeometry = static_cast<CZDataMap*>(geometryAddr.m_pEntity);
  geometryAddr.Unlink();
  if (pGeometry && pGeometry->GetOwnerCount() == 0) DeleteDataMap(pGeometry);
  CZProperty* pMaterial = static_cast<CZProperty*>(materialAddr.m_pEntity);
  materialAddr.Unlink();
  // Only a running framework deletes the material here; otherwise it stays in the world's list and
  // goes when that world is unloaded.
  if (pMaterial && IsRunning() && pMaterial->GetOwnerCount() == 0) DeleteProperty(pMaterial);
}

void CZFramework::DeleteSensor(CZSensor* pSensor) {
  if (!pSensor) return;
  // The behaviour lets go first, while the sensor is still whole, so it is not left holding a
  // pointer to a freed sensor.
  if (CZBehavior* pBehavior = pSensor->GetBehavior()) pBehavior->RemoveSensor(pSensor);
  DropDependants(pSensor, kZParamAll);
  RemoveSensorFromWorld(pSensor);
  pSensor->Reset();
  FreeEntity(pSensor);
}

void CZFramework::DeleteAction(CZAction* pAction) {
  if (!pAction) return;
  // A composite lets go of its sub-actions first: they stay in their behaviours.
  while (pAction->IsComposite() && pAction->GetSubTriggerCount() > 0) {
    int nBefore = pAction->GetSubTriggerCount();
    CZActionTrigger* pTrigger = pAction->GetSubTriggerAt(nBefore - 1);
    IZActionTriggerSrc* pSource = pTrigger ? pTrigger->GetSource() : nullptr;
    if (pSource) pSource->RemoveTrigger(pTrigger);
    // Stops when the count did not fall, for instance because a trigger has no source, instead of
    // trying the same trigger for ever.
    if (pAction->GetSubTriggerCount() >= nBefore) break;
  }
  const CZBehaviorPtrFArray& behaviors = pAction->GetBehaviors();
  while (behaviors.GetCount() > 0) {
    int nBefore = behaviors.GetCount();
    CZBehavior* pBehavior = behaviors.GetAt(nBefore - 1);
    pBehavior->RemoveActionTree(pAction);
    // A behaviour that did not hold it still lets it go here, so the loop ends.
    if (behaviors.GetCount() == nBefore) pAction->RemoveBehavior(pBehavior);
  }
  DropDependants(pAction, kZParamAll);
  // The animation driver the action plays goes with it when no other action uses it.
  CZProcessor* pDriver = nullptr;
  // The driver is looked for only in the action's first data entry, and must be found before Reset
  // makes the action drop its data.
  if (pAction->GetDataCount() > 0) {
    CZEntity* pData = pAction->GetData(0);
    if (pData && pData->IsProcessor() && pData->IsKindOf(kClassAnimDriver))
      pDriver = static_cast<CZProcessor*>(pData);
  }
  SZEntityAddr driverAddr;
  driverAddr.InitForEntity(pDriver);
  RemoveActionFromWorld(pAction);
  pAction->Reset();
  FreeEntity(pAction);
  CZProcessor* pStillThere = static_cast<CZProcessor*>(driverAddr.m_pEntity);
  driverAddr.Unlink();
  // Counts the actions left after this one is gone. A driver shared by two actions survives the
  // first deletion and goes with the second. If the cascade above already deleted it, the record
  // reads null.
  if (pStillThere && pStillThere->GetReaderActions().GetCount() == 0 &&
      pStillThere->GetWriterActions().GetCount() == 0)
    DeleteProcessor(pStillThere);
}

void CZFramework::DeleteBehavior(CZBehavior* pBehavior) {
  if (!pBehavior) return;
  DropDependants(pBehavior, kZParamAll);
  RemoveBehaviorFromWorld(pBehavior);
  pBehavior->Reset();
  FreeEntity(pBehavior);
}

void CZFramework::DeleteInvalidActions(CZWorld* pWorld) {
  if (!pWorld) return;
  // Collected before any deletion, because DeleteAction changes the world's list while it would be
  // walked. The snapshot then covers the case where deleting one invalid action takes another
  // along; its entry reads null, which DeleteAction ignores.
  CZPtrFArray<CZAction> invalid;
  const CZActionPtrFArray& actions = pWorld->GetActions();
  for (int i = 0; i < actions.GetCount(); ++i)
    if (!actions.GetAt(i)->IsValid()) invalid.Append(actions.GetAt(i));
  CZSnapshot<CZAction> snapshot(invalid);
  for (int i = 0; i < snapshot.GetCount(); ++i) DeleteAction(snapshot.GetAt(i));
}

void CZFramework::DeleteInvalidSensors(CZWorld* pWorld) {
  if (!pWorld) return;
  // Works as DeleteInvalidActions does: collect, snapshot, then delete, so one deletion may remove
  // later entries without harm to the walk.
  CZPtrFArray<CZSensor> invalid;
  const CZSensorPtrFArray& sensors = pWorld->GetSensors();
  for (int i = 0; i < sensors.GetCount(); ++i)
    if (!sensors.GetAt(i)->IsValid()) invalid.Append(sensors.GetAt(i));
  CZSnapshot<CZSensor> snapshot(invalid);
  for (int i = 0; i < snapshot.GetCount(); ++i) DeleteSensor(snapshot.GetAt(i));
}

void CZFramework::ProcessDeferredRemovals() {
  if (!IsRunning()) return;
  bool bDeleted = false;
  // Deletions may queue further removals: those wait for the next tick.
  CZEntityAddrPtrFArray queue;
  // Only the pointers move to the local queue, and the FreeBuffer that follows frees the array but
  // not the records. From here this method owns them and must unlink and delete each one.
  for (int i = 0; i < m_RemovalQueue.GetCount(); ++i) queue.Append(m_RemovalQueue.GetAt(i));
  m_RemovalQueue.FreeBuffer();
  // Deleting selected macro objects changes the selection: one batch for all.
  CZSelectionInfoBase* pSelection = ZKindCast<CZSelectionInfoBase>(m_pSelectionInfo);
  bool bBatch = false;
  // Looks for one highlighted object still alive in the queue; a single hit is enough to open a
  // batch. Without a selection object the loop does not start and bBatch stays false.
  for (int i = 0; pSelection && !bBatch && i < queue.GetCount(); ++i) {
    CZEntity* pEntity = queue.GetAt(i)->m_pEntity;
    bBatch = pEntity && pEntity->IsObject() && static_cast<CZObject*>(pEntity)->IsHighlighted();
  }
  // Opened before the first deletion, so that the Unselect calls made by DeleteObject fall inside
  // the batch that EndChanges closes.
  if (bBatch) pSelection->BeginChanges();
  for (int i = 0; i < queue.GetCount(); ++i) {
    SZEntityAddr* pAddr = queue.GetAt(i);
    CZEntity* pEntity = pAddr->m_pEntity;
    pAddr->Unlink();
    // Tested again although QueueEntityRemoval tested it before: the entity may have been deleted
    // or moved since it was queued.
    if (IsRemovableEntity(pEntity)) {
      // A host takes over the deletion entirely; DeleteEntity is used directly only when the
      // player runs alone.
      if (m_pHost) {
        m_pHost->DeleteEntity(pEntity);
      } else {
        DeleteEntity(pEntity);
      }
      bDeleted = true;
    }
    // A later record of the same entity now reads null.
    delete pAddr;
  }
  if (bBatch) {
    // The deletions may have taken the selection itself.
    if ((pSelection = ZKindCast<CZSelectionInfoBase>(m_pSelectionInfo)) != nullptr) pSelection->EndChanges();
    CZSelectionSensorBase* pSensor = m_pInteractionMgr ? m_pInteractionMgr->GetSelectionSensor() : nullptr;
    // Reports the selection change once for the whole batch, and only through a sensor that is
    // switched on.
    if (pSensor && pSensor->IsEnabled()) pSensor->FireChanges();
  }
  // Entities deleted outside the queue leave web parameters behind too.
  if (m_pWebIntegrationMgr) m_pWebIntegrationMgr->RemoveOrphanWebParameters();
  if (!bDeleted) return;
  // Removing entities can leave actions, and then sensors, without what they need. Only the
  // current world is swept, and only when something was really deleted.
  DeleteInvalidActions(GetCurrentWorld());
  DeleteInvalidSensors(GetCurrentWorld());
}

// IZUniverseMgr.

bool CZFramework::IsRemovableEntity(const CZEntity* pEntity) const {
  // The clock, the worlds and what the universe itself holds outlive every
  // world's content: a stream may name them, never remove them.
  if (!pEntity || pEntity == m_pUniverseClock || pEntity->IsKindOf(kZClassWorld)) return false;
  // What the universe holds directly carries this index and is refused; an entity that is in no
  // world at all can still be removed.
  return pEntity->GetWorldIndex() != kZWorldUniverse;
}

// Does not look for duplicates: an entity queued twice gets two records, and once the first is
// carried out the second reads null and is skipped. A request made while the framework is not
// running is dropped.
void CZFramework::QueueEntityRemoval(CZEntity* pEntity) {
  if (!IsRemovableEntity(pEntity) || !IsRunning()) return;
  SZEntityAddr* pAddr = new SZEntityAddr();
  pAddr->InitForEntity(pEntity);
  m_RemovalQueue.Append(pAddr);
}

void CZFramework::OnEntityElementsRemoved(CZEntity* pEntity, int32_t nFirst, int32_t nLast) {
  if (m_pHost) m_pHost->OnEntityElementsRemoved(pEntity, nFirst, nLast);
  if (!pEntity || !pEntity->IsKindOf(kZClassIOEntity)) return;
  // For elements 2 to 4 the dependants of 2, 3 and 4 are dropped in turn. A negative first index
  // ends the loop at once, and the break at nLast comes before the increment, so a last index at
  // the top of the integer range cannot overflow.
  for (int32_t k = nFirst; k <= nLast && k >= 0; ++k) {
    DropDependants(pEntity, k);
    if (k == nLast) break;
  }
}

void CZFramework::RemoveMacroObject(CZObject* pObject) {
  // Only an object that is in a world and carries the macro flag is listed there; others pass
  // through without effect, so callers need not check first.
  if (!pObject || pObject->GetWorldIndex() == kZWorldNone || !pObject->HasFlag(kZObjFlagMacroInfo)) return;
  if (CZWorld* pWorld = WorldOf(pObject)) pWorld->RemoveMacroObject(pObject);
}

void CZFramework::AddMacroObject(CZObject* pObject) {
  if (!pObject || pObject->GetWorldIndex() == kZWorldNone || !pObject->HasFlag(kZObjFlagMacroInfo)) return;
  if (CZWorld* pWorld = WorldOf(pObject)) pWorld->AddMacroObject(pObject);
}

CZWorld* CZFramework::GetCurrentWorld() {
  return m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
}

CZObject* CZFramework::CreateObject(int32_t nClassID) {
  return m_pEntityFactory ? static_cast<CZObject*>(Bind(m_pEntityFactory->CreateObject(nClassID))) : nullptr;
}

// Searches the current world only, and answers null when there is no universe.
CZProcessor* CZFramework::FindProcessorByClass(int32_t nClassID) {
  return m_pUniverse ? m_pUniverse->FindProcessorByClass(nClassID, m_pUniverse->GetCurrentWorldIndex())
                     : nullptr;
}

CZProcessor* CZFramework::CreateProcessor(int32_t nClassID) {
  return m_pEntityFactory ? static_cast<CZProcessor*>(Bind(m_pEntityFactory->CreateProcessor(nClassID)))
                          : nullptr;
}

void CZFramework::AddProcessorToCurrentWorld(CZProcessor* pProcessor, bool bEnable) {
  if (m_pUniverse) AddProcessor(pProcessor, m_pUniverse->GetCurrentWorldIndex(), bEnable);
}

// Deletes a processor with its dependants and, for an animation driver, the keyed map that no one
// else owns. The map is noted before Reset, which makes the driver let go of it.
void CZFramework::DeleteProcessor(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  DropDependants(pProcessor, kZParamAll);
  // A driver's keyed map goes with it when no owner is left.
  SZEntityAddr mapAddr;
  if (CZAnimDriver* pDriver = ZKindCast<CZAnimDriver>(pProcessor))
    mapAddr.InitForEntity(pDriver->GetKeyedMap());
  // A processor outside any world may still be known to the scheduler, which must forget it before
  // the memory goes.
  if (pProcessor->GetWorldIndex() != kZWorldNone) {
    RemoveProcessorFromWorld(pProcessor);
  } else if (m_pScheduler) {
    m_pScheduler->RemoveProcessor(pProcessor);
  }
  pProcessor->Reset();
  FreeEntity(pProcessor);
  CZDataMap* pMap = static_cast<CZDataMap*>(mapAddr.m_pEntity);
  mapAddr.Unlink();
  if (pMap && pMap->GetOwnerCount() == 0) DeleteDataMap(pMap);
}

void CZFramework::UpdateProcessorInputs(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  // 1. A mixable writer whose level changed moves to the mixer of its new level.
  if (CZMixableProcessor* pMixable = ZKindCast<CZMixableProcessor>(pProcessor)) {
    // The level a processor writes at is its priority. If that changes from 1000 to 2000, each
    // output going to the state's mixer of level 1000 is moved to its mixer of level 2000, which
    // is created when there is none.
    const int32_t nLevel = pProcessor->GetPriority();
    for (int i = 0; i < pProcessor->GetNbOutputs(); ++i) {
      CZEntity* pOutput = nullptr;
      int32_t nParamID = kZParamNone;
      pProcessor->GetOutput(i, &pOutput, &nParamID);
      IZPoseMixer* pOld = ZKindCast<IZPoseMixer>(pOutput);
      // Outputs that are not mixers, and mixers already on the right level, need no move.
      if (!pOld || pOld->GetLevel() == nLevel) continue;
      CZKinematicStateBase* pState = MixedStateOf(pOld);
      if (!pState) continue;
      IZPoseMixer* pNew = FindPoseMixerOf(pState, nLevel);
      if (!pNew) pNew = CreatePoseMixer(pOld->GetState(), nLevel);
      if (!pNew) continue;
      if (pMixable->SetOutputEntity(i, pNew) && m_pScheduler) m_pScheduler->ResortProcessor(pProcessor);
      // Once the writer has moved, its old mixer may have no writer left and is deleted. A mixer
      // just created goes the same way if the output could not be switched to it.
      RemoveUnusedPoseMixersOf(pState);
    }
  }
  // 2. Re-sorted, its manipulation records taken anew, and the group
  // channels of what it drives recomputed.
  if (m_pScheduler) m_pScheduler->ResortProcessor(pProcessor);
  if (m_pInteractionMgr) m_pInteractionMgr->RefreshManipRecords(pProcessor);
  UpdateGroupCnsChannels(pProcessor, kGroupCnsInputsUpdated);
}

// Finds the states a processor drives and has each one's group constraint worked out again. The
// test for whole-state controllers compares nReason with a range, so it depends on the reasons
// from kGroupCnsAdded to kGroupCnsDisabled keeping their order.
void CZFramework::UpdateGroupCnsChannels(CZProcessor* pProcessor, int32_t nReason) {
  if (!pProcessor) return;
  // 1. Controllers of a whole state do not change which channels others drive.
  if (pProcessor->IsKSController() && nReason >= kGroupCnsAdded && nReason <= kGroupCnsDisabled) return;
  // Without this return the update would feed itself: RefreshGroupChannels switches the
  // constraint's channels, which may report changed inputs, which would lead back here.
  if (nReason == kGroupCnsInputsUpdated && pProcessor->IsKindOf(kClassGroupCns)) return;
  // 2. The states the processor drives, directly or through a mixer or a simulator.
  for (int i = 0; i < pProcessor->GetNbOutputs(); ++i) {
    CZEntity* pOutput = nullptr;
    int32_t nParamID = kZParamNone;
    pProcessor->GetOutput(i, &pOutput, &nParamID);
    CZKinematicStateBase* pState = ZKindCast<CZKinematicStateBase>(pOutput);
    // A mixer or simulator stands between the processor and the state, so the state is taken from
    // that one's first output.
    if (!pState && pOutput && (pOutput->IsKindOf(kClassPoseMixer) || pOutput->IsKindOf(kClassRigidBodySim)))
      pState = MixedStateOf(static_cast<CZProcessor*>(pOutput));
    if (pState) RefreshGroupChannels(pState);
  }
}

// Decides which of position, orientation and scale a member takes from its group: the constraint
// follows only the channels that nothing else drives. Only the state's first owner and that
// object's first parent are looked at.
void CZFramework::RefreshGroupChannels(CZKinematicStateBase* pState) {
  // 3. Only a member of a composite object has a group to follow.
  CZEntity* pOwner = pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  if (!pOwner || !pOwner->IsObject()) return;
  CZObject* pObject = static_cast<CZObject*>(pOwner);
  if (pObject->GetParentCount() == 0 || !pObject->GetParentAt(0) || pObject->GetParentAt(0)->IsWorld())
    return;
  IZGroupConstraint* pGroup = nullptr;
  // The constraint is found among the writers of the state's mixer on the group level. No such
  // mixer, or none of that class in it, means there is nothing to switch.
  if (IZPoseMixer* pGroupMixer = FindPoseMixerOf(pState, kLevelGroupCns)) {
    const CZProcessorPtrFArray& inputs = pGroupMixer->GetWriterProcessors();
    for (int i = 0; i < inputs.GetCount() && !pGroup; ++i) {
      CZProcessor* p = inputs.GetAt(i);
      if (p && p->IsKindOf(kClassGroupCns)) pGroup = static_cast<IZGroupConstraint*>(p);
    }
  }
  if (!pGroup) return;
  // Passed to the mixers, since which channels count as driven can depend on the object being the
  // end bone of a chain.
  const bool bEndBone = pObject->IsKineChainEndBone();
  bool bPosition = false, bOrientation = false, bScale = false;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  // Stops early once all three channels are known to be driven, since further writers cannot
  // change the outcome.
  for (int i = 0; i < writers.GetCount() && !(bPosition && bOrientation && bScale); ++i) {
    CZProcessor* p = writers.GetAt(i);
    // A disabled writer does not move anything, so its channels count as free.
    if (!p || !p->IsEnabled()) continue;
    bool bP = false, bO = false, bS = false;
    if (IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(p)) {
      // The group's own mixer is left out. Counted in, it would show the constraint's channels as
      // driven by someone else, and the constraint would switch itself off.
      if (pMixer->GetLevel() == kLevelGroupCns) continue;
      pMixer->GetDrivenChannels(bEndBone, bP, bO, bS);
    } else if (IZRigidBodySimulator* pSim = ZKindCast<IZRigidBodySimulator>(p)) {
      pSim->GetDrivenChannels(bP, bO, bS);
    }
    bPosition = bPosition || bP;
    bOrientation = bOrientation || bO;
    bScale = bScale || bS;
  }
  // Each switch may notify the framework again; the group's own update stops there.
  pGroup->SetPositionEnabled(!bPosition);
  // With an enabled driver on position alone, bPosition is true and the other two are false: the
  // member keeps its own position and follows the group in orientation and scale.
  pGroup->SetOrientationEnabled(!bOrientation);
  pGroup->SetScaleEnabled(!bScale);
}

void CZFramework::CountClockUser(CZProcessor* pProcessor, bool bAdd) {
  // Only enabled processors are counted, by one up or down; a call for a disabled one leaves the
  // scheduler's count as it is.
  if (!pProcessor || !pProcessor->IsEnabled() || !m_pScheduler) return;
  m_pScheduler->AddClockUsers(bAdd ? 1 : -1);
}

void CZFramework::DisableProcessor(CZProcessor* pProcessor) {
  if (!pProcessor || !pProcessor->IsEnabled() || !m_pScheduler) return;
  // The scheduler goes first because the group update reads the enabled flags of the writers; run
  // earlier, it would still count this processor's channels as driven.
  m_pScheduler->DisableProcessor(pProcessor);
  if (m_pGeomModelingMgr) m_pGeomModelingMgr->ForgetProcessor(pProcessor);
  UpdateGroupCnsChannels(pProcessor, kGroupCnsDisabled);
}

void CZFramework::EnableProcessor(CZProcessor* pProcessor) {
  // An enabled processor is left alone, so enabling twice records it with the geometry manager
  // only once.
  if (!pProcessor || pProcessor->IsEnabled() || !m_pScheduler) return;
  m_pScheduler->EnableProcessor(pProcessor);
  if (m_pGeomModelingMgr) m_pGeomModelingMgr->RecordProcessor(pProcessor);
  UpdateGroupCnsChannels(pProcessor, kGroupCnsEnabled);
}

IZPoseMixer* CZFramework::GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) {
  if (!pState || !m_pUniverse) return nullptr;
  // The state is opaque at this layer: its mixers are found among the
  // universe's processors by the state they write.
  for (int w = 0; w < m_pUniverse->GetWorldCount(); ++w) {
    CZWorld* pWorld = m_pUniverse->GetWorld(w);
    if (!pWorld) continue;
    const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
    for (int i = 0; i < processors.GetCount(); ++i) {
      IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(processors.GetAt(i));
      if (pMixer && pMixer->GetState() == pState) {
        // Any mixer of the state will do at this point, whatever its level: its first output gives
        // the state in a form whose writers can be searched for the wanted level. The first such
        // mixer settles the answer, so the walk ends here either way.
        CZKinematicStateBase* pBase = MixedStateOf(pMixer);
        if (IZPoseMixer* pFound = pBase ? FindPoseMixerOf(pBase, nLevel) : nullptr) return pFound;
        return bCreate ? CreatePoseMixer(pState, nLevel) : nullptr;
      }
    }
  }
  return bCreate ? CreatePoseMixer(pState, nLevel) : nullptr;
}

// A linear search through the state's writers; the first mixer of the level is taken, enabled or
// not.
IZPoseMixer* CZFramework::FindPoseMixerOf(CZKinematicStateBase* pState, int32_t nLevel) {
  if (!pState) return nullptr;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(writers.GetAt(i));
    if (pMixer && pMixer->GetLevel() == nLevel) return pMixer;
  }
  return nullptr;
}

IZPoseMixer* CZFramework::CreatePoseMixer(CZFullKS* pState, int32_t nLevel) {
  if (!pState || !GetCurrentWorld()) return nullptr;
  CZProcessor* pProcessor = CreateProcessor(kClassPoseMixer);
  IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(pProcessor);
  // The class may be missing or may not be a mixer. What was made is then reset and freed, since
  // it was never added to a world.
  if (!pMixer) {
    if (pProcessor) {
      pProcessor->Reset();
      FreeEntity(pProcessor);
    }
    return nullptr;
  }
  // Initialised before it is added, because AddProcessor goes through the processor's outputs,
  // which only exist once the state is known.
  pMixer->Init(pState, nLevel);
  AddProcessorToCurrentWorld(pMixer, true);
  return pMixer;
}

bool CZFramework::RemoveUnusedPoseMixers(CZFullKS* pState) {
  if (!pState || !m_pUniverse) return false;
  for (int w = 0; w < m_pUniverse->GetWorldCount(); ++w) {
    CZWorld* pWorld = m_pUniverse->GetWorld(w);
    if (!pWorld) continue;
    const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
    for (int i = 0; i < processors.GetCount(); ++i) {
      IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(processors.GetAt(i));
      // One mixer of the state is enough to reach all of them through the state's writer list. A
      // state without any mixer answers false.
      if (pMixer && pMixer->GetState() == pState) return RemoveUnusedPoseMixersOf(MixedStateOf(pMixer));
    }
  }
  return false;
}

// Answers whether at least one mixer was deleted. A mixer with no writers has nothing to mix, so
// it adds nothing to the state.
bool CZFramework::RemoveUnusedPoseMixersOf(CZKinematicStateBase* pState) {
  if (!pState) return false;
  // Deleting a mixer changes the state's writer list: collect first.
  CZSnapshot<CZProcessor> writers(pState->GetWriterProcessors(), false);
  bool bDeleted = false;
  for (int i = 0; i < writers.GetCount(); ++i) {
    IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(writers.GetAt(i));
    // Skips entries that read null or are not mixers, and mixers something still writes to.
    if (!pMixer || pMixer->GetWriterProcessors().GetCount() > 0) continue;
    DeleteProcessor(pMixer);
    bDeleted = true;
  }
  return bDeleted;
}

// Makes the base animation drivers of a member measure against the state of its group. Composites
// with another chunk tag are left alone.
void CZFramework::RetargetDriverReferences(CZObject* pObject, CZCompositeObject* pComposite) {
  if (!pObject || !pComposite || pComposite->GetChunkTag() != kChunkExclusiveGroup) return;
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  CZKinematicStateBase* pGroupState = pComposite->GetKinematicState();
  if (!pState) return;
  // Only these two levels are searched; a level without a mixer is passed over, and so are writers
  // that are not base animation drivers.
  for (int32_t nLevel : {kLevelPoseCns, kLevelKeyedOrientation}) {
    IZPoseMixer* pMixer = FindPoseMixerOf(pState, nLevel);
    if (!pMixer) continue;
    CZSnapshot<CZProcessor> writers(pMixer->GetWriterProcessors(), false);
    for (int i = 0; i < writers.GetCount(); ++i)
      if (CZBaseKSAnimDriver* pDriver = ZKindCast<CZBaseKSAnimDriver>(writers.GetAt(i)))
        pDriver->SetReferenceObject(pGroupState);
  }
}

void CZFramework::AddUniverseEntity(CZEntity* pEntity) {
  if (m_pUniverse) m_pUniverse->AddUniverseEntity(pEntity);
}

CZEntity* CZFramework::FindUniverseEntity(int32_t nClassID) {
  return m_pUniverse ? m_pUniverse->FindUniverseEntity(nClassID) : nullptr;
}

void CZFramework::RemoveUniverseEntity(CZEntity* pEntity) {
  if (m_pUniverse) m_pUniverse->RemoveUniverseEntity(pEntity);
}

CZProperty* CZFramework::CreateProperty(int32_t nClassID) {
  return m_pEntityFactory ? static_cast<CZProperty*>(Bind(m_pEntityFactory->CreateProperty(nClassID)))
                          : nullptr;
}

void CZFramework::AddProperty(CZProperty* pProperty, int32_t nWorldIndex) {
  if (!pProperty || !m_pUniverse) return;
  m_pUniverse->AddProperty(pProperty, nWorldIndex);
  // The viewer manager hears of a material only after the universe has filed it;
  // RemovePropertyFromWorld does the two in reverse.
  if (pProperty->IsKindOf(kClassMaterial) && m_pViewerMgr) m_pViewerMgr->AddMaterial(pProperty);
}

namespace {

// Every owner lets go of a shared entity before it is deleted, so that none
// keeps a pointer to it; from the end, as an owner may leave on its own.
template <class TShared>
void ReleaseOwners(TShared* pShared) {
  // The index is checked again because one release may drop several owners: with three owners, if
  // the last one's release also removes the second, index 1 is past the end and is skipped. An
  // owner that is still listed after its release is taken off by hand.
  for (int i = pShared->GetOwnerCount() - 1; i >= 0; --i) {
    if (i >= pShared->GetOwnerCount()) continue;
    CZEntity* pOwner = pShared->GetOwnerAt(i);
    if (pOwner) pOwner->ReleaseShared(pShared);
    if (i < pShared->GetOwnerCount() && pShared->GetOwnerAt(i) == pOwner) pShared->RemoveOwnerAt(i);
  }
}

}  // namespace

// Dependants go first, then the owners let go, and only then does the property leave its world.
// After Reset nothing here still refers to it, and it can be freed.
void CZFramework::DeleteProperty(CZProperty* pProperty) {
  if (!pProperty) return;
  DropDependants(pProperty, kZParamAll);
  ReleaseOwners(pProperty);
  if (pProperty->GetWorldIndex() != kZWorldNone) RemovePropertyFromWorld(pProperty);
  pProperty->Reset();
  FreeEntity(pProperty);
}

CZDataMap* CZFramework::CreateDataMap(int32_t nClassID) {
  return m_pEntityFactory ? static_cast<CZDataMap*>(Bind(m_pEntityFactory->CreateDataMap(nClassID)))
                          : nullptr;
}

void CZFramework::AddDataMap(CZDataMap* pDataMap, int32_t nWorldIndex) {
  if (!pDataMap || !m_pUniverse) return;
  // The universe files the map before a manager learns of it. The branches mirror those of
  // RemoveDataMapFromWorld and must stay in step with them.
  m_pUniverse->AddDataMap(pDataMap, nWorldIndex);
  if (pDataMap->IsKindOf(kClassGeometry)) {
    if (m_pGeomModelingMgr) m_pGeomModelingMgr->AddGeometry(pDataMap);
  } else if (pDataMap->IsKindOf(kClassKeyedMap)) {
    if (m_pAnimationMgr) m_pAnimationMgr->AddKeyedMap(pDataMap);
  } else if (pDataMap->IsKindOf(kClassImageMap) || pDataMap->IsKindOf(kClassText2D)) {
    if (m_pViewerMgr) m_pViewerMgr->AddImageMap(pDataMap);
  } else if (pDataMap->IsKindOf(kClassMovie)) {
    if (m_pObjectRegistry) m_pObjectRegistry->AddMovie(pDataMap);
  } else if (pDataMap->IsKindOf(kZClassSound)) {
    if (m_pObjectRegistry) m_pObjectRegistry->AddSound(pDataMap);
  }
}

void CZFramework::DeleteDataMap(CZDataMap* pDataMap) {
  if (!pDataMap) return;
  // DeleteObject and DeleteProcessor come here when no owner is left; a direct DeleteEntity may
  // find some, and ReleaseOwners then makes them let go.
  DropDependants(pDataMap, kZParamAll);
  ReleaseOwners(pDataMap);
  if (pDataMap->GetWorldIndex() != kZWorldNone) RemoveDataMapFromWorld(pDataMap);
  pDataMap->Reset();
  FreeEntity(pDataMap);
}

// Deletions of textures and display lists are queued with the viewer manager instead of being done
// on the spot. Without a viewer manager the request is dropped.
void CZFramework::QueueTextureDeletion(int32_t nTextureID) {
  if (m_pViewerMgr) m_pViewerMgr->QueueTextureDeletion(nTextureID);
}

void CZFramework::QueueSecondaryTextureDeletion(int32_t nTextureID) {
  if (m_pViewerMgr) m_pViewerMgr->QueueSecondaryTextureDeletion(nTextureID);
}

void CZFramework::QueueDisplayListDeletion(int32_t nDisplayListID) {
  if (m_pViewerMgr) m_pViewerMgr->QueueDisplayListDeletion(nDisplayListID);
}

void CZFramework::QueueSecondaryDisplayListDeletion(int32_t nDisplayListID) {
  if (m_pViewerMgr) m_pViewerMgr->QueueSecondaryDisplayListDeletion(nDisplayListID);
}

CZTextureBuffer* CZFramework::FindTexture(const char* szName) {
  return m_pViewerMgr ? m_pViewerMgr->FindTextureBuffer(szName) : nullptr;
}

CZTextureBuffer* CZFramework::LoadTexture(const char* szName, const char* szFilePath) {
  return m_pViewerMgr ? m_pViewerMgr->GetTextureBufferFromFile(szName, szFilePath) : nullptr;
}

CZTextureBuffer* CZFramework::CreateTextureFromData(const char* szName, int32_t nByteCount,
                                                    const void* pBytes, bool bKeepCopy) {
  return m_pViewerMgr ? m_pViewerMgr->GetTextureBufferFromData(szName, nByteCount, pBytes, bKeepCopy)
                      : nullptr;
}

CZTextureBuffer* CZFramework::CreateTextureFromPixels(const char* szName, void* pPixels, int32_t nWidth,
                                                      int32_t nHeight, int32_t nPixelFormat, float fMinAlpha,
                                                      float fMaxAlpha) {
  return m_pViewerMgr ? m_pViewerMgr->CreateTextureBuffer(szName, pPixels, nWidth, nHeight, nPixelFormat,
                                                          fMinAlpha, fMaxAlpha)
                      : nullptr;
}

void CZFramework::ReleaseTexture(CZTextureBuffer* pTexture) {
  if (m_pViewerMgr) m_pViewerMgr->ReleaseTextureBuffer(pTexture);
}

void CZFramework::ResumeWorld() {
  // Does nothing if the clock already runs, so the actions hear of a start only when there really
  // was one.
  if (!m_pUniverseClock || m_pUniverseClock->IsRunning()) return;
  // Toggling the running parameter starts the clock and drops any pending step.
  m_pUniverseClock->SetParamBool(kZParamClockRunning, true);
  CZWorld* pWorld = GetCurrentWorld();
  // The clock runs by now even if no world is loaded; there are just no actions to tell.
  if (!pWorld) return;
  const CZActionPtrFArray& actions = pWorld->GetActions();
  for (int i = 0; i < actions.GetCount(); ++i) actions.GetAt(i)->OnClockStarted();
}

void CZFramework::PauseWorld() {
  // The counterpart of ResumeWorld: a clock that stands still is not stopped again, and the
  // actions get no second notice.
  if (!m_pUniverseClock || !m_pUniverseClock->IsRunning()) return;
  m_pUniverseClock->SetParamBool(kZParamClockRunning, false);
  CZWorld* pWorld = GetCurrentWorld();
  if (!pWorld) return;
  const CZActionPtrFArray& actions = pWorld->GetActions();
  for (int i = 0; i < actions.GetCount(); ++i) actions.GetAt(i)->OnClockStopped();
}

int CZFramework::WriteEntityReference(CZOStream& stream, CZEntity* pEntity) {
  // An entity is written as its stream address, and null as -1.
  return stream.WriteLong(pEntity ? pEntity->GetStreamAddress() : -1);
}

// Answers an entity only with a good result; the output is null in the error cases. An address of
// -1, one the persister cannot resolve and an entity of another class all give kZReadError, while
// a failed read passes its own code on.
int CZFramework::ReadEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) {
  *ppEntity = nullptr;
  int32_t nAddress = 0;
  int nResult = stream.ReadLong(nAddress);
  if (nResult < 0) return nResult;
  if (nAddress == -1) return kZReadError;
  CZEntity* pEntity = m_pPersister ? m_pPersister->ResolveAddress(nAddress) : nullptr;
  if (!pEntity || !pEntity->IsKindOf(nExpectedClassID)) return kZReadError;
  // Streams older than 1.0.836 stored a particle simulator where newer ones
  // store its particle system.
  if (stream.IsVersionOlderThan(1, 0, 836) && pEntity->IsKindOf(kClassParticleSimulatorID)) {
    // The conversion is reached through a function table, so this layer needs no knowledge of the
    // particle classes. Without the table, or when it yields nothing, the read fails.
    const SZParticleConversion* pConversion = ZGetParticleConversion();
    pEntity =
        pConversion && pConversion->pfnParticleSystemOf ? pConversion->pfnParticleSystemOf(pEntity) : nullptr;
    if (!pEntity) return kZReadError;
  }
  *ppEntity = pEntity;
  return nResult;
}

CZCamera* CZFramework::GetPrimaryCamera() {
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetPrimaryViewer() : nullptr;
  return pViewer ? m_pViewerMgr->GetViewerCamera(pViewer) : nullptr;
}

float CZFramework::GetPrimaryCameraInfoValue() {
  // The camera's parameter 30200014; cameras come with the scene content.
  return 0.0f;
}

CZCamera* CZFramework::GetSecondaryCamera() {
  // Takes the viewer being drawn at the moment, not a fixed second one, so the answer depends on
  // when it is asked.
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetCurrentDrawViewer() : nullptr;
  return pViewer ? m_pViewerMgr->GetViewerCamera(pViewer) : nullptr;
}

IZGraphPort3D* CZFramework::GetPrimaryGraphPort() {
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetPrimaryViewer() : nullptr;
  return pViewer ? m_pViewerMgr->GetViewerGraphPort(pViewer) : nullptr;
}

float CZFramework::GetPrimaryFrameRate() {
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetPrimaryViewer() : nullptr;
  return pViewer ? m_pViewerMgr->GetViewerFrameRate(pViewer) : 0.0f;
}

void CZFramework::GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) {
  *pWidth = 0;
  *pHeight = 0;
  // Both sizes are already zero here, so a caller without a primary viewer gets 0 by 0 and not
  // leftover values.
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetPrimaryViewer() : nullptr;
  if (pViewer) m_pViewerMgr->GetViewerSize(pViewer, pWidth, pHeight);
}

bool CZFramework::IsCameraShown(CZCamera* pCamera) {
  return m_pViewerMgr && m_pViewerMgr->IsCameraShown(pCamera);
}

bool CZFramework::HasObjectBeenManipulated(CZObject* pObject) {
  return m_pInteractionMgr && m_pInteractionMgr->HasObjectBeenManipulated(pObject);
}

float CZFramework::GetSnapTolerance() {
  // Zero stands in when no world is loaded; GetTextureMappingSize does the same.
  CZWorld* pWorld = GetCurrentWorld();
  return pWorld ? pWorld->GetSnapTolerance() : 0.0f;
}

float CZFramework::GetTextureMappingSize() {
  CZWorld* pWorld = GetCurrentWorld();
  return pWorld ? pWorld->GetTextureMappingSize() : 0.0f;
}

CZ3DCursor* CZFramework::Get3DCursor() {
  return m_pInteractionMgr ? m_pInteractionMgr->Get3DCursor() : nullptr;
}

CZBehavior* CZFramework::GetDefaultBehavior() {
  return m_pInteractionMgr ? m_pInteractionMgr->GetDefaultBehavior() : nullptr;
}

CZMaterial* CZFramework::GetGlobalMaterial() {
  return m_pViewerMgr ? m_pViewerMgr->GetDefaultMaterial() : nullptr;
}

// The answer comes through pOutSpec alone: a name that is refused leaves it cleared, so callers
// must look at the spec to see whether there is a file.
void CZFramework::GetFileSpec(const char* szPath, CZFileSpec* pOutSpec) {
  if (!pOutSpec) return;
  // A host resolves names by its own rules; the folder rule below applies only when there is none.
  if (m_pHost) {
    m_pHost->GetFileSpec(szPath, pOutSpec);
    return;
  }
  // Names come from streams and pages: only a file name inside a local stream's folder.
  CZString path;
  const char* szStream = m_pWebIntegrationMgr ? m_pWebIntegrationMgr->GetStreamURL() : "";
  // A link in the folder may point anywhere: only what really lies in the folder opens.
  if (ZResolveLocalMediaPath(szPath, szStream, &path) < 0 || !ZIsFileInItsFolder(path.GetText()))
    pOutSpec->Clear();
  else
    pOutSpec->SetPath(path.GetText());
}

// Books memory before a picture, movie or sound is loaded. A true answer must later be matched by
// ReleaseMediaBytes with the same count; a false one has already alerted the user.
bool CZFramework::ReserveMediaBytes(int64_t nBytes, const char* szName) {
  if (nBytes <= 0) return true;
  // Compared by subtraction, since adding a huge nBytes to the running total could overflow. With
  // a budget of 100 and 70 in use, 30 still fits and 31 is refused.
  if (nBytes <= m_nMediaBudget - m_nMediaBytes) {
    m_nMediaBytes += nBytes;
    return true;
  }
  CZString cause("the stream's pictures, movies and sounds would pass their memory budget of ");
  // A shift by 20 turns bytes into whole MiB: 268435456 becomes 256.
  cause.AppendLong(static_cast<int32_t>(m_nMediaBudget >> 20));
  cause.AppendText(" MiB");
  ReportMediaRefused(szName, cause.GetText());
  return false;
}

void CZFramework::ReportMediaRefused(const char* szName, const char* szCause) {
  CZString text("\"");
  // A null or empty name is shown as a placeholder, so the alert still reads as a sentence.
  text.AppendText(szName && *szName ? szName : "(unnamed)");
  text.AppendText("\" was not loaded: ");
  text.AppendText(szCause ? szCause : "it is damaged");
  ZAlert(kZAlertError, text.GetText());
}

void CZFramework::ReleaseMediaBytes(int64_t nBytes) {
  // The amount is held between zero and what is booked: with 50 booked, releasing 80 takes off 50
  // and releasing -5 takes off nothing. The total cannot fall below zero.
  m_nMediaBytes -= nBytes > m_nMediaBytes ? m_nMediaBytes : (nBytes > 0 ? nBytes : 0);
}

int CZFramework::AddUniverseEventHandler(IZUniverseEventHandler* pHandler) {
  return m_pEventMgr ? m_pEventMgr->AddUniverseEventHandler(pHandler) : kZFail;
}

void CZFramework::RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) {
  if (m_pEventMgr) m_pEventMgr->RemoveUniverseEventHandler(pHandler);
}

void CZFramework::PostUniverseEvent(CZEntity* pEntity) {
  if (m_pEventMgr) m_pEventMgr->PostUniverseEvent(pEntity);
}

void CZFramework::ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelaySeconds) {
  if (m_pInteractionMgr) m_pInteractionMgr->ScheduleTrigger(pTrigger, bOn, fDelaySeconds);
}

void CZFramework::SetPrimaryCamera(CZCamera* pCamera) {
  CZViewer* pViewer = m_pViewerMgr ? m_pViewerMgr->GetPrimaryViewer() : nullptr;
  if (!pViewer) return;
  m_pViewerMgr->SetViewerCamera(pViewer, pCamera);
  // Tells the event manager that the view changed, so the next HoverPick leaves the old object
  // before it looks again.
  if (m_pEventMgr) m_pEventMgr->OnCameraChanged();
}

bool CZFramework::AskHost(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5) {
  return m_pHost && m_pHost->AskHost(n1, n2, n3, n4, n5);
}

int CZFramework::ResolveURL(const char* szText, CZString* pOutURL) {
  // The host's answer is final, even a failure; the web manager is asked only when there is no
  // host.
  if (m_pHost) return m_pHost->ResolveURL(szText, pOutURL);
  return m_pWebIntegrationMgr ? m_pWebIntegrationMgr->ResolveURL(szText, pOutURL) : kZFail;
}

int CZFramework::OpenHyperlink(const char* szLink, bool bNewWindow, CZEntity* /*pRequester*/) {
  if (!m_pWebIntegrationMgr) return kZFail;
  // Checked here, whatever the manager does: the text may come from a page or a script.
  CZString url;
  // What goes on to the manager is the resolved address, not the caller's text; a link that cannot
  // be resolved ends here with kZFail.
  if (ZResolveLinkURL(szLink, m_pWebIntegrationMgr->GetStreamURL(), &url) < 0) return kZFail;
  return m_pWebIntegrationMgr->OpenHyperlink(url.GetText(), bNewWindow);
}

int CZFramework::RunPageScript(const char* szScript, SZScriptContext* pContext) {
  // A null or empty script is refused here and does not reach the page.
  if (!szScript || !*szScript || !m_pWebIntegrationMgr) return kZFail;
  return m_pWebIntegrationMgr->RunPageScript(szScript, pContext);
}

int CZFramework::RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                                       IZDownloadRequester* pRequester) {
  if (!m_pWebIntegrationMgr) return kZFail;
  // Downloads the scene starts: resolved against the stream's address, web schemes only.
  CZString url;
  if (ZResolveDownloadURL(szURL, m_pWebIntegrationMgr->GetStreamURL(), &url) < 0) return kZFail;
  return m_pWebIntegrationMgr->RequestStreamDownload(url.GetText(), nLoadMode, bFlag, pRequester);
}

int CZFramework::RequestDataDownload(const char* szURL, bool bCheck, bool bExclusive,
                                     IZDownloadRequester* pRequester) {
  if (!m_pWebIntegrationMgr) return kZFail;
  CZString url;
  // Uses the same resolution as RequestStreamDownload, so a relative address means the same thing
  // for data as for streams.
  if (ZResolveDownloadURL(szURL, m_pWebIntegrationMgr->GetStreamURL(), &url) < 0) return kZFail;
  return m_pWebIntegrationMgr->RequestDataDownload(url.GetText(), bCheck, bExclusive, pRequester);
}

// The requester is known by its pointer, so an object that asked for downloads should cancel or
// detach them before it is destroyed.
int CZFramework::CancelDownloadsOf(IZDownloadRequester* pRequester) {
  return m_pWebIntegrationMgr ? m_pWebIntegrationMgr->CancelRequestsOf(pRequester) : kZFail;
}

int CZFramework::DetachRequester(IZDownloadRequester* pRequester) {
  return m_pWebIntegrationMgr ? m_pWebIntegrationMgr->DetachRequester(pRequester) : kZFail;
}

bool CZFramework::IsHostEventHookActive() {
  return m_pEventMgr && m_pEventMgr->IsHostHookActive();
}

bool CZFramework::IsRunning() {
  // True from the binding of the event manager in Init until its Unbind in Teardown. The worlds
  // are therefore still unloaded in a running framework, and DeleteObject can still delete
  // materials then.
  return m_pEventMgr && m_pEventMgr->IsBound();
}

bool CZFramework::IsStructureEditable() {
  // Without a host nobody restricts the scene, so the answer is yes; ShouldDeleteDependentScripts
  // has the same default.
  return m_pHost ? m_pHost->IsStructureEditable() : true;
}

bool CZFramework::ShouldDeleteDependentScripts() {
  return m_pHost ? m_pHost->ShouldDeleteDependentScripts() : true;
}

void CZFramework::UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) {
  if (m_pViewerMgr) m_pViewerMgr->UpdateShapeShaders(pShape, pOldMaterial);
}

void CZFramework::OnShapeMaterialChanged(CZShape* pShape, CZGeometry* pOldGeometry) {
  // Reports a change of geometry, with the old one, whatever the method's name suggests.
  if (m_pViewerMgr) m_pViewerMgr->OnShapeGeometryChanged(pShape, pOldGeometry);
}

void CZFramework::OnMaterialChanged(CZMaterial* pMaterial) {
  if (m_pViewerMgr) m_pViewerMgr->OnMaterialChanged(pMaterial);
}

void CZFramework::OnCameraRenderModeChanged(CZCamera* pCamera) {
  if (m_pViewerMgr) m_pViewerMgr->OnCameraRenderModeChanged(pCamera);
}

void CZFramework::OnRenderSettingsChanged() {
  if (m_pViewerMgr) m_pViewerMgr->OnRenderSettingsChanged();
}

// Files a processor with the universe first, then the scheduler, which applies bEnable, and then
// the other managers. The steps after the scheduler read the enabled flag, so they cannot come
// before it.
void CZFramework::AddProcessor(CZProcessor* pProcessor, int32_t nWorldIndex, bool bEnable) {
  if (!pProcessor || !m_pUniverse) return;
  m_pUniverse->AddProcessor(pProcessor, nWorldIndex);
  if (m_pScheduler) m_pScheduler->AddProcessor(pProcessor, bEnable);
  if (pProcessor->IsKindOf(kClassAnimDriver) && m_pAnimationMgr)
    m_pAnimationMgr->AddAnimProcessor(pProcessor);
  // A manipulator or camera controller starts a drag: what it drives is
  // recorded, so that a ray-traced view can tell when the user moved it.
  if (m_pInteractionMgr) m_pInteractionMgr->RecordManipulator(pProcessor);
  // While the scheduler is restoring its order, the steps below are skipped, so no navigation
  // start or group update is set off by that.
  if (m_pScheduler && m_pScheduler->IsRestoringOrder()) return;
  // A processor added disabled stops here; EnableProcessor later does the geometry record and the
  // group update for it.
  if (!pProcessor->IsEnabled()) return;
  if (m_pGeomModelingMgr) m_pGeomModelingMgr->RecordProcessor(pProcessor);
  // Pairs with the OnNavigationEnd call in RemoveProcessorFromWorld, which uses the same test for
  // camera controllers.
  if (IsCameraController(pProcessor) && m_pViewerMgr) m_pViewerMgr->OnNavigationStart();
  UpdateGroupCnsChannels(pProcessor, kGroupCnsAdded);
}

void CZFramework::AddPropertyToCurrentWorld(CZProperty* pProperty) {
  if (m_pUniverse) AddProperty(pProperty, m_pUniverse->GetCurrentWorldIndex());
}
