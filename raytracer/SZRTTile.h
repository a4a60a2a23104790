// The 8 x 8 pixel tiles of the render rectangle: each keeps the hit records of
// its pixels' main samples, a flag byte that a change sets to limit the work,
// and the list of its antialiasing samples.
#pragma once

#include <cstdint>
#include <memory>

#include "SZRTPixelHit.h"

// Bits of a tile's flag byte.
enum : uint8_t {
  kZRTTileRetrace = 1u << 0,    // main samples
  kZRTTileAntialias = 1u << 1,  // antialias again
  kZRTTileReshade = 1u << 2,
  kZRTTileTakesPart = 1u << 3  // in antialiasing
};

typedef struct tagSZRTTileRecord {
  static constexpr int32_t kPixels = 64;

  SZRTPixelHit m_Pixels[kPixels];  // row by row over the tile's width
  std::unique_ptr<SZRTPixelHit[]> m_pSamples;
  uint16_t m_nSampleCapacity = 0;
  uint16_t m_nSampleCount = 0;
  uint16_t m_nMarked = 0;  // pixels selected for antialiasing

  tagSZRTTileRecord() {
    for (SZRTPixelHit& hit : m_Pixels) hit.Clear();
  }
} SZRTTileRecord;

// The view of one tile that the workers use; index -1 and empty fields for an
// index outside the grid.
typedef struct tagSZRTTile {
  int32_t m_nIndex;
  SZRTPixelHit* m_pPixels;
  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nX0;
  int32_t m_nY0;
  SZRTTileRecord* m_pRecord;  // the sample list
  uint8_t* m_pFlags;
} SZRTTile;
