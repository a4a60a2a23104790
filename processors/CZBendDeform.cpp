/*
 * Bends a bound geometry in place: vertices on the positive y side of m_Frame wrap around a circle
 * in its x-y plane, and those past m_fLength continue as a straight tail. Init or Bind attaches
 * the geometry, NeedsUpdate tells whether work is due and Evaluate does it. A static pass records
 * its inputs through StoreApplied, and NeedsUpdate compares against that record. After Start,
 * Evaluate first runs UpdateDrag and UpdateRamp to drive m_fAngle, and Release makes the same path
 * fade the angle out.
 */
#include "CZBendDeform.h"

#include <cmath>

#include "CZCamera.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"
#include "ZPlatformServices.h"

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kDragStep = 0.174533f;  // ten degrees per unit of drag
constexpr uint32_t kReadWritePositions = 0x101;
constexpr int32_t kSpaceGlobal = 3;

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool IsFinite(const CZCoordFrame& frame) {
  if (!IsFinite(frame.m_Origin)) return false;
  const CZMatrix3& m = frame.m_Rotation.GetMatrix();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m.m_fM[r][c])) return false;
  return true;
}

// NaN fails both comparisons and comes back unchanged, so the setters filter it out first. With
// crossed limits the upper one wins: Clamp(0, 2, 1) gives 1.
float Clamp(float f, float fMin, float fMax) {
  if (f < fMin) f = fMin;
  if (f > fMax) f = fMax;
  return f;
}
}  // namespace

int32_t ZAxisPresetOf(const CZVector3& axis) {
  for (int32_t i = 0; i < 6; ++i)
    if (axis.IsNearlyEqual(ZAxisOfPreset(i), 0.001f)) return i;
  return 6;
}

// The remainder by 3 picks the component and the half picks the sign: preset 4 sets component 1 to
// -1. Any other index gives the zero vector, which SetAxis ignores.
CZVector3 ZAxisOfPreset(int32_t nPreset) {
  CZVector3 axis(0.0f, 0.0f, 0.0f);
  if (nPreset >= 0 && nPreset < 6) axis[nPreset % 3] = nPreset < 3 ? 1.0f : -1.0f;
  return axis;
}

// While m_bApplied is false the zeroed applied values are not compared. m_fLastRampTime starts at
// the largest float, so the first UpdateRamp takes no drag amount from a movement measured against
// the initial zero m_LastPoint.
CZBendDeform::CZBendDeform()
    : m_pGeometry(nullptr),
      m_pState(nullptr),
      m_fAngle(0.0f),
      m_fMinAngle(-kTwoPi),
      m_fMaxAngle(kTwoPi),
      m_fLength(5.0f),
      m_fAppliedAngle(0.0f),
      m_fAppliedMinAngle(0.0f),
      m_fAppliedMaxAngle(0.0f),
      m_fAppliedLength(0.0f),
      m_nAppliedRegenCount(0),
      m_bApplied(false),
      m_LastPoint(0.0f, 0.0f, 0.0f),
      m_DragDirection(0.0f, 0.0f, 0.0f),
      m_fReleaseAngle(0.0f),
      m_fIntensity(0.0f),
      m_fRampRate(0.0f),
      m_fRampInRate(0.5f),
      m_fRampOutRate(0.5f),
      m_fDragAmount(0.0f),
      m_fLastRampTime(3.4028235e38f),
      m_bInteractive(false),
      m_bReleasing(false),
      m_bDone(true) {
  m_Frame.m_Origin.Set(0.0f, 0.0f, 0.0f);
  m_AppliedFrame.m_Origin.Set(0.0f, 0.0f, 0.0f);
}

CZBendDeform::~CZBendDeform() {
  Unbind();
}

void CZBendDeform::Unbind() {
  LeaveGeometry(this, m_pGeometry);
  m_pGeometry = nullptr;
  m_pState = nullptr;
}

void CZBendDeform::Reset() {
  Unbind();
  CZGeomModifier::Reset();
}

