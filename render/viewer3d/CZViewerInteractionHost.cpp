/*
 * Turns the input dispatch's questions into calls on the framework's current primary 3D viewer.
 * The viewer is looked up anew for each call that needs it and never kept, so a change of primary
 * viewer takes effect at once. Without one, queries answer false, null or 0, and commands do
 * nothing. Update, redraw and drag requests pass the viewer by and go to the framework's
 * scheduler, if there is one.
 */
#include "CZViewerInteractionHost.h"

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZViewer3DOwner.h"

// A primary viewer that is not a CZViewer3D counts as none, so callers must test the result for
// null.
CZViewer3D* CZViewerInteractionHost::GetPrimary() const {
  CZViewerMgr* pMgr = CZViewerMgr::Of(m_pFramework);
  return pMgr ? ZKindCast<CZViewer3D>(pMgr->GetPrimaryViewer()) : nullptr;
}

bool CZViewerInteractionHost::HasPrimaryViewer() {
  return GetPrimary() != nullptr;
}

// An owner is required as well as a drawable viewer, since cursor queries go through the owner.
bool CZViewerInteractionHost::IsPrimaryViewerReady() {
  CZViewer3D* pViewer = GetPrimary();
  return pViewer && pViewer->CanDraw() && pViewer->GetOwner();
}

bool CZViewerInteractionHost::IsCursorInView() {
  CZViewer3D* pViewer = GetPrimary();
  return pViewer && pViewer->GetOwner() && pViewer->GetOwner()->IsCursorInView();
}

void CZViewerInteractionHost::SetMouseCapture(bool bCapture) {
  if (CZViewer3D* pViewer = GetPrimary()) pViewer->SetMouseCapture(bCapture);
}

CZIOEntity* CZViewerInteractionHost::GetPrimaryCamera() {
  CZViewer3D* pViewer = GetPrimary();
  return pViewer ? pViewer->GetCamera() : nullptr;
}

int CZViewerInteractionHost::PickAt(bool bHostMode, bool bHookActive, int32_t nMode, int32_t nX, int32_t nY,
                                    int32_t nWidth, int32_t nHeight) {
  CZViewer3D* pViewer = GetPrimary();
  return pViewer ? pViewer->PickAt(bHostMode, bHookActive, nMode, nX, nY, nWidth, nHeight) : 0;
}

CZObject* CZViewerInteractionHost::GetPickedObject() {
  CZViewer3D* pViewer = GetPrimary();
  return pViewer ? pViewer->GetPickedObject() : nullptr;
}

void CZViewerInteractionHost::PickInRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                                         CZPtrFArray<CZObject>* pOut) {
  if (!pOut) return;
  CZViewer3D* pViewer = GetPrimary();
  if (!pViewer) return;
  const bool bHostMode = m_pFramework && m_pFramework->IsHostMode();
  const bool bHook = m_pFramework && m_pFramework->IsHostEventHookActive();
  // Any result but 7 leaves pOut untouched.
  if (pViewer->PickAt(bHostMode, bHook, 1, nX, nY, nWidth, nHeight) != 7) return;
  CZPtrFArray<CZEntity>* pHits = pViewer->GetPickedObjects();
  // Hits are added behind whatever pOut already holds; entities that are not a CZObject are passed
  // over.
  for (int i = 0; pHits && i < pHits->GetCount(); ++i)
    if (CZObject* pObject = ZKindCast<CZObject>(pHits->GetAt(i))) pOut->Append(pObject);
}

void CZViewerInteractionHost::SetKeyboardFocus(bool /*bFocus*/) {
  // The owner window takes the focus on the platform's own click.
}

void CZViewerInteractionHost::RequestUpdate() {
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    pScheduler->RequestUpdate();
}

void CZViewerInteractionHost::RequestRedraw() {
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    pScheduler->RequestRedraw();
}

void CZViewerInteractionHost::SetSelectionDragging(bool bDragging) {
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    pScheduler->SetSelectionDrag(bDragging);
}
