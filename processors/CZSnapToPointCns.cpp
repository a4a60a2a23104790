/*
 * Moves a constrained state so that a point fixed on it lands on the nearest of several target
 * points, and turns it to that target's rotation, at once or eased over a duration. EvaluateSnap
 * chooses the point, works out the step from the current pose and adds the result to the pose
 * mixer. The lists of points, targets and changed marks run in parallel, so they must grow, shrink
 * and load together. Link and Unlink register this constraint with the states and the mixer, using
 * whatever pointers are held at that moment. Loading takes two steps: ReadData sizes the lists,
 * then ReadReferences fills in the pointers.
 */
#include "CZSnapToPointCns.h"

#include <cmath>

#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZKinematicRelations.h"
#include "ZProcessorStreamHelpers.h"
#include "ZScalarHelpers.h"

namespace {

// In seconds. It applies to a newly constructed constraint; Reset sets the duration to 0 instead,
// which means an immediate snap.
constexpr float kDefaultDuration = 0.5f;
// The smallest stream form of a point: the origin and a rotation's flag byte.
constexpr int64_t kMinPointBytes = 13;

// Orange shows a parameter marked as changed, pale cyan one that is not. The callers set it again
// before each segment, since the color differs from point to point.
void SetMarkColor(IZGraphPort3D* pPort, bool bMarked) {
  if (bMarked)
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

// A choice of -1 means no point is chosen yet, so the first evaluation searches for the nearest
// one. With m_bKeepChoice true, that choice then holds even if another point comes closer.
CZSnapToPointCns::CZSnapToPointCns()
    : m_pConstrained(nullptr),
      m_pMixer(nullptr),
      m_fDuration(kDefaultDuration),
      m_nChoice(-1),
      m_bKeepChoice(true),
      m_fElapsed(0.0f),
      m_fLastTime(0.0f),
      m_fProgress(1.0f) {}

CZSnapToPointCns::~CZSnapToPointCns() {}

// Unlink has to run first, while the pointers and the target list still say where this constraint
// is registered.
void CZSnapToPointCns::Reset() {
  Unlink();
  m_pConstrained = nullptr;
  m_pMixer = nullptr;
  ClearPoints();
  m_fDuration = 0.0f;
  m_nChoice = -1;
  m_fElapsed = 0.0f;
  m_fLastTime = 0.0f;
  m_fProgress = 1.0f;
  CZConstraint::Reset();
}

// Binding.

void CZSnapToPointCns::Init(CZFullKS* pConstrained, CZPoseMixer* pOutput) {
  Unlink();
  m_pConstrained = pConstrained;
  m_pMixer = pOutput;
  Link();
}

// The origin and rotation are in the target's local space; with a null target the origin is taken
// as global. Each mark list gets one entry as well, to stay as long as m_Points. A target shared
// by two points is registered twice, and Unlink likewise removes it once per point.
void CZSnapToPointCns::AddTargetPoint(CZFullKS* pTarget, const CZVector3& origin, const CZOri& rotation) {
  CZCoordFrame frame;
  frame.m_Origin = origin;
  frame.m_Rotation.Assign(rotation);
  m_Points.push_back(frame);
  m_Targets.push_back(pTarget);
  for (std::vector<uint8_t>& marks : m_Marks) marks.push_back(0);
  if (pTarget) pTarget->AddReaderProcessor(this);
}

void CZSnapToPointCns::Link() {
  if (m_pConstrained) m_pConstrained->AddReaderProcessor(this);
  for (CZFullKS* pTarget : m_Targets)
    if (pTarget) pTarget->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZSnapToPointCns::Unlink() {
  if (m_pConstrained) m_pConstrained->RemoveReaderProcessor(this);
  for (CZFullKS* pTarget : m_Targets)
    if (pTarget) pTarget->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

// Does not unregister from the targets, so call Unlink beforehand; once the list is empty nothing
// records where the constraint was linked.
void CZSnapToPointCns::ClearPoints() {
  m_Points.clear();
  m_Targets.clear();
  for (std::vector<uint8_t>& marks : m_Marks) marks.clear();
}

// NaN is refused up front, because the comparison below would turn it into 0 and so into an
// immediate snap. Negative values do become 0: -2 is stored as 0.
void CZSnapToPointCns::SetDuration(float fSeconds) {
  if (std::isnan(fSeconds)) return;
  const bool bWasTimed = IsTimeDependent();
  m_fDuration = fSeconds > 0.0f ? fSeconds : 0.0f;
  // The manager is told only when the answer flips, not on each new duration, so that its count of
  // clock users gets one call per change.
  if (bWasTimed != IsTimeDependent())
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->CountClockUser(this, IsTimeDependent());
}

// The index is ignored, as there is a single output. An entity that is not a pose mixer leaves the
// output null and still returns 1; evaluation then has nothing to do.
int CZSnapToPointCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pMixer = ZKindCast<CZPoseMixer>(pEntity);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
  return 1;
}

CZKinematicStateBase* CZSnapToPointCns::GetConstrainedKS() {
  return m_pConstrained;
}

// Null has two meanings here: the index is out of range, or the point exists but has no target.
CZFullKS* CZSnapToPointCns::GetTargetState(int i) const {
  return IsPointIndex(i) ? m_Targets[static_cast<size_t>(i)] : nullptr;
}

// Does not check the index; callers must have tested it with IsPointIndex. Without a target, the
// stored origin is already global and is returned unchanged.
void CZSnapToPointCns::GetGlobalOrigin(int i, CZVector3& out) const {
  const CZVector3& origin = m_Points[static_cast<size_t>(i)].m_Origin;
  if (const CZFullKS* pTarget = m_Targets[static_cast<size_t>(i)])
    pTarget->LocalToGlobalPoint(origin, out);
  else
    out = origin;
}

void CZSnapToPointCns::GetGlobalRotation(int i, CZOri& out) const {
  ZLocalToGlobalQuat(m_Targets[static_cast<size_t>(i)], m_Points[static_cast<size_t>(i)].m_Rotation, out);
}

// Parameters.

uint32_t CZSnapToPointCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSnapPoint:
    case kZParamSnapTargetOrigin:
      return kZValueVct3;
    case kZParamSnapDuration:
      return kZValueFloat;
    case kZParamSnapTargetRotation:
      return kZValueOri;
    default:
      return CZConstraint::GetParamType(nParamID);
  }
}

// The target origin and rotation have one element per point, so the count is 0 while there are no
// points.
int CZSnapToPointCns::GetParamElemCount(int32_t nParamID) {
  if (nParamID == kZParamSnapTargetOrigin || nParamID == kZParamSnapTargetRotation) return GetPointCount();
  return 1;
}

float CZSnapToPointCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamSnapDuration ? m_fDuration : CZConstraint::GetParamFloat(nParamID, nSpace);
}

void CZSnapToPointCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamSnapDuration)
    SetDuration(fValue);
  else
    CZConstraint::SetParamFloat(nParamID, nSpace, fValue);
}

// The snap point is stored in the constrained state's local space and converted only on request.
// Asking for a target origin without an index means point 0.
void CZSnapToPointCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamSnapPoint) {
    if (nSpace == kZSpaceGlobal && m_pConstrained)
      m_pConstrained->LocalToGlobalPoint(m_SnapPoint, out);
    else
      out = m_SnapPoint;
  } else if (nParamID == kZParamSnapTargetOrigin) {
    GetParamVct3At(nParamID, 0, nSpace, out);
  } else {
    CZConstraint::GetParamVct3(nParamID, nSpace, out);
  }
}

void CZSnapToPointCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamSnapPoint) {
    // Values that are not finite are dropped and the old point stays, since a NaN here would
    // spread into each distance and pose that evaluation computes.
    if (!ZIsFiniteVector(value)) return;
    if (nSpace == kZSpaceGlobal && m_pConstrained)
      m_pConstrained->GlobalToLocalPoint(value, m_SnapPoint);
    else
      m_SnapPoint = value;
  } else if (nParamID == kZParamSnapTargetOrigin) {
    SetParamVct3At(nParamID, 0, nSpace, value);
  } else {
    CZConstraint::SetParamVct3(nParamID, nSpace, value);
  }
}

