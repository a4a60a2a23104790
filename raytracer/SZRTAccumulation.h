// The accumulation planes of a ray-traced image: per pixel the summed weight,
// colour and occlusion of its samples. With the tent filter a sample is
// splatted over the four pixels nearest to it, so the planes carry a border of
// one cell on each side for the samples of the outermost pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CZVector3.h"
#include "SZRTPixelHit.h"

typedef struct tagSZRTAccumulation {
  tagSZRTAccumulation()
      : m_nWidth(0), m_nHeight(0), m_nStrideWidth(0), m_nStrideHeight(0), m_bFilter(false), m_nBorder(0) {}

  // A change of filter or size reallocates and zeroes the planes.
  void Resize(int32_t nWidth, int32_t nHeight, bool bFilter);
  void Clear();
  // The sample at pixel (x, y) with offset (a, b), |a|, |b| <= 0.5, from the
  // pixel's centre: Set overwrites the cells it weighs, Add adds into them.
  void Set(int32_t x, int32_t y, const SZRTSampleResult& result, float a, float b) {
    Splat(x, y, result, a, b, false);
  }
  void Add(int32_t x, int32_t y, const SZRTSampleResult& result, float a, float b) {
    Splat(x, y, result, a, b, true);
  }

  int64_t Cell(int32_t x, int32_t y) const {
    return static_cast<int64_t>(x + m_nBorder) + static_cast<int64_t>(y + m_nBorder) * m_nStrideWidth;
  }
  float GetWeight(int32_t x, int32_t y) const { return m_Weight[static_cast<size_t>(Cell(x, y))]; }
  CZVector3 GetColour(int32_t x, int32_t y) const { return m_Colour[static_cast<size_t>(Cell(x, y))]; }
  float GetOcclusion(int32_t x, int32_t y) const { return m_Occlusion[static_cast<size_t>(Cell(x, y))]; }

  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nStrideWidth;
  int32_t m_nStrideHeight;
  bool m_bFilter;
  int32_t m_nBorder;
  std::vector<float> m_Weight;
  std::vector<CZVector3> m_Colour;
  std::vector<float> m_Occlusion;

 private:
  void Splat(int32_t x, int32_t y, const SZRTSampleResult& result, float a, float b, bool bAdd);
  void Put(int64_t nCell, float w, const SZRTSampleResult& result, bool bAdd);
} SZRTAccumulation;
