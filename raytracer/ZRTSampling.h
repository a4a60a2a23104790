// Where the ray tracer places the samples of a pixel: the fixed antialiasing
// positions, the 4-dimensional pass table of the multipass passes, the
// per-pixel rotation of that table, and the per-pass sample counts.
#pragma once

#include <cstdint>
#include <vector>

// The extra positions (offsets within the pixel, 0..1; the main sample lies at
// the centre) of a sample count of 1, 5, 9, 16 or 256: their number, and the
// positions through ppPositions. Any other count has none.
int32_t ZRTGetAAPositions(int32_t nSamples, const float (**ppPositions)[2]);

// Entry i of the pass table: the Halton point of index i + 1 in the bases 2, 3, 5, 7.
typedef struct tagSZRTPassEntry {
  float m_fBase2;
  float m_fBase3;
  float m_fBase5;
  float m_fBase7;
} SZRTPassEntry;

void ZRTBuildPassTable(std::vector<SZRTPassEntry>* pTable, int32_t nEntries);

// The rotation offsets of pixel (x, y) in image coordinates.
void ZRTPixelRotation(int32_t x, int32_t y, float* pOx, float* pOy);
// A table value shifted by a rotation offset, back into 0..1.
inline float ZRTRotate(float fValue, float fOffset) {
  float f = fValue + fOffset;
  return f > 1.0f ? f - 1.0f : f;
}

typedef struct tagSZRTPassCounts {
  int32_t m_nLightSamplesPerPass;
  int32_t m_nLightSamplesAll;
  int32_t m_nOcclusionRaysPerPass;
  int32_t m_nOcclusionRaysAll;
  int32_t m_nTableEntries;  // the pass table must hold at least this many
} SZRTPassCounts;

// The counts of a multipass image of nPasses passes over nLights lights
// (at least one counts); without multipass every count is 0.
SZRTPassCounts ZRTComputePassCounts(bool bMultiPass, int32_t nPasses, int32_t nLights,
                                    int32_t nLightSampleTotal, int32_t nOcclusionRayTotal,
                                    int32_t nGlossySampleTotal);
