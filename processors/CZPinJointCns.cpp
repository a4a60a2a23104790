/*
 * Holds a child body to a parent body by a hinge, the X axis of a joint frame stored once in the
 * parent's local space and once in the child's. Each evaluation first settles the hinge angle,
 * from the child's current pose unless the angle is locked or was just set, then applies the
 * limits and hands the resulting child pose to the pose mixer with a weight. The setters for
 * global values change the parent's frame and recapture the child's from the current poses, so the
 * child does not jump; the setters for one side leave the other side alone. The angle, the set
 * mark and the at-limit mark carry over from one evaluation to the next, so whoever changes the
 * angle or a limit must keep the marks in step.
 */
#include "CZPinJointCns.h"

#include <cmath>
#include <utility>

#include "CZDirectionCns.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZVector2.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZKinematicRelations.h"
#include "ZProcessorStreamHelpers.h"
#include "ZScalarHelpers.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Limits stay within one full turn either way. A NaN fails both comparisons and comes back as it
// is, so SetAngle and SetLimit turn it away first.
float ClampTurn(float f) {
  return f < -kTwoPi ? -kTwoPi : (f > kTwoPi ? kTwoPi : f);
}

// Brings an angle into [-pi, pi] with at most one added or subtracted turn, which is enough
// because of the clamp: 4.0 becomes -2.28. Input beyond a full turn is cut to the turn and not
// reduced by its remainder, so 7.0 gives 0.
float Wrap(float f) {
  f = ClampTurn(f);
  if (f < -kPi) return f + kTwoPi;
  if (f > kPi) return f - kTwoPi;
  return f;
}

// An angle within [-pi, pi] moved into the half-plane of limits that lie on one side of 0.
float IntoLimitHalfPlane(float a, float fMin, float fMax) {
  // With limits 3 and 5, a measured -2 becomes 4.28, the same direction expressed in the numbers
  // the limits use. Limits on both sides of 0 leave the angle alone.
  if (fMin >= 0.0f && fMax >= 0.0f && a < 0.0f) return a + kTwoPi;
  if (fMin <= 0.0f && fMax <= 0.0f && a > 0.0f) return a - kTwoPi;
  return a;
}

CZOri AboutX(float fAngle) {
  CZOri r;
  r.SetAxisAngle(CZVector3(1.0f, 0.0f, 0.0f), fAngle);
  return r;
}

void SetCyan(IZGraphPort3D* pPort, bool bMarked) {
  CZJointCns::SetGizmoColor(pPort, bMarked, 0.5f, 1.0f, 1.0f);
}
void SetPink(IZGraphPort3D* pPort, bool bMarked) {
  CZJointCns::SetGizmoColor(pPort, bMarked, 1.0f, 0.5f, 1.0f);
}
void SetYellow(IZGraphPort3D* pPort, bool bMarked) {
  CZJointCns::SetGizmoColor(pPort, bMarked, 1.0f, 1.0f, 0.0f);
}

// Leaves one matrix on the port's stack; the caller pops it after drawing.
void PushFrame(IZGraphPort3D* pPort, const CZVector3& t, const CZOri& r, const CZVector3& s) {
  CZMatrix4 m;
  m.SetTRS(t, r, s);
  pPort->PushMatrix();
  pPort->MultMatrix(m);
}

}  // namespace

CZPinJointCns::CZPinJointCns()
    : m_fAngle(0.0f),
      m_bAngleSet(false),
      m_bLimits(false),
      m_fMinimum(-kTwoPi),
      m_fMaximum(kTwoPi),
      m_bAtLimit(false) {}

// Binding.

void CZPinJointCns::Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput, bool bCapture) {
  // The bodies must be bound first, as the capture below converts global values through them.
  Bind(pChild, pParent, pOutput);
  m_ParentFrame = CZCoordFrame();
  m_ChildFrame = CZCoordFrame();
  m_fAngle = 0.0f;
  m_bFree = true;
  m_bAngleSet = false;
  m_bLimits = false;
  m_fMinimum = -kTwoPi;
  m_fMaximum = kTwoPi;
  m_bAtLimit = false;
  // The starting pivot is halfway between the bodies: origins at (0,0,0) and (2,0,0) put it at
  // (1,0,0). CloneTo passes false, because it copies finished frames instead.
  if (bCapture && pChild && pParent) {
    SetPivotGlobal((pChild->GetPosition() + pParent->GetPosition()) * 0.5f);
    SetParentAxisFrameGlobal(CZOri());
  }
}

