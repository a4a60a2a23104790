/*
 * Keeps a moment as whole seconds plus milliseconds below 1000, filled from the platform clock or
 * zeroed, then moves it forward or measures the gap to another in 64-bit arithmetic.
 */
#include "CZTimeStamp.h"

#include <cstdint>

#include "ZPlatformServices.h"

void CZTimeStamp::Init(bool bNow) {
  if (bNow) {
    SetNow();
  } else {
    m_nSeconds = 0;
    m_nMilliseconds = 0;
  }
}

void CZTimeStamp::SetNow() {
  int32_t nSeconds = 0;
  int32_t nMilliseconds = 0;
  // Without platform services both locals stay 0, so the stamp becomes zero.
  if (IZPlatformServices* pServices = ZGetPlatformServices())
    pServices->GetTimeNow(&nSeconds, &nMilliseconds);
  if (nMilliseconds < 0 || nMilliseconds > 999) nMilliseconds = 0;
  m_nSeconds = nSeconds < 0 ? 0 : nSeconds;
  m_nMilliseconds = static_cast<int16_t>(nMilliseconds);
}

void CZTimeStamp::AddMs(uint32_t nMilliseconds) {
  // Computed wide: a stamp near the end of the 32-bit range saturates instead of wrapping.
  int64_t nSeconds = static_cast<int64_t>(m_nSeconds) + nMilliseconds / 1000u;
  int32_t nMs = m_nMilliseconds + static_cast<int32_t>(nMilliseconds % 1000u);
  // One carry is enough, as both parts are below 1000: 1 s 900 ms plus 1250 ms gives 2 s 1150 ms,
  // then 3 s 150 ms.
  if (nMs > 999) {
    nMs -= 1000;
    nSeconds += 1;
  }
  if (nSeconds > INT32_MAX) nSeconds = INT32_MAX;
  if (nSeconds < 0) nSeconds = 0;
  m_nSeconds = static_cast<int32_t>(nSeconds);
  m_nMilliseconds = static_cast<int16_t>(nMs);
}

int32_t CZTimeStamp::DiffMs(const CZTimeStamp& other) const {
  const CZTimeStamp* pLater = this;
  const CZTimeStamp* pEarlier = &other;
  if (other.m_nSeconds > m_nSeconds ||
      (other.m_nSeconds == m_nSeconds && other.m_nMilliseconds > m_nMilliseconds)) {
    pLater = &other;
    pEarlier = this;
  }
  int64_t nSeconds = static_cast<int64_t>(pLater->m_nSeconds) - pEarlier->m_nSeconds;
  // At this limit the result is at most 2145338999, which still fits 32 bits.
  if (nSeconds > 2145338) return 2147483647;
  return static_cast<int32_t>(nSeconds * 1000 + pLater->m_nMilliseconds - pEarlier->m_nMilliseconds);
}
