// The ray tracer's lights: the light list built from the viewer's lights and
// emitting shapes, and the photon stage that traces their photons into the
// irradiance grid.
#include <algorithm>

#include "CZLight.h"
#include "CZRTLight.h"
#include "CZRayTracer.h"
#include "CZShape.h"
#include "CZViewerMgr.h"

// Turns the viewer's lights and emitting shapes into owned light records, then traces photons from
// them into the irradiance grid. Building starts by deleting the old records, marks each source as
// taken or not for the later change check, and sets up all records before dividing the photons by
// their power. The photon stage walks that list with m_nProgress as the light index and m_nStep as
// its state, so it can stop between runs and resume on the next call.
void CZRayTracer::FreeLights() {
  for (CZRTLight* pLight : m_Lights) delete pLight;
  m_Lights.clear();
  m_nLightCount = 0;
}

void CZRayTracer::BuildLightList() {
  FreeLights();
  CZViewerMgr* pMgr = dynamic_cast<CZViewerMgr*>(m_pViewerMgr);
  if (!pMgr) return;
  std::vector<CZEntity*> lights, shapes;
  const CZPtrFArray<CZLight>& sceneLights = pMgr->GetLights();
  for (int i = 0; i < sceneLights.GetCount(); ++i) {
    CZLight* pLight = sceneLights.GetAt(i);
    if (!pLight) continue;
    bool bTaken = lights.size() < static_cast<size_t>(CZRTLight::kMaxLights) && pLight->IsOn() &&
                  pLight->GetIntensity() >= 1e-4f && pLight->HasFlag(kZObjFlag4);
    // The mark is cleared as well as set, so a light dropped from the list can be recognised as
    // new once it qualifies again.
    pLight->SetRTMark(kZRTMarkLight, bTaken);
    if (bTaken) lights.push_back(pLight);
  }
  const CZShapePtrFArray& emitters = pMgr->GetEmittingShapes();
  for (int i = 0; i < emitters.GetCount(); ++i) {
    CZShape* pShape = emitters.GetAt(i);
    if (!pShape) continue;
    // Scene lights are counted first, so emitting shapes only get the room they leave.
    bool bTaken = lights.size() + shapes.size() < static_cast<size_t>(CZRTLight::kMaxLights) &&
                  pShape->HasFlag(kZObjFlag4) && pShape->IsLightEmitter();
    pShape->SetRTMark(kZRTMarkLight, bTaken);
    if (bTaken) shapes.push_back(pShape);
  }
  m_Lights.reserve(lights.size() + shapes.size());
  for (CZEntity* pSource : lights) m_Lights.push_back(new CZRTLight(pSource, false));
  for (CZEntity* pSource : shapes) m_Lights.push_back(new CZRTLight(pSource, true));
  float fTotal = 0.0f;
  for (CZRTLight* pLight : m_Lights) {
    pLight->Setup(m_pCamera, m_fRefDistance, m_fSceneSpan, m_fLightRadius);
    fTotal += pLight->m_fMeanPower;
  }
  // This needs a second loop, because each share depends on the total power of all lights.
  for (CZRTLight* pLight : m_Lights) pLight->SetPhotonShare(fTotal, m_nPhotonCount);
  m_nLightCount = static_cast<int32_t>(m_Lights.size());
}

// Returns null when no task data exists; RunPhotons then goes straight to its last step.
CZRTTaskData_Traversal* CZRayTracer::CallerTraversal() {
  if (m_pTaskDataSets) return &m_pTaskDataSets->m_Traversal.local();
  return m_pSingleTaskData ? &m_pSingleTaskData->m_Traversal : nullptr;
}

void CZRayTracer::RunPhotons() {
  if (m_nStep == 0) {
    m_nProgress = 0;
    CZRTTaskData_Traversal* pTraversal = CallerTraversal();
    if (!m_bRedo[kZRTRedoPhotons] || !pTraversal) {
      m_nStep = 2;
    } else if (m_bLightTracing) {
      pTraversal->SizeStacks(static_cast<uint32_t>(std::max(m_nSceneTreeDepth, 0)),
                             static_cast<uint32_t>(std::max(m_nMaxMeshTreeDepth, 0)));
      m_IrradianceGrid.Begin(*this, m_Lights, *pTraversal, m_fEpsilon, m_fRefDistance);
      m_nStep = 1;
    } else {
      m_IrradianceGrid.ResetStats();
      m_nStep = 2;
    }
  }
  if (m_nStep == 1) {
    // The clock is read between bounded runs of photons, so that a light
    // with many photons cannot hold the slice; the light resumes where it
    // stopped, with its sampler and generator as they were.
    while (!m_bYield && m_nProgress < static_cast<int32_t>(m_Lights.size())) {
      // A true result means this light is finished, and only then does the index move on.
      if (m_IrradianceGrid.TracePhotons(*m_Lights[m_nProgress], kPhotonsPerCheck)) ++m_nProgress;
      CheckTime(true);
    }
    // The step stays at 1, so the next call continues with the same light and does not begin the
    // grid again.
    if (m_nProgress < static_cast<int32_t>(m_Lights.size())) return;
    m_nStep = 2;
  }
  if (m_bRedo[kZRTRedoPhotons] && m_bLightTracing) {
    m_IrradianceGrid.Finish();
    m_Stats.m_Units.m_nCounters[kZRTCountPhotons] += m_IrradianceGrid.m_nPhotonRays;
  }
  m_bRedo[kZRTRedoPhotons] = false;
  AdvanceStage();
}
