/*
 * Computes an orientation that points an axis of the constrained entity at a target and adds it,
 * with the mix weight, to the pose mixer. An optional up point or up direction also fixes the roll
 * about that line; when it is off or degenerate, the shortest turn from the current rotation is
 * used. The aim and up axes are held in the entity's local space, need not have unit length, and
 * are normalized at evaluation. The axis codes are a view of these vectors and are not stored.
 */
#include "CZDirectionCns.h"

#include <cmath>
#include <initializer_list>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZProcessorStreamHelpers.h"

namespace {

constexpr int32_t kDefaultLevel = 6000;
// Used in place of kDefaultLevel for streams written before the level was saved, so loading such
// data gives 5000 and not the 6000 of a newly built constraint.
constexpr int32_t kOldLevel = 5000;
constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 999999;
constexpr uint32_t kUpModeCount = 4;

int32_t ClampLevel(int32_t n) {
  // Both the setter and the stream reader go through this, so 0 becomes 1 and 2000000 becomes
  // 999999.
  return n < kMinLevel ? kMinLevel : (n > kMaxLevel ? kMaxLevel : n);
}

bool IsUsableVector(const CZVector3& v) {
  return ZIsFiniteVector(v) && !v.IsZero();
}

// A unit vector whose length is 1 within the tolerance the frames allow.
bool IsUnitLength(const CZVector3& v) {
  // Applied to normalized cross products: parallel input vectors leave no direction to normalize,
  // and the result fails here. A NaN length fails too, since the comparison is then false.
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

// The code rule of the aim and up axes: 0..5 store that unit axis; 6 stores
// (1, 1, 1) unless the vector already is no unit axis; other codes are ignored.
void ApplyAxisCode(int32_t nCode, CZVector3& axis) {
  if (nCode >= 0 && nCode < kZAxisCodeOther) {
    ZAxisOfCode(nCode, axis);
  } else if (nCode == kZAxisCodeOther && ZAxisCodeOf(axis) != kZAxisCodeOther) {
    // Without the change to (1, 1, 1), a unit axis would still read back as its old code after 6
    // was set. An axis such as (0.5, 0.5, 0) already reads as 6 and is kept.
    axis.Set(1.0f, 1.0f, 1.0f);
  }
}

}  // namespace

int32_t ZAxisCodeOf(const CZVector3& v) {
  // The vector is compared as it is, without normalizing, so (1, 0, 0) gives 0 but (2, 0, 0) gives
  // kZAxisCodeOther.
  for (int32_t nCode = 0; nCode < kZAxisCodeOther; ++nCode) {
    CZVector3 axis;
    ZAxisOfCode(nCode, axis);
    if (v.IsNearlyEqual(axis, 0.001f)) return nCode;
  }
  return kZAxisCodeOther;
}

void ZAxisOfCode(int32_t nCode, CZVector3& out) {
  out.SetZero();
  if (nCode < 0 || nCode >= kZAxisCodeOther) return;
  // Codes 0 to 2 are the positive axes and 3 to 5 the negative ones. Code 4 has 4 % 3 = 1 and is
  // not below 3, giving (0, -1, 0). Codes outside the range leave the zero vector.
  out[nCode % 3] = nCode < 3 ? 1.0f : -1.0f;
}

CZDirectionCns::CZDirectionCns()
    : m_nLevel(kDefaultLevel),
      m_AimAxis(1.0f, 0.0f, 0.0f),
      m_UpAxis(0.0f, 1.0f, 0.0f),
      m_nUpMode(kZUpModeNone),
      m_UpDirection(0.0f, 1.0f, 0.0f) {}

// Binding.

void CZDirectionCns::SetUpMode(int32_t nMode) {
  // Out-of-range modes go to the nearest end, so the stream's spare value 3 becomes
  // kZUpModeDirection.
  m_nUpMode = nMode < kZUpModeNone ? kZUpModeNone : (nMode > kZUpModeDirection ? kZUpModeDirection : nMode);
}

void CZDirectionCns::SetLevel(int32_t nLevel) {
  m_nLevel = ClampLevel(nLevel);
}

// Parameters.

uint32_t CZDirectionCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamDirAimAxis:
    case kZParamDirUpAxis:
    case kZParamDirUpPoint:
    case kZParamDirUpDirection:
      return kZValueVct3;
    case kZParamDirAimAxisCode:
    case kZParamDirUpAxisCode:
    case kZParamDirUpMode:
      return kZValueLong;
    default:
      return CZConstraint::GetParamType(nParamID);
  }
}

