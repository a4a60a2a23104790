// The copy-geometry restore and the bend, wave and push deformers over 10^6
// vertices, each beside its yardstick: a memcpy of the saved positions' bytes,
// and plain float loops doing the same maths over packed positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CZBendDeform.h"
#include "CZCopyGeometry.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZPushSurfaceDeform.h"
#include "CZShape.h"
#include "CZWaveDeform.h"
#include "ZBenchPairs.h"
#include "ZPlatformServices.h"

namespace {

constexpr int32_t kVertices = 1000000;

// The fixed seed gives the same positions at each call, so a deformer and its plain loop work on
// identical input. Coordinates lie in [-3, 3).
std::vector<float> Packed() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  std::vector<float> v(3 * static_cast<size_t>(kVertices));
  for (float& f : v) f = d(rng);
  return v;
}

// Makes a mesh of loose vertices without faces. The normals are all (0, 0, 1), the same ones
// BM_WavePlainLoop builds, so both waves push along z. The access object covers the whole fill and
// ends on return.
void Fill(CZMeshSurface& mesh, const std::vector<float>& packed) {
  CZGeometryAccess access(&mesh, kZAccessGenerate);
  mesh.InsertVertices(kVertices, 0);
  SZVertex* v = mesh.GetVertices();
  for (int32_t i = 0; i < kVertices; ++i) {
    v[i].x = packed[3 * i];
    v[i].y = packed[3 * i + 1];
    v[i].z = packed[3 * i + 2];
    v[i].nx = v[i].ny = 0.0f;
    v[i].nz = 1.0f;
  }
}

// Nothing moves the vertices between evaluations, so this times a restore of positions that are
// already in place.
void BM_CopyRestore(benchmark::State& state) {
  CZMeshSurface mesh;
  Fill(mesh, Packed());
  // The separate positions are the saved copy that vertices are compared with in
  // BM_CopyRestorePairs, so they are set up from the rest shape, before anything deforms it.
  mesh.AllocSeparatePositions();
  CZCopyGeometry copy;
  copy.Bind(&mesh);
  for (auto _ : state) {
    copy.Evaluate();
    benchmark::DoNotOptimize(mesh.GetVertices());
  }
  copy.Reset();
}
BENCHMARK(BM_CopyRestore)->Unit(benchmark::kMillisecond);

// Copies 3 x 1,000,000 floats, 12,000,000 bytes per iteration.
void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<float> source = Packed();
  std::vector<float> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler treat the copied bytes as read, so the memcpy can't be optimised away.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

void BM_Bend(benchmark::State& state) {
  const std::vector<float> rest = Packed();
  CZMeshSurface mesh;
  Fill(mesh, rest);
  mesh.AllocSeparatePositions();
  CZCopyGeometry copy;
  copy.Bind(&mesh);
  CZBendDeform bend;
  bend.Bind(&mesh);
  // Length 2 and angle 1.2 must stay equal to fLength and fAngle in BM_BendPlainLoop, or the two
  // timings no longer compare the same bend.
  bend.SetParamFloat(kZParamBendLength, 0, 2.0f);
  bend.SetParamFloat(kZParamBendAngle, 0, 1.2f);
  for (auto _ : state) {
    // The restore is left out of the timing. Without it each iteration would bend the result of
    // the one before, and the share of vertices above the bend's start would drift.
    state.PauseTiming();
    copy.Evaluate();
    state.ResumeTiming();
    bend.Evaluate();
    benchmark::DoNotOptimize(mesh.GetVertices());
  }
  bend.Reset();
  copy.Reset();
}
BENCHMARK(BM_Bend)->Unit(benchmark::kMillisecond);

