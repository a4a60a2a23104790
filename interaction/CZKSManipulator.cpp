/*
 * Turns pointer motion during a drag into weighted contributions to the targets' pose mixers.
 * BeginDrag captures the start poses, picks the objects to be tested for collisions and runs the
 * start method of the channel; Evaluate then runs the matching step method. Each step measures the
 * pointer from the start point and applies the result to the captured start pose, so evaluations
 * don't add up. When a trial pose collides, the start itself moves to the last accepted pose. Init
 * and the setters belong before BeginDrag, and Evaluate contributes nothing until BeginDrag has
 * succeeded.
 */
#include "CZKSManipulator.h"

#include <cmath>
#include <cstdlib>

#include "CZCamera.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZMacroObjectInfo.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "CZWorld.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"
#include "SZPlacementEngine.h"
#include "SZSnapEngine.h"
#include "ZKinematicRelations.h"
#include "ZResult.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// The depth plane is never seen more edge-on than this from the camera (80 degrees).
constexpr float kMaxPlaneAngle = 1.3962634f;
// World up is +z; DepthHit tilts its plane away from this normal.
const CZVector3 kUp(0.0f, 0.0f, 1.0f);
// Before the frame has chosen its axis, smaller pointer motions would choose it by jitter.
constexpr int32_t kAxisDeadZonePixels = 4;
// The release velocity always spans more than this much clock time.
constexpr float kVelocitySpan = 0.1f;

bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// NaN fails both comparisons and comes back unchanged, which is why the callers test for it first.
float ClampUnit(float f) {
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

CZVector3 AxisOf(const CZOri& rotation, int i) {
  CZVector3 axis;
  rotation.GetAxis(i, axis);
  return axis;
}

}  // namespace

CZKSManipulator::CZKSManipulator()
    : m_nChannel(-1),
      m_nMoveMode(1),
      m_nRotationMode(11),
      m_nScaleMode(1),
      m_vMoveAxis(1.0f, 0.0f, 0.0f),
      m_nPivotKind(5),
      m_vRotationAxis(1.0f, 0.0f, 0.0f),
      m_Colors{CZColor(1, 1, 1, 1), CZColor(1, 1, 1, 1), CZColor(1, 1, 1, 1)},
      m_fDragTransparency(0.0f),
      m_fIncrement(0.0f),
      m_fRotationDivisor(1.0f),
      m_fGhostTransparency(0.5f),
      m_fPreviewPeriod(1.0f),
      m_bDial(false),
      m_bKeepVolume(false),
      m_bCollisionAvoidance(false),
      m_bSnapping(false),
      m_bShowGhost(true),
      m_bStarted(false),
      m_nPressX(0),
      m_nPressY(0),
      m_bDepthStartValid(false),
      m_fMinTilt(-1.0f),
      m_fLastSampleTime(0.0f),
      m_bPlacementDirty(false),
      m_pObstacleWorld(nullptr),
      m_nObstacleWorldCount(0),
      m_pSnapObject(nullptr),
      m_bSnapActive(false),
      m_bSnapArmed(false),
      m_fGhostStartTime(0.0f) {}

// Reset left the target mixers' writer lists; the members free the rest.
CZKSManipulator::~CZKSManipulator() {}

void CZKSManipulator::Reset() {
  // The mixers are left while m_Targets still names them.
  for (SZTarget& target : m_Targets) target.m_pMixer->RemoveWriterProcessor(this);
  m_Targets.clear();
  m_bStarted = false;
  m_pPlacement.reset();
  m_pObstacleWorld = nullptr;
  // Read before the snap engine goes, so that UpdateClockUse can compare the clock need before and
  // after.
  const bool bWasTimeDependent = IsTimeDependent();
  DeleteSnapEngine();
  UpdateClockUse(bWasTimeDependent);
  CZMixableProcessor::Reset();
}

IZPoseMixer* CZKSManipulator::GetTarget(int32_t i) const {
  return i >= 0 && i < GetTargetCount() ? m_Targets[static_cast<size_t>(i)].m_pMixer : nullptr;
}

// A scale also reports positions because StepScale writes both. For a rotation the pivot and the
// number of targets decide. An index out of range gives a null entity but still a channel.
void CZKSManipulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (ppEntity) *ppEntity = GetTarget(i);
  if (!pParamID) return;
  if (m_nChannel == kZManipChannelOrientation)
    *pParamID = ZRotationChannel(m_nPivotKind, GetTargetCount(), m_vPivotPoint);
  else if (m_nChannel == kZManipChannelScale)
    *pParamID = kZPoseChannelPosScale;
  else
    *pParamID = kZPoseChannelPosition;
}

// With neither flag set it has the same priority as CZKSEditDriver, 1000; either flag raises it to
// 2000, or 5000 for orientation.
int CZKSManipulator::GetPriority() {
  if (!IsOverriding() && !GetBlendFlag()) return 1000;
  return m_nChannel == kZManipChannelOrientation ? 5000 : 2000;
}