void CZSnapToPointCns::GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) {
  if (nParamID != kZParamSnapTargetOrigin) {
    CZConstraint::GetParamVct3At(nParamID, nIndex, nSpace, out);
    return;
  }
  // Cleared before the index test, so a caller with a bad index reads zeros and not leftover data.
  out.SetZero();
  if (!IsPointIndex(nIndex)) return;
  if (nSpace == kZSpaceGlobal)
    GetGlobalOrigin(nIndex, out);
  else
    out = m_Points[static_cast<size_t>(nIndex)].m_Origin;
}

void CZSnapToPointCns::SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                      const CZVector3& value) {
  if (nParamID != kZParamSnapTargetOrigin) {
    CZConstraint::SetParamVct3At(nParamID, nIndex, nSpace, value);
    return;
  }
  if (!IsPointIndex(nIndex) || !ZIsFiniteVector(value)) return;
  CZVector3& origin = m_Points[static_cast<size_t>(nIndex)].m_Origin;
  const CZFullKS* pTarget = m_Targets[static_cast<size_t>(nIndex)];
  // A global value is converted into the target's space. With no target there is no space to
  // convert to, so the value is stored directly, matching what GetGlobalOrigin returns.
  if (nSpace == kZSpaceGlobal && pTarget)
    pTarget->GlobalToLocalPoint(value, origin);
  else
    origin = value;
}

void CZSnapToPointCns::GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::GetParamOriAt(nParamID, nIndex, nSpace, out);
    return;
  }
  // A bad index yields the identity rotation, the counterpart of the zero vector for origins.
  out.SetIdentity();
  if (!IsPointIndex(nIndex)) return;
  if (nSpace == kZSpaceGlobal)
    GetGlobalRotation(nIndex, out);
  else
    out.Assign(m_Points[static_cast<size_t>(nIndex)].m_Rotation);
}

void CZSnapToPointCns::SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::SetParamOriAt(nParamID, nIndex, nSpace, value);
    return;
  }
  if (!IsPointIndex(nIndex) || !ZIsFiniteOri(value)) return;
  CZOri& rotation = m_Points[static_cast<size_t>(nIndex)].m_Rotation;
  if (nSpace == kZSpaceGlobal)
    ZGlobalToLocalQuat(m_Targets[static_cast<size_t>(nIndex)], value, rotation);
  else
    rotation.Assign(value);
}

void CZSnapToPointCns::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamSnapTargetRotation)
    GetParamOriAt(nParamID, 0, nSpace, out);
  else
    CZConstraint::GetParamOri(nParamID, nSpace, out);
}

void CZSnapToPointCns::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamSnapTargetRotation)
    SetParamOriAt(nParamID, 0, nSpace, value);
  else
    CZConstraint::SetParamOri(nParamID, nSpace, value);
}

// Goes through the CZOri accessor so that the index check, the identity fallback and the change of
// space stay in one place.
void CZSnapToPointCns::GetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZQuat& out) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::GetParamQuatAt(nParamID, nIndex, nSpace, out);
    return;
  }
  CZOri r;
  GetParamOriAt(nParamID, nIndex, nSpace, r);
  out = r.GetQuat();
}

void CZSnapToPointCns::SetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZQuat& value) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::SetParamQuatAt(nParamID, nIndex, nSpace, value);
    return;
  }
  CZOri r;
  r.SetQuat(value);
  SetParamOriAt(nParamID, nIndex, nSpace, r);
}

