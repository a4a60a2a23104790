/*
 * Clamps a generator's counts to the face budget: with a partner of 50, a large value comes down
 * to 10000 / 100 = 100.
 */
#include "ZGeneratorSupport.h"

int32_t ZClampGeneratorCount(int32_t nValue, int32_t nMin, int32_t nPartner) {
  if (nValue < nMin) return nMin;
  int64_t nMax = kZGeneratorFaceBudget / (2 * static_cast<int64_t>(nPartner < 1 ? 1 : nPartner));
  return nValue < nMax ? nValue : static_cast<int32_t>(nMax);
}

void ZClampStoredCounts(int32_t& nCount, int32_t nMin, int32_t& nPartner, int32_t nPartnerMin) {
  nPartner = ZClampGeneratorCount(nPartner, nPartnerMin, nMin);
  nCount = ZClampGeneratorCount(nCount, nMin, nPartner);
}