void CZKSManipulator::RemoveOutput(CZEntity* pEntity, int32_t /*nParamID*/) {
  if (IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(pEntity)) DetachMixer(pMixer);
}

// ---------------------------------------------------------------- configuration

void CZKSManipulator::Init(int32_t nChannel, bool bProcessorGraphFlag, bool bMixableGraphFlag,
                           float fIncrement, float fRotationDivisor) {
  // Taken before any setting changes, for the comparison in UpdateClockUse. The targets are kept
  // through Init.
  const bool bWasTimeDependent = IsTimeDependent();
  m_nMoveMode = 1;
  m_nRotationMode = 11;
  m_nScaleMode = 1;
  m_vMoveAxis.Set(1.0f, 0.0f, 0.0f);
  m_nPivotKind = 5;
  m_vPivotPoint.SetZero();
  m_vRotationAxis.Set(1.0f, 0.0f, 0.0f);
  for (CZColor& color : m_Colors) color.Set(1, 1, 1, 1);
  m_fDragTransparency = 0.0f;
  m_fGhostTransparency = 0.5f;
  m_fPreviewPeriod = 1.0f;
  m_bDial = m_bKeepVolume = m_bCollisionAvoidance = m_bSnapping = false;
  m_bShowGhost = true;
  m_nChannel = nChannel;
  // An engine made under the old configuration would outlive the snapping flags it was made with.
  DeleteSnapEngine();
  UpdateClockUse(bWasTimeDependent);
  SetOverriding(bProcessorGraphFlag);
  SetBlendFlag(bMixableGraphFlag);
  m_fMinTilt = -1.0f;
  // An increment of 0 means no grid for moves. It counts in world units for moves and in degrees
  // for rotations. A non-finite divisor falls back to 1.
  m_fIncrement = std::isfinite(fIncrement) ? fIncrement : 0.0f;
  m_fRotationDivisor = std::isfinite(fRotationDivisor) ? fRotationDivisor : 1.0f;
}

// Targets attached now are changed at once if the universe runs; later ones get the value in
// AttachMixer, and DetachMixer sets it back to 0.
void CZKSManipulator::SetDragTransparency(float fTransparency) {
  if (std::isnan(fTransparency)) return;
  fTransparency = ClampUnit(fTransparency);
  if (fTransparency == m_fDragTransparency) return;
  m_fDragTransparency = fTransparency;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || !pMgr->IsRunning()) return;
  for (const SZTarget& target : m_Targets)
    if (CZObject* pObject = ObjectOf(target)) pObject->SetTransparency(m_fDragTransparency);
}

void CZKSManipulator::SetSnapPreviewPeriod(float fSeconds) {
  if (std::isnan(fSeconds) || fSeconds == m_fPreviewPeriod) return;
  // The period can change whether the clock is needed, so the old answer is kept for comparison.
  const bool bWas = IsTimeDependent();
  m_fPreviewPeriod = fSeconds;
  UpdateClockUse(bWas);
}

void CZKSManipulator::SetGhostTransparency(float fTransparency) {
  if (!std::isnan(fTransparency)) m_fGhostTransparency = ClampUnit(fTransparency);
}

void CZKSManipulator::SetColor(int nIndex, const CZColor& color) {
  if (nIndex >= 0 && nIndex < 3) m_Colors[nIndex] = color;
}

// The mode is stored unchecked: one that MoveOffset and ObjectAxisOffset don't know gives no
// offset, so nothing moves. A null or non-finite axis leaves the previous one in place.
void CZKSManipulator::SetMoveMode(int32_t nMode, const CZVector3* pAxis) {
  m_nMoveMode = nMode;
  if (pAxis && IsFiniteVector(*pAxis)) m_vMoveAxis = *pAxis;
}

void CZKSManipulator::SetRotationMode(int32_t nMode, const CZVector3* pAxis) {
  m_nRotationMode = nMode;
  if (pAxis && IsFiniteVector(*pAxis)) m_vRotationAxis = *pAxis;
}

// The kind changes even when the point is rejected; the old point then goes with the new kind.
void CZKSManipulator::SetPivot(int32_t nKind, const CZVector3& point) {
  m_nPivotKind = nKind;
  if (IsFiniteVector(point)) m_vPivotPoint = point;
}

// ---------------------------------------------------------------- targets

CZFullKS* CZKSManipulator::StateOf(const SZTarget& target) {
  return target.m_pMixer ? target.m_pMixer->GetState() : nullptr;
}

// Only the state's first owner is looked at. Null is a normal answer, for a target with no state
// or an owner that isn't an object, and callers must allow for it.
CZObject* CZKSManipulator::ObjectOf(const SZTarget& target) {
  CZFullKS* pState = StateOf(target);
  CZEntity* pOwner = pState ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

bool CZKSManipulator::AttachMixer(IZPoseMixer* pMixer) {
  if (!pMixer) return false;
  // A mixer attached twice would receive two contributions at each evaluation.
  for (const SZTarget& target : m_Targets)
    if (target.m_pMixer == pMixer) return false;
  SZTarget target;
  target.m_pMixer = pMixer;
  target.m_bMover = false;
  m_Targets.push_back(target);
  pMixer->AddWriterProcessor(this);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && pMgr->IsRunning() && m_fDragTransparency > 0.0f)
    if (CZObject* pObject = ObjectOf(m_Targets.back())) pObject->SetTransparency(m_fDragTransparency);
  OnSnapTargetAdded();
  return true;
}

