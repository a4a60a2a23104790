// The viewer side of the viewer manager: registration, the primary viewer and
// the viewer drawing now, the cameras viewers show, and the framework's
// questions about a viewer.
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMeasurementViewer.h"
#include "CZOffscreenViewer.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZRayTracer.h"

namespace {

constexpr int32_t kClassMeasurementViewer = kZClassMeasurementViewer;

}  // namespace

CZViewer3D* CZViewerMgr::As3D(CZViewer* pViewer) const {
  return ZKindCast<CZViewer3D>(pViewer);
}

// Registering does not by itself pass on ownership, and a null or already listed viewer is
// ignored, so each viewer appears once.
void CZViewerMgr::AddViewer(CZViewer* pViewer) {
  if (!pViewer || m_Viewers.Contains(pViewer)) return;
  m_Viewers.Append(pViewer);
  // The ray tracer array runs parallel to m_Viewers: the slot at index i belongs to the viewer at
  // index i, and it starts null. Change both arrays together or tracers get paired with the wrong
  // viewers.
  m_RayTracers.Append(nullptr);
}

// Undoes everything the manager holds about a viewer but does not delete it; the caller still has
// that to do. An unregistered viewer is ignored.
void CZViewerMgr::RemoveViewer(CZViewer* pViewer) {
  int i = IndexOfViewer(pViewer);
  if (i < 0) return;
  // The tracer goes while the viewer still has its index; then the same index leaves both arrays,
  // which keeps the remaining pairs aligned.
  DeleteRayTracer(pViewer);
  m_Viewers.RemoveAt(i);
  m_RayTracers.RemoveAt(i);
  if (GetViewerCamera(pViewer)) DetachCamera(pViewer);
  // A removed viewer is neither primary nor drawing: both pointers would dangle once it is deleted.
  if (pViewer == m_pPrimaryViewer) SetPrimaryViewer(nullptr);
  if (pViewer == m_pCurrentDrawViewer) m_pCurrentDrawViewer = nullptr;
}

// Afterwards GetOffscreenViewer and GetMeasurementViewer find nothing registered and build new
// viewers on their next call, so pointers they returned earlier must not be kept across this.
void CZViewerMgr::DeleteOffscreenViewers() {
  // Lookup compares class ids exactly, so each of the two kinds needs its own search. At most one
  // viewer of each kind is taken.
  CZViewer* pViewers[2] = {FindViewerByClass(kClassMeasurementViewer),
                           FindViewerByClass(kZClassOffscreenViewer)};
  for (CZViewer* pViewer : pViewers) {
    if (!pViewer) continue;
    // Order matters: the manager forgets the viewer first, then the viewer gives up its port and
    // its owner, and only then is it deleted.
    RemoveViewer(pViewer);
    if (CZViewer3D* p3D = As3D(pViewer)) p3D->ReleaseMemoryPort();
    pViewer->DetachOwner();
    delete pViewer;
  }
}

// Creates the viewer on first request and returns the registered one after that. It works without
// a framework too, in which case host mode is false.
CZViewer3D* CZViewerMgr::GetOffscreenViewer() {
  if (CZViewer3D* pFound = As3D(FindViewerByClass(kZClassOffscreenViewer))) return pFound;
  CZOffscreenViewer* pViewer = new CZOffscreenViewer();
  pViewer->Init(m_pFramework && m_pFramework->IsHostMode(), m_pFramework);
  // Without a port (no context here) it stays registered and invisible.
  pViewer->AttachMemoryPort(1, 1);
  AddViewer(pViewer);
  return pViewer;
}

// Returns null without a framework or when either part cannot be made. The state is built and
// added to the world first because the camera is initialised with it.
CZCamera* CZViewerMgr::CreatePrintCamera() {
  if (!m_pFramework) return nullptr;
  // The print camera and its state live in the current world like any other;
  // the world's unloading frees them.
  CZCamera* pCamera = nullptr;
  CZProperty* pProperty = m_pFramework->CreateProperty(kZClassFullKS);
  // The factory call returns a general property, so its kind is checked before the static_cast
  // below; one of another kind is deleted and treated as a failure.
  if (pProperty && !pProperty->IsKindOf(kZClassFullKS)) {
    m_pFramework->DeleteProperty(pProperty);
    pProperty = nullptr;
  }
  if (CZFullKS* pState = static_cast<CZFullKS*>(pProperty)) {
    pState->Init();
    m_pFramework->AddPropertyToCurrentWorld(pState);
    CZObject* pObject = m_pFramework->CreateObject(kZClassCamera);
    pCamera = pObject && pObject->IsKindOf(kZClassCamera) ? static_cast<CZCamera*>(pObject) : nullptr;
    if (pCamera) {
      pCamera->InitWithState(pState, false);
      pCamera->SetRenderMode(5);
      m_pFramework->AddObjectToCurrentWorld(pCamera);
    } else if (pObject) {
      m_pFramework->DeleteObject(pObject, false);
    }
  }
  return pCamera;
}

