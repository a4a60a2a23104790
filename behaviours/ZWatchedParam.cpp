/*
 * Reads a watched parameter element and maintains a sensor's link to the entity that owns it. The
 * sensor attaches only to entities that are of kind CZIOEntity; others are passed over without an
 * error.
 */
#include "ZWatchedParam.h"

#include "CZIOEntity.h"
#include "CZSensor.h"
#include "CZTypedValue.h"
#include "SZEntityAddr.h"

void ZWatchedParam::Read(const SZEntityAddr& addr, CZTypedValue& out) {
  // Cleared first, so an unlinked address yields an empty value, not the previous reading.
  out.Clear();
  if (addr.m_pEntity) addr.m_pEntity->GetParamValueAt(addr.m_nParamID, addr.m_nIndex, out);
}

bool ZWatchedParam::IsRemovalOfWatched(const SZEntityAddr& watched, const SZEntityAddr& removed,
                                       bool bWholeParam) {
  if (!watched.m_pEntity) return false;
  if (bWholeParam) return removed.m_pEntity == watched.m_pEntity && removed.m_nParamID == watched.m_nParamID;
  return removed.Equals(watched);
}

bool ZWatchedParam::References(const SZEntityAddr& watched, CZEntity* pEntity, int32_t nParamID) {
  return pEntity && pEntity == watched.m_pEntity && pEntity->ParamIDsMatch(nParamID, watched.m_nParamID);
}

void ZWatchedParam::Attach(CZSensor* pSensor, const SZEntityAddr& watched) {
  if (CZIOEntity* pEntity = ZKindCast<CZIOEntity>(watched.m_pEntity)) pSensor->AttachToEntity(pEntity);
}

void ZWatchedParam::Release(CZSensor* pSensor, SZEntityAddr& watched) {
  // Detaching needs the entity pointer, so it precedes Unlink.
  if (CZIOEntity* pEntity = ZKindCast<CZIOEntity>(watched.m_pEntity)) pSensor->DetachFromEntity(pEntity);
  watched.Unlink();
}