void CZKSManipulator::DetachMixer(IZPoseMixer* pMixer) {
  for (size_t i = 0; i < m_Targets.size(); ++i) {
    if (m_Targets[i].m_pMixer != pMixer) continue;
    // Looked up before the erase, since the object is still needed for its transparency and the
    // snap notice.
    CZObject* pObject = ObjectOf(m_Targets[i]);
    // Must come before the erase: DropMover finds the engine's index by counting marked targets up
    // to this one.
    DropMover(i);
    m_Targets.erase(m_Targets.begin() + static_cast<std::ptrdiff_t>(i));
    pMixer->RemoveWriterProcessor(this);
    IZUniverseMgr* pMgr = GetUniverseMgr();
    if (pObject && pMgr && pMgr->IsRunning() && m_fDragTransparency > 0.0f) pObject->SetTransparency(0.0f);
    OnSnapTargetRemoved(pObject);
    return;
  }
}

void CZKSManipulator::GetSnapResult(IZPoseMixer* pMixer, tagSZPlacement& out) {
  FillDropRecord(pMixer, out);
}

// ---------------------------------------------------------------- placement

void CZKSManipulator::StartPlacement() {
  // A reused manipulator takes its movers anew, from the poses at this press.
  m_pPlacement.reset();
  m_pObstacleWorld = nullptr;
  // Cleared before the early return, so that a scale drag after a move leaves no target marked for
  // an engine that is gone.
  for (SZTarget& target : m_Targets) target.m_bMover = false;
  if (m_nChannel != kZManipChannelPosition && m_nChannel != kZManipChannelOrientation) return;
  for (SZTarget& target : m_Targets) {
    CZObject* pObject = ObjectOf(target);
    const CZMacroObjectInfo* pInfo = pObject && pObject->HasFlag(kZObjFlagMacroInfo)
                                         ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo())
                                         : nullptr;
    // Only objects whose macro info makes them obstacles take part in collision tests; the other
    // targets still move.
    if (!pInfo || !pInfo->IsObstacle()) continue;
    if (!m_pPlacement) {
      // Made with the first mover. Without any, m_pPlacement stays null and PreparePlacement turns
      // collision handling off.
      m_pPlacement.reset(new SZPlacementEngine());
      m_pPlacement->SetTolerance(GetUniverseMgr());
    }
    // Movers are added in target order and marked together, so the k-th marked target is the
    // engine's mover k. DropMover, PreparePlacement and MoverStarts rely on this.
    m_pPlacement->AddMover(pObject);
    target.m_bMover = true;
  }
  m_bPlacementDirty = true;
}

// The engine's index is the number of marked targets before this one: with marks (yes, no, yes),
// target 2 is mover 1.
void CZKSManipulator::DropMover(size_t nTarget) {
  if (!m_pPlacement || nTarget >= m_Targets.size() || !m_Targets[nTarget].m_bMover) return;
  int nMover = 0;
  for (size_t i = 0; i < nTarget; ++i)
    if (m_Targets[i].m_bMover) ++nMover;
  m_Targets[nTarget].m_bMover = false;
  m_pPlacement->RemoveMover(nMover);
  // The obstacles were collected for the old set of movers, so PreparePlacement is made to collect
  // them again.
  m_pPlacement->ClearObstacles();
  m_bPlacementDirty = true;
  // This can free the engine in the middle of a caller's loop, so m_pPlacement has to be tested
  // again after each call.
  if (m_pPlacement->GetMoverCount() == 0) m_pPlacement.reset();
}

bool CZKSManipulator::PreparePlacement() {
  if (!m_bCollisionAvoidance || !m_pPlacement) return false;
  // A mover whose object left its state (deleted, replaced) is no longer the
  // engine's to pose: the engine reads movers' states and infos.
  int nMover = 0;
  for (size_t i = 0; i < m_Targets.size() && m_pPlacement; ++i) {
    if (!m_Targets[i].m_bMover) continue;
    // After a drop the next mover slides into the same index, so nMover advances only when a mover
    // is kept.
    if (ObjectOf(m_Targets[i]) != m_pPlacement->GetMovers().GetAt(nMover))
      DropMover(i);
    else
      ++nMover;
  }
  if (!m_pPlacement || m_pPlacement->GetMoverCount() == 0) return false;
  // Obstacles added or deleted since they were collected: their trees are stale.
  IZUniverseMgr* pMgr = GetUniverseMgr();
  const CZWorld* pWorld = pMgr ? pMgr->GetCurrentWorld() : nullptr;
  const int nCount = pWorld ? pWorld->GetMacroObjects().GetCount() : 0;
  if (pWorld != m_pObstacleWorld || nCount != m_nObstacleWorldCount) m_bPlacementDirty = true;
  // Collecting is done only on a change, because this runs at every step of a drag.
  if (m_bPlacementDirty) {
    m_pPlacement->CollectObstacles(pMgr);
    m_pObstacleWorld = pWorld;
    m_nObstacleWorldCount = nCount;
    m_bPlacementDirty = false;
  }
  return true;
}

