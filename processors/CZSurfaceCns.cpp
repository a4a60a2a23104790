/*
 * Holds a point of a state on a surface, or within a maximum distance of it, and can also turn the
 * state so that an axis lies along the surface normal. Init must first bind the state, shape and
 * mixer. EvaluateSurface then works from m_FacePoint, which TrackFacePoint refreshes beforehand
 * while tracking is on, and adds the wanted pose with a weight to the mixer instead of writing the
 * state. Switching orientation or tracking changes the graph outputs, so those setters report to
 * the manager.
 */
#include "CZSurfaceCns.h"

#include <cmath>

#include "CZDirectionCns.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZShape.h"
#include "CZSurface.h"
#include "IZUniverseMgr.h"
#include "ZProcessorStreamHelpers.h"

namespace {

constexpr int32_t kPlaceLevel = 2000;
constexpr int32_t kOrientLevel = 6000;
constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 999999;
// Closer than this to its surface point the attachment point has no direction to keep.
constexpr float kMinPull = 1e-4f;

int32_t ClampLevel(int32_t n) {
  return n < kMinLevel ? kMinLevel : (n > kMaxLevel ? kMaxLevel : n);
}

bool IsUsableVector(const CZVector3& v) {
  return ZIsFiniteVector(v) && !v.IsZero();
}

}  // namespace

CZSurfaceCns::CZSurfaceCns()
    : m_nLevel(kPlaceLevel),
      m_AimAxis(1.0f, 0.0f, 0.0f),
      m_bOrient(false),
      m_fMaxDistance(0.0f),
      m_bTrack(true) {}

void CZSurfaceCns::Reset() {
  Unlink();
  m_pConstrained = nullptr;
  m_pSurfaceObject = nullptr;
  m_pSurface = nullptr;
  m_pSurfaceState = nullptr;
  m_pMixer = nullptr;
  CZConstraint::Reset();
}

// Binding.

void CZSurfaceCns::Init(CZFullKS* pConstrained, CZShape* pSurfaceObject, CZPoseMixer* pOutput) {
  // Registrations on the old entities are dropped before the pointers change. A shape whose
  // geometry is not a CZSurface leaves m_pSurface null, and EvaluateSurface then does nothing.
  Unlink();
  m_pConstrained = pConstrained;
  m_pSurfaceObject = pSurfaceObject;
  m_pSurface = pSurfaceObject ? ZKindCast<CZSurface>(pSurfaceObject->GetGeometry()) : nullptr;
  m_pSurfaceState = pSurfaceObject ? ZKindCast<CZFullKS>(pSurfaceObject->GetKinematicState()) : nullptr;
  m_pMixer = pOutput;
  Link();
}

