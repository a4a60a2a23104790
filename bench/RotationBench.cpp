// Rotation conversions and point transforms over 1M points, with a plain
// hand-written 4x4 loop as the yardstick for the transform.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CZMatrix3.h"
#include "CZMatrix4.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZVector3.h"

namespace {

// Measures point transforms, point rotations and conversions between Euler angles, quaternions and
// matrices. Points and Angles build their inputs once from fixed seeds and hand every benchmark
// the same data, while SampleTransform gives the transform benchmarks one common matrix, so their
// times can be compared directly. Inputs are prepared before the timed loops, and each result is
// passed to DoNotOptimize so that the compiler cannot drop the work. The point benchmarks handle
// all 1,048,576 points in one iteration; the conversion benchmarks take one set of angles or one
// matrix.
constexpr int kPoints = 1 << 20;

const std::vector<CZVector3>& Points() {
  // Built on the first call and kept for the whole run. Callers fetch it before their timed loop,
  // so the random numbers are never part of a measurement.
  static std::vector<CZVector3> points = [] {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    std::vector<CZVector3> v(kPoints);
    for (CZVector3& p : v) p.Set(d(rng), d(rng), d(rng));
    return v;
  }();
  return points;
}

const std::vector<CZVector3>& Angles() {
  static std::vector<CZVector3> angles = [] {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-3.1f, 3.1f);
    // The size is a power of two because the callers wrap their index with & 4095: index 4097
    // reads entry 1. Change the size and every such mask must change with it.
    std::vector<CZVector3> v(4096);
    for (CZVector3& a : v) a.Set(d(rng), d(rng), d(rng));
    return v;
  }();
  return angles;
}

CZMatrix4 SampleTransform() {
  CZOri rot;
  rot.SetEuler(0.3f, -1.1f, 2.0f);
  CZMatrix4 m;
  // Scale differs by axis and the translation is not zero, so no part of the transform is trivial.
  m.SetTRS(CZVector3(1, 2, 3), rot, CZVector3(2, 0.5f, 1.5f));
  return m;
}

void BM_TransformPoints_CZMatrix4(benchmark::State& state) {
  const std::vector<CZVector3>& in = Points();
  std::vector<CZVector3> out(in.size());
  const CZMatrix4 m = SampleTransform();
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) out[i].SetTransformedPoint(in[i], m);
    // Exposes the output buffer to the optimizer; ClobberMemory then counts as a read of it.
    // Without the pair the stores could be removed as unused.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Points rather than iterations are the items, so the report shows points per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_TransformPoints_CZMatrix4)->Unit(benchmark::kMillisecond);

