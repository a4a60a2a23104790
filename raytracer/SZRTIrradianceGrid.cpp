/*
 * Spreads bounced photon power over a coarse vertex grid and turns it into a smoothed grid that
 * answers irradiance queries. Begin sizes the grid and sets the links, TracePhotons follows each
 * light's photons and calls Deposit, Finish builds the fine grid, and Lookup reads it. They must
 * run in that order, since Lookup gives black until Finish has filled the fine level. Deposit
 * files power by direction of travel and Lookup picks the opposite sign, so a surface gathers
 * light arriving against its normal.
 */
#include "SZRTIrradianceGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZRTLight.h"
#include "CZRTMaterial.h"
#include "CZRTShape.h"
#include "CZRayTracer.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The bin weights of a unit direction: per axis 1 - angle to the axis / (pi/2),
// normalised to sum 1.
void DirectionWeights(const CZVector3& d, float w[3]) {
  float fSum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    // Rounding can push a unit component just past 1, where acos would return NaN.
    float c = std::min(1.0f, std::fabs(d[a]));
    w[a] = 1.0f - std::acos(c) / (kPi / 2.0f);
    fSum += w[a];
  }
  // An axis direction puts all its weight on one bin, while (0.707, 0.707, 0) gives 0.5, 0.5, 0. A
  // zero sum falls back to equal thirds.
  for (int a = 0; a < 3; ++a) w[a] = fSum > 0.0f ? w[a] / fSum : 1.0f / 3.0f;
}

// The cell of P along one axis: index clamped to 0..n - 2 and the fraction.
void CellOf(float x, int32_t n, int32_t& i, float& f) {
  float fi = std::floor(x);
  // Written as a negated test so that NaN also lands on 0.
  if (!(fi >= 0.0f)) fi = 0.0f;
  // Callers read vertex i + 1 too, so the last usable index is n - 2: with n = 5, x = 4 gives i =
  // 3, f = 1. The fraction isn't clamped and leaves 0..1 for points outside the grid.
  if (fi > static_cast<float>(n - 2)) fi = static_cast<float>(n - 2);
  i = static_cast<int32_t>(fi);
  f = x - fi;
}

int32_t ClampIndex(int32_t i, int32_t n) {
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

}  // namespace

void tagSZRTIrradianceGrid::Reset() {
  m_nMaxBounces = 4;
  m_fGridResolution = 0.07f;
  m_fBleeding = 0.5f;
  m_fIntensity = 0.0f;
  m_fScale = 1.0f;
  m_pRayTracer = nullptr;
  m_pTraversal = nullptr;
  m_fEpsilon = 0.0f;
  m_Box.SetEmpty();
  m_Coarse = SZRTGridLevel();
  m_Fine = SZRTGridLevel();
  m_fPhotonScale = 0.0f;
  m_fInvRefDistance = 0.0f;
  m_fRefDistance = 0.0f;
  m_Random.Seed(2105472u, 33565824u, 1208516706u);
  m_Halton.Reset();
  ResetStats();
}

void tagSZRTIrradianceGrid::ResetStats() {
  m_dPowerSum[0] = m_dPowerSum[1] = m_dPowerSum[2] = 0.0;
  m_nPhotonRays = m_nHits = m_nDeposits = 0;
  m_nDeepestBounce = 0;
}

int32_t tagSZRTIrradianceGrid::RefinementFactor(int32_t m) {
  if (m <= 1) return 1;
  // Integer division sets the limit: m = 50 gives 50 / 49 = 1, m = 51 gives 49 / 50 = 0.
  int32_t e = (100 - m) / (m - 1);
  return std::max(0, std::min(1, e));
}