// Leaves the old geometry before joining the new one. The state comes from the first owner that is
// a shape; with none, m_pState stays null and global centres are taken as local.
void CZBendDeform::Bind(CZGeometry* pGeometry) {
  Unbind();
  m_pGeometry = pGeometry;
  if (!pGeometry) return;
  for (int i = 0; i < pGeometry->GetOwnerCount(); ++i) {
    CZEntity* pOwner = pGeometry->GetOwnerAt(i);
    if (pOwner && pOwner->IsKindOf(kZClassShape)) {
      m_pState = static_cast<CZShape*>(pOwner)->GetKinematicState();
      break;
    }
  }
  JoinGeometry(this, pGeometry);
}

// The length becomes the bounding box's extent above y = 0: a box from -2 to 3 gives 3. A box that
// ends at or below zero gives 0, for which Evaluate bends nothing, and an empty box keeps the
// earlier length.
void CZBendDeform::Init(CZShape* pShape) {
  Unbind();
  if (!pShape || !pShape->GetGeometry()) return;
  m_pGeometry = pShape->GetGeometry();
  m_pState = pShape->GetKinematicState();
  const CZBox3D& box = m_pGeometry->GetBoundingBox();
  if (!box.IsEmpty()) m_fLength = box.m_Max[1] > 0.0f ? box.m_Max[1] : 0.0f;
  JoinGeometry(this, m_pGeometry);
}

void CZBendDeform::SetRampRates(float fIn, float fOut) {
  if (!std::isnan(fIn)) m_fRampInRate = Clamp(fIn, 0.0f, 1.0f);
  if (!std::isnan(fOut)) m_fRampOutRate = Clamp(fOut, 0.0f, 1.0f);
}

void CZBendDeform::Start() {
  m_bInteractive = true;
  m_fRampRate = m_fRampInRate;
  m_bReleasing = false;
  m_bDone = false;
}

// Returns true when there is nothing to fade. Otherwise the intensity jumps to 1 even if the ramp
// was only partly in: Evaluate scales m_fReleaseAngle by it, so the fade starts from the angle
// last reached.
bool CZBendDeform::Release() {
  m_fRampRate = -m_fRampOutRate;
  if (m_fIntensity > 0.0f) {
    m_bReleasing = true;
    m_fDragAmount = 0.0f;
    m_fIntensity = 1.0f;
    return false;
  }
  m_bDone = true;
  return true;
}

CZVector3 CZBendDeform::GetAxis() const {
  CZVector3 axis;
  m_Frame.m_Rotation.GetMatrix().GetColumn(2, axis);
  return axis;
}

// A zero or non-finite axis gives no direction and is ignored. Restarting from identity keeps
// earlier axis settings out of the new rotation.
void CZBendDeform::SetAxis(const CZVector3& axis) {
  if (!IsFinite(axis) || (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f)) return;
  m_Frame.m_Rotation.SetIdentity();
  m_Frame.m_Rotation.AlignAxis(2, axis);
}

// Parameters.

uint32_t CZBendDeform::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamBendCentre:
    case kZParamBendAxis:
      return 15;
    case kZParamBendAngle:
    case kZParamBendLength:
    case kZParamBendMinAngle:
    case kZParamBendMaxAngle:
      return 2;
    case kZParamBendAxisPreset:
      return 3;
    default:
      return CZGeomModifier::GetParamType(nParamID);
  }
}

int32_t CZBendDeform::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamBendAxisPreset) return ZAxisPresetOf(GetAxis());
  return CZGeomModifier::GetParamLong(nParamID, nSpace);
}

// Asking for 6 while a preset is active sets the diagonal (1, 1, 1), which matches no preset, so
// GetParamLong then answers 6. Values outside 0 to 6 are ignored.
void CZBendDeform::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamBendAxisPreset) {
    CZGeomModifier::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  if (nValue >= 0 && nValue < 6) {
    SetAxis(ZAxisOfPreset(nValue));
  } else if (nValue == 6) {
    // A custom axis stays as it is.
    if (ZAxisPresetOf(GetAxis()) != 6) SetAxis(CZVector3(1.0f, 1.0f, 1.0f));
  }
}