// Hands out pointers into m_Targets, not copies. RebaseToLastAccepted therefore changes what the
// lists show without refilling them, but they must not be used after a target is added or removed.
void CZKSManipulator::MoverStarts(CZVector3PtrFArray& starts, CZQuatPtrFArray* pRotations) {
  const int n = m_pPlacement ? m_pPlacement->GetMoverCount() : 0;
  starts.Reserve(n);
  if (pRotations) pRotations->Reserve(n);
  for (SZTarget& target : m_Targets) {
    if (!target.m_bMover) continue;
    starts.Append(&target.m_vStartPosition);
    if (pRotations) pRotations->Append(&target.m_StartRotation);
  }
}

// Poses and pointer point move together, since offsets are measured between pointer points and
// added to start poses. The press position keeps its value from BeginDrag.
void CZKSManipulator::RebaseToLastAccepted() {
  for (SZTarget& target : m_Targets) {
    target.m_vStartPosition = target.m_vLastPosition;
    target.m_StartRotation = target.m_LastRotation;
  }
  m_vStartPoint = m_vLastPoint;
}

// ---------------------------------------------------------------- pointer and view

bool CZKSManipulator::GetView(CZCamera*& pCamera, IZGraphPort3D*& pPort) const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  pPort = pMgr ? pMgr->GetPrimaryGraphPort() : nullptr;
  // Only the camera and its state are required; the port may still be null when this returns true.
  return pCamera != nullptr && pCamera->GetKinematicState() != nullptr;
}

bool CZKSManipulator::GetPointer(int32_t& x, int32_t& y) const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  // Without a cursor the position reads (0, 0) and the result is false.
  x = pCursor ? pCursor->GetX() : 0;
  y = pCursor ? pCursor->GetY() : 0;
  return pCursor != nullptr;
}

bool CZKSManipulator::PointerPoint(CZCamera* pCamera, IZGraphPort3D* pPort, CZVector3& out) const {
  int32_t x = 0, y = 0;
  if (!GetPointer(x, y)) return false;
  return pCamera->WindowToWorld(static_cast<float>(x), static_cast<float>(y), pPort, out) != 0;
}

bool CZKSManipulator::PointerPointOnPlane(CZCamera* pCamera, IZGraphPort3D* pPort, const CZVector3& q,
                                          CZVector3& out) const {
  CZVector3 near;
  if (!PointerPoint(pCamera, pPort, near)) return false;
  pCamera->IntersectViewPlane(near, q, out);
  // A non-finite intersection counts as no point, so the start methods take their fallback and the
  // steps skip the evaluation.
  return IsFiniteVector(out);
}

float CZKSManipulator::ClockTime() const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  // With no clock the time stays 0, so SampleVelocity never takes a sample.
  return pClock ? pClock->GetTime() : 0.0f;
}

void CZKSManipulator::CaptureTargets() {
  for (SZTarget& target : m_Targets) {
    CZFullKS* pState = StateOf(target);
    if (!pState) continue;
    // All three begin equal and part later: a rebase moves the start, an accepted step moves the
    // last, and the press position stays. A target without a state keeps its earlier values.
    target.m_vStartPosition = target.m_vPressPosition = target.m_vLastPosition = pState->GetPosition();
    target.m_StartRotation = target.m_LastRotation = pState->GetRotationRef().GetQuat();
    target.m_vStartScale = pState->GetScale();
  }
}

void CZKSManipulator::ComputeBox() {
  std::vector<CZFullKS*> states;
  std::vector<const CZBox3D*> boxes;
  for (const SZTarget& target : m_Targets) {
    CZObject* pObject = ObjectOf(target);
    // Missing states and boxes go in as null, to keep both lists as long as the target count.
    states.push_back(StateOf(target));
    boxes.push_back(pObject ? pObject->GetBBox() : nullptr);
  }
  ZComputeGestureBox(states.data(), boxes.data(), GetTargetCount(), m_Box);
}

void CZKSManipulator::BeginDrag() {
  // Cleared first, so that leaving early keeps Evaluate idle instead of continuing the previous
  // drag.
  m_bStarted = false;
  CZCamera* pCamera = nullptr;
  IZGraphPort3D* pPort = nullptr;
  if (!GetView(pCamera, pPort)) return;
  // The start methods below read these poses, so they are captured first.
  CaptureTargets();
  StartPlacement();
  GetPointer(m_nPressX, m_nPressY);
  m_bSnapArmed = false;
  m_fGhostStartTime = ClockTime();
  m_vScaleDirection.SetZero();
  m_vReleaseVelocity.SetZero();
  m_vLastSampledOffset.SetZero();
  switch (m_nChannel) {
    case kZManipChannelPosition:
      StartMove(pCamera, pPort);
      break;
    case kZManipChannelOrientation:
      StartRotation(pCamera, pPort);
      break;
    case kZManipChannelScale:
      StartScale(pCamera, pPort);
      break;
    default:
      // An unknown channel leaves m_bStarted false.
      return;
  }
  m_bStarted = true;
}

