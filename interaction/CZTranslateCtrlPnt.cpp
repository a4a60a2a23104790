/*
 * Turns one world offset per evaluation into new vertex positions. An interactive evaluation
 * measures that offset from the point Start stored, so Start must have succeeded first; otherwise
 * the fixed offset is taken. Evaluate refreshes the camera axes before WriteVertices, because
 * ConstrainedOffset reads them, and NewPosition brings the constrained offset into the object's
 * space.
 */
#include "CZTranslateCtrlPnt.h"

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZOri.h"
#include "IZUniverseMgr.h"
#include "ZPointerPoints.h"

CZTranslateCtrlPnt::CZTranslateCtrlPnt()
    : m_nMode(1), m_fGridStep(0.0f), m_bActive(false), m_bInteractive(false) {}

bool CZTranslateCtrlPnt::Start() {
  m_bActive = false;
  Capture();
  if (!ZPointerOnViewPlane(GetUniverseMgr(), m_vCentre, m_vStartPoint)) return false;
  m_vCurrentPoint = m_vStartPoint;
  m_bActive = true;
  return true;
}

int CZTranslateCtrlPnt::Evaluate() {
  if (m_bInteractive) {
    if (!m_bActive) return kZNothingToDo;
    if (!ZPointerOnViewPlane(GetUniverseMgr(), m_vCentre, m_vCurrentPoint)) return kZNothingToDo;
    // Measured from the press, not from the last evaluation, so repeated evaluations do not add
    // up.
    m_vOffset = m_vCurrentPoint - m_vStartPoint;
  } else {
    Capture();
    m_vOffset = m_vFixedOffset;
  }
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZCamera* pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  CZKinematicStateBase* pState = pCamera ? pCamera->GetKinematicState() : nullptr;
  CZOri view;
  if (pState) pState->GetRotation(view);
  for (int i = 0; i < 3; ++i) {
    if (pState)
      view.GetAxis(i, m_vCameraAxes[i]);
    else
      m_vCameraAxes[i].SetZero();  // without a camera its axes constrain to nothing
  }
  WriteVertices();
  return kZOk;
}

void CZTranslateCtrlPnt::ConstrainedOffset(const CZCtrlPntBucket* pBucket, CZVector3& out) const {
  const CZVector3& o = m_vOffset;
  // Modes 3 to 5 and 11 travel by this sum, not by a projection: an offset of (1, 2, 0) moves 3
  // units along the axis.
  const float fSum = o[0] + o[1] + o[2];
  switch (m_nMode) {
    case 1:
      out = o;
      return;
    case 9:
      out = m_vCameraAxes[0] * o.Dot(m_vCameraAxes[0]);
      return;
    case 10:
      out = m_vCameraAxes[1] * o.Dot(m_vCameraAxes[1]);
      return;
    case 11:
      out = m_vCameraAxes[2] * fSum;
      return;
    case 3:
    case 4:
    case 5: {
      // The world axis stands in when the bucket has no state.
      CZVector3 axis(m_nMode == 3 ? 1.0f : 0.0f, m_nMode == 4 ? 1.0f : 0.0f, m_nMode == 5 ? 1.0f : 0.0f);
      if (CZKinematicStateBase* pState = pBucket->GetState()) {
        CZOri rotation;
        pState->GetRotation(rotation);
        rotation.GetAxis(m_nMode - 3, axis);
      }
      out = axis * fSum;
      return;
    }
    default:
      out.SetZero();
      return;
  }
}

void CZTranslateCtrlPnt::NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) {
  CZVector3 world, local;
  ConstrainedOffset(pBucket, world);
  ZBucketVectorToLocal(pBucket, world, local);
  out = start + local;
  // Snapping acts on the final local coordinate, not on the offset.
  for (int i = 0; i < 3; ++i) out[i] = ZSnapToGrid(out[i], m_fGridStep);
}
