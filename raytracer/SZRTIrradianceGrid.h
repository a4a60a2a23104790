// The photon stage's irradiance grid: the copies of the world's light-tracing
// fields it reads, a coarse grid of vertices into which photons deposit their
// power in six axis directions, and the finer grid resampled from it that
// shading looks up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CZBox3D.h"
#include "CZHaltonSampler.h"
#include "CZRandom.h"
#include "CZVector3.h"

class CZRTLight;
class CZRTTaskData_Traversal;
class CZRayTracer;

// One grid: per vertex six RGB bins, bin 2a + s for axis a and sign s (0 +, 1 -).
typedef struct tagSZRTGridLevel {
  std::vector<float> m_Cells;
  int32_t m_nCount;  // vertices
  int32_t m_nX, m_nY, m_nZ;
  float m_fCell;
  float m_fInvCell;
  CZVector3 m_Origin;  // in cell units

  tagSZRTGridLevel() : m_nCount(0), m_nX(0), m_nY(0), m_nZ(0), m_fCell(1.0f), m_fInvCell(1.0f) {}
  float* At(int32_t i, int32_t j, int32_t k) {
    return &m_Cells[(static_cast<size_t>(k) * m_nY + j) * m_nX * 18 + static_cast<size_t>(i) * 18];
  }
  const float* At(int32_t i, int32_t j, int32_t k) const {
    return &m_Cells[(static_cast<size_t>(k) * m_nY + j) * m_nX * 18 + static_cast<size_t>(i) * 18];
  }
} SZRTGridLevel;

typedef struct tagSZRTIrradianceGrid {
  // Settings.
  int32_t m_nMaxBounces;
  float m_fGridResolution;
  float m_fBleeding;
  float m_fIntensity;
  float m_fScale;
  // Links for one photon stage.
  const CZRayTracer* m_pRayTracer;
  CZRTTaskData_Traversal* m_pTraversal;
  float m_fEpsilon;
  CZBox3D m_Box;
  SZRTGridLevel m_Coarse;
  SZRTGridLevel m_Fine;
  double m_dPowerSum[3];
  float m_fPhotonScale;
  float m_fInvRefDistance;
  float m_fRefDistance;
  CZRandom m_Random;
  CZHaltonSampler m_Halton;
  int64_t m_nPhotonRays;
  int64_t m_nHits;
  int64_t m_nDeposits;
  int32_t m_nDeepestBounce;

  tagSZRTIrradianceGrid() { Reset(); }
  // The settings back to their defaults, the grids emptied.
  void Reset();
  void ResetStats();
  // An empty coarse grid over the scene tree's box, grown to hold the lights.
  void Begin(const CZRayTracer& rayTracer, const std::vector<CZRTLight*>& lights,
             CZRTTaskData_Traversal& traversal, float fEpsilon, float D);
  // Photons of one light, at most nMaxPhotons of them; true when the light
  // has emitted all it has. The light's sampler state carries over, so a
  // light traced in several calls deposits what one call would.
  bool TracePhotons(CZRTLight& light, int32_t nMaxPhotons);
  // The statistics normalised and the fine grid resampled from the coarse one.
  void Finish();
  // Irradiance at P for the unit normal N, from the fine grid.
  void Lookup(const CZVector3& P, const CZVector3& N, float out[3]) const;
  // Adds power v travelling along d at P to the coarse grid.
  void Deposit(const CZVector3& P, const CZVector3& d, const float v[3]);
  // The refinement factor for the largest vertex count m: 1 up to 50, else 0.
  static int32_t RefinementFactor(int32_t m);
} SZRTIrradianceGrid;
