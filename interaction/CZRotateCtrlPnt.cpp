/*
 * Rotates captured vertices by feeding pointer points on the view plane to a drag frame. Start
 * prepares the frame and begins the drag; Evaluate advances it, reads the resulting rotation into
 * m_Delta and then writes the vertices, for which NewPosition applies that rotation.
 */
#include "CZRotateCtrlPnt.h"

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "IZUniverseMgr.h"
#include "ZPointerPoints.h"

CZRotateCtrlPnt::CZRotateCtrlPnt() : m_nMode(11), m_bActive(false) {}

bool CZRotateCtrlPnt::Start() {
  m_bActive = false;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZCamera* pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  if (!pCamera) return false;
  Capture();
  m_Frame.Begin(CZOri(), m_vCentre, 0.0f, 0.0f);
  CZVector3 eye;
  CZOri view;
  if (CZKinematicStateBase* pState = pCamera->GetKinematicState()) {
    eye = pState->GetPosition();
    pState->GetRotation(view);
  }
  m_Frame.SetView(!pCamera->IsOrthographic(), eye, view);
  m_Frame.SetMode(m_nMode, nullptr);
  if (!ZPointerOnViewPlane(pMgr, m_vCentre, m_vCurrentPoint)) return false;
  m_Frame.StartDrag(m_vCurrentPoint);
  // Set last, so a Start that fails on the way leaves Evaluate with nothing to do.
  m_bActive = true;
  return true;
}

int CZRotateCtrlPnt::Evaluate() {
  if (!m_bActive) return kZNothingToDo;
  if (!ZPointerOnViewPlane(GetUniverseMgr(), m_Frame.m_vPivot, m_vCurrentPoint)) return kZNothingToDo;
  m_Frame.Drag(m_vCurrentPoint);
  m_Frame.GetDelta(m_Delta);
  WriteVertices();
  return kZOk;
}

void CZRotateCtrlPnt::NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) {
  // Start positions are local to their bucket. The turn is made in world space so that vertices of
  // several buckets share one pivot, and the result is taken back to local space.
  CZVector3 world, turned;
  ZBucketToWorld(pBucket, start, world);
  m_Delta.RotateAbout(world, m_Frame.m_vPivot, turned);
  ZBucketToLocal(pBucket, turned, out);
}
