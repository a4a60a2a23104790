/*
 * Draws Halton points by advancing a sample index and taking its radical inverse in bases 2, 3, 5
 * and 7. The fixed-size calls leave the cursor just past the bases they used. NextPrimePair then
 * extends that same sample from the prime table.
 */
#include "CZHaltonSampler.h"

#include "ZRadicalInverse.h"

void CZHaltonSampler::AdvanceIndex() {
  // Wraps instead of overflowing; the radical inverse reads the index as unsigned.
  m_nIndex = static_cast<int32_t>(static_cast<uint32_t>(m_nIndex) + 1u);
}

void CZHaltonSampler::NextSample() {
  AdvanceIndex();
  m_nCursor = 0;
}

void CZHaltonSampler::Next2D(float& x, float& y) {
  AdvanceIndex();
  x = ZRadicalInverse(m_nIndex, 2);
  y = ZRadicalInverse(m_nIndex, 3);
  m_nCursor = 2;
}

void CZHaltonSampler::Next3D(float& x, float& y, float& z) {
  AdvanceIndex();
  x = ZRadicalInverse(m_nIndex, 2);
  y = ZRadicalInverse(m_nIndex, 3);
  z = ZRadicalInverse(m_nIndex, 5);
  m_nCursor = 3;
}

void CZHaltonSampler::Next4D(float& x, float& y, float& z, float& w) {
  AdvanceIndex();
  x = ZRadicalInverse(m_nIndex, 2);
  y = ZRadicalInverse(m_nIndex, 3);
  z = ZRadicalInverse(m_nIndex, 5);
  w = ZRadicalInverse(m_nIndex, 7);
  m_nCursor = 4;
}

// Leaves the index alone: after Next2D the cursor is 2, so the pair uses entries 2 and 3.
void CZHaltonSampler::NextPrimePair(float& a, float& b) {
  if (m_nCursor >= 80) m_nCursor = 0;
  a = ZRadicalInverse(m_nIndex, kZPrimes[m_nCursor]);
  b = ZRadicalInverse(m_nIndex, kZPrimes[m_nCursor + 1]);
  m_nCursor += 2;
}