float CZBendDeform::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamBendAngle:
      return m_fAngle;
    case kZParamBendLength:
      return m_fLength;
    case kZParamBendMinAngle:
      return m_fMinAngle;
    case kZParamBendMaxAngle:
      return m_fMaxAngle;
    default:
      return CZGeomModifier::GetParamFloat(nParamID, nSpace);
  }
}

void CZBendDeform::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamBendAngle:
    case kZParamBendLength:
    case kZParamBendMinAngle:
    case kZParamBendMaxAngle:
      break;
    default:
      CZGeomModifier::SetParamFloat(nParamID, nSpace, fValue);
      return;
  }
  if (std::isnan(fValue)) return;
  switch (nParamID) {
    case kZParamBendAngle:
      m_fAngle = Clamp(fValue, m_fMinAngle, m_fMaxAngle);
      break;
    case kZParamBendLength:
      m_fLength = fValue > 0.0f ? fValue : 0.0f;
      break;
    // Each limit stops at the other: with a maximum of 1, a minimum of 2 is stored as 1.
    case kZParamBendMinAngle:
      m_fMinAngle = fValue < m_fMaxAngle ? fValue : m_fMaxAngle;
      break;
    case kZParamBendMaxAngle:
      m_fMaxAngle = fValue > m_fMinAngle ? fValue : m_fMinAngle;
      break;
    default:
      break;
  }
}

void CZBendDeform::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamBendCentre) {
    out = m_Frame.m_Origin;
    if (nSpace == kSpaceGlobal && m_pState) m_pState->LocalToGlobalPoint(m_Frame.m_Origin, out);
  } else if (nParamID == kZParamBendAxis) {
    out = GetAxis();
  } else {
    CZGeomModifier::GetParamVct3(nParamID, nSpace, out);
  }
}

void CZBendDeform::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamBendCentre) {
    if (!IsFinite(value)) return;
    m_Frame.m_Origin = value;
    if (nSpace == kSpaceGlobal && m_pState) m_pState->GlobalToLocalPoint(value, m_Frame.m_Origin);
  } else if (nParamID == kZParamBendAxis) {
    SetAxis(value);
  } else {
    CZGeomModifier::SetParamVct3(nParamID, nSpace, value);
  }
}

int CZBendDeform::GetParamManipKind(int32_t nParamID) {
  if (nParamID == kZParamBendCentre) return 1;
  if (nParamID == kZParamBendAngle || nParamID == kZParamBendMinAngle || nParamID == kZParamBendMaxAngle)
    return 10;
  return 0;
}

// Stream.

int CZBendDeform::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  if (nResult >= 0) nResult = m_Frame.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMinAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fMaxAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fLength);
  return nResult;
}

int CZBendDeform::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  if (nResult < 0) return nResult;
  // Read into locals first, so a failed or non-finite read leaves this class's own members as they
  // were. The base class has already read its part by then.
  CZCoordFrame frame;
  float fAngle = 0.0f, fMin = 0.0f, fMax = 0.0f, fLength = 0.0f, fDropped = 0.0f;
  nResult = frame.Read(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(fAngle);
  if (nResult >= 0) nResult = stream.ReadFloat(fMin);
  if (nResult >= 0) nResult = stream.ReadFloat(fMax);
  // Streams older than 1.0.804 hold one more float here. It must be consumed, or the length would
  // take its value.
  if (nResult >= 0 && stream.IsVersionOlderThan(1, 0, 804)) nResult = stream.ReadFloat(fDropped);
  if (nResult >= 0) nResult = stream.ReadFloat(fLength);
  if (nResult < 0) return nResult;
  if (!IsFinite(frame) || !std::isfinite(fAngle) || !std::isfinite(fMin) || !std::isfinite(fMax) ||
      !std::isfinite(fLength))
    return kZReadError;
  m_Frame = frame;
  m_fAngle = fAngle;
  m_fMinAngle = fMin;
  m_fMaxAngle = fMax;
  m_fLength = fLength;
  return nResult;
}

