/*
 * Steers a child state so that it slides along the X axis of a frame fixed in its parent, with its
 * rotation locked to that frame. Each of the two frames is local to its own state, and the
 * translation is the distance between their pivots along the axis. Evaluate measures that distance
 * from the child's current place, or keeps a value just set, and gives the pose mixer a weighted
 * position and orientation. The world-space setters change the parent frame and then recapture the
 * child frame, so that the joint fits the current poses. The same state serves the parameters, the
 * gizmo and the stream.
 */
#include "CZSliderJointCns.h"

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
#include "ZProcessorStreamHelpers.h"

namespace {

// The square of side 2h across X at x.
void DrawSquare(IZGraphPort3D* pPort, float x, float h, bool bDiagonals) {
  const CZVector3 c[4] = {{x, -h, -h}, {x, h, -h}, {x, h, h}, {x, -h, h}};
  for (int i = 0; i < 4; ++i) ZDrawSegment(pPort, c[i], c[(i + 1) % 4]);
  if (bDiagonals) {
    ZDrawSegment(pPort, c[0], c[2]);
    ZDrawSegment(pPort, c[1], c[3]);
  }
}

// Draws the four edges parallel to X, one through each corner of the square cross-section.
void DrawLongEdges(IZGraphPort3D* pPort, float lo, float hi, float h) {
  for (float y : {-h, h})
    for (float z : {-h, h}) ZDrawSegment(pPort, CZVector3(lo, y, z), CZVector3(hi, y, z));
}

}  // namespace

CZSliderJointCns::CZSliderJointCns()
    : m_fTranslation(0.0f), m_bTranslationSet(false), m_bLimits(true), m_fMinimum(0.0f), m_fMaximum(5.0f) {}

// Binding.

void CZSliderJointCns::Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput, bool bCapture) {
  Bind(pChild, pParent, pOutput);
  m_ParentFrame = CZCoordFrame();
  m_ChildFrame = CZCoordFrame();
  m_fTranslation = 0.0f;
  m_bFree = true;
  m_bTranslationSet = false;
  m_bLimits = true;
  m_fMinimum = 0.0f;
  m_fMaximum = 5.0f;
  // The defaults must be in place by now, because the setters below use the translation to derive
  // the child frame. The pivot lands halfway between the two positions: x = 0 and x = 4 give x =
  // 2.
  if (bCapture && pChild && pParent) {
    SetPivotGlobal((pChild->GetPosition() + pParent->GetPosition()) * 0.5f);
    SetParentAxisFrameGlobal(CZOri());
  }
}

// Each frame is local to its state, so frames and states are swapped together. The mixer passed in
// has to be one for the new child, since Evaluate writes that state's pose.
void CZSliderJointCns::SwapParentChild(CZPoseMixer* pMixer) {
  std::swap(m_ParentFrame, m_ChildFrame);
  std::swap(m_pParent, m_pChild);
  Retarget(this, m_pMixer, pMixer);
  TellInputsChanged();
}

// The clone keeps this joint's parent and drives the given state through a mixer obtained for it.
// It returns null without a manager, for a state that is not a CZFullKS, or if creation fails.
IZConstraint* CZSliderJointCns::CloneTo(CZKinematicStateBase* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pChild = ZKindCast<CZFullKS>(pState);
  if (!pMgr || !pChild) return nullptr;
  CZSliderJointCns* pClone = ZKindCast<CZSliderJointCns>(pMgr->CreateProcessor(kZClassSliderJointCns));
  if (!pClone) return nullptr;
  pClone->Init(pChild, m_pParent, ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pChild, kZJointLevel, true)),
               false);
  // Copied field by field rather than through the setters, which would clamp values or recapture
  // the child frame. The clone joins the world once it is complete.
  pClone->m_ParentFrame = m_ParentFrame;
  pClone->m_ChildFrame = m_ChildFrame;
  pClone->m_fTranslation = m_fTranslation;
  pClone->m_bFree = m_bFree;
  pClone->m_bTranslationSet = m_bTranslationSet;
  pClone->m_bLimits = m_bLimits;
  pClone->m_fMinimum = m_fMinimum;
  pClone->m_fMaximum = m_fMaximum;
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

