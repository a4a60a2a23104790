/*
 * Drags one or more objects through a manipulator processor that several actions can share. Start
 * suspends generated constraints, turns joint chains if asked, finds or creates the manipulator
 * and attaches one pose mixer per object. EndManipulation undoes the attachment and, on a commit,
 * first hands over the release velocity and the snapped pose and rebuilds the generated
 * constraints. m_Manipulator is a link that empties when the manipulator is deleted, so the code
 * looks the pointer up again after calls that may delete it. Parameter setters store into fields,
 * and ApplyToManipulator forwards some of them to a running drag. The stream methods save and load
 * the same fields, with version checks for older layouts.
 */
#include "CZManipObjectAction.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZKSEditDriver.h"
#include "IZObjectManipulator.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZKinematicRelations.h"
#include "ZResult.h"

namespace {

// Priority of the mixer through which the edit driver writes a snapped pose; the manipulator's own
// mixers use its GetPriority() instead.
constexpr int32_t kEditDriverLevel = 1000;
// Re-rooting follows joints from state to state; states past this many are left as they are.
constexpr int kMaxJointStates = 1024;

// Bits of the flag byte in the stream. The values are part of the stored form, so changing one
// would make existing data load with different settings.
enum : uint8_t {
  kFlagFirstLevel = 0x01,
  kFlagSecondLevel = 0x02,
  kFlagDragJoints = 0x04,
  kFlagInertia = 0x08,
  kFlagCollision = 0x10,
  kFlagSnapping = 0x20,
  kFlagSnapPreview = 0x40,
};

// NaN fails both comparisons and comes back unchanged, so callers have to test for it themselves.
// 1.7 gives 1 and -0.2 gives 0.
float ClampUnit(float f) {
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// All four components are read and checked before the colour is set, so a failed read leaves out
// as it was.
int ReadColor(CZIStream& stream, CZColor& out) {
  float rgba[4] = {0, 0, 0, 0};
  for (float& f : rgba) {
    const int nResult = stream.ReadFloat(f);
    if (nResult < 0) return nResult;
    if (!std::isfinite(f)) return kZReadError;
  }
  out.Set(rgba[0], rgba[1], rgba[2], rgba[3]);
  return kZOk;
}

int WriteColor(CZOStream& stream, const CZColor& color) {
  for (int i = 0; i < 4; ++i) {
    const int nResult = stream.WriteFloat(color.m_fRGBA[i]);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

// Gives null for a null object and also when the object's state is not a CZFullKS, so callers need
// only one test.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// The constraints in the list, as records that a deletion in between unlinks.
std::vector<std::unique_ptr<SZEntityAddr>> Records(const CZProcessorPtrFArray& list) {
  // Each record is allocated on its own so that its address stays fixed while the vector grows; a
  // linked record must not be moved.
  std::vector<std::unique_ptr<SZEntityAddr>> records;
  for (int i = 0; i < list.GetCount(); ++i) {
    records.emplace_back(new SZEntityAddr());
    records.back()->InitForEntity(list.GetAt(i));
  }
  return records;
}

// Called before the vector goes out of scope, so that no record is still linked when it is freed.
void UnlinkAll(std::vector<std::unique_ptr<SZEntityAddr>>& records) {
  for (auto& pRecord : records) pRecord->Unlink();
}

}  // namespace

// Pointers are compared before text, so a null szText matches a null entry: with the table {"a",
// null} it returns 1. The first of several equal entries wins, and a null table or a count of zero
// gives -1.
int ZFindStringIndex(const char* szText, const char* const* pTable, int nCount) {
  for (int i = 0; pTable && i < nCount; ++i) {
    const char* szEntry = pTable[i];
    if (szEntry == szText) return i;
    if (szEntry && szText && std::strcmp(szEntry, szText) == 0) return i;
  }
  return -1;
}

// Translation and rotation modes start at 1, the value that lets ConfigureManipulator take an axis
// from the object's constraints. Pivot kind 5 with a zero pivot likewise lets it take a fixed
// point from them.
CZManipObjectAction::CZManipObjectAction()
    : m_pObject(nullptr),
      m_nManipulatedParam(-1),
      m_nTranslationMode(1),
      m_nRotationMode(1),
      m_nScaleMode(1),
      m_nPivotKind(5),
      m_FirstColor(1, 1, 1, 1),
      m_SecondColor(1, 1, 1, 1),
      m_ThirdColor(1, 1, 1, 1),
      m_fWeight(1.0f),
      m_fInertiaFriction(0.05f),
      m_fRotationSnapStep(0.0f),
      m_fDragTransparency(0.0f),
      m_fPreviewTransparency(0.5f),
      m_fPreviewPeriod(1.0f),
      m_bRotationFlag(false),
      m_bScaleFlag(false),
      m_bFirstLevel(false),
      m_bSecondLevel(false),
      m_bDragJoints(false),
      m_bInertia(false),
      m_bCollision(false),
      m_bSnapping(false),
      m_bSnapPreview(true) {}

// Only the link is dropped here; detaching mixers and deleting the manipulator is the work of
// EndManipulation, reached through Stop or Reset.
CZManipObjectAction::~CZManipObjectAction() {
  m_Manipulator.Unlink();
}

void CZManipObjectAction::Reset() {
  // Derived actions keep their own object lists and writer registrations.
  if (GetClassID() == kZClassManipObjectAction && m_pObject) UnregisterAsWriter(m_pObject);
  // A reset is no release: nothing is committed.
  EndManipulation(false);
  // Cleared only after the drag has ended, because EndManipulation walks the action's objects to
  // detach their mixers.
  m_pObject = nullptr;
  CZAction::Reset();
}

// The early return keeps an unchanged object from being registered a second time. The old object
// is unregistered before the new one is registered, and null simply leaves the action without an
// object.
void CZManipObjectAction::SetObject(CZObject* pObject) {
  if (pObject == m_pObject) return;
  if (m_pObject) UnregisterAsWriter(m_pObject);
  m_pObject = pObject;
  if (m_pObject) RegisterAsWriter(m_pObject);
}

// Null once the manipulator has been deleted, whoever deleted it. Don't keep the result across
// calls that can delete processors; ask again.
IZObjectManipulator* CZManipObjectAction::GetManipulator() const {
  return ZKindCast<IZObjectManipulator>(m_Manipulator.m_pEntity);
}

// Null as soon as there are several objects. Constraint axes, the fixed pivot and the global pivot
// conversion depend on one object's state and are skipped then.
CZFullKS* CZManipObjectAction::GetSingleObjectState() {
  return GetObjectCount() == 1 ? StateOf(GetObject(0)) : nullptr;
}

// ---------------------------------------------------------------- start and stop

void CZManipObjectAction::SuspendGeneratedConstraints(CZFullKS* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZProcessorPtrFArray list;
  CZFullKS::CollectGeneratedConstraints(pState, list);
  auto records = Records(list);
  bool bDeleted = false;
  for (auto& pRecord : records) {
    IZConstraint* pConstraint = ZKindCast<IZConstraint>(pRecord->m_pEntity);
    if (!pConstraint) continue;
    bool bRemove = false;
    pConstraint->SuspendForManipulation(bRemove);
    // The suspension itself may have deleted the constraint. An emptied record means pConstraint
    // is dangling and must not be deleted again.
    if (!bRemove || !pRecord->m_pEntity) continue;
    pRecord->Unlink();
    pMgr->DeleteProcessor(pConstraint);
    bDeleted = true;
  }
  UnlinkAll(records);
  if (bDeleted) ZEmptyConstraintHook();
}

// Works depth first. With A dragged, a joint from A to B and another from B to C, the visits go A,
// B, C; then the B-C joint is swapped and the A-B joint last. In a loop, reaching a visited state
// ends the recursion there, but the joint that led to it is still swapped.
void CZManipObjectAction::RerootJoints(CZFullKS* pState, std::vector<CZFullKS*>& visited) {
  // Each state once: joints may close a loop.
  if (!pState || static_cast<int>(visited.size()) >= kMaxJointStates) return;
  for (CZFullKS* p : visited)
    if (p == pState) return;
  visited.push_back(pState);
  // The joints writing into any of the state's mixers, noted before any swap changes the lists.
  CZProcessorPtrFArray joints;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(writers.GetAt(i));
    if (!pMixer) continue;
    const CZProcessorPtrFArray& mixerWriters = pMixer->GetWriterProcessors();
    // A joint can write into several mixers of the same state. It is listed once, so that it is
    // swapped once and not turned back by a second swap.
    for (int j = 0; j < mixerWriters.GetCount(); ++j)
      if (ZKindCast<IZJointConstraint>(mixerWriters.GetAt(j))) joints.AppendPtrUnique(mixerWriters.GetAt(j));
  }
  auto records = Records(joints);
  for (auto& pRecord : records) {
    IZJointConstraint* pJoint = ZKindCast<IZJointConstraint>(pRecord->m_pEntity);
    if (!pJoint) continue;
    // The joint's other end first, so that the chain turns from the far end.
    CZFullKS* pOther = ZKindCast<CZFullKS>(pJoint->GetReferenceKS());
    if (pOther) RerootJoints(pOther, visited);
    // The recursion may have deleted this joint, so it is taken from its record again instead of
    // from the earlier pointer.
    if ((pJoint = ZKindCast<IZJointConstraint>(pRecord->m_pEntity)) != nullptr) pJoint->SwapParentChild();
  }
  UnlinkAll(records);
}

// Called from Start for a newly created manipulator only. A reused one keeps the settings of the
// action that created it.
void CZManipObjectAction::ConfigureManipulator(IZObjectManipulator* pManipulator) {
  // Only rotations use the increment (as an angle step): a step on a move
  // would snap it to a grid and turn collision avoidance off.
  const float fIncrement = m_nManipulatedParam == kZManipChannelOrientation ? m_fRotationSnapStep : 0.0f;
  pManipulator->Init(m_nManipulatedParam, m_bFirstLevel, m_bSecondLevel, fIncrement, 1.0f);
  pManipulator->SetParamFloat(kZParamMixWeight, kZSpaceLocal, m_fWeight);
  pManipulator->SetDragTransparency(m_fDragTransparency);
  pManipulator->SetCollisionAvoidance(m_bCollision);
  pManipulator->SetSnapEnabled(m_bSnapping);
  pManipulator->SetColor(0, m_FirstColor);
  pManipulator->SetShowSnapPreview(m_bSnapPreview);
  pManipulator->SetColor(1, m_SecondColor);
  pManipulator->SetColor(2, m_ThirdColor);
  pManipulator->SetGhostTransparency(m_fPreviewTransparency);
  pManipulator->SetSnapPreviewPeriod(m_fPreviewPeriod);
  // A custom-axis mode chosen directly has no constraint axis: the object's X.
  const CZVector3 xAxis(1.0f, 0.0f, 0.0f);
  CZFullKS* pSingle = GetSingleObjectState();
  if (m_nManipulatedParam == kZManipChannelOrientation) {
    CZTypedValue allowed;
    // In mode 1 a single object that may only turn about one axis gets that axis as a custom one.
    // The vector must be finite and not zero, since it is normalized next: (0, 0, 2) becomes (0,
    // 0, 1).
    if (m_nRotationMode == 1 && pSingle && ZGetAllowedRotation(pSingle, allowed) == kZLimitAlongAxis &&
        allowed.GetVector3() && IsFiniteVector(*allowed.GetVector3()) && !allowed.GetVector3()->IsZero()) {
      CZVector3 axis = *allowed.GetVector3();
      axis.Normalize();
      pManipulator->SetRotationMode(kZManipRotateCustomAxis, &axis);
    } else {
      pManipulator->SetRotationMode(m_nRotationMode, &xAxis);
    }
    // A zero pivot of kind 5 counts as not set, and a single object whose translation is fixed
    // then turns about that fixed point. The replacement is local: m_vPivotPoint stays zero, so
    // the next new manipulator looks the point up afresh.
    CZVector3 pivot = m_vPivotPoint;
    CZTypedValue fixed;
    if (m_nPivotKind == 5 && pivot.IsZero() && pSingle &&
        ZGetAllowedTranslation(pSingle, fixed) == kZLimitFixed && fixed.GetVector3() &&
        IsFiniteVector(*fixed.GetVector3()))
      pivot = *fixed.GetVector3();
    pManipulator->SetPivot(m_nPivotKind, pivot);
    pManipulator->SetDialRotation(m_bRotationFlag);
  } else if (m_nManipulatedParam == kZManipChannelScale) {
    pManipulator->SetScaleMode(m_nScaleMode);
    pManipulator->SetKeepVolume(m_bScaleFlag);
  } else if (m_nManipulatedParam == kZManipChannelPosition) {
    CZTypedValue allowed;
    // Same rule as for rotation: mode 1 gives way to the constraint's axis, while any other mode
    // is passed on as chosen.
    if (m_nTranslationMode == 1 && pSingle && ZGetAllowedTranslation(pSingle, allowed) == kZLimitAlongAxis &&
        allowed.GetVector3() && IsFiniteVector(*allowed.GetVector3()) && !allowed.GetVector3()->IsZero()) {
      CZVector3 axis = *allowed.GetVector3();
      axis.Normalize();
      pManipulator->SetMoveMode(kZManipMoveCustomAxis, &axis);
    } else {
      pManipulator->SetMoveMode(m_nTranslationMode, &xAxis);
    }
  }
}

void CZManipObjectAction::Start(float /*fLateness*/) {
  // A second Start ends the running drag as a release, so its snap result is committed before the
  // new drag begins.
  if (IsRunning()) Stop();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  const int nObjects = GetObjectCount();
  if (!pMgr || nObjects <= 0) return;
  for (int i = 0; i < GetObjectCount(); ++i)
    if (CZFullKS* pState = StateOf(GetObject(i))) SuspendGeneratedConstraints(pState);
  // Only moves pull on joint chains. The visited list is shared by all objects, so a state
  // reachable from two of them has its joints swapped once.
  if (m_bDragJoints && m_nManipulatedParam == kZManipChannelPosition) {
    std::vector<CZFullKS*> visited;
    for (int i = 0; i < GetObjectCount(); ++i) RerootJoints(StateOf(GetObject(i)), visited);
  }

  // A manipulator already at work for another action is joined rather than doubled; bReused later
  // decides who may delete it and how it is brought up to date.
  IZObjectManipulator* pManipulator =
      ZKindCast<IZObjectManipulator>(pMgr->FindProcessorByClass(kZClassKSManipulator));
  const bool bReused = pManipulator != nullptr;
  if (!pManipulator) {
    CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassKSManipulator);
    if (!pProcessor) return;
    pManipulator = ZKindCast<IZObjectManipulator>(pProcessor);
    // The processor was created but is of the wrong kind, so it is deleted here, before anything
    // refers to it.
    if (!pManipulator) {
      pMgr->DeleteProcessor(pProcessor);
      return;
    }
    ConfigureManipulator(pManipulator);
  }

  int nAttached = 0;
  for (int i = 0; i < GetObjectCount(); ++i) {
    CZFullKS* pState = StateOf(GetObject(i));
    if (!pState) continue;
    // The mixer is requested at the manipulator's priority, the same key EndManipulation uses to
    // find it again. If attaching fails, the state's unused mixers are removed so that the request
    // leaves nothing behind.
    IZPoseMixer* pMixer = pMgr->GetPoseMixer(pState, pManipulator->GetPriority(), true);
    if (pMixer && pManipulator->AttachMixer(pMixer))
      ++nAttached;
    else
      pMgr->RemoveUnusedPoseMixers(pState);
  }
  // Without a single target there is no drag. A manipulator made above is deleted again, but a
  // reused one belongs to another action's drag and stays.
  if (nAttached == 0) {
    if (!bReused) pMgr->DeleteProcessor(pManipulator);
    return;
  }
  // The link is set before the manipulator enters the world or has its inputs updated, so that a
  // deletion during that step shows up as an empty link before BeginDrag.
  m_Manipulator.InitForEntity(pManipulator);
  if (bReused)
    pMgr->UpdateProcessorInputs(pManipulator);
  else
    pMgr->AddProcessorToCurrentWorld(pManipulator, true);
  // Whatever the world did on the way may have taken the manipulator.
  if (IZObjectManipulator* pRunning = GetManipulator()) pRunning->BeginDrag();
}

// A normal stop counts as letting go, so it commits; Reset ends the drag without doing so.
void CZManipObjectAction::Stop() {
  EndManipulation(true);
}

// Reuses the first rigid body simulator writing into the state or creates one, then stores the
// release velocity in the state's motion record. Called on a commit, before the mixer is detached
// and while the manipulator still exists to give the velocity.
void CZManipObjectAction::HandOffInertia(CZObject* pObject, CZFullKS* pState,
                                         IZObjectManipulator* pManipulator) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  IZRigidBodySimulator* pSimulator = nullptr;
  const CZProcessorPtrFArray& writers = pState->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount() && !pSimulator; ++i)
    pSimulator = ZKindCast<IZRigidBodySimulator>(writers.GetAt(i));
  if (!pSimulator) {
    CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassRigidBodySim);
    pSimulator = ZKindCast<IZRigidBodySimulator>(pProcessor);
    if (!pSimulator) {
      if (pProcessor) pMgr->DeleteProcessor(pProcessor);
      return;
    }
    // Initialized with the object before it joins the world, so that it does not run without one.
    pSimulator->Init(pObject);
    pMgr->AddProcessorToCurrentWorld(pSimulator, true);
  }
  // Friction is kept within 0 and 1, so the damping is too: the default 0.05 gives 0.95. A
  // simulator found on the state gets the new value as well.
  pSimulator->SetLinearDamping(1.0f - m_fInertiaFriction);
  CZVector3 velocity;
  pManipulator->GetReleaseVelocity(velocity);
  // A velocity that is not finite is dropped, which leaves the existing motion record untouched.
  if (!IsFiniteVector(velocity)) return;
  SZKSMotion* pMotion = pState->GetMotionRecord();
  if (!pMotion) pMotion = pState->CreateMotionRecord();
  if (pMotion) pMotion->m_Velocity = velocity;
}