void tagSZRTIrradianceGrid::Begin(const CZRayTracer& rayTracer, const std::vector<CZRTLight*>& lights,
                                  CZRTTaskData_Traversal& traversal, float fEpsilon, float D) {
  m_pRayTracer = &rayTracer;
  m_pTraversal = &traversal;
  m_fRefDistance = D;
  // A zero D leaves the inverse at 0, which makes Finish report zero power instead of dividing by
  // zero.
  m_fInvRefDistance = D != 0.0f ? 1.0f / D : 0.0f;
  m_fEpsilon = fEpsilon;
  const CZKdTree& tree = rayTracer.GetSceneTree();
  m_Box = tree.IsEmpty() ? CZBox3D() : tree.GetBox();
  if (m_Box.IsEmpty()) m_Box.SetFromPoints(CZVector3(0, 0, 0), CZVector3(0, 0, 0));
  CZVector3 centre;
  m_Box.GetCenter(centre);
  for (const CZRTLight* pLight : lights) {
    CZEntity* pSource = pLight->GetSource();
    if (!pSource) continue;
    CZObject* pObject = static_cast<CZObject*>(pSource);
    if (!pObject->GetKinematicState() || pLight->m_bDirectional) continue;
    // Stretching the offset from the centre by 1% keeps the light just inside the box. The centre
    // is taken once, before any light extends the box.
    m_Box.ExtendToPoint(centre + (pLight->m_vPosition - centre) * 1.01f);
  }
  CZVector3 boxSize;
  m_Box.GetSize(boxSize);
  CZVector3 size = boxSize * 1.02f;
  float fLargest = std::max(size[0], std::max(size[1], size[2]));
  // The resolution is in hundreds of cells along the longest side: the default 0.07 gives 7 cells,
  // hence 8 vertices.
  int32_t n = static_cast<int32_t>(100.0f * m_fGridResolution);
  n = std::max(1, std::min(100, n));
  float fCell = fLargest / static_cast<float>(n);
  // A scene shrunk to a point has no extent to divide, and a zero cell would make the inverse
  // infinite.
  if (!(fCell > 0.0f) || !std::isfinite(fCell)) fCell = 1.0f;
  int32_t nVerts[3];
  CZVector3 origin;
  for (int a = 0; a < 3; ++a) {
    // A flat side is widened to one cell, because interpolation needs two vertices per axis.
    float fSize = std::max(size[a], fCell);
    // A side that is a whole number of cells stays that many, whatever the
    // rounding of the division.
    nVerts[a] = std::max(2, static_cast<int32_t>(std::ceil(fSize / fCell * (1.0f - 1e-6f))) + 1);
    nVerts[a] = std::min(nVerts[a], 102);
    // The padding is split evenly between both ends of the side.
    origin[a] = m_Box.m_Min[a] - (fSize - boxSize[a]) / 2.0f;
  }
  m_Coarse.m_nX = nVerts[0];
  m_Coarse.m_nY = nVerts[1];
  m_Coarse.m_nZ = nVerts[2];
  m_Coarse.m_nCount = nVerts[0] * nVerts[1] * nVerts[2];
  m_Coarse.m_fCell = fCell;
  m_Coarse.m_fInvCell = 1.0f / fCell;
  // Held in cell units, so P * m_fInvCell - m_Origin is directly a vertex coordinate.
  m_Coarse.m_Origin = origin * m_Coarse.m_fInvCell;
  // Each vertex holds 18 floats: six direction bins of three channels.
  m_Coarse.m_Cells.assign(static_cast<size_t>(m_Coarse.m_nCount) * 18, 0.0f);
  m_Fine = SZRTGridLevel();
  // Deposits scale with the inverse of a cell face's area: halving the cell makes each one four
  // times as strong, offsetting the fewer photons that pass near a vertex.
  m_fPhotonScale = kPi * D * D / (fCell * fCell);
  ResetStats();
  // Reseeding here makes a repeated photon stage draw the same numbers.
  m_Random.Seed(2105472u, 33565824u, 1208516706u);
}

void tagSZRTIrradianceGrid::Deposit(const CZVector3& P, const CZVector3& d, const float v[3]) {
  if (m_Coarse.m_nCount == 0) return;
  const int32_t n[3] = {m_Coarse.m_nX, m_Coarse.m_nY, m_Coarse.m_nZ};
  int32_t c[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    float x = P[a] * m_Coarse.m_fInvCell - m_Coarse.m_Origin[a];
    // One bad coordinate would otherwise poison eight vertices with NaN for the rest of the stage.
    if (!std::isfinite(x)) return;
    CellOf(x, n[a], c[a], f[a]);
  }
  float w[3];
  DirectionWeights(d, w);
  int32_t bins[3];
  // The sign is that of travel: d = (0, 0, -1) goes to bin 2 * 2 + 1 = 5.
  for (int a = 0; a < 3; ++a) bins[a] = 2 * a + (d[a] < 0.0f ? 1 : 0);
  for (int corner = 0; corner < 8; ++corner) {
    int32_t o[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
    float fTent = 1.0f;
    // Inside the grid these are trilinear weights summing to 1. Outside they fade to nothing
    // within one cell, where f = -0.3 leaves 0.7 for the border vertex.
    for (int a = 0; a < 3; ++a) fTent *= std::max(0.0f, 1.0f - std::fabs(f[a] - static_cast<float>(o[a])));
    if (fTent <= 0.0f) continue;
    float* pCell = m_Coarse.At(c[0] + o[0], c[1] + o[1], c[2] + o[2]);
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 3; ++k) pCell[bins[a] * 3 + k] += fTent * w[a] * v[k];
  }
  ++m_nDeposits;
}

