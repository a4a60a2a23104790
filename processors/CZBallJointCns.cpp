/*
 * Holds a child body to a parent at one shared point while the child may turn about it. Evaluate
 * is the core: UpdateJointRotation settles the rotation relative to the parent, cone limit
 * included, and the resulting position and orientation go to the mixer as weighted contributions.
 * The parent pivot, joint rotation and cone frame are stored in the parent's space, the child
 * pivot and child axis frame in the child's, and the accessors convert when global values are
 * asked for. The gizmo draws the same cone, and the stream methods save and restore the settings.
 */
#include "CZBallJointCns.h"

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

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// NaN fails both comparisons and comes back unchanged, so callers have to reject it beforehand.
float Clamp(float f, float lo, float hi) {
  return f < lo ? lo : (f > hi ? hi : f);
}

void SetColor(IZGraphPort3D* pPort, bool bMarked, bool bYellow) {
  if (bYellow)
    CZJointCns::SetGizmoColor(pPort, bMarked, 1.0f, 1.0f, 0.0f);
  else
    CZJointCns::SetGizmoColor(pPort, bMarked, 0.5f, 1.0f, 1.0f);
}

}  // namespace

CZBallJointCns::CZBallJointCns()
    : m_bRotationSet(false),
      m_bReservedFlag(true),
      m_fReservedValue(0.0f),
      m_bConeLimit(false),
      m_fConeAngle(0.0f),
      m_fRangeMin(0.0f),
      m_fRangeMax(0.0f) {
  m_bFree = false;
}

// Binding.

void CZBallJointCns::Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput) {
  Bind(pChild, pParent, pOutput);
}

// Each pivot is stored in the space of its own body, so it has to change sides together with that
// body.
void CZBallJointCns::SwapParentChild(CZPoseMixer* pMixer) {
  std::swap(m_ParentPivot, m_ChildPivot);
  std::swap(m_pParent, m_pChild);
  Retarget(this, m_pMixer, pMixer);
  TellInputsChanged();
}

// After the parent pivot is set, the child pivot is recomputed to name the same world point, so
// the child need not move to meet it. Without a parent, the parent pivot is itself a world point.
// A non-finite point changes nothing.
void CZBallJointCns::SetPivotGlobal(const CZVector3& point) {
  if (!ZIsFiniteVector(point)) return;
  if (m_pParent)
    m_pParent->GlobalToLocalPoint(point, m_ParentPivot);
  else
    m_ParentPivot = point;
  RecaptureChildPivot();
}

// Goes through world space at the child's present pose. With no parent, a parent pivot of (1, 0,
// 0) and an unrotated, unscaled child at (3, 0, 0), the child pivot becomes (-2, 0, 0).
void CZBallJointCns::RecaptureChildPivot() {
  if (!m_pChild) return;
  CZVector3 global = m_ParentPivot;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(global);
  m_pChild->GlobalToLocalPoint(global, m_ChildPivot);
}

// Takes the world orientation that the axis frame has when the child stands at parent times joint
// rotation, and expresses it relative to the child's actual rotation. If the child already stands
// there, the two rotations cancel and the frame stays as it is.
void CZBallJointCns::RecaptureChildAxisFrame() {
  if (!m_pChild) return;
  CZOri parent, child, r;
  Rotation(m_pParent, parent);
  m_pChild->GetRotation(child);
  r.SetProduct(parent, m_Rotation);
  r.Prepend(m_ChildAxisFrame);
  child.Invert();
  m_ChildAxisFrame.SetProduct(child, r);
}

// Algorithms.

void CZBallJointCns::UpdateJointRotation() {
  // A free joint takes its rotation from the bodies: the turn derived from the two pivots is
  // applied on top of the child's current rotation and brought into the parent's space. Otherwise
  // the stored rotation stands. A rotation set through SetParamOri therefore wins for one update,
  // after which a free joint follows the bodies again.
  CZOri candidate;
  if (m_bFree && !m_bRotationSet && m_pChild && m_pParent) {
    CZOri s, child, global;
    ZRotationBetweenPoints(m_ParentPivot, m_pParent, m_ChildPivot, m_pChild, s);
    m_pChild->GetRotation(child);
    global.SetProduct(s, child);
    CZFullKS::ToLocalRotation(m_pParent, global, candidate);
  } else {
    candidate.Assign(m_Rotation);
    m_bRotationSet = false;
  }
  if (m_bConeLimit) ApplyConeLimit(candidate);
  m_Rotation.Assign(candidate);
}

