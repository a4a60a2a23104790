// The ray tracer's sample stages on a scene of 10^6 triangles (four waved
// sheets under a tilted sun), 400 x 300 pixels.
//
// StagesOnThreads: stages 6 (main samples) and 8 (antialiasing, mode 3, four
// extra samples a pixel) with multipass off, and stage 9 (four passes with
// area-light samples and ambient occlusion) with multipass on, each timed from
// the driver's stage hooks; one thread against N threads, in alternate pairs.
// The counters give each stage's median speed-up (one thread's time over N
// threads').
//
// MainSamplesVsTreeQueries: stage 6 on one thread with shadows and light
// tracing off, against the scene tree's nearest-hit queries of the same
// camera rays in the same tile order, in alternate pairs: camera samples a
// second of each side and their ratio.
//
// TreeQueriesOnThreads: the scene tree's queries of the same camera rays
// alone in a parallel loop, one thread against N: how far the tree itself
// scales on this machine.
//
// SliceOvershoot: the image in slices of a 20 ms budget on four threads;
// how far the longest slice of the sample stages ran past its budget, beside
// the longest gap between two clock reads there (one chunk).
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "CZLight.h"
#include "CZRTTaskData.h"
#include "CZRayTracer.h"
#include "CZTimeStamp.h"
#include "IZRTDriverHooks.h"
#include "ZBenchPairs.h"
#include "ZBenchRTScene.h"

namespace {

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;
constexpr int32_t kSheetSide = 354;  // 2 x 354^2 triangles a sheet, four sheets: 1.0 x 10^6

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A steady clock for the deadlines; notes when each stage was entered
// and every clock read.
class CZTimingHooks : public IZRTDriverHooks {
 public:
  void GetNow(CZTimeStamp* pNow) override {
    const int64_t nMs = static_cast<int64_t>(Seconds() * 1e3);
    *pNow = CZTimeStamp(static_cast<int32_t>(nMs / 1000), static_cast<int16_t>(nMs % 1000));
    if (m_bReads) m_Reads.push_back({Seconds(), m_nStage});
  }
  void OnStageEntered(int32_t nStage) override {
    const double fNow = Seconds();
    if (m_nStage >= 0 && m_nStage <= 10) m_fStageTime[m_nStage] += fNow - m_fStageStart;
    m_fStageStart = fNow;
    m_nStage = nStage;
  }
  void Clear() {
    for (double& f : m_fStageTime) f = 0.0;
    m_nStage = -3;
    m_Reads.clear();
  }

  struct SZRead {
    double m_fTime;
    int32_t m_nStage;
  };
  double m_fStageTime[11] = {};
  double m_fStageStart = 0.0;
  int32_t m_nStage = -3;
  bool m_bReads = false;
  std::vector<SZRead> m_Reads;
};

struct SZShadingScene {
  explicit SZShadingScene(bool bMultiPass) : m_Scene(true) {
    CZWorld* pWorld = m_Scene.m_pFramework->GetCurrentWorld();
    pWorld->SetParamLong(30003401, 0, 0);  // tone mode 0
    pWorld->SetParamBool(30003201, false);
    pWorld->SetParamLong(30003108, 0, 3);  // antialias every pixel
    pWorld->SetParamLong(30003109, 0, 5);
    pWorld->SetParamBool(30003301, bMultiPass);
    pWorld->SetParamLong(30003302, 0, 4);
    pWorld->SetParamLong(30003305, 0, 8);
    pWorld->SetParamLong(30003307, 0, 10);
    pWorld->SetParamFloat(30003309, 0, 1.0f);
    m_Scene.m_pCamera->SetOrthographic(false);
    m_Scene.m_pCamera->SetFieldOfView(0.8f);
    CZOri tilt;
    tilt.SetAxisAngle(CZVector3(0.3f, 1.0f, 0.0f), 0.5f);
    for (int i = 0; i < 4; ++i) {
      CZMeshSurface* pSheet = m_Scene.Sheet(kSheetSide, 2.0f);
      m_Scene.AddShape(pSheet, CZVector3(i % 2 ? 2.0f : -2.0f, i / 2 ? 2.0f : -2.0f, 0.3f * i), tilt)
          ->SetCastShadows(true);
    }
    CZDirectionalLight* pSun = new CZDirectionalLight();
    CZOri sun;
    sun.SetAxisAngle(CZVector3(1.0f, 0.5f, 0.0f), 0.6f);
    pSun->SetKinematicState(m_Scene.State(CZVector3(0, 0, 8), sun));
    m_Scene.m_pFramework->AddObject(pSun, 0);
    m_Tracer.SetHooks(&m_Hooks);
    m_Tracer.Configure(m_Scene.m_pFramework.get());
    m_Tracer.SetCameraAndSize(kWidth, kHeight, m_Scene.m_pCamera);
  }
  // The whole image again from the lights on (the mesh trees stay).
  bool Render(int32_t nBudgetMs = 3600000) {
    m_Tracer.ForceRedraw(true, 0);
    m_Hooks.Clear();
    int rc = m_Tracer.Start(nBudgetMs, nullptr, 0, 0);
    while (rc == 10) rc = m_Tracer.Continue(nBudgetMs);
    return rc == 7;
  }

