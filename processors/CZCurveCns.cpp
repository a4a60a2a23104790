/*
 * Places an object, or the members of a composite, on a curve and adds the resulting poses to pose
 * mixers. In single mode Evaluate projects the object onto the curve, computes a pose there and
 * hands it to one mixer. In distributed mode a record per member keeps its curve parameter, box
 * and last pose; EvaluateDistributed syncs the records with the composite, detects what changed,
 * searches for spots without overlap and writes the poses. Init or ReadReferences must bind state,
 * curve shape and mixer first, and changes of mode or membership need UpdateProcessorInputs
 * afterwards.
 */
#include "CZCurveCns.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "CZCompositeObject.h"
#include "CZCurve.h"
#include "CZDirectionCns.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZShape.h"
#include "CZSubdivCurve.h"
#include "CZTypedValue.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZKinematicRelations.h"
#include "ZProcessorStreamHelpers.h"

namespace {

constexpr int32_t kOrientLevel = 6000;
constexpr int32_t kOldOrientLevel = 5000;
constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 999999;
constexpr float kMinSearchStep = 1e-4f;
constexpr float kStraightAngle = 0.08726646f;  // 5 degrees
// The walk of a search ends by its seam rules; this bound only guards
// against a curve whose advance never reaches them.
constexpr int kMaxWalkSteps = static_cast<int>(kZCurveMaxSearchSteps) + 2;

bool IsUsableVector(const CZVector3& v) {
  return ZIsFiniteVector(v) && !v.IsZero();
}

bool IsUnitLength(const CZVector3& v) {
  return std::fabs(1.0f - v.Length()) <= 0.001f;
}

CZVector3 Normalized(const CZVector3& v) {
  CZVector3 n = v;
  n.Normalize();
  return n;
}

CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

// A code below kZAxisCodeOther selects its named axis. kZAxisCodeOther itself replaces the axis
// just when it currently matches a named one, using the diagonal (1,1,1); an axis that is already
// a free direction is kept, so choosing "other" again does not lose it. Codes outside the range
// change nothing.
void ApplyAxisCode(int32_t nCode, CZVector3& axis) {
  if (nCode >= 0 && nCode < kZAxisCodeOther) {
    ZAxisOfCode(nCode, axis);
  } else if (nCode == kZAxisCodeOther && ZAxisCodeOf(axis) != kZAxisCodeOther) {
    axis.Set(1.0f, 1.0f, 1.0f);
  }
}

int32_t ClampLevel(int32_t n) {
  return n < kMinLevel ? kMinLevel : (n > kMaxLevel ? kMaxLevel : n);
}

// The cosine is clamped because rounding can push it slightly past 1, where acos gives NaN. A
// zero-length vector yields angle 0, so FindStraightRun treats a repeated curve point as no bend.
float Angle(const CZVector3& a, const CZVector3& b) {
  const float fLengths = a.Length() * b.Length();
  if (fLengths <= 0.0f) return 0.0f;
  float c = a.Dot(b) / fLengths;
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  return std::acos(c);
}

// The global length of a local distance along one of the state's axes, in
// double so that an unbounded side stays the largest float, not infinity.
float GlobalLengthAlong(const CZFullKS* pState, int nAxis, double dLocal) {
  if (!(dLocal > 0.0)) return 0.0f;
  CZMatrix4 m;
  pState->GetLocalToGlobalMatrix(m);
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double c = dLocal * m.m_fM[nAxis][k];
    d2 += c * c;
  }
  const double d = std::sqrt(d2);
  return d >= static_cast<double>(FLT_MAX) ? FLT_MAX : static_cast<float>(d);
}

}  // namespace

// Member records.

CZCurveCnsedObjInfo::CZCurveCnsedObjInfo()
    : m_fPosition(0.0f), m_fLastFreePosition(-1.0f), m_bNeedsPlacement(true), m_bShown(true) {
  m_InversePose.SetIdentity();
}

CZCurveCnsedObjInfo::~CZCurveCnsedObjInfo() {
  m_Object.Unlink();
  m_State.Unlink();
  m_Mixer.Unlink();
}

CZObject* CZCurveCnsedObjInfo::GetMemberObject() const {
  return ZKindCast<CZObject>(m_Object.m_pEntity);
}

CZFullKS* CZCurveCnsedObjInfo::GetState() const {
  return ZKindCast<CZFullKS>(m_State.m_pEntity);
}

IZPoseMixer* CZCurveCnsedObjInfo::GetMixer() const {
  return ZKindCast<IZPoseMixer>(m_Mixer.m_pEntity);
}

// Construction and binding.

CZCurveCns::CZCurveCns()
    : m_pConstrained(nullptr),
      m_pCurveObject(nullptr),
      m_pCurve(nullptr),
      m_pCurveState(nullptr),
      m_pMixer(nullptr),
      m_nLevel(kZClassCurveCnsLevelDefault),
      m_fPosition(0.0f),
      m_fMaxDistance(0.0f),
      m_bTrack(true),
      m_bPositionSet(false),
      m_bArcLength(true),
      m_bDistributed(false),
      m_bAvoidOverlaps(false),
      m_fSearchStep(1.0f),
      m_fReturnDistance(12.0f),
      m_bHoldMembers(false),
      m_bCacheBoxes(true),
      m_bOrient(false),
      m_AimAxis(1.0f, 0.0f, 0.0f),
      m_nTangentSide(kZTangentAverage),
      m_UpAxis(0.0f, 1.0f, 0.0f),
      m_nUpMode(0),
      m_UpDirection(0.0f, 1.0f, 0.0f),
      m_fSpare(0.0f),
      m_nCurveMark(-1),
      m_nCurveStateMark(-1) {}

CZCurveCns::~CZCurveCns() {
  for (int i = m_Members.GetCount() - 1; i >= 0; --i) delete m_Members.GetAt(i);
  m_Members.RemoveAll();
}

// Unlink has to run while the pointers are still set, since it uses them to leave the graph. The
// records go from the back so that removal does not shift the ones still to visit, and their
// mixers are left in place.
void CZCurveCns::Reset() {
  Unlink();
  for (int i = m_Members.GetCount() - 1; i >= 0; --i) RemoveMember(i, false);
  m_pConstrained = nullptr;
  m_pCurveObject = nullptr;
  m_pCurve = nullptr;
  m_pCurveState = nullptr;
  m_pMixer = nullptr;
  CZConstraint::Reset();
}

// The curve geometry and its state are derived from the shape, which is why they are not saved
// separately. Both marks go to -1 so that stamps taken from a previous curve are not compared with
// those of the new one. A shape whose geometry is no curve leaves m_pCurve null, and Evaluate then
// does nothing.
void CZCurveCns::Init(CZFullKS* pConstrained, CZShape* pCurveObject, IZPoseMixer* pOutput) {
  Unlink();
  m_pConstrained = pConstrained;
  m_pCurveObject = pCurveObject;
  m_pCurve = pCurveObject ? ZKindCast<CZCurve>(pCurveObject->GetGeometry()) : nullptr;
  m_pCurveState = pCurveObject ? ZKindCast<CZFullKS>(pCurveObject->GetKinematicState()) : nullptr;
  m_pMixer = pOutput;
  m_nCurveMark = m_nCurveStateMark = -1;
  Link();
}

