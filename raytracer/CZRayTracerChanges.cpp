// The ray tracer's change detection: the settings, the camera, the lights,
// which objects are traced, their placement and their materials, each
// compared with what the image was made from.
#include <vector>

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZRTLight.h"
#include "CZRTMaterial.h"
#include "CZRTTexture.h"
#include "CZRayTracer.h"
#include "CZShape.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "ZRayTraceClassify.h"

namespace {

// Whether the scene shape is represented by the record at its index.
bool IsConverted(const CZRTShapeList& shapes, CZShape* pShape) {
  // The stored index may be negative or out of date, so it counts only when it is in range and the
  // record there points back to the same shape. The sign is tested first because the cast would
  // turn a negative index into a huge one.
  int32_t nIndex = pShape->GetRTIndex();
  return nIndex >= 0 && static_cast<size_t>(nIndex) < shapes.size() && shapes[nIndex]->GetShape() == pShape;
}

// BuildLightList applies this same test when it takes lights. The two must agree: a light that
// passed here but was refused there would stay unmarked, and CheckLights would count it as added
// on every call.
bool IsEligibleLight(CZLight* pLight) {
  return pLight->IsOn() && pLight->GetIntensity() >= 1e-4f && pLight->HasFlag(kZObjFlag4);
}

}  // namespace

// Compares each shape's kinematic counter with the count in its record and leaves the record as it
// was, so a shape is reported again until its count is updated elsewhere. A null pOut only asks
// whether anything moved.
bool CZRayTracer::ListMovedShapes(CZObjectPtrFArray* pOut) {
  bool bAny = false;
  for (CZRTShape* pShape : m_Shapes) {
    CZShape* pScene = pShape->GetShape();
    CZKinematicStateBase* pState = pScene ? pScene->GetKinematicState() : nullptr;
    if (!pState || pState->GetChangeCounter() == pShape->m_nStateCount) continue;
    bAny = true;
    if (pOut) pOut->Append(pScene);
  }
  return bAny;
}

// The order matters, since the checks read redo flags set by earlier ones: a camera change marks
// the lights, which leaves CheckLights nothing to compare, and a visibility change marks the scene
// tree, which makes CheckGeometry skip its comparison.
bool CZRayTracer::DetectChanges(bool* pImageStale) {
  bool bStale = false;
  // Every check runs, whatever the earlier ones found.
  bool bAny = ApplySettings() != 0;
  if (CheckCamera()) {
    bAny = true;
    bStale = true;
  }
  // The call stands to the left of the || so that it runs even when bAny is already true; the
  // other way round, short-circuiting would skip it.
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
  // The background is compared by value beside the two counters, so a new colour is noticed even
  // if neither counter moved.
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
  // With the main samples marked and no partial update, MainSamplesTile retraces and shades each
  // tile with fresh shadows, so these narrower requests would add nothing.
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
  return true;
}

