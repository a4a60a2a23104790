// The viewer side of the viewer manager: registration, the primary viewer and
// the viewer drawing now, the cameras viewers show, and the framework's
// questions about a viewer.
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZOffscreenViewer.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZRayTracer.h"

namespace {

constexpr int32_t kClassMeasurementViewer = 221;

}  // namespace

CZViewer3D* CZViewerMgr::As3D(CZViewer* pViewer) const {
  return ZKindCast<CZViewer3D>(pViewer);
}

void CZViewerMgr::AddViewer(CZViewer* pViewer) {
  if (!pViewer || m_Viewers.Contains(pViewer)) return;
  m_Viewers.Append(pViewer);
  m_RayTracers.Append(nullptr);
}

void CZViewerMgr::RemoveViewer(CZViewer* pViewer) {
  int i = IndexOfViewer(pViewer);
  if (i < 0) return;
  DeleteRayTracer(pViewer);
  m_Viewers.RemoveAt(i);
  m_RayTracers.RemoveAt(i);
  if (GetViewerCamera(pViewer)) DetachCamera(pViewer);
  // A removed viewer is neither primary nor drawing: both pointers would dangle once it is deleted.
  if (pViewer == m_pPrimaryViewer) SetPrimaryViewer(nullptr);
  if (pViewer == m_pCurrentDrawViewer) m_pCurrentDrawViewer = nullptr;
}

void CZViewerMgr::DeleteOffscreenViewers() {
  CZViewer* pViewers[2] = {FindViewerByClass(kClassMeasurementViewer),
                           FindViewerByClass(kZClassOffscreenViewer)};
  for (CZViewer* pViewer : pViewers) {
    if (!pViewer) continue;
    RemoveViewer(pViewer);
    if (CZViewer3D* p3D = As3D(pViewer)) p3D->ReleaseMemoryPort();
    pViewer->DetachOwner();
    delete pViewer;
  }
}

CZViewer3D* CZViewerMgr::GetOffscreenViewer() {
  if (CZViewer3D* pFound = As3D(FindViewerByClass(kZClassOffscreenViewer))) return pFound;
  CZOffscreenViewer* pViewer = new CZOffscreenViewer();
  pViewer->Init(m_pFramework && m_pFramework->IsHostMode(), m_pFramework);
  // Without a port (no context here) it stays registered and invisible.
  pViewer->AttachMemoryPort(1, 1);
  AddViewer(pViewer);
  return pViewer;
}

CZViewer* CZViewerMgr::FindViewerByClass(int32_t nClassID) const {
  for (int i = 0; i < m_Viewers.GetCount(); ++i)
    if (m_Viewers.GetAt(i)->GetClassID() == nClassID) return m_Viewers.GetAt(i);
  return nullptr;
}

CZViewer* CZViewerMgr::GetPrimaryViewer() {
  return m_pPrimaryViewer && m_pPrimaryViewer->IsVisible() ? m_pPrimaryViewer : nullptr;
}

void CZViewerMgr::SetPrimaryViewer(CZViewer* pViewer) {
  if (pViewer == m_pPrimaryViewer) return;
  if (CZViewer3D* pOld = As3D(m_pPrimaryViewer)) pOld->SetPrimaryFlag(false);
  if (CZViewer3D* pNew = As3D(pViewer)) pNew->SetPrimaryFlag(true);
  m_pPrimaryViewer = pViewer;
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr)
    pScheduler->RecomputeFrameInterval();
}

CZViewer* CZViewerMgr::GetCurrentDrawViewer() {
  return m_pCurrentDrawViewer && m_pCurrentDrawViewer->IsVisible() ? m_pCurrentDrawViewer : nullptr;
}

bool CZViewerMgr::IsCameraShown(CZCamera* pCamera) {
  if (!pCamera) return false;
  for (int i = 0; i < m_Viewers.GetCount(); ++i) {
    CZViewer* pViewer = m_Viewers.GetAt(i);
    if (pViewer->IsEnabled() && GetViewerCamera(pViewer) == pCamera) return true;
  }
  return false;
}

void CZViewerMgr::ShowCamera(CZViewer* pViewer, CZCamera* pCamera) {
  CZViewer3D* p3D = As3D(pViewer);
  if (!p3D) return;
  DetachCamera(pViewer);
  p3D->SetCamera(pCamera);
  LinkCamera(pCamera);
  if (CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr) {
    pScheduler->RequestUpdate();
    pScheduler->RequestRedraw();
  }
}

void CZViewerMgr::DetachCamera(CZViewer* pViewer) {
  CZViewer3D* p3D = As3D(pViewer);
  CZCamera* pCamera = p3D ? p3D->GetCamera() : nullptr;
  if (!pCamera) return;
  p3D->SetCamera(nullptr);
  UnlinkCamera(pCamera);
}

CZCamera* CZViewerMgr::GetViewerCamera(CZViewer* pViewer) {
  CZViewer3D* p3D = As3D(pViewer);
  return p3D ? p3D->GetCamera() : nullptr;
}

IZGraphPort3D* CZViewerMgr::GetViewerGraphPort(CZViewer* pViewer) {
  CZViewer3D* p3D = As3D(pViewer);
  return p3D ? p3D->GetPort() : nullptr;
}

float CZViewerMgr::GetViewerFrameRate(CZViewer* pViewer) {
  return pViewer ? pViewer->GetFrameRate() : 0.0f;
}

void CZViewerMgr::GetViewerSize(CZViewer* pViewer, int32_t* pWidth, int32_t* pHeight) {
  int32_t nWidth = 0, nHeight = 0;
  if (CZViewer3D* p3D = As3D(pViewer)) p3D->GetSize(nWidth, nHeight);
  if (pWidth) *pWidth = nWidth;
  if (pHeight) *pHeight = nHeight;
}
