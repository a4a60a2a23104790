/*
 * Manages the scratch memory and counters that one thread reuses from one piece of ray-tracing
 * work to the next. Bind comes first because it stores the allocation functions; Reserve then
 * falls through to Grow when a buffer is too small, and Free hands everything back and undoes the
 * binding. Running out of memory is passed on as a null pointer and then as false, not as an
 * exception.
 */
#include "CZRTTaskData.h"

#include <tbb/cache_aligned_allocator.h>

#include <algorithm>
#include <cstring>
#include <new>

void tagSZRTTaskStats::Reset() {
  m_nTotalUnits = 0;
  m_nDoneUnits = 0;
  for (int64_t& n : m_nCounters) n = 0;
}

void tagSZRTTaskStats::Add(const tagSZRTTaskStats& other) {
  m_nTotalUnits += other.m_nTotalUnits;
  m_nDoneUnits += other.m_nDoneUnits;
  for (int i = 0; i < kZRTCounterCount; ++i) m_nCounters[i] += other.m_nCounters[i];
}

bool tagSZRTTaskStats::operator==(const tagSZRTTaskStats& other) const {
  if (m_nTotalUnits != other.m_nTotalUnits || m_nDoneUnits != other.m_nDoneUnits) return false;
  return std::equal(m_nCounters, m_nCounters + kZRTCounterCount, other.m_nCounters);
}