bool CZRayTracer::CheckLights() {
  // Against the converted light list (nothing to compare while it is to be rebuilt).
  int32_t nRemoved = 0, nAdded = 0, nChanged = 0, nMoved = 0;
  CZViewerMgr* pMgr = dynamic_cast<CZViewerMgr*>(m_pViewerMgr);
  if (pMgr && !m_bRedo[kZRTRedoLights]) {
    for (CZRTLight* pLight : m_Lights) {
      CZEntity* pSource = pLight->GetSource();
      if (!pSource) {
        ++nRemoved;
        continue;
      }
      CZObject* pObject = static_cast<CZObject*>(pSource);
      // m_bFromShape decides which cast is valid, so it must match the list the source was taken
      // from when the record was made.
      bool bEligible = pLight->m_bFromShape
                           ? pObject->HasFlag(kZObjFlag4) && static_cast<CZShape*>(pObject)->IsLightEmitter()
                           : IsEligibleLight(static_cast<CZLight*>(pObject));
      if (!bEligible) {
        ++nRemoved;
        continue;
      }
      CZKinematicStateBase* pState = pObject->GetKinematicState();
      // A light can be counted here and again just below. That is harmless, because the counts are
      // only tested for being above zero.
      if (pState && pState->GetChangeCounter() != pLight->m_nStateCount) ++nMoved;
      if (pLight->IsSourceReshaped(m_pCamera, m_fLightRadius))
        ++nMoved;
      else if (pLight->IsSourceChanged())
        ++nChanged;
    }
    // Eligible lights without a record, while the list has room.
    size_t nTaken = m_Lights.size();
    const CZPtrFArray<CZLight>& lights = pMgr->GetLights();
    // nTaken starts at the current list size, so with a full list the lights that BuildLightList
    // had to leave out are not reported as new each time.
    for (int i = 0; i < lights.GetCount() && nTaken < static_cast<size_t>(CZRTLight::kMaxLights); ++i) {
      CZLight* pLight = lights.GetAt(i);
      if (pLight && IsEligibleLight(pLight) && !pLight->HasRTMark(kZRTMarkLight)) {
        ++nAdded;
        ++nTaken;
      }
    }
    // Shapes whose material has begun to emit, after the scene lights.
    const CZShapePtrFArray& emitters = pMgr->GetEmittingShapes();
    for (int i = 0; i < emitters.GetCount() && nTaken < static_cast<size_t>(CZRTLight::kMaxLights); ++i) {
      CZShape* pShape = emitters.GetAt(i);
      if (pShape && pShape->HasFlag(kZObjFlag4) && pShape->IsLightEmitter() &&
          !pShape->HasRTMark(kZRTMarkLight)) {
        ++nAdded;
        ++nTaken;
      }
    }
  }
  if (nRemoved + nAdded + nChanged + nMoved == 0) return false;
  SetQuality(m_nQuality);
  Restart(false);
  Mark(kZRTRedoLights);
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  // The main samples are not marked here, so on this request MainSamplesTile shades the stored
  // hits again without tracing them.
  Mark(kZRTRedoReshadeAll);
  // A light that only changed otherwise, without moving or being reshaped, leaves the stored light
  // bits usable, so shadows are not requested again.
  if (nRemoved + nAdded + nMoved > 0) Mark(kZRTRedoAllShadows);
  m_bImageShown = false;
  return true;
}

bool CZRayTracer::CheckVisibility(bool* pImageStale) {
  // Converted shapes no longer traced, traced objects not yet converted.
  int32_t nGone = 0, nNew = 0;
  CZWorld* pWorld = GetWorld();
  if (pWorld && !m_bRedo[kZRTRedoShapes]) {
    ZUpdateRayTraceFlags(pWorld, GetDefaultMaterial());
    for (CZRTShape* pShape : m_Shapes) {
      CZShape* pScene = pShape->GetShape();
      if (!pScene || !pScene->HasRTMark(kZRTMarkTraced)) ++nGone;
    }
    CZObjectPtrFArray& objects = pWorld->GetObjects();
    for (int i = 0; i < objects.GetCount(); ++i) {
      CZObject* pObject = objects.GetAt(i);
      if (pObject && pObject->IsShape() && pObject->HasRTMark(kZRTMarkTraced) &&
          !IsConverted(m_Shapes, static_cast<CZShape*>(pObject)))
        ++nNew;
    }
  }
  if (nGone + nNew == 0) return false;
  Restart(false);
  // A finished main stage can be retraced tile by tile. If its samples are already marked, the
  // earlier choice stands, so a pending full retrace is not narrowed to a partial one.
  m_bRetraceChangedMain = m_bMainDone && (m_bRedo[kZRTRedoMainSamples] ? m_bRetraceChangedMain : true);
  m_bRetraceChangedAA = m_bAADone && (m_bRedo[kZRTRedoAntialiasing] ? m_bRetraceChangedAA : true);
  if (!m_bRetraceChangedMain) m_bReshadeChangedMain = false;
  if (!m_bRetraceChangedAA) m_bReshadeChangedAA = false;
  if (!m_bRetraceChangedMain) *pImageStale = true;
  m_bImageShown = false;
  FreeMeshes();
  if (m_bRetraceChangedMain || m_bRetraceChangedAA)
    UpdateShapeList(&m_ShapeRemap);
  else
    BuildShapeList();
  BuildMeshes();
  Mark(kZRTRedoSceneTree);
  Mark(kZRTRedoMeshTrees);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  if (CZWorld* pWorld = GetWorld()) {
    // Without this setting, tiles that are not retraced keep the light bits they have, even where
    // the shape that came or went altered a shadow.
    if (pWorld->GetRenderSettings().m_bFullShadowUpdate) Mark(kZRTRedoAllShadows);
  }
  return true;
}