  SZBenchRTScene m_Scene;
  CZTimingHooks m_Hooks;
  CZRayTracer m_Tracer;
};

void StagesOnThreads(benchmark::State& state) {
  const size_t nThreads = static_cast<size_t>(state.range(0));
  const bool bMultiPass = state.range(1) != 0;
  SZShadingScene scene(bMultiPass);
  if (!scene.Render()) state.SkipWithError("the first image did not finish");
  const std::vector<int32_t> stages = bMultiPass
                                          ? std::vector<int32_t>{kZRTStageMultiPass}
                                          : std::vector<int32_t>{kZRTStageMainSamples, kZRTStageAntialiasing};
  std::vector<std::vector<double>> ratios(stages.size());
  std::vector<std::vector<double>> one(stages.size()), many(stages.size());
  bool bFinished = true;
  int nPair = 0;
  for (auto _ : state) {
    double fOne[2] = {}, fMany[2] = {};
    auto run = [&](size_t n, double* pOut) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, n);
      if (!scene.Render()) bFinished = false;
      for (size_t s = 0; s < stages.size(); ++s) pOut[s] = scene.m_Hooks.m_fStageTime[stages[s]];
    };
    if (nPair++ % 2 == 0) {
      run(1, fOne);
      run(nThreads, fMany);
    } else {
      run(nThreads, fMany);
      run(1, fOne);
    }
    for (size_t s = 0; s < stages.size(); ++s) {
      one[s].push_back(fOne[s] * 1e3);
      many[s].push_back(fMany[s] * 1e3);
      if (fMany[s] > 0.0) ratios[s].push_back(fOne[s] / fMany[s]);
    }
  }
  if (!bFinished) state.SkipWithError("an image did not finish");
  for (size_t s = 0; s < stages.size(); ++s) {
    const std::string name = "stage" + std::to_string(stages[s]);
    state.counters[name + "_1thread_ms"] = ZMedian(one[s]);
    state.counters[name + "_Nthreads_ms"] = ZMedian(many[s]);
    state.counters[name + "_speedup"] = ZMedian(ratios[s]);
    state.counters[name + "_speedup_per_thread"] = ZMedian(ratios[s]) / static_cast<double>(nThreads);
  }
}

void MainSamplesVsTreeQueries(benchmark::State& state) {
  SZShadingScene scene(false);
  CZWorld* pWorld = scene.m_Scene.m_pFramework->GetCurrentWorld();
  pWorld->SetParamBool(30003112, false);  // no shadows
  pWorld->SetParamLong(30003108, 0, 1);   // no antialiasing
  CZRayTracer& tracer = scene.m_Tracer;
  tracer.ApplySettings();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  if (!scene.Render()) state.SkipWithError("the first image did not finish");
  if (tracer.GetShadows() || tracer.GetLightTracing()) state.SkipWithError("shadows or photons are on");
  // The camera rays of the main samples in the stage's order: tile by tile,
  // each tile's rows.
  std::vector<SZRay> rays;
  rays.reserve(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
    SZRTTile tile;
    tracer.GetTile(t, &tile);
    for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p) {
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(tile.m_nX0 + p % tile.m_nWidth),
                           static_cast<float>(tile.m_nY0 + p / tile.m_nWidth), 0.0f, 0.0f, ray);
      rays.push_back(ray);
    }
  }
  CZRTTaskData_Traversal traversal;
  traversal.SizeStacks(64, 64);
  const CZKdTree& tree = tracer.GetSceneTree();
  int64_t nHits = 0;
  double fStage = 0.0;
  bool bFinished = true;
  auto engine = [&] {
    if (!scene.Render()) bFinished = false;
    fStage = scene.m_Hooks.m_fStageTime[kZRTStageMainSamples];
  };
  auto queries = [&] {
    tracer.OpenMeshes();
    for (const SZRay& base : rays) {
      SZRay ray = base;
      SZRayHit hit;
      nHits += tree.IntersectNearest(ray, false, traversal.m_Query, &hit) ? 1 : 0;
    }
    tracer.CloseMeshes();
  };
  std::vector<double> engineRate, treeRate, ratio;
  int nPair = 0;
  for (auto _ : state) {
    double fTree = 0.0;
    auto timeQueries = [&] {
      double t0 = Seconds();
      queries();
      fTree = Seconds() - t0;
    };
    if (nPair++ % 2 == 0) {
      engine();
      timeQueries();
    } else {
      timeQueries();
      engine();
    }
    const double n = static_cast<double>(rays.size());
    if (fStage > 0.0 && fTree > 0.0) {
      engineRate.push_back(n / fStage);
      treeRate.push_back(n / fTree);
      ratio.push_back(fTree / fStage);
    }
  }
  if (!bFinished) state.SkipWithError("an image did not finish");
  if (nHits == 0) state.SkipWithError("the rays hit nothing");
  state.counters["stage6_samples_per_s"] = ZMedian(engineRate);
  state.counters["tree_queries_per_s"] = ZMedian(treeRate);
  state.counters["ratio"] = ZMedian(ratio);
}