int CZBendDeform::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pGeometry);
}

int CZBendDeform::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pGeometry = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassGeometry, &pGeometry);
  if (nResult < 0) return nResult;
  Bind(static_cast<CZGeometry*>(pGeometry));
  return nResult;
}

// Evaluation.

void CZBendDeform::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i < 0 || i > 1) return;
  if (ppEntity) *ppEntity = i == 0 ? static_cast<CZEntity*>(this) : m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

void CZBendDeform::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

// An interactive bend is always due, because its ramp moves with time. A static one is due until
// first applied, when its geometry was or will be regenerated, or when a value differs from its
// applied copy.
bool CZBendDeform::NeedsUpdate() {
  if (!m_pGeometry) return false;
  if (m_bInteractive || !m_bApplied) return true;
  if (m_pGeometry->IsRegenerationPending()) return true;
  if (m_pGeometry->GetRegenCount() != m_nAppliedRegenCount) return true;
  if (m_fAngle != m_fAppliedAngle || m_fMinAngle != m_fAppliedMinAngle || m_fMaxAngle != m_fAppliedMaxAngle ||
      m_fLength != m_fAppliedLength)
    return true;
  return m_Frame.m_Origin != m_AppliedFrame.m_Origin || !m_Frame.m_Rotation.Equals(m_AppliedFrame.m_Rotation);
}

// An orthographic view uses the camera's axis 0, signed by the pointer's movement along it;
// otherwise the movement itself is the direction. Without a camera the last point and direction
// stay.
void CZBendDeform::UpdateDrag() {
  if (m_bReleasing) return;
  CZVector3 point;
  CZCamera* pCamera = UnprojectPointer(GetUniverseMgr(), point);
  if (!pCamera) return;
  CZVector3 delta = point - m_LastPoint;
  if (pCamera->IsOrthographic()) {
    m_DragDirection = CameraAxis(pCamera, 0);
    if (!(delta.Dot(m_DragDirection) > 0.0f)) m_DragDirection = -m_DragDirection;
  } else {
    m_DragDirection = delta;
  }
  m_LastPoint = point;
  m_DragDirection.Normalize();
}

void CZBendDeform::UpdateRamp() {
  const float fNow = ZTimeNowSeconds();
  if (m_fLastRampTime < fNow && !m_bReleasing) {
    CZVector3 x(1.0f, 0.0f, 0.0f), once, twice;
    m_Frame.RotateDirection(x, once);
    m_Frame.RotateDirection(once, twice);
    const float fAmount = m_DragDirection.Dot(twice);
    // An amount within 0.001 of zero keeps the previous one, so the last clear drag goes on
    // driving the angle.
    if (std::isfinite(fAmount) && !(fAmount > -0.001f && fAmount < 0.001f)) m_fDragAmount = fAmount;
  }
  if (!StepRamp(fNow, m_fLastRampTime, m_fRampRate, m_fIntensity)) {
    m_bReleasing = false;
    m_bDone = true;
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->PostUniverseEvent(this);
  }
}