// Every SetMeasurement method goes through here, so the first of them to run creates the viewer.
// Null comes back only when none is registered and there is no framework.
CZMeasurementViewer* CZViewerMgr::GetMeasurementViewer() {
  if (CZViewer* pFound = FindViewerByClass(kClassMeasurementViewer)) {
    CZMeasurementViewer* pViewer = static_cast<CZMeasurementViewer*>(pFound);
    // A replacing load took the old camera with its world: print through a new one in the current world.
    if (!pViewer->GetCamera() && m_pFramework && m_pFramework->GetUniverse()->GetCurrentWorld())
      if (CZCamera* pCamera = CreatePrintCamera()) ShowCamera(pViewer, pCamera);
    return pViewer;
  }
  if (!m_pFramework) return nullptr;
  // A missing camera does not stop the viewer from being registered; a later call tries again once
  // there is a current world.
  CZCamera* pCamera = CreatePrintCamera();
  CZMeasurementViewer* pViewer = new CZMeasurementViewer();
  pViewer->Init(m_pFramework->IsHostMode(), m_pFramework);
  if (pCamera) ShowCamera(pViewer, pCamera);
  pViewer->AttachMemoryPort(1, 1);
  AddViewer(pViewer);
  return pViewer;
}

void CZViewerMgr::SetMeasurementPrintFrame(const CZVector3& position, const CZVector3& direction,
                                           const CZVector3& up) {
  if (CZMeasurementViewer* pViewer = GetMeasurementViewer())
    pViewer->SetPrintViewpoint(position, direction, up);
}

void CZViewerMgr::SetMeasurementText(const char* szText) {
  if (CZMeasurementViewer* pViewer = GetMeasurementViewer()) pViewer->SetMeasurements(szText);
}

void CZViewerMgr::SetMeasurementObjects(const char* szText) {
  if (CZMeasurementViewer* pViewer = GetMeasurementViewer()) pViewer->SetMacroObjectList(szText);
}

void CZViewerMgr::SetMeasurementStringLayout(float fStringHeight, float fStringSpace,
                                             const CZColor& lineColor, const CZColor& tickColor) {
  if (CZMeasurementViewer* pViewer = GetMeasurementViewer())
    pViewer->SetStringLayout(fStringHeight, fStringSpace, lineColor, tickColor);
}

// Returns -1 when there is no viewer as well as when the viewer refuses the size.
int CZViewerMgr::SetMeasurementPrintSize(int32_t nWidth, int32_t nHeight, float fResolution) {
  CZMeasurementViewer* pViewer = GetMeasurementViewer();
  return pViewer ? pViewer->SetPrintSize(nWidth, nHeight, fResolution) : -1;
}

void CZViewerMgr::SetMeasurementTextProperties(const char* szFontName, int32_t nFontHeight,
                                               const CZColor& fontColor, const char* szFractionStyle,
                                               float fFormatScale) {
  if (CZMeasurementViewer* pViewer = GetMeasurementViewer())
    pViewer->SetTextProperties(szFontName, nFontHeight, fontColor, szFractionStyle, fFormatScale);
}

// Returns the first match in registration order; a derived class with its own id does not match
// its base's id.
CZViewer* CZViewerMgr::FindViewerByClass(int32_t nClassID) const {
  for (int i = 0; i < m_Viewers.GetCount(); ++i)
    if (m_Viewers.GetAt(i)->GetClassID() == nClassID) return m_Viewers.GetAt(i);
  return nullptr;
}

// A hidden primary viewer reads as null here, but m_pPrimaryViewer keeps it, so it is primary
// again as soon as it becomes visible.
CZViewer* CZViewerMgr::GetPrimaryViewer() {
  return m_pPrimaryViewer && m_pPrimaryViewer->IsVisible() ? m_pPrimaryViewer : nullptr;
}

// Null clears the primary viewer. The flags move before the pointer, and the scheduler recomputes
// its interval last, when the new primary is already in place.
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

// A camera held only by disabled viewers does not count as shown.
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
  // The old camera is detached and unlinked before the new one is set, so each viewer holds one
  // link at most. Calling SetCamera directly would skip this bookkeeping.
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
  // The pointer is saved first because SetCamera(nullptr) clears the viewer's own copy, and
  // UnlinkCamera still needs it.
  CZCamera* pCamera = p3D ? p3D->GetCamera() : nullptr;
  if (!pCamera) return;
  p3D->SetCamera(nullptr);
  // The viewer's ray tracer traces that camera: it lets go of it too.
  if (IZRayTracer* pTracer = GetRayTracer(pViewer)) pTracer->SetCamera(nullptr);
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

// Either output may be null. Without a 3D viewer both sizes are 0.
void CZViewerMgr::GetViewerSize(CZViewer* pViewer, int32_t* pWidth, int32_t* pHeight) {
  int32_t nWidth = 0, nHeight = 0;
  if (CZViewer3D* p3D = As3D(pViewer)) p3D->GetSize(nWidth, nHeight);
  if (pWidth) *pWidth = nWidth;
  if (pHeight) *pHeight = nHeight;
}