// With bCommit false the mixers are only detached. The link is cleared on each way out, so a
// second call finds no manipulator and does nothing, as when Reset follows Stop.
void CZManipObjectAction::EndManipulation(bool bCommit) {
  IZObjectManipulator* pManipulator = GetManipulator();
  if (!pManipulator) {
    m_Manipulator.Unlink();
    return;
  }
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) {
    m_Manipulator.Unlink();
    return;
  }
  bool bNotify = false;
  for (int i = 0; i < GetObjectCount(); ++i) {
    CZObject* pObject = GetObject(i);
    CZFullKS* pState = StateOf(pObject);
    // A commit may delete what the walk holds: the manipulator is looked up again each time.
    pManipulator = GetManipulator();
    if (!pState || !pManipulator) continue;
    // Looked up before the commit steps, since both the snap result and the later detaching refer
    // to this mixer.
    IZPoseMixer* pMixer = CZFullKS::FindPoseMixer(pState, pManipulator->GetPriority());
    if (bCommit) {
      if (m_bInertia && m_nManipulatedParam == kZManipChannelPosition)
        HandOffInertia(pObject, pState, pManipulator);
      SZPlacement record;
      if (pMixer) pManipulator->GetSnapResult(pMixer, record);
      if (record.m_bHasPosition || record.m_bHasRotation) {
        // One edit driver serves all objects. The first snapped object creates it and adds it to
        // the universe, where the next ones, or another action's commit, find it by class.
        IZKSEditDriver* pDriver = ZKindCast<IZKSEditDriver>(pMgr->FindUniverseEntity(kZClassKSEditDriver));
        if (!pDriver) {
          CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassKSEditDriver);
          pDriver = ZKindCast<IZKSEditDriver>(pProcessor);
          if (pDriver) {
            pDriver->Init();
            pMgr->AddUniverseEntity(pDriver);
          } else if (pProcessor) {
            pMgr->DeleteProcessor(pProcessor);
          }
        }
        IZPoseMixer* pDriven = pDriver ? pMgr->GetPoseMixer(pState, kEditDriverLevel, true) : nullptr;
        if (pDriven) {
          // The entry number ties the values to this mixer. Position and rotation are set
          // separately, so a snap that gave only one of them leaves the other alone.
          const int32_t nEntry = pDriver->AddMixer(pDriven);
          if (record.m_bHasPosition) pDriver->SetPosition(nEntry, record.m_Position);
          if (record.m_bHasRotation) pDriver->SetOrientation(nEntry, record.m_Rotation);
          bNotify = true;
        }
      }
      if (record.m_nConstraintClass != 0) bNotify = true;
      // Runs on a commit even when nothing snapped, as the object's generated constraints were
      // suspended or removed in Start.
      ZRebuildGeneratedConstraints(pMgr, pObject, record, true);
    }
    // The rebuild may have deleted the manipulator, so it is looked up once more before detaching.
    pManipulator = GetManipulator();
    if (pManipulator && pMixer) pManipulator->DetachMixer(pMixer);
  }
  // Called once after the walk, however many objects were changed.
  if (bNotify) ZEmptyRebuildHook();
  // The pointer has to be taken before Unlink, which empties the link it comes from.
  pManipulator = GetManipulator();
  m_Manipulator.Unlink();
  if (!pManipulator) return;
  if (pManipulator->GetTargetCount() > 0) {
    // Another action still drags with it.
    pMgr->UpdateProcessorInputs(pManipulator);
    return;
  }
  // The last drag is over: the manipulator goes first, then the edit driver moves from the
  // universe's entities into the current world. While another action still drags, the return above
  // leaves the driver waiting in the universe, and the action that ends last moves it, even if
  // that one is only reset.
  pMgr->DeleteProcessor(pManipulator);
  if (CZEntity* pDriver = pMgr->FindUniverseEntity(kZClassKSEditDriver)) {
    if (CZProcessor* pProcessor = ZKindCast<IZKSEditDriver>(pDriver)) {
      pMgr->RemoveUniverseEntity(pProcessor);
      pMgr->AddProcessorToCurrentWorld(pProcessor, true);
    }
  }
}