int CZSnapToPointCns::GetParamManipKind(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSnapPoint:
    case kZParamSnapTargetOrigin:
      return 1;
    case kZParamSnapTargetRotation:
      return 9;
    default:
      return CZConstraint::GetParamManipKind(nParamID);
  }
}

// The pivot of a target rotation is the origin of the same point, so a bad index gives three
// zeros. SetParamPivotAt is the reverse: moving the pivot moves that stored origin.
void CZSnapToPointCns::GetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float* pOut3) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::GetParamPivotAt(nParamID, nIndex, nSpace, pOut3);
    return;
  }
  if (!pOut3) return;
  CZVector3 origin;
  GetParamVct3At(kZParamSnapTargetOrigin, nIndex, nSpace, origin);
  for (int k = 0; k < 3; ++k) pOut3[k] = origin[k];
}

void CZSnapToPointCns::SetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                       const float* pValue3) {
  if (nParamID != kZParamSnapTargetRotation) {
    CZConstraint::SetParamPivotAt(nParamID, nIndex, nSpace, pValue3);
    return;
  }
  if (pValue3)
    SetParamVct3At(kZParamSnapTargetOrigin, nIndex, nSpace, CZVector3(pValue3[0], pValue3[1], pValue3[2]));
}

// Changed marks, per point for the point parameters.

std::vector<uint8_t>* CZSnapToPointCns::MarksOf(int32_t nParamID) {
  if (nParamID < kZParamSnapTargetMark || nParamID > kZParamSnapTargetRotation) return nullptr;
  return &m_Marks[nParamID - kZParamSnapTargetMark];
}

// For ids with their own mark lists, a bad index is ignored and is not handed to the base class.
void CZSnapToPointCns::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (std::vector<uint8_t>* pMarks = MarksOf(nParamID)) {
    if (IsPointIndex(nIndex)) (*pMarks)[static_cast<size_t>(nIndex)] = 1;
    return;
  }
  CZConstraint::SetParamChanged(nParamID, nIndex);
}

void CZSnapToPointCns::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (std::vector<uint8_t>* pMarks = MarksOf(nParamID)) {
    if (IsPointIndex(nIndex)) (*pMarks)[static_cast<size_t>(nIndex)] = 0;
    return;
  }
  CZConstraint::ClearParamChanged(nParamID, nIndex);
}

bool CZSnapToPointCns::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (std::vector<uint8_t>* pMarks = MarksOf(nParamID))
    return IsPointIndex(nIndex) && (*pMarks)[static_cast<size_t>(nIndex)] != 0;
  return CZConstraint::IsParamChanged(nParamID, nIndex);
}

bool CZSnapToPointCns::HasChangedParams() {
  if (CZConstraint::HasChangedParams()) return true;
  for (const std::vector<uint8_t>& marks : m_Marks)
    for (uint8_t nMark : marks)
      if (nMark) return true;
  return false;
}

// Graph.

void CZSnapToPointCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  if (i == 0)
    pEntity = this;
  else if (i == 1)
    pEntity = m_pConstrained;
  else if (IsPointIndex(i - 2))
    pEntity = m_Targets[static_cast<size_t>(i - 2)];
  else
    return;
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZSnapToPointCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pMixer;
  if (pParamID) *pParamID = kZPoseChannelPosOri;
}

// Evaluation.

float CZSnapToPointCns::Now() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  return pClock ? pClock->GetTime() : 0.0f;
}

// Starts a fresh snap and lets evaluation look for the nearest point each time, so the choice can
// change during the manipulation. OnActivate restarts in the same way but leaves m_bKeepChoice as
// it was.
void CZSnapToPointCns::OnManipulatorStart() {
  m_nChoice = -1;
  m_bKeepChoice = false;
  m_fLastTime = Now();
  m_fElapsed = 0.0f;
  m_fProgress = 0.0f;
}

