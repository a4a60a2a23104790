// A point in time for time budgets; only differences and sums are meaningful.
#pragma once

#include <cstdint>

class CZTimeStamp {
 public:
  CZTimeStamp() : m_nSeconds(0), m_nMilliseconds(0) {}
  CZTimeStamp(int32_t nSeconds, int16_t nMilliseconds)
      : m_nSeconds(nSeconds), m_nMilliseconds(nMilliseconds) {}
  ~CZTimeStamp() {}

  // The current time when bNow is set, else zero.
  void Init(bool bNow);
  void SetNow();
  void AddMs(uint32_t nMilliseconds);
  // Absolute difference in milliseconds, 2147483647 when the stamps lie too far apart.
  int32_t DiffMs(const CZTimeStamp& other) const;

  int32_t GetSeconds() const { return m_nSeconds; }
  int16_t GetMilliseconds() const { return m_nMilliseconds; }

 private:
  int32_t m_nSeconds;
  int16_t m_nMilliseconds;
};