// ---------------------------------------------------------------- parameters

uint32_t CZManipObjectAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamManipObjTranslationMode:
    case kZParamManipObjRotationMode:
    case kZParamManipObjScaleMode:
    case kZParamManipObjPivotKind:
      return kZValueLong;
    case kZParamManipObjPivotPoint:
      return kZValueVct3;
    case kZParamManipObjWeight:
    case kZParamManipObjInertiaFriction:
    case kZParamManipObjRotationSnapStep:
    case kZParamManipObjDragTransparency:
    case kZParamManipObjPreviewTransparency:
    case kZParamManipObjPreviewPeriod:
      return kZValueFloat;
    case kZParamManipObjFirstColor:
    case kZParamManipObjSecondColor:
    case kZParamManipObjThirdColor:
      return kZValueColor;
    default:
      // Any id in this range without a case above is reported as a bool. This relies on the order
      // of the ids: a new parameter of another type inside the range needs its own case.
      if (nParamID >= kZParamManipObjTranslationMode && nParamID <= kZParamManipObjRotationFlag)
        return kZValueBool;
      return CZAction::GetParamType(nParamID);
  }
}

bool CZManipObjectAction::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamManipObjScaleFlag:
      return m_bScaleFlag;
    case kZParamManipObjFirstLevel:
      return m_bFirstLevel;
    case kZParamManipObjSecondLevel:
      return m_bSecondLevel;
    case kZParamManipObjDragJoints:
      return m_bDragJoints;
    case kZParamManipObjInertia:
      return m_bInertia;
    case kZParamManipObjCollision:
      return m_bCollision;
    case kZParamManipObjSnapping:
      return m_bSnapping;
    case kZParamManipObjSnapPreview:
      return m_bSnapPreview;
    case kZParamManipObjRotationFlag:
      return m_bRotationFlag;
    default:
      return CZAction::GetParamBool(nParamID);
  }
}

