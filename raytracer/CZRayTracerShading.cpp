// Shading of the camera samples: the camera rays traced through the scene
// tree, then per sample emission, photon irradiance, ambient occlusion,
// direct light with shadows, and the transmitted and reflected rays traced
// and shaded in turn up to the configured depths.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CZKinematicStateBase.h"
#include "CZMeshSurface.h"
#include "CZRTLight.h"
#include "CZRTMaterial.h"
#include "CZRayTracer.h"
#include "CZShape.h"
#include "IZRTSampleShader.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Rounds n up to a multiple of 16: 20 gives 32, while 16 and 0 stay as they are. Adding 15 and
// masking the low four bits works because 16 is a power of two.
constexpr size_t Align16(size_t n) {
  return (n + 15) & ~static_cast<size_t>(15);
}

// The samples of one depth that spawned one kind of ray: their hit records,
// rays, surfaces and results, and the index of each one's parent.
struct SZRTShadeSet {
  // The five arrays run in parallel: slot n of each belongs to the same spawned ray.
  SZRTPixelHit* m_pHits;
  SZRay* m_pRays;
  SZRTSurface* m_pSurfaces;
  SZRTSampleResult* m_pResults;
  int32_t* m_pParents;
};

// Has to add up the same five arrays with the same rounding as CarveSet steps over, because the
// check that a batch level is large enough relies on this sum.
constexpr size_t SetBytes(size_t n) {
  return Align16(sizeof(SZRTPixelHit) * n) + Align16(sizeof(SZRay) * n) + Align16(sizeof(SZRTSurface) * n) +
         Align16(sizeof(SZRTSampleResult) * n) + Align16(sizeof(int32_t) * n);
}

// Each level of the task data's batch block holds kSampleBytes per sample:
// level 0 the camera rays and surfaces, level k > 0 the transmission and the
// reflection set of depth k.
static_assert(CZRTTaskData_RayTracing::kSampleBytes * 64 >= 2 * SetBytes(64),
              "a batch level holds the two sets of a depth");

// Levels lie one after the other, each sized for the full shade capacity: with a capacity of 64,
// level 2 starts 128 times kSampleBytes into the batch block.
uint8_t* LevelBlock(const CZRTTaskData_RayTracing& data, int32_t nLevel) {
  return data.m_pBatch + static_cast<size_t>(nLevel) * static_cast<size_t>(data.GetShadeCapacity()) *
                             CZRTTaskData_RayTracing::kSampleBytes;
}

// Lays the five arrays of n slots out from p and moves p past them, so a second call carves the
// next set directly behind. Nothing is initialised: ShadeBatch and TraceSecondary assign or clear
// each slot before it is read.
SZRTShadeSet CarveSet(uint8_t*& p, size_t n) {
  SZRTShadeSet set;
  set.m_pHits = reinterpret_cast<SZRTPixelHit*>(p);
  p += Align16(sizeof(SZRTPixelHit) * n);
  set.m_pRays = reinterpret_cast<SZRay*>(p);
  p += Align16(sizeof(SZRay) * n);
  set.m_pSurfaces = reinterpret_cast<SZRTSurface*>(p);
  p += Align16(sizeof(SZRTSurface) * n);
  set.m_pResults = reinterpret_cast<SZRTSampleResult*>(p);
  p += Align16(sizeof(SZRTSampleResult) * n);
  set.m_pParents = reinterpret_cast<int32_t*>(p);
  p += Align16(sizeof(int32_t) * n);
  return set;
}

void ChildSets(const CZRTTaskData_RayTracing& data, int32_t nLevel, SZRTShadeSet* pTransmission,
               SZRTShadeSet* pReflection) {
  // Both sets get the full shade capacity, since each sample of a batch may spawn one ray of
  // either kind. The carving order fixes their places: transmission first, reflection behind it.
  uint8_t* p = LevelBlock(data, nLevel);
  size_t n = static_cast<size_t>(data.GetShadeCapacity());
  *pTransmission = CarveSet(p, n);
  *pReflection = CarveSet(p, n);
}

// An area sample ray of a light, its colour and whether it reaches the sample.
struct SZRTLightSample {
  SZRTLightRay m_Ray;
  float m_cColour[3];
  // Stays 0 when the sample is occluded or its light gives no illumination; ShadeLocal then skips
  // it.
  int32_t m_bLit;
};
static_assert(sizeof(SZRTLightSample) <= CZRTTaskData_RayTracing::kLightSampleBytes,
              "a light-sample slot holds a light sample");

// The light samples share an allocation with the light caches and begin behind the last of them.
// The offset is counted in caches, so it moves with m_nLightCapacity.
SZRTLightSample* LightSamples(const CZRTTaskData_RayTracing& data) {
  return reinterpret_cast<SZRTLightSample*>(data.m_pLightCaches + data.m_nLightCapacity);
}

float Mean(const CZVector3& c) {
  return (c[0] + c[1] + c[2]) / 3.0f;
}

float Mean(const float c[3]) {
  return (c[0] + c[1] + c[2]) / 3.0f;
}

// A secondary ray from a surface point: near distance fNear, culling front
// faces, leaving the face it starts on.
void SetSecondaryRay(SZRay& ray, const CZVector3& origin, const CZVector3& direction, bool bNormalize,
                     float fNear, float fFar, int32_t nItem, int32_t nFace) {
  // The slot may still hold a ray of an earlier batch, so it is reset before the fields are filled
  // in.
  ray = SZRay();
  ray.m_Origin = origin;
  ray.SetDirection(direction, bNormalize);
  // A perfect mirror fades over an infinite distance: the largest float then.
  if (!(fFar <= FLT_MAX)) fFar = FLT_MAX;
  ray.m_fTMin = fNear;
  ray.m_fTMax = fFar;
  // Starts at the far limit and is shortened to the hit distance by the intersection; the callers
  // read the distance from here afterwards.
  ray.m_fNearest = fFar;
  ray.m_nLeaveObject = nItem;
  // A face number means something only together with its scene item, so a shape without an item
  // (-1) leaves no face either.
  ray.m_nLeaveFace = nItem >= 0 ? nFace : -1;
  ray.m_nCullMode = kZCullFront;
}