// The same bend with an identity frame, over packed positions.
void BM_BendPlainLoop(benchmark::State& state) {
  const std::vector<float> rest = Packed();
  std::vector<float> p = rest;
  const float fAngle = 1.2f, fLength = 2.0f;
  // The bend turns g = 1.2 / 2 = 0.6 radians per unit of height, around a centre at distance R = 1
  // / 0.6, about 1.667, along x.
  const float g = fAngle / fLength, R = 1.0f / g;
  for (auto _ : state) {
    state.PauseTiming();
    p = rest;
    state.ResumeTiming();
    for (int32_t i = 0; i < kVertices; ++i) {
      float* q = &p[3 * static_cast<size_t>(i)];
      const float y = q[1];
      // Points at or below y = 0 keep their place; with y spread evenly over [-3, 3) that is about
      // half of them.
      if (!(y > 0.0f)) continue;
      // Inside the bent stretch the angle grows with y and nothing is left over; beyond it the
      // angle stays at 1.2 and the rest of the height continues straight. So y = 1 gives theta 0.6
      // and yr 0, while y = 2.5 gives theta 1.2 and yr 0.5.
      const float theta = y < fLength ? g * y : fAngle;
      const float yr = y < fLength ? 0.0f : y - fLength;
      const float c = std::cos(theta), s = std::sin(theta);
      const float xr = q[0] - R;
      // Rotates about (R, 0). The point (0, 1) has xr = -1.667 and lands near (0.291, 0.941). The
      // old x and y were taken into xr and yr beforehand, so overwriting q[0] first does no harm.
      q[0] = R + xr * c + yr * s;
      q[1] = -xr * s + yr * c;
    }
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_BendPlainLoop)->Unit(benchmark::kMillisecond);

void BM_WaveOnMesh(benchmark::State& state) {
  const std::vector<float> rest = Packed();
  // The mesh is on the heap and deleted by hand, after the deformers are reset and the shape has
  // dropped its geometry.
  CZMeshSurface* pMesh = new CZMeshSurface();
  Fill(*pMesh, rest);
  pMesh->AllocSeparatePositions();
  CZShape shape;
  shape.SetGeometry(pMesh);
  CZCopyGeometry copy;
  copy.Bind(pMesh);
  CZWaveDeform wave;
  wave.Bind(&shape, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    copy.Evaluate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(wave.Evaluate());
  }
  wave.Reset();
  copy.Reset();
  shape.SetGeometry(nullptr);
  delete pMesh;
}
BENCHMARK(BM_WaveOnMesh)->Unit(benchmark::kMillisecond);

// The same wave (time 0) over packed positions and normals, in double precision.
void BM_WavePlainLoop(benchmark::State& state) {
  const std::vector<float> rest = Packed();
  std::vector<float> p = rest;
  std::vector<float> n(rest.size(), 0.0f);
  // Sets each third component from index 2 on, which makes every normal (0, 0, 1) as in Fill.
  for (size_t i = 2; i < n.size(); i += 3) n[i] = 1.0f;
  const double fAmplitude = 0.35, fK = 6.283185307179586 / 5.0;
  for (auto _ : state) {
    state.PauseTiming();
    p = rest;
    state.ResumeTiming();
    for (size_t i = 0; i < p.size(); i += 3) {
      // The height is taken from x before the next line writes x. With a wavelength of 5, x = 1.25
      // is a quarter wave and gives the full h = 0.35; with these normals it goes wholly into z.
      const double h = fAmplitude * std::sin(fK * p[i]);
      p[i] = static_cast<float>(p[i] + h * n[i]);
      p[i + 1] = static_cast<float>(p[i + 1] + h * n[i + 1]);
      p[i + 2] = static_cast<float>(p[i + 2] + h * n[i + 2]);
    }
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_WavePlainLoop)->Unit(benchmark::kMillisecond);

// A wall clock that moves one second at every reading, so that a ramp is at
// full intensity from its second evaluation on.
class CZSteppingClock : public IZPlatformServices {
 public:
  int ShowAlert(const char*, const char*, uint32_t) override { return 1; }
  void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) override {
    *pSeconds = static_cast<int32_t>(m_fNow);
    *pMilliseconds = 0;
  }
  // Steps the clock before answering, so the first reading is 1. GetTimeNow reports the same time
  // without moving it.
  double GetTimeNowSeconds() override { return m_fNow += 1.0; }
  bool RemoveFile(const char*) override { return false; }
  double m_fNow = 0.0;
};

// kGridSide squared must equal kVertices: CZPlainPush sizes its arrays by kVertices but fills and
// indexes them by grid row and column.
constexpr int32_t kGridSide = 1000;  // 10^6 vertices, about 10^6 quads
constexpr float kGridHalf = 5.0f;

// Builds a flat square grid at z = 0 reaching from -5 to 5 in x and y, stored row by row, so the
// vertex in column i of row j has index j * 1000 + i.
void FillGrid(CZMeshSurface& mesh) {
  CZGeometryAccess access(&mesh, kZAccessGenerate);
  mesh.InsertVertices(kGridSide * kGridSide, 0);
  SZVertex* v = mesh.GetVertices();
  // Divides by the number of gaps, not of points, so that the first and last vertices fall on the
  // two edges; the step is 10 / 999, about 0.01.
  const float fStep = 2.0f * kGridHalf / (kGridSide - 1);
  for (int32_t j = 0; j < kGridSide; ++j)
    for (int32_t i = 0; i < kGridSide; ++i) {
      SZVertex& p = v[j * kGridSide + i];
      p.x = -kGridHalf + i * fStep;
      p.y = -kGridHalf + j * fStep;
      p.z = 0.0f;
    }
  // 999 x 999 = 998,001 quads. They are added in one call before their corners are set.
  const int32_t nQuads = (kGridSide - 1) * (kGridSide - 1);
  mesh.AddQuads(nQuads);
  int32_t q = 0;
  for (int32_t j = 0; j + 1 < kGridSide; ++j)
    for (int32_t i = 0; i + 1 < kGridSide; ++i, ++q) {
      // Corners run counter-clockwise seen from +z, for instance 0, 1, 1001, 1000 for the first
      // quad. The faces thus look up towards the push ray, which comes down along -z; the reverse
      // order would turn them away from it.
      const int32_t a = j * kGridSide + i;
      mesh.SetQuadCorner(q, 0, a);
      mesh.SetQuadCorner(q, 1, a + 1);
      mesh.SetQuadCorner(q, 2, a + 1 + kGridSide);
      mesh.SetQuadCorner(q, 3, a + kGridSide);
    }
}

// The stepping clock stands in for the platform's time while the push runs, and the previous
// services are put back at the end because the clock is a local object.
void BM_Push(benchmark::State& state) {
  CZSteppingClock clock;
  IZPlatformServices* pOld = ZSetPlatformServices(&clock);
  CZMeshSurface* pMesh = new CZMeshSurface();
  FillGrid(*pMesh);
  pMesh->AllocSeparatePositions();
  CZFullKS placement;
  CZShape shape;
  shape.SetKinematicState(&placement);
  shape.SetGeometry(pMesh);
  CZCopyGeometry copy;
  copy.Bind(pMesh);
  CZPushSurfaceDeform push;
  push.Init(&shape);
  push.SetPushRay(CZVector3(0.1f, 0.2f, 10.0f), CZVector3(0.0f, 0.0f, -1.0f));
  push.SetRampRates(1.0f, 0.5f);
  push.Start();
  // This untimed evaluation gets the ramp's start out of the way, so the timed ones run at full
  // intensity.
  push.Evaluate();
  for (auto _ : state) {
    state.PauseTiming();
    // Brings the flat grid back before each timed push; otherwise dents would pile up and later
    // iterations would time another surface.
    copy.Evaluate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(push.Evaluate());
  }
  // Both modifiers are reset while the mesh and shape are still whole. The shape then drops its
  // geometry before the mesh is deleted.
  push.Reset();
  copy.Reset();
  shape.SetGeometry(nullptr);
  shape.SetKinematicState(nullptr);
  delete pMesh;
  ZSetPlatformServices(pOld);
}
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond);

