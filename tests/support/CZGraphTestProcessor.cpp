#include "CZGraphTestProcessor.h"

namespace {
CZIOEntity* PlainIO(CZEntity* pEntity) {
  if (!pEntity || pEntity->IsKindOf(kZClassProcessor) || !pEntity->IsKindOf(kZClassIOEntity)) return nullptr;
  return static_cast<CZIOEntity*>(pEntity);
}
}  // namespace

CZGraphTestProcessor::~CZGraphTestProcessor() {
  for (const SZChannel& c : m_Inputs)
    if (CZIOEntity* p = PlainIO(c.m_pEntity)) p->RemoveReaderProcessor(this);
  for (const SZChannel& c : m_Outputs)
    if (CZIOEntity* p = PlainIO(c.m_pEntity)) p->RemoveWriterProcessor(this);
}

void CZGraphTestProcessor::Writes(CZEntity* pEntity, int32_t nParamID, int nLevel) {
  m_Outputs.push_back({pEntity, nParamID, nLevel, true});
  if (CZIOEntity* p = PlainIO(pEntity)) p->AddWriterProcessor(this);
}

void CZGraphTestProcessor::Reads(CZEntity* pEntity, int32_t nParamID, int nLevel, bool bDependency) {
  m_Inputs.push_back({pEntity, nParamID, nLevel, bDependency});
  if (CZIOEntity* p = PlainIO(pEntity)) p->AddReaderProcessor(this);
}
