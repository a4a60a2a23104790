// The tone-mapping data's operator settings: the copies of the world's tone-map
// record and clip fraction that every output pixel reads.
#pragma once

#include <cstdint>

typedef struct tagSZRTToneMapData {
  int32_t m_nMode;
  float m_fExposure;
  float m_fContrast;
  float m_fLightAdaptation;
  float m_fChromaticAdaptation;
  float m_fLowDensity;
  float m_fHighDensity;
  float m_fClipFraction;

  tagSZRTToneMapData() { Reset(); }
  void Reset() {
    m_nMode = 1;
    m_fExposure = 0.0f;
    m_fContrast = 0.0f;
    m_fLightAdaptation = 1.0f;
    m_fChromaticAdaptation = 0.0f;
    m_fLowDensity = 0.0f;
    m_fHighDensity = 0.0f;
    m_fClipFraction = 0.05f;
  }
} SZRTToneMapData;