void CZManipObjectAction::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamManipObjScaleFlag:
      m_bScaleFlag = bValue;
      break;
    // The two levels exclude each other: turning one on clears the other, while turning one off
    // leaves the other as it is, so both can be off.
    case kZParamManipObjFirstLevel:
      m_bFirstLevel = bValue;
      if (bValue) m_bSecondLevel = false;
      break;
    case kZParamManipObjSecondLevel:
      m_bSecondLevel = bValue;
      if (bValue) m_bFirstLevel = false;
      break;
    case kZParamManipObjDragJoints:
      m_bDragJoints = bValue;
      break;
    case kZParamManipObjInertia:
      m_bInertia = bValue;
      break;
    case kZParamManipObjCollision:
      m_bCollision = bValue;
      break;
    case kZParamManipObjSnapping:
      m_bSnapping = bValue;
      break;
    case kZParamManipObjSnapPreview:
      m_bSnapPreview = bValue;
      break;
    case kZParamManipObjRotationFlag:
      m_bRotationFlag = bValue;
      break;
    default:
      CZAction::SetParamBool(nParamID, bValue);
      return;
  }
  ApplyToManipulator(nParamID);
}

int32_t CZManipObjectAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamManipObjTranslationMode:
      return m_nTranslationMode;
    case kZParamManipObjRotationMode:
      return m_nRotationMode;
    case kZParamManipObjScaleMode:
      return m_nScaleMode;
    case kZParamManipObjPivotKind:
      return m_nPivotKind;
    default:
      return CZAction::GetParamLong(nParamID, nSpace);
  }
}