void CZCurveCns::Link() {
  if (m_pConstrained) m_pConstrained->AddReaderProcessor(this);
  // The shape too: it can go while its state and geometry stay with other owners.
  if (m_pCurveObject) m_pCurveObject->AddReaderProcessor(this);
  if (m_pCurve) m_pCurve->AddReaderProcessor(this);
  if (m_pCurveState) m_pCurveState->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

// Must mirror Link exactly: the mixer is left as a writer, the other four as a reader. The
// pointers stay set, so a caller either assigns new ones and links again, as Init does, or clears
// them, as Reset does.
void CZCurveCns::Unlink() {
  if (m_pConstrained) m_pConstrained->RemoveReaderProcessor(this);
  if (m_pCurveObject) m_pCurveObject->RemoveReaderProcessor(this);
  if (m_pCurve) m_pCurve->RemoveReaderProcessor(this);
  if (m_pCurveState) m_pCurveState->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

CZKinematicStateBase* CZCurveCns::GetConstrainedKS() {
  return m_pConstrained;
}

CZKinematicStateBase* CZCurveCns::GetReferenceKS() {
  return m_pCurveState;
}

// Looks at the first owner of the constrained state and no further; a state without owners, or one
// whose first owner is not a composite, has no members to distribute.
CZCompositeObject* CZCurveCns::GetComposite() const {
  if (!m_pConstrained || m_pConstrained->GetOwnerCount() == 0) return nullptr;
  return ZKindCast<CZCompositeObject>(m_pConstrained->GetOwnerAt(0));
}

CZCurveCnsedObjInfo* CZCurveCns::GetMember(int i) const {
  return i >= 0 && i < m_Members.GetCount() ? m_Members.GetAt(i) : nullptr;
}

// A null object is refused up front, because a record whose object link is empty also returns null
// and would otherwise count as a match.
int CZCurveCns::FindMember(const CZObject* pObject) const {
  if (!pObject) return -1;
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (m_Members.GetAt(i)->GetMemberObject() == pObject) return i;
  return -1;
}

// Settings.

void CZCurveCns::SetTangentSide(int32_t nSide) {
  m_nTangentSide = nSide < 0 ? 0 : (nSide > kZTangentAverage ? kZTangentAverage : nSide);
}

void CZCurveCns::SetUpMode(int32_t nMode) {
  m_nUpMode = nMode < 0 ? 0 : (nMode > 3 ? 3 : nMode);
}

void CZCurveCns::SetLevel(int32_t nLevel) {
  m_nLevel = ClampLevel(nLevel);
}

// A position means a length along the curve or a curve parameter depending on this flag, so the
// old number is useless after a switch and is found again by projection. Member positions are held
// as parameters in either setting, hence the false passed for them. Syncing may add or drop
// records, and the graph is told once the loop is done.
void CZCurveCns::SetParameterization(bool bArcLength) {
  if (bArcLength == m_bArcLength) return;
  m_bArcLength = bArcLength;
  if (m_bDistributed) {
    const bool bChanged = SyncMembers();
    for (int i = 0; i < m_Members.GetCount(); ++i) {
      CZCurveCnsedObjInfo* pMember = m_Members.GetAt(i);
      if (CZFullKS* pState = pMember->GetState())
        pMember->m_fPosition = GetClosestPosition(pState->GetPosition(), false);
    }
    if (bChanged)
      if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
  } else if (m_pConstrained) {
    m_fPosition = GetClosestPosition(m_pConstrained->GetPosition(), m_bArcLength);
  }
}

void CZCurveCns::SetDistributed(bool bOn) {
  if (bOn == m_bDistributed) return;
  if (bOn) {
    // Only the members of a composite are distributed.
    CZCompositeObject* pComposite = GetComposite();
    // Compares the exact class, so a class derived from the composite is refused as well. The
    // refusal is silent and leaves the mode off.
    if (!pComposite || pComposite->GetClassID() != kZClassCompositeObject) return;
    m_bDistributed = true;
    BuildMembers();
  } else {
    // Removal comes with the mixers that are no longer used. Overlap avoidance is switched off
    // too, as it works on member records; SetParamBool and ReadData keep the same rule.
    RemoveMembersDeletingMixers();
    m_bDistributed = false;
    m_bAvoidOverlaps = false;
  }
  // The graph must be rebuilt since both counts change: a tracking constraint goes from 4 inputs
  // and 2 outputs to 8 inputs and 5 outputs when five members are distributed.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

// Parameters.

uint32_t CZCurveCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamCurveTrack:
    case kZParamCurveOrient:
    case kZParamCurveCacheBoxes:
    case kZParamCurveDistributed:
    case kZParamCurveAvoidOverlaps:
    case kZParamCurveSlide:
      return kZValueBool;
    case kZParamCurvePosition:
    case kZParamCurveMaxDistance:
    case kZParamCurveSpare:
    case kZParamCurveSearchStep:
    case kZParamCurveReturnDistance:
      return kZValueFloat;
    case kZParamCurveParameterization:
    case kZParamCurveAimAxisCode:
    case kZParamCurveUpMode:
    case kZParamCurveUpAxisCode:
    case kZParamCurveTangentSide:
      return kZValueLong;
    case kZParamCurveAimAxis:
    case kZParamCurveUpAxis:
    case kZParamCurveUpPoint:
    case kZParamCurveUpDirection:
      return kZValueVct3;
    default:
      return CZConstraint::GetParamType(nParamID);
  }
}

bool CZCurveCns::IsParamAnimatable(int32_t nParamID) {
  return nParamID != kZParamCurveParameterization && nParamID != kZParamAll;
}

bool CZCurveCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamCurveTrack:
      return m_bTrack;
    case kZParamCurveOrient:
      return m_bOrient;
    case kZParamCurveCacheBoxes:
      return m_bCacheBoxes;
    case kZParamCurveDistributed:
      return m_bDistributed;
    case kZParamCurveAvoidOverlaps:
      return m_bAvoidOverlaps;
    case kZParamCurveSlide:
      return !m_bHoldMembers;
    default:
      return CZConstraint::GetParamBool(nParamID);
  }
}

void CZCurveCns::SetParamBool(int32_t nParamID, bool bValue) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  switch (nParamID) {
    // Tracking decides whether the curve position is a second output, so the graph needs the new
    // count.
    case kZParamCurveTrack:
      if (bValue == m_bTrack) return;
      m_bTrack = bValue;
      if (pMgr) pMgr->UpdateProcessorInputs(this);
      return;
    case kZParamCurveOrient:
      if (bValue == m_bOrient) return;
      m_bOrient = bValue;
      // Switching orientation overwrites a level chosen through SetLevel. AddMember uses the new
      // value when it asks for a member's mixer; mixers already held by the records are not
      // exchanged here. GetOutput also changes its channel with this flag, which is why the inputs
      // are updated.
      m_nLevel = bValue ? kOrientLevel : kZClassCurveCnsLevelDefault;
      if (pMgr) pMgr->UpdateProcessorInputs(this);
      return;
    case kZParamCurveCacheBoxes:
      m_bCacheBoxes = bValue;
      return;
    case kZParamCurveDistributed:
      SetDistributed(bValue);
      return;
    case kZParamCurveAvoidOverlaps:
      // Ignored outside distributed mode. A change in either direction flags the records for
      // placement, so that the next overlap pass does not take earlier spots as settled.
      if (!m_bDistributed || bValue == m_bAvoidOverlaps) return;
      m_bAvoidOverlaps = bValue;
      for (int i = 0; i < m_Members.GetCount(); ++i) m_Members.GetAt(i)->m_bNeedsPlacement = true;
      return;
    case kZParamCurveSlide:
      // Stored inverted: sliding on means that members may move along the curve in search of room,
      // sliding off holds them.
      m_bHoldMembers = !bValue;
      return;
    default:
      CZConstraint::SetParamBool(nParamID, bValue);
      return;
  }
}

int32_t CZCurveCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamCurveParameterization:
      return m_bArcLength ? 0 : 1;
    case kZParamCurveAimAxisCode:
      return ZAxisCodeOf(m_AimAxis);
    case kZParamCurveUpAxisCode:
      return ZAxisCodeOf(m_UpAxis);
    case kZParamCurveUpMode:
      return m_nUpMode;
    case kZParamCurveTangentSide:
      return m_nTangentSide;
    default:
      return CZConstraint::GetParamLong(nParamID, nSpace);
  }
}

void CZCurveCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  switch (nParamID) {
    case kZParamCurveParameterization:
      SetParameterization(nValue == 0);
      break;
    case kZParamCurveAimAxisCode:
      ApplyAxisCode(nValue, m_AimAxis);
      break;
    case kZParamCurveUpAxisCode:
      ApplyAxisCode(nValue, m_UpAxis);
      break;
    case kZParamCurveUpMode:
      SetUpMode(nValue);
      break;
    case kZParamCurveTangentSide:
      SetTangentSide(nValue);
      break;
    default:
      CZConstraint::SetParamLong(nParamID, nSpace, nValue);
      break;
  }
}

float CZCurveCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamCurvePosition:
      return m_fPosition;
    case kZParamCurveMaxDistance:
      return m_fMaxDistance;
    case kZParamCurveSpare:
      return m_fSpare;
    case kZParamCurveSearchStep:
      return m_fSearchStep;
    case kZParamCurveReturnDistance:
      return m_fReturnDistance;
    default:
      return CZConstraint::GetParamFloat(nParamID, nSpace);
  }
}

void CZCurveCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  const bool bOwn = nParamID == kZParamCurvePosition || nParamID == kZParamCurveMaxDistance ||
                    nParamID == kZParamCurveSpare || nParamID == kZParamCurveSearchStep ||
                    nParamID == kZParamCurveReturnDistance;
  if (!bOwn) {
    CZConstraint::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // NaN is dropped for the parameters handled here, as it would spread through the curve queries
  // into the pose. Other parameters have already gone to the base class.
  if (std::isnan(fValue)) return;
  switch (nParamID) {
    case kZParamCurvePosition:
      m_fPosition = fValue;
      // Lets the given position survive the next evaluation, which would otherwise replace it with
      // the projection of the object; see UpdatePosition.
      m_bPositionSet = true;
      break;
    case kZParamCurveMaxDistance:
      m_fMaxDistance = fValue > 0.0f ? fValue : 0.0f;
      break;
    case kZParamCurveSpare:
      m_fSpare = fValue;
      break;
    // Zero and negative steps are stored as 0, which GetEffectiveSearchStep reads as a step of 1.
    case kZParamCurveSearchStep:
      m_fSearchStep = fValue > 0.0f ? fValue : 0.0f;
      break;
    default:
      m_fReturnDistance = fValue;
      break;
  }
}

void CZCurveCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  switch (nParamID) {
    case kZParamCurveAimAxis:
      // Just the aim axis is converted for global space; the up axis, up point and up direction
      // come back as stored whatever space is asked for.
      if (nSpace == kZSpaceGlobal && m_pConstrained)
        m_pConstrained->LocalToGlobalVector(m_AimAxis, out);
      else
        out = m_AimAxis;
      break;
    case kZParamCurveUpAxis:
      out = m_UpAxis;
      break;
    case kZParamCurveUpPoint:
      out = m_UpPoint;
      break;
    case kZParamCurveUpDirection:
      out = m_UpDirection;
      break;
    default:
      CZConstraint::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

void CZCurveCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  switch (nParamID) {
    case kZParamCurveAimAxis:
      if (!IsUsableVector(value)) return;
      if (nSpace == kZSpaceGlobal && m_pConstrained) {
        CZVector3 local;
        m_pConstrained->GlobalToLocalVector(value, local);
        // Checked again after the conversion, because a usable global vector can turn zero or
        // non-finite in the object's frame. The old axis then stays.
        if (IsUsableVector(local)) m_AimAxis = local;
      } else {
        m_AimAxis = value;
      }
      break;
    case kZParamCurveUpAxis:
      if (IsUsableVector(value)) m_UpAxis = value;
      break;
    case kZParamCurveUpPoint:
      if (ZIsFiniteVector(value)) m_UpPoint = value;
      break;
    case kZParamCurveUpDirection:
      if (IsUsableVector(value)) m_UpDirection = value;
      break;
    default:
      CZConstraint::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

// Graph.

int CZCurveCns::GetNbInputs() {
  return m_bDistributed ? 3 + m_Members.GetCount() : 4;
}

int CZCurveCns::GetNbOutputs() {
  if (m_bDistributed) return m_Members.GetCount();
  return m_bTrack ? 2 : 1;
}

void CZCurveCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  if (i == 0) {
    pEntity = this;
  } else if (i == 1) {
    pEntity = m_pCurve;
  } else if (i == 2) {
    pEntity = m_pCurveState;
  } else if (!m_bDistributed && i == 3) {
    pEntity = m_pConstrained;
    nParamID = kZParamKSPosition;
  } else if (m_bDistributed && GetMember(i - 3)) {
    pEntity = GetMember(i - 3)->GetState();
    nParamID = kZParamKSPosition;
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZCurveCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // Position and orientation are announced together when orienting, even though a single
  // evaluation may end up adding a position alone.
  const int32_t nChannel = m_bOrient ? kZPoseChannelPosOri : kZPoseChannelPosition;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = nChannel;
  if (m_bDistributed) {
    CZCurveCnsedObjInfo* pMember = GetMember(i);
    if (!pMember) return;
    pEntity = pMember->GetMixer();
  } else if (i == 0) {
    pEntity = m_pMixer;
  } else if (i == 1 && m_bTrack) {
    // With tracking the constraint writes its own curve position, so it appears as an output as
    // well as input 0.
    pEntity = this;
    nParamID = kZParamCurvePosition;
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

// Answers for the whole entity and for the main mixer. Member mixers give false here and are
// handled by RemoveOutput.
bool CZCurveCns::IsOutput(CZEntity* pEntity, int32_t nParamID) {
  return nParamID == kZParamAll && pEntity && pEntity == m_pMixer;
}

bool CZCurveCns::IsInput(CZEntity* pEntity, int32_t nParamID) {
  if (nParamID != kZParamAll || !pEntity) return false;
  return pEntity == m_pConstrained || pEntity == m_pCurve || pEntity == m_pCurveState ||
         pEntity == m_pCurveObject;
}

// The record survives with an empty mixer link. PruneMembers drops such records at the next sync,
// and SyncMembers then makes a new one with a fresh mixer if the object still belongs to the
// composite.
void CZCurveCns::RemoveOutput(CZEntity* pEntity, int32_t nParamID) {
  if (nParamID != kZParamAll || !pEntity) return;
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZCurveCnsedObjInfo* pMember = m_Members.GetAt(i);
    if (pMember->m_Mixer.m_pEntity != pEntity) continue;
    pMember->m_Mixer.Unlink();
    if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity)) pIO->RemoveWriterProcessor(this);
  }
}

// Works like RemoveOutput for a member's state: the record keeps its place until the next sync
// finds the empty link and removes it.
void CZCurveCns::RemoveInput(CZEntity* pEntity, int32_t nParamID) {
  if (nParamID != kZParamAll || !pEntity) return;
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZCurveCnsedObjInfo* pMember = m_Members.GetAt(i);
    if (pMember->m_State.m_pEntity != pEntity) continue;
    pMember->m_State.Unlink();
    if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity)) pIO->RemoveReaderProcessor(this);
  }
}

int CZCurveCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  // The framework hands the new mixer; the old one is the one at the new mixer's state.
  IZPoseMixer* pNew = ZKindCast<IZPoseMixer>(pEntity);
  if (!pNew) return 0;
  // Matching by state tells which mixer is being replaced, as the index is not used. The main
  // mixer is tried first, then the members; the writer entry moves from the old mixer to the new
  // one in step with the pointer.
  if (m_pMixer && m_pMixer->GetState() == pNew->GetState()) {
    m_pMixer->RemoveWriterProcessor(this);
    m_pMixer = pNew;
    m_pMixer->AddWriterProcessor(this);
    return 1;
  }
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZCurveCnsedObjInfo* pMember = m_Members.GetAt(i);
    IZPoseMixer* pOld = pMember->GetMixer();
    if (!pOld || pOld->GetState() != pNew->GetState()) continue;
    pOld->RemoveWriterProcessor(this);
    pMember->m_Mixer.InitForEntity(pNew);
    pNew->AddWriterProcessor(this);
    return 1;
  }
  // A single constraint without a mixer adopts the one it is given. In distributed mode an
  // unmatched mixer is turned down with 0.
  if (!m_pMixer && !m_bDistributed) {
    m_pMixer = pNew;
    m_pMixer->AddWriterProcessor(this);
    return 1;
  }
  return 0;
}

int32_t CZCurveCns::GetDOFParam(int nKind) {
  return !m_bDistributed && (nKind & 1) ? kZParamCurvePosition : kZParamNone;
}

int CZCurveCns::GetAllowedTranslation(CZTypedValue& value) {
  ZEmptyTypedValue(value);
  return m_bTrack ? 1 : 0;
}

// Positions and placement.

float CZCurveCns::GetClosestPosition(const CZVector3& point, bool bArcLength) {
  if (!m_pCurve) return 0.0f;
  CZVector3 local = point;
  if (m_pCurveState) m_pCurveState->GlobalToLocalPoint(point, local);
  float f = 0.0f;
  if (bArcLength)
    m_pCurve->GetClosestLength(local, f);
  else
    m_pCurve->GetClosestParameter(local, f);
  return f;
}

// While tracking, the position follows the object, except right after it was set by hand: that
// value is used once and the flag cleared. Set to 3.5, the object is placed at 3.5, and the
// evaluation after that projects it again. Without tracking the stored position stays as it is.
void CZCurveCns::UpdatePosition() {
  if (m_bTrack && !m_bPositionSet) {
    if (m_pConstrained) m_fPosition = GetClosestPosition(m_pConstrained->GetPosition(), m_bArcLength);
  } else {
    m_bPositionSet = false;
  }
}