bool tagSZRTIrradianceGrid::TracePhotons(CZRTLight& light, int32_t nMaxPhotons) {
  // Without Begin there is nothing to trace against, and true keeps a caller from waiting for
  // more.
  if (!m_pRayTracer || !m_pTraversal) return true;
  const CZRayTracer& tracer = *m_pRayTracer;
  // Each light's photons start the sampler over; a light resumed later goes on.
  if (light.m_nEmitted == 0) m_Halton.Reset();
  // The Halton state belongs to the grid, not the light, so finish one light before starting the
  // next or the resumed sequence changes.
  const float b = m_fBleeding;
  int32_t nDone = 0;
  while (light.m_nEmitted < light.m_nPhotons) {
    // Photons emitted with no power count against the limit too. The loop relies on EmitPhoton to
    // advance m_nEmitted.
    if (nDone++ >= nMaxPhotons) return false;
    SZRay ray;
    float p[3];
    light.EmitPhoton(m_Halton, m_fEpsilon, ray, p);
    if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) continue;
    // Segment 0 is the flight from the light, so a photon makes at most m_nMaxBounces + 1 flights.
    for (int32_t i = 0; i <= m_nMaxBounces; ++i) {
      ++m_nPhotonRays;
      m_nDeepestBounce = std::max(m_nDeepestBounce, i);
      SZRayHit hit;
      int32_t nShape = -1;
      SZRTSurface surface;
      if (tracer.TraceRay(ray, *m_pTraversal, hit, nShape, &surface, false)) {
        ++m_nHits;
        // Light straight from the source is left out, so the grid holds indirect light only; the
        // power sum below counts both.
        if (i > 0) {
          float v[3] = {p[0] * m_fPhotonScale, p[1] * m_fPhotonScale, p[2] * m_fPhotonScale};
          Deposit(surface.m_Position, ray.m_Direction, v);
        }
        for (int k = 0; k < 3; ++k) m_dPowerSum[k] += p[k];
        if (i >= m_nMaxBounces) break;
        const CZRTShape* pShape = tracer.GetShapes()[nShape];
        if (!pShape->m_pMaterial) break;
        float C[3];
        pShape->SurfaceColour(surface, C);
        // Maps 0..1 to 0.031..0.9, so no surface in that range swallows a photon entirely or
        // returns all of it.
        for (float& c : C) c = 0.869f * c + 0.031f;
        float s, t;
        m_Halton.Next2D(s, t);
        float x = static_cast<float>(m_Random.Next() * (1.0 / 4294967296.0));
        CZVector3 out;
        float w[3];
        if (!ZScatterPhoton(*pShape->m_pMaterial, surface.m_ShadingNormal, surface.m_GeometricNormal,
                            -ray.m_Direction, x, s, t, C, out, w))
          break;
        float fMean = (w[0] + w[1] + w[2]) / 3.0f;
        // Bleeding blends the tinted weights with their mean: w = (0.9, 0.3, 0.3) at b = 0.5 gives
        // (0.7, 0.4, 0.4). At 0 bounces carry no tint, at 1 the full one.
        for (int k = 0; k < 3; ++k) p[k] *= b * w[k] + (1.0f - b) * fMean;
        // The next ray is told which face it starts from; together with the epsilon start this
        // keeps it from hitting that face again.
        int32_t nObject = static_cast<int32_t>(hit.m_nObject), nFace = static_cast<int32_t>(hit.m_nFace);
        CZVector3 origin = surface.m_Position;
        ray = SZRay();
        ray.m_Origin = origin;
        ray.SetDirection(out, true);
        ray.m_fTMin = m_fEpsilon;
        ray.m_fTMax = FLT_MAX;
        ray.m_fNearest = FLT_MAX;
        ray.m_nLeaveObject = nObject;
        ray.m_nLeaveFace = nFace;
        ray.m_nCullMode = kZCullFront;
        continue;
      }
      // Out through a wall of the grid's box, a grey enclosure.
      float tExit = FLT_MAX;
      int nAxis = -1;
      // Per axis only the wall the ray is heading for counts, and the nearest of the three is
      // where it leaves.
      for (int a = 0; a < 3; ++a) {
        float d = ray.m_Direction[a];
        if (d == 0.0f) continue;
        float fBound = d > 0.0f ? m_Box.m_Max[a] : m_Box.m_Min[a];
        float tA = (fBound - ray.m_Origin[a]) / d;
        if (tA < tExit) {
          tExit = tA;
          nAxis = a;
        }
      }
      // Rejects a ray without direction and one that has already passed the wall.
      if (nAxis < 0 || !(tExit >= 0.0f) || !std::isfinite(tExit)) break;
      CZVector3 exit = ray.m_Origin + ray.m_Direction * tExit;
      if (i > 0) {
        float v[3] = {p[0] * m_fPhotonScale, p[1] * m_fPhotonScale, p[2] * m_fPhotonScale};
        Deposit(exit, ray.m_Direction, v);
      }
      for (int k = 0; k < 3; ++k) m_dPowerSum[k] += p[k];
      if (i >= m_nMaxBounces) break;
      float x = static_cast<float>(m_Random.Next() * (1.0 / 4294967296.0));
      // Half the photons end here and the rest keep their full power, which on average equals a
      // wall reflecting 50%.
      if (x > 0.5f) break;
      CZVector3 inward(0.0f, 0.0f, 0.0f);
      inward[nAxis] = ray.m_Direction[nAxis] > 0.0f ? -1.0f : 1.0f;
      float s, t;
      m_Halton.Next2D(s, t);
      CZVector3 out = ZHemisphereDirection(inward, 1.0f - s, 2.0f * kPi * t);
      ray = SZRay();
      ray.m_Origin = exit;
      ray.SetDirection(out, true);
      ray.m_fTMin = 0.0f;
      ray.m_fTMax = FLT_MAX;
      ray.m_fNearest = FLT_MAX;
      // A wall isn't scene geometry, so there is no face to leave and no need for an epsilon
      // start.
      ray.m_nLeaveObject = ray.m_nLeaveFace = -1;
      ray.m_nCullMode = kZCullFront;
    }
  }
  return true;
}