int CZKSManipulator::Evaluate() {
  CZCamera* pCamera = nullptr;
  IZGraphPort3D* pPort = nullptr;
  // Skipping here adds no contribution at all for this evaluation.
  if (!m_bStarted || !GetView(pCamera, pPort)) return kZOk;
  switch (m_nChannel) {
    case kZManipChannelPosition:
      StepMove(pCamera, pPort);
      break;
    case kZManipChannelOrientation:
      StepRotation(pCamera, pPort);
      break;
    case kZManipChannelScale:
      StepScale(pCamera, pPort);
      break;
    default:
      break;
  }
  return kZOk;
}

// ---------------------------------------------------------------- moves

void CZKSManipulator::StartMove(CZCamera* pCamera, IZGraphPort3D* pPort) {
  // The plane of the pointer goes through the mean centre of the objects.
  m_vCentre.SetZero();
  // Sphere centres (0, 0, 0) and (4, 0, 0) give the mean (2, 0, 0). A target without a bounding
  // sphere counts with its start position.
  for (const SZTarget& target : m_Targets) {
    CZObject* pObject = ObjectOf(target);
    const float* pSphere = pObject ? pObject->GetBSphere() : nullptr;
    m_vCentre =
        m_vCentre + (pSphere ? CZVector3(pSphere[0], pSphere[1], pSphere[2]) : target.m_vStartPosition);
  }
  if (!m_Targets.empty()) m_vCentre = m_vCentre / static_cast<float>(m_Targets.size());
  // If the pointer can't be placed, the drag starts from the centre.
  if (!PointerPointOnPlane(pCamera, pPort, m_vCentre, m_vStartPoint)) m_vStartPoint = m_vCentre;
  m_vCurrentPoint = m_vLastPoint = m_vStartPoint;
  m_fLastSampleTime = ClockTime();
  if (m_nMoveMode == 11 || m_nMoveMode == 14) {
    // The depth modes keep the start point as the height of the ground and as the point their
    // tilted plane turns about.
    m_vGroundPoint = m_vTiltBase = m_vStartPoint;
    m_vTiltNormal = kUp;
    m_bDepthStartValid = DepthHit(pCamera, m_vStartPoint, true, m_vDepthStart);
  }
}

// Finds where the eye's ray through p meets a ground plane, leaned towards the camera if it would
// be seen too edge-on, and drops the hit to ground height. False means no usable hit.
bool CZKSManipulator::DepthHit(CZCamera* pCamera, const CZVector3& p, bool bFirst, CZVector3& out) {
  CZKinematicStateBase* pView = pCamera->GetKinematicState();
  CZOri view;
  pView->GetRotation(view);
  const CZVector3 eye = pView->GetPosition();
  const CZVector3 xAxis = AxisOf(view, 0);
  CZVector3 v = eye - p;
  // Without the sideways part, the angle doesn't depend on how far across the view p lies.
  v = v - xAxis * v.Dot(xAxis);
  // With the normal pointing down, a camera below the plane gets the small angles.
  const CZVector3 n = m_nMoveMode == 14 ? -kUp : kUp;
  const float a = v.IsZero() ? 0.0f : n.GetAngle(v);
  // The first call of a drag fixes the least tilt. Later calls may lean the plane further but
  // never flatten it below that. An angle of 83 degrees against the limit of 80 gives a tilt of 3;
  // one of 60 gives 0.
  if (bFirst) m_fMinTilt = a - kMaxPlaneAngle > 0.0f ? a - kMaxPlaneAngle : 0.0f;
  const float t = a - kMaxPlaneAngle > m_fMinTilt ? a - kMaxPlaneAngle : m_fMinTilt;
  // The normal turned by the tilt towards the camera.
  CZVector3 tilted = n;
  CZVector3 axis;
  axis.SetCross(n, v);
  // When the normal and v are parallel the cross product vanishes and there is no axis to turn
  // about.
  if (t > 0.0f && axis.Length() > 1e-6f) {
    axis.Normalize();
    CZOri turn;
    turn.SetAxisAngle(axis, t);
    turn.Rotate(n, tilted);
  }
  tilted.Normalize();
  m_vTiltNormal = tilted;
  // The ray from the eye through p must run towards the plane.
  CZVector3 direction = p - eye;
  if (direction.IsZero()) return false;
  direction.Normalize();
  const float fDenominator = direction.Dot(tilted);
  if (fDenominator == 0.0f) return false;
  // With the eye 10 above an untilted plane and a direction falling 0.5 per unit, this is -10 /
  // -0.5 = 20.
  const float fDistance = (m_vTiltBase - eye).Dot(tilted) / fDenominator;
  // Written as a negation so that NaN is refused along with hits behind the eye.
  if (!(fDistance > 0.0f)) return false;
  out = eye + direction * fDistance;
  // Onto the ground plane.
  out[2] = m_vGroundPoint[2];
  return IsFiniteVector(out);
}