// z about +Z turned so that +Z becomes N.
CZVector3 TurnOntoNormal(const CZVector3& N, float z, float fPhi) {
  // The radius of the unit circle at height z: z = 0.6 gives 0.8. The maximum keeps a z that
  // rounding pushed just past 1 from giving the square root of a negative number.
  const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
  CZVector3 local(s * std::cos(fPhi), s * std::sin(fPhi), z);
  // A normal along the z axis is handled here and does not reach ZHemisphereDirection. A zero
  // normal also ends here and is treated as +Z.
  if (N[0] == 0.0f && N[1] == 0.0f) {
    // A half turn about x for -Z.
    if (N[2] < 0.0f) return CZVector3(local[0], -local[1], -local[2]);
    return local;
  }
  return ZHemisphereDirection(N, z, fPhi);
}

// Connects the sample shader interface to the tracer's own methods. It has no fields; what the
// work needs arrives in the arguments, so one instance can serve every tracer.
class CZRTSceneSampleShader : public IZRTSampleShader {
 public:
  void TraceSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, CZRTTaskData_RayTracing& data,
                    CZRTTaskData_Traversal& traversal) override {
    tracer.TraceCameraSamples(batch, data, traversal);
  }
  void ShadeSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, bool bShadowMasks,
                    CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal) override {
    tracer.ShadeCameraSamples(batch, bShadowMasks, data, traversal);
  }
};

}  // namespace

// ---------------------------------------------------------------- preparation

void CZRayTracer::PrepareShading() {
  // Builds the inverse of m_SceneItemShapes, from shape to scene item, with -1 for shapes that
  // have none: items {2, 0} with three shapes give {1, -1, 0}. It has to be rebuilt when the
  // shapes or scene items change, because shading translates hits through it. If several items
  // name one shape, the last one stays.
  m_ShapeItems.assign(m_Shapes.size(), -1);
  for (size_t i = 0; i < m_SceneItemShapes.size(); ++i) {
    int32_t nShape = m_SceneItemShapes[i];
    if (nShape >= 0 && static_cast<size_t>(nShape) < m_ShapeItems.size())
      m_ShapeItems[static_cast<size_t>(nShape)] = static_cast<int32_t>(i);
  }
  // The areas here, on the calling thread: a shape works its area out on demand.
  m_ShapeAreas.assign(m_Shapes.size(), 0.0f);
  // Areas are worked out for emitting shapes only. The others keep 0, which ShadeLocal never
  // divides by.
  for (size_t i = 0; i < m_Shapes.size(); ++i) {
    const CZRTShape* pShape = m_Shapes[i];
    CZShape* pScene = pShape->GetShape();
    if (pScene && pShape->m_pMaterial && pShape->m_pMaterial->m_bEmitting)
      m_ShapeAreas[i] = pScene->GetSurfaceArea();
  }
}

// Besides telling hits from misses, this proves that m_nShape is a valid index into both m_Shapes
// and m_ShapeItems, which the shading code then uses without further tests. A hit on a shape
// without a mesh counts as a miss and gets the background.
bool CZRayTracer::IsShadedHit(const SZRTPixelHit& hit) const {
  return hit.m_nShape >= 0 && static_cast<size_t>(hit.m_nShape) < m_Shapes.size() &&
         static_cast<size_t>(hit.m_nShape) < m_ShapeItems.size() && m_Shapes[hit.m_nShape]->GetMesh();
}

void CZRayTracer::PassSamplePair(int32_t nIndex, const SZRTSamplePoint& point,
                                 const CZRTTaskData_RayTracing& data, float* pS, float* pT) const {
  *pS = *pT = 0.5f;
  // An index outside the pass table keeps the middle pair (0.5, 0.5), so the callers need no range
  // test of their own.
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_PassTable.size()) return;
  const SZRTPassEntry& entry = m_PassTable[static_cast<size_t>(nIndex)];
  *pS = entry.m_fBase7;
  *pT = entry.m_fBase2;
  if (m_bPixelRotation && point.m_nPixel >= 0 && point.m_nPixel < CZRTTaskData_RayTracing::kPixelOffsets) {
    // One offset component turns both coordinates, so a pixel's pairs are all shifted alike and
    // differ from those of a pixel with another offset.
    float oy = data.m_fPixelOffsets[point.m_nPixel][1];
    *pS = ZRTRotate(*pS, oy);
    *pT = ZRTRotate(*pT, oy);
  }
}

// ---------------------------------------------------------------- camera samples

void CZRayTracer::TraceCameraSamples(const SZRTSampleBatch& batch, CZRTTaskData_RayTracing&,
                                     CZRTTaskData_Traversal& traversal) const {
  for (int32_t i = 0; i < batch.m_nCount; ++i) {
    const SZRTSamplePoint& point = batch.m_pPoints[i];
    SZRTPixelHit& record = batch.m_pHits[i];
    // Cleared before tracing, so the early continue on a miss leaves a record that names no shape
    // instead of one from an earlier frame.
    record.Clear();
    SZRay ray;
    MakeCameraRay(static_cast<float>(point.m_nX), static_cast<float>(point.m_nY), point.m_fOffsetX,
                  point.m_fOffsetY, ray);
    SZRayHit hit = SZRayHit();
    if (m_SceneTree.IsEmpty() || !m_SceneTree.IntersectNearest(ray, false, traversal.m_Query, &hit) ||
        hit.m_nObject >= m_SceneItemShapes.size())
      continue;
    int32_t nShape = m_SceneItemShapes[hit.m_nObject];
    record.m_nShape = nShape;
    record.m_nFace = static_cast<int32_t>(hit.m_nFace);
    record.m_fHitU = hit.m_fU;
    record.m_fHitV = hit.m_fV;
    // The tree query leaves the hit distance in the ray. ShadeCameraSamples puts it back into its
    // rebuilt ray, so the hit need not be searched again.
    record.m_fDistance = ray.m_fNearest;
    CZMeshSurface* pMesh = m_Shapes[nShape]->GetMesh();
    // Kept in the record so that the shadow and light sample code can pass it on without looking
    // at the mesh.
    if (pMesh && pMesh->IsSingleSided()) record.m_nFlags |= kZRTHitSingleSided;
  }
}