// Compares the X axis of the cone frame with the X axis of the child axis frame, both in world
// space. Twist about the child axis is not measured here.
void CZBallJointCns::ApplyConeLimit(CZOri& joint) const {
  CZVector3 a;
  m_ConeFrame.GetXAxis(a);
  if (m_pParent) m_pParent->LocalToGlobalVectorInPlace(a);
  CZOri parent, r, axisFrame;
  Rotation(m_pParent, parent);
  r.SetProduct(parent, joint);
  axisFrame.SetProduct(r, m_ChildAxisFrame);
  CZVector3 b;
  axisFrame.GetXAxis(b);
  // The member holds the full opening. With 60 degrees, h is 30; a child axis at theta = 50 is
  // turned by 30 - 50 = -20 degrees about the cross product of a and b, which puts it on the
  // cone's edge. A full turn gives h = pi, which no angle between two directions exceeds.
  const float h = 0.5f * m_fConeAngle;
  const float theta = a.GetAngle(b);
  if (!(theta > h)) return;
  CZVector3 axis;
  axis.SetCross(a, b);
  CZQuat q;
  q.SetAxisAngleXYZ(axis[0], axis[1], axis[2], h - theta);
  // The correction is in world axes, so it is applied after r, and the result is then brought back
  // into the parent's space.
  r.AppendQuat(q);
  CZFullKS::ToLocalRotation(m_pParent, r, joint);
}

int CZBallJointCns::Evaluate() {
  if (!m_pChild || !m_pParent || !m_pMixer) return kZNothingToDo;
  UpdateJointRotation();
  CZOri parent, r;
  m_pParent->GetRotation(parent);
  r.SetProduct(parent, m_Rotation);
  const CZVector3& scale = m_pChild->GetScale();
  // The mixer is given the child's origin, not its pivot, so the scaled and rotated pivot offset
  // is subtracted from the world pivot. With the world pivot at (0, 5, 0), a child pivot of (0, 1,
  // 0), scale 2 and no rotation, the origin goes to (0, 3, 0). Scale comes before rotation because
  // it acts along the child's own axes.
  CZVector3 v(m_ChildPivot[0] * scale[0], m_ChildPivot[1] * scale[1], m_ChildPivot[2] * scale[2]);
  r.RotateInPlace(v);
  CZVector3 p;
  m_pParent->LocalToGlobalPoint(m_ParentPivot, p);
  const float w = GetMixWeight();
  m_pMixer->AddPosition(p - v, w);
  m_pMixer->AddOrientation(r, w);
  return kZOk;
}

// With the low bit of nKind set, the joint rotation alone is refreshed, which also uses up a
// pending set rotation. Otherwise a chain member answers 0 without recapturing its child.
int CZBallJointCns::CaptureCurrentState(int nKind, int32_t nParamID) {
  if (nKind & 1) {
    UpdateJointRotation();
    return 1;
  }
  if (m_bChainMember) return 0;
  return RecaptureChild(nKind, nParamID);
}

// Graph.

int CZBallJointCns::GetAllowedTranslation(CZTypedValue& value) {
  // The pivot is reported as a fixed world point. Without a child the stored pivot is returned
  // unconverted.
  CZVector3 pivot = m_ChildPivot;
  if (m_pChild) m_pChild->LocalToGlobalPointInPlace(pivot);
  value.SetVector3(pivot);
  return kZLimitFixed;
}

// Parameters.

uint32_t CZBallJointCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamBallChildPivot:
    case kZParamBallParentPivot:
    case kZParamBallChildAxisX:
    case kZParamBallChildAxisY:
    case kZParamBallConeAxisX:
    case kZParamBallConeAxisY:
    case kZParamBallPivotGlobal:
      return kZValueVct3;
    case kZParamBallFree:
    case kZParamBallConeLimit:
      return kZValueBool;
    case kZParamBallRotation:
    case kZParamBallChildAxisFrame:
    case kZParamBallConeFrame:
    case kZParamBallConeFrameGlobal:
      return kZValueOri;
    case kZParamBallConeAngle:
    case kZParamBallRangeMin:
    case kZParamBallRangeMax:
      return kZValueFloat;
    case kZParamBallRange:
      return kZValueVct2;
    case kZParamBallChildAxisPreset:
      return kZValueLong;
    default:
      return CZJointCns::GetParamType(nParamID);
  }
}