bool CZRayTracer::CheckGeometry() {
  // Converted shapes whose kinematic state moved since the scene tree was built.
  int32_t nMoved = 0;
  if (!m_bRedo[kZRTRedoStatesUnrecorded] && !m_bRedo[kZRTRedoSceneTree]) {
    for (CZRTShape* pShape : m_Shapes) {
      CZKinematicStateBase* pState = pShape->GetState();
      if (pState && pState->GetChangeCounter() != pShape->m_nStateCount) ++nMoved;
    }
  }
  if (nMoved == 0) return false;
  SetQuality(m_nQuality);
  Restart(true);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoSceneTree);
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  // A moved shape can appear in tiles that did not show it before, so the update covers the whole
  // image and not selected tiles.
  ClearPartialFlags();
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
  return true;
}

bool CZRayTracer::CheckMaterials(bool* pImageStale) {
  // Shapes whose material's stamp moved, and those of them newly textured.
  int32_t nChanged = 0, nNewlyTextured = 0;
  std::vector<bool> changed;
  if (!m_bRedo[kZRTRedoShapes] && !m_bRedo[kZRTRedoStampsUnrecorded]) {
    RebindMaterials(true);
    changed.assign(m_Shapes.size(), false);
    for (size_t i = 0; i < m_Shapes.size(); ++i) {
      CZRTShape* pShape = m_Shapes[i];
      CZMaterial* pMaterial = pShape->m_pMaterial ? pShape->m_pMaterial->GetSceneMaterial() : nullptr;
      // A missing material gives -1, so a shape that has lost its material since its stamp was
      // recorded counts as changed, while one that still has none does not.
      int32_t nStamp = pMaterial ? pMaterial->GetChangeStamp() : -1;
      if (nStamp == pShape->m_nMaterialStamp) continue;
      ++nChanged;
      changed[i] = true;
      const CZRTTexture* pTexture = pShape->m_pMaterial ? pShape->m_pMaterial->GetTexture() : nullptr;
      if (!pShape->m_bTextured && pTexture && pTexture->IsImageBased()) ++nNewlyTextured;
    }
    if (nChanged > 0) Mark(kZRTRedoMaterials);
  }
  if (nChanged == 0) return false;
  Restart(false);
  // If the main samples are already due, shading by tile makes sense only when that retrace is
  // itself partial; a full one shades everything anyway.
  m_bReshadeChangedMain = m_bMainDone && (m_bRedo[kZRTRedoMainSamples] ? m_bRetraceChangedMain : true);
  m_bReshadeChangedAA = m_bAADone && (m_bRedo[kZRTRedoAntialiasing] ? m_bRetraceChangedAA : true);
  if (!m_bReshadeChangedMain) *pImageStale = true;
  m_bImageShown = false;
  if (m_bReshadeChangedMain || m_bReshadeChangedAA) {
    // Only the tiles that show a changed material are shaded again; a newly
    // textured one needs its hits again for the texture's differentials.
    uint8_t nBits = kZRTTileReshade;
    if (nNewlyTextured > 0) {
      nBits |= kZRTTileRetrace | kZRTTileAntialias;
      // While m_bReshadeChangedMain is set this does not retrace the whole image, as
      // MainSamplesTile then traces only tiles that carry kZRTTileRetrace.
      Mark(kZRTRedoMainSamples);
      if (AAInUse()) {
        Mark(kZRTRedoAntialiasing);
        Mark(kZRTRedoContrast);
      }
    }
    FlagTilesSeeing(changed, AAInUse(), nBits);
  } else if (nNewlyTextured > 0) {
    Mark(kZRTRedoMainSamples);
    if (!m_bRedo[kZRTRedoAntialiasing] && !m_bRedo[kZRTRedoContrast] && AAInUse()) {
      Mark(kZRTRedoAntialiasing);
      Mark(kZRTRedoContrast);
    }
  }
  return true;
}