// Computes a global pose at curve position u and returns whether a rotation was found; on false
// the rotation is identity and callers must not take it for a result. The unit of u must match
// bArcLength, and m_pCurve must be set. It writes nothing to mixers, so it can be used for trials.
bool CZCurveCns::ComputePlacement(CZFullKS* pState, float u, bool bArcLength, CZVector3& position,
                                  CZOri& rotation) {
  rotation.SetIdentity();
  CZVector3 p, t;
  bool bRotation = false;
  if (!m_bOrient) {
    if (bArcLength)
      m_pCurve->GetPointAtLength(u, p);
    else
      m_pCurve->GetPoint(u, p);
    if (m_pCurveState) m_pCurveState->LocalToGlobalPointInPlace(p);
  } else {
    if (bArcLength)
      m_pCurve->GetPointAndTangentAtLength(u, m_nTangentSide, p, t);
    else
      m_pCurve->GetPointAndTangent(u, m_nTangentSide, p, t);
    if (m_pCurveState) {
      m_pCurveState->LocalToGlobalPointInPlace(p);
      m_pCurveState->LocalToGlobalVectorInPlace(t);
    }
    t.Normalize();
    const CZVector3 a = Normalized(m_AimAxis);
    if (m_nUpMode != 0) {
      CZVector3 up;
      if (m_nUpMode == 1)
        up = m_UpPoint - p;
      else if (m_nUpMode == 2)
        up = m_UpDirection;
      up.Normalize();
      // The side vector is perpendicular to tangent and up. If these are parallel no unit vector
      // comes out, and the code falls through to the tangent-only rule. The second axis, side
      // cross tangent, is the part of up that stands at right angles to the tangent, so the aim
      // follows the curve exactly and up is met as closely as that allows.
      const CZVector3 s = Normalized(Cross(t, up));
      if (IsUnitLength(s)) {
        CZOri curveFrame;
        curveFrame.SetAxes(t, Cross(s, t), s);
        const CZVector3 b = Normalized(m_UpAxis);
        const CZVector3 s2 = Normalized(Cross(a, b));
        // Builds the same kind of frame from the object's own aim and up axes. Undoing it and
        // applying the curve frame takes the aim onto the tangent. With aim X, up axis Y, tangent
        // X and up Y, both frames are identity and so is the rotation. Parallel aim and up axes
        // fail the length test and fall through as well.
        if (IsUnitLength(s2)) {
          CZOri objectFrame;
          objectFrame.SetAxes(a, Cross(s2, a), s2);
          objectFrame.Invert();
          rotation.SetProduct(curveFrame, objectFrame);
          bRotation = true;
        }
      }
    }
    // The tangent-only rule: the shortest turn of the aim axis onto the tangent.
    if (!bRotation && pState && !t.IsZero() && !a.IsZero()) {
      CZVector3 aim = a;
      pState->LocalToGlobalVectorInPlace(aim);
      CZOri turn, current;
      turn.SetFromTo(aim, t);
      pState->GetRotation(current);
      turn.Prepend(current);
      rotation.Assign(turn);
      bRotation = true;
    }
  }
  position = p;
  // A maximum distance above 0 acts as a leash: inside it the object keeps its own position,
  // outside it is pulled in along the straight line to the curve point. With a maximum of 5 and an
  // object 20 away, the offset is scaled by 0.25 and ends 5 from the curve. The second test keeps
  // the division away from a near-zero length. Rotation is unaffected.
  if (m_fMaxDistance > 0.0f && pState) {
    const CZVector3 d = pState->GetPosition() - p;
    const float fLength = d.Length();
    if (fLength <= m_fMaxDistance || fLength <= 1e-4f)
      position = pState->GetPosition();
    else
      position = p + d * (m_fMaxDistance / fLength);
  }
  return bRotation;
}

void CZCurveCns::ApplySingle() {
  CZVector3 position;
  CZOri rotation;
  const bool bRotation = ComputePlacement(m_pConstrained, m_fPosition, m_bArcLength, position, rotation);
  m_pMixer->AddPosition(position, GetMixWeight());
  // Orientation is added just when one was computed, otherwise the identity from ComputePlacement
  // would pull the object's rotation towards zero.
  if (bRotation) m_pMixer->AddOrientation(rotation, GetMixWeight());
}

int CZCurveCns::Evaluate() {
  if (!m_pCurve) return kZNothingToDo;
  if (m_bDistributed) return EvaluateDistributed();
  if (!m_pConstrained || !m_pMixer) return kZNothingToDo;
  // The position must be brought up to date before it is used for the placement.
  UpdatePosition();
  ApplySingle();
  return kZOk;
}

// Distributed mode.

float CZCurveCns::GetMeanScale() const {
  if (!m_pCurveState) return 1.0f;
  const CZVector3& s = m_pCurveState->GetScale();
  return (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2])) / 3.0f;
}

// A subdivision curve counts its control points, other curves their vertices. The searches and the
// straight-run test take a whole parameter as a position in this count.
int32_t CZCurveCns::GetCurvePointCount() const {
  if (!m_pCurve) return 0;
  if (const CZSubdivCurve* pSubdiv = ZKindCast<CZSubdivCurve>(m_pCurve)) return pSubdiv->GetPointCount();
  return m_pCurve->GetVertexCount();
}

float CZCurveCns::GetLastParameter() const {
  const int32_t n = GetCurvePointCount();
  if (n <= 0) return 0.0f;
  // A closed curve has one more span, leading back to the start: four points give 4 when closed
  // and 3 when open.
  return static_cast<float>(m_pCurve->IsClosed() ? n : n - 1);
}

float CZCurveCns::GetCurveLength() {
  if (!m_pCurve) return 0.0f;
  return m_pCurve->GetLengthBetween(0.0f, GetLastParameter(), true);
}

// Takes a position in curve order. A subdivision curve maps it to a vertex index first, while for
// other curves the two are the same. Separate positions win over the vertex buffer when the curve
// uses them. An index out of range or missing vertices give a default vector.
CZVector3 CZCurveCns::CurveVertex(int32_t nOrderPos) const {
  int32_t nVertex = nOrderPos;
  if (const CZSubdivCurve* pSubdiv = ZKindCast<CZSubdivCurve>(m_pCurve))
    nVertex = pSubdiv->GetPointOrderAt(nOrderPos);
  if (nVertex < 0 || nVertex >= m_pCurve->GetVertexCount()) return CZVector3();
  if (m_pCurve->UsesSeparatePositions() && m_pCurve->GetSeparatePositions())
    return m_pCurve->GetSeparatePositions()[nVertex];
  const SZVertex* pVertices = m_pCurve->GetVertices();
  if (!pVertices) return CZVector3();
  const SZVertex& v = pVertices[nVertex];
  return CZVector3(v.x, v.y, v.z);
}

// Turns the global search step into a curve length: a step of 1 on a curve scaled by 2 becomes
// 0.5. A result below kMinSearchStep, or NaN, is returned unchanged, and Walk refuses to search
// with it; so does a scale of 0.
float CZCurveCns::GetEffectiveSearchStep() {
  const float fScale = GetMeanScale();
  if (!(fScale > 0.0f)) return 0.0f;
  float fStep = (m_fSearchStep > 0.0f ? m_fSearchStep : 1.0f) / fScale;
  if (!(fStep >= kMinSearchStep)) return fStep;
  // A long curve with a small step would place a box at every step without
  // bound: the walk is kept to a fixed number of steps.
  const float fLength = GetCurveLength();
  if (fLength / fStep > kZCurveMaxSearchSteps) fStep = fLength / kZCurveMaxSearchSteps;
  return fStep;
}

// Moves the record to parameter u and works out its pose and global box, without touching a mixer.
// The searches call it for every candidate, so afterwards the record holds the last spot tried,
// not the best one; callers must place it again at the spot they choose. Without a computed
// rotation the member's present one is used for the box.
void CZCurveCns::PlaceMember(CZCurveCnsedObjInfo& member, float u) {
  member.m_fPosition = u;
  CZFullKS* pState = member.GetState();
  const bool bRotation = ComputePlacement(pState, u, false, member.m_PlacedPosition, member.m_PlacedRotation);
  if (!bRotation) {
    if (pState)
      pState->GetRotation(member.m_PlacedRotation);
    else
      member.m_PlacedRotation.SetIdentity();
  }
  CZMatrix4 pose;
  pose.SetTRS(member.m_PlacedPosition, member.m_PlacedRotation,
              pState ? pState->GetScale() : CZVector3(1.0f, 1.0f, 1.0f));
  ZBoxTransformBy(member.m_LocalBox, pose, member.m_PlacedBox);
}

// Tests against the boxes handed in, which are those settled so far in this evaluation; members
// still waiting are not obstacles.
bool CZCurveCns::PlacedBoxIsFree(const CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes) const {
  return !ZBoxFindOverlapping(member.m_PlacedBox, pBoxes, nBoxes, 1e-4f, nullptr);
}