// Modes and pivot kind are not forwarded to a running drag; they count when ConfigureManipulator
// next runs. A translation mode of 15, for example, leaves the previous one in place.
void CZManipObjectAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  // Values outside each range are ignored.
  switch (nParamID) {
    case kZParamManipObjTranslationMode:
      if (nValue >= 1 && nValue <= 14) m_nTranslationMode = nValue;
      break;
    case kZParamManipObjRotationMode:
      if (nValue >= 1 && nValue <= 16) m_nRotationMode = nValue;
      break;
    case kZParamManipObjScaleMode:
      if (nValue >= 1 && nValue <= 12) m_nScaleMode = nValue;
      break;
    case kZParamManipObjPivotKind:
      if (nValue >= 1 && nValue <= 5) m_nPivotKind = nValue;
      break;
    default:
      CZAction::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZManipObjectAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamManipObjWeight:
      return m_fWeight;
    case kZParamManipObjInertiaFriction:
      return m_fInertiaFriction;
    case kZParamManipObjRotationSnapStep:
      return m_fRotationSnapStep;
    case kZParamManipObjDragTransparency:
      return m_fDragTransparency;
    case kZParamManipObjPreviewTransparency:
      return m_fPreviewTransparency;
    case kZParamManipObjPreviewPeriod:
      return m_fPreviewPeriod;
    default:
      return CZAction::GetParamFloat(nParamID, nSpace);
  }
}

