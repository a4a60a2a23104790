// What a camera sample hit, kept per pixel so that a later change can reshade
// the pixel without tracing it again, and what shading made of it.
#pragma once

#include <cstdint>

#include "CZVector3.h"

// Flag bits of a hit record besides the per-light visibility bits 0..28.
enum : uint32_t {
  kZRTHitLightBits = 0x1FFFFFFFu,
  kZRTHitSingleSided = 1u << 29,
  kZRTHitMarked = 1u << 31  // the pixel is selected for antialiasing
};

typedef struct tagSZRTPixelHit {
  int32_t m_nShape;  // -1: nothing was hit
  int32_t m_nFace;   // -1: none
  float m_fHitU;     // hit coordinates of the tree query
  float m_fHitV;
  uint32_t m_nFlags;
  int32_t m_nReflectionShape;    // last shape a reflected ray hit, -1 none
  int32_t m_nTransmissionShape;  // last shape a transmitted ray hit, -1 none
  float m_fDistance;             // along the path

  void Clear() {
    m_nShape = -1;
    m_nFace = -1;
    m_fHitU = m_fHitV = 0.0f;
    m_nFlags = 0;
    m_nReflectionShape = -1;
    m_nTransmissionShape = -1;
    m_fDistance = 0.0f;
  }
} SZRTPixelHit;

static_assert(sizeof(SZRTPixelHit) == 32, "a tile's 64 hit records fill 2 KiB");

// Spawn flags of a sample result.
enum : uint32_t { kZRTSpawnReflection = 1u << 0, kZRTSpawnTransmission = 1u << 1 };

typedef struct tagSZRTSampleResult {
  CZVector3 m_cColour;
  CZVector3 m_cTransmission;
  CZVector3 m_cReflection;
  float m_fReflectionFade;  // distance over which the reflection fades
  float m_fIndirectAlbedo;  // of the reflection
  CZVector3 m_vNormal;      // shading normal
  float m_fOcclusion;
  int32_t m_nPixel;  // within the batch
  uint32_t m_nSpawn;

  void Clear() {
    m_cColour = m_cTransmission = m_cReflection = m_vNormal = CZVector3();
    m_fReflectionFade = m_fIndirectAlbedo = m_fOcclusion = 0.0f;
    m_nPixel = 0;
    m_nSpawn = 0;
  }
} SZRTSampleResult;