// Relies on the minimum not exceeding the maximum, which SetMinimum, SetMaximum and ReadData
// uphold. In a range of 0 to 5, 7 becomes 5 and -1 becomes 0.
void CZSliderJointCns::ClampTranslation() {
  if (!m_bLimits) return;
  if (m_fTranslation < m_fMinimum) m_fTranslation = m_fMinimum;
  if (m_fTranslation > m_fMaximum) m_fTranslation = m_fMaximum;
}

void CZSliderJointCns::SetTranslation(float fTranslation) {
  if (!std::isfinite(fTranslation)) return;
  m_fTranslation = fTranslation;
  ClampTranslation();
  // Makes the next UpdateTranslation keep this value instead of measuring it from the child, which
  // has not moved yet.
  m_bTranslationSet = true;
}

void CZSliderJointCns::SetLimits(bool bOn) {
  m_bLimits = bOn;
  ClampTranslation();
}

void CZSliderJointCns::SetMinimum(float fMinimum) {
  if (!std::isfinite(fMinimum)) return;
  // A minimum beyond the maximum stops at it instead of pushing it: with a maximum of 5, asking
  // for 8 gives 5. SetMaximum mirrors this.
  m_fMinimum = fMinimum < m_fMaximum ? fMinimum : m_fMaximum;
  ClampTranslation();
}

void CZSliderJointCns::SetMaximum(float fMaximum) {
  if (!std::isfinite(fMaximum)) return;
  m_fMaximum = fMaximum > m_fMinimum ? fMaximum : m_fMinimum;
  ClampTranslation();
}

// Gives the parent pivot and the slide direction in world space. The axis is rotated but not
// scaled, so a scaled parent does not stretch the translation. Without a parent the stored origin
// already counts as global.
void CZSliderJointCns::GlobalAxis(CZVector3& pivot, CZVector3& axis) const {
  pivot = m_ParentFrame.m_Origin;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(pivot);
  CZOri parent;
  Rotation(m_pParent, parent);
  CZVector3 x;
  m_ParentFrame.m_Rotation.GetXAxis(x);
  parent.Rotate(x, axis);
}

void CZSliderJointCns::SetPivotGlobal(const CZVector3& point) {
  if (!ZIsFiniteVector(point)) return;
  if (m_pParent)
    m_pParent->GlobalToLocalPoint(point, m_ParentFrame.m_Origin);
  else
    m_ParentFrame.m_Origin = point;
  // The child pivot is derived from the parent's; without this step the next Evaluate would shift
  // the child by the pivot's move.
  RecaptureChildPivot();
}

// Both recaptures read the parent frame, so they must follow its change. Turning the axis also
// moves the point at the current translation, which is why the pivot is recaptured along with the
// rotation.
void CZSliderJointCns::SetParentAxisFrameGlobal(const CZOri& rotation) {
  if (!ZIsFiniteOri(rotation)) return;
  CZFullKS::ToLocalRotation(m_pParent, rotation, m_ParentFrame.m_Rotation);
  RecaptureChildAxisFrame();
  RecaptureChildPivot();
}

void CZSliderJointCns::SetSlideAxisGlobal(const CZVector3& direction) {
  if (!IsUsableDirection(direction)) return;
  CZOri parent;
  Rotation(m_pParent, parent);
  CZVector3 local;
  parent.InverseRotate(direction, local);
  // Axis 0 is X, the slide axis; the direction was first brought into the parent's space, where
  // the frame is stored.
  m_ParentFrame.m_Rotation.AlignAxis(0, local);
  RecaptureChildAxisFrame();
  RecaptureChildPivot();
}

// Expresses the parent's axis frame in the child's space, so that both frames coincide in the
// world at the current poses and the next Evaluate keeps the child's rotation.
void CZSliderJointCns::RecaptureChildAxisFrame() {
  if (!m_pChild) return;
  CZOri global;
  Rotation(m_pParent, global);
  global.Prepend(m_ParentFrame.m_Rotation);
  CZFullKS::ToLocalRotation(m_pChild, global, m_ChildFrame.m_Rotation);
}

