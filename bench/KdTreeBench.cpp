// Kd-tree build time and nearest-hit rays per second on generated meshes of
// 10^4 and 10^6 triangles, with coherent camera rays and random rays, on one
// thread; Embree 3 on the same meshes and rays as the yardstick when installed:
// its medium (default) and high build qualities, its nearest hits, the ratios
// of each against the tree's, and the share of rays on which both agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CZKdTree.h"
#include "CZPosixPlatformServices.h"
#include "ZBenchPairs.h"

#ifdef QV_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

// A bumpy sphere of 2 x rings x segments triangles with shared vertices.
struct SZBenchMesh {
  std::vector<CZVector3> m_Positions;
  std::vector<int32_t> m_Tris;
  // One normal per triangle, so the size of this array also serves as the triangle count.
  std::vector<CZVector3> m_Normals;

  explicit SZBenchMesh(int nTriangles) {
    // For 10,000 triangles this gives 100 segments and 50 rings, for 1,000,000 it gives 1000 and
    // 500; both products come out exact. Other counts may be rounded down.
    int nSegments = static_cast<int>(std::sqrt(nTriangles));
    int nRings = nTriangles / (2 * nSegments);
    // Rings run from pole to pole inclusive, so there is one more row of vertices than of cells:
    // 51 x 100 = 5100 vertices in the small mesh.
    for (int i = 0; i <= nRings; ++i) {
      double dTheta = 3.141592653589793 * i / nRings;
      for (int j = 0; j < nSegments; ++j) {
        double dPhi = 2.0 * 3.141592653589793 * j / nSegments;
        double r = 1.0 + 0.05 * std::sin(7.0 * dTheta) * std::cos(11.0 * dPhi);
        m_Positions.push_back(CZVector3(static_cast<float>(r * std::sin(dTheta) * std::cos(dPhi)),
                                        static_cast<float>(r * std::sin(dTheta) * std::sin(dPhi)),
                                        static_cast<float>(r * std::cos(dTheta))));
      }
    }
    for (int i = 0; i < nRings; ++i)
      for (int j = 0; j < nSegments; ++j) {
        // The modulo closes the seam by reusing the first vertex of the ring. In the small mesh,
        // cell i = 0, j = 99 has a = 99, b = 0, c = 199, d = 100 and yields triangles 99, 199, 100
        // and 99, 100, 0. All of ring 0 lies on one point, so the second triangle of each cell
        // there has no area.
        int32_t a = i * nSegments + j, b = i * nSegments + (j + 1) % nSegments;
        int32_t c = a + nSegments, d = b + nSegments;
        for (int32_t k : {a, c, d, a, d, b}) m_Tris.push_back(k);
      }
    for (size_t t = 0; t < m_Tris.size() / 3; ++t) {
      const CZVector3 &p0 = m_Positions[m_Tris[3 * t]], &p1 = m_Positions[m_Tris[3 * t + 1]],
                      &p2 = m_Positions[m_Tris[3 * t + 2]];
      CZVector3 n;
      n.SetCross(p1 - p0, p2 - p0);
      n.Normalize();
      m_Normals.push_back(n);
    }
  }

  // The view only borrows the mesh's arrays, so the mesh must outlive it and must not grow
  // meanwhile. The meshes from Mesh() are statics and meet this.
  SZKdTreeFaces View() const {
    SZKdTreeFaces f = {};
    f.m_pPositions = reinterpret_cast<const uint8_t*>(m_Positions.data());
    f.m_nPositionStride = sizeof(CZVector3);
    f.m_nVertices = static_cast<int32_t>(m_Positions.size());
    f.m_nTriangles = static_cast<int32_t>(m_Normals.size());
    f.m_pTriCorners = m_Tris.data();
    f.m_pTriNormals = reinterpret_cast<const uint8_t*>(m_Normals.data());
    f.m_nTriNormalStride = sizeof(CZVector3);
    f.m_bTwoSided = true;
    return f;
  }
};

// The platform's services, as the player installs them at start-up (its
// large-page hint for the trees' walked blocks among them).
CZPosixPlatformServices g_Platform;
// The comma expression installs the services during static initialisation, before main runs any
// benchmark. It must stay below g_Platform, since globals in one file are initialised in order.
const bool g_bPlatform = (ZSetPlatformServices(&g_Platform), true);

// The first call builds both meshes, whichever size is asked for. Callers fetch the mesh before
// their timed loop, so this is not measured.
const SZBenchMesh& Mesh(int nTriangles) {
  static SZBenchMesh small(10000), large(1000000);
  return nTriangles <= 10000 ? small : large;
}

