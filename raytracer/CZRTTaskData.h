// The ray tracer's per-thread data: what one body of a parallel loop writes
// besides its own tiles, reused from chunk to chunk. With parallel work each
// kind lives in a thread-local container; without, the ray tracer holds one of
// each and runs the bodies on the calling thread.
#pragma once

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

#include <cstddef>
#include <cstdint>

#include "CZKdTree.h"
#include "CZRandom.h"
#include "SZRTSampleBatch.h"

class CZRayTracer;

// The diagnostic counters each body keeps, merged into the ray tracer's.
enum {
  kZRTCountTiles = 0,
  kZRTCountMainSamples,
  kZRTCountContrastPixels,
  kZRTCountAASamples,
  kZRTCountPassSamples,
  kZRTCountShadowRays,
  kZRTCountReflectionRays,
  kZRTCountTransmissionRays,
  kZRTCountPhotons,
  kZRTCounterCount
};

typedef struct tagSZRTTaskStats {
  int64_t m_nTotalUnits;
  int64_t m_nDoneUnits;
  int64_t m_nCounters[kZRTCounterCount];

  tagSZRTTaskStats() { Reset(); }
  void Reset();
  void Add(const tagSZRTTaskStats& other);
  bool operator==(const tagSZRTTaskStats& other) const;
} SZRTTaskStats;

// Where the per-thread buffers take their memory (ZRTAllocateFn, ZRTFreeFn):
// null from the allocation function when there is none (it must not raise on
// a pool thread).
// Cache-aligned memory from the task-pool library, null on failure.
void* ZRTAllocateAligned(size_t nBytes);
void ZRTFreeAligned(void* pBlock, size_t nBytes);

class CZRTTaskData_UpdateMeshKdTrees {
 public:
  SZKdTreeBuildBuffers m_BuildBuffers;
  SZKdTreeBuildStats m_BuildStats;
};

class CZRTTaskData_Traversal {
 public:
  // Stacks deep enough for the scene tree and the deepest mesh tree.
  void SizeStacks(uint32_t nSceneDepth, uint32_t nMeshDepth);

  SZKdTreeStack m_MeshStack;
  SZKdTreeStack m_SceneStack;
  // What the scene tree's queries walk with: its item and face halves.
  SZKdTreeTraversal m_Query;
  SZKdTreeQueryStats m_MeshQueries;
  SZKdTreeQueryStats m_SceneQueries;
};

// One light's last occluder, tried first by the next shadow ray toward it.
typedef struct tagSZRTLightCache {
  const void* m_pShape;
  int32_t m_nFace;
  uint32_t m_nFlags;
} SZRTLightCache;

class CZRTTaskData_RayTracing {
 public:
  // Bytes a batch buffer holds per sample, rays, surfaces and results together.
  static constexpr size_t kSampleBytes = 640;
  // Samples the batch buffers hold at most: a larger batch is shaded in pieces.
  static constexpr int32_t kShadeSamples = 1024;
  // Bytes of one light-sample slot (an area sample ray with its light colour).
  static constexpr size_t kLightSampleBytes = 112;
  static constexpr int32_t kPixelOffsets = 64;

  CZRTTaskData_RayTracing();
  ~CZRTTaskData_RayTracing();
  CZRTTaskData_RayTracing(const CZRTTaskData_RayTracing&) = delete;
  CZRTTaskData_RayTracing& operator=(const CZRTTaskData_RayTracing&) = delete;

  // Binds the data on its first use.
  void Bind(const CZRayTracer* pRayTracer, ZRTAllocateFn pfnAllocate, ZRTFreeFn pfnFree);
  // Makes the buffers hold at least this much; they never shrink. False when
  // memory could not be had (what was held stays).
  bool Reserve(int32_t nSamples, int32_t nDepthLevels, int32_t nLights, int32_t nLightSamples) {
    if (Holds(m_pRayTracer, nSamples, nDepthLevels, nLights, nLightSamples)) return true;
    return Grow(nSamples, nDepthLevels, nLights, nLightSamples);
  }
  // Bound to that ray tracer, with buffers as large as asked.
  bool Holds(const CZRayTracer* pRayTracer, int32_t nSamples, int32_t nDepthLevels, int32_t nLights,
             int32_t nLightSamples) const {
    return m_pRayTracer == pRayTracer && nSamples <= m_nCapacity && nDepthLevels <= m_nDepthLevels &&
           nLights <= m_nLightCapacity && nLightSamples <= m_nLightSampleCapacity && m_pLightCaches;
  }
  void ResetLightCaches();
  // Samples of each level of the batch buffers.
  int32_t GetShadeCapacity() const { return m_nCapacity < kShadeSamples ? m_nCapacity : kShadeSamples; }
  void Free();

 private:
  bool Grow(int32_t nSamples, int32_t nDepthLevels, int32_t nLights, int32_t nLightSamples);

 public:
  const CZRayTracer* m_pRayTracer;
  ZRTAllocateFn m_pfnAllocate;
  ZRTFreeFn m_pfnFree;
  int32_t m_nTile;      // the tile being processed
  int32_t m_nCapacity;  // samples of each batch buffer
  int32_t m_nDepthLevels;
  int32_t m_nLightCapacity;
  int32_t m_nLightSampleCapacity;
  // GetShadeCapacity() x kSampleBytes, once per depth level and once for the main level.
  uint8_t* m_pBatch;
  size_t m_nBatchBytes;
  SZRTLightCache* m_pLightCaches;
  size_t m_nLightCacheBytes;
  float m_fPixelOffsets[kPixelOffsets][2];
  SZRTSampleBuffers m_Samples;  // the batch of the tile or group being processed
  // The area lights' samples of emitting shapes draw from this one, seeded
  // per pass, pixel and light, so that no generator is shared between threads.
  CZRandom m_Random;
  SZRTTaskStats m_Stats;
  uint32_t m_nReadyGeneration;  // the ray tracer's loop number the buffers were last found enough for
};

// Each container keeps a thread-local key of its own: a body's lookup is then a
// key read rather than a search by thread id.
typedef tbb::enumerable_thread_specific<CZRTTaskData_UpdateMeshKdTrees,
                                        tbb::cache_aligned_allocator<CZRTTaskData_UpdateMeshKdTrees>,
                                        tbb::ets_key_per_instance>
    CZRTTaskDataSet_UpdateMeshKdTrees;
typedef tbb::enumerable_thread_specific<
    CZRTTaskData_Traversal, tbb::cache_aligned_allocator<CZRTTaskData_Traversal>, tbb::ets_key_per_instance>
    CZRTTaskDataSet_Traversal;
typedef tbb::enumerable_thread_specific<
    CZRTTaskData_RayTracing, tbb::cache_aligned_allocator<CZRTTaskData_RayTracing>, tbb::ets_key_per_instance>
    CZRTTaskDataSet_RayTracing;

typedef struct tagSZRTTaskDataSets {
  CZRTTaskDataSet_UpdateMeshKdTrees m_UpdateMeshKdTrees;
  CZRTTaskDataSet_Traversal m_Traversal;
  CZRTTaskDataSet_RayTracing m_RayTracing;
} SZRTTaskDataSets;

// The data of a ray tracer without parallel work.
typedef struct tagSZRTSingleTaskData {
  CZRTTaskData_UpdateMeshKdTrees m_UpdateMeshKdTrees;
  CZRTTaskData_Traversal m_Traversal;
  CZRTTaskData_RayTracing m_RayTracing;
} SZRTSingleTaskData;