// The yardstick: homogeneous row vector times a plain float[4][4], divided by w.
void BM_TransformPoints_PlainLoop(benchmark::State& state) {
  const std::vector<CZVector3>& pts = Points();
  // Packed floats, copied before timing starts, so the yardstick runs on bare arrays without the
  // vector class.
  std::vector<float> in(pts.size() * 3), out(pts.size() * 3);
  for (size_t i = 0; i < pts.size(); ++i)
    for (int k = 0; k < 3; ++k) in[i * 3 + k] = pts[i][k];
  const CZMatrix4 cm = SampleTransform();
  float m[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = cm.m_fM[r][c];
  for (auto _ : state) {
    for (size_t i = 0; i < pts.size(); ++i) {
      const float* p = &in[i * 3];
      float h[4] = {p[0], p[1], p[2], 1.0f}, r[4];
      // Each result is the dot product of the row vector with column c. The translation therefore
      // sits in row 3 and is scaled by h[3], which is 1.
      for (int c = 0; c < 4; ++c) r[c] = h[0] * m[0][c] + h[1] * m[1][c] + h[2] * m[2][c] + h[3] * m[3][c];
      float* o = &out[i * 3];
      // The divide is done for every point, whatever w comes out as; the affine loop below saves
      // this cost.
      o[0] = r[0] / r[3];
      o[1] = r[1] / r[3];
      o[2] = r[2] / r[3];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}
BENCHMARK(BM_TransformPoints_PlainLoop)->Unit(benchmark::kMillisecond);

// The same plain loop for an affine matrix: no w, no divide.
void BM_TransformPoints_PlainAffineLoop(benchmark::State& state) {
  const std::vector<CZVector3>& pts = Points();
  std::vector<float> in(pts.size() * 3), out(pts.size() * 3);
  for (size_t i = 0; i < pts.size(); ++i)
    for (int k = 0; k < 3; ++k) in[i * 3 + k] = pts[i][k];
  const CZMatrix4 cm = SampleTransform();
  float m[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = cm.m_fM[r][c];
  for (auto _ : state) {
    for (size_t i = 0; i < pts.size(); ++i) {
      const float* p = &in[i * 3];
      float* o = &out[i * 3];
      // Only right while the matrix's fourth column is 0, 0, 0, 1: w would then be 1, so the
      // translation row is added as it stands.
      for (int c = 0; c < 3; ++c) o[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}
BENCHMARK(BM_TransformPoints_PlainAffineLoop)->Unit(benchmark::kMillisecond);

// Uses the same angles and points as the next benchmark; only the rotating method called differs.
void BM_RotatePoints_OriMatrix(benchmark::State& state) {
  const std::vector<CZVector3>& in = Points();
  std::vector<CZVector3> out(in.size());
  CZOri rot;
  rot.SetEuler(0.3f, -1.1f, 2.0f);
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) rot.Rotate(in[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_RotatePoints_OriMatrix)->Unit(benchmark::kMillisecond);

void BM_RotatePoints_OriQuat(benchmark::State& state) {
  const std::vector<CZVector3>& in = Points();
  std::vector<CZVector3> out(in.size());
  CZOri rot;
  rot.SetEuler(0.3f, -1.1f, 2.0f);
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) rot.RotateVector(in[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_RotatePoints_OriQuat)->Unit(benchmark::kMillisecond);

void BM_EulerToQuat(benchmark::State& state) {
  const std::vector<CZVector3>& angles = Angles();
  size_t i = 0;
  CZQuat q;
  for (auto _ : state) {
    q.SetEuler(angles[i++ & 4095]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_EulerToQuat);

void BM_EulerToMatrix(benchmark::State& state) {
  const std::vector<CZVector3>& angles = Angles();
  size_t i = 0;
  CZMatrix3 m;
  for (auto _ : state) {
    ZEulerToMatrix(angles[i++ & 4095], m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_EulerToMatrix);

void BM_MatrixToQuat(benchmark::State& state) {
  const std::vector<CZVector3>& angles = Angles();
  std::vector<CZMatrix3> ms(angles.size());
  // The matrices are made ahead of the loop, so only the step from matrix to quaternion is timed.
  for (size_t k = 0; k < angles.size(); ++k) ZEulerToMatrix(angles[k], ms[k]);
  size_t i = 0;
  CZQuat q;
  for (auto _ : state) {
    q.SetMatrix(ms[i++ & 4095]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_MatrixToQuat);

void BM_MatrixToEulerNearest(benchmark::State& state) {
  const std::vector<CZVector3>& angles = Angles();
  std::vector<CZMatrix3> ms(angles.size());
  for (size_t k = 0; k < angles.size(); ++k) ZEulerToMatrix(angles[k], ms[k]);
  size_t i = 0;
  // Declared outside the loop, so each call is handed the vector that the previous call left.
  CZVector3 e;
  for (auto _ : state) {
    ZMatrixToEuler(ms[i++ & 4095], e);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_MatrixToEulerNearest);

// A full lazy round: Euler angles in, then the quaternion and the matrix from
// them; a second rotation takes that quaternion and derives its Euler angles.
void BM_OriRefreshAllForms(benchmark::State& state) {
  const std::vector<CZVector3>& angles = Angles();
  size_t i = 0;
  CZOri rot, other;
  for (auto _ : state) {
    // New angles in each iteration, so the quaternion and matrix of the last one cannot serve
    // again.
    rot.SetEulerAngles(angles[i++ & 4095]);
    benchmark::DoNotOptimize(rot.GetQuat());
    benchmark::DoNotOptimize(rot.GetMatrix());
    other.SetQuat(rot.GetQuat());
    benchmark::DoNotOptimize(other.GetEulerAngles());
  }
}
BENCHMARK(BM_OriRefreshAllForms);

}  // namespace

BENCHMARK_MAIN();
