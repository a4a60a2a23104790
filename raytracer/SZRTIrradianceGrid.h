// The photon map's settings: the copies of the world's light-tracing fields
// that the photon stage reads.
#pragma once

#include <cstdint>

typedef struct tagSZRTIrradianceGrid {
  int32_t m_nMaxBounces;
  float m_fGridResolution;
  float m_fBleeding;
  float m_fIntensity;

  tagSZRTIrradianceGrid() { Reset(); }
  void Reset() {
    m_nMaxBounces = 4;
    m_fGridResolution = 0.07f;
    m_fBleeding = 0.5f;
    m_fIntensity = 0.0f;
  }
} SZRTIrradianceGrid;