void tagSZRTIrradianceGrid::Finish() {
  CZVector3 size;
  m_Box.GetSize(size);
  double dArea = (static_cast<double>(size[0]) * size[1] + static_cast<double>(size[1]) * size[2] +
                  static_cast<double>(size[0]) * size[2]) *
                 m_fInvRefDistance * m_fInvRefDistance;
  // Power over the box's whole surface in units of D: a unit cube with D = 1 and a sum of 12 gives
  // 12 * 0.5 / 3 = 2. The sums are replaced in place, so call Finish once per Begin.
  for (double& d : m_dPowerSum) d = dArea > 0.0 ? d * 0.5 / dArea : 0.0;
  // An intensity of 0 or less means unscaled, not dark.
  m_fScale = m_fIntensity > 0.0f ? m_fIntensity : 1.0f;
  if (m_Coarse.m_nCount == 0) {
    m_Fine = SZRTGridLevel();
    return;
  }
  const int32_t n[3] = {m_Coarse.m_nX, m_Coarse.m_nY, m_Coarse.m_nZ};
  int32_t e = RefinementFactor(std::max(n[0], std::max(n[1], n[2])));
  int32_t nf[3];
  // Each coarse interval splits into e + 1 fine ones: 8 vertices become 15 when e is 1. Coarse
  // vertices keep their places at multiples of e + 1.
  for (int a = 0; a < 3; ++a) nf[a] = n[a] + (n[a] - 1) * e;
  m_Fine.m_nX = nf[0];
  m_Fine.m_nY = nf[1];
  m_Fine.m_nZ = nf[2];
  m_Fine.m_nCount = nf[0] * nf[1] * nf[2];
  m_Fine.m_fCell = m_Coarse.m_fCell / static_cast<float>(e + 1);
  m_Fine.m_fInvCell = 1.0f / m_Fine.m_fCell;
  // The same corner measured in smaller cells needs a proportionally larger number.
  m_Fine.m_Origin = m_Coarse.m_Origin * static_cast<float>(e + 1);
  m_Fine.m_Cells.assign(static_cast<size_t>(m_Fine.m_nCount) * 18, 0.0f);
  // B-spline weights at t = k / (e + 1).
  float wB[2][4];
  // Two rows suffice because e is at most 1. Row 0 is 1/6, 4/6, 1/6, 0 and row 1 is 1/48, 23/48,
  // 23/48, 1/48, so values are smoothed even when the grid isn't refined.
  for (int k = 0; k <= e; ++k) {
    float t = static_cast<float>(k) / static_cast<float>(e + 1);
    float w0 = (1 - t) * (1 - t) * (1 - t) / 6.0f, w1 = (3 * t * t * t - 6 * t * t + 4) / 6.0f,
          w3 = t * t * t / 6.0f;
    wB[k][0] = w0;
    wB[k][1] = w1;
    // Taking the remainder keeps the four weights summing to 1 despite rounding.
    wB[k][2] = 1.0f - w0 - w1 - w3;
    wB[k][3] = w3;
  }
  int32_t f[3];
  for (f[2] = 0; f[2] < nf[2]; ++f[2])
    for (f[1] = 0; f[1] < nf[1]; ++f[1])
      for (f[0] = 0; f[0] < nf[0]; ++f[0]) {
        int32_t c[3], k[3];
        for (int a = 0; a < 3; ++a) {
          c[a] = f[a] / (e + 1);
          k[a] = f[a] % (e + 1);
        }
        float* pOut = m_Fine.At(f[0], f[1], f[2]);
        for (int a = 0; a < 3; ++a) {
          // Linear along the bins' own axis, B-spline across the other two.
          int b1 = (a + 1) % 3, b2 = (a + 2) % 3;
          float t = static_cast<float>(k[a]) / static_cast<float>(e + 1);
          for (int along = 0; along < 2; ++along) {
            float wAlong = along ? t : 1.0f - t;
            if (wAlong == 0.0f) continue;
            // Past the border the edge vertex is repeated, so the weights still add up to 1 and
            // the rim doesn't darken.
            int32_t ca = ClampIndex(c[a] + along, n[a]);
            for (int u = 0; u < 4; ++u) {
              int32_t cu = ClampIndex(c[b1] - 1 + u, n[b1]);
              for (int v = 0; v < 4; ++v) {
                int32_t cv = ClampIndex(c[b2] - 1 + v, n[b2]);
                float wt = wAlong * wB[k[b1]][u] * wB[k[b2]][v];
                if (wt == 0.0f) continue;
                int32_t idx[3];
                idx[a] = ca;
                idx[b1] = cu;
                idx[b2] = cv;
                const float* pIn = m_Coarse.At(idx[0], idx[1], idx[2]);
                for (int s = 0; s < 2; ++s)
                  for (int ch = 0; ch < 3; ++ch) pOut[(2 * a + s) * 3 + ch] += wt * pIn[(2 * a + s) * 3 + ch];
              }
            }
          }
        }
      }
}