bool CZBallJointCns::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && !pMgr->IsStructureEditable()) return false;
  // The ID range alone does not prove ownership. An ID inside it without a case in GetParamType
  // gets the base's type, compares equal and is left to the base. A new parameter therefore needs
  // both an ID in this range and a case there.
  if (nParamID >= kZParamBallChildPivot && nParamID <= kZParamBallChildAxisPreset &&
      GetParamType(nParamID) != CZJointCns::GetParamType(nParamID))
    return true;
  return CZJointCns::IsParamWritable(nParamID);
}

bool CZBallJointCns::IsParamManipulable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamBallChildPivot:
    case kZParamBallChildAxisFrame:
    case kZParamBallChildAxisX:
    case kZParamBallChildAxisY:
      return false;
    default:
      return true;
  }
}

int CZBallJointCns::GetParamManipKind(int32_t nParamID) {
  switch (nParamID) {
    case kZParamBallRotation:
    case kZParamBallChildAxisFrame:
    case kZParamBallConeFrame:
    case kZParamBallConeFrameGlobal:
      return 9;
    case kZParamBallChildPivot:
    case kZParamBallParentPivot:
    case kZParamBallPivotGlobal:
      return 1;
    default:
      return 0;
  }
}

int32_t CZBallJointCns::PivotParamOf(int32_t nParamID) const {
  switch (nParamID) {
    case kZParamBallRotation:
    case kZParamBallChildAxisFrame:
    case kZParamBallConeFrame:
      return kZParamBallParentPivot;
    case kZParamBallConeFrameGlobal:
      return kZParamBallPivotGlobal;
    default:
      return kZParamNone;
  }
}

bool CZBallJointCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamBallFree:
      return m_bFree;
    case kZParamBallConeLimit:
      return m_bConeLimit;
    default:
      return CZJointCns::GetParamBool(nParamID);
  }
}

void CZBallJointCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamBallFree:
      SetFree(bValue);
      break;
    case kZParamBallConeLimit:
      m_bConeLimit = bValue;
      break;
    default:
      CZJointCns::SetParamBool(nParamID, bValue);
      break;
  }
}

// The preset is not stored but read off the X axis of the child axis frame, so turning the frame
// in another way can change it as well.
int32_t CZBallJointCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID != kZParamBallChildAxisPreset) return CZJointCns::GetParamLong(nParamID, nSpace);
  CZVector3 x;
  m_ChildAxisFrame.GetXAxis(x);
  return ZAxisCodeOf(x);
}

void CZBallJointCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamBallChildAxisPreset) {
    CZJointCns::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  CZVector3 target;
  if (nValue >= 0 && nValue < kZAxisCodeOther) {
    ZAxisOfCode(nValue, target);
  } else if (nValue == kZAxisCodeOther) {
    // A frame that already points off the main axes is kept. Otherwise the diagonal (1, 1, 1)
    // serves, as it lies along none of them.
    CZVector3 x;
    m_ChildAxisFrame.GetXAxis(x);
    if (ZAxisCodeOf(x) == kZAxisCodeOther) return;
    target.Set(1.0f, 1.0f, 1.0f);
  } else {
    return;
  }
  TurnFrameAxis(m_ChildAxisFrame, 0, target);
}

float CZBallJointCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamBallConeAngle:
      return m_fConeAngle;
    case kZParamBallRangeMin:
      return m_fRangeMin;
    case kZParamBallRangeMax:
      return m_fRangeMax;
    default:
      return CZJointCns::GetParamFloat(nParamID, nSpace);
  }
}

void CZBallJointCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamBallConeAngle:
      // NaN leaves the old value, since Clamp would let it through. Other values are limited, so
      // 7.0 is stored as 6.2831855.
      if (!std::isnan(fValue)) m_fConeAngle = Clamp(fValue, 0.0f, kTwoPi);
      break;
    case kZParamBallRangeMin:
      if (!std::isnan(fValue)) m_fRangeMin = Clamp(fValue, -kPi, kPi);
      break;
    case kZParamBallRangeMax:
      if (!std::isnan(fValue)) m_fRangeMax = Clamp(fValue, -kPi, kPi);
      break;
    default:
      CZJointCns::SetParamFloat(nParamID, nSpace, fValue);
      break;
  }
}