// 65,536 rays, exactly the 256 x 256 pixels of the coherent camera.
constexpr int kRays = 1 << 16;

// Coherent: a 256 x 256 pinhole camera at z = 3 looking at the sphere, in rows.
// Random: from random points on a sphere of radius 3 towards random points in the mesh's box.
std::vector<SZRay> MakeRays(bool bCoherent) {
  std::vector<SZRay> rays(kRays);
  // The fixed seed gives the same random rays on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < kRays; ++i) {
    CZVector3 o, d;
    if (bCoherent) {
      // Samples pixel centres: column 0 gives x = -0.99609375, column 255 gives +0.99609375. The
      // sign changes between columns 127 and 128, a multiple of four, so no group of four
      // consecutive rays mixes signs; y is constant within a row. The packet tracer depends on
      // this and on the row order.
      float x = ((i % 256) + 0.5f) / 128.0f - 1.0f, y = ((i / 256) + 0.5f) / 128.0f - 1.0f;
      o.Set(0.0f, 0.0f, 3.0f);
      d.Set(x * 0.45f, y * 0.45f, -1.0f);
    } else {
      // Draws points in the cube until one falls inside the unit ball, then scales it out to
      // radius 3, which spreads the origins evenly over the sphere. The lower bound rejects points
      // within 0.01 of the centre, where the scaling would divide by almost zero.
      do o.Set(u(rng), u(rng), u(rng));
      while (o.LengthSquared() > 1.0f || o.LengthSquared() < 1e-4f);
      o *= 3.0f / o.Length();
      d = CZVector3(u(rng), u(rng), u(rng)) - o;
    }
    // With unit directions, ray parameters are distances, so the range of 0 to 100 reaches well
    // past the mesh from an origin 3 away.
    d.Normalize();
    rays[i].Set(o, d, 0.0f, 100.0f);
    // Both sides of a triangle count as hits, matching the two-sided flag of the mesh view.
    rays[i].m_nCullMode = kZCullNone;
  }
  return rays;
}

const std::vector<SZRay>& Rays(bool bCoherent) {
  static std::vector<SZRay> coherent = MakeRays(true), random = MakeRays(false);
  return bCoherent ? coherent : random;
}

// Keeps a tree together with the parameters and scratch buffers it was built with. The buffers are
// reserved from the item count before the build starts.
struct SZBuiltTree {
  SZKdTreeBuildParams m_Params;
  SZKdTreeBuildBuffers m_Buffers;
  CZKdTree m_Tree;
  explicit SZBuiltTree(const SZBenchMesh& mesh) {
    m_Params.SetMeshDefaults();
    SZKdTreeFaces faces = mesh.View();
    m_Buffers.Reserve(nullptr, faces.GetItemCount(), 0);
    m_Tree.InitForFaces(nullptr, faces, nullptr);
    m_Tree.BuildMeshTree(m_Params, m_Buffers, nullptr);
  }
};

// Builds a tree on the first request for its size and keeps it for the life of the process, so the
// tracing benchmarks share it. There is no locking around the pointers, so calls must come from
// one thread.
SZBuiltTree& Tree(int nTriangles) {
  static SZBuiltTree* s_pTrees[2] = {nullptr, nullptr};
  int nIndex = nTriangles > 10000 ? 1 : 0;
  if (!s_pTrees[nIndex]) s_pTrees[nIndex] = new SZBuiltTree(Mesh(nTriangles));
  return *s_pTrees[nIndex];
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Nearest hits of all rays through the kd-tree: hits, and each ray's triangle (-1 none) and distance.
int64_t TraceKdTree(const CZKdTree& tree, const std::vector<SZRay>& rays, SZKdTreeTraversal& traversal,
                    std::vector<int32_t>* pFaces, std::vector<float>* pDistances) {
  int64_t nHits = 0;
  for (size_t i = 0; i < rays.size(); ++i) {
    // Traced as a copy because the hit distance comes back in the ray's own m_fNearest; the shared
    // ray set stays unchanged for later passes.
    SZRay ray = rays[i];
    SZRayHit hit;
    hit.m_nObject = 0;
    bool bHit = tree.IntersectNearestFace(ray, traversal, &hit);
    nHits += bHit;
    // Recording is optional, but the two vectors go together: when pFaces is given, pDistances
    // must be too, and both must already hold one entry per ray.
    if (pFaces) {
      (*pFaces)[i] = bHit ? static_cast<int32_t>(hit.m_nFace & kZFaceIndexMask) : -1;
      (*pDistances)[i] = ray.m_fNearest;
    }
  }
  return nHits;
}

#ifdef QV_HAVE_EMBREE

RTCDevice Device() {
  // One thread, to match the single-threaded kd-tree. The device is kept for the whole process.
  static RTCDevice s_Device = rtcNewDevice("threads=1");
  return s_Device;
}

// Copies the mesh into buffers owned by Embree, then commits the geometry before the scene that
// contains it. The caller owns the returned scene and releases it.
RTCScene BuildEmbree(const SZBenchMesh& mesh, RTCBuildQuality quality) {
  RTCScene scene = rtcNewScene(Device());
  rtcSetSceneBuildQuality(scene, quality);
  RTCGeometry geometry = rtcNewGeometry(Device(), RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetGeometryBuildQuality(geometry, quality);
  float* pVertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), mesh.m_Positions.size()));
  // The buffer has a stride of three floats, so the plain copy relies on CZVector3 being exactly
  // three packed floats.
  std::memcpy(pVertices, mesh.m_Positions.data(), mesh.m_Positions.size() * sizeof(CZVector3));
  unsigned* pIndices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), mesh.m_Normals.size()));
  std::memcpy(pIndices, mesh.m_Tris.data(), mesh.m_Tris.size() * sizeof(int32_t));
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  // The attached scene holds its own reference, so dropping this one leaves the geometry alive
  // until the scene is released.
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene);
  return scene;
}