void* ZRTAllocateAligned(size_t nBytes) {
  try {
    return tbb::cache_aligned_allocator<uint8_t>().allocate(nBytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ZRTFreeAligned(void* pBlock, size_t nBytes) {
  if (pBlock) tbb::cache_aligned_allocator<uint8_t>().deallocate(static_cast<uint8_t*>(pBlock), nBytes);
}

void CZRTTaskData_Traversal::SizeStacks(uint32_t nSceneDepth, uint32_t nMeshDepth) {
  // Each stack gets one entry more than the tree depth, so even depth 0 leaves room for one;
  // stacks already large enough are left alone.
  if (m_SceneStack.m_nCapacity < nSceneDepth + 1) m_SceneStack.Reserve(nSceneDepth + 1);
  if (m_MeshStack.m_nCapacity < nMeshDepth + 1) m_MeshStack.Reserve(nMeshDepth + 1);
  if (m_Query.m_ItemStack.m_nCapacity < nSceneDepth + 1) m_Query.m_ItemStack.Reserve(nSceneDepth + 1);
  if (m_Query.m_FaceStack.m_nCapacity < nMeshDepth + 1) m_Query.m_FaceStack.Reserve(nMeshDepth + 1);
}

CZRTTaskData_RayTracing::CZRTTaskData_RayTracing()
    : m_pRayTracer(nullptr),
      m_pfnAllocate(nullptr),
      m_pfnFree(nullptr),
      m_nTile(-1),
      m_nCapacity(0),
      m_nDepthLevels(0),
      m_nLightCapacity(0),
      m_nLightSampleCapacity(0),
      m_pBatch(nullptr),
      m_nBatchBytes(0),
      m_pLightCaches(nullptr),
      m_nLightCacheBytes(0),
      m_nReadyGeneration(0) {
  // The 64 sub-pixel offsets of an 8 x 8 pattern, centred in their cells.
  for (int i = 0; i < kPixelOffsets; ++i) {
    // For example i = 10 is column 2 of row 1 and gives (0.3125, 0.1875); the offsets run from
    // 0.0625 to 0.9375, so none lies on a pixel edge.
    m_fPixelOffsets[i][0] = ((i % 8) + 0.5f) / 8.0f;
    m_fPixelOffsets[i][1] = ((i / 8) + 0.5f) / 8.0f;
  }
}

CZRTTaskData_RayTracing::~CZRTTaskData_RayTracing() {
  Free();
}

void CZRTTaskData_RayTracing::Bind(const CZRayTracer* pRayTracer, ZRTAllocateFn pfnAllocate,
                                   ZRTFreeFn pfnFree) {
  if (m_pRayTracer == pRayTracer && m_pfnAllocate == pfnAllocate) return;
  // Blocks held so far must go back through the free function they came with, so this runs before
  // the new functions are stored.
  Free();
  m_pRayTracer = pRayTracer;
  m_pfnAllocate = pfnAllocate;
  m_pfnFree = pfnFree;
}

bool CZRTTaskData_RayTracing::Grow(int32_t nSamples, int32_t nDepthLevels, int32_t nLights,
                                   int32_t nLightSamples) {
  // Taking the maximum with what is held keeps a request that grows one dimension from shrinking
  // another. The minimum of one light-sample slot gives the cache block a non-zero size even
  // without lights.
  int32_t nCapacity = std::max(m_nCapacity, std::max<int32_t>(nSamples, 0));
  int32_t nLevels = std::max(m_nDepthLevels, std::max<int32_t>(nDepthLevels, 0));
  int32_t nLightCapacity = std::max(m_nLightCapacity, std::max<int32_t>(nLights, 0));
  int32_t nLightSampleCapacity = std::max(m_nLightSampleCapacity, std::max<int32_t>(nLightSamples, 1));
  if (!m_Samples.Reserve(nCapacity, m_pfnAllocate, m_pfnFree)) return false;
  if (nCapacity != m_nCapacity || nLevels != m_nDepthLevels) {
    size_t nShade = static_cast<size_t>(std::min(nCapacity, kShadeSamples));
    // A request for 4096 samples with 3 depth levels is capped at 1024 samples and takes 1024 *
    // 640 * 4 = 2621440 bytes.
    size_t nBytes = nShade * kSampleBytes * (static_cast<size_t>(nLevels) + 1);
    void* pBatch = m_pfnAllocate ? m_pfnAllocate(nBytes) : nullptr;
    if (!pBatch) return false;
    // The old block goes only once the new one is in hand, and the sizes change only then, so a
    // failed allocation leaves it usable. Its contents are not carried over.
    if (m_pBatch) m_pfnFree(m_pBatch, m_nBatchBytes);
    m_pBatch = static_cast<uint8_t*>(pBatch);
    m_nBatchBytes = nBytes;
    m_nCapacity = nCapacity;
    m_nDepthLevels = nLevels;
  }
  if (nLightCapacity != m_nLightCapacity || nLightSampleCapacity != m_nLightSampleCapacity ||
      !m_pLightCaches) {
    // One cache per light, then the light-sample slots.
    size_t nBytes = sizeof(SZRTLightCache) * static_cast<size_t>(nLightCapacity) +
                    kLightSampleBytes * static_cast<size_t>(nLightSampleCapacity);
    void* pCaches = m_pfnAllocate ? m_pfnAllocate(nBytes) : nullptr;
    if (!pCaches) return false;
    if (m_pLightCaches) m_pfnFree(m_pLightCaches, m_nLightCacheBytes);
    m_pLightCaches = static_cast<SZRTLightCache*>(pCaches);
    m_nLightCacheBytes = nBytes;
    m_nLightCapacity = nLightCapacity;
    m_nLightSampleCapacity = nLightSampleCapacity;
    // The new block is raw memory, so the caches need their empty state before they are first
    // read.
    ResetLightCaches();
  }
  return true;
}

void CZRTTaskData_RayTracing::ResetLightCaches() {
  for (int32_t i = 0; m_pLightCaches && i < m_nLightCapacity; ++i) {
    m_pLightCaches[i].m_pShape = nullptr;
    m_pLightCaches[i].m_nFace = -1;
    m_pLightCaches[i].m_nFlags = 0;
  }
}

void CZRTTaskData_RayTracing::Free() {
  if (m_pBatch) m_pfnFree(m_pBatch, m_nBatchBytes);
  if (m_pLightCaches) m_pfnFree(m_pLightCaches, m_nLightCacheBytes);
  m_Samples.Free(m_pfnFree);
  m_pBatch = nullptr;
  m_pLightCaches = nullptr;
  m_nBatchBytes = m_nLightCacheBytes = 0;
  m_nCapacity = m_nDepthLevels = m_nLightCapacity = m_nLightSampleCapacity = 0;
  // With no owner recorded, the next Bind to a ray tracer cannot return early and stores its
  // functions again.
  m_pRayTracer = nullptr;
  m_nReadyGeneration = 0;
}