void CZPinJointCns::SwapParentChild(CZPoseMixer* pMixer) {
  std::swap(m_ParentFrame, m_ChildFrame);
  std::swap(m_pParent, m_pChild);
  // Seen from the other body the hinge turns the opposite way, so the limits change sign as well
  // as places: [-0.5, 1.0] becomes [-1.0, 0.5]. The old minimum is kept aside because the next
  // line overwrites it.
  const float fMin = m_fMinimum;
  m_fMinimum = -m_fMaximum;
  m_fMaximum = -fMin;
  m_bAtLimit = false;
  Retarget(this, m_pMixer, pMixer);
  TellInputsChanged();
}

// The copy hinges the given state to the same parent. Null comes back when there is no manager,
// when the state is not a CZFullKS, or when no processor can be created.
IZConstraint* CZPinJointCns::CloneTo(CZKinematicStateBase* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pChild = ZKindCast<CZFullKS>(pState);
  if (!pMgr || !pChild) return nullptr;
  CZPinJointCns* pClone = ZKindCast<CZPinJointCns>(pMgr->CreateProcessor(kZClassPinJointCns));
  if (!pClone) return nullptr;
  // Init resets the frames, angle, limits and marks, so it has to run before they are copied. The
  // clone joins the world last, once it is complete.
  pClone->Init(pChild, m_pParent, ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pChild, kZJointLevel, true)),
               false);
  pClone->m_ParentFrame = m_ParentFrame;
  pClone->m_ChildFrame = m_ChildFrame;
  pClone->m_fAngle = m_fAngle;
  pClone->m_bFree = m_bFree;
  pClone->m_bAngleSet = m_bAngleSet;
  pClone->m_bLimits = m_bLimits;
  pClone->m_fMinimum = m_fMinimum;
  pClone->m_fMaximum = m_fMaximum;
  pClone->m_bAtLimit = m_bAtLimit;
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

// Stores an angle that the next UpdateAngle must respect. Values within half a turn are first
// moved to the side the limits lie on; larger ones are kept as given, even beyond a full turn. NaN
// changes nothing.
void CZPinJointCns::SetAngle(float fAngle) {
  if (std::isnan(fAngle)) return;
  if (m_bLimits && fAngle >= -kPi && fAngle <= kPi)
    fAngle = IntoLimitHalfPlane(fAngle, m_fMinimum, m_fMaximum);
  m_fAngle = fAngle;
  m_bAtLimit = false;
  // Without this mark the next UpdateAngle would measure the child's old pose and overwrite the
  // value just set.
  m_bAngleSet = true;
}

// The clamped value is what gets compared, so writing 10 to a limit already at 2 pi counts as no
// change and keeps the at-limit mark. The order of minimum and maximum is not enforced here.
void CZPinJointCns::SetLimit(float& fLimit, float fValue) {
  if (std::isnan(fValue)) return;
  const float fStored = ClampTurn(fValue);
  if (fStored != fLimit) m_bAtLimit = false;
  fLimit = fStored;
}

// Without a parent the parent frame is taken to be in global space. Recapturing the child's pivot
// makes both pivots meet at the new point, so the child keeps its position.
void CZPinJointCns::SetPivotGlobal(const CZVector3& point) {
  if (!ZIsFiniteVector(point)) return;
  if (m_pParent)
    m_pParent->GlobalToLocalPoint(point, m_ParentFrame.m_Origin);
  else
    m_ParentFrame.m_Origin = point;
  RecaptureChildPivot();
}

// Carries the parent's pivot to global space and from there into the child's space, using the
// poses as they are now.
void CZPinJointCns::RecaptureChildPivot() {
  if (!m_pChild) return;
  CZVector3 global = m_ParentFrame.m_Origin;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(global);
  m_pChild->GlobalToLocalPoint(global, m_ChildFrame.m_Origin);
}