void CZBallJointCns::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamBallRange)
    out.Set(m_fRangeMin, m_fRangeMax);
  else
    CZJointCns::GetParamVct2(nParamID, nSpace, out);
}

void CZBallJointCns::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID != kZParamBallRange) {
    CZJointCns::SetParamVct2(nParamID, nSpace, value);
    return;
  }
  // Going through SetParamFloat gives both ends the same NaN test and limits. With (NaN, 4.0) the
  // minimum stays and the maximum becomes 3.1415927.
  SetParamFloat(kZParamBallRangeMin, nSpace, value[0]);
  SetParamFloat(kZParamBallRangeMax, nSpace, value[1]);
}

// Turns the whole frame by the rotation that takes the chosen axis to d. The other axes go along,
// so they stay at right angles to it.
void CZBallJointCns::TurnFrameAxis(CZOri& frame, int nAxis, const CZVector3& d) {
  CZVector3 c;
  frame.GetAxis(nAxis, c);
  CZOri q;
  q.SetFromTo(c, d);
  frame.Append(q);
}

void CZBallJointCns::GetAxisParam(const CZOri& frame, int nAxis, CZFullKS* pSpace, int32_t nSpace,
                                  CZVector3& out) const {
  frame.GetAxis(nAxis, out);
  if (nSpace == kGlobalSpace && pSpace) pSpace->LocalToGlobalVectorInPlace(out);
}

void CZBallJointCns::SetAxisParam(CZOri& frame, int nAxis, CZFullKS* pSpace, int32_t nSpace,
                                  const CZVector3& value) {
  // A zero or non-finite direction names no axis.
  if (!IsUsableDirection(value)) return;
  CZVector3 d = value;
  if (nSpace == kGlobalSpace && pSpace) {
    pSpace->GlobalToLocalVector(value, d);
    if (!IsUsableDirection(d)) return;
  }
  TurnFrameAxis(frame, nAxis, d);
}

void CZBallJointCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamBallChildPivot:
      GetPivot(m_ChildPivot, m_pChild, bGlobal, out);
      break;
    case kZParamBallParentPivot:
      GetPivot(m_ParentPivot, m_pParent, bGlobal, out);
      break;
    case kZParamBallChildAxisX:
    case kZParamBallChildAxisY:
      GetAxisParam(m_ChildAxisFrame, nParamID == kZParamBallChildAxisX ? 0 : 1, m_pChild, nSpace, out);
      break;
    case kZParamBallConeAxisX:
    case kZParamBallConeAxisY:
      GetAxisParam(m_ConeFrame, nParamID == kZParamBallConeAxisX ? 0 : 1, m_pParent, nSpace, out);
      break;
    case kZParamBallPivotGlobal:
      GetGizmoPosition(out);
      break;
    default:
      CZJointCns::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

void CZBallJointCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamBallChildPivot:
      SetPivot(m_ChildPivot, m_pChild, bGlobal, value);
      break;
    // Setting one pivot by itself leaves the other alone, so evaluation shifts the child to bring
    // them together. The global pivot below recomputes the child pivot as well.
    case kZParamBallParentPivot:
      SetPivot(m_ParentPivot, m_pParent, bGlobal, value);
      break;
    case kZParamBallChildAxisX:
    case kZParamBallChildAxisY:
      SetAxisParam(m_ChildAxisFrame, nParamID == kZParamBallChildAxisX ? 0 : 1, m_pChild, nSpace, value);
      break;
    case kZParamBallConeAxisX:
    case kZParamBallConeAxisY:
      SetAxisParam(m_ConeFrame, nParamID == kZParamBallConeAxisX ? 0 : 1, m_pParent, nSpace, value);
      break;
    case kZParamBallPivotGlobal:
      SetPivotGlobal(value);
      break;
    default:
      CZJointCns::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

void CZBallJointCns::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamBallRotation:
    case kZParamBallConeFrame:
      GetFrame(nParamID == kZParamBallRotation ? m_Rotation : m_ConeFrame, m_pParent, bGlobal, out);
      break;
    case kZParamBallChildAxisFrame:
      GetFrame(m_ChildAxisFrame, m_pChild, bGlobal, out);
      break;
    case kZParamBallConeFrameGlobal:
      GetGizmoOrientation(out);
      break;
    default:
      CZJointCns::GetParamOri(nParamID, nSpace, out);
      break;
  }
}