int CZBendDeform::Evaluate() {
  if (!m_pGeometry) return kZOk;
  // A zero length would divide by zero in g below. Storing the values still marks a static bend as
  // applied, or NeedsUpdate would keep asking.
  if (!(m_fLength > 0.0f)) {
    StoreApplied();
    return kZOk;
  }
  if (m_bInteractive) {
    // UpdateDrag goes first because UpdateRamp projects the direction it leaves in
    // m_DragDirection.
    UpdateDrag();
    UpdateRamp();
    if (!(m_fIntensity > 0.0f)) return kZOk;
    // A drag adds to the angle at each evaluation: amount 1 at intensity 0.5 adds 0.087 radians. A
    // release scales the stored angle by the intensity: 2 radians at 0.25 gives 0.5.
    float fAngle = m_bReleasing ? m_fReleaseAngle - (1.0f - m_fIntensity) * m_fReleaseAngle
                                : m_fAngle + kDragStep * m_fDragAmount * m_fIntensity;
    m_fAngle = Clamp(fAngle, m_fMinAngle, m_fMaxAngle);
    // Frozen during a release, so that the fade scales a fixed angle and not its own last result.
    if (!m_bReleasing) m_fReleaseAngle = m_fAngle;
  }
  const float fAngle = m_fAngle;
  // Near zero the radius length / angle grows huge, 5000 for length 5 at 0.001, and px - R would
  // lose precision.
  if (fAngle > -0.001f && fAngle < 0.001f) {
    StoreApplied();
    return kZOk;
  }
  {
    CZDeclaredWriteAccess access(m_pGeometry, kReadWritePositions);
    const float fLength = m_fLength;
    const float g = fAngle / fLength;
    const float R = 1.0f / g;
    const float fEndCos = std::cos(fAngle), fEndSin = std::sin(fAngle);
    CZVector3 a0, a1, a2;
    const CZMatrix3& m = m_Frame.m_Rotation.GetMatrix();
    m.GetColumn(0, a0);
    m.GetColumn(1, a1);
    m.GetColumn(2, a2);
    const CZVector3 o = m_Frame.m_Origin;
    SZVertex* pVertices = m_pGeometry->GetVertices();
    const int32_t nCount = m_pGeometry->GetVertexCount();
    // The span from the first to the last vertex written is declared: on a
    // mesh the bent side is mostly one span, and the loop stays plain.
    int32_t nFirst = -1, nLast = -1;
    for (int32_t i = 0; i < nCount; ++i) {
      SZVertex& v = pVertices[i];
      const float dx = v.x - o[0], dy = v.y - o[1], dz = v.z - o[2];
      const float py = a1[0] * dx + a1[1] * dy + a1[2] * dz;
      // Vertices at or below the bend plane stay put. The bend starts there with angle 0, so both
      // sides meet without a step.
      if (!(py > 0.0f)) continue;
      if (nFirst < 0) nFirst = i;
      nLast = i;
      const float px = a0[0] * dx + a0[1] * dy + a0[2] * dz;
      const float pz = a2[0] * dx + a2[1] * dy + a2[2] * dz;
      float c, s, yr;
      if (py < fLength) {
        const float theta = g * py;
        c = std::cos(theta);
        s = std::sin(theta);
        yr = 0.0f;
      } else {
        // Past the length the rotation stays at the full angle and the vertex runs on straight by
        // yr.
        c = fEndCos;
        s = fEndSin;
        yr = py - fLength;
      }
      // Rotates about the circle's centre (R, 0). For a quarter turn over length 5, R is 3.183:
      // the point (0, 5) has xr = -3.183 and lands at (3.183, 3.183), while (0, 7) has yr = 2 and
      // lands at (5.183, 3.183).
      const float xr = px - R;
      const float nx = R + xr * c + yr * s;
      const float ny = -xr * s + yr * c;
      v.x = o[0] + a0[0] * nx + a1[0] * ny + a2[0] * pz;
      v.y = o[1] + a0[1] * nx + a1[1] * ny + a2[1] * pz;
      v.z = o[2] + a0[2] * nx + a1[2] * ny + a2[2] * pz;
    }
    // Both ends count: first 3 and last 9 declare 7 vertices, including unmoved ones between them.
    if (nFirst >= 0) m_pGeometry->DeclarePositionsWritten(nFirst, nLast - nFirst + 1);
  }
  // The write access has closed by now, so the regeneration count is read after the write has
  // ended.
  StoreApplied();
  return kZOk;
}

void CZBendDeform::StoreApplied() {
  // Also when nothing was bent, so that an unchanged static bend stays idle.
  if (m_bInteractive || !m_pGeometry) return;
  m_nAppliedRegenCount = m_pGeometry->GetRegenCount();
  m_fAppliedAngle = m_fAngle;
  m_fAppliedMinAngle = m_fMinAngle;
  m_fAppliedMaxAngle = m_fMaxAngle;
  m_fAppliedLength = m_fLength;
  m_AppliedFrame = m_Frame;
  m_bApplied = true;
}