// Caches one medium-quality scene per mesh size, in the same way as Tree().
RTCScene EmbreeScene(int nTriangles) {
  static RTCScene s_Scenes[2] = {nullptr, nullptr};
  int nIndex = nTriangles > 10000 ? 1 : 0;
  if (!s_Scenes[nIndex]) s_Scenes[nIndex] = BuildEmbree(Mesh(nTriangles), RTC_BUILD_QUALITY_MEDIUM);
  return s_Scenes[nIndex];
}

int64_t TraceEmbree(RTCScene scene, const std::vector<SZRay>& rays, std::vector<int32_t>* pFaces,
                    std::vector<float>* pDistances) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  int64_t nHits = 0;
  for (size_t i = 0; i < rays.size(); ++i) {
    const SZRay& r = rays[i];
    RTCRayHit rh;
    rh.ray.org_x = r.m_Origin[0];
    rh.ray.org_y = r.m_Origin[1];
    rh.ray.org_z = r.m_Origin[2];
    rh.ray.dir_x = r.m_Direction[0];
    rh.ray.dir_y = r.m_Direction[1];
    rh.ray.dir_z = r.m_Direction[2];
    rh.ray.tnear = r.m_fTMin;
    rh.ray.tfar = r.m_fTMax;
    rh.ray.time = 0.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    // Embree writes geomID only on a hit, so the value set here is what identifies a miss
    // afterwards.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    bool bHit = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    nHits += bHit;
    // On a hit Embree has shortened tfar to the hit distance; on a miss it still holds the ray's
    // far limit. primID matches the kd-tree's triangle index because the scene has one geometry
    // with the triangles in mesh order.
    if (pFaces) {
      (*pFaces)[i] = bHit ? static_cast<int32_t>(rh.hit.primID) : -1;
      (*pDistances)[i] = rh.ray.tfar;
    }
  }
  return nHits;
}

double EmbreeBuildSeconds(const SZBenchMesh& mesh, RTCBuildQuality quality) {
  auto start = std::chrono::steady_clock::now();
  RTCScene scene = BuildEmbree(mesh, quality);
  // The clock is read before the release, so the returned time covers the build alone.
  double dSeconds = Seconds(start);
  rtcReleaseScene(scene);
  return dSeconds;
}

#endif