void CZSnapToPointCns::OnActivate() {
  m_nChoice = -1;
  m_fLastTime = Now();
  m_fElapsed = 0.0f;
  m_fProgress = 0.0f;
}

// Returns kZNothingToDo when something required is absent or the state is already in place.
// Otherwise it adds one weighted position and orientation to the mixer; the constrained state
// itself is only read.
int CZSnapToPointCns::EvaluateSnap() {
  if (m_Points.empty() || !m_pConstrained || !m_pMixer) return kZNothingToDo;
  const float fNow = Now();
  CZVector3 q;
  m_pConstrained->LocalToGlobalPoint(m_SnapPoint, q);
  CZOri r;
  m_pConstrained->GetRotation(r);

  if (!m_bKeepChoice || !IsPointIndex(m_nChoice)) {
    int32_t nNearest = -1;
    float fBest = 0.0f;
    for (int i = 0; i < GetPointCount(); ++i) {
      CZVector3 s;
      GetGlobalOrigin(i, s);
      // Squared lengths order the points just as real distances would, without a square root.
      const float fDist = (s - q).LengthSquared();
      // The strict comparison lets the lowest index win a tie: squared distances 4, 1 and 1 choose
      // point 1, not point 2. The test for a negative index accepts the first point whatever its
      // distance.
      if (nNearest < 0 || fDist < fBest) {
        nNearest = i;
        fBest = fDist;
      }
    }
    // Easing restarts only when the choice really changes. Restarting each time the same point is
    // found again would hold a timed snap at its beginning.
    if (nNearest != m_nChoice) {
      m_nChoice = nNearest;
      m_fLastTime = fNow;
      m_fElapsed = 0.0f;
      m_fProgress = 0.0f;
    }
  }

  CZVector3 s;
  GetGlobalOrigin(m_nChoice, s);
  CZOri c;
  GetGlobalRotation(m_nChoice, c);
  // If the clock has been set back, nothing is added, so the elapsed time never shrinks.
  if (fNow > m_fLastTime) m_fElapsed += fNow - m_fLastTime;
  const CZVector3 d = s - q;
  // The limit applies to the squared distance, so it allows a gap of about 0.003 units. The time
  // is stored on this exit too, or the next call would count the same span again.
  if (d.LengthSquared() <= 1e-5f && r.GetQuat().EqualsWithin(c.GetQuat(), 1e-5f)) {
    m_fLastTime = fNow;
    return kZNothingToDo;
  }

  float t = 1.0f;
  if (m_fDuration > 0.0f) {
    const float u = ZEaseCurve(m_fElapsed / m_fDuration);
    // Taking the larger value keeps the progress from going backwards, for example when the
    // duration is made longer partway through.
    const float m = m_fProgress > u ? m_fProgress : u;
    // Once the progress reaches 1, t stays 1 and the state follows its target in full. This branch
    // also keeps the division below from having a zero divisor.
    if (m_fProgress >= 1.0f) {
      m_fProgress = m;
    } else {
      // Each step starts from the current pose, so t is a share of the remaining gap and not of
      // the whole path. Going from progress 0.5 to 0.75 gives 0.25 / 0.5 = 0.5, half of what is
      // left.
      t = (m - m_fProgress) / (1.0f - m_fProgress);
      m_fProgress = m;
      if (t > 1.0f) {
        t = 1.0f;
      } else if (t <= 0.0f) {
        // No progress since the last call: nothing goes to the mixer, but the time is still
        // recorded.
        m_fLastTime = fNow;
        return kZOk;
      }
    }
  } else {
    m_fProgress = 1.0f;
  }

  CZOri b;
  b.SetSlerp(r, c, t);
  CZOri delta;
  delta.SetQuatDifference(b.GetQuat(), r.GetQuat());
  // Shift first, then turn about the shifted snap point, which the turn leaves in place. With the
  // position at (0,0,0), the snap point at (1,0,0), the target at (3,0,0) and t = 0.5, v is
  // (1,0,0) and the pivot (2,0,0); a counterclockwise quarter turn about Z then gives (2,-1,0).
  const CZVector3 v = m_pConstrained->GetPosition() + d * t;
  const CZVector3 pivot = q + d * t;
  CZVector3 position;
  delta.RotateAbout(v, pivot, position);
  m_pMixer->AddPosition(position, GetMixWeight());
  m_pMixer->AddOrientation(b, GetMixWeight());
  m_fLastTime = fNow;
  return kZOk;
}