// The same push over packed positions, normals and quad indices: the box of
// the positions, the face pass (normalising each quad's summed normal), the
// vertex pass and the dent, with an identity placement.
class CZPlainPush {
 public:
  // Prepares the same grid as FillGrid in packed arrays: three floats per vertex, four indices per
  // quad. The scratch arrays get their full size here, so Run allocates nothing.
  CZPlainPush() {
    const float fStep = 2.0f * kGridHalf / (kGridSide - 1);
    m_Rest.resize(3 * static_cast<size_t>(kVertices));
    m_Normals.assign(m_Rest.size(), 0.0f);
    for (int32_t j = 0; j < kGridSide; ++j)
      for (int32_t i = 0; i < kGridSide; ++i) {
        float* p = &m_Rest[3 * static_cast<size_t>(j * kGridSide + i)];
        p[0] = -kGridHalf + i * fStep;
        p[1] = -kGridHalf + j * fStep;
        p[2] = 0.0f;
        m_Normals[3 * static_cast<size_t>(j * kGridSide + i) + 2] = 1.0f;
      }
    for (int32_t j = 0; j + 1 < kGridSide; ++j)
      for (int32_t i = 0; i + 1 < kGridSide; ++i) {
        const int32_t a = j * kGridSide + i;
        m_Quads.insert(m_Quads.end(), {a, a + 1, a + 1 + kGridSide, a + kGridSide});
        // The sum of the two halves' normals, as a mesh quad keeps them.
        m_FaceNormals.insert(m_FaceNormals.end(), {0.0f, 0.0f, 2.0f});
      }
    m_P = m_Rest;
    m_Axial.resize(kVertices);
    m_Radial.resize(kVertices);
    m_Marks.resize(kVertices);
  }
  // Has to come before each Run, since Run moves m_P in place.
  void Restore() { m_P = m_Rest; }
  void Run() {
    std::vector<float>& p = m_P;
    // Ray start and direction are those given to SetPushRay in BM_Push and CZPushScene, and must
    // be changed together with them.
    const float P[3] = {0.1f, 0.2f, 10.0f}, D[3] = {0.0f, 0.0f, -1.0f};
    // The box of the positions gives the size the radii and depth scale with.
    float lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
    for (size_t i = 0; i < p.size(); i += 3)
      for (int e = 0; e < 3; ++e) {
        lo[e] = std::min(lo[e], p[i + e]);
        hi[e] = std::max(hi[e], p[i + e]);
      }
    // The box diagonal. For the flat 10 x 10 grid it is about 14.14, so the two radii a and b and
    // the depth c each come to about 2.83.
    const float s = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                              (hi[2] - lo[2]) * (hi[2] - lo[2]));
    const float a = s * 0.2f, b = s * 0.2f, c = s * 0.2f;
    const float kPi = 3.14159265f;
    float sum[3] = {0, 0, 0}, nearest[3] = {0, 0, 0}, fNearest = 0.0f;
    int nCounted = 0;
    const size_t nQuads = m_Quads.size() / 4;
    for (size_t f = 0; f < nQuads; ++f) {
      const float* m = &m_FaceNormals[3 * f];
      // The stored normals have length 2, so they are scaled to unit length here; (0, 0, 2) gives
      // fInv = 0.5.
      const float fInv = 1.0f / std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      const float n[3] = {m[0] * fInv, m[1] * fInv, m[2] * fInv};
      // Skips faces that do not look against the ray. On this grid the product is -1, so all faces
      // go on to the distance test.
      if (!(n[0] * D[0] + n[1] * D[1] + n[2] * D[2] < 0.0f)) continue;
      float centre[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 3; ++e) centre[e] += 0.25f * p[3 * static_cast<size_t>(m_Quads[4 * f + k]) + e];
      const float w[3] = {centre[0] - P[0], centre[1] - P[1], centre[2] - P[2]};
      // Splits the way from the ray's start to the centre into t along the ray and r across it; h
      // is then the centre's distance from the ray's line.
      const float t = w[0] * D[0] + w[1] * D[1] + w[2] * D[2];
      const float r[3] = {w[0] - t * D[0], w[1] - t * D[1], w[2] - t * D[2]};
      const float h = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      if (!(h < a)) continue;
      for (int e = 0; e < 3; ++e) sum[e] += n[e];
      // The first face counted sets fNearest, whose initial 0 could not be beaten by any distance.
      // After that the closest centre wins.
      if (nCounted++ == 0 || h < fNearest) {
        fNearest = h;
        for (int e = 0; e < 3; ++e) nearest[e] = centre[e];
      }
    }
    // The flat grid: the contact lies straight above the nearest centre's plane.
    const float d[3] = {0.0f, 0.0f, -1.0f};
    // The nearest centre's z cancels out, so C is the ray's start, (0.1, 0.2, 10), up to rounding.
    const float C[3] = {P[0], P[1], nearest[2] + (P[2] - nearest[2])};
    const float fFar = c;
    float u = 0.0f;
    for (int32_t i = 0; i < kVertices; ++i) {
      const float* q = &p[3 * static_cast<size_t>(i)];
      const float w[3] = {q[0] - C[0], q[1] - C[1], q[2] - C[2]};
      const float t = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
      const float rv[3] = {w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
      const float r = std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2]);
      m_Axial[i] = t;
      m_Radial[i] = r;
      // Cleared before the radius test, so that a mark left by the previous Run can't survive on a
      // vertex now out of reach.
      m_Marks[i] = 0;
      if (!(r < b)) continue;
      // u becomes the largest radius found within b. The falloff is scaled by u, so it reaches
      // zero at the outermost vertex and not somewhere short of it.
      if (r > u) u = r;
      const float* n = &m_Normals[3 * static_cast<size_t>(i)];
      // Marks vertices that lie ahead of C and whose normal faces against the push.
      if (t > 0.0f && n[0] * d[0] + n[1] * d[1] + n[2] * d[2] < 0.0f) m_Marks[i] = 1;
    }
    // A second pass is needed because u is final only after all vertices have been measured.
    for (int32_t i = 0; i < kVertices; ++i) {
      if (!m_Marks[i]) continue;
      float* q = &p[3 * static_cast<size_t>(i)];
      const float t = m_Axial[i], r = m_Radial[i];
      // The sideways offset must be read before q is pushed down below. It is worked out again
      // from the stored t, not kept from the first pass.
      const float rv[3] = {q[0] - C[0] - t * d[0], q[1] - C[1] - t * d[1], q[2] - C[2] - t * d[2]};
      // A half cosine wave: the full depth c at r = 0, c / 2 at r = u / 2 and nothing at r = u.
      float k = (std::cos(r * kPi / u) * 0.5f + 0.5f) * c;
      // No vertex may go deeper than fFar + P[2] along the push. At t = 10 this leaves about 2.83,
      // just the depth of the dent's middle; a negative remainder counts as 0.
      const float fLimit = fFar + P[2] - t > 0.0f ? fFar + P[2] - t : 0.0f;
      if (fLimit < k) k = fLimit;
      for (int e = 0; e < 3; ++e) q[e] += k * d[e];
      if (r > 0.0f) {
        // Pushes the vertex outwards from the axis. Dividing by r turns rv into a unit direction,
        // hence the test above. The shift is greatest at r = u / 3, where it is 0.15 * u or about
        // 0.42, and fades to 0 at r = u.
        const float g = u * 0.15f * (std::sin(r * 3.0f * kPi / 2.0f / u) * 0.5f + 0.5f) / r;
        for (int e = 0; e < 3; ++e) q[e] += g * rv[e];
      }
    }
    benchmark::DoNotOptimize(p.data());
    // The dent does not use the summed normals, so without this the compiler could drop that part
    // of the face pass.
    benchmark::DoNotOptimize(sum);
  }

 private:
  std::vector<float> m_Rest, m_Normals, m_FaceNormals, m_P, m_Axial, m_Radial;
  std::vector<int32_t> m_Quads;
  std::vector<uint8_t> m_Marks;
};