void CZPinJointCns::SetParentAxisFrameGlobal(const CZOri& rotation) {
  if (!ZIsFiniteOri(rotation)) return;
  CZFullKS::ToLocalRotation(m_pParent, rotation, m_ParentFrame.m_Rotation);
  RecaptureChildAxisFrame();
}

// The direction is brought into the parent's space, and the parent's frame is turned until its X
// axis, index 0, lies along it.
void CZPinJointCns::SetHingeAxisGlobal(const CZVector3& direction) {
  if (!IsUsableDirection(direction)) return;
  CZOri parent;
  Rotation(m_pParent, parent);
  CZVector3 local;
  parent.InverseRotate(direction, local);
  m_ParentFrame.m_Rotation.AlignAxis(0, local);
  RecaptureChildAxisFrame();
}

// Solves child * childFrame = parent * parentFrame * turn(angle) for the child's frame. With both
// bodies unrotated, a default parent frame and an angle of 0.5, the child's frame becomes a turn
// of 0.5 about X. The present pose therefore measures as the stored angle, and changing the axis
// does not move the child.
void CZPinJointCns::RecaptureChildAxisFrame() {
  if (!m_pChild) return;
  CZOri parent, child, h, global;
  Rotation(m_pParent, parent);
  m_pChild->GetRotation(child);
  h.SetProduct(m_ParentFrame.m_Rotation, AboutX(m_fAngle));
  global.SetProduct(parent, h);
  child.Invert();
  m_ChildFrame.m_Rotation.SetProduct(child, global);
}

// Algorithms.

void CZPinJointCns::UpdateAngle() {
  float t = m_fAngle;
  // The set mark is used up here, so a set angle overrides the measurement for one call only.
  if (!m_bFree || m_bAngleSet || !m_pChild || !m_pParent) {
    m_bAngleSet = false;
  } else {
    CZOri parent, child, a, b, s, s2;
    m_pParent->GetRotation(parent);
    m_pChild->GetRotation(child);
    // Both joint frames in global space; they coincide, apart from the hinge angle, when the joint
    // is satisfied.
    a.SetProduct(parent, m_ParentFrame.m_Rotation);
    b.SetProduct(child, m_ChildFrame.m_Rotation);
    // The child's frame is corrected first by the rotation derived from the two pivots, then by
    // the one that brings its X axis onto the parent's. Its X axis must be read after the first
    // correction. Once the X axes agree, both Y axes are perpendicular to the hinge and the angle
    // between them is pure hinge rotation, free of any tilt of the child.
    ZRotationBetweenPoints(m_ParentFrame.m_Origin, m_pParent, m_ChildFrame.m_Origin, m_pChild, s);
    b.Append(s);
    CZVector3 ax, bx, ay, by;
    a.GetXAxis(ax);
    b.GetXAxis(bx);
    s2.SetFromTo(bx, ax);
    b.Append(s2);
    a.GetYAxis(ay);
    b.GetYAxis(by);
    const float d = ay.GetSignedAngle(by, ax);
    // A match with the stored angle keeps the stored number, which avoids creep and preserves the
    // turn it is on: a stored 6.0 wraps to -0.2832, so a measured -0.2832 leaves 6.0 in place.
    if (std::fabs(d - Wrap(m_fAngle)) < 1e-4f) {
      t = m_fAngle;
    } else if (m_bLimits) {
      const float g = d < -kPi ? -kPi : (d > kPi ? kPi : d);
      t = IntoLimitHalfPlane(g, m_fMinimum, m_fMaximum);
    } else {
      // The one of d and d +- 2 pi nearest to the current angle, so the
      // angle follows the child continuously up to a full turn.
      const float c = ClampTurn(m_fAngle);
      t = d;
      // With a current angle of 3.0 and a measured -3.1, the candidate 3.18 is only 0.18 away, so
      // the angle passes pi without a jump.
      if (d < 0.0f) {
        if (std::fabs(d + kTwoPi - c) < std::fabs(d - c)) t = d + kTwoPi;
      } else if (d > 0.0f) {
        if (std::fabs(d - kTwoPi - c) < std::fabs(d - c)) t = d - kTwoPi;
      } else {
        // A measured 0 may mean no turn or a full turn either way, so all three are tried. From
        // 6.0 the choice is 2 pi, which is 0.28 away.
        float fBest = std::fabs(c);
        if (std::fabs(kTwoPi - c) < fBest) {
          t = kTwoPi;
          fBest = std::fabs(kTwoPi - c);
        }
        if (std::fabs(-kTwoPi - c) < fBest) t = -kTwoPi;
      }
    }
  }
  if (m_bLimits) {
    const float r = Wrap(t);
    const float lo = Wrap(m_fMinimum);
    const float hi = Wrap(m_fMaximum);
    // The comparison uses wrapped angles, which cannot express a range of a full turn: -2 pi and 2
    // pi both wrap to 0. Such a range is therefore accepted outright.
    if (std::fabs(m_fMaximum - m_fMinimum) >= kTwoPi || ZIsAngleBetween(r, lo, hi)) {
      m_bAtLimit = t == m_fMinimum || t == m_fMaximum;
    } else if (m_bAtLimit) {
      t = ClampTurn(m_fAngle);
    } else {
      // The first time outside, the nearer end wins, measured around the circle: with limits 0 and
      // 1, an angle of 1.5 goes to 1. A tie goes to the maximum.
      t = std::fabs(ZAngleDelta(r, lo)) < std::fabs(ZAngleDelta(r, hi)) ? m_fMinimum : m_fMaximum;
      m_bAtLimit = true;
    }
  }
  m_fAngle = t;
}