// Shades samples whose hit records are already filled in. The camera ray is rebuilt from the
// sample point and the surface from the record, then ShadeBatch does the rest, including deeper
// rays. TraceCameraSamples, or whatever else fills the records, has to come first.
void CZRayTracer::ShadeCameraSamples(const SZRTSampleBatch& batch, bool bShadowMasks,
                                     CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal) const {
  const int32_t nCount = std::min(batch.m_nCount, data.m_nCapacity);
  const int32_t nShade = data.GetShadeCapacity();
  // Level 0 holds the rays followed by the surfaces; hits and results stay in the caller's batch.
  // The surfaces start at an offset for the full shade capacity, so the layout is the same for a
  // short last piece.
  uint8_t* p = LevelBlock(data, 0);
  SZRay* pRays = reinterpret_cast<SZRay*>(p);
  SZRTSurface* pSurfaces =
      reinterpret_cast<SZRTSurface*>(p + Align16(sizeof(SZRay) * static_cast<size_t>(nShade)));
  // Large batches in pieces: no sample's shading depends on another's.
  for (int32_t nFirst = 0; nFirst < nCount; nFirst += nShade) {
    // With 100 samples and a shade capacity of 64, the pieces are samples 0 to 63 and 64 to 99,
    // the second with n = 36.
    const int32_t n = std::min(nCount - nFirst, nShade);
    const SZRTSamplePoint* pPoints = batch.m_pPoints + nFirst;
    SZRTPixelHit* pHits = batch.m_pHits + nFirst;
    SZRTSampleResult* pResults = batch.m_pResults + nFirst;
    for (int32_t i = 0; i < n; ++i) {
      const SZRTSamplePoint& point = pPoints[i];
      const SZRTPixelHit& record = pHits[i];
      SZRay& ray = pRays[i];
      ray = SZRay();
      MakeCameraRay(static_cast<float>(point.m_nX), static_cast<float>(point.m_nY), point.m_fOffsetX,
                    point.m_fOffsetY, ray);
      pSurfaces[i] = SZRTSurface();
      if (IsShadedHit(record)) {
        SZRayHit hit = SZRayHit();
        // The record names the shape, while a ray hit names the scene item, so the index is
        // translated back.
        hit.m_nObject = static_cast<uint32_t>(m_ShapeItems[static_cast<size_t>(record.m_nShape)]);
        hit.m_nFace = static_cast<uint32_t>(record.m_nFace);
        hit.m_fU = record.m_fHitU;
        hit.m_fV = record.m_fHitV;
        ray.m_fNearest = record.m_fDistance;
        ComputeSurface(record.m_nShape, hit, ray, true, pSurfaces[i]);
      }
      SZRTSampleResult& result = pResults[i];
      result.Clear();
      // The index within this piece, matching pPoints. Secondary results inherit it, so at any
      // depth the pass samples are looked up for the camera sample that started the path.
      result.m_nPixel = i;
    }
    // Needs the surfaces of the whole piece, hence after the loop. Without it the light bits
    // already in the records decide the shadows.
    if (bShadowMasks) ComputeShadowMasks(n, pHits, pResults, pSurfaces, data, traversal);
    ShadeBatch(n, pHits, pSurfaces, pRays, pResults, data, traversal, 0, pPoints);
  }
}

// ---------------------------------------------------------------- secondary rays

bool CZRayTracer::TraceSecondary(SZRay& ray, const SZRTPixelHit& parent, int32_t* pCache,
                                 CZRTTaskData_Traversal& traversal, SZRTPixelHit& out,
                                 SZRTSurface& surface) const {
  // The outputs are cleared first, so a return of false leaves a record that IsShadedHit rejects
  // and not the contents of a reused slot.
  out.Clear();
  surface = SZRTSurface();
  SZRayHit hit = SZRayHit();
  int32_t nShape = -1;
  // The cache holds the shape that the parent's previous ray of this kind hit. A hit on its mesh
  // is accepted without asking the scene tree; otherwise the whole scene is searched and the cache
  // takes the new result, or -1 for a miss.
  if (pCache && *pCache >= 0) {
    const int32_t nCached = *pCache;
    CZMeshSurface* pMesh = nullptr;
    if (static_cast<size_t>(nCached) < m_Shapes.size()) pMesh = m_Shapes[nCached]->GetMesh();
    if (pMesh) {
      // The cached shape's mesh first, in the shape's frame.
      SZRay world = ray;
      // Scene items mean nothing to a single mesh. Only the face to leave matters, and only if the
      // cached shape is the one the ray starts on, because face numbers belong to one mesh.
      world.m_nLeaveObject = -1;
      world.m_nLeaveFace = nCached == parent.m_nShape ? parent.m_nFace : -1;
      SZRay local = world;
      if (CZKinematicStateBase* pState = m_Shapes[nCached]->GetState())
        pState->GlobalToLocalRay(world, local);
      if (pMesh->IntersectRay(local, traversal.m_Query, &hit)) {
        nShape = nCached;
        // Taken over unchanged from the local ray, which relies on GlobalToLocalRay keeping
        // distances along the ray.
        ray.m_fNearest = local.m_fNearest;
      }
    }
    if (nShape < 0) *pCache = -1;
  }
  if (nShape < 0) {
    // The failed test of the cached mesh may have written to the hit, so the scene search starts
    // with a fresh one.
    hit = SZRayHit();
    if (!m_SceneTree.IsEmpty() && m_SceneTree.IntersectNearest(ray, false, traversal.m_Query, &hit) &&
        hit.m_nObject < m_SceneItemShapes.size())
      nShape = m_SceneItemShapes[hit.m_nObject];
    if (pCache) *pCache = nShape;
  }
  if (nShape < 0) return false;
  out.m_nShape = nShape;
  out.m_nFace = static_cast<int32_t>(hit.m_nFace);
  out.m_fHitU = hit.m_fU;
  out.m_fHitV = hit.m_fV;
  // Distances add up along the path: a parent at 5 and a further leg of 3 give 8.
  out.m_fDistance = parent.m_fDistance + ray.m_fNearest;
  CZMeshSurface* pMesh = m_Shapes[nShape]->GetMesh();
  if (pMesh && pMesh->IsSingleSided()) out.m_nFlags |= kZRTHitSingleSided;
  ComputeSurface(nShape, hit, ray, false, surface);
  return true;
}