int32_t CZDirectionCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamDirAimAxisCode:
      return ZAxisCodeOf(m_AimAxis);
    case kZParamDirUpAxisCode:
      return ZAxisCodeOf(m_UpAxis);
    case kZParamDirUpMode:
      return m_nUpMode;
    default:
      return CZConstraint::GetParamLong(nParamID, nSpace);
  }
}

void CZDirectionCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  switch (nParamID) {
    case kZParamDirAimAxisCode:
      ApplyAxisCode(nValue, m_AimAxis);
      break;
    case kZParamDirUpAxisCode:
      ApplyAxisCode(nValue, m_UpAxis);
      break;
    case kZParamDirUpMode:
      SetUpMode(nValue);
      break;
    default:
      CZConstraint::SetParamLong(nParamID, nSpace, nValue);
      break;
  }
}

void CZDirectionCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  switch (nParamID) {
    case kZParamDirAimAxis:
      // In space 3 the aim axis is exchanged in world coordinates, which needs the constrained
      // entity's rotation. Without that entity the local axis is returned unchanged. The up
      // vectors ignore the space.
      if (nSpace == 3 && m_pConstrained)
        m_pConstrained->LocalToGlobalVector(m_AimAxis, out);
      else
        out = m_AimAxis;
      break;
    case kZParamDirUpAxis:
      out = m_UpAxis;
      break;
    case kZParamDirUpPoint:
      out = m_UpPoint;
      break;
    case kZParamDirUpDirection:
      out = m_UpDirection;
      break;
    default:
      CZConstraint::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

void CZDirectionCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  switch (nParamID) {
    case kZParamDirAimAxis:
      if (!IsUsableVector(value)) return;
      if (nSpace == 3 && m_pConstrained) {
        CZVector3 local;
        m_pConstrained->GlobalToLocalVector(value, local);
        // The vector is tested again after the conversion, since the entity's transform may turn a
        // usable world vector into a zero or non-finite one. The old axis is kept in that case.
        if (IsUsableVector(local)) m_AimAxis = local;
      } else {
        m_AimAxis = value;
      }
      break;
    case kZParamDirUpAxis:
      if (IsUsableVector(value)) m_UpAxis = value;
      break;
    case kZParamDirUpPoint:
      // This is a position, so zero is a valid value and only finiteness is required. The axes and
      // the up direction must also be nonzero to define a direction.
      if (ZIsFiniteVector(value)) m_UpPoint = value;
      break;
    case kZParamDirUpDirection:
      if (IsUsableVector(value)) m_UpDirection = value;
      break;
    default:
      CZConstraint::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

// Graph.

void CZDirectionCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetStateInput(i, kZParamKSPosition, kZParamKSPosRot, ppEntity, pParamID);
}

void CZDirectionCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetMixerOutput(i, kZPoseChannelOrientation, ppEntity, pParamID);
}

int CZDirectionCns::Evaluate() {
  return EvaluateAim();
}

int CZDirectionCns::EvaluateAim() {
  if (!m_pConstrained || !m_pTarget || !m_pMixer) return kZNothingToDo;
  const CZVector3& p = m_pConstrained->GetPosition();
  const CZVector3 d = Normalized(m_pTarget->GetPosition() - p);
  const CZVector3 a = Normalized(m_AimAxis);
  if (m_nUpMode != kZUpModeNone) {
    const CZVector3 u = Normalized(m_nUpMode == kZUpModePoint ? m_UpPoint - p : m_UpDirection);
    // The side vector s is perpendicular to both the line and the up reference. If up runs along
    // the line, s has no direction, the roll is undefined and control falls through to the
    // shortest turn.
    const CZVector3 s = Normalized(Cross(d, u));
    if (IsUnitLength(s)) {
      CZOri target;
      target.SetAxes(d, Cross(s, d), s);
      const CZVector3 b = Normalized(m_UpAxis);
      const CZVector3 s2 = Normalized(Cross(a, b));
      if (IsUnitLength(s2)) {
        CZOri object;
        // The same construction from the local aim and up axes gives the object frame. Undoing it
        // and then applying the target frame carries a onto d. With aim (1, 0, 0) and up (0, 1, 0)
        // the object frame is the identity, so the target frame is the result.
        object.SetAxes(a, Cross(s2, a), s2);
        object.Invert();
        CZOri rotation;
        rotation.SetProduct(target, object);
        m_pMixer->AddOrientation(rotation, GetMixWeight());
        return kZOk;
      }
    }
  }
  // The tangent-only rule: the shortest turn of the aim axis onto the line.
  if (d.IsZero()) return kZNothingToDo;
  CZVector3 aim = a;
  // The aim axis is moved to world space with the current rotation, since d is a world direction.
  // The turn found between them is therefore relative to the present pose.
  m_pConstrained->LocalToGlobalVectorInPlace(aim);
  CZOri rotation, current;
  rotation.SetFromTo(aim, d);
  m_pConstrained->GetRotation(current);
  // The mixer channel takes a full orientation, so the current rotation is combined with the turn.
  // As a result the roll here follows from the current pose, unlike in the up branch.
  rotation.Prepend(current);
  m_pMixer->AddOrientation(rotation, GetMixWeight());
  return kZOk;
}