void CZSurfaceCns::Link() {
  if (m_pConstrained) m_pConstrained->AddReaderProcessor(this);
  if (m_pSurfaceObject) m_pSurfaceObject->AddReaderProcessor(this);
  if (m_pSurface) m_pSurface->AddReaderProcessor(this);
  if (m_pSurfaceState) m_pSurfaceState->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZSurfaceCns::Unlink() {
  if (m_pConstrained) m_pConstrained->RemoveReaderProcessor(this);
  if (m_pSurfaceObject) m_pSurfaceObject->RemoveReaderProcessor(this);
  if (m_pSurface) m_pSurface->RemoveReaderProcessor(this);
  if (m_pSurfaceState) m_pSurfaceState->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

// Moves the writer registration from the old mixer to the new one. An entity that is not a pose
// mixer leaves the constraint without output, and EvaluateSurface idles until another is set.
int CZSurfaceCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pMixer = ZKindCast<CZPoseMixer>(pEntity);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
  return 1;
}

void CZSurfaceCns::TellInputsChanged() {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

void CZSurfaceCns::SetOrient(bool bOrient) {
  // An unchanged value leaves m_nLevel alone, so a level loaded by ReadData survives: with 3000
  // loaded and orientation on, setting it on again keeps 3000, while setting it off gives 2000.
  if (bOrient == m_bOrient) return;
  m_bOrient = bOrient;
  m_nLevel = bOrient ? kOrientLevel : kPlaceLevel;
  TellInputsChanged();
}

void CZSurfaceCns::SetTrack(bool bTrack) {
  if (bTrack == m_bTrack) return;
  m_bTrack = bTrack;
  // Output 1 of GetOutput exists only while tracking, so the manager has to hear of the change.
  TellInputsChanged();
}

IZConstraint* CZSurfaceCns::CloneTo(CZKinematicStateBase* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pConstrained = ZKindCast<CZFullKS>(pState);
  if (!pMgr || !pConstrained) return nullptr;
  CZSurfaceCns* pClone = ZKindCast<CZSurfaceCns>(pMgr->CreateProcessor(kZClassSurfaceCns));
  if (!pClone) return nullptr;
  pClone->Init(pConstrained, m_pSurfaceObject,
               ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pConstrained, kPlaceLevel, true)));
  pClone->m_AttachPoint = m_AttachPoint;
  pClone->m_AimAxis = m_AimAxis;
  pClone->m_FacePoint = m_FacePoint;
  pClone->m_bOrient = m_bOrient;
  pClone->m_fMaxDistance = m_fMaxDistance;
  pClone->m_bTrack = m_bTrack;
  // The clone joins the world last, once its binding is in place.
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

CZKinematicStateBase* CZSurfaceCns::GetConstrainedKS() {
  return m_pConstrained;
}

CZKinematicStateBase* CZSurfaceCns::GetReferenceKS() {
  return m_pSurfaceState;
}

int CZSurfaceCns::GetAllowedTranslation(CZTypedValue& value) {
  if (m_bTrack) {
    // Tracking follows wherever the object is moved.
    ZEmptyTypedValue(value);
    return kZLimitAlongSegment;
  }
  // With tracking off m_FacePoint no longer follows the object, so the attachment point's present
  // global position is reported as fixed. Without a bound state the point stays in local
  // coordinates.
  CZVector3 point = m_AttachPoint;
  if (m_pConstrained) m_pConstrained->LocalToGlobalPointInPlace(point);
  value.SetVector3(point);
  return kZLimitFixed;
}

// Algorithms.

void CZSurfaceCns::TrackFacePoint() {
  if (!m_pConstrained || !m_pSurface || !m_pSurfaceState) return;
  // The surface searches in its own frame, so the attachment point goes from the constrained
  // state's frame to global and from there into the surface state's frame.
  CZVector3 global, local;
  m_pConstrained->LocalToGlobalPoint(m_AttachPoint, global);
  m_pSurfaceState->GlobalToLocalPoint(global, local);
  m_pSurface->FindClosestFacePoint(local, m_FacePoint);
}

int CZSurfaceCns::Evaluate() {
  return EvaluateSurface();
}

int CZSurfaceCns::EvaluateSurface() {
  if (!m_pConstrained || !m_pSurface || !m_pSurfaceState || !m_pMixer) return kZNothingToDo;
  if (m_bTrack) TrackFacePoint();
  // A surface without faces gives no face to stay on.
  if (!(m_FacePoint[0] >= 0.0f)) return kZNothingToDo;
  // From here m_FacePoint names a face: the negated test above turns away a negative first
  // coordinate and also a NaN.
  CZVector3 a;
  m_pConstrained->LocalToGlobalPoint(m_AttachPoint, a);
  CZVector3 q;
  CZOri rotation;
  if (m_bOrient) {
    CZVector3 m;
    m_pSurface->GetFacePointAndNormal(m_FacePoint, q, m);
    m_pSurfaceState->LocalToGlobalNormalInPlace(m);
    CZVector3 aim = m_AimAxis;
    // The stored axis need not have unit length, such as the (1, 1, 1) set by SetParamLong.
    aim.Normalize();
    m_pConstrained->LocalToGlobalNormalInPlace(aim);
    CZOri current;
    m_pConstrained->GetRotation(current);
    // SetFromTo gives the turn from the present aim to the normal, and Prepend combines it with
    // the state's present rotation, so the object's own orientation is carried along. A zero or
    // non-finite direction has no such turn; the present rotation then goes to the mixer
    // unchanged.
    if (IsUsableVector(m) && IsUsableVector(aim)) {
      rotation.SetFromTo(aim, m);
      rotation.Prepend(current);
    } else {
      rotation.Assign(current);
    }
  } else {
    m_pSurface->GetFacePoint(m_FacePoint, q);
  }
  // Both branches give q in the surface's frame; it must be global before it is compared with a.
  m_pSurfaceState->LocalToGlobalPointInPlace(q);
  CZVector3 goal = q;
  // With a maximum of 2 and the point 5 away, the goal is q + d * 2 / 5, at 2 from q; at a
  // distance of 1.5 the goal is the point itself and the position stays. A maximum of 0 skips this
  // and draws the point right onto q.
  if (m_fMaxDistance > 0.0f) {
    const CZVector3 d = a - q;
    const float fLength = d.Length();
    if (fLength > m_fMaxDistance && fLength > kMinPull)
      goal = q + d * (m_fMaxDistance / fLength);
    else
      goal = a;
  }
  const float w = GetMixWeight();
  // The mixer takes the position of the state, not of the attachment point, so the state is
  // shifted by what the point lacks: state at x 10, point at 12 and goal at 11 give 9.
  m_pMixer->AddPosition(m_pConstrained->GetPosition() + (goal - a), w);
  if (m_bOrient) m_pMixer->AddOrientation(rotation, w);
  return kZOk;
}

// Graph.

void CZSurfaceCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pSurface;
      break;
    case 2:
      pEntity = m_pSurfaceState;
      break;
    case 3:
      pEntity = m_pConstrained;
      nParamID = kZParamKSPosition;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZSurfaceCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  if (i == 0) {
    // The channel must agree with what EvaluateSurface adds: orientation goes to the mixer only
    // when m_bOrient is set.
    pEntity = m_pMixer;
    nParamID = m_bOrient ? kZPoseChannelPosOri : kZPoseChannelPosition;
  } else if (i == 1 && m_bTrack) {
    // TrackFacePoint writes m_FacePoint, so while tracking the constraint lists its own parameter
    // as an output.
    pEntity = this;
    nParamID = kZParamSurfFacePoint;
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

// Parameters.

uint32_t CZSurfaceCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSurfAttachPoint:
    case kZParamSurfAimAxis:
    case kZParamSurfFacePoint:
      return kZValueVct3;
    case kZParamSurfAimAxisCode:
      return kZValueLong;
    case kZParamSurfOrient:
    case kZParamSurfTrack:
      return kZValueBool;
    case kZParamSurfMaxDistance:
      return kZValueFloat;
    default:
      return CZConstraint::GetParamType(nParamID);
  }
}