// Moves the snap point, not the state: it becomes the chosen target's present place in the state's
// local space, which closes the position gap. The target's rotation is not captured. Returns 0 if
// no point has been chosen yet.
int CZSnapToPointCns::CaptureCurrentState(int /*nKind*/, int32_t /*nParamID*/) {
  if (!IsPointIndex(m_nChoice) || !m_pConstrained) return 0;
  CZVector3 s;
  GetGlobalOrigin(m_nChoice, s);
  m_pConstrained->GlobalToLocalPoint(s, m_SnapPoint);
  return 1;
}

// Gizmo.

float CZSnapToPointCns::GetGizmoSize() {
  if (!m_pConstrained) return 0.0f;
  CZObject* pObject = ZKindCast<CZObject>(m_pConstrained->GetOwnerAt(0));
  const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
  if (!pBox || pBox->IsEmpty()) return 0.0f;
  CZVector3 size;
  pBox->GetSize(size);
  m_pConstrained->LocalToGlobalVectorInPlace(size);
  return 0.3f * size.Length();
}

// The bounds are left empty, so nothing DrawGizmo draws is counted in them. The stale flag is
// cleared because this empty box is the final answer.
void CZSnapToPointCns::UpdateGizmoBounds() {
  m_GizmoBounds.SetEmpty();
  m_bGizmoBoundsStale = false;
}

void CZSnapToPointCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pConstrained) return;
  const float fSize = GetGizmoSize();
  CZVector3 q;
  m_pConstrained->LocalToGlobalPoint(m_SnapPoint, q);
  const bool bSnapMarked = IsParamChanged(kZParamSnapPoint, 0);
  SetMarkColor(pPort, bSnapMarked);
  ZDrawSegment(pPort, m_pConstrained->GetPosition(), q);
  if (bSnapMarked) {
    CZOri r;
    m_pConstrained->GetRotation(r);
    CZMatrix4 frame;
    // Unit scale keeps the drawn size equal to the one GetGizmoSize worked out, which already
    // includes the state's scale.
    frame.SetTRS(q, r, CZVector3(1.0f, 1.0f, 1.0f));
    pPort->PushMatrix();
    pPort->MultMatrix(frame);
    ZDrawWireCube(pPort, 0.2f * fSize);
    pPort->PopMatrix();
  }
  for (int i = 0; i < GetPointCount(); ++i) {
    CZVector3 origin;
    GetGlobalOrigin(i, origin);
    const bool bOriginMarked = IsParamChanged(kZParamSnapTargetOrigin, i);
    SetMarkColor(pPort, bOriginMarked);
    const CZFullKS* pTarget = m_Targets[static_cast<size_t>(i)];
    // A point without a target has no state to connect to, so its line shrinks to zero length at
    // the origin.
    ZDrawSegment(pPort, pTarget ? pTarget->GetPosition() : origin, origin);
    CZOri rotation;
    GetGlobalRotation(i, rotation);
    CZMatrix4 frame;
    frame.SetTRS(origin, rotation, CZVector3(1.0f, 1.0f, 1.0f));
    pPort->PushMatrix();
    pPort->MultMatrix(frame);
    if (bOriginMarked) ZDrawWireCube(pPort, 0.2f * fSize);
    ZDrawAxisTripod(pPort, 0.8f * fSize, 0.0f, IsParamChanged(kZParamSnapTargetRotation, i));
    pPort->PopMatrix();
  }
}