void BM_PushPlainLoop(benchmark::State& state) {
  CZPlainPush plain;
  for (auto _ : state) {
    state.PauseTiming();
    plain.Restore();
    state.ResumeTiming();
    plain.Run();
  }
}
BENCHMARK(BM_PushPlainLoop)->Unit(benchmark::kMillisecond);

// The restore and the push each beside its yardstick, in pairs timed in turn
// (ZBenchPairs.h): the restore of unchanged positions and the restore after a
// push's dent, both against a memcpy of the saved positions' bytes; the push
// on just-restored positions against the plain push.
constexpr int kPairs = 9;

// Holds the push set-up of BM_Push for the paired benchmarks. m_Clock is declared first so that it
// exists when m_pOld's initialiser installs it. The destructor's body runs before any member is
// destroyed, so the modifiers and the shape let go of the mesh in time.
class CZPushScene {
 public:
  CZPushScene() : m_pOld(ZSetPlatformServices(&m_Clock)), m_pMesh(new CZMeshSurface()) {
    FillGrid(*m_pMesh);
    m_pMesh->AllocSeparatePositions();
    m_Shape.SetKinematicState(&m_Placement);
    m_Shape.SetGeometry(m_pMesh);
    m_Copy.Bind(m_pMesh);
    m_Push.Init(&m_Shape);
    m_Push.SetPushRay(CZVector3(0.1f, 0.2f, 10.0f), CZVector3(0.0f, 0.0f, -1.0f));
    m_Push.SetRampRates(1.0f, 0.5f);
    m_Push.Start();
    // Uses up the ramp's first evaluation, so that later pushes are at full intensity.
    m_Push.Evaluate();
  }
  ~CZPushScene() {
    m_Push.Reset();
    m_Copy.Reset();
    m_Shape.SetGeometry(nullptr);
    m_Shape.SetKinematicState(nullptr);
    delete m_pMesh;
    ZSetPlatformServices(m_pOld);
  }
  CZSteppingClock m_Clock;
  IZPlatformServices* m_pOld;
  CZMeshSurface* m_pMesh;
  CZFullKS m_Placement;
  CZShape m_Shape;
  CZCopyGeometry m_Copy;
  CZPushSurfaceDeform m_Push;
};

