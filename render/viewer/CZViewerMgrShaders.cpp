// The shader half of the viewer manager's render resources: linked cameras and
// one shader per shape and linked camera.
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZShape.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"

void CZViewerMgr::LinkCamera(CZCamera* pCamera) {
  if (!pCamera) return;
  int32_t nIndex = pCamera->GetViewerIndex();
  if (nIndex >= 0 && nIndex < m_LinkedCameras.GetCount() && m_LinkedCameras.GetAt(nIndex)->m_pCamera == pCamera) {
    ++m_LinkedCameras.GetAt(nIndex)->m_nUseCount;
    return;
  }
  CZLinkedCamera* pRecord = new CZLinkedCamera();
  pRecord->m_pCamera = pCamera;
  m_LinkedCameras.Append(pRecord);
  pCamera->SetViewerIndex(m_LinkedCameras.GetCount() - 1);
}

void CZViewerMgr::UnlinkCamera(CZCamera* pCamera) {
  if (!pCamera) return;
  int32_t nIndex = pCamera->GetViewerIndex();
  if (nIndex < 0 || nIndex >= m_LinkedCameras.GetCount()) return;
  CZLinkedCamera* pRecord = m_LinkedCameras.GetAt(nIndex);
  if (pRecord->m_pCamera != pCamera) return;
  if (pRecord->m_nUseCount >= 2) {
    --pRecord->m_nUseCount;
    return;
  }
  m_LinkedCameras.RemoveAt(nIndex);
  delete pRecord;
  for (int i = nIndex; i < m_LinkedCameras.GetCount(); ++i) m_LinkedCameras.GetAt(i)->m_pCamera->SetViewerIndex(i);
  pCamera->SetViewerIndex(-1);
}

void CZViewerMgr::AddShape(CZShape* pShape) {
  if (!pShape) return;
  (void)pShape;
}

void CZViewerMgr::RemoveShape(CZShape* pShape) {
  if (!pShape) return;
  if (m_EmittingShapes.Remove(pShape)) UnregisterLightSource(pShape);
}

void CZViewerMgr::UpdateShapeShaders(CZShape*, int32_t) {}

void CZViewerMgr::OnShapeMaterialChanged(CZShape*, CZMaterial*) {}

void CZViewerMgr::OnMaterialChanged(CZMaterial*) {}

void CZViewerMgr::OnCameraRenderModeChanged(CZCamera*) {}

void CZViewerMgr::OnRenderSettingsChanged() {}

void CZViewerMgr::OnNavigationStart() {}

void CZViewerMgr::OnNavigationEnd() {}

void CZViewerMgr::FlagAllShaders(uint8_t) {}

void CZViewerMgr::FlagCameraShaders(const CZIntFArray&) {}

void CZViewerMgr::DestroyAllShaders() {
  for (int i = 0; i < m_LinkedCameras.GetCount(); ++i) {
    // The cameras may be gone already: the records are dropped without touching them.
    delete m_LinkedCameras.GetAt(i);
  }
  m_LinkedCameras.FreeBuffer();
  for (int i = 0; i < m_LightSources.GetCount(); ++i) delete m_LightSources.GetAt(i);
  m_LightSources.FreeBuffer();
  m_pResourceFramework = nullptr;
}