// ---------------------------------------------------------------- shadows

bool CZRayTracer::IsOccluded(SZRay& ray, const SZRTPixelHit& hit, SZRTLightCache& cache,
                             CZRTTaskData_Traversal& traversal) const {
  // The hit must have passed IsShadedHit, since its shape is used as an index here without a test.
  const int32_t nItem = m_ShapeItems[static_cast<size_t>(hit.m_nShape)];
  // The last occluder first: its face alone. The cache names its shape by
  // index and pointer, so a cache from an older shape list finds nothing.
  if (cache.m_pShape && cache.m_nFlags > 0 && cache.m_nFlags <= m_Shapes.size() &&
      m_Shapes[cache.m_nFlags - 1] == cache.m_pShape) {
    const int32_t nCached = static_cast<int32_t>(cache.m_nFlags - 1);
    const bool bOwn = nCached == hit.m_nShape;
    CZMeshSurface* pMesh = m_Shapes[nCached]->GetMesh();
    // The face being shaded is never tested as its own occluder; it would put the sample in its
    // own shadow.
    if (pMesh && !(bOwn && cache.m_nFace == hit.m_nFace)) {
      SZRay world = ray;
      // On the sample's own shape back faces are culled, while another shape blocks the light with
      // either side.
      world.m_nCullMode = bOwn ? kZCullBack : kZCullNone;
      world.m_nLeaveObject = world.m_nLeaveFace = -1;
      SZRay local = world;
      if (CZKinematicStateBase* pState = m_Shapes[nCached]->GetState())
        pState->GlobalToLocalRay(world, local);
      SZRayHit face = SZRayHit();
      face.m_nFace = static_cast<uint32_t>(cache.m_nFace);
      if (pMesh->IntersectFace(local, face)) return true;
    }
  }
  SZRayHit found = SZRayHit();
  // The caller's ray is changed from here on, so a caller that still needs it has to pass a copy,
  // as SampleLightForSample does.
  ray.m_nLeaveObject = nItem;
  ray.m_nLeaveFace = hit.m_nFace;
  if (!m_SceneTree.IsEmpty() && m_SceneTree.IntersectAny(ray, nItem, traversal.m_Query, &found) &&
      found.m_nObject < m_SceneItemShapes.size()) {
    const int32_t nShape = m_SceneItemShapes[found.m_nObject];
    cache.m_pShape = m_Shapes[static_cast<size_t>(nShape)];
    cache.m_nFace = static_cast<int32_t>(found.m_nFace);
    // Stored as index plus one, so that 0 can mean an empty cache: shape 4 is stored as 5, and the
    // test above subtracts the one again.
    cache.m_nFlags = static_cast<uint32_t>(nShape) + 1;
    return true;
  }
  // An unoccluded ray empties the cache, so the next sample goes straight to the scene tree.
  cache.m_pShape = nullptr;
  cache.m_nFace = -1;
  cache.m_nFlags = 0;
  return false;
}

void CZRayTracer::ComputeShadowMasks(int32_t nCount, SZRTPixelHit* pHits, const SZRTSampleResult*,
                                     const SZRTSurface* pSurfaces, CZRTTaskData_RayTracing& data,
                                     CZRTTaskData_Traversal& traversal) const {
  // All light bits are dropped first because the loops below only ever set bits; a light that has
  // become hidden would otherwise keep its old one.
  for (int32_t i = 0; i < nCount; ++i) pHits[i].m_nFlags &= ~kZRTHitLightBits;
  // Each light needs a bit in the flags and a cache in the task data, so the smallest of the three
  // limits applies. Lights beyond it get no bit.
  const int32_t nLights = std::min<int32_t>(
      {static_cast<int32_t>(m_Lights.size()), CZRTLight::kMaxLights, data.m_nLightCapacity});
  int64_t nRays = 0;
  for (int32_t j = 0; j < nLights; ++j) {
    const CZRTLight& light = *m_Lights[static_cast<size_t>(j)];
    // Lights form the outer loop so that neighbouring samples follow each other on the same cache,
    // where the last occluder often blocks the next ray too.
    SZRTLightCache& cache = data.m_pLightCaches[j];
    for (int32_t i = 0; i < nCount; ++i) {
      SZRTPixelHit& hit = pHits[i];
      // Misses and lights that cast no shadows keep this value, so their bit is set without
      // tracing a ray.
      bool bVisible = true;
      if (IsShadedHit(hit) && light.m_bCastShadows) {
        SZRTLightRay shadow;
        if (!light.MakeShadowRay(pSurfaces[i], m_fEpsilon4, (hit.m_nFlags & kZRTHitSingleSided) != 0,
                                 shadow)) {
          // No shadow ray could be made for this light and surface, so the light counts as hidden
          // and no ray is added to the statistics.
          bVisible = false;
        } else {
          ++nRays;
          bVisible = !IsOccluded(shadow.m_Ray, hit, cache, traversal);
        }
      }
      if (bVisible) hit.m_nFlags |= 1u << j;
    }
  }
  data.m_Stats.m_nCounters[kZRTCountShadowRays] += nRays;
}

