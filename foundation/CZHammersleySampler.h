// Hammersley points of a set of known size: (i / n, radical inverse of i in base 2).
#pragma once

#include <cstdint>

class CZHammersleySampler {
 public:
  CZHammersleySampler() : m_nCount(0), m_nIndex(0), m_nDimension(1) {}

  void Init(int32_t nCount) {
    m_nCount = nCount;
    m_nIndex = 0;
  }
  void Next(float& x, float& y);

  int32_t GetCount() const { return m_nCount; }
  int32_t GetIndex() const { return m_nIndex; }
  int32_t GetDimension() const { return m_nDimension; }

 private:
  int32_t m_nCount;      // samples in the set
  int32_t m_nIndex;      // of the current sample
  int32_t m_nDimension;  // dimensions drawn of the current sample
};