// Computes where the child belongs and adds that pose to the mixer; the child itself is not
// written here. Both bodies and the mixer are required.
int CZPinJointCns::Evaluate() {
  if (!m_pChild || !m_pParent || !m_pMixer) return kZNothingToDo;
  UpdateAngle();
  CZOri parent, h, r;
  m_pParent->GetRotation(parent);
  h.SetProduct(m_ParentFrame.m_Rotation, AboutX(m_fAngle));
  h.Append(parent);
  // Removing the child's frame from the target joint frame leaves the child body's own rotation:
  // parent * parentFrame * turn(angle) * inverse(childFrame).
  r.SetDifference(h, m_ChildFrame.m_Rotation);
  const CZVector3& scale = m_pChild->GetScale();
  const CZVector3& c = m_ChildFrame.m_Origin;
  // The child's pivot is stored unscaled, so it is scaled before being rotated. With no rotation,
  // pivot (1,0,0), scale (2,1,1) and the parent's pivot at (5,0,0), the child's origin goes to
  // (3,0,0).
  CZVector3 v(c[0] * scale[0], c[1] * scale[1], c[2] * scale[2]);
  r.RotateInPlace(v);
  CZVector3 p;
  m_pParent->LocalToGlobalPoint(m_ParentFrame.m_Origin, p);
  const float w = GetMixWeight();
  m_pMixer->AddPosition(p - v, w);
  m_pMixer->AddOrientation(r, w);
  return kZOk;
}

// With the lowest bit of nKind set, the pose is taken up as a new angle and the frames stay.
// Otherwise the child's side is recaptured, except for a chain member, which reports 0 and changes
// nothing.
int CZPinJointCns::CaptureCurrentState(int nKind, int32_t nParamID) {
  if (nKind & 1) {
    UpdateAngle();
    return 1;
  }
  if (m_bChainMember) return 0;
  return RecaptureChild(nKind, nParamID);
}

// Graph.

int CZPinJointCns::GetAllowedTranslation(CZTypedValue& value) {
  CZVector3 pivot = m_ChildFrame.m_Origin;
  if (m_pChild) m_pChild->LocalToGlobalPointInPlace(pivot);
  value.SetVector3(pivot);
  return kZLimitFixed;
}

int CZPinJointCns::GetAllowedRotation(CZTypedValue& value) {
  CZVector3 axis;
  m_ChildFrame.m_Rotation.GetXAxis(axis);
  if (m_pChild) m_pChild->LocalToGlobalVectorInPlace(axis);
  value.SetVector3(axis);
  return kZLimitAlongAxis;
}

