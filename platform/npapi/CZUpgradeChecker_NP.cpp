/*
 * Recognises the version file's stream by an exact, case-sensitive URL match and feeds its bytes
 * to the upgrade checker's buffer.
 */
#include "CZUpgradeChecker_NP.h"

#include <cstring>

#include "CZString.h"
#include "ZResult.h"

bool ZNPIsVersionFileURL(const char* szURL) {
  if (!szURL) return false;
  CZString url;
  return ZGetVersionFileURL(&url) && std::strcmp(szURL, url.GetText()) == 0;
}

int CZUpgradeChecker_NP::ReceiveData(int32_t nLength, const void* pBytes, int32_t* pnConsumed) {
  return StoreVersionBytes(nLength, pBytes, pnConsumed);
}

int32_t CZUpgradeChecker_NP::OnStreamWrite(int32_t nLength, const void* pBytes) {
  int32_t nConsumed = 0;
  if (OnDataArrived(nLength, pBytes, &nConsumed) < 0) return -1;
  // Once the buffer is full, a 100-byte write returns 100 however few bytes were stored.
  return GetBytesHeld() == kBufferSize ? nLength : nConsumed;
}