// Tries positions along the curve in one direction until the member's box is free. It starts from
// member.m_fPosition, which PlaceMember overwrites, so a caller must restore it before walking
// again. On failure the record is left at the last candidate and found is not set.
bool CZCurveCns::Walk(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes, bool bForward,
                      float& found) {
  const float fStep = GetEffectiveSearchStep();
  if (!(fStep >= kMinSearchStep) || GetCurvePointCount() < 2) return false;
  const float fStart = member.m_fPosition;
  const bool bClosed = m_pCurve->IsClosed();
  float fAnchor, fG0;
  // Candidates lie on a grid counted from the whole parameter behind the start, so they do not
  // shift when the member moves a little. With a step of 0.5, a span of length 2 and a start at
  // 2.3, the anchor is 2 and the length 0.6 holds one step: fG0 is 2.25 and the first candidate
  // 2.5. Backward walks anchor at the next whole parameter instead.
  if (bForward) {
    fAnchor = std::floor(fStart);
    const float k = std::floor(m_pCurve->GetLengthBetween(fAnchor, fStart, true) / fStep);
    fG0 = m_pCurve->AdvanceParameter(fAnchor, k * fStep, true);
  } else {
    fAnchor = std::ceil(fStart);
    const float k = std::floor(m_pCurve->GetLengthBetween(fStart, fAnchor, true) / fStep);
    fG0 = m_pCurve->AdvanceParameter(fAnchor, k * fStep, false);
  }
  const float fLast = static_cast<float>(GetCurvePointCount() - 1);
  // The end the walk runs into, and the one it tries once after that.
  const float fStop = bForward ? fLast : 0.0f;
  const float fEnd = bForward ? 0.0f : fLast;
  float fPrevious = fG0;
  bool bCrossed = false;
  for (int h = 1; h <= kMaxWalkSteps; ++h) {
    float l = m_pCurve->AdvanceParameter(fG0, static_cast<float>(h) * fStep, bForward);
    // An open curve's advance runs on past its ends: the walk stops at them.
    if (!bClosed) l = bForward ? std::fmin(l, fStop) : std::fmax(l, fStop);
    // Past the start again, in the walk's direction.
    const bool bPastStart = bForward ? l >= fG0 : l <= fG0;
    // On a closed curve a parameter that runs against the walk's direction means the seam was
    // passed. That may happen once, and reaching fG0 again afterwards ends the lap. From 3 on four
    // points with steps of 0.5 a forward walk tries 3.5, crosses to 0, goes on to 2.5 and gives up
    // at 3.
    if (bClosed) {
      const bool bSeam = bForward ? l <= fPrevious : l >= fPrevious;
      if (bSeam) {
        if (bCrossed || bPastStart) return false;
        bCrossed = true;
      } else if (bCrossed && bPastStart) {
        return false;
      }
    } else {
      // Stuck at the end: a step that moves the parameter less than 1e-4
      // elsewhere (a long span) is still a step.
      if (l == fStop && std::fabs(fPrevious - l) < 1e-4f) {
        // The other end is tried once.
        if (bCrossed) return false;
        l = fEnd;
        if (bForward ? l >= fG0 : l <= fG0) return false;
        bCrossed = true;
      } else if (bCrossed && bPastStart) {
        return false;
      }
    }
    fPrevious = l;
    PlaceMember(member, l);
    if (PlacedBoxIsFree(member, pBoxes, nBoxes)) {
      found = l;
      return true;
    }
  }
  return false;
}

bool CZCurveCns::FindFreeForward(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes,
                                 float& found) {
  return Walk(member, pBoxes, nBoxes, true, found);
}

bool CZCurveCns::FindFreeBackward(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes,
                                  float& found) {
  return Walk(member, pBoxes, nBoxes, false, found);
}

bool CZCurveCns::FindNearestFree(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes) {
  const float fStart = member.m_fPosition;
  float fForward = 0.0f, fBackward = 0.0f;
  const bool bForward = FindFreeForward(member, pBoxes, nBoxes, fForward);
  // The first walk moved the record, and without this the backward walk would begin at the forward
  // result.
  member.m_fPosition = fStart;
  const bool bBackward = FindFreeBackward(member, pBoxes, nBoxes, fBackward);
  member.m_fPosition = fStart;
  if (!bForward && !bBackward) {
    PlaceMember(member, fStart);
    return false;
  }
  float fFound = fBackward;
  // The closer of the two spots by curve length is taken, and a tie goes to the backward one. The
  // record still holds the backward walk's last trial, so the member has to be placed once more at
  // the choice.
  if (bForward && (!bBackward || m_pCurve->GetLengthBetween(fStart, fBackward, false) >
                                     m_pCurve->GetLengthBetween(fStart, fForward, true)))
    fFound = fForward;
  PlaceMember(member, fFound);
  return true;
}