bool CZKSManipulator::DepthOffset(CZCamera* pCamera, const CZVector3& d, CZVector3& out) {
  CZVector3 hit;
  // Without a hit at the start there is nothing to measure from, so the move is invalid until a
  // start hit exists.
  if (!m_bDepthStartValid || !DepthHit(pCamera, m_vCurrentPoint, false, hit)) return false;
  out = hit - m_vDepthStart;
  CZOri view;
  pCamera->GetKinematicState()->GetRotation(view);
  CZVector3 zp = AxisOf(view, 2);
  zp[2] = 0.0f;
  // The sign tells which way the offset runs along the camera's flattened z axis. In mode 11, an
  // upward drag with zp (0, 1, 0) turns the offset (0, 3, 0) into (0, -3, 0).
  const float m = out.Dot(zp);
  const bool bUp = d.Dot(AxisOf(view, 1)) > 0.0f;
  // Up the screen moves away in mode 11 and closer in mode 14.
  if ((m_nMoveMode == 11 ? m >= 0.0f : m <= 0.0f) == bUp) out = out - zp * (2.0f * out.Dot(zp));
  out[2] = 0.0f;
  return true;
}

bool CZKSManipulator::ObjectAxisOffset(const SZTarget& target, const CZVector3& d, CZVector3& out) const {
  CZFullKS* pState = StateOf(target);
  if (!pState) return false;
  const CZOri& rotation = pState->GetRotationRef();
  CZVector3 axis;
  if (m_nMoveMode >= 3 && m_nMoveMode <= 5) {
    // Modes 3, 4 and 5 select the object's axes 0, 1 and 2, read from its current rotation.
    axis = AxisOf(rotation, m_nMoveMode - 3);
  } else if (m_nMoveMode == kZManipMoveCustomAxis) {
    rotation.Rotate(m_vMoveAxis, axis);
  } else {
    return false;
  }
  // Keeps only the part of the drag along the axis: d (3, 4, 0) on axis (1, 0, 0) gives (3, 0, 0).
  out = axis * d.Dot(axis);
  return true;
}

bool CZKSManipulator::MoveOffset(CZCamera* pCamera, const CZVector3& d, bool& bPerObject, CZVector3& offset) {
  CZOri view;
  pCamera->GetKinematicState()->GetRotation(view);
  bPerObject = false;
  switch (m_nMoveMode) {
    case 1:
      offset = d;
      return true;
    case 9:
    case 10: {
      // Modes 9 and 10 keep the move to the camera's x and y axes.
      const CZVector3 axis = AxisOf(view, m_nMoveMode == 9 ? 0 : 1);
      offset = axis * d.Dot(axis);
      return true;
    }
    case 11:
    case 14:
      return DepthOffset(pCamera, d, offset);
    default:
      if (m_Targets.size() == 1) return ObjectAxisOffset(m_Targets[0], d, offset);
      // Each target then moves along its own axis, worked out in StepMove. The offset returned
      // here is the first target's and serves only the velocity sample.
      bPerObject = true;
      return !m_Targets.empty() && ObjectAxisOffset(m_Targets[0], d, offset);
  }
}

