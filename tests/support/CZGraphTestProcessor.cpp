/*
 * Records channels and keeps the entities' reader and writer lists in step with them. Writes and
 * Reads store every channel but join the lists of plain IO entities alone, and the destructor
 * leaves the lists that were joined.
 */
#include "CZGraphTestProcessor.h"

namespace {
CZIOEntity* PlainIO(CZEntity* pEntity) {
  if (!pEntity || pEntity->IsKindOf(kZClassProcessor) || !pEntity->IsKindOf(kZClassIOEntity)) return nullptr;
  return static_cast<CZIOEntity*>(pEntity);
}
}  // namespace

CZGraphTestProcessor::~CZGraphTestProcessor() {
  // Only the lists joined are touched: other processors may be gone already.
  for (CZIOEntity* p : m_ReadLists) p->RemoveReaderProcessor(this);
  // A list joined twice is stored twice, and so is left twice.
  for (CZIOEntity* p : m_WriteLists) p->RemoveWriterProcessor(this);
}

void CZGraphTestProcessor::Writes(CZEntity* pEntity, int32_t nParamID, int nLevel) {
  m_Outputs.push_back({pEntity, nParamID, nLevel, true});
  if (CZIOEntity* p = PlainIO(pEntity)) {
    p->AddWriterProcessor(this);
    m_WriteLists.push_back(p);
  }
}

void CZGraphTestProcessor::Reads(CZEntity* pEntity, int32_t nParamID, int nLevel, bool bDependency) {
  m_Inputs.push_back({pEntity, nParamID, nLevel, bDependency});
  if (CZIOEntity* p = PlainIO(pEntity)) {
    p->AddReaderProcessor(this);
    m_ReadLists.push_back(p);
  }
}