// Fills the task's light sample buffer for one light and one sample and returns how many rays were
// made, lit or not. The next call overwrites the buffer, so ShadeLocal adds up each light's
// samples before asking for the next.
int32_t CZRayTracer::SampleLightForSample(int32_t nLight, const SZRTSurface& surface, const SZRTPixelHit& hit,
                                          const SZRTSampleResult& result, SZRTLightCache& cache,
                                          CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                                          const SZRTSamplePoint* pPoints) const {
  const int32_t nAsked = std::min(m_nLightSamplesPerPass, data.m_nLightSampleCapacity);
  if (nAsked <= 0 || nLight < 0 || static_cast<size_t>(nLight) >= m_Lights.size()) return 0;
  const CZRTLight& light = *m_Lights[static_cast<size_t>(nLight)];
  const SZRTSamplePoint& point = pPoints[result.m_nPixel];
  SZRTLightSample* pSamples = LightSamples(data);
  // The (s, t) pairs of the pass's entries, then the rays in the same slots.
  float pairs[2 * 16];
  SZRTLightRay rays[16];
  int32_t nMade = 0;
  // Seeded once, ahead of all parts, so the later groups of 16 carry on the same random sequence
  // instead of repeating the first.
  ZRTSeedAreaSampler(data.m_Random, m_nPass, point.m_nX, point.m_nY, nLight);
  for (int32_t nFirst = 0; nFirst < nAsked; nFirst += 16) {
    const int32_t nPart = std::min(nAsked - nFirst, 16);
    // Light sampling starts with pass 1, hence the minus one: pass 3 with 4 samples per pass uses
    // table entries 8 to 11.
    for (int32_t i = 0; i < nPart; ++i)
      PassSamplePair((m_nPass - 1) * m_nLightSamplesPerPass + nFirst + i, point, data, &pairs[2 * i],
                     &pairs[2 * i + 1]);
    const int32_t nRays = light.SampleArea(surface, m_fEpsilon4, (hit.m_nFlags & kZRTHitSingleSided) != 0,
                                           pairs, nPart, data.m_Random, rays);
    // SampleArea may return fewer rays than pairs, so the buffer is filled without gaps across the
    // parts and never beyond nAsked.
    for (int32_t i = 0; i < nRays && nMade < nAsked; ++i) pSamples[nMade++].m_Ray = rays[i];
  }
  // Divided by the samples asked for, not by those made, so a missing ray counts as darkness: with
  // 8 asked and 6 made, each lit one still adds one eighth.
  const float fShare = 1.0f / static_cast<float>(nAsked);
  for (int32_t i = 0; i < nMade; ++i) {
    SZRTLightSample& sample = pSamples[i];
    sample.m_bLit = 0;
    sample.m_cColour[0] = sample.m_cColour[1] = sample.m_cColour[2] = 0.0f;
    if (m_bShadows && light.m_bCastShadows) {
      // A copy, because IsOccluded changes the ray, and the stored one is still needed for the
      // illumination and the light direction.
      SZRay ray = sample.m_Ray.m_Ray;
      if (IsOccluded(ray, hit, cache, traversal)) continue;
    }
    float colour[3];
    if (!light.SampleIllumination(sample.m_Ray, colour)) continue;
    sample.m_bLit = 1;
    for (int k = 0; k < 3; ++k) sample.m_cColour[k] = colour[k] * fShare;
  }
  data.m_Stats.m_nCounters[kZRTCountShadowRays] += m_bShadows && light.m_bCastShadows ? nMade : 0;
  return nMade;
}

// ---------------------------------------------------------------- shading