bool CZSurfaceCns::IsParamWritable(int32_t nParamID) {
  // The range test relies on the constraint's own IDs lying between these two. Two of them count
  // as writable, though the setters below also take the others.
  if (nParamID >= kZParamSurfAttachPoint && nParamID <= kZParamSurfTrack)
    return nParamID == kZParamSurfAttachPoint || nParamID == kZParamSurfMaxDistance;
  return CZConstraint::IsParamWritable(nParamID);
}

bool CZSurfaceCns::IsParamAnimatable(int32_t nParamID) {
  if (nParamID >= kZParamSurfAttachPoint && nParamID <= kZParamSurfTrack)
    return nParamID == kZParamSurfAttachPoint || nParamID == kZParamSurfMaxDistance;
  // Outside that range the base class is not asked: an ID other than kZParamAll counts as
  // animatable.
  return nParamID != kZParamAll;
}

bool CZSurfaceCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSurfOrient:
      return m_bOrient;
    case kZParamSurfTrack:
      return m_bTrack;
    default:
      return CZConstraint::GetParamBool(nParamID);
  }
}

void CZSurfaceCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamSurfOrient:
      SetOrient(bValue);
      break;
    case kZParamSurfTrack:
      SetTrack(bValue);
      break;
    default:
      CZConstraint::SetParamBool(nParamID, bValue);
      break;
  }
}

int32_t CZSurfaceCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSurfAimAxisCode) return ZAxisCodeOf(m_AimAxis);
  return CZConstraint::GetParamLong(nParamID, nSpace);
}

void CZSurfaceCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamSurfAimAxisCode) {
    CZConstraint::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // Codes below kZAxisCodeOther pick a named axis. kZAxisCodeOther itself carries no direction, so
  // it replaces a named axis by (1, 1, 1) but leaves an axis that already has this code as it is.
  if (nValue >= 0 && nValue < kZAxisCodeOther)
    ZAxisOfCode(nValue, m_AimAxis);
  else if (nValue == kZAxisCodeOther && ZAxisCodeOf(m_AimAxis) != kZAxisCodeOther)
    m_AimAxis.Set(1.0f, 1.0f, 1.0f);
}

float CZSurfaceCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSurfMaxDistance) return m_fMaxDistance;
  return CZConstraint::GetParamFloat(nParamID, nSpace);
}

void CZSurfaceCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamSurfMaxDistance) {
    CZConstraint::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // Without this test a NaN would fail the comparison below and store 0, which draws the point
  // right onto the surface.
  if (std::isnan(fValue)) return;
  // An infinite maximum never draws the point back: the same as no move.
  m_fMaxDistance = fValue > 0.0f ? fValue : 0.0f;
}

void CZSurfaceCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  // Space 3 asks for global values; without a bound state they stay local. The face point is given
  // as stored in either case.
  const bool bGlobal = nSpace == 3 && m_pConstrained;
  switch (nParamID) {
    case kZParamSurfAttachPoint:
      if (bGlobal)
        m_pConstrained->LocalToGlobalPoint(m_AttachPoint, out);
      else
        out = m_AttachPoint;
      break;
    case kZParamSurfAimAxis:
      out = m_AimAxis;
      if (bGlobal) m_pConstrained->LocalToGlobalNormalInPlace(out);
      break;
    case kZParamSurfFacePoint:
      out = m_FacePoint;
      break;
    default:
      CZConstraint::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

void CZSurfaceCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  const bool bGlobal = nSpace == 3 && m_pConstrained;
  switch (nParamID) {
    case kZParamSurfAttachPoint:
      if (!ZIsFiniteVector(value)) return;
      if (bGlobal)
        m_pConstrained->GlobalToLocalPoint(value, m_AttachPoint);
      else
        m_AttachPoint = value;
      break;
    case kZParamSurfAimAxis: {
      if (!IsUsableVector(value)) return;
      CZVector3 local = value;
      // A global axis is brought back by the inverse of the state's rotation. The result is tested
      // again, so a conversion that yields a zero or non-finite vector leaves the old axis in
      // place.
      if (bGlobal) {
        CZMatrix4 m;
        m_pConstrained->GetLocalToGlobalMatrix(m);
        local.SetInverseRotated(m, value);
      }
      if (IsUsableVector(local)) m_AimAxis = local;
      break;
    }
    case kZParamSurfFacePoint:
      if (ZIsFiniteVector(value)) m_FacePoint = value;
      break;
    default:
      CZConstraint::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

// Stream.

int CZSurfaceCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  if (nResult >= 0) nResult = m_AttachPoint.Write(stream);
  if (nResult >= 0) nResult = m_AimAxis.Write(stream);
  if (nResult >= 0) nResult = m_FacePoint.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFlags2(m_bOrient, m_bTrack);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMaxDistance);
  if (nResult >= 0) nResult = stream.WriteInt32(m_nLevel);
  return nResult;
}

int CZSurfaceCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  // Locals take the values first, in the order WriteData uses, so a stream that breaks off midway
  // leaves these fields as they were.
  CZVector3 attach, aim, face;
  bool bOrient = false, bTrack = false;
  float fMax = 0.0f;
  int32_t nLevel = kPlaceLevel;
  nResult = ZReadFiniteVector(stream, attach);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, aim);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, face);
  if (nResult >= 0) nResult = stream.ReadFlags2(bOrient, bTrack);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fMax);
  if (nResult >= 0) nResult = stream.ReadInt32(nLevel);
  if (nResult < 0) return nResult;
  m_AttachPoint = attach;
  m_AimAxis = aim;
  m_FacePoint = face;
  m_bOrient = bOrient;
  m_bTrack = bTrack;
  m_fMaxDistance = fMax > 0.0f ? fMax : 0.0f;
  // Taken from the stream and not derived from the orientation flag, so a level other than 2000 or
  // 6000 survives saving. Clamping turns 0 into 1 and 2000000 into 999999.
  m_nLevel = ClampLevel(nLevel);
  return kZOk;
}

int CZSurfaceCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pConstrained);
  // The surface and its state are not written, since Init finds both again through the shape.
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pSurfaceObject);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  return nResult;
}

int CZSurfaceCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pState = nullptr;
  CZEntity* pObject = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pState);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, CZShape::kClassID, &pObject);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  CZFullKS* pConstrained = ZKindCast<CZFullKS>(pState);
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  // All three are required, and Init runs after the test, so a refused stream leaves the former
  // binding and its registrations.
  if (!pConstrained || !pShape || !pPoseMixer) return kZReadError;
  Init(pConstrained, pShape, pPoseMixer);
  return kZOk;
}
