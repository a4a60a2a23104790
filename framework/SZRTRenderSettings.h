// The four ray-tracer settings records that every world stores, loads and
// exposes as parameters. Each ends in change counters that every effective
// change bumps, so that the ray tracer knows when to re-read them.
#pragma once

#include <cstdint>

class CZIStream;
class CZOStream;

// Rounds an antialiasing sample count to the nearest of 1, 5, 9, 16 and 256;
// a tie goes to the smaller; negative counts and counts above 256 give 256.
int32_t ZRoundAASamples(int32_t nSamples);

struct tagSZRTRenderSettings {
  void Init();
  // The defaults that streams up to 3.0.50 imply; bumps both counters.
  void InitOldFile();
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  bool m_bShadows;
  int32_t m_nMaxTransmissionDepth;
  int32_t m_nMaxReflectionDepth;
  float m_fReflectionFadeScale;
  int32_t m_nAAMode;
  int32_t m_nAASamples;
  float m_fContrastThreshold;
  float m_fToneClipFraction;
  bool m_bAAShadows;
  bool m_bShowProgressiveImage;
  bool m_bShowProgressBar;
  int32_t m_nDisplayShading;
  int32_t m_nTimeSliceMs;
  bool m_bFullShadowUpdate;
  int32_t m_nChangeCount;
  int32_t m_nDisplayChangeCount;
};
typedef tagSZRTRenderSettings SZRTRenderSettings;

struct tagSZRTToneMapSettings {
  void Init();
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  int32_t m_nMode;
  float m_fExposure;
  float m_fContrast;
  float m_fLightAdaptation;
  float m_fChromaticAdaptation;
  float m_fLowDensity;
  float m_fHighDensity;
  int32_t m_nChangeCount;
};
typedef tagSZRTToneMapSettings SZRTToneMapSettings;

struct tagSZRTLightTracingSettings {
  void Init();
  // The defaults that streams up to 3.0.50 imply; bumps the counter.
  void InitOldFile();
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  bool m_bEnabled;
  int32_t m_nPhotonCount;
  int32_t m_nMaxBounces;
  float m_fGridResolution;
  float m_fBleeding;
  float m_fIntensity;
  int32_t m_nChangeCount;
};
typedef tagSZRTLightTracingSettings SZRTLightTracingSettings;

struct tagSZRTMultiPassSettings {
  void Init();
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  bool m_bEnabled;
  int32_t m_nPassCount;
  bool m_bFilter;
  bool m_bPixelRotation;
  int32_t m_nLightSampleTotal;
  float m_fLightRadius;
  int32_t m_nOcclusionRayTotal;
  int32_t m_nOcclusionFadePasses;
  float m_fOcclusionDistance;
  int32_t m_nGlossySampleTotal;
  int32_t m_nChangeCount;
};
typedef tagSZRTMultiPassSettings SZRTMultiPassSettings;
