/*
 * Supplies the sample positions within a pixel and the sample counts of each pass. The
 * antialiasing patterns leave out the main sample, so a count of n yields n - 1 positions. For
 * multipass work the counts come first, since their m_nTableEntries tells how long the pass table
 * must be.
 */
#include "ZRTSampling.h"

#include <algorithm>

#include "CZHaltonSampler.h"
#include "CZHammersleySampler.h"

namespace {

// Together with the centre, each fifth of the pixel's width and of its height holds one sample.
const float kFive[4][2] = {{0.3f, 0.1f}, {0.7f, 0.9f}, {0.9f, 0.3f}, {0.1f, 0.7f}};

// The third x is 0.5666667, not 11/18: the pattern is kept as it has always been.
const float kNine[8][2] = {{5.0f / 18, 17.0f / 18},  {7.0f / 18, 3.0f / 18},  {0.5666667f, 15.0f / 18},
                           {1.0f / 18, 5.0f / 18},   {15.0f / 18, 7.0f / 18}, {3.0f / 18, 11.0f / 18},
                           {17.0f / 18, 13.0f / 18}, {13.0f / 18, 1.0f / 18}};

const float kSixteen[15][2] = {{0.625f, 0.0625f}, {0.875f, 0.1875f}, {0.125f, 0.0625f}, {0.375f, 0.6875f},
                               {0.875f, 0.4375f}, {0.625f, 0.5625f}, {0.375f, 0.9375f}, {0.625f, 0.3125f},
                               {0.125f, 0.5625f}, {0.125f, 0.8125f}, {0.375f, 0.1875f}, {0.875f, 0.9375f},
                               {0.875f, 0.6875f}, {0.125f, 0.3125f}, {0.625f, 0.8125f}};

// The Hammersley points i = 2..256 of a set of 256: the first is the main sample.
struct SZHammersley256 {
  float m_fPoints[255][2];
  SZHammersley256() {
    CZHammersleySampler sampler;
    sampler.Init(256);
    float x = 0.0f, y = 0.0f;
    sampler.Next(x, y);
    for (auto& point : m_fPoints) sampler.Next(point[0], point[1]);
  }
};

// Half up, as the counts are published.
int32_t DivideRounded(int32_t nTotal, int32_t nDivisor) {
  // Doubling both sides adds the half without fractions: 6 / 4 becomes 16 / 8 = 2. The 64-bit
  // terms keep the doubling from overflowing. Totals must not be negative, and the callers clamp
  // them.
  return static_cast<int32_t>((2 * static_cast<int64_t>(nTotal) + nDivisor) /
                              (2 * static_cast<int64_t>(nDivisor)));
}

}  // namespace

int32_t ZRTGetAAPositions(int32_t nSamples, const float (**ppPositions)[2]) {
  // Built once, at the first call, and kept for the program's life, so the returned pointer stays
  // valid.
  static const SZHammersley256 hammersley;
  switch (nSamples) {
    case 5:
      *ppPositions = kFive;
      return 4;
    case 9:
      *ppPositions = kNine;
      return 8;
    case 16:
      *ppPositions = kSixteen;
      return 15;
    case 256:
      *ppPositions = hammersley.m_fPoints;
      return 255;
    default:
      *ppPositions = nullptr;
      return 0;
  }
}

void ZRTBuildPassTable(std::vector<SZRTPassEntry>* pTable, int32_t nEntries) {
  pTable->resize(static_cast<size_t>(std::max<int32_t>(nEntries, 0)));
  CZHaltonSampler sampler;
  for (SZRTPassEntry& entry : *pTable)
    sampler.Next4D(entry.m_fBase2, entry.m_fBase3, entry.m_fBase5, entry.m_fBase7);
}

void ZRTPixelRotation(int32_t x, int32_t y, float* pOx, float* pOy) {
  // Widening to unsigned 64 bits lets negative coordinates wrap in a defined way. The remainders
  // keep both offsets below 1: pixel (1, 0) gets 117/211 and 95/281.
  uint64_t ux = static_cast<uint64_t>(static_cast<int64_t>(x));
  uint64_t uy = static_cast<uint64_t>(static_cast<int64_t>(y));
  *pOx = static_cast<float>(((ux * 319993u) ^ (uy * 919393u)) % 211u) / 211.0f;
  *pOy = static_cast<float>(((ux * 999331u) ^ (uy * 393919u)) % 281u) / 281.0f;
}

SZRTPassCounts ZRTComputePassCounts(bool bMultiPass, int32_t nPasses, int32_t nLights,
                                    int32_t nLightSampleTotal, int32_t nOcclusionRayTotal,
                                    int32_t nGlossySampleTotal) {
  SZRTPassCounts counts = {0, 0, 0, 0, 0};
  if (!bMultiPass) return counts;
  const int32_t P = std::max<int32_t>(nPasses, 1);
  const int32_t L = std::max<int32_t>(nLights, 1);
  const int32_t nLightTotal = std::max<int32_t>(nLightSampleTotal, 0);
  counts.m_nLightSamplesPerPass = DivideRounded(nLightTotal, L * P);
  // Few samples over many passes would round to none: 3 over 8 gives 0, so a nonzero total still
  // gets one per light and pass.
  if (nLightTotal != 0) counts.m_nLightSamplesPerPass = std::max<int32_t>(counts.m_nLightSamplesPerPass, 1);
  counts.m_nLightSamplesAll = counts.m_nLightSamplesPerPass * P;
  // The total is shared among P + 1 but the table is sized for P + 2 shares: 10 rays over 4 passes
  // give 2 per pass and 12 entries.
  counts.m_nOcclusionRaysPerPass = DivideRounded(std::max<int32_t>(nOcclusionRayTotal, 0), P + 1);
  counts.m_nOcclusionRaysAll = counts.m_nOcclusionRaysPerPass * (P + 2);
  counts.m_nTableEntries = std::max(std::max(nGlossySampleTotal, counts.m_nLightSamplesAll),
                                    std::max(P + 1, counts.m_nOcclusionRaysAll));
  return counts;
}