// Marks on the child the world point that lies at the current translation. With the pivot at x =
// 2, the axis along X and a translation of 3, that is the point x = 5.
void CZSliderJointCns::RecaptureChildPivot() {
  if (!m_pChild) return;
  CZVector3 pivot, axis;
  GlobalAxis(pivot, axis);
  m_pChild->GlobalToLocalPoint(pivot + axis * m_fTranslation, m_ChildFrame.m_Origin);
}

// Algorithms.

void CZSliderJointCns::UpdateTranslation() {
  if (!m_bFree || m_bTranslationSet || !m_pChild || !m_pParent) {
    // A set translation is kept for one call; clearing the flag lets the next one measure again if
    // the joint is free.
    m_bTranslationSet = false;
    return;
  }
  CZVector3 pivot, axis, child;
  GlobalAxis(pivot, axis);
  m_pChild->LocalToGlobalPoint(m_ChildFrame.m_Origin, child);
  m_fTranslation = (child - pivot).Dot(axis);
  ClampTranslation();
}

int CZSliderJointCns::Evaluate() {
  if (!m_pChild || !m_pParent || !m_pMixer) return kZNothingToDo;
  UpdateTranslation();
  CZOri global, r;
  m_pParent->GetRotation(global);
  global.Prepend(m_ParentFrame.m_Rotation);
  // r is the child rotation at which the child's axis frame matches the parent's in the world.
  r.SetDifference(global, m_ChildFrame.m_Rotation);
  CZVector3 pivot, axis;
  GlobalAxis(pivot, axis);
  const CZVector3 p = pivot + axis * m_fTranslation;
  const CZVector3& scale = m_pChild->GetScale();
  const CZVector3& c = m_ChildFrame.m_Origin;
  // The child pivot is stored in unscaled local units, so scale and rotation are applied here to
  // get its world offset from the child's origin. Subtracting it puts the pivot, not the origin,
  // on p: with p at x = 5, a pivot at 1, scale 2 and no rotation, the child goes to x = 3.
  CZVector3 v(c[0] * scale[0], c[1] * scale[1], c[2] * scale[2]);
  r.RotateInPlace(v);
  const float w = GetMixWeight();
  m_pMixer->AddPosition(p - v, w);
  m_pMixer->AddOrientation(r, w);
  return kZOk;
}

int CZSliderJointCns::CaptureCurrentState(int nKind, int32_t nParamID) {
  // With the low bit set the joint adapts its translation to the child's place; otherwise the
  // child frame is recaptured and the translation is left to RecaptureChild.
  if (nKind & 1) {
    UpdateTranslation();
    return 1;
  }
  return RecaptureChild(nKind, nParamID);
}

// Graph.

int CZSliderJointCns::GetAllowedTranslation(CZTypedValue& value) {
  if (m_bFree) {
    CZOri child;
    Rotation(m_pChild, child);
    child.Prepend(m_ChildFrame.m_Rotation);
    CZVector3 axis;
    child.GetXAxis(axis);
    value.SetVector3(axis);
    return kZLimitAlongAxis;
  }
  CZVector3 position;
  GetGizmoPosition(position);
  value.SetVector3(position);
  return kZLimitFixed;
}

int CZSliderJointCns::GetAllowedRotation(CZTypedValue& value) {
  CZOri orientation;
  GetGizmoOrientation(orientation);
  value.SetOri(orientation);
  return kZLimitFixed;
}

// Parameters.

uint32_t CZSliderJointCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSliderChildPivot:
    case kZParamSliderParentPivot:
    case kZParamSliderPivotGlobal:
    case kZParamSliderAxisGlobal:
      return kZValueVct3;
    case kZParamSliderChildAxisFrame:
    case kZParamSliderParentAxisFrame:
    case kZParamSliderParentAxisFrameGlobal:
      return kZValueOri;
    case kZParamSliderFree:
    case kZParamSliderLimits:
      return kZValueBool;
    case kZParamSliderTranslation:
    case kZParamSliderMinimum:
    case kZParamSliderMaximum:
      return kZValueFloat;
    case kZParamSliderRange:
      return kZValueVct2;
    case kZParamSliderAxisPreset:
      return kZValueLong;
    default:
      return CZJointCns::GetParamType(nParamID);
  }
}

