// A three-component Tausworthe generator (taus88): small, fast, and owned and
// seeded by each user, so that runs repeat exactly.
#pragma once

#include <cstdint>

class CZRandom {
 public:
  CZRandom() { Seed(0, 0, 0); }

  // The seeds are raised to at least 2, 8 and 16: smaller values would leave a
  // component in a degenerate state.
  void Seed(uint32_t a, uint32_t b, uint32_t c) {
    m_nS1 = a < 2u ? 2u : a;
    m_nS2 = b < 8u ? 8u : b;
    m_nS3 = c < 16u ? 16u : c;
  }

  // The next 32 random bits.
  uint32_t Next() {
    m_nS1 = ((m_nS1 & 0xFFFFFFFEu) << 12) ^ (((m_nS1 << 13) ^ m_nS1) >> 19);
    m_nS2 = ((m_nS2 & 0xFFFFFFF8u) << 4) ^ (((m_nS2 << 2) ^ m_nS2) >> 25);
    m_nS3 = ((m_nS3 & 0xFFFFFFF0u) << 17) ^ (((m_nS3 << 3) ^ m_nS3) >> 11);
    return m_nS1 ^ m_nS2 ^ m_nS3;
  }

  uint32_t m_nS1;
  uint32_t m_nS2;
  uint32_t m_nS3;
};