// The switch picks the field and limits the value; storing and forwarding are shared below. Weight
// and rotation step have no range here, the preview period is only kept from going below zero.
void CZManipObjectAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  float* pField = nullptr;
  switch (nParamID) {
    case kZParamManipObjWeight:
      pField = &m_fWeight;
      break;
    case kZParamManipObjInertiaFriction:
      pField = &m_fInertiaFriction;
      fValue = ClampUnit(fValue);
      break;
    case kZParamManipObjRotationSnapStep:
      pField = &m_fRotationSnapStep;
      break;
    case kZParamManipObjDragTransparency:
      pField = &m_fDragTransparency;
      fValue = ClampUnit(fValue);
      break;
    case kZParamManipObjPreviewTransparency:
      pField = &m_fPreviewTransparency;
      fValue = ClampUnit(fValue);
      break;
    case kZParamManipObjPreviewPeriod:
      pField = &m_fPreviewPeriod;
      if (fValue < 0.0f) fValue = 0.0f;
      break;
    default:
      CZAction::SetParamFloat(nParamID, nSpace, fValue);
      return;
  }
  // NaN passes the clamps above: it is ignored here.
  if (std::isnan(fValue)) return;
  *pField = fValue;
  ApplyToManipulator(nParamID);
}

void CZManipObjectAction::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID != kZParamManipObjPivotPoint) {
    CZAction::GetParamVct3(nParamID, nSpace, out);
    return;
  }
  // The stored pivot is the answer for local queries, other pivot kinds and several objects; the
  // conversion below overwrites it only where it applies.
  out = m_vPivotPoint;
  CZFullKS* pState = GetSingleObjectState();
  if (nSpace == kZSpaceGlobal && (m_nPivotKind == 3 || m_nPivotKind == 5) && pState)
    pState->LocalToGlobalPoint(m_vPivotPoint, out);
}

// Counterpart of GetParamVct3. For kinds 3 and 5 a global point is stored in the object's space:
// with the object moved by (10, 0, 0) and not turned or scaled, (12, 0, 0) is stored as (2, 0, 0).
// The current pivot kind decides this, so set the kind before the point.
void CZManipObjectAction::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID != kZParamManipObjPivotPoint) {
    CZAction::SetParamVct3(nParamID, nSpace, value);
    return;
  }
  if (!IsFiniteVector(value)) return;
  CZFullKS* pState = GetSingleObjectState();
  if (nSpace == kZSpaceGlobal && (m_nPivotKind == 3 || m_nPivotKind == 5) && pState) {
    CZVector3 local;
    pState->GlobalToLocalPoint(value, local);
    // The conversion can turn a finite point into one that is not, so the result is tested again
    // and the old pivot kept.
    if (IsFiniteVector(local)) m_vPivotPoint = local;
  } else {
    m_vPivotPoint = value;
  }
}

void CZManipObjectAction::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  switch (nParamID) {
    case kZParamManipObjFirstColor:
      out = m_FirstColor;
      break;
    case kZParamManipObjSecondColor:
      out = m_SecondColor;
      break;
    case kZParamManipObjThirdColor:
      out = m_ThirdColor;
      break;
    default:
      CZAction::GetParamColor(nParamID, nSpace, out);
  }
}

