/*
 * Yields the points of a set sized by Init; for count 4, x runs 0.25 to 1.
 */
#include "CZHammersleySampler.h"

#include "ZRadicalInverse.h"

void CZHammersleySampler::Next(float& x, float& y) {
  m_nIndex = static_cast<int32_t>(static_cast<uint32_t>(m_nIndex) + 1u);
  x = static_cast<float>(m_nIndex) / static_cast<float>(m_nCount);
  y = ZRadicalInverse(m_nIndex, 2);
  m_nDimension = 1;
}