void CZRayTracer::ShadeLocal(int32_t nCount, SZRTPixelHit* pHits, const SZRTSurface* pSurfaces,
                             const SZRay* pRays, SZRTSampleResult* pResults, CZRTTaskData_RayTracing& data,
                             CZRTTaskData_Traversal& traversal, int32_t nDepth,
                             const SZRTSamplePoint* pPoints, int32_t* pTransmissions,
                             int32_t* pReflections) const {
  // Besides the configured depth, the next depth needs a level of its own in the batch block.
  // These two limits are what ends the recursion of ShadeBatch.
  const bool bTransmit = nDepth < m_nMaxTransmissionDepth && nDepth + 1 <= data.m_nDepthLevels;
  const bool bReflect = nDepth < m_nMaxReflectionDepth && nDepth + 1 <= data.m_nDepthLevels;
  const bool bGlossyPass = m_bMultiPass && m_nPass > 0 && m_nGlossySampleTotal != 0;
  const bool bLightSamples = m_bMultiPass && m_nPass > 0 && m_nLightSamplesPerPass > 0;
  // Occlusion rays are already cast in pass 0, whereas glossy rays and light samples begin with
  // pass 1.
  const int32_t nOcclusionRays = m_bMultiPass && m_nPass >= 0 ? m_nOcclusionRaysPerPass : 0;
  const int32_t nLights = std::min<int32_t>(
      {static_cast<int32_t>(m_Lights.size()), CZRTLight::kMaxLights, data.m_nLightCapacity});
  int32_t nTransmissions = 0, nReflections = 0;
  for (int32_t i = 0; i < nCount; ++i) {
    const SZRTPixelHit& hit = pHits[i];
    SZRTSampleResult& result = pResults[i];
    result.m_nSpawn = 0;
    result.m_fOcclusion = 0.0f;
    result.m_cColour = result.m_cTransmission = result.m_cReflection = CZVector3();
    if (!IsShadedHit(hit)) {
      // No spawn bit is set for a miss, so the path ends here with the background colour.
      result.m_cColour = m_cBackgroundHDR;
      continue;
    }
    const CZRTShape& shape = *m_Shapes[static_cast<size_t>(hit.m_nShape)];
    const SZRTSurface& surface = pSurfaces[i];
    const CZVector3& N = surface.m_ShadingNormal;
    const CZVector3& P = surface.m_Position;
    result.m_vNormal = N;
    float C[3];
    // g is the share of the point that the surface covers and C its colour there. All that the
    // surface contributes is weighted by g, and the rest, 1 - g, goes to the transmitted ray.
    const float g = shape.SurfaceColour(surface, C);
    // Written as a negation so that a NaN coverage is treated like 0.
    if (!(g > 0.0f)) {
      // Nothing covers the point: the whole ray passes on.
      if (bTransmit) {
        result.m_cTransmission = CZVector3(1.0f, 1.0f, 1.0f);
        result.m_nSpawn |= kZRTSpawnTransmission;
        ++nTransmissions;
      }
      continue;
    }
    const CZRTMaterial* pMaterial = shape.m_pMaterial;
    const CZVector3 V = pRays[i].m_NegUnitDirection;

    CZVector3 emission;
    if (m_nPass != -1) {
      emission = CZVector3(pMaterial->m_cEmission[0] * C[0], pMaterial->m_cEmission[1] * C[1],
                           pMaterial->m_cEmission[2] * C[2]);
      // Spreads the emission over the shape's area, measured against the squared reference
      // distance: a distance of 2 and an area of 8 give a factor of 4 / 8 = 0.5, so larger
      // emitters look dimmer.
      const float fArea = m_ShapeAreas[static_cast<size_t>(hit.m_nShape)];
      // An emitter without area keeps its plain emission rather than an infinite one.
      if (pMaterial->m_bEmitting && fArea > 0.0f && std::isfinite(fArea))
        emission *= m_fRefDistanceSq / fArea;
    }
    CZVector3 indirect;
    if (m_bLightTracing) {
      float irradiance[3];
      m_IrradianceGrid.Lookup(P, N, irradiance);
      const float f = g * pMaterial->m_fIndirectAlbedo;
      indirect = CZVector3(f * C[0] * irradiance[0], f * C[1] * irradiance[1], f * C[2] * irradiance[2]);
    }

    float fOcclusion = 0.0f;
    if (nOcclusionRays > 0) {
      const SZRTSamplePoint& point = pPoints[result.m_nPixel];
      const int32_t nItem = m_ShapeItems[static_cast<size_t>(hit.m_nShape)];
      float fSum = 0.0f;
      for (int32_t r = 0; r < nOcclusionRays; ++r) {
        float s = 0.0f, t = 0.0f;
        // Occlusion counts passes from 0, so unlike the light samples nothing is subtracted: pass
        // 2 with 4 rays uses entries 8 to 11.
        PassSamplePair(m_nPass * nOcclusionRays + r, point, data, &s, &t);
        SZRay ray;
        // The height 1 - s and the angle 2 pi t spread the rays evenly over the hemisphere: s =
        // 0.25 and t = 0.5 give a height of 0.75 and half a turn.
        SetSecondaryRay(ray, P, TurnOntoNormal(N, 1.0f - s, kTwoPi * t), true, m_fEpsilon,
                        m_fOcclusionDistance, nItem, hit.m_nFace);
        // Replaces the front face culling of SetSecondaryRay, so that faces seen from either side
        // occlude.
        ray.m_nCullMode = kZCullNone;
        SZRayHit found = SZRayHit();
        float e = 1.0f;
        // e is how open the direction is: 1 for a miss, otherwise the hit distance relative to
        // slightly more than the occlusion distance. With a distance of 100 and a negligible
        // epsilon, a hit at 50.5 gives 50.5 / 101 = 0.5.
        if (!m_SceneTree.IsEmpty() && m_SceneTree.IntersectNearest(ray, false, traversal.m_Query, &found))
          e = std::min(1.0f, ray.m_fNearest / (m_fOcclusionDistance + m_fEpsilon + 1.0f));
        fSum += e;
      }
      // A mean openness of 0.75 gives an occlusion of 0.25. Emission weakens it, and a material
      // whose mean emission is 1 or more shows none.
      fOcclusion = (1.0f - fSum / static_cast<float>(nOcclusionRays)) *
                   (1.0f - std::min(1.0f, Mean(pMaterial->m_cEmission)));
    }

    if (bTransmit) {
      const float x = 1.0f - g;
      float T[3];
      if (pMaterial->m_bTransparent && ZTransmittance(*pMaterial, V, N, C, T)) {
        // The uncovered share lets all light through, so T moves towards 1 by x: T = 0.2 at a
        // coverage of 0.75 gives 0.2 + 0.8 * 0.25 = 0.4.
        if (x != 0.0f)
          for (float& f : T) f = f + (1.0f - f) * x;
        // What shines through is not darkened by this surface's occlusion. ShadeBatch later adds
        // the occlusion found behind it, weighted by the same mean.
        fOcclusion *= 1.0f - Mean(T);
        result.m_cTransmission = CZVector3(T[0], T[1], T[2]);
        result.m_nSpawn |= kZRTSpawnTransmission;
      } else if (x != 0.0f) {
        // An opaque material that covers the point only in part still passes the uncovered share
        // on, without tinting it.
        result.m_cTransmission = CZVector3(x, x, x);
        result.m_nSpawn |= kZRTSpawnTransmission;
        fOcclusion *= 1.0f - x;
      }
      if (result.m_nSpawn & kZRTSpawnTransmission) ++nTransmissions;
    }

    if (bReflect && pMaterial->m_nReflective > 0) {
      float R[3];
      const float F = ZMirrorReflectance(*pMaterial, V, N, C, R);
      for (float& f : R) f *= g;
      if (bGlossyPass) {
        // A distance far beyond ordinary scenes, so that glossy rays are in effect not cut short;
        // ShadeBatch does not fade them either.
        result.m_fReflectionFade = 1e15f;
      } else {
        // The more mirror-like the material or the stronger F, the farther reflections reach: with
        // a fade scale of 16, m = 0.5 and F = 0 the distance is 9 * (1 + 0) = 9. A mirror value of
        // 1 makes the quotient infinite.
        const float m = pMaterial->m_fMirror;
        result.m_fReflectionFade =
            (9.0f / 16.0f) * m_fReflectionFadeScale * (m / (1.0f - m) + 100.0f * F / (1.0f - F));
      }
      result.m_fIndirectAlbedo = pMaterial->m_fIndirectAlbedo;
      result.m_cReflection = CZVector3(R[0], R[1], R[2]);
      fOcclusion *= 1.0f - Mean(R);
      result.m_nSpawn |= kZRTSpawnReflection;
      ++nReflections;
    }

    CZVector3 direct;
    if (bLightSamples) {
      const SZRTLightSample* pSamples = LightSamples(data);
      for (int32_t l = 0; l < nLights; ++l) {
        const int32_t nSamples =
            SampleLightForSample(l, surface, hit, result, data.m_pLightCaches[l], data, traversal, pPoints);
        for (int32_t k = 0; k < nSamples; ++k) {
          const SZRTLightSample& sample = pSamples[k];
          if (!sample.m_bLit) continue;
          const CZVector3 L = -sample.m_Ray.m_Ray.m_Direction;
          float brdf[3];
          ZEvaluateBRDF(*pMaterial, L, V, N, C, brdf);
          // The absolute value lights the surface from both sides; light arriving from behind the
          // normal is not cut to 0.
          const float f = std::fabs(N.Dot(L)) * g;
          for (int c = 0; c < 3; ++c) direct[c] += f * brdf[c] * sample.m_cColour[c];
        }
      }
    } else {
      for (int32_t l = 0; l < nLights; ++l) {
        // Bit l belongs to light l, as ComputeShadowMasks sets it, so light 2 is tested with the
        // value 4. With shadows off the bits are not consulted.
        if (m_bShadows && !(hit.m_nFlags & (1u << l))) continue;
        float Lc[3];
        CZVector3 L;
        if (!m_Lights[static_cast<size_t>(l)]->Illuminate(P, Lc, L)) continue;
        float brdf[3];
        ZEvaluateBRDF(*pMaterial, L, V, N, C, brdf);
        const float f = std::fabs(N.Dot(L)) * g;
        for (int c = 0; c < 3; ++c) direct[c] += f * brdf[c] * Lc[c];
      }
    }
    result.m_fOcclusion = fOcclusion;
    result.m_cColour = emission + indirect + direct;
  }
  *pTransmissions = nTransmissions;
  *pReflections = nReflections;
}

