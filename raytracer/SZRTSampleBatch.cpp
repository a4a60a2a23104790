/*
 * Carves one allocated block into the points, hit records and results of a batch. Reserve and Free
 * work out the layout from a sample count with the same function, so the capacity is all that must
 * be kept to give the block back with its size.
 */
#include "SZRTSampleBatch.h"

namespace {

// The three arrays share one block, each at a multiple of 16 bytes.
size_t Align16(size_t n) {
  return (n + 15) & ~static_cast<size_t>(15);
}

size_t BlockBytes(int32_t nSamples, size_t* pHitsAt, size_t* pResultsAt) {
  size_t n = static_cast<size_t>(nSamples);
  *pHitsAt = Align16(sizeof(SZRTSamplePoint) * n);
  *pResultsAt = *pHitsAt + Align16(sizeof(SZRTPixelHit) * n);
  return *pResultsAt + sizeof(SZRTSampleResult) * n;
}

}  // namespace

bool tagSZRTSampleBuffers::Reserve(int32_t nSamples, ZRTAllocateFn pfnAllocate, ZRTFreeFn pfnFree) {
  if (nSamples <= m_nCapacity) return true;
  size_t nHitsAt = 0, nResultsAt = 0;
  size_t nBytes = BlockBytes(nSamples, &nHitsAt, &nResultsAt);
  uint8_t* pBlock = static_cast<uint8_t*>(pfnAllocate ? pfnAllocate(nBytes) : nullptr);
  if (!pBlock) return false;
  // The old block goes only once the new one exists, so a failed allocation leaves the buffers
  // usable. Their contents are not carried over.
  Free(pfnFree);
  m_pPoints = reinterpret_cast<SZRTSamplePoint*>(pBlock);
  m_pHits = reinterpret_cast<SZRTPixelHit*>(pBlock + nHitsAt);
  m_pResults = reinterpret_cast<SZRTSampleResult*>(pBlock + nResultsAt);
  m_nCapacity = nSamples;
  return true;
}

void tagSZRTSampleBuffers::Free(ZRTFreeFn pfnFree) {
  if (m_pPoints && pfnFree) {
    size_t nHitsAt = 0, nResultsAt = 0;
    pfnFree(m_pPoints, BlockBytes(m_nCapacity, &nHitsAt, &nResultsAt));
  }
  m_pPoints = nullptr;
  m_pHits = nullptr;
  m_pResults = nullptr;
  m_nCapacity = 0;
}