void CZBallJointCns::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (!ZIsFiniteOri(value)) return;
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamBallRotation:
      SetFrame(m_Rotation, m_pParent, bGlobal, value);
      // Lets this rotation survive the next UpdateJointRotation; a free joint would otherwise
      // overwrite it at once.
      m_bRotationSet = true;
      break;
    case kZParamBallConeFrame:
      SetFrame(m_ConeFrame, m_pParent, bGlobal, value);
      break;
    case kZParamBallChildAxisFrame:
      SetFrame(m_ChildAxisFrame, m_pChild, bGlobal, value);
      break;
    case kZParamBallConeFrameGlobal:
      CZFullKS::ToLocalRotation(m_pParent, value, m_ConeFrame);
      break;
    default:
      CZJointCns::SetParamOri(nParamID, nSpace, value);
      break;
  }
}

// Gizmo.

void CZBallJointCns::GetGizmoPosition(CZVector3& out) {
  out = m_ParentPivot;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(out);
}

// The gizmo's X axis is the cone's axis, and DrawGizmo relies on that.
void CZBallJointCns::GetGizmoOrientation(CZOri& out) {
  Rotation(m_pParent, out);
  out.Prepend(m_ConeFrame);
}

void CZBallJointCns::UpdateGizmoBounds() {
  const float s = GizmoSize(m_pChild, m_pParent, 0.15f);
  m_GizmoBounds.SetFromPoints(CZVector3(-s, -s, -s), CZVector3(s, s, s));
  m_bGizmoBoundsStale = false;
}

void CZBallJointCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort) return;
  const float s = GizmoSize(m_pChild, m_pParent, 0.15f);
  CZVector3 position;
  CZOri orientation;
  GetGizmoPosition(position);
  GetGizmoOrientation(orientation);
  CZMatrix4 frame;
  frame.SetTRS(position, orientation, CZVector3(s, s, s));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);

  // The gizmo is a unit sphere that the matrix scales by s. Without a limit h is 0, so the arcs
  // below run from pole to pole and leave no opening.
  const float h = m_bConeLimit ? 0.5f * m_fConeAngle : 0.0f;
  const bool bAngleMarked = IsParamChanged(kZParamBallConeAngle, 0);
  const CZVector3 edge(std::cos(h), std::sin(h), 0.0f);
  CZMatrix4 step;
  CZOri turn;
  turn.SetEuler(kTwoPi / 10.0f, 0.0f, 0.0f);
  step.SetTRS(CZVector3(), turn, CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  // The step matrix accumulates inside one push, so the ten arcs stand 36 degrees apart about the
  // X axis. Each runs from the cone's edge to the opposite pole.
  for (int i = 0; i < 10; ++i) {
    pPort->MultMatrix(step);
    SetColor(pPort, false, false);
    ZDrawArc(pPort, 1.0f, h, kPi, 0);
    if (m_bConeLimit) {
      SetColor(pPort, bAngleMarked, true);
      ZDrawSegment(pPort, CZVector3(), edge);
    }
  }
  pPort->PopMatrix();

  // A quarter turn about Y brings Z onto the cone's axis, so circles placed along Z lie across it.
  CZMatrix4 quarter;
  turn.SetEuler(0.0f, 0.5f * kPi, 0.0f);
  quarter.SetTRS(CZVector3(), turn, CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  pPort->MultMatrix(quarter);
  const float c = std::cos(h);
  // The rim of the cone lies at height cos h with radius sin h; for h = 30 degrees that is 0.866
  // and 0.5. At h = 0 it shrinks to a point and is left out.
  if (c < 1.0f) {
    CZMatrix4 at;
    at.SetTRS(CZVector3(0.0f, 0.0f, c), CZOri(), CZVector3(1.0f, 1.0f, 1.0f));
    pPort->PushMatrix();
    pPort->MultMatrix(at);
    SetColor(pPort, bAngleMarked, true);
    ZDrawCircle(pPort, std::sin(h), 48);
    pPort->PopMatrix();
  }
  SetColor(pPort, false, false);
  const float zs[] = {2.0f / 3.0f, 1.0f / 3.0f, 0.0f, -1.0f / 3.0f, -2.0f / 3.0f};
  for (float z : zs) {
    // Circles inside the opening are skipped. With h = 60 degrees c is 0.5, so the one at 2/3 is
    // left out and four are drawn.
    if (!(c > z)) continue;
    CZMatrix4 at;
    at.SetTRS(CZVector3(0.0f, 0.0f, z), CZOri(), CZVector3(1.0f, 1.0f, 1.0f));
    pPort->PushMatrix();
    pPort->MultMatrix(at);
    ZDrawCircle(pPort, std::sin(std::acos(z)), 48);
    pPort->PopMatrix();
  }
  pPort->PopMatrix();

  if (m_bConeLimit && !m_bChainMember && m_pChild) {
    CZOri child, axisFrame;
    m_pChild->GetRotation(child);
    axisFrame.SetProduct(child, m_ChildAxisFrame);
    CZVector3 axis;
    axisFrame.GetXAxis(axis);
    // The matrix on the port already holds the gizmo's orientation, so the world axis has to be
    // turned back by it or it would be rotated twice.
    orientation.InverseRotateInPlace(axis);
    axis *= 3.0f;
    SetColor(pPort, IsParamChanged(kZParamBallChildAxisX, 0), false);
    ZDrawSegment(pPort, CZVector3(), axis);
    ZDrawArrowHead(pPort, axis, axis, 0.2f, 0.4f);
  }
  pPort->PopMatrix();
}

// Stream.

int CZBallJointCns::WriteData(CZOStream& stream) {
  // The order of the fields is the stream format, and ReadData has to follow it exactly. The first
  // failure skips the remaining writes and is returned.
  int nResult = CZJointCns::WriteData(stream);
  if (nResult >= 0) nResult = m_ParentPivot.Write(stream);
  if (nResult >= 0) nResult = m_ChildPivot.Write(stream);
  if (nResult >= 0) nResult = m_Rotation.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFlags3(m_bFree, m_bConeLimit, m_bReservedFlag);
  if (nResult >= 0) nResult = m_ConeFrame.Write(stream);
  if (nResult >= 0) nResult = m_ChildAxisFrame.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fConeAngle);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRangeMin);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRangeMax);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fReservedValue);
  return nResult;
}

