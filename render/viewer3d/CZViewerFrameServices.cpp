/*
 * Passes per-viewer requests, such as timing, drawing and pausing, on to the viewer and gives a
 * neutral answer when there is none. Requests that need a 3D viewer cast first and treat other
 * kinds like a missing viewer. Nothing is stored here: times stay with the viewer, and results go
 * to the caller.
 */
#include "CZViewerFrameServices.h"

#include "CZFullKS.h"
#include "CZViewer3D.h"
#include "IZConstraint.h"
#include "IZPoseMixer.h"
#include "IZViewer3DOwner.h"

// Appends the generated constraints that are enabled but not engaged. The output list is not
// emptied first, so earlier entries stay.
void CZViewerFrameServices::CollectIdleGeneratedConstraints(CZProcessor* pPoseMixer,
                                                            CZProcessorPtrFArray* pOut) {
  IZPoseMixer* pMixer = ZKindCast<IZPoseMixer>(pPoseMixer);
  CZFullKS* pState = pMixer ? pMixer->GetState() : nullptr;
  if (!pState || !pOut) return;
  CZProcessorPtrFArray generated;
  CZFullKS::CollectGeneratedConstraints(pState, generated);
  for (int i = 0; i < generated.GetCount(); ++i) {
    IZConstraint* pCns = ZKindCast<IZConstraint>(generated.GetAt(i));
    if (pCns && pCns->IsEnabled() && !pCns->IsEngaged()) pOut->Append(pCns);
  }
}

bool CZViewerFrameServices::CanDraw(CZViewer* pViewer) {
  return pViewer && pViewer->CanDraw();
}

// A missing viewer reports the never-drawn interval, not 0.
float CZViewerFrameServices::GetRedrawInterval(CZViewer* pViewer) {
  return pViewer ? pViewer->GetRedrawInterval() : CZViewer::kNeverDrawn;
}

float CZViewerFrameServices::GetAccumulatedTime(CZViewer* pViewer) {
  return pViewer ? pViewer->GetTimeSinceLastDraw() : 0.0f;
}

void CZViewerFrameServices::SetAccumulatedTime(CZViewer* pViewer, float fSeconds) {
  if (pViewer) pViewer->SetTimeSinceLastDraw(fSeconds);
}

bool CZViewerFrameServices::Is3DViewer(CZViewer* pViewer) {
  return pViewer && pViewer->IsKindOf(kZClassViewer3D);
}

bool CZViewerFrameServices::NeedsContinuousRedraw(CZViewer* pViewer) {
  CZViewer3D* pViewer3D = ZKindCast<CZViewer3D>(pViewer);
  return pViewer3D && pViewer3D->NeedsContinuousRedraw();
}

void CZViewerFrameServices::Draw(CZViewer* pViewer, bool bHostMode, bool bHostHookActive) {
  if (!pViewer) return;
  // Counted before drawing, so the frame counts whatever Draw does.
  pViewer->CountFrame();
  pViewer->Draw(bHostMode, bHostHookActive, false);
}

void CZViewerFrameServices::PauseViewer(CZViewer* pViewer) {
  if (pViewer) pViewer->Pause();
}

void CZViewerFrameServices::ResumeViewer(CZViewer* pViewer) {
  if (pViewer) pViewer->Resume();
}

// The outputs are written only on success; on false they keep their old values. pRect needs room
// for four integers.
bool CZViewerFrameServices::GetCursorPosition(CZViewer* pViewer, int32_t* pX, int32_t* pY, int32_t* pRect) {
  CZViewer3D* pViewer3D = ZKindCast<CZViewer3D>(pViewer);
  IZViewer3DOwner* pOwner = pViewer3D ? pViewer3D->GetOwner() : nullptr;
  if (!pOwner) return false;
  int16_t x = 0, y = 0;
  // A negative result means failure; zero and above are accepted.
  if (pOwner->GetCursorPosition(x, y) < 0) return false;
  SZWindowRect rect;
  pOwner->GetViewRect(rect);
  *pX = x;
  *pY = y;
  // {left, top, right, bottom}
  pRect[0] = rect.m_nLeft;
  pRect[1] = rect.m_nTop;
  pRect[2] = rect.m_nRight;
  pRect[3] = rect.m_nBottom;
  return true;
}
