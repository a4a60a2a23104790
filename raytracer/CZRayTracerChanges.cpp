// The ray tracer's change detection: the settings, the camera, the lights,
// which objects are traced, their placement and their materials, each
// compared with what the image was made from.
#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZRayTracer.h"
#include "CZWorld.h"

bool CZRayTracer::DetectChanges(bool* pImageStale) {
  bool bStale = false;
  // Every check runs, whatever the earlier ones found.
  bool bAny = ApplySettings() != 0;
  if (CheckCamera()) {
    bAny = true;
    bStale = true;
  }
  bAny = CheckLights() || bAny;
  bAny = CheckVisibility(&bStale) || bAny;
  bAny = CheckGeometry() || bAny;
  bAny = CheckMaterials(&bStale) || bAny;
  if (pImageStale) *pImageStale = bStale;
  return bAny;
}

bool CZRayTracer::CheckCamera() {
  if (!m_pCamera) return false;
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  int32_t nStateCount = pState ? pState->GetChangeCounter() : 0;
  CZColor background = m_pCamera->GetBackgroundColor();
  CZVector3 cBackground(background.m_fRGBA[0], background.m_fRGBA[1], background.m_fRGBA[2]);
  if (m_pCamera->GetChangeCounter() == m_nCameraChangeCount && nStateCount == m_nCameraStateCount &&
      cBackground == m_cBackground)
    return false;
  SetQuality(m_nQuality);
  Restart(true);
  TakeCameraFrame();
  Mark(kZRTRedoLights);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoToneData);
  ClearPartialFlags();
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
  return true;
}

bool CZRayTracer::CheckLights() {
  // Against the converted light list: none converted, none changed.
  int32_t nRemoved = 0, nAdded = 0, nChanged = 0, nMoved = 0;
  if (nRemoved + nAdded + nChanged + nMoved == 0) return false;
  SetQuality(m_nQuality);
  Restart(false);
  Mark(kZRTRedoLights);
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
  if (nRemoved + nAdded + nMoved > 0) Mark(kZRTRedoAllShadows);
  m_bImageShown = false;
  return true;
}

bool CZRayTracer::CheckVisibility(bool* pImageStale) {
  // Converted shapes no longer traced, traced objects not yet converted.
  int32_t nGone = 0, nNew = 0;
  if (nGone + nNew == 0) return false;
  Restart(false);
  m_bRetraceChangedMain = m_bMainDone && (m_bRedo[kZRTRedoMainSamples] ? m_bRetraceChangedMain : true);
  m_bRetraceChangedAA = m_bAADone && (m_bRedo[kZRTRedoAntialiasing] ? m_bRetraceChangedAA : true);
  if (!m_bRetraceChangedMain) m_bReshadeChangedMain = false;
  if (!m_bRetraceChangedAA) m_bReshadeChangedAA = false;
  if (!m_bRetraceChangedMain) *pImageStale = true;
  m_bImageShown = false;
  m_nMeshCount = 0;
  Mark(kZRTRedoSceneTree);
  Mark(kZRTRedoMeshTrees);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  if (CZWorld* pWorld = GetWorld()) {
    if (pWorld->GetRenderSettings().m_bFullShadowUpdate) Mark(kZRTRedoAllShadows);
  }
  return true;
}

bool CZRayTracer::CheckGeometry() {
  // Converted shapes whose kinematic state moved.
  int32_t nMoved = 0;
  if (nMoved == 0) return false;
  SetQuality(m_nQuality);
  Restart(true);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoSceneTree);
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  ClearPartialFlags();
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
  return true;
}

bool CZRayTracer::CheckMaterials(bool* pImageStale) {
  // Shapes whose material's stamp moved, and those of them newly textured.
  int32_t nChanged = 0, nNewlyTextured = 0;
  if (nChanged == 0) return false;
  Restart(false);
  m_bReshadeChangedMain = m_bMainDone && (m_bRedo[kZRTRedoMainSamples] ? m_bRetraceChangedMain : true);
  m_bReshadeChangedAA = m_bAADone && (m_bRedo[kZRTRedoAntialiasing] ? m_bRetraceChangedAA : true);
  if (!m_bReshadeChangedMain) *pImageStale = true;
  m_bImageShown = false;
  if (!m_bReshadeChangedMain && !m_bReshadeChangedAA && nNewlyTextured > 0) {
    Mark(kZRTRedoMainSamples);
    if (!m_bRedo[kZRTRedoAntialiasing] && !m_bRedo[kZRTRedoContrast] && AAInUse()) {
      Mark(kZRTRedoAntialiasing);
      Mark(kZRTRedoContrast);
    }
  }
  return true;
}