void CZKSManipulator::StepMove(CZCamera* pCamera, IZGraphPort3D* pPort) {
  ArmSnap();
  if (!PointerPointOnPlane(pCamera, pPort, m_vCentre, m_vCurrentPoint)) return;
  bool bPerObject = false;
  CZVector3 offset;
  bool bValid = MoveOffset(pCamera, m_vCurrentPoint - m_vStartPoint, bPerObject, offset);
  // A grid step and per-object axes leave collisions alone.
  bool bFree = true;
  // PreparePlacement stands after the cheap tests because it may collect obstacles.
  if (m_fIncrement <= 0.0f && !bPerObject && PreparePlacement() && m_pPlacement->GetObstacleCount() > 0) {
    CZVector3PtrFArray starts;
    MoverStarts(starts, nullptr);
    if (bValid && !offset.IsZero()) {
      // First a trial at the full offset, to learn whether the pointer's place is free.
      m_pPlacement->PlaceMovers(starts, offset);
      if (m_pPlacement->IsColliding()) {
        // Back to the last free pose; the pointer drags on from there.
        bFree = false;
        // Suppose the last free pointer was at 3 and it now stands at 5, in collision: the start
        // becomes 3 and the offset shrinks from 5 to 2. The starts list follows, since it points
        // into the targets.
        RebaseToLastAccepted();
        if (m_nMoveMode == 11 || m_nMoveMode == 14)
          m_bDepthStartValid = DepthHit(pCamera, m_vStartPoint, false, m_vDepthStart);
        bValid = MoveOffset(pCamera, m_vCurrentPoint - m_vStartPoint, bPerObject, offset);
      } else {
        m_vLastPoint = m_vCurrentPoint;
      }
      if (bValid && !offset.IsZero()) m_pPlacement->MoveWithSlide(starts, offset);
    }
    // Leaves the engine's movers at the pose about to be written, or at their starts if there is
    // none, before their collision states are updated.
    m_pPlacement->PlaceMovers(starts, bValid ? offset : CZVector3());
    m_pPlacement->UpdateCollisionStates(false);
  } else if (bValid) {
    m_vLastPoint = m_vCurrentPoint;
  }
  if (bValid) {
    const float fWeight = GetMixWeight();
    const CZVector3 d = m_vCurrentPoint - m_vStartPoint;
    for (SZTarget& target : m_Targets) {
      CZVector3 own = offset;
      // A target whose axis can't be found is left out; the others still move.
      if (bPerObject && !ObjectAxisOffset(target, d, own)) continue;
      CZVector3 position = target.m_vStartPosition + own;
      if (m_fIncrement > 0.0f) {
        // The grid applies to the final position, not the offset: with an increment of 0.5, a
        // start of 1.2 plus 0.4 gives 1.6 and lands on 1.5. All three coordinates snap, including
        // those the drag didn't change.
        for (int i = 0; i < 3; ++i) position[i] = std::round(position[i] / m_fIncrement) * m_fIncrement;
      }
      target.m_pMixer->AddPosition(position, fWeight);
      // After a colliding trial the last accepted pose stays, matching m_vLastPoint, which that
      // branch doesn't move either.
      if (bFree) target.m_vLastPosition = position;
    }
  }
  SampleVelocity(bValid, offset);
}

// Averages the velocity over spans longer than kVelocitySpan: an offset growing by 0.6 in 0.2 of
// clock time gives 3. Shorter steps wait and are covered by the next sample. An invalid move ends
// with zero velocity.
void CZKSManipulator::SampleVelocity(bool bValid, const CZVector3& offset) {
  const float fNow = ClockTime();
  if (fNow > m_fLastSampleTime + kVelocitySpan) {
    if (bValid) {
      m_vReleaseVelocity = (offset - m_vLastSampledOffset) / (fNow - m_fLastSampleTime);
      m_vLastSampledOffset = offset;
    } else {
      m_vReleaseVelocity.SetZero();
    }
    m_fLastSampleTime = fNow;
  } else if (fNow < m_fLastSampleTime) {
    // The clock was set back.
    m_fLastSampleTime = fNow;
    m_vLastSampledOffset.SetZero();
    m_vReleaseVelocity.SetZero();
  }
}

// ---------------------------------------------------------------- rotations

void CZKSManipulator::StartRotation(CZCamera* pCamera, IZGraphPort3D* pPort) {
  // The pivot and the radius below are both worked out from this box.
  ComputeBox();
  const int32_t nTargets = GetTargetCount();
  CZFullKS* pFirst = m_Targets.empty() ? nullptr : StateOf(m_Targets[0]);
  CZVector3 pivot;
  ZComputePivot(m_nPivotKind, nTargets, m_vPivotPoint, pFirst, m_Box, pivot);
  CZOri orientation;
  // A single target lends the frame its own orientation; several share the default one.
  if (nTargets == 1 && pFirst) orientation.SetQuat(m_Targets[0].m_StartRotation);
  m_Frame.Begin(orientation, pivot, m_fIncrement * kDegreesToRadians, m_fRotationDivisor);
  CZKinematicStateBase* pView = pCamera->GetKinematicState();
  CZOri viewRotation;
  pView->GetRotation(viewRotation);
  m_Frame.SetView(!pCamera->IsOrthographic(), pView->GetPosition(), viewRotation);
  m_Frame.m_fRadius = ZRotationRadius(nTargets, m_Box, pivot);
  m_Frame.SetMode(m_nRotationMode, &m_vRotationAxis);
  m_Frame.m_bDialMode = m_bDial;
  if (!PointerPoint(pCamera, pPort, m_vStartPoint)) m_vStartPoint = pivot;
  m_vCurrentPoint = m_vLastPoint = m_vStartPoint;
  // Comes last, once the frame has its pivot, view, radius, mode and dial flag.
  m_Frame.StartDrag(m_vStartPoint);
}