void BM_KdTreeBuild(benchmark::State& state) {
  const SZBenchMesh& mesh = Mesh(static_cast<int>(state.range(0)));
  SZKdTreeBuildParams params;
  params.SetMeshDefaults();
  SZKdTreeFaces faces = mesh.View();
  SZKdTreeBuildBuffers buffers;  // scratch reserved once, as a build pass does
  buffers.Reserve(nullptr, faces.GetItemCount(), 0);
  CZKdTree tree;
  tree.InitForFaces(nullptr, faces, nullptr);
  SZKdTreeBuildStats stats;
  // Rebuilds the same tree in the same buffers, both for the timed loop and for the paired runs
  // below. The statistics collect over all builds made so far.
  auto build = [&]() {
    auto start = std::chrono::steady_clock::now();
    tree.BuildMeshTree(params, buffers, &stats);
    benchmark::DoNotOptimize(tree.GetDepth());
    return Seconds(start);
  };
  for (auto _ : state) build();
  // The counters are read before the paired runs, which build again into the same statistics.
  state.counters["depth"] = stats.m_nMaxDepth;
  state.counters["scratch_events_per_tri"] = double(buffers.m_nEventCapacity) / faces.GetItemCount();
  state.counters["largest_leaf"] = stats.m_nLargestLeaf;
  state.counters["mean_leaf"] = stats.m_fMeanLeafSize;
  // The memory and node totals are sums over the builds, so dividing by m_nTrees gives the figure
  // for one tree whatever the iteration count.
  state.counters["bytes_per_tri"] =
      static_cast<double>(stats.m_nMemory) / static_cast<double>(stats.m_nTrees) / faces.GetItemCount();
  state.counters["nodes"] = static_cast<double>(stats.m_nInteriorNodes + stats.m_nLeaves) / stats.m_nTrees;
#ifdef QV_HAVE_EMBREE
  // The tree's build time over Embree's: builds timed in turn on the process's
  // CPU clock, the first side alternating, medians of the pairs' ratios.
  CZPairedRuns medium, high;
  // Runs after the timed loop and so does not affect the reported build time. The benchmark
  // library may call this function several times while it settles on an iteration count, and the
  // pairs are repeated on each call.
  for (int k = 0; k < 5; ++k) {
    medium.RunPair([&] { build(); }, [&] { EmbreeBuildSeconds(mesh, RTC_BUILD_QUALITY_MEDIUM); });
    high.RunPair([&] { build(); }, [&] { EmbreeBuildSeconds(mesh, RTC_BUILD_QUALITY_HIGH); });
  }
  state.counters["x_embree_medium"] = medium.MedianCpuRatio();
  state.counters["x_embree_high"] = high.MedianCpuRatio();
#endif
}

void BM_KdTreeNearest(benchmark::State& state) {
  int nTriangles = static_cast<int>(state.range(0));
  const CZKdTree& tree = Tree(nTriangles).m_Tree;
  const std::vector<SZRay>& rays = Rays(state.range(1) != 0);
  SZKdTreeTraversal traversal;
  // Reserved once from the depth of the tree, before timing, and reused for all rays.
  traversal.m_FaceStack.Reserve(static_cast<uint32_t>(tree.GetDepth()) + 1);
  int64_t nHits = 0;
  for (auto _ : state) nHits += TraceKdTree(tree, rays, traversal, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * kRays);
  // Hits were summed over all iterations, so they are divided by all rays traced, not by one pass.
  state.counters["hit%"] =
      100.0 * static_cast<double>(nHits) / (static_cast<double>(state.iterations()) * kRays);
#ifdef QV_HAVE_EMBREE
  RTCScene scene = EmbreeScene(nTriangles);
  // Throughput over Embree's: passes timed in turn on the process's CPU clock,
  // the first side alternating; the median of the pairs' ratios (an odd count,
  // so the median of the inverse ratios is the inverse of this one).
  CZPairedRuns runs;
  for (int k = 0; k < 7; ++k)
    runs.RunPair([&] { benchmark::DoNotOptimize(TraceKdTree(tree, rays, traversal, nullptr, nullptr)); },
                 [&] { benchmark::DoNotOptimize(TraceEmbree(scene, rays, nullptr, nullptr)); });
  // The pairs give tree time over Embree time; the inverse is relative throughput, where above 1
  // means the tree is faster. A median time ratio of 1.25 shows as 0.8.
  state.counters["x_embree"] = 1.0 / runs.MedianCpuRatio();
  // Agreement: both miss, or both hit the same triangle at distances within 1e-4 relative.
  std::vector<int32_t> facesK(rays.size()), facesE(rays.size());
  std::vector<float> distK(rays.size()), distE(rays.size());
  // Separate recording passes, so that writing the results does not burden the timed ones.
  TraceKdTree(tree, rays, traversal, &facesK, &distK);
  TraceEmbree(scene, rays, &facesE, &distE);
  int64_t nAgree = 0;
  // Two misses agree because both are stored as -1, and the distance is then not looked at. For a
  // hit at distance 2 the tolerance is 0.0002. Hits on different triangles count as disagreement
  // even at equal distance, as can happen on a shared edge.
  for (size_t i = 0; i < rays.size(); ++i)
    nAgree += facesK[i] == facesE[i] &&
              (facesK[i] < 0 || std::fabs(distK[i] - distE[i]) <= 1e-4f * std::fabs(distE[i]));
  state.counters["agree%"] = 100.0 * static_cast<double>(nAgree) / static_cast<double>(rays.size());
#endif
}

