// The copy-geometry restore and the bend and wave deformers over 10^6
// vertices, each beside its yardstick: a memcpy of the saved positions' bytes,
// and plain float loops doing the same maths over packed positions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CZBendDeform.h"
#include "CZCopyGeometry.h"
#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "CZWaveDeform.h"

namespace {

constexpr int32_t kVertices = 1000000;

std::vector<float> Packed() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  std::vector<float> v(3 * static_cast<size_t>(kVertices));
  for (float& f : v) f = d(rng);
  return v;
}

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

void BM_CopyRestore(benchmark::State& state) {
  CZMeshSurface mesh;
  Fill(mesh, Packed());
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

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<float> source = Packed();
  std::vector<float> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
    benchmark::DoNotOptimize(target.data());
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
  bend.SetParamFloat(kZParamBendLength, 0, 2.0f);
  bend.SetParamFloat(kZParamBendAngle, 0, 1.2f);
  for (auto _ : state) {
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
  const float g = fAngle / fLength, R = 1.0f / g;
  for (auto _ : state) {
    state.PauseTiming();
    p = rest;
    state.ResumeTiming();
    for (int32_t i = 0; i < kVertices; ++i) {
      float* q = &p[3 * static_cast<size_t>(i)];
      const float y = q[1];
      if (!(y > 0.0f)) continue;
      const float theta = y < fLength ? g * y : fAngle;
      const float yr = y < fLength ? 0.0f : y - fLength;
      const float c = std::cos(theta), s = std::sin(theta);
      const float xr = q[0] - R;
      q[0] = R + xr * c + yr * s;
      q[1] = -xr * s + yr * c;
    }
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_BendPlainLoop)->Unit(benchmark::kMillisecond);

void BM_WaveOnMesh(benchmark::State& state) {
  const std::vector<float> rest = Packed();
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
  for (size_t i = 2; i < n.size(); i += 3) n[i] = 1.0f;
  const double fAmplitude = 0.35, fK = 6.283185307179586 / 5.0;
  for (auto _ : state) {
    state.PauseTiming();
    p = rest;
    state.ResumeTiming();
    for (size_t i = 0; i < p.size(); i += 3) {
      const double h = fAmplitude * std::sin(fK * p[i]);
      p[i] = static_cast<float>(p[i] + h * n[i]);
      p[i + 1] = static_cast<float>(p[i + 1] + h * n[i + 1]);
      p[i + 2] = static_cast<float>(p[i + 2] + h * n[i + 2]);
    }
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_WavePlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