// Parameters.

uint32_t CZPinJointCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPinParentPivot:
    case kZParamPinChildPivot:
    case kZParamPinParentAxisX:
    case kZParamPinChildAxisX:
    case kZParamPinPivotGlobal:
    case kZParamPinHingeAxisGlobal:
      return kZValueVct3;
    case kZParamPinParentAxisFrame:
    case kZParamPinChildAxisFrame:
    case kZParamPinParentAxisFrameGlobal:
      return kZValueOri;
    case kZParamPinFree:
    case kZParamPinLimits:
      return kZValueBool;
    case kZParamPinAngle:
    case kZParamPinMinimum:
    case kZParamPinMaximum:
      return kZValueFloat;
    case kZParamPinRange:
      return kZValueVct2;
    case kZParamPinHingePreset:
      return kZValueLong;
    default:
      return CZJointCns::GetParamType(nParamID);
  }
}

bool CZPinJointCns::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && !pMgr->IsStructureEditable()) return false;
  // A parameter counts as this class's own when its ID is in the range and its type differs from
  // what the base reports. A new parameter needs a case in GetParamType, or it falls through to
  // the base's answer.
  if (nParamID >= kZParamPinParentPivot && nParamID <= kZParamPinHingePreset &&
      GetParamType(nParamID) != CZJointCns::GetParamType(nParamID))
    return true;
  return CZJointCns::IsParamWritable(nParamID);
}

// The child's side is kept out of manipulation, as the global setters derive it from the parent's
// side. This does not affect whether it is writable.
bool CZPinJointCns::IsParamManipulable(int32_t nParamID) {
  return nParamID != kZParamPinChildPivot && nParamID != kZParamPinChildAxisFrame &&
         nParamID != kZParamPinChildAxisX;
}

int CZPinJointCns::GetParamManipKind(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPinParentAxisFrame:
    case kZParamPinChildAxisFrame:
    case kZParamPinParentAxisFrameGlobal:
      return 9;
    case kZParamPinParentPivot:
    case kZParamPinChildPivot:
    case kZParamPinPivotGlobal:
      return 1;
    default:
      return 0;
  }
}

// Pairs each axis frame with the pivot belonging to the same side, or with the global pivot for
// the global frame.
int32_t CZPinJointCns::PivotParamOf(int32_t nParamID) const {
  switch (nParamID) {
    case kZParamPinParentAxisFrame:
      return kZParamPinParentPivot;
    case kZParamPinChildAxisFrame:
      return kZParamPinChildPivot;
    case kZParamPinParentAxisFrameGlobal:
      return kZParamPinPivotGlobal;
    default:
      return kZParamNone;
  }
}

bool CZPinJointCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPinFree:
      return m_bFree;
    case kZParamPinLimits:
      return m_bLimits;
    default:
      return CZJointCns::GetParamBool(nParamID);
  }
}

void CZPinJointCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamPinFree:
      SetFree(bValue);
      break;
    case kZParamPinLimits:
      m_bLimits = bValue;
      break;
    default:
      CZJointCns::SetParamBool(nParamID, bValue);
      break;
  }
}

// The preset is not stored but read off the current axis, so it follows every change to the
// parent's frame.
int32_t CZPinJointCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID != kZParamPinHingePreset) return CZJointCns::GetParamLong(nParamID, nSpace);
  CZVector3 x;
  m_ParentFrame.m_Rotation.GetXAxis(x);
  return ZAxisCodeOf(x);
}

void CZPinJointCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamPinHingePreset) {
    CZJointCns::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  CZVector3 d;
  // Codes below kZAxisCodeOther select an axis. Choosing kZAxisCodeOther moves a preset axis to
  // the diagonal, but leaves an axis that is already off the presets as it is. Values outside the
  // codes are ignored.
  if (nValue >= 0 && nValue < kZAxisCodeOther) {
    ZAxisOfCode(nValue, d);
  } else if (nValue == kZAxisCodeOther && GetParamLong(nParamID, nSpace) != kZAxisCodeOther) {
    d.Set(1.0f, 1.0f, 1.0f);
  } else {
    return;
  }
  SetHingeAxisGlobal(d);
}

float CZPinJointCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamPinAngle:
      return m_fAngle;
    case kZParamPinMinimum:
      return m_fMinimum;
    case kZParamPinMaximum:
      return m_fMaximum;
    default:
      return CZJointCns::GetParamFloat(nParamID, nSpace);
  }
}

void CZPinJointCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamPinAngle:
      SetAngle(fValue);
      break;
    case kZParamPinMinimum:
      SetLimit(m_fMinimum, fValue);
      break;
    case kZParamPinMaximum:
      SetLimit(m_fMaximum, fValue);
      break;
    default:
      CZJointCns::SetParamFloat(nParamID, nSpace, fValue);
      break;
  }
}

void CZPinJointCns::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamPinRange)
    out.Set(m_fMinimum, m_fMaximum);
  else
    CZJointCns::GetParamVct2(nParamID, nSpace, out);
}

void CZPinJointCns::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID != kZParamPinRange) {
    CZJointCns::SetParamVct2(nParamID, nSpace, value);
    return;
  }
  // Each half is checked by itself: a NaN in one leaves that limit unchanged while the other is
  // still stored.
  SetLimit(m_fMinimum, value[0]);
  SetLimit(m_fMaximum, value[1]);
}

void CZPinJointCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamPinParentPivot:
      GetPivot(m_ParentFrame.m_Origin, m_pParent, bGlobal, out);
      break;
    case kZParamPinChildPivot:
      GetPivot(m_ChildFrame.m_Origin, m_pChild, bGlobal, out);
      break;
    // The two axis parameters are given in their body's local space whatever nSpace says; the
    // global hinge axis has its own parameter.
    case kZParamPinParentAxisX:
      m_ParentFrame.m_Rotation.GetXAxis(out);
      break;
    case kZParamPinChildAxisX:
      m_ChildFrame.m_Rotation.GetXAxis(out);
      break;
    case kZParamPinPivotGlobal:
      GetGizmoPosition(out);
      break;
    case kZParamPinHingeAxisGlobal: {
      CZOri parent;
      Rotation(m_pParent, parent);
      CZVector3 x;
      m_ParentFrame.m_Rotation.GetXAxis(x);
      parent.Rotate(x, out);
      break;
    }
    default:
      CZJointCns::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

void CZPinJointCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamPinParentPivot:
      SetPivot(m_ParentFrame.m_Origin, m_pParent, bGlobal, value);
      break;
    case kZParamPinChildPivot:
      SetPivot(m_ChildFrame.m_Origin, m_pChild, bGlobal, value);
      break;
    case kZParamPinParentAxisX:
      // Turns this side's frame without recapturing the other, so the next evaluation moves the
      // child to fit. The global pivot and hinge axis below recapture the child's side instead.
      if (IsUsableDirection(value)) m_ParentFrame.m_Rotation.AlignAxis(0, value);
      break;
    case kZParamPinChildAxisX:
      if (IsUsableDirection(value)) m_ChildFrame.m_Rotation.AlignAxis(0, value);
      break;
    case kZParamPinPivotGlobal:
      SetPivotGlobal(value);
      break;
    case kZParamPinHingeAxisGlobal:
      SetHingeAxisGlobal(value);
      break;
    default:
      CZJointCns::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

void CZPinJointCns::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamPinParentAxisFrame:
      GetFrame(m_ParentFrame.m_Rotation, m_pParent, bGlobal, out);
      break;
    case kZParamPinChildAxisFrame:
      GetFrame(m_ChildFrame.m_Rotation, m_pChild, bGlobal, out);
      break;
    case kZParamPinParentAxisFrameGlobal:
      GetGizmoOrientation(out);
      break;
    default:
      CZJointCns::GetParamOri(nParamID, nSpace, out);
      break;
  }
}