int CZBallJointCns::ReadData(CZIStream& stream) {
  int nResult = CZJointCns::ReadData(stream);
  if (nResult < 0) return nResult;
  // Values are read into locals and copied after the last read succeeds, so a failure leaves the
  // joint's own fields untouched, though the base class has already read its part.
  CZVector3 parentPivot, childPivot;
  CZOri rotation, coneFrame, axisFrame;
  bool bFree = false, bCone = false, bReserved = m_bReservedFlag;
  float fCone = 0.0f, fMin = 0.0f, fMax = 0.0f, fReserved = m_fReservedValue;
  // Older streams hold two flags and no final float; the two reserved members then keep their
  // current values.
  const bool bOld = stream.IsVersionOlderThan(1, 0, 814);
  nResult = ZReadFiniteVector(stream, parentPivot);
  if (nResult >= 0) nResult = ZReadFiniteVector(stream, childPivot);
  if (nResult >= 0) nResult = ZReadFiniteOri(stream, rotation);
  if (nResult >= 0)
    nResult = bOld ? stream.ReadFlags2(bFree, bCone) : stream.ReadFlags3(bFree, bCone, bReserved);
  if (nResult >= 0) nResult = ZReadFiniteOri(stream, coneFrame);
  if (nResult >= 0) nResult = ZReadFiniteOri(stream, axisFrame);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fCone);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fMin);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fMax);
  if (nResult >= 0 && !bOld) nResult = ZReadFiniteFloat(stream, fReserved);
  if (nResult < 0) return nResult;
  m_ParentPivot = parentPivot;
  m_ChildPivot = childPivot;
  m_Rotation.Assign(rotation);
  m_bFree = bFree;
  m_bConeLimit = bCone;
  m_bReservedFlag = bReserved;
  m_ConeFrame.Assign(coneFrame);
  m_ChildAxisFrame.Assign(axisFrame);
  // These are the limits of SetParamFloat, applied again because a stream can hold values the
  // setters would not store.
  m_fConeAngle = Clamp(fCone, 0.0f, kTwoPi);
  m_fRangeMin = Clamp(fMin, -kPi, kPi);
  m_fRangeMax = Clamp(fMax, -kPi, kPi);
  m_fReservedValue = fReserved;
  return kZOk;
}