// Runs in passes: find changed members, settle those without changes, place the others around
// them, then write poses. The mixers are written in the last pass alone, so trial placements never
// reach them. Reading is bracketed by BeginAccess and EndAccess, and an early return added in
// between would leave the access open.
int CZCurveCns::EvaluateDistributed() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  m_pCurve->BeginAccess(kZAccessReadPolyline);
  // The sum of the stamps stands for the curve's shape and the counter for its pose; a difference
  // from the stored marks makes the old spots worthless for all shown members.
  const int32_t nCurveMark =
      m_pCurve->GetVertexStamp() + m_pCurve->GetTopologyStamp() + m_pCurve->GetParamStamp();
  const int32_t nStateMark = m_pCurveState ? m_pCurveState->GetChangeCounter() : 0;
  const bool bCurveChanged = nCurveMark != m_nCurveMark || nStateMark != m_nCurveStateMark;
  m_nCurveMark = nCurveMark;
  m_nCurveStateMark = nStateMark;

  // Syncing comes before the count is taken, since records may be added or removed. The graph is
  // told at the end, after the member loops.
  const bool bMembersChanged = SyncMembers();
  const int nMembers = m_Members.GetCount();
  for (int i = 0; i < nMembers; ++i) {
    CZCurveCnsedObjInfo& member = *m_Members.GetAt(i);
    CZObject* pObject = member.GetMemberObject();
    CZFullKS* pState = member.GetState();
    if (!pObject || !pState) continue;
    const bool bShown = pObject->HasFlag(kZObjFlagVisible);
    if (m_bAvoidOverlaps && bShown) {
      bool bRead = false;
      CZBox3D box;
      // Reading the object's box is skipped while a cached one exists. With caching off it is read
      // at every evaluation and compared below, so a changed shape gets noticed.
      if (member.m_LocalBox.IsEmpty() || !m_bCacheBoxes) {
        if (const CZBox3D* pBox = pObject->GetBBox()) {
          box = *pBox;
          bRead = true;
          // A manipulated composite's box is read as it now stands, in the frame of the pose last written.
          if (!box.IsEmpty() && !member.m_LocalBox.IsEmpty() && pObject->IsComposite() && pMgr &&
              pMgr->HasObjectBeenManipulated(pObject)) {
            CZMatrix4 toGlobal, m;
            pState->GetLocalToGlobalMatrix(toGlobal);
            m.SetProduct(toGlobal, member.m_InversePose);
            ZBoxTransformBy(*pBox, m, box);
          }
        }
      }
      // m_bShown still holds the state of the previous evaluation here, so this also catches a
      // member that has just reappeared. Its last free position is forgotten, because it belongs
      // to the old curve or to a time when the others stood elsewhere. The assignment after this
      // block must therefore stay below it.
      if (bCurveChanged || !member.m_bShown) {
        member.m_bNeedsPlacement = true;
        member.m_fLastFreePosition = -1.0f;
        if (bRead) member.m_LocalBox = box;
      } else if (bRead && !box.IsRelativelyEqual(member.m_LocalBox, 1e-5f)) {
        member.m_bNeedsPlacement = true;
        member.m_fLastFreePosition = -1.0f;
        member.m_LocalBox = box;
      }
    }
    member.m_bShown = bShown;
    const float c = GetClosestPosition(pState->GetPosition(), false);
    // A projection that differs from the stored parameter means something moved the member.
    // Smaller differences are ignored, which keeps a resting member from creeping through repeated
    // projections. The last free position is kept on purpose of the later steps: it is where a
    // member pushed into another can return.
    if (std::fabs(c - member.m_fPosition) >= 1e-4f) {
      member.m_bNeedsPlacement = m_bAvoidOverlaps;
      member.m_fPosition = c;
    }
  }

  if (m_bAvoidOverlaps) {
    std::vector<CZBox3D> placed;
    placed.reserve(static_cast<size_t>(nMembers));
    // Settled members are placed first and become fixed obstacles, whatever their index. The
    // waiting ones then follow in index order. If A is settled while B and C wait, B has to avoid
    // A, and C has to avoid both A and B.
    for (int i = 0; i < nMembers; ++i) {
      CZCurveCnsedObjInfo& member = *m_Members.GetAt(i);
      if (!member.GetState() || !member.m_bShown || member.m_LocalBox.IsEmpty() || member.m_bNeedsPlacement)
        continue;
      PlaceMember(member, member.m_fPosition);
      placed.push_back(member.m_PlacedBox);
    }
    for (int i = 0; i < nMembers; ++i) {
      CZCurveCnsedObjInfo& member = *m_Members.GetAt(i);
      CZFullKS* pState = member.GetState();
      if (!pState || !member.m_bShown) continue;
      // Without a box there is nothing to test and nothing for others to avoid, so the member
      // simply goes to its curve position and is not added to the obstacles.
      if (member.m_LocalBox.IsEmpty()) {
        if (member.m_bNeedsPlacement) {
          if (!ComputePlacement(pState, member.m_fPosition, false, member.m_PlacedPosition,
                                member.m_PlacedRotation))
            pState->GetRotation(member.m_PlacedRotation);
        }
        continue;
      }
      if (!member.m_bNeedsPlacement) continue;
      const CZBox3D* pBoxes = placed.empty() ? nullptr : placed.data();
      const int nBoxes = static_cast<int>(placed.size());
      // The member's own position is tried first; the costlier steps follow just when that spot is
      // taken.
      PlaceMember(member, member.m_fPosition);
      int nOverlap = -1;
      bool bFree = !ZBoxFindOverlapping(member.m_PlacedBox, pBoxes, nBoxes, 1e-4f, &nOverlap);
      if (!bFree && nOverlap >= 0) {
        // The shortest way out of the box it overlaps, brought back onto the curve.
        CZVector3 sep;
        ZBoxSeparation(member.m_PlacedBox, placed[static_cast<size_t>(nOverlap)], sep);
        const float fBefore = member.m_fPosition;
        const float c = GetClosestPosition(pState->GetPosition() - sep, false);
        // If this spot is taken too, the record goes back to its former parameter, from which the
        // distance to the last free spot and the search below are measured.
        PlaceMember(member, c);
        if (PlacedBoxIsFree(member, pBoxes, nBoxes))
          bFree = true;
        else
          PlaceMember(member, fBefore);
      }
      if (bFree) {
        member.m_fLastFreePosition = member.m_fPosition;
      } else {
        const float w = member.m_fLastFreePosition;
        bool bBack = false;
        // A member that was pushed a short way into another returns to its last free spot instead
        // of searching. The shorter way along the curve is compared in global units: lengths of 6
        // and 20 at scale 1.5 give 9, below the default return distance of 12, so it returns. At
        // scale 2.5 the result is 15 and the search runs. A return distance of 0 or less turns
        // this off.
        if (w >= 0.0f && m_fReturnDistance > 0.0f && !m_bHoldMembers) {
          const float u = member.m_fPosition;
          const float fForward = m_pCurve->GetLengthBetween(u, w, true);
          const float fBackward = m_pCurve->GetLengthBetween(u, w, false);
          const float g = GetMeanScale() * (fForward < fBackward ? fForward : fBackward);
          if (g < m_fReturnDistance) {
            PlaceMember(member, w);
            bFree = true;
            bBack = true;
          }
        }
        if (!bBack) {
          // Held members are not searched for and go straight to their last free spot if there is
          // one. With neither a search result nor a known spot the member stays where it is,
          // overlapping.
          if (!m_bHoldMembers && FindNearestFree(member, pBoxes, nBoxes)) {
            member.m_fLastFreePosition = member.m_fPosition;
            bFree = true;
          } else if (w >= 0.0f) {
            PlaceMember(member, w);
          }
        }
      }
      // A member without a free spot keeps its flag and is tried again at the next evaluation. Its
      // box joins the obstacles all the same, so later members avoid it where it now stands.
      member.m_bNeedsPlacement = !bFree;
      placed.push_back(member.m_PlacedBox);
    }
  } else {
    for (int i = 0; i < nMembers; ++i) {
      CZCurveCnsedObjInfo& member = *m_Members.GetAt(i);
      CZFullKS* pState = member.GetState();
      if (!pState || !member.m_bShown) continue;
      // Without overlap avoidance members go to their own projections, independent of one another.
      // The present rotation stands in when none was computed, because the final pass adds an
      // orientation whenever m_bOrient is set.
      if (!ComputePlacement(pState, member.m_fPosition, false, member.m_PlacedPosition,
                            member.m_PlacedRotation))
        pState->GetRotation(member.m_PlacedRotation);
    }
  }

  for (int i = 0; i < nMembers; ++i) {
    CZCurveCnsedObjInfo& member = *m_Members.GetAt(i);
    CZFullKS* pState = member.GetState();
    if (!pState) continue;
    // Hidden members get no pose, yet their inverse matrix follows the real state, so that the
    // frame used for composite boxes is current when they reappear.
    if (!member.m_bShown) {
      pState->GetInverseMatrix(member.m_InversePose);
      continue;
    }
    // Remembers the pose about to be written, not the one the state holds now; the box correction
    // for manipulated composites relies on this.
    member.m_InversePose.SetInverseTRS(member.m_PlacedPosition, member.m_PlacedRotation, pState->GetScale());
    if (IZPoseMixer* pMixer = member.GetMixer()) {
      pMixer->AddPosition(member.m_PlacedPosition, GetMixWeight());
      if (m_bOrient) pMixer->AddOrientation(member.m_PlacedRotation, GetMixWeight());
    }
  }
  m_pCurve->EndAccess();
  // Done last, as new records bring new inputs and outputs that the graph has not seen yet.
  if (bMembersChanged && pMgr) pMgr->UpdateProcessorInputs(this);
  return kZOk;
}

// Members.

void CZCurveCns::AddMember(CZObject* pObject, int nIndex) {
  CZFullKS* pState = pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  IZPoseMixer* pMixer = pState && pMgr ? pMgr->GetPoseMixer(pState, m_nLevel, true) : nullptr;
  CZCurveCnsedObjInfo* pMember = new CZCurveCnsedObjInfo();
  pMember->m_Object.InitForEntity(pObject);
  pMember->m_State.InitForEntity(pState);
  pMember->m_Mixer.InitForEntity(pMixer);
  pMember->m_bShown = pObject && pObject->HasFlag(kZObjFlagVisible);
  if (pState) {
    pState->GetInverseMatrix(pMember->m_InversePose);
    pState->AddReaderProcessor(this);
  }
  if (pMixer) pMixer->AddWriterProcessor(this);
  if (nIndex < 0 || nIndex > m_Members.GetCount()) nIndex = m_Members.GetCount();
  m_Members.Insert(nIndex, pMember);
}

// The state is fetched before the record is deleted, as it is needed afterwards. Unused mixers are
// cleared last, because while this constraint is still registered as a writer the mixer is in use.
void CZCurveCns::RemoveMember(int nIndex, bool bDeleteMixers) {
  CZCurveCnsedObjInfo* pMember = GetMember(nIndex);
  if (!pMember) return;
  m_Members.RemoveAt(nIndex);
  CZFullKS* pState = pMember->GetState();
  if (pState) pState->RemoveReaderProcessor(this);
  if (IZPoseMixer* pMixer = pMember->GetMixer()) pMixer->RemoveWriterProcessor(this);
  delete pMember;
  if (bDeleteMixers && pState)
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->RemoveUnusedPoseMixers(pState);
}

void CZCurveCns::RemoveMembersDeletingMixers() {
  for (int i = m_Members.GetCount() - 1; i >= 0; --i) RemoveMember(i, true);
}

void CZCurveCns::BuildMembers() {
  RemoveMembersDeletingMixers();
  CZCompositeObject* pComposite = GetComposite();
  if (!pComposite) return;
  m_Members.Reserve(pComposite->GetMemberCount());
  for (int i = 0; i < pComposite->GetMemberCount(); ++i) AddMember(pComposite->GetMemberAt(i), -1);
}

// Keeps a record only if object, state and mixer are all still linked and the object is still in
// the composite. With distribution off or the composite gone, no record passes and the list is
// emptied.
bool CZCurveCns::PruneMembers() {
  CZCompositeObject* pComposite = m_bDistributed ? GetComposite() : nullptr;
  bool bChanged = false;
  for (int i = m_Members.GetCount() - 1; i >= 0; --i) {
    CZCurveCnsedObjInfo* pMember = m_Members.GetAt(i);
    CZObject* pObject = pMember->GetMemberObject();
    if (pComposite && pObject && pMember->GetState() && pMember->GetMixer() &&
        pComposite->FindMember(pObject) >= 0)
      continue;
    RemoveMember(i, true);
    bChanged = true;
  }
  return bChanged;
}