// Stream.

bool CZSnapToPointCns::IsPersistent() const {
  if (!m_pConstrained || !m_pMixer) return false;
  for (const CZFullKS* pTarget : m_Targets)
    if (!pTarget) return false;
  return true;
}

// The count comes before the frames because ReadData sizes its list from it. Targets are not
// written here; WriteReferences stores them in the same point order.
int CZSnapToPointCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDuration);
  if (nResult >= 0) nResult = m_SnapPoint.Write(stream);
  if (nResult >= 0) nResult = stream.WriteInt32(GetPointCount());
  for (const CZCoordFrame& frame : m_Points) {
    if (nResult < 0) return nResult;
    nResult = frame.Write(stream);
  }
  return nResult;
}

// Reads into locals first, so a failure partway leaves this class's own fields unchanged. A
// negative count is treated as no points. Given 26 bytes left, at most 26 / 13 = 2 points are
// accepted.
int CZSnapToPointCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  float fDuration = 0.0f;
  CZVector3 snapPoint;
  int32_t nCount = 0;
  nResult = ZReadFiniteFloat(stream, fDuration);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, snapPoint);
  if (nResult >= 0) nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Every point takes at least its origin and a flag byte: a count the bytes
  // left cannot hold is damage, refused before anything is allocated.
  if (nCount > 0 && nCount > stream.GetBytesLeft() / kMinPointBytes) return kZReadError;
  std::vector<CZCoordFrame> points;
  if (nCount > 0) points.resize(static_cast<size_t>(nCount));
  for (CZCoordFrame& frame : points) {
    nResult = ZReadFiniteVector(stream, frame.m_Origin);
    if (nResult >= 0) nResult = ZReadFiniteOri(stream, frame.m_Rotation);
    if (nResult < 0) return nResult;
  }
  // Unlink needs the old target list, so it runs before the list is replaced. The new targets are
  // null until ReadReferences, and Link skips them.
  Unlink();
  // Must come before the swap, after which the local list holds the old points and its size would
  // be wrong.
  m_Targets.assign(points.size(), nullptr);
  m_Points.swap(points);
  for (std::vector<uint8_t>& marks : m_Marks) marks.assign(m_Points.size(), 0);
  Link();
  m_fDuration = fDuration > 0.0f ? fDuration : 0.0f;
  m_SnapPoint = snapPoint;
  return kZOk;
}

// No count is written for the targets; the reader takes it from the points that ReadData has
// already loaded.
int CZSnapToPointCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pConstrained);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  for (CZFullKS* pTarget : m_Targets) {
    if (nResult < 0) return nResult;
    nResult = pMgr->WriteEntityReference(stream, pTarget);
  }
  return nResult;
}

// Must run after ReadData, since the size of m_Points decides how many target references are read.
// Each reference has to resolve to the expected kind, and the members change only once all of them
// have.
int CZSnapToPointCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pConstrained = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pConstrained);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  std::vector<CZFullKS*> targets(m_Points.size(), nullptr);
  for (CZFullKS*& pTarget : targets) {
    CZEntity* pEntity = nullptr;
    nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pEntity);
    if (nResult < 0) return nResult;
    pTarget = ZKindCast<CZFullKS>(pEntity);
    if (!pTarget) return kZReadError;
  }
  CZFullKS* pState = ZKindCast<CZFullKS>(pConstrained);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  if (!pState || !pPoseMixer) return kZReadError;
  // The old registrations go before the pointers are replaced, and Link then registers with the
  // new state, targets and mixer.
  Unlink();
  m_pConstrained = pState;
  m_pMixer = pPoseMixer;
  m_Targets.swap(targets);
  Link();
  return kZOk;
}