// Coherent camera rays four at a time (neighbours in one row: one origin, one octant).
int64_t TraceKdTreePackets(const CZKdTree& tree, const std::vector<SZRay>& rays,
                           SZKdTreeTraversal& traversal) {
  int64_t nHits = 0;
  // Takes full groups of four only; 65,536 divides evenly, so no ray is left over. A set of
  // another size would lose its last one to three rays.
  for (size_t i = 0; i + 4 <= rays.size(); i += 4) {
    SZRay packet[4] = {rays[i], rays[i + 1], rays[i + 2], rays[i + 3]};
    SZRayHit hits[4];
    for (SZRayHit& h : hits) h.m_nObject = 0;
    int nMask = tree.IntersectNearestFaces4(packet, traversal, hits);
    // Bit k of the mask reports a hit for ray k, so a mask of 1011 in binary adds 3.
    nHits += (nMask & 1) + ((nMask >> 1) & 1) + ((nMask >> 2) & 1) + ((nMask >> 3) & 1);
  }
  return nHits;
}

void BM_KdTreeNearestPacket(benchmark::State& state) {
  int nTriangles = static_cast<int>(state.range(0));
  const CZKdTree& tree = Tree(nTriangles).m_Tree;
  // Only the coherent set is used, since random rays share neither origin nor octant within a
  // group.
  const std::vector<SZRay>& rays = Rays(true);
  SZKdTreeTraversal traversal;
  traversal.m_FaceStack.Reserve(static_cast<uint32_t>(tree.GetDepth()) + 1);
  int64_t nHits = 0;
  for (auto _ : state) nHits += TraceKdTreePackets(tree, rays, traversal);
  state.SetItemsProcessed(state.iterations() * kRays);
  state.counters["hit%"] =
      100.0 * static_cast<double>(nHits) / (static_cast<double>(state.iterations()) * kRays);
#ifdef QV_HAVE_EMBREE
  RTCScene scene = EmbreeScene(nTriangles);
  CZPairedRuns runs;
  // The packets are measured against Embree tracing the same rays one at a time, so this ratio
  // includes the gain from grouping.
  for (int k = 0; k < 7; ++k)
    runs.RunPair([&] { benchmark::DoNotOptimize(TraceKdTreePackets(tree, rays, traversal)); },
                 [&] { benchmark::DoNotOptimize(TraceEmbree(scene, rays, nullptr, nullptr)); });
  state.counters["x_embree"] = 1.0 / runs.MedianCpuRatio();
#endif
}

BENCHMARK(BM_KdTreeBuild)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KdTreeNearestPacket)->Arg(10000)->Arg(1000000)->ArgName("tris");
// Four runs: each mesh size with coherent rays, then with random ones.
BENCHMARK(BM_KdTreeNearest)->ArgsProduct({{10000, 1000000}, {1, 0}})->ArgNames({"tris", "coherent"});

#ifdef QV_HAVE_EMBREE

void BM_EmbreeBuild(benchmark::State& state) {
  const SZBenchMesh& mesh = Mesh(static_cast<int>(state.range(0)));
  RTCBuildQuality quality = state.range(1) ? RTC_BUILD_QUALITY_HIGH : RTC_BUILD_QUALITY_MEDIUM;
  for (auto _ : state) {
    // The release is inside the loop, so this time covers building and freeing a scene.
    RTCScene scene = BuildEmbree(mesh, quality);
    rtcReleaseScene(scene);
  }
}

void BM_EmbreeNearest(benchmark::State& state) {
  // Uses the cached medium-quality scene, fetched before the loop so that building it is not
  // timed.
  RTCScene scene = EmbreeScene(static_cast<int>(state.range(0)));
  const std::vector<SZRay>& rays = Rays(state.range(1) != 0);
  int64_t nHits = 0;
  for (auto _ : state) nHits += TraceEmbree(scene, rays, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * kRays);
  state.counters["hit%"] =
      100.0 * static_cast<double>(nHits) / (static_cast<double>(state.iterations()) * kRays);
}

BENCHMARK(BM_EmbreeBuild)
    ->ArgsProduct({{10000, 1000000}, {0, 1}})
    ->ArgNames({"tris", "high"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbreeNearest)->ArgsProduct({{10000, 1000000}, {1, 0}})->ArgNames({"tris", "coherent"});

#endif

}  // namespace

BENCHMARK_MAIN();