// The yardstick of the scaling: the scene tree's nearest-hit queries of the
// main samples' camera rays alone, in a parallel loop over tiles, one thread
// against N in alternate pairs.
void TreeQueriesOnThreads(benchmark::State& state) {
  const size_t nThreads = static_cast<size_t>(state.range(0));
  SZShadingScene scene(false);
  CZRayTracer& tracer = scene.m_Tracer;
  if (!scene.Render()) state.SkipWithError("the first image did not finish");
  std::vector<SZRay> rays;
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
    SZRTTile tile;
    tracer.GetTile(t, &tile);
    for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p) {
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(tile.m_nX0 + p % tile.m_nWidth),
                           static_cast<float>(tile.m_nY0 + p / tile.m_nWidth), 0.0f, 0.0f, ray);
      rays.push_back(ray);
    }
  }
  const CZKdTree& tree = tracer.GetSceneTree();
  tbb::enumerable_thread_specific<CZRTTaskData_Traversal> traversals;
  std::atomic<int64_t> nHits{0};
  auto run = [&](size_t n) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, n);
    const double t0 = Seconds();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, rays.size(), 64),
                      [&](const tbb::blocked_range<size_t>& r) {
                        CZRTTaskData_Traversal& traversal = traversals.local();
                        traversal.SizeStacks(64, 64);
                        int64_t nLocal = 0;
                        for (size_t i = r.begin(); i < r.end(); ++i) {
                          SZRay ray = rays[i];
                          SZRayHit hit;
                          nLocal += tree.IntersectNearest(ray, false, traversal.m_Query, &hit) ? 1 : 0;
                        }
                        nHits += nLocal;
                      });
    return Seconds() - t0;
  };
  tracer.OpenMeshes();
  std::vector<double> ratios;
  int nPair = 0;
  for (auto _ : state) {
    double fOne = 0.0, fMany = 0.0;
    if (nPair++ % 2 == 0) {
      fOne = run(1);
      fMany = run(nThreads);
    } else {
      fMany = run(nThreads);
      fOne = run(1);
    }
    if (fMany > 0.0) ratios.push_back(fOne / fMany);
  }
  tracer.CloseMeshes();
  if (nHits == 0) state.SkipWithError("the rays hit nothing");
  state.counters["speedup"] = ZMedian(ratios);
  state.counters["speedup_per_thread"] = ZMedian(ratios) / static_cast<double>(nThreads);
}

void SliceOvershoot(benchmark::State& state) {
  constexpr int32_t kBudgetMs = 20;
  SZShadingScene scene(false);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
  if (!scene.Render()) state.SkipWithError("the first image did not finish");
  std::vector<double> overshoots, chunks;
  bool bFinished = true;
  for (auto _ : state) {
    CZRayTracer& tracer = scene.m_Tracer;
    tracer.ForceRedraw(true, 0);
    scene.m_Hooks.Clear();
    scene.m_Hooks.m_bReads = true;
    double fWorst = 0.0;
    double t0 = Seconds();
    int rc = tracer.Start(kBudgetMs, nullptr, 0, 0);
    for (;;) {
      const double fSlice = (Seconds() - t0) * 1e3;
      const int32_t nStage = tracer.GetStage();
      if (nStage >= kZRTStageMainSamples && nStage <= kZRTStageMultiPass)
        fWorst = std::max(fWorst, fSlice - kBudgetMs);
      if (rc != 10) break;
      t0 = Seconds();
      rc = tracer.Continue(kBudgetMs);
    }
    scene.m_Hooks.m_bReads = false;
    if (rc != 7) bFinished = false;
    double fChunk = 0.0;
    const auto& reads = scene.m_Hooks.m_Reads;
    for (size_t i = 1; i < reads.size(); ++i)
      if (reads[i].m_nStage == reads[i - 1].m_nStage && reads[i].m_nStage >= kZRTStageMainSamples &&
          reads[i].m_nStage <= kZRTStageMultiPass)
        fChunk = std::max(fChunk, (reads[i].m_fTime - reads[i - 1].m_fTime) * 1e3);
    overshoots.push_back(fWorst);
    chunks.push_back(fChunk);
  }
  if (!bFinished) state.SkipWithError("an image did not finish");
  state.counters["budget_ms"] = kBudgetMs;
  state.counters["worst_overshoot_ms"] = ZMedian(overshoots);
  state.counters["longest_chunk_ms"] = ZMedian(chunks);
  state.counters["overshoot_in_chunks"] = ZMedian(chunks) > 0.0 ? ZMedian(overshoots) / ZMedian(chunks) : 0.0;
}

}  // namespace

BENCHMARK(StagesOnThreads)
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(MainSamplesVsTreeQueries)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(TreeQueriesOnThreads)->Arg(2)->Arg(4)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(SliceOvershoot)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