// Brings the records into the composite's order after pruning. With members A, B, C and records A,
// C, the mismatch at index 1 inserts B, and C then matches at index 2. Remaining members are
// appended and surplus records cut from the end. Returns whether anything changed, in which case
// the caller has to update the graph's inputs.
bool CZCurveCns::SyncMembers() {
  bool bChanged = PruneMembers();
  CZCompositeObject* pComposite = m_bDistributed ? GetComposite() : nullptr;
  if (!pComposite) return bChanged;
  const int nObjects = pComposite->GetMemberCount();
  int i = 0;
  for (; i < nObjects && i < m_Members.GetCount(); ++i) {
    CZObject* pObject = pComposite->GetMemberAt(i);
    if (m_Members.GetAt(i)->GetMemberObject() == pObject) continue;
    AddMember(pObject, i);
    bChanged = true;
  }
  for (; i < nObjects; ++i) {
    AddMember(pComposite->GetMemberAt(i), -1);
    bChanged = true;
  }
  while (m_Members.GetCount() > nObjects) {
    RemoveMember(m_Members.GetCount() - 1, true);
    bChanged = true;
  }
  return bChanged;
}

// Free space.

void CZCurveCns::FindStraightRun(float u, int32_t& c, int32_t& d, CZVector3& a, CZVector3& b) {
  c = d = -1;
  const int32_t n = GetCurvePointCount();
  if (!m_pCurve || n < 2 || m_pCurve->GetVertexCount() < 2 || !std::isfinite(u)) return;
  const bool bClosed = m_pCurve->IsClosed();
  auto next = [&](int32_t i) { return bClosed ? (i + 1) % n : (i + 1 < n - 1 ? i + 1 : n - 1); };
  auto prev = [&](int32_t i) { return bClosed ? (i + n - 1) % n : (i - 1 > 0 ? i - 1 : 0); };
  const float fLast = static_cast<float>(n - 1);
  const float fU = u < 0.0f ? 0.0f : (u > fLast && !bClosed ? fLast : u);

  int32_t s = static_cast<int32_t>(std::floor(fU));
  s = s < 0 ? 0 : (s > n - 1 ? n - 1 : s);
  // Moves forward while the bend at dd is small. For open points (0,0), (1,0), (2,0), (2,1), (2,2)
  // and u = 0.5 it passes point 1 and stops at the right angle at point 2, so d is 2. On a closed
  // curve without corners, returning to s ends the walk, and the guard bounds it in any case.
  int32_t index = s, dd = next(s), l = next(dd);
  for (int nGuard = 0; index != dd && l != dd && nGuard <= n; ++nGuard) {
    if (Angle(CurveVertex(l) - CurveVertex(dd), CurveVertex(dd) - CurveVertex(index)) > kStraightAngle ||
        dd == s)
      break;
    index = dd;
    dd = l;
    l = next(l);
  }
  b = CurveVertex(dd);

  // The same going backward, from the point at or after u. In the example above v is 1 and e is 0,
  // where the open curve ends, so a is point 0 and c is 0.
  int32_t v = static_cast<int32_t>(std::ceil(fU));
  v = bClosed ? v % n : (v > n - 1 ? n - 1 : v);
  int32_t j = v, e = prev(v), cc = prev(e);
  for (int nGuard = 0; j != e && e != cc && nGuard <= n; ++nGuard) {
    if (Angle(CurveVertex(e) - CurveVertex(j), CurveVertex(cc) - CurveVertex(e)) > kStraightAngle || e == v)
      break;
    j = e;
    e = cc;
    cc = prev(cc);
  }
  a = CurveVertex(e);
  if (m_pCurveState) {
    m_pCurveState->LocalToGlobalPointInPlace(a);
    m_pCurveState->LocalToGlobalPointInPlace(b);
  }
  c = cc;
  d = dd;
}

// Measures how far the member could move along its own axes before meeting the end of its straight
// run or another member. Limits are built in the member's local frame and turned into global
// lengths at the end. It returns false, leaving the stored distances alone, when box, state or run
// is missing.
bool CZCurveCns::ComputeFreeSpace(CZCurveCnsedObjInfo& member) {
  CZObject* pObject = member.GetMemberObject();
  CZFullKS* pState = member.GetState();
  const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
  if (!pState || !pBox || pBox->IsEmpty()) return false;
  const CZBox3D box = *pBox;
  CZVector3 size;
  box.GetSize(size);
  CZVector3 eps;
  for (int k = 0; k < 3; ++k) eps[k] = std::fmax(1e-4f, size[k] * 1e-4f);
  int32_t c = -1, d = -1;
  CZVector3 a, b;
  FindStraightRun(member.m_fPosition, c, d, a, b);
  if (c < 0 || d < 0) return false;
  CZVector3 n;
  m_pCurve->GetPlaneNormal(n);
  ZCarryNormal(m_pCurveState, pState, n);
  // The local axis closest to the curve plane's normal points away from the curve, so it gets no
  // limit from the run; the other two are bounded by the run's end points.
  int nAxis = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(n[k]) > std::fabs(n[nAxis])) nAxis = k;
  CZVector3 localA, localB;
  pState->GlobalToLocalPoint(a, localA);
  pState->GlobalToLocalPoint(b, localB);
  CZVector3 lo, hi;
  for (int k = 0; k < 3; ++k) {
    if (k == nAxis) {
      lo[k] = -FLT_MAX;
      hi[k] = FLT_MAX;
    } else {
      lo[k] = std::fmin(localA[k], localB[k]);
      hi[k] = std::fmax(localA[k], localB[k]);
    }
  }
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZCurveCnsedObjInfo* pOther = m_Members.GetAt(i);
    if (pOther == &member || !pOther->m_bShown) continue;
    CZObject* pOtherObject = pOther->GetMemberObject();
    CZFullKS* pOtherState = pOther->GetState();
    const CZBox3D* pOtherBox = pOtherObject ? pOtherObject->GetBBox() : nullptr;
    if (!pOtherState || !pOtherBox || pOtherBox->IsEmpty()) continue;
    const float fSpan = std::floor(pOther->m_fPosition);
    // On a closed curve the run may pass the seam, which shows as d below c: with c = 6 and d = 1
    // on eight points, spans 6, 7, 0 and 1 belong to it. Hence the "or" in the second case.
    const bool bInRun = d >= c ? (fSpan >= static_cast<float>(c) && fSpan <= static_cast<float>(d))
                               : (fSpan >= static_cast<float>(c) || fSpan <= static_cast<float>(d));
    if (!bInRun) continue;
    ZShrinkFreeSpace(pState, pOtherState, *pOtherBox, box.m_Min, box.m_Max, eps, lo, hi);
  }
  for (int k = 0; k < 3; ++k) {
    // The gap between box and limit on either side: a box from -1 to 1 with limits -5 and 4 has 4
    // before and 3 after, which at scale 2 become 8 and 6. The subtraction is done in double,
    // since the limits can be as large as FLT_MAX.
    member.m_FreeBefore[k] = GlobalLengthAlong(pState, k, static_cast<double>(box.m_Min[k]) - lo[k]);
    member.m_FreeAfter[k] = GlobalLengthAlong(pState, k, static_cast<double>(hi[k]) - box.m_Max[k]);
  }
  return true;
}

// Answers just for shown members while overlaps are being avoided. An unknown object gives index
// -1 and so no record. The outputs are left untouched when it returns false.
bool CZCurveCns::GetFreeSpaceOf(CZObject* pObject, CZVector3& before, CZVector3& after) {
  if (!m_bDistributed || !m_bAvoidOverlaps || !m_pCurve) return false;
  CZCurveCnsedObjInfo* pMember = GetMember(FindMember(pObject));
  if (!pMember || !pMember->m_bShown || !ComputeFreeSpace(*pMember)) return false;
  before = pMember->m_FreeBefore;
  after = pMember->m_FreeAfter;
  return true;
}

// Capture and cloning.

int CZCurveCns::CaptureCurrentState(int nKind, int32_t nParamID) {
  if (m_bDistributed || !m_pCurve) return 0;
  // Bit 1 captures the curve position and takes precedence when both bits are given. It may also
  // use up a position set by hand, as an evaluation would.
  if (nKind & 1) {
    UpdatePosition();
    return 1;
  }
  if (!(nKind & 2) || !m_bOrient || !m_pConstrained || !ParamIDsMatch(nParamID, kZPoseChannelAll)) return 0;
  CZVector3 t;
  if (m_bArcLength)
    m_pCurve->GetTangentAtLength(m_fPosition, m_nTangentSide, t);
  else
    m_pCurve->GetTangent(m_fPosition, m_nTangentSide, t);
  if (m_pCurveState) m_pCurveState->LocalToGlobalVectorInPlace(t);
  if (t.IsZero()) return 0;
  CZVector3 local;
  // Stores the tangent as seen from the object as its new aim axis, so that the object's present
  // orientation relative to the curve becomes the one to keep. A zero tangent or an unusable
  // result leaves the old axis in place and returns 0.
  m_pConstrained->GlobalToLocalVector(t, local);
  local.Normalize();
  if (!IsUsableVector(local)) return 0;
  m_AimAxis = local;
  return 1;
}

