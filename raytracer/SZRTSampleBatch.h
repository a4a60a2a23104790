// A batch of camera samples handed to tracing and shading, and the per-thread
// buffers that hold one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SZRTPixelHit.h"

// One camera sample: its pixel in image coordinates, the offsets its camera
// ray takes from that pixel, and the pixel's index within its tile.
typedef struct tagSZRTSamplePoint {
  int32_t m_nX;
  int32_t m_nY;
  float m_fOffsetX;
  float m_fOffsetY;
  int32_t m_nPixel;
} SZRTSamplePoint;

typedef struct tagSZRTSampleBatch {
  int32_t m_nCount;
  const SZRTSamplePoint* m_pPoints;
  SZRTPixelHit* m_pHits;
  SZRTSampleResult* m_pResults;
} SZRTSampleBatch;

typedef void* (*ZRTAllocateFn)(size_t nBytes);
typedef void (*ZRTFreeFn)(void* pBlock, size_t nBytes);

// Points, hit records and results for a batch; they grow only.
typedef struct tagSZRTSampleBuffers {
  SZRTSamplePoint* m_pPoints = nullptr;
  SZRTPixelHit* m_pHits = nullptr;
  SZRTSampleResult* m_pResults = nullptr;
  int32_t m_nCapacity = 0;

  // False when memory could not be had (what was held stays).
  bool Reserve(int32_t nSamples, ZRTAllocateFn pfnAllocate, ZRTFreeFn pfnFree);
  void Free(ZRTFreeFn pfnFree);
} SZRTSampleBuffers;