bool CZSliderJointCns::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && !pMgr->IsStructureEditable()) return false;
  // An id in this range that GetParamType passes on to the base yields equal types and so falls
  // through to the base's answer. Parameters handled here need a type different from the base's to
  // count as writable.
  if (nParamID >= kZParamSliderChildPivot && nParamID <= kZParamSliderAxisPreset &&
      GetParamType(nParamID) != CZJointCns::GetParamType(nParamID))
    return true;
  return CZJointCns::IsParamWritable(nParamID);
}

// Refuses the two child-side parameters and accepts every other id, inherited ones included,
// without asking the base class.
bool CZSliderJointCns::IsParamManipulable(int32_t nParamID) {
  return nParamID != kZParamSliderChildPivot && nParamID != kZParamSliderChildAxisFrame;
}

int CZSliderJointCns::GetParamManipKind(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSliderChildAxisFrame:
    case kZParamSliderParentAxisFrame:
    case kZParamSliderParentAxisFrameGlobal:
      return 9;
    case kZParamSliderChildPivot:
    case kZParamSliderParentPivot:
    case kZParamSliderPivotGlobal:
      return 1;
    default:
      return 0;
  }
}

// Pairs each axis-frame parameter with the pivot of the same side, which gives the rotation a
// point to be shown at.
int32_t CZSliderJointCns::PivotParamOf(int32_t nParamID) const {
  switch (nParamID) {
    case kZParamSliderChildAxisFrame:
      return kZParamSliderChildPivot;
    case kZParamSliderParentAxisFrame:
      return kZParamSliderParentPivot;
    case kZParamSliderParentAxisFrameGlobal:
      return kZParamSliderPivotGlobal;
    default:
      return kZParamNone;
  }
}

bool CZSliderJointCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSliderFree:
      return m_bFree;
    case kZParamSliderLimits:
      return m_bLimits;
    default:
      return CZJointCns::GetParamBool(nParamID);
  }
}

void CZSliderJointCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamSliderFree:
      SetFree(bValue);
      break;
    case kZParamSliderLimits:
      SetLimits(bValue);
      break;
    default:
      CZJointCns::SetParamBool(nParamID, bValue);
      break;
  }
}

// No preset is stored; the code is worked out from the current X axis on every read, so it follows
// changes made through the other parameters.
int32_t CZSliderJointCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID != kZParamSliderAxisPreset) return CZJointCns::GetParamLong(nParamID, nSpace);
  CZVector3 x;
  m_ParentFrame.m_Rotation.GetXAxis(x);
  return ZAxisCodeOf(x);
}

void CZSliderJointCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamSliderAxisPreset) {
    CZJointCns::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  CZVector3 d;
  if (nValue >= 0 && nValue < kZAxisCodeOther) {
    ZAxisOfCode(nValue, d);
  } else if (nValue == kZAxisCodeOther && GetParamLong(nParamID, nSpace) != kZAxisCodeOther) {
    d.Set(1.0f, 1.0f, 1.0f);
  } else {
    return;
  }
  SetSlideAxisGlobal(d);
}

float CZSliderJointCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamSliderTranslation:
      return m_fTranslation;
    case kZParamSliderMinimum:
      return m_fMinimum;
    case kZParamSliderMaximum:
      return m_fMaximum;
    default:
      return CZJointCns::GetParamFloat(nParamID, nSpace);
  }
}

void CZSliderJointCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamSliderTranslation:
      SetTranslation(fValue);
      break;
    case kZParamSliderMinimum:
      SetMinimum(fValue);
      break;
    case kZParamSliderMaximum:
      SetMaximum(fValue);
      break;
    default:
      CZJointCns::SetParamFloat(nParamID, nSpace, fValue);
      break;
  }
}

void CZSliderJointCns::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamSliderRange)
    out.Set(m_fMinimum, m_fMaximum);
  else
    CZJointCns::GetParamVct2(nParamID, nSpace, out);
}