void tagSZRTIrradianceGrid::Lookup(const CZVector3& P, const CZVector3& N, float out[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  if (m_Fine.m_nCount == 0) return;
  const int32_t n[3] = {m_Fine.m_nX, m_Fine.m_nY, m_Fine.m_nZ};
  int32_t c[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    float x = P[a] * m_Fine.m_fInvCell - m_Fine.m_Origin[a];
    // A position that isn't finite yields black.
    if (!std::isfinite(x)) return;
    CellOf(x, n[a], c[a], f[a]);
  }
  float w[3];
  DirectionWeights(N, w);
  int32_t bins[3];
  // The reverse of Deposit's test: N = (0, 0, 1) reads bin 5, where power travelling down -z was
  // stored.
  for (int a = 0; a < 3; ++a) bins[a] = 2 * a + (N[a] >= 0.0f ? 1 : 0);
  for (int corner = 0; corner < 8; ++corner) {
    int32_t o[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
    float fWeight = 1.0f;
    // Trilinear weights, which stay within 0..1 only for P inside the grid.
    for (int a = 0; a < 3; ++a) fWeight *= o[a] ? f[a] : 1.0f - f[a];
    const float* pCell = m_Fine.At(c[0] + o[0], c[1] + o[1], c[2] + o[2]);
    for (int a = 0; a < 3; ++a)
      for (int k = 0; k < 3; ++k) out[k] += fWeight * w[a] * pCell[bins[a] * 3 + k];
  }
  // Intensity is applied on reading, leaving the stored cells unscaled.
  for (int k = 0; k < 3; ++k) out[k] *= m_fScale;
}