void CZCurveCns::CopySettingsTo(CZCurveCns& other) const {
  other.m_fPosition = m_fPosition;
  other.m_fMaxDistance = m_fMaxDistance;
  other.m_bTrack = m_bTrack;
  other.m_bArcLength = m_bArcLength;
  other.m_bAvoidOverlaps = m_bAvoidOverlaps;
  other.m_fSearchStep = m_fSearchStep;
  other.m_fReturnDistance = m_fReturnDistance;
  other.m_bHoldMembers = m_bHoldMembers;
  other.m_bCacheBoxes = m_bCacheBoxes;
  other.m_bOrient = m_bOrient;
  other.m_AimAxis = m_AimAxis;
  other.m_nTangentSide = m_nTangentSide;
  other.m_UpAxis = m_UpAxis;
  other.m_nUpMode = m_nUpMode;
  other.m_UpPoint = m_UpPoint;
  other.m_UpDirection = m_UpDirection;
  other.m_fSpare = m_fSpare;
}

IZConstraint* CZCurveCns::CloneTo(CZKinematicStateBase* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pFullKS = ZKindCast<CZFullKS>(pState);
  if (!pMgr || !pFullKS) return nullptr;
  IZPoseMixer* pMixer = pMgr->GetPoseMixer(pFullKS, kZClassCurveCnsLevelDefault, true);
  CZCurveCns* pClone = ZKindCast<CZCurveCns>(pMgr->CreateProcessor(kZClassCurveCns));
  if (!pClone) return nullptr;
  // Init goes first because GetComposite needs the clone's constrained state. The records are
  // built after the settings have been copied, and from the clone's own composite; they are not
  // shared with this constraint.
  pClone->Init(pFullKS, m_pCurveObject, pMixer);
  CopySettingsTo(*pClone);
  if (m_bDistributed) {
    CZCompositeObject* pComposite = pClone->GetComposite();
    if (pComposite && pComposite->GetClassID() == kZClassCompositeObject) {
      pClone->m_bDistributed = true;
      pClone->BuildMembers();
    }
  }
  // Overlap avoidance was copied along with the settings and has to go again if the clone could
  // not be distributed.
  if (!pClone->m_bDistributed) pClone->m_bAvoidOverlaps = false;
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

// Stream.

int CZCurveCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fPosition);
  if (nResult >= 0)
    nResult = stream.WriteFlags7(m_bTrack, m_bArcLength, m_bOrient, m_bCacheBoxes, m_bDistributed,
                                 m_bAvoidOverlaps, m_bHoldMembers);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMaxDistance);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSearchStep);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fReturnDistance);
  if (nResult >= 0) nResult = m_AimAxis.Write(stream);
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nTangentSide));
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nUpMode));
  if (nResult >= 0) nResult = m_UpAxis.Write(stream);
  if (nResult >= 0) nResult = m_UpPoint.Write(stream);
  if (nResult >= 0) nResult = m_UpDirection.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSpare);
  if (nResult >= 0) nResult = stream.WriteInt32(m_nLevel);
  return nResult;
}

int CZCurveCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  // Values are read into locals and stored after the last read has succeeded, so a broken stream
  // leaves this class's settings as they were. The starting values are what older layouts get for
  // fields they lack.
  float fPosition = 0.0f, fMaxDistance = 0.0f, fStep = m_fSearchStep, fReturn = m_fReturnDistance;
  float fSpare = 0.0f;
  bool bTrack = m_bTrack, bArc = m_bArcLength, bOrient = false, bCache = m_bCacheBoxes;
  bool bDistributed = false, bAvoid = false, bHold = m_bHoldMembers, bIgnored = false, bIgnored2 = false;
  CZVector3 aim, up = m_UpAxis, upPoint = m_UpPoint, upDirection = m_UpDirection;
  uint32_t nSide = static_cast<uint32_t>(m_nTangentSide), nMode = static_cast<uint32_t>(m_nUpMode);
  int32_t nLevel = 0;
  bool bHasLevel = false;
  if (stream.IsVersionOlderThan(1, 0, 814)) {
    float fIgnored = 0.0f;
    nResult = ZReadFiniteFloat(stream, fPosition);
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fIgnored);
    if (nResult >= 0) nResult = stream.ReadBool(bOrient);
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fMaxDistance);
    if (nResult >= 0) nResult = ZReadFiniteVector(stream, aim);
  } else {
    const bool b125 = !stream.IsVersionOlderThan(1, 5, 125);
    const bool b126 = !stream.IsVersionOlderThan(1, 5, 126);
    const bool b127 = !stream.IsVersionOlderThan(1, 5, 127);
    nResult = ZReadFiniteFloat(stream, fPosition);
    if (nResult >= 0) {
      // The flag groups differ in size and order between versions, so each layout needs its own
      // call; the ignored flags are read merely to keep the stream in step. Before 1.5.125 neither
      // distribution nor overlap avoidance was stored, and both stay false.
      if (b127)
        nResult = stream.ReadFlags7(bTrack, bArc, bOrient, bCache, bDistributed, bAvoid, bHold);
      else if (b126)
        nResult = stream.ReadFlags6(bTrack, bArc, bOrient, bIgnored, bDistributed, bAvoid);
      else if (b125)
        nResult = stream.ReadFlags7(bTrack, bArc, bOrient, bIgnored, bIgnored2, bDistributed, bAvoid);
      else
        nResult = stream.ReadFlags4(bTrack, bArc, bOrient, bIgnored);
    }
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fMaxDistance);
    if (nResult >= 0 && b127) nResult = ZReadFiniteFloat(stream, fStep);
    if (nResult >= 0 && b127) nResult = ZReadFiniteFloat(stream, fReturn);
    if (nResult >= 0) nResult = ZReadFiniteVector(stream, aim);
    if (nResult >= 0 && b126) {
      nResult = stream.ReadIndex(3, nSide);
      if (nResult >= 0) nResult = stream.ReadIndex(4, nMode);
      if (nResult >= 0) nResult = ZReadFiniteVector(stream, up);
      if (nResult >= 0) nResult = ZReadFiniteVector(stream, upPoint);
      if (nResult >= 0) nResult = ZReadFiniteVector(stream, upDirection);
    }
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fSpare);
    if (nResult >= 0 && !stream.IsVersionOlderThan(1, 5, 107)) {
      nResult = stream.ReadInt32(nLevel);
      bHasLevel = true;
    }
  }
  if (nResult < 0) return nResult;
  m_fPosition = fPosition;
  m_fMaxDistance = fMaxDistance > 0.0f ? fMaxDistance : 0.0f;
  m_fSearchStep = fStep > 0.0f ? fStep : 0.0f;
  m_fReturnDistance = fReturn;
  m_fSpare = fSpare;
  m_bTrack = bTrack;
  m_bArcLength = bArc;
  m_bOrient = bOrient;
  m_bCacheBoxes = bCache;
  // Set directly, without SetDistributed and its test for a composite. The records are not stored;
  // SyncMembers creates them at the next distributed evaluation.
  m_bDistributed = bDistributed;
  m_bAvoidOverlaps = bDistributed && bAvoid;
  m_bHoldMembers = bHold;
  // Zero vectors are refused as the setters refuse them.
  if (IsUsableVector(aim)) m_AimAxis = aim;
  if (IsUsableVector(up)) m_UpAxis = up;
  m_UpPoint = upPoint;
  if (IsUsableVector(upDirection)) m_UpDirection = upDirection;
  SetTangentSide(static_cast<int32_t>(nSide));
  SetUpMode(static_cast<int32_t>(nMode));
  // Streams without a level get one from the orientation flag, using the old level 5000 instead of
  // the 6000 that SetParamBool assigns today. A stored level is clamped to the valid range.
  if (bHasLevel)
    m_nLevel = ClampLevel(nLevel);
  else
    m_nLevel = bOrient ? kOldOrientLevel : kZClassCurveCnsLevelDefault;
  return kZOk;
}

int CZCurveCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pConstrained);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pCurveObject);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  return nResult;
}

int CZCurveCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pConstrained = nullptr;
  CZEntity* pCurveObject = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pConstrained);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pCurveObject);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  // All three references are required and checked before Init, so a failed read keeps the existing
  // binding. The curve and its state are looked up from the shape again by Init.
  CZFullKS* pState = ZKindCast<CZFullKS>(pConstrained);
  CZShape* pShape = ZKindCast<CZShape>(pCurveObject);
  IZPoseMixer* pPoseMixer = ZKindCast<IZPoseMixer>(pMixer);
  if (!pState || !pShape || !pPoseMixer) return kZReadError;
  Init(pState, pShape, pPoseMixer);
  return kZOk;
}