void CZSliderJointCns::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID != kZParamSliderRange) {
    CZJointCns::SetParamVct2(nParamID, nSpace, value);
    return;
  }
  SetMinimum(value[0]);
  SetMaximum(value[1]);
}

void CZSliderJointCns::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  CZVector3 pivot;
  switch (nParamID) {
    case kZParamSliderChildPivot:
      GetPivot(m_ChildFrame.m_Origin, m_pChild, bGlobal, out);
      break;
    case kZParamSliderParentPivot:
      GetPivot(m_ParentFrame.m_Origin, m_pParent, bGlobal, out);
      break;
    case kZParamSliderPivotGlobal:
      GetGizmoPosition(out);
      break;
    case kZParamSliderAxisGlobal:
      // GlobalAxis delivers both values, and the pivot is discarded here. This parameter and the
      // global pivot are in world space whatever nSpace says.
      GlobalAxis(pivot, out);
      break;
    default:
      CZJointCns::GetParamVct3(nParamID, nSpace, out);
      break;
  }
}

// The child and parent pivots are written on their own, so changing one shifts the pose the joint
// asks for. The global pivot and axis use setters that recapture the child frame and so keep the
// present pose.
void CZSliderJointCns::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamSliderChildPivot:
      SetPivot(m_ChildFrame.m_Origin, m_pChild, bGlobal, value);
      break;
    case kZParamSliderParentPivot:
      SetPivot(m_ParentFrame.m_Origin, m_pParent, bGlobal, value);
      break;
    case kZParamSliderPivotGlobal:
      SetPivotGlobal(value);
      break;
    case kZParamSliderAxisGlobal:
      SetSlideAxisGlobal(value);
      break;
    default:
      CZJointCns::SetParamVct3(nParamID, nSpace, value);
      break;
  }
}

void CZSliderJointCns::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamSliderChildAxisFrame:
      GetFrame(m_ChildFrame.m_Rotation, m_pChild, bGlobal, out);
      break;
    case kZParamSliderParentAxisFrame:
      GetFrame(m_ParentFrame.m_Rotation, m_pParent, bGlobal, out);
      break;
    case kZParamSliderParentAxisFrameGlobal:
      GetGizmoOrientation(out);
      break;
    default:
      CZJointCns::GetParamOri(nParamID, nSpace, out);
      break;
  }
}

void CZSliderJointCns::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  // Tested before the switch, so a non-finite rotation is refused for inherited parameters as
  // well.
  if (!ZIsFiniteOri(value)) return;
  const bool bGlobal = nSpace == kGlobalSpace;
  switch (nParamID) {
    case kZParamSliderChildAxisFrame:
      SetFrame(m_ChildFrame.m_Rotation, m_pChild, bGlobal, value);
      break;
    case kZParamSliderParentAxisFrame:
      SetFrame(m_ParentFrame.m_Rotation, m_pParent, bGlobal, value);
      break;
    case kZParamSliderParentAxisFrameGlobal:
      SetParentAxisFrameGlobal(value);
      break;
    default:
      CZJointCns::SetParamOri(nParamID, nSpace, value);
      break;
  }
}

// Gizmo.

void CZSliderJointCns::GetGizmoPosition(CZVector3& out) {
  out = m_ParentFrame.m_Origin;
  if (m_pParent) m_pParent->LocalToGlobalPointInPlace(out);
}

void CZSliderJointCns::GetGizmoOrientation(CZOri& out) {
  Rotation(m_pParent, out);
  out.Prepend(m_ParentFrame.m_Rotation);
}

// The box is in the gizmo's own frame, with X along the slide. Limits are widened by the thickness
// of the end blocks that DrawGizmo adds: with a = 1 and a range of 0 to 5, X runs from -0.05 to
// 5.05. Without limits it reaches 3a to either side of the translation. Changes to the drawn
// extents must be made here too.
void CZSliderJointCns::UpdateGizmoBounds() {
  const float a = GizmoSize(m_pChild, m_pParent, 0.3f);
  const float lo = m_bLimits ? m_fMinimum - 0.05f * a : m_fTranslation - 3.0f * a;
  const float hi = m_bLimits ? m_fMaximum + 0.05f * a : m_fTranslation + 3.0f * a;
  m_GizmoBounds.SetFromPoints(CZVector3(lo, -0.5f * a, -0.5f * a), CZVector3(hi, 0.5f * a, 0.5f * a));
  m_bGizmoBoundsStale = false;
}

void CZSliderJointCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort) return;
  const float a = GizmoSize(m_pChild, m_pParent, 0.3f);
  const float h = 0.5f * a;
  const float lo = m_bLimits ? m_fMinimum : m_fTranslation - 3.0f * a;
  const float hi = m_bLimits ? m_fMaximum : m_fTranslation + 3.0f * a;
  CZVector3 position;
  CZOri orientation;
  GetGizmoPosition(position);
  GetGizmoOrientation(orientation);
  CZMatrix4 frame;
  // With unit scale and X along the slide axis, the translation and the limits can be used
  // directly as X coordinates below.
  frame.SetTRS(position, orientation, CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);

  SetGizmoColor(pPort, IsParamChanged(kZParamSliderAxisGlobal, 0), 0.5f, 1.0f, 1.0f);
  DrawLongEdges(pPort, lo, hi, h);
  if (!m_bLimits) {
    DrawSquare(pPort, lo, h, false);
    DrawSquare(pPort, hi, h, false);
  }
  if (IsEnabled()) {
    SetGizmoColor(pPort, IsParamChanged(kZParamSliderTranslation, 0), 1.0f, 0.5f, 1.0f);
    DrawSquare(pPort, m_fTranslation, h, true);
  }
  if (m_bLimits) {
    // A change of the range parameter counts for both end blocks, a change of one limit for its
    // own block.
    const bool bRange = IsParamChanged(kZParamSliderRange, 0);
    const float t = 0.05f * a;
    SetGizmoColor(pPort, bRange || IsParamChanged(kZParamSliderMinimum, 0), 1.0f, 1.0f, 0.0f);
    DrawLongEdges(pPort, lo - t, lo, h);
    DrawSquare(pPort, lo - t, h, false);
    DrawSquare(pPort, lo, h, false);
    SetGizmoColor(pPort, bRange || IsParamChanged(kZParamSliderMaximum, 0), 1.0f, 1.0f, 0.0f);
    DrawLongEdges(pPort, hi, hi + t, h);
    DrawSquare(pPort, hi, h, false);
    DrawSquare(pPort, hi + t, h, false);
  }
  pPort->PopMatrix();
}

// Stream.

int CZSliderJointCns::WriteData(CZOStream& stream) {
  int nResult = CZJointCns::WriteData(stream);
  if (nResult >= 0)
    nResult = WriteAxisRecord(stream, m_ParentFrame, m_ChildFrame, m_fTranslation, m_bLimits, m_fMinimum,
                              m_fMaximum);
  return nResult;
}

// Reads into locals first, so a failing axis record leaves this joint's frames and limits as they
// were.
int CZSliderJointCns::ReadData(CZIStream& stream) {
  int nResult = CZJointCns::ReadData(stream);
  if (nResult < 0) return nResult;
  CZCoordFrame parentFrame, childFrame;
  float fTranslation = 0.0f, fMin = 0.0f, fMax = 0.0f;
  bool bFree = false, bLimits = false;
  nResult = ReadAxisRecord(stream, parentFrame, childFrame, fTranslation, bFree, bLimits, fMin, fMax);
  if (nResult < 0) return nResult;
  m_ParentFrame = parentFrame;
  m_ChildFrame = childFrame;
  m_fTranslation = fTranslation;
  m_bFree = bFree;
  m_bLimits = bLimits;
  // No set value is pending after a load: a free joint measures its translation at the next
  // Evaluate, and a locked one keeps the stored value.
  m_bTranslationSet = false;
  // Stored limits keep the setters' order: the minimum never above the maximum.
  m_fMinimum = fMin;
  // A stored pair of 4 and 2 becomes 4 and 4, which ClampTranslation can work with.
  m_fMaximum = fMax > fMin ? fMax : fMin;
  return kZOk;
}