// Shades one batch completely: ShadeLocal works out each sample's own light and decides which rays
// it spawns, the rays of each kind are traced into the next level and shaded by a recursive call,
// and the finished child colours are added to their parents. On return pResults holds the final
// colours of this depth.
void CZRayTracer::ShadeBatch(int32_t nCount, SZRTPixelHit* pHits, const SZRTSurface* pSurfaces,
                             const SZRay* pRays, SZRTSampleResult* pResults, CZRTTaskData_RayTracing& data,
                             CZRTTaskData_Traversal& traversal, int32_t nDepth,
                             const SZRTSamplePoint* pPoints) const {
  if (nCount <= 0) return;
  // The shape caches are fields of the hit records. They are used only for camera samples outside
  // multipass; deeper records sit in reused slots and have no previous ray to remember.
  const bool bCaches = nDepth == 0 && !m_bMultiPass;
  const bool bGlossyPass = m_bMultiPass && m_nPass > 0 && m_nGlossySampleTotal != 0;
  // Passes without light samples light their secondary hits as the main pass
  // does, so those hits need their light bits too.
  const bool bMasks = m_bShadows && (m_nPass <= 0 || m_nLightSamplesPerPass == 0);
  int32_t nTransmissions = 0, nReflections = 0;
  ShadeLocal(nCount, pHits, pSurfaces, pRays, pResults, data, traversal, nDepth, pPoints, &nTransmissions,
             &nReflections);
  if (nTransmissions == 0 && nReflections == 0) return;
  SZRTShadeSet transmission, reflection;
  ChildSets(data, nDepth + 1, &transmission, &reflection);

  if (nTransmissions > 0) {
    int32_t n = 0;
    for (int32_t i = 0; i < nCount; ++i) {
      if (!(pResults[i].m_nSpawn & kZRTSpawnTransmission)) continue;
      SZRTPixelHit& parent = pHits[i];
      SZRay& ray = transmission.m_pRays[n];
      // The ray goes straight on without refraction. Its direction is taken as it is from the
      // parent's ray, so it is not normalized again.
      SetSecondaryRay(ray, pSurfaces[i].m_Position, pRays[i].m_Direction, false, m_fEpsilon, FLT_MAX,
                      m_ShapeItems[static_cast<size_t>(parent.m_nShape)], parent.m_nFace);
      TraceSecondary(ray, parent, bCaches ? &parent.m_nTransmissionShape : nullptr, traversal,
                     transmission.m_pHits[n], transmission.m_pSurfaces[n]);
      transmission.m_pResults[n].Clear();
      transmission.m_pResults[n].m_nPixel = pResults[i].m_nPixel;
      transmission.m_pParents[n++] = i;
    }
    data.m_Stats.m_nCounters[kZRTCountTransmissionRays] += n;
    if (bMasks)
      ComputeShadowMasks(n, transmission.m_pHits, transmission.m_pResults, transmission.m_pSurfaces, data,
                         traversal);
    // The deeper levels are used again by the reflection branch below. That does no harm to the
    // transmission results, which lie in this depth's own set and are complete once this call
    // returns.
    ShadeBatch(n, transmission.m_pHits, transmission.m_pSurfaces, transmission.m_pRays,
               transmission.m_pResults, data, traversal, nDepth + 1, pPoints);
  }

  if (nReflections > 0) {
    int32_t n = 0;
    for (int32_t i = 0; i < nCount; ++i) {
      SZRTSampleResult& result = pResults[i];
      if (!(result.m_nSpawn & kZRTSpawnReflection)) continue;
      SZRTPixelHit& parent = pHits[i];
      const SZRTSurface& surface = pSurfaces[i];
      const CZVector3& D = pRays[i].m_Direction;
      const CZVector3& N = surface.m_ShadingNormal;
      // Mirrors D at the plane of N: D = (1, -1, 0) and N = (0, 1, 0) have a dot product of -1 and
      // give (1, 1, 0).
      CZVector3 direction = D - N * (2.0f * D.Dot(N));
      bool bNormalize = true;
      if (bGlossyPass) {
        float s = 0.0f, t = 0.0f;
        // One table entry per pass, so the glossy directions spread over the passes and not within
        // one.
        PassSamplePair(m_nPass, pPoints[result.m_nPixel], data, &s, &t);
        const CZRTMaterial& material = *m_Shapes[static_cast<size_t>(parent.m_nShape)]->m_pMaterial;
        ZSampleGlossyDirection(material, N, surface.m_GeometricNormal, D, 1.0f, s, t, direction);
        bNormalize = false;
      }
      SZRay& ray = reflection.m_pRays[n];
      SetSecondaryRay(ray, surface.m_Position, direction, bNormalize, m_fEpsilon, result.m_fReflectionFade,
                      m_ShapeItems[static_cast<size_t>(parent.m_nShape)], parent.m_nFace);
      SZRTPixelHit& child = reflection.m_pHits[n];
      const bool bHit = TraceSecondary(ray, parent, bCaches ? &parent.m_nReflectionShape : nullptr, traversal,
                                       child, reflection.m_pSurfaces[n]);
      if (!bGlossyPass) {
        // The reflection fades with the distance it travels; the photon
        // estimate at the reflecting point stands in for what fades.
        float q = 1.0f;
        // Fading grows with the square root of the distance: a hit at 4 with a fade distance of 16
        // gives q = 0.5. A miss keeps q = 1 and is replaced entirely by the photon estimate when
        // light tracing is on.
        if (bHit && result.m_fReflectionFade > 0.0f)
          q = std::sqrt(std::min(1.0f, ray.m_fNearest / result.m_fReflectionFade));
        // Catches NaN, which would otherwise spread into the colour; the reflection then counts as
        // fully faded.
        if (!(q >= 0.0f)) q = 1.0f;
        if (m_bLightTracing) {
          float irradiance[3];
          CZVector3 unit = ray.m_Direction;
          float fLength = unit.Length();
          if (fLength > 0.0f) unit = unit / fLength;
          // The lookup is given the reflected direction where ShadeLocal gives the normal, so the
          // estimate fits the side the reflection looks towards.
          m_IrradianceGrid.Lookup(ray.m_Origin, unit, irradiance);
          for (int c = 0; c < 3; ++c) result.m_cColour[c] += q * irradiance[c] * result.m_cReflection[c];
        }
        // Has to follow the photon estimate, which needs the full reflectance: q of it goes to the
        // estimate and 1 - q is left for the traced child.
        result.m_cReflection = result.m_cReflection * (1.0f - q);
        // The child's weight is 0 now, so clearing its hit spares the shadow rays and shading. Its
        // slot stays in the batch, because the combining step counts on one child for each
        // spawning parent.
        if (q >= 1.0f) child.Clear();
      }
      reflection.m_pResults[n].Clear();
      reflection.m_pResults[n].m_nPixel = result.m_nPixel;
      reflection.m_pParents[n++] = i;
    }
    data.m_Stats.m_nCounters[kZRTCountReflectionRays] += n;
    if (bMasks)
      ComputeShadowMasks(n, reflection.m_pHits, reflection.m_pResults, reflection.m_pSurfaces, data,
                         traversal);
    ShadeBatch(n, reflection.m_pHits, reflection.m_pSurfaces, reflection.m_pRays, reflection.m_pResults, data,
               traversal, nDepth + 1, pPoints);
  }

  // Combine, in batch order.
  int32_t t = 0, r = 0;
  // Children were packed in the order of their parents, so running counters find them again: if
  // samples 0, 2 and 5 reflect, their children are slots 0, 1 and 2. The spawn bits must therefore
  // not change between packing and this loop.
  for (int32_t i = 0; i < nCount; ++i) {
    SZRTSampleResult& result = pResults[i];
    if ((result.m_nSpawn & kZRTSpawnTransmission) && t < nTransmissions) {
      const SZRTSampleResult& child = transmission.m_pResults[t++];
      for (int c = 0; c < 3; ++c) result.m_cColour[c] += result.m_cTransmission[c] * child.m_cColour[c];
      // Occlusion seen through or in this surface counts with the mean of the ray's weight, just
      // as the child's colour counts per channel.
      result.m_fOcclusion += Mean(result.m_cTransmission) * child.m_fOcclusion;
    }
    if ((result.m_nSpawn & kZRTSpawnReflection) && r < nReflections) {
      const SZRTSampleResult& child = reflection.m_pResults[r++];
      for (int c = 0; c < 3; ++c) result.m_cColour[c] += result.m_cReflection[c] * child.m_cColour[c];
      result.m_fOcclusion += Mean(result.m_cReflection) * child.m_fOcclusion;
    }
  }
}

IZRTSampleShader& ZRTSceneSampleShader() {
  // Created on the first call and shared by all callers, which works because the shader keeps no
  // state between calls.
  static CZRTSceneSampleShader s_Shader;
  return s_Shader;
}
