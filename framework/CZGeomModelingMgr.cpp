/*
 * Looks up registered geometries by name and switches the processors that write a geometry when
 * one of them comes or goes. RecordProcessor and ForgetProcessor both find the geometry through
 * GetSwitchTarget, count its enabled writers in list order, and then set flags on the deformers
 * and disable or enable the copy-geometry processors. What decides is whether an enabled animation
 * driver stands before the first enabled deformer.
 */
#include "CZGeomModelingMgr.h"

#include <cstring>

#include "CZAnimDriver.h"
#include "CZDataMap.h"
#include "CZProcessor.h"
#include "IZUniverseMgr.h"

namespace {
constexpr int32_t kClassGeometry = 22;
constexpr int32_t kClassGeomAnimDriver = 90;
constexpr int32_t kClassGeomModifier = 109;
constexpr int32_t kClassCopyGeometry = 113;

// Over the geometry's writers in list order: d the enabled deformers, a the
// enabled geometry animation drivers before the first enabled deformer.
void CountWriters(const CZIOEntity* pGeometry, int& nDeformers, int& nDriversBefore) {
  nDeformers = 0;
  nDriversBefore = 0;
  const CZProcessorPtrFArray& writers = pGeometry->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* pWriter = writers.GetAt(i);
    if (!pWriter || !pWriter->IsEnabled()) continue;
    if (pWriter->IsDeformer()) {
      // Order matters here: for driver, deformer, driver, all enabled, the result is one deformer
      // and one driver before it, since the second driver comes too late to count.
      ++nDeformers;
    } else if (nDeformers == 0 && pWriter->IsKindOf(kClassGeomAnimDriver)) {
      ++nDriversBefore;
    }
  }
}
}  // namespace

void CZGeomModelingMgr::RemoveGeometry(CZDataMap* pGeometry) {
  int i = m_Geometries.Find(pGeometry);
  if (i >= 0) m_Geometries.RemoveAt(i);
}

CZDataMap* CZGeomModelingMgr::FindGeometryByName(const char* szName) const {
  if (!szName || !*szName) return nullptr;
  for (int i = 0; i < m_Geometries.GetCount(); ++i) {
    CZDataMap* pGeometry = m_Geometries.GetAt(i);
    if (!pGeometry->HasPersistentName()) continue;
    const char* szOwn = pGeometry->GetName().GetText();
    if (szOwn && *szOwn && std::strcmp(szOwn, szName) == 0) return pGeometry;
  }
  return nullptr;
}

// Resolves a driver through its target and a deforming modifier through output 0. Other
// processors, and targets that are not geometries, give null, which makes both callers return
// without touching anything.
CZIOEntity* CZGeomModelingMgr::GetSwitchTarget(CZProcessor* pProcessor) {
  if (!pProcessor) return nullptr;
  CZEntity* pTarget = nullptr;
  if (pProcessor->IsKindOf(kClassGeomAnimDriver)) {
    CZAnimDriver* pDriver = ZKindCast<CZAnimDriver>(pProcessor);
    pTarget = pDriver ? pDriver->GetTarget() : nullptr;
  } else if (pProcessor->IsKindOf(kClassGeomModifier) && pProcessor->IsDeformer()) {
    // A deformer writes its target geometry as its first output.
    if (pProcessor->GetNbOutputs() < 1) return nullptr;
    int32_t nParamID = kZParamNone;
    pProcessor->GetOutput(0, &pTarget, &nParamID);
  }
  if (!pTarget || !pTarget->IsKindOf(kClassGeometry)) return nullptr;
  return static_cast<CZIOEntity*>(pTarget);
}

void CZGeomModelingMgr::RecordProcessor(CZProcessor* pProcessor) {
  CZIOEntity* pGeometry = GetSwitchTarget(pProcessor);
  if (!pGeometry) return;
  int nDeformers = 0;
  int nDriversBefore = 0;
  CountWriters(pGeometry, nDeformers, nDriversBefore);
  // Without an enabled deformer there is nothing to keep consistent, so drivers alone leave the
  // copy processors as they are.
  if (nDeformers == 0) return;
  // A snapshot: disabling a copy-geometry processor may change the writer list.
  CZPtrArray<CZProcessor> writers;
  const CZProcessorPtrFArray& list = pGeometry->GetWriterProcessors();
  for (int i = 0; i < list.GetCount(); ++i) writers.Append(list.GetAt(i));
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* pWriter = writers.GetAt(i);
    if (!pWriter->IsEnabled()) continue;
    if (pWriter->IsDeformer()) {
      // With driver, deformer, copy as writers, the deformer is set to evaluate always and the
      // copy is disabled, so that it cannot overwrite the driven points. With the deformer ahead
      // of the driver, neither happens.
      if (nDriversBefore > 0) pWriter->SetAlwaysEvaluate(true);
    } else if (pWriter->IsKindOf(kClassCopyGeometry)) {
      if (nDriversBefore > 0 && m_pFramework) m_pFramework->DisableProcessor(pWriter);
    }
  }
}

// Reverses RecordProcessor once no enabled driver stands before the deformers. The counts come
// from the writer list as it is at the call, so a processor that is still listed and enabled still
// counts.
void CZGeomModelingMgr::ForgetProcessor(CZProcessor* pProcessor) {
  CZIOEntity* pGeometry = GetSwitchTarget(pProcessor);
  if (!pGeometry) return;
  int nDeformers = 0;
  int nDriversBefore = 0;
  CountWriters(pGeometry, nDeformers, nDriversBefore);
  CZPtrArray<CZProcessor> writers;
  const CZProcessorPtrFArray& list = pGeometry->GetWriterProcessors();
  // Copied for the same reason as in RecordProcessor: enabling a processor may change the list
  // under the loop.
  for (int i = 0; i < list.GetCount(); ++i) writers.Append(list.GetAt(i));
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* pWriter = writers.GetAt(i);
    if (pWriter->IsDeformer()) {
      if (!pWriter->IsEnabled()) continue;
      if (nDriversBefore == 0) pWriter->SetAlwaysEvaluate(false);
      pWriter->SetEvaluationPending(true);
    } else if (pWriter->IsKindOf(kClassCopyGeometry)) {
      // A disabled copy comes back only while a deformer remains and no driver precedes it.
      if (nDeformers > 0 && nDriversBefore == 0 && !pWriter->IsEnabled()) {
        if (m_pFramework) m_pFramework->EnableProcessor(pWriter);
      } else if (nDeformers == 0 && pWriter->IsEnabled() && pProcessor->IsDeformer()) {
        pWriter->SetEvaluationPending(true);
      }
    }
  }
}

void CZGeomModelingMgr::FlagDependentsPending(CZEntity* pEntity) {
  if (!pEntity || !pEntity->IsKindOf(kZClassIOEntity)) return;
  CZIOEntity* pIO = static_cast<CZIOEntity*>(pEntity);
  const CZProcessorPtrFArray& writers = pIO->GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) writers.GetAt(i)->SetEvaluationPending(true);
  const CZProcessorPtrFArray& readers = pIO->GetReaderProcessors();
  for (int i = 0; i < readers.GetCount(); ++i) readers.GetAt(i)->SetEvaluationPending(true);
}