// Stores the present direction to the target as the local aim axis, so that the shortest-turn rule
// then has nothing to correct. An up mode may still change the roll. Returns 1 when the axis was
// stored and 0 when the parameter does not match, an entity is missing or there is no direction.
int CZDirectionCns::CaptureCurrentState(int /*nKind*/, int32_t nParamID) {
  bool bMatch = m_pMixer ? m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelAll)
                         : (nParamID == kZParamAll || nParamID == kZPoseChannelAll);
  if (!bMatch || !m_pConstrained || !m_pTarget) return 0;
  const CZVector3 d = m_pTarget->GetPosition() - m_pConstrained->GetPosition();
  if (d.IsZero()) return 0;
  CZVector3 local;
  m_pConstrained->GlobalToLocalVector(d, local);
  local.Normalize();
  if (!IsUsableVector(local)) return 0;
  m_AimAxis = local;
  return 1;
}

// Gizmo.

void CZDirectionCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pConstrained || !m_pTarget) return;
  if (IsParamChanged(kZParamDirAimAxis, 0))
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  const CZVector3& p = m_pConstrained->GetPosition();
  const CZVector3& t = m_pTarget->GetPosition();
  ZDrawSegment(pPort, p, t);
  // Equal positions give no direction from which to build the pyramid's frame.
  if (p == t) return;
  CZVector3 middle;
  CZOri turn;
  ZGizmoFrameBetween(p, t, &middle, &turn, nullptr);
  CZMatrix4 frame;
  frame.SetTRS(middle, turn, CZVector3(0.5f, 1.0f, 0.5f));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);
  // The size follows the distance: at 5 units apart it is 0.5. Push and pop keep the frame from
  // affecting whatever is drawn afterwards.
  ZDrawWirePyramid(pPort, 0.1f * (t - p).Length());
  pPort->PopMatrix();
}

// Stream.

int CZDirectionCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  // The order of these vectors must match ReadData. The test at the top of the loop also catches a
  // failure of the base class, and the one after the loop covers the last vector.
  for (const CZVector3* v : {&m_AimAxis, &m_UpAxis, &m_UpPoint, &m_UpDirection}) {
    if (nResult < 0) return nResult;
    nResult = v->Write(stream);
  }
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kUpModeCount, static_cast<uint32_t>(m_nUpMode));
  if (nResult < 0) return nResult;
  return stream.WriteInt32(m_nLevel);
}

int CZDirectionCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  CZVector3 aim;
  int32_t nLevel = kOldLevel;
  if (stream.IsVersionOlderThan(1, 5, 124)) {
    // The older layout has a float and a flag before the aim axis. They are read only to reach the
    // fields behind them, and the up settings keep their current values.
    float fIgnored = 0.0f;
    bool bIgnored = false;
    nResult = ZReadFiniteFloat(stream, fIgnored);
    if (nResult >= 0) nResult = stream.ReadBool(bIgnored);
    if (nResult >= 0) nResult = ZReadFiniteVector(stream, aim);
    // The level was added within the old layout: a 1.5.110 stream has it, while a 1.5.100 stream
    // keeps the 5000 set above.
    if (nResult >= 0 && !stream.IsVersionOlderThan(1, 5, 107)) nResult = stream.ReadInt32(nLevel);
    if (nResult < 0) return nResult;
    m_AimAxis = aim;
    m_nLevel = ClampLevel(nLevel);
    return kZOk;
  }
  // Everything is read into locals and stored only after the last read succeeds, so a broken
  // stream does not leave this class's fields half updated.
  CZVector3 up, upPoint, upDirection;
  uint32_t nMode = 0;
  nResult = ZReadFiniteVector(stream, aim);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, up);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, upPoint);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, upDirection);
  if (nResult >= 0) nResult = stream.ReadIndex(kUpModeCount, nMode);
  if (nResult >= 0) nResult = stream.ReadInt32(nLevel);
  if (nResult < 0) return nResult;
  m_AimAxis = aim;
  m_UpAxis = up;
  m_UpPoint = upPoint;
  m_UpDirection = upDirection;
  // The index has room for 4 values; the modes are 0..2.
  SetUpMode(static_cast<int32_t>(nMode));
  m_nLevel = ClampLevel(nLevel);
  return kZOk;
}
