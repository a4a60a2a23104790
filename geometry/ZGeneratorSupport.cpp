#include "ZGeneratorSupport.h"

int32_t ZClampGeneratorCount(int32_t nValue, int32_t nMin, int32_t nPartner) {
  if (nValue < nMin) return nMin;
  if (nPartner < 1) nPartner = 1;
  int32_t nMax = kZGeneratorFaceBudget / (2 * nPartner);
  return nValue < nMax ? nValue : nMax;
}

void ZClampStoredCounts(int32_t& nCount, int32_t nMin, int32_t& nPartner, int32_t nPartnerMin) {
  nPartner = ZClampGeneratorCount(nPartner, nPartnerMin, nMin);
  nCount = ZClampGeneratorCount(nCount, nMin, nPartner);
}