// Arg 0: the restore of unchanged positions; 1: after a push's dent; 2: after
// a dent whose normals were read before the restore (the restore then mends
// the normals around it). Beside the memcpy of every saved position's bytes,
// a second yardstick copies only the bytes of the vertices that moved.
void BM_CopyRestorePairs(benchmark::State& state) {
  const int nCase = static_cast<int>(state.range(0));
  CZPushScene scene;
  CZMeshSurface& mesh = *scene.m_pMesh;
  const size_t nBytes = 3 * sizeof(float) * static_cast<size_t>(mesh.GetVertexCount());
  std::vector<float> source(nBytes / sizeof(float), 1.0f), target(source.size());
  size_t nMoved = 0;
  CZPairedRuns runs, movedRuns;
  for (auto _ : state) {
    // Even rounds are set against the full memcpy and odd ones against the copy of moved bytes,
    // which gives each comparison 9 pairs.
    for (int k = 0; k < 2 * kPairs; ++k) {
      state.PauseTiming();
      // Starts each round from the rest shape, whatever the last one left, so the dent is the same
      // size each time.
      scene.m_Copy.Evaluate();
      if (nCase >= 1) scene.m_Push.Evaluate();
      // The access object lives for this one statement; asking for the normals after the dent is
      // its whole purpose.
      if (nCase == 2) CZGeometryAccess access(&mesh, kZAccessReadVertexNormals | kZAccessReadFaceNormals);
      // Counted once, in round 0, in time for its first use in round 1. In case 0 nothing has
      // moved, so the odd rounds' memcpy copies 0 bytes.
      if (k == 0) {
        const CZVector3* pSaved = static_cast<const CZMeshSurface&>(mesh).GetSeparatePositions();
        const SZVertex* pVertices = static_cast<const CZMeshSurface&>(mesh).GetVertices();
        for (int32_t i = 0; i < mesh.GetVertexCount(); ++i)
          if (pVertices[i].x != pSaved[i][0] || pVertices[i].y != pSaved[i][1] ||
              pVertices[i].z != pSaved[i][2])
            ++nMoved;
      }
      state.ResumeTiming();
      // Each moved vertex counts for 12 bytes, so 1,000 moved vertices would make a copy of 12,000
      // bytes against the full 12,000,000.
      const size_t nCopy = k % 2 ? 3 * sizeof(float) * nMoved : nBytes;
      (k % 2 ? movedRuns : runs)
          .RunPair([&] { scene.m_Copy.Evaluate(); },
                   [&] {
                     std::memcpy(target.data(), source.data(), nCopy);
                     benchmark::ClobberMemory();
                   });
    }
  }
  runs.Report(state, "memcpy");
  state.counters["moved_vertices"] = static_cast<double>(nMoved);
  // The odd rounds add just this ratio; the main report comes from the even ones.
  state.counters["ratio_cpu_moved_bytes"] = movedRuns.MedianCpuRatio();
}
// The count of moved vertices adds up over iterations, so more than one would inflate both the
// counter and the size of the smaller copy.
BENCHMARK(BM_CopyRestorePairs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PushPairs(benchmark::State& state) {
  CZPushScene scene;
  CZPlainPush plain;
  CZPairedRuns runs;
  int nSink = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPairs; ++k) {
      state.PauseTiming();
      // Both sides go back to the flat grid outside the timing, so each pair compares a first push
      // on equal surfaces.
      scene.m_Copy.Evaluate();
      plain.Restore();
      state.ResumeTiming();
      runs.RunPair([&] { nSink += scene.m_Push.Evaluate(); }, [&] { plain.Run(); });
    }
  }
  benchmark::DoNotOptimize(nSink);
  runs.Report(state, "plain");
}
BENCHMARK(BM_PushPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