void CZPinJointCns::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  // Checked before the switch, so a non-finite rotation does not reach the base class either.
  if (!ZIsFiniteOri(value)) return;
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamPinParentAxisFrame:
      SetFrame(m_ParentFrame.m_Rotation, m_pParent, bGlobal, value);
      break;
    case kZParamPinChildAxisFrame:
      SetFrame(m_ChildFrame.m_Rotation, m_pChild, bGlobal, value);
      break;
    case kZParamPinParentAxisFrameGlobal:
      SetParentAxisFrameGlobal(value);
      break;
    default:
      CZJointCns::SetParamOri(nParamID, nSpace, value);
      break;
  }
}

// Gizmo.

float CZPinJointCns::GizmoSizeA() const {
  return GizmoSize(m_pChild, m_pParent, 0.3f);
}

void CZPinJointCns::GetGizmoPosition(CZVector3& out) {
  out = m_ParentFrame.m_Origin;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(out);
}

// Gives parent * parentFrame: the joint frame at angle 0, without the current hinge angle.
void CZPinJointCns::GetGizmoOrientation(CZOri& out) {
  Rotation(m_pParent, out);
  out.Prepend(m_ParentFrame.m_Rotation);
}

// The box is in the joint frame and must follow the proportions used in DrawGizmo: the axis line
// reaches 1.1 a each way, the angle arc 0.5 a and the limit arc 0.75 a. A chain member draws no
// axis or cylinder, so a thin slab around the arcs is enough.
void CZPinJointCns::UpdateGizmoBounds() {
  const float a = GizmoSizeA();
  const float l = 2.2f * a;
  const float r = m_bLimits ? 0.75f * a : 0.5f * a;
  if (m_bChainMember)
    m_GizmoBounds.SetFromPoints(CZVector3(-0.1f * r, -r, -r), CZVector3(0.1f * r, r, r));
  else
    m_GizmoBounds.SetFromPoints(CZVector3(-0.5f * l, -r, -r), CZVector3(0.5f * l, r, r));
  m_bGizmoBoundsStale = false;
}

void CZPinJointCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort) return;
  const float a = GizmoSizeA();
  const CZVector3 one(1.0f, 1.0f, 1.0f);
  CZVector3 position;
  CZOri orientation;
  GetGizmoPosition(position);
  GetGizmoOrientation(orientation);
  // From here on coordinates are in the joint frame, with the hinge along X. This matrix and that
  // of the arc plane stay pushed until the two pops at the end.
  PushFrame(pPort, position, orientation, one);

  if (!m_bChainMember) {
    SetCyan(pPort, IsParamChanged(kZParamPinHingeAxisGlobal, 0));
    ZDrawSegment(pPort, CZVector3(-1.1f * a, 0.0f, 0.0f), CZVector3(1.1f * a, 0.0f, 0.0f));
    CZOri down;
    down.SetEuler(0.0f, 0.0f, -0.5f * kPi);
    PushFrame(pPort, CZVector3(1.1f * a, 0.0f, 0.0f), down, CZVector3(0.5f, 1.0f, 0.5f));
    ZDrawWirePyramid(pPort, 0.22f * a);
    pPort->PopMatrix();
    // The cylinder around the hinge: circles in the YZ plane.
    SetCyan(pPort, false);
    CZOri toX;
    toX.SetEuler(0.0f, 0.5f * kPi, 0.0f);
    for (float x : {-0.75f * a, 0.75f * a}) {
      PushFrame(pPort, CZVector3(x, 0.0f, 0.0f), toX, one);
      ZDrawCircle(pPort, 0.25f * a, 48);
      pPort->PopMatrix();
    }
    // Ten lines parallel to the hinge, 36 degrees apart, join the two circles.
    for (int i = 0; i < 10; ++i) {
      const float t = kTwoPi * float(i) / 10.0f;
      const float y = 0.25f * a * std::cos(t), z = 0.25f * a * std::sin(t);
      ZDrawSegment(pPort, CZVector3(-0.75f * a, y, z), CZVector3(0.75f * a, y, z));
    }
  }

  const bool bAngleMarked = IsParamChanged(kZParamPinAngle, 0);
  SetPink(pPort, bAngleMarked);
  ZDrawSegment(pPort, CZVector3(), CZVector3(0.0f, 0.5f * a, 0.0f));
  if (m_pChild) {
    CZOri child;
    m_pChild->GetRotation(child);
    // The child's Y axis is found in global space and turned back into the pushed joint frame.
    // Next to the fixed line along +Y it shows the actual hinge angle, which can differ from the
    // stored one before the pose is applied.
    child.Prepend(m_ChildFrame.m_Rotation);
    CZVector3 y;
    child.GetYAxis(y);
    orientation.InverseRotateInPlace(y);
    ZDrawSegment(pPort, CZVector3(), y * (0.5f * a));
  }

  // Arcs in the plane perpendicular to the hinge: the YZ plane, angle 0 along +Y.
  CZOri plane;
  // Maps the drawing plane's X to the joint's Y and its Y to the joint's Z, so cosine and sine
  // place an angle directly: pi / 2 points along the joint's Z.
  plane.SetAxes(CZVector3(0.0f, 1.0f, 0.0f), CZVector3(0.0f, 0.0f, 1.0f), CZVector3(1.0f, 0.0f, 0.0f));
  PushFrame(pPort, CZVector3(), plane, one);
  if (m_bLimits) {
    const bool bRange = IsParamChanged(kZParamPinRange, 0);
    const float r = 0.75f * a;
    SetYellow(pPort, bRange || IsParamChanged(kZParamPinMinimum, 0));
    ZDrawSegment(pPort, CZVector3(), CZVector3(r * std::cos(m_fMinimum), r * std::sin(m_fMinimum), 0.0f));
    SetYellow(pPort, bRange || IsParamChanged(kZParamPinMaximum, 0));
    ZDrawSegment(pPort, CZVector3(), CZVector3(r * std::cos(m_fMaximum), r * std::sin(m_fMaximum), 0.0f));
    SetYellow(pPort, bRange);
    // A maximum below the minimum means a range running through pi. Adding a turn keeps the arc
    // going forward: 3 to -3 is drawn from 3 to 3.28.
    ZDrawArc(pPort, r, m_fMinimum, m_fMaximum < m_fMinimum ? m_fMaximum + kTwoPi : m_fMaximum, 0);
  }
  if (IsEnabled()) {
    SetPink(pPort, bAngleMarked);
    // SetAngle can store more than a full turn, so the arc is cut to one.
    ZDrawArc(pPort, 0.5f * a, 0.0f, ClampTurn(m_fAngle), 0);
  }
  pPort->PopMatrix();
  pPort->PopMatrix();
}

// Stream.

int CZPinJointCns::WriteData(CZOStream& stream) {
  int nResult = CZJointCns::WriteData(stream);
  if (nResult >= 0)
    nResult =
        WriteAxisRecord(stream, m_ParentFrame, m_ChildFrame, m_fAngle, m_bLimits, m_fMinimum, m_fMaximum);
  return nResult;
}

int CZPinJointCns::ReadData(CZIStream& stream) {
  int nResult = CZJointCns::ReadData(stream);
  if (nResult < 0) return nResult;
  // The record is read into locals, so a failure in it leaves this class's frames, angle and
  // limits as they were; the base part has been read by then.
  CZCoordFrame parentFrame, childFrame;
  float fAngle = 0.0f, fMin = 0.0f, fMax = 0.0f;
  bool bFree = false, bLimits = false;
  nResult = ReadAxisRecord(stream, parentFrame, childFrame, fAngle, bFree, bLimits, fMin, fMax);
  if (nResult < 0) return nResult;
  m_ParentFrame = parentFrame;
  m_ChildFrame = childFrame;
  m_fAngle = fAngle;
  m_bFree = bFree;
  m_bLimits = bLimits;
  // The stream may hold any values, so the limits are brought back within a full turn, as SetLimit
  // does.
  m_fMinimum = ClampTurn(fMin);
  m_fMaximum = ClampTurn(fMax);
  // Neither mark is taken from the stream. With the set mark cleared, a free joint measures its
  // angle from the child's pose at the next update.
  m_bAngleSet = false;
  m_bAtLimit = false;
  return kZOk;
}
