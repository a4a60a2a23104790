#include "CZUpgradeChecker_NP.h"

#include <cstring>

#include "ZResult.h"

// The host is the implementer's setting; the path is the maker's.
const char* const kZNPVersionFileURL = "https://www.quarvel.example/Downloads/QOVAPlayerVersion";

bool ZNPIsVersionFileURL(const char* szURL) {
  return szURL && std::strcmp(szURL, kZNPVersionFileURL) == 0;
}

int CZUpgradeChecker_NP::ReceiveData(uint32_t nLength, const uint8_t* pBytes, uint32_t& nConsumed) {
  if (nConsumed > nLength) return kZFail;
  uint32_t nCopy = kVersionBytes - m_nHeld;
  if (nCopy > nLength - nConsumed) nCopy = nLength - nConsumed;
  if (nCopy > 0 && pBytes) std::memcpy(m_Version + m_nHeld, pBytes + nConsumed, nCopy);
  if (!pBytes) nCopy = 0;
  m_nHeld += nCopy;
  nConsumed += nCopy;
  return m_nHeld == kVersionBytes ? kZOk : 0;
}

int CZUpgradeChecker_NP::OnDataArrived(uint32_t nLength, const uint8_t* pBytes, uint32_t& nConsumed) {
  nConsumed = 0;
  const int nResult = ReceiveData(nLength, pBytes, nConsumed);
  if (nResult == kZOk) nConsumed = nLength;
  return nResult < 0 ? nResult : 0;
}