void CZKSManipulator::StepRotation(CZCamera* pCamera, IZGraphPort3D* pPort) {
  int32_t x = 0, y = 0;
  GetPointer(x, y);
  // Both distances must be within the dead zone to wait: a motion of (4, 4) pixels waits, (5, 0)
  // goes on. While waiting, nothing is contributed.
  if (m_Frame.IsAxisChoicePending() && std::abs(x - m_nPressX) <= kAxisDeadZonePixels &&
      std::abs(y - m_nPressY) <= kAxisDeadZonePixels)
    return;
  if (!PointerPoint(pCamera, pPort, m_vCurrentPoint)) return;
  m_Frame.Drag(m_vCurrentPoint);
  CZOri delta;
  m_Frame.GetDelta(delta);
  const CZVector3 pivot = m_Frame.m_vPivot;
  // Says whether the positions turn about the pivot along with the orientations, both in the
  // engine and in the mixers.
  const bool bTurn = ZPivotTurnsPositions(m_nPivotKind, GetTargetCount(), m_vPivotPoint);
  bool bFree = true;
  if (PreparePlacement() && m_pPlacement->GetObstacleCount() > 0) {
    CZVector3PtrFArray starts;
    CZQuatPtrFArray rotations;
    MoverStarts(starts, &rotations);
    if (!delta.IsIdentity()) {
      m_pPlacement->PlaceMoversRotated(starts, rotations, bTurn, pivot, delta);
      if (m_pPlacement->IsColliding()) {
        // The turn goes on from the last free pose and pointer point.
        bFree = false;
        RebaseToLastAccepted();
        // The targets' starts have moved to the last accepted pose, so the frame must measure from
        // the matching pointer point; otherwise the turn already made would be applied twice.
        m_Frame.StartDrag(m_vStartPoint);
        m_Frame.Drag(m_vCurrentPoint);
        m_Frame.GetDelta(delta);
      } else {
        m_vLastPoint = m_vCurrentPoint;
      }
    }
    if (!delta.IsIdentity()) {
      CZOri allowed;
      m_pPlacement->SweepRotation(starts, rotations, bTurn, pivot, m_fIncrement * kDegreesToRadians, delta,
                                  allowed);
      // From here on the mixers and the engine use the turn the sweep returned, not the one the
      // pointer asked for.
      delta = allowed;
    }
    m_pPlacement->PlaceMoversRotated(starts, rotations, bTurn, pivot, delta);
    m_pPlacement->UpdateCollisionStates(false);
  } else {
    m_vLastPoint = m_vCurrentPoint;
  }
  const float fWeight = GetMixWeight();
  for (SZTarget& target : m_Targets) {
    CZQuat rotation;
    CZVector3 position;
    ZRotateTarget(delta, target.m_StartRotation, target.m_vStartPosition, pivot, bTurn, rotation, position);
    target.m_pMixer->AddOrientationQuat(rotation, fWeight);
    if (bFree) target.m_LastRotation = rotation;
    // When positions don't turn, only the orientation is contributed and the position is left to
    // other writers.
    if (!bTurn) continue;
    target.m_pMixer->AddPosition(position, fWeight);
    if (bFree) target.m_vLastPosition = position;
  }
}

// ---------------------------------------------------------------- scales

void CZKSManipulator::StartScale(CZCamera* pCamera, IZGraphPort3D* pPort) {
  // The box centre sets the depth of the plane on which the pointer is followed, here and in
  // StepScale.
  ComputeBox();
  if (!PointerPointOnPlane(pCamera, pPort, m_Box.m_vCentre, m_vStartPoint)) m_vStartPoint = m_Box.m_vCentre;
  m_vCurrentPoint = m_vLastPoint = m_vStartPoint;
  m_vScaleDirection.SetZero();
}

void CZKSManipulator::StepScale(CZCamera* pCamera, IZGraphPort3D* pPort) {
  if (!PointerPointOnPlane(pCamera, pPort, m_Box.m_vCentre, m_vCurrentPoint)) return;
  const int32_t nTargets = GetTargetCount();
  // Several targets scale about the box centre along the world axes; a single one with a state
  // scales about its own position and along its own axes.
  CZVector3 pivot = m_Box.m_vCentre;
  CZVector3 axes[3] = {CZVector3(1, 0, 0), CZVector3(0, 1, 0), CZVector3(0, 0, 1)};
  CZFullKS* pFirst = nTargets == 1 ? StateOf(m_Targets[0]) : nullptr;
  if (pFirst) {
    pivot = pFirst->GetPosition();
    for (int i = 0; i < 3; ++i) axes[i] = AxisOf(pFirst->GetRotationRef(), i);
  }
  float factors[3];
  // Worked out once, so that all targets share the same factors.
  ZComputeScaleFactors(m_nScaleMode, m_vStartPoint, m_vCurrentPoint, pivot, axes, m_Box.m_vSize, m_fIncrement,
                       m_vScaleDirection, factors);
  const float fWeight = GetMixWeight();
  for (SZTarget& target : m_Targets) {
    CZFullKS* pState = StateOf(target);
    if (!pState) continue;
    CZVector3 scale, position;
    // Starts from the captured scale and position, so the factors always apply to the whole drag;
    // only the rotation is read afresh.
    ZScaleTarget(m_nScaleMode, m_bKeepVolume, nTargets, factors, axes, pState->GetRotationRef(),
                 target.m_vStartScale, target.m_vStartPosition, pivot, scale, position);
    target.m_pMixer->AddScale(scale, fWeight);
    target.m_pMixer->AddPosition(position, fWeight);
    // Scaling has no collision test, so each step is accepted as it is.
    target.m_vLastPosition = position;
  }
  m_vLastPoint = m_vCurrentPoint;
}
