/*
 * Counts enable and disable requests while setting the processor's flag, and turns entity
 * references into stream addresses and back, looking them up in the table that MapAddress fills.
 */
#include "CZFakeUniverseMgr.h"

#include "CZEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZProcessor.h"

void CZFakeUniverseMgr::DisableProcessor(CZProcessor* pProcessor) {
  ++m_nDisableCalls;
  if (pProcessor && pProcessor->IsEnabled()) pProcessor->SetEnabledFlag(false);
}

void CZFakeUniverseMgr::EnableProcessor(CZProcessor* pProcessor) {
  ++m_nEnableCalls;
  if (pProcessor && !pProcessor->IsEnabled()) pProcessor->SetEnabledFlag(true);
}

int CZFakeUniverseMgr::WriteEntityReference(CZOStream& stream, CZEntity* pEntity) {
  return stream.WriteLong(pEntity ? pEntity->GetStreamAddress() : -1);
}

int CZFakeUniverseMgr::ReadEntityReference(CZIStream& stream, int32_t nExpectedClassID, CZEntity** ppEntity) {
  *ppEntity = nullptr;
  int32_t nAddress = 0;
  int nResult = stream.ReadLong(nAddress);
  if (nResult < 0) return nResult;
  // A null entity is written as -1, so a null reference reads back as an error with *ppEntity left
  // null.
  if (nAddress == -1) return kZReadError;
  auto it = m_Addresses.find(nAddress);
  CZEntity* pEntity = it == m_Addresses.end() ? nullptr : it->second;
  if (!pEntity || !pEntity->IsKindOf(nExpectedClassID)) return kZReadError;
  *ppEntity = pEntity;
  return nResult;
}