void CZManipObjectAction::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  CZColor* pField = nullptr;
  switch (nParamID) {
    case kZParamManipObjFirstColor:
      pField = &m_FirstColor;
      break;
    case kZParamManipObjSecondColor:
      pField = &m_SecondColor;
      break;
    case kZParamManipObjThirdColor:
      pField = &m_ThirdColor;
      break;
    default:
      CZAction::SetParamColor(nParamID, nSpace, value);
      return;
  }
  // One NaN component rejects the whole colour, so the field never holds a mix of old and new
  // values.
  for (float f : value.m_fRGBA)
    if (std::isnan(f)) return;
  *pField = value;
  ApplyToManipulator(nParamID);
}

// Expects the field to be stored already and does nothing between drags. Colour slots 0, 1 and 2
// must match ConfigureManipulator. Inertia and its friction have no case because EndManipulation
// reads them from the fields, so a change during the drag still counts at release. A shared
// manipulator takes the change for all its actions.
void CZManipObjectAction::ApplyToManipulator(int32_t nParamID) {
  IZObjectManipulator* pManipulator = GetManipulator();
  if (!pManipulator) return;
  switch (nParamID) {
    case kZParamManipObjWeight:
      pManipulator->SetParamFloat(kZParamMixWeight, kZSpaceLocal, m_fWeight);
      break;
    case kZParamManipObjDragTransparency:
      pManipulator->SetDragTransparency(m_fDragTransparency);
      break;
    case kZParamManipObjCollision:
      pManipulator->SetCollisionAvoidance(m_bCollision);
      break;
    case kZParamManipObjSnapping:
      pManipulator->SetSnapEnabled(m_bSnapping);
      break;
    case kZParamManipObjSnapPreview:
      pManipulator->SetShowSnapPreview(m_bSnapPreview);
      break;
    case kZParamManipObjFirstColor:
      pManipulator->SetColor(0, m_FirstColor);
      break;
    case kZParamManipObjSecondColor:
      pManipulator->SetColor(1, m_SecondColor);
      break;
    case kZParamManipObjThirdColor:
      pManipulator->SetColor(2, m_ThirdColor);
      break;
    case kZParamManipObjPreviewTransparency:
      pManipulator->SetGhostTransparency(m_fPreviewTransparency);
      break;
    case kZParamManipObjPreviewPeriod:
      pManipulator->SetSnapPreviewPeriod(m_fPreviewPeriod);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- stream form

int CZManipObjectAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteULong(static_cast<uint32_t>(m_nManipulatedParam));
  if (nResult < 0) return nResult;
  if (m_nManipulatedParam == kZManipChannelOrientation) {
    // One byte each is enough, as the setters allow at most 16 for the mode and 5 for the kind.
    for (uint8_t nByte : {static_cast<uint8_t>(m_nRotationMode), static_cast<uint8_t>(m_nPivotKind)}) {
      nResult = stream.WriteByte(nByte);
      if (nResult < 0) return nResult;
    }
    for (int i = 0; i < 3; ++i) {
      nResult = stream.WriteFloat(m_vPivotPoint[i]);
      if (nResult < 0) return nResult;
    }
    nResult = stream.WriteBool(m_bRotationFlag);
  } else if (m_nManipulatedParam == kZManipChannelScale) {
    nResult = stream.WriteByte(static_cast<uint8_t>(m_nScaleMode));
    if (nResult >= 0) nResult = stream.WriteBool(m_bScaleFlag);
  } else if (m_nManipulatedParam == kZManipChannelPosition) {
    nResult = stream.WriteByte(static_cast<uint8_t>(m_nTranslationMode));
  }
  if (nResult < 0) return nResult;
  const uint8_t nFlags =
      static_cast<uint8_t>((m_bFirstLevel ? kFlagFirstLevel : 0) | (m_bSecondLevel ? kFlagSecondLevel : 0) |
                           (m_bDragJoints ? kFlagDragJoints : 0) | (m_bInertia ? kFlagInertia : 0) |
                           (m_bCollision ? kFlagCollision : 0) | (m_bSnapping ? kFlagSnapping : 0) |
                           (m_bSnapPreview ? kFlagSnapPreview : 0));
  nResult = stream.WriteByte(nFlags);
  if (nResult < 0) return nResult;
  // Order matters: ReadData takes the first three in the older layout and all six in the newer
  // one, so a new value may not be put in between.
  for (float f : {m_fWeight, m_fInertiaFriction, m_fRotationSnapStep, m_fDragTransparency,
                  m_fPreviewTransparency, m_fPreviewPeriod}) {
    nResult = stream.WriteFloat(f);
    if (nResult < 0) return nResult;
  }
  for (const CZColor* pColor : {&m_FirstColor, &m_SecondColor, &m_ThirdColor}) {
    nResult = WriteColor(stream, *pColor);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}

// Fields are assigned as they are read, so after an error those read earlier already hold the new
// values.
int CZManipObjectAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nParam = 0;
  nResult = stream.ReadULong(nParam);
  if (nResult < 0) return nResult;
  m_nManipulatedParam = static_cast<int32_t>(nParam);
  uint8_t nByte = 0;
  // Mode and kind bytes are kept as read: a mode the manipulator does not know moves nothing.
  if (m_nManipulatedParam == kZManipChannelOrientation) {
    nResult = stream.ReadByte(nByte);
    if (nResult < 0) return nResult;
    m_nRotationMode = nByte;
    // Streams up to 3.0.41 carry no pivot kind, so it is set to 5 whatever the action held before.
    m_nPivotKind = 5;
    if (stream.IsVersionNewerThan(3, 0, 41)) {
      nResult = stream.ReadByte(nByte);
      if (nResult < 0) return nResult;
      m_nPivotKind = nByte;
    }
    // Read into a local first, so that a stream that breaks off midway cannot leave a half-changed
    // pivot.
    CZVector3 pivot;
    for (int i = 0; i < 3; ++i) {
      nResult = stream.ReadFloat(pivot[i]);
      if (nResult < 0) return nResult;
    }
    if (!IsFiniteVector(pivot)) return kZReadError;
    m_vPivotPoint = pivot;
    if (stream.IsVersionNewerThan(3, 0, 48)) {
      nResult = stream.ReadBool(m_bRotationFlag);
      if (nResult < 0) return nResult;
    }
  } else if (m_nManipulatedParam == kZManipChannelScale) {
    nResult = stream.ReadByte(nByte);
    if (nResult < 0) return nResult;
    m_nScaleMode = nByte;
    nResult = stream.ReadBool(m_bScaleFlag);
    if (nResult < 0) return nResult;
  } else if (m_nManipulatedParam == kZManipChannelPosition) {
    nResult = stream.ReadByte(nByte);
    if (nResult < 0) return nResult;
    m_nTranslationMode = nByte;
  }
  // This one version test decides over three things: the upper flag bits, the last three floats
  // and the colours.
  const bool bNewForm = stream.IsVersionNewerThan(3, 0, 43);
  uint8_t nFlags = 0;
  nResult = stream.ReadByte(nFlags);
  if (nResult < 0) return nResult;
  m_bFirstLevel = (nFlags & kFlagFirstLevel) != 0;
  m_bSecondLevel = (nFlags & kFlagSecondLevel) != 0;
  m_bDragJoints = (nFlags & kFlagDragJoints) != 0;
  m_bInertia = (nFlags & kFlagInertia) != 0;
  if (bNewForm) {
    m_bCollision = (nFlags & kFlagCollision) != 0;
    m_bSnapping = (nFlags & kFlagSnapping) != 0;
    m_bSnapPreview = (nFlags & kFlagSnapPreview) != 0;
  }
  // Preloaded with the current values, so the ones an older stream lacks are written back
  // unchanged. A 3.0.43 stream supplies the first three only.
  float floats[6] = {m_fWeight,           m_fInertiaFriction,     m_fRotationSnapStep,
                     m_fDragTransparency, m_fPreviewTransparency, m_fPreviewPeriod};
  const int nFloats = bNewForm ? 6 : 3;
  for (int i = 0; i < nFloats; ++i) {
    nResult = stream.ReadFloat(floats[i]);
    if (nResult < 0) return nResult;
    if (!std::isfinite(floats[i])) return kZReadError;
  }
  // The fields keep the setters' ranges.
  m_fWeight = floats[0];
  m_fInertiaFriction = ClampUnit(floats[1]);
  m_fRotationSnapStep = floats[2];
  m_fDragTransparency = ClampUnit(floats[3]);
  m_fPreviewTransparency = ClampUnit(floats[4]);
  m_fPreviewPeriod = floats[5] < 0.0f ? 0.0f : floats[5];
  if (!bNewForm) return nResult;
  nResult = ReadColor(stream, m_FirstColor);
  if (nResult >= 0) nResult = ReadColor(stream, m_SecondColor);
  if (nResult < 0) return nResult;
  // The third colour came later than the other two. A 3.0.44 stream holds two colours, and the
  // third becomes a copy of the first.
  if (stream.IsVersionNewerThan(3, 0, 45)) return ReadColor(stream, m_ThirdColor);
  m_ThirdColor = m_FirstColor;
  return nResult;
}

// A bool comes before the reference, so an action without an object writes false and nothing else.
int CZManipObjectAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = stream.WriteBool(m_pObject != nullptr);
  if (nResult < 0 || !m_pObject) return nResult;
  return pMgr->WriteEntityReference(stream, m_pObject);
}

int CZManipObjectAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Streams up to 3.0.38 have no such bool and go straight to the reference, hence the default of
  // true.
  bool bHasObject = true;
  if (stream.IsVersionNewerThan(3, 0, 38)) {
    nResult = stream.ReadBool(bHasObject);
    if (nResult < 0) return nResult;
  }
  if (!bHasObject) {
    SetObject(nullptr);
    return nResult;
  }
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassObject, &pEntity);
  if (nResult < 0) return nResult;
  // Goes through SetObject so that the writer registration follows the change. If the entity is
  // missing or not a CZObject, the cast gives null and the action ends up without an object.
  SetObject(ZKindCast<CZObject>(pEntity));
  return nResult;
}
