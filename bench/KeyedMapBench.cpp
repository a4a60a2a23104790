// Sampling many keyed float maps per tick, at coherent times (a clock that
// advances a frame each tick and sweeps the whole key range) and at random
// times, against a plain std::upper_bound search plus a lerp over the same keys;
// the paired forms time both sides in turn in one run and report the medians of
// the pairs' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "CZKeyedAnimMap_Float.h"
#include "ZBenchPairs.h"

namespace {

constexpr int kMaps = 10000;
constexpr int kKeys = 32;
constexpr int kTicks = 64;
constexpr float kFrame = 1.0f / 60.0f;

struct Scene {
  std::vector<std::unique_ptr<CZKeyedAnimMap_Float>> maps;
  std::vector<std::vector<float>> times, values;
  float fEnd = 0.0f;
  // Per tick and map: a sample time (coherent or random).
  std::vector<float> coherent, random;
  int nCoherentTicks = 0;

  Scene() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(0.05f, 0.5f), value(-10.0f, 10.0f);
    for (int m = 0; m < kMaps; ++m) {
      auto map = std::make_unique<CZKeyedAnimMap_Float>();
      std::vector<float> t, v;
      float fTime = 0.0f;
      for (int k = 0; k < kKeys; ++k) {
        auto* pKey = static_cast<CZAnimKey_Float*>(map->CreateKey());
        pKey->m_nValueMode = kZKeyValueHeld;
        pKey->m_fTime = fTime;
        pKey->m_fValue = value(rng);
        t.push_back(fTime);
        v.push_back(pKey->m_fValue);
        map->AppendKey(pKey);
        fTime += step(rng);
      }
      map->UpdateAllTangents();
      fEnd = std::max(fEnd, fTime);
      maps.push_back(std::move(map));
      times.push_back(std::move(t));
      values.push_back(std::move(v));
    }
    std::uniform_real_distribution<float> any(0.0f, fEnd);
    for (int tick = 0; tick < kTicks; ++tick)
      for (int m = 0; m < kMaps; ++m) random.push_back(any(rng));
    // A frame at a time from before the first key to past the last one.
    nCoherentTicks = static_cast<int>((fEnd + 0.5f) / kFrame) + 1;
    for (int tick = 0; tick < nCoherentTicks; ++tick)
      for (int m = 0; m < kMaps; ++m)
        coherent.push_back(static_cast<float>(tick) * kFrame - 0.25f + static_cast<float>(m % 17) * 0.01f);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

float Reference(const std::vector<float>& t, const std::vector<float>& v, float x) {
  auto it = std::upper_bound(t.begin(), t.end(), x);
  if (it == t.begin()) return 0.0f;
  size_t i = static_cast<size_t>(it - t.begin()) - 1;
  if (i + 1 >= t.size() || x == t[i]) return v[i];
  float u = (x - t[i]) / (t[i + 1] - t[i]);
  return v[i] + u * (v[i + 1] - v[i]);
}

void RunMaps(benchmark::State& state, const std::vector<float>& samples) {
  Scene& scene = TheScene();
  const int nTicks = static_cast<int>(samples.size() / kMaps);
  int tick = 0;
  for (auto _ : state) {
    const float* pTimes = &samples[static_cast<size_t>(tick) * kMaps];
    float fSum = 0.0f;
    for (int m = 0; m < kMaps; ++m)
      fSum += scene.maps[static_cast<size_t>(m)]->GetValueAt(pTimes[m], 1, 5, 5);
    benchmark::DoNotOptimize(fSum);
    tick = (tick + 1) % nTicks;
  }
  state.SetItemsProcessed(state.iterations() * kMaps);
}

void RunReference(benchmark::State& state, const std::vector<float>& samples) {
  Scene& scene = TheScene();
  const int nTicks = static_cast<int>(samples.size() / kMaps);
  int tick = 0;
  for (auto _ : state) {
    const float* pTimes = &samples[static_cast<size_t>(tick) * kMaps];
    float fSum = 0.0f;
    for (int m = 0; m < kMaps; ++m)
      fSum += Reference(scene.times[static_cast<size_t>(m)], scene.values[static_cast<size_t>(m)], pTimes[m]);
    benchmark::DoNotOptimize(fSum);
    tick = (tick + 1) % nTicks;
  }
  state.SetItemsProcessed(state.iterations() * kMaps);
}

void BM_KeyedMapCoherent(benchmark::State& state) {
  RunMaps(state, TheScene().coherent);
}
void BM_UpperBoundCoherent(benchmark::State& state) {
  RunReference(state, TheScene().coherent);
}
void BM_KeyedMapRandom(benchmark::State& state) {
  RunMaps(state, TheScene().random);
}
void BM_UpperBoundRandom(benchmark::State& state) {
  RunReference(state, TheScene().random);
}

// One pair: every tick of the samples through the maps, then through the
// reference (the order alternating from pair to pair).
void RunPaired(benchmark::State& state, const std::vector<float>& samples) {
  Scene& scene = TheScene();
  const int nTicks = static_cast<int>(samples.size() / kMaps);
  float fSum = 0.0f;
  auto sweep = [&](bool bMaps) {
    for (int tick = 0; tick < nTicks; ++tick) {
      const float* pTimes = &samples[static_cast<size_t>(tick) * kMaps];
      for (int m = 0; m < kMaps; ++m) {
        const size_t i = static_cast<size_t>(m);
        fSum += bMaps ? scene.maps[i]->GetValueAt(pTimes[m], 1, 5, 5)
                      : Reference(scene.times[i], scene.values[i], pTimes[m]);
      }
    }
    benchmark::DoNotOptimize(fSum);
  };
  CZPairedRuns runs;
  for (auto _ : state) runs.RunPair([&] { sweep(true); }, [&] { sweep(false); });
  runs.Report(state, "upper_bound");
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(nTicks) * kMaps);
}
void BM_KeyedMapCoherentPaired(benchmark::State& state) {
  RunPaired(state, TheScene().coherent);
}
void BM_KeyedMapRandomPaired(benchmark::State& state) {
  RunPaired(state, TheScene().random);
}

}  // namespace

BENCHMARK(BM_KeyedMapCoherentPaired)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedMapRandomPaired)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedMapCoherent);
BENCHMARK(BM_UpperBoundCoherent);
BENCHMARK(BM_KeyedMapRandom);
BENCHMARK(BM_UpperBoundRandom);

BENCHMARK_MAIN();
