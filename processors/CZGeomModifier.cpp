/*
 * Helpers for processors that edit a geometry: joining its processor lists, finding the pointer
 * and the camera in world space, and stepping a fade over time. They keep no state of their own;
 * StepRamp works on the time and intensity its caller holds.
 */
#include "CZGeomModifier.h"

#include "CZCamera.h"
#include "CZGeometry.h"
#include "CZKinematicStateBase.h"
#include "CZMouseState.h"
#include "CZOri.h"
#include "IZUniverseMgr.h"

void CZGeomModifier::JoinGeometry(CZProcessor* pProcessor, CZGeometry* pGeometry) {
  if (!pGeometry) return;
  // The processor both reads and rewrites the same vertices, so it joins both lists; LeaveGeometry
  // must undo both.
  pGeometry->AddReaderProcessor(pProcessor);
  pGeometry->AddWriterProcessor(pProcessor);
}

void CZGeomModifier::LeaveGeometry(CZProcessor* pProcessor, CZGeometry* pGeometry) {
  if (!pGeometry) return;
  pGeometry->RemoveReaderProcessor(pProcessor);
  pGeometry->RemoveWriterProcessor(pProcessor);
}

CZCamera* CZGeomModifier::UnprojectPointer(IZUniverseMgr* pMgr, CZVector3& point) {
  point.Set(0.0f, 0.0f, 0.0f);
  CZCamera* pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  if (!pCamera) return nullptr;
  CZMouseState* pPointer = pMgr->GetCursorState();
  const float x = pPointer ? static_cast<float>(pPointer->GetX()) : 0.0f;
  const float y = pPointer ? static_cast<float>(pPointer->GetY()) : 0.0f;
  SZViewportRect viewport = ZViewportOfPort(pMgr->GetPrimaryGraphPort());
  // A port without a usable area falls back to the primary viewer's size, with its origin at 0, 0.
  if (viewport.m_nWidth <= 0 || viewport.m_nHeight <= 0) {
    int32_t nWidth = 0, nHeight = 0;
    pMgr->GetPrimaryViewerSize(&nWidth, &nHeight);
    viewport = {0, 0, nWidth, nHeight};
  }
  pCamera->WindowToWorld(x, y, viewport, point);
  return pCamera;
}

CZVector3 CZGeomModifier::CameraAxis(CZCamera* pCamera, int i) {
  CZVector3 axis(0.0f, 0.0f, 0.0f);
  axis[i] = 1.0f;
  CZKinematicStateBase* pState = pCamera ? pCamera->GetKinematicState() : nullptr;
  if (!pState) return axis;
  CZOri rotation;
  pState->GetRotation(rotation);
  rotation.GetMatrix().GetColumn(i, axis);
  return axis;
}

CZVector3 CZGeomModifier::CameraPosition(CZCamera* pCamera) {
  CZVector3 position(0.0f, 0.0f, 0.0f);
  CZKinematicStateBase* pState = pCamera ? pCamera->GetKinematicState() : nullptr;
  if (pState) pState->LocalToGlobalPoint(CZVector3(0.0f, 0.0f, 0.0f), position);
  return position;
}

// Adds elapsed time times rate and clamps to 0..1. From intensity 0.3, half a second at rate -1
// gives -0.2, stored as 0, and returns false. The next call finds 0 already there and returns
// true, so the end is reported once.
bool CZGeomModifier::StepRamp(float fNow, float& fLastTime, float fRate, float& fIntensity) {
  bool bEnded = false;
  if (fLastTime < fNow) {
    const float fValue = (fNow - fLastTime) * fRate + fIntensity;
    if (fValue > 0.0f) {
      fIntensity = fValue < 1.0f ? fValue : 1.0f;
    } else {
      bEnded = fIntensity > 0.0f;
      fIntensity = 0.0f;
    }
  }
  // The first call only records the time.
  fLastTime = fNow;
  return !bEnded;
}
