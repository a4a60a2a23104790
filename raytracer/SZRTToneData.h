// The tone-mapping data of one ray tracer: a sparse grid of luminance samples
// traced before the main samples, smoothed, sorted into a 100-bin histogram of
// their logarithms, and the parameters of the operator that maps every output
// pixel from linear, unbounded colour to the displayable range.
#pragma once

#include <cstdint>
#include <vector>

#include "CZVector3.h"
#include "SZRTToneMapData.h"

class CZString;

// The running sums of one group of samples. Groups are traced in parallel and
// merged in group order, so the sums do not depend on the thread count.
typedef struct tagSZRTToneSums {
  float m_fLumMin;  // smallest nonzero luminance
  float m_fLumMax;
  float m_fLogSum;
  float m_fLumSum;
  CZVector3 m_cSum;
  uint32_t m_nCount;

  tagSZRTToneSums() { Reset(); }
  void Reset();
  void Merge(const tagSZRTToneSums& other);
} SZRTToneSums;

typedef struct tagSZRTToneData : public SZRTToneMapData {
  static constexpr int32_t kBins = 100;

  tagSZRTToneData();

  void Resize(int32_t nGridWidth, int32_t nGridHeight);
  // Stores sample k and adds it to its group's sums; non-finite colours are
  // no sample at all.
  void AddSample(const CZVector3& colour, SZRTToneSums* pGroup, int32_t k);
  // Adds a group's sums to the data's.
  void MergeGroup(const SZRTToneSums& group);
  // Smoothing, histogram and the operator's parameters.
  void Prepare();
  void Apply(CZVector3* pColour) const;
  void Invert(CZVector3* pColour) const;
#ifdef _WIN32
  void AppendStatusText(CZString* pText, uint32_t nElapsedMs) const;
#endif

  static float Luminance(const CZVector3& c) {
    return 0.212671f * c[0] + 0.71516f * c[1] + 0.072169f * c[2];
  }

  float m_fLumMin;
  float m_fLumMax;
  float m_fLogSum;
  uint32_t m_nCount;
  int32_t m_nGridWidth;
  int32_t m_nGridHeight;
  float m_fLogMin;
  float m_fLogMax;
  float m_fLogRange;
  float m_fBinWidth;
  float m_fLogLow;
  float m_fLogHigh;
  float m_fLogSpan;
  std::vector<float> m_LogValues;
  std::vector<uint8_t> m_Valid;
  std::vector<float> m_Smoothed;  // sorted once the histogram is built
  uint32_t m_nBinCounts[kBins];
  float m_fCumulative[kBins];
  float m_fKey;
  float m_fWhite;
  float m_fWhiteSq;
  float m_fScale;
  CZVector3 m_cSum;
  CZVector3 m_cAdapt;
  float m_fLumSum;
  float m_fExposureFactor;
  float m_fContrastExp;

 private:
  void ClearParameters();
  void Smooth();
  void BuildHistogram();
  void FindEnds();
  void SetUpPhotographic();
  void SetUpHistogramGuided();
  void SetUpPhotoreceptor();
} SZRTToneData;

// Clamps each channel to 0..1, gamma encodes it with 1/2.2 and stores it as a
// byte, R, G, B; NaN encodes as 0.
void ZRTEncodePixel(const CZVector3& colour, uint8_t* pRGB);
