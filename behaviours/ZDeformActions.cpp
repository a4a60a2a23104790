/*
 * Creates geometry modifiers and manages the copy geometry that feeds deformers from saved rest
 * positions. ZAddCopyGeometry sets this up for a shape, and ZDropCopyGeometry undoes it once no
 * other processor reads the geometry.
 */
#include "ZDeformActions.h"

#include <cmath>

#include "CZGeometry.h"
#include "CZShape.h"
#include "CZUpdateGraph.h"
#include "IZUniverseMgr.h"
#include "SZEntityAddr.h"

IZGeomModifier* ZCreateGeomModifier(IZUniverseMgr* pMgr, int32_t nClassID, CZShape* pShape) {
  if (!pMgr) return nullptr;
  CZProcessor* pProcessor = pMgr->CreateProcessor(nClassID);
  if (!pProcessor) return nullptr;
  // The kind is checked before the downcast, since the factory answers a plain processor for
  // whatever class id it is given.
  if (!pProcessor->IsKindOf(kZClassGeomModifier)) {
    pMgr->DeleteProcessor(pProcessor);
    return nullptr;
  }
  IZGeomModifier* pModifier = static_cast<IZGeomModifier*>(pProcessor);
  pModifier->Init(pShape);
  return pModifier;
}

void ZAddCopyGeometry(IZUniverseMgr* pMgr, CZShape* pShape) {
  CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  if (!pMgr || !pGeometry) return;
  // The rest positions are set aside before the copy is created and bound to the shape.
  pGeometry->AllocSeparatePositions();
  IZGeomModifier* pCopy = ZCreateGeomModifier(pMgr, kZClassCopyGeometry, pShape);
  if (pCopy) pMgr->AddProcessorToCurrentWorld(pCopy, true);
}

void ZDropCopyGeometry(IZUniverseMgr* pMgr, CZGeometry* pGeometry) {
  if (!pMgr || !pGeometry) return;
  const CZProcessorPtrFArray& readers = pGeometry->GetReaderProcessors();
  // A second reader means a deformer still needs the saved positions, so everything stays.
  if (readers.GetCount() != 1 || !readers.GetAt(0)->IsKindOf(kZClassCopyGeometry)) return;
  // The copy itself, not whichever processor happens to write the geometry first.
  int i = pGeometry->FindWriterProcessor(kZClassCopyGeometry, kZParamNone, 0);
  if (i >= 0) pMgr->DeleteProcessor(pGeometry->GetWriterProcessors().GetAt(i));
  // The rest shape comes back at once, also when the last deformer went without a fade.
  pGeometry->CommitSeparatePositions();
  // Freed last, because the commit above still needs the saved positions.
  pGeometry->FreeSeparatePositions();
}

IZGeomModifier* ZLinkedModifier(const SZEntityAddr& addr) {
  CZEntity* pEntity = addr.m_pEntity;
  if (!pEntity || !pEntity->IsKindOf(kZClassGeomModifier)) return nullptr;
  return static_cast<IZGeomModifier*>(static_cast<CZProcessor*>(pEntity));
}

float ZClampRate(float fValue, float fOld) {
  // NaN fails both comparisons below and would pass through unclamped. Otherwise 1.7 gives 1 and
  // -0.2 gives 0.
  if (std::isnan(fValue)) return fOld;
  return fValue < 0.0f ? 0.0f : (fValue > 1.0f ? 1.0f : fValue);
}
