// The ray tracer's sample stages on a scene of 10^6 triangles (four waved
// sheets under a tilted sun), 400 x 300 pixels.
//
// StagesOnThreads: stages 6 (main samples) and 8 (antialiasing, mode 3, four
// extra samples a pixel) with multipass off, and stage 9 (four passes with
// area-light samples and ambient occlusion) with multipass on, without and
// with the tent filter, each timed from the driver's stage hooks; one thread
// against N threads, in alternate pairs. Each pair also runs the scene tree's
// nearest-hit queries of the main samples' camera rays alone in a parallel
// loop, one thread against N, so that both sides meet the same load. For each
// stage and for that loop the counters give the median of:
//   speedup_per_thread  one thread's wall time over N threads', over N;
//   cpu_per_thread      the process's CPU time over N threads' wall time
//                       and N: how much of the time each thread held a core
//                       (below 1: the machine took it; idle workers that
//                       spin count as busy);
//   work_ratio          CPU time on N threads over CPU time on one: above 1
//                       is work the threads add (waiting that spins, shared
//                       cache lines, memory traffic).
// A stage whose speed-up trails the loop's while its cpu_per_thread matches
// is the code's limit; both falling together is the machine's. load_avg is
// the one-minute load average, the median of the pairs.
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

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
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

double CpuSeconds() {
  return ZPairNow().m_fCpu;
}

double LoadAverage() {
  double f[1] = {0.0};
  return getloadavg(f, 1) == 1 ? f[0] : 0.0;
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
    const double fCpu = CpuSeconds();
    if (m_nStage >= 0 && m_nStage <= 10) {
      m_fStageTime[m_nStage] += fNow - m_fStageStart;
      m_fStageCpu[m_nStage] += fCpu - m_fStageCpuStart;
    }
    m_fStageStart = fNow;
    m_fStageCpuStart = fCpu;
    m_nStage = nStage;
  }
  void Clear() {
    for (double& f : m_fStageTime) f = 0.0;
    for (double& f : m_fStageCpu) f = 0.0;
    m_nStage = -3;
    m_Reads.clear();
  }

  struct SZRead {
    double m_fTime;
    int32_t m_nStage;
  };
  double m_fStageTime[11] = {};
  double m_fStageCpu[11] = {};  // the process's CPU time, every thread
  double m_fStageStart = 0.0;
  double m_fStageCpuStart = 0.0;
  int32_t m_nStage = -3;
  bool m_bReads = false;
  std::vector<SZRead> m_Reads;
};

struct SZShadingScene {
  explicit SZShadingScene(bool bMultiPass, bool bFilter = false) : m_Scene(true) {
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
    pWorld->SetParamBool(30003303, bFilter);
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

// The camera rays of the main samples in the stage's order: tile by tile,
// each tile's rows.
std::vector<SZRay> MainSampleRays(CZRayTracer& tracer) {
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
  return rays;
}

// The scene tree's nearest-hit queries of a set of rays in a parallel loop
// over runs of 64 rays.
class CZTreeLoop {
 public:
  CZTreeLoop(CZRayTracer& tracer, std::vector<SZRay> rays) : m_Tracer(tracer), m_Rays(std::move(rays)) {}
  // Wall and CPU seconds of one pass over the rays on at most n threads; the
  // meshes must be open.
  SZPairTimes Run(size_t n) {
    const CZKdTree& tree = m_Tracer.GetSceneTree();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, n);
    const SZPairTimes t0 = ZPairNow();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m_Rays.size(), 64),
                      [&](const tbb::blocked_range<size_t>& r) {
                        CZRTTaskData_Traversal& traversal = m_Traversals.local();
                        traversal.SizeStacks(64, 64);
                        int64_t nLocal = 0;
                        for (size_t i = r.begin(); i < r.end(); ++i) {
                          SZRay ray = m_Rays[i];
                          SZRayHit hit;
                          nLocal += tree.IntersectNearest(ray, false, traversal.m_Query, &hit) ? 1 : 0;
                        }
                        m_nHits += nLocal;
                      });
    const SZPairTimes t1 = ZPairNow();
    return {t1.m_fWall - t0.m_fWall, t1.m_fCpu - t0.m_fCpu};
  }
  int64_t GetHits() const { return m_nHits; }

 private:
  CZRayTracer& m_Tracer;
  std::vector<SZRay> m_Rays;
  tbb::enumerable_thread_specific<CZRTTaskData_Traversal> m_Traversals;
  std::atomic<int64_t> m_nHits{0};
};

// One side's figures pair by pair: the three ratios of the file's head.
struct SZScaling {
  void Add(double fWall1, double fCpu1, double fWallN, double fCpuN, size_t nThreads) {
    if (!(fWallN > 0.0) || !(fCpu1 > 0.0)) return;
    const double n = static_cast<double>(nThreads);
    m_Wall1.push_back(fWall1 * 1e3);
    m_WallN.push_back(fWallN * 1e3);
    m_Speedup.push_back(fWall1 / fWallN / n);
    m_Cpu.push_back(fCpuN / fWallN / n);
    m_Work.push_back(fCpuN / fCpu1);
  }
  void Report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_1thread_ms"] = ZMedian(m_Wall1);
    state.counters[name + "_Nthreads_ms"] = ZMedian(m_WallN);
    state.counters[name + "_speedup_per_thread"] = ZMedian(m_Speedup);
    state.counters[name + "_cpu_per_thread"] = ZMedian(m_Cpu);
    state.counters[name + "_work_ratio"] = ZMedian(m_Work);
  }
  std::vector<double> m_Wall1, m_WallN, m_Speedup, m_Cpu, m_Work;
};

// range(1): 0 stages 6 and 8; 1 stage 9; 2 stage 9 with the tent filter.
void StagesOnThreads(benchmark::State& state) {
  const size_t nThreads = static_cast<size_t>(state.range(0));
  const bool bMultiPass = state.range(1) != 0;
  SZShadingScene scene(bMultiPass, state.range(1) == 2);
  if (!scene.Render()) state.SkipWithError("the first image did not finish");
  const std::vector<int32_t> stages = bMultiPass
                                          ? std::vector<int32_t>{kZRTStageMultiPass}
                                          : std::vector<int32_t>{kZRTStageMainSamples, kZRTStageAntialiasing};
  CZTreeLoop loop(scene.m_Tracer, MainSampleRays(scene.m_Tracer));
  std::vector<SZScaling> scaling(stages.size());
  SZScaling treeScaling;
  std::vector<double> loads;
  bool bFinished = true;
  int nPair = 0;
  for (auto _ : state) {
    loads.push_back(LoadAverage());
    double fWall[2][2] = {}, fCpu[2][2] = {};  // [one thread, N threads][stage]
    SZPairTimes tree[2] = {};
    auto runStages = [&](size_t n, int nSide) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, n);
      if (!scene.Render()) bFinished = false;
      for (size_t s = 0; s < stages.size(); ++s) {
        fWall[nSide][s] = scene.m_Hooks.m_fStageTime[stages[s]];
        fCpu[nSide][s] = scene.m_Hooks.m_fStageCpu[stages[s]];
      }
    };
    auto runTree = [&](size_t n, int nSide) {
      scene.m_Tracer.OpenMeshes();
      tree[nSide] = loop.Run(n);
      scene.m_Tracer.CloseMeshes();
    };
    if (nPair++ % 2 == 0) {
      runStages(1, 0);
      runTree(1, 0);
      runStages(nThreads, 1);
      runTree(nThreads, 1);
    } else {
      runTree(nThreads, 1);
      runStages(nThreads, 1);
      runTree(1, 0);
      runStages(1, 0);
    }
    for (size_t s = 0; s < stages.size(); ++s)
      scaling[s].Add(fWall[0][s], fCpu[0][s], fWall[1][s], fCpu[1][s], nThreads);
    treeScaling.Add(tree[0].m_fWall, tree[0].m_fCpu, tree[1].m_fWall, tree[1].m_fCpu, nThreads);
  }
  if (!bFinished) state.SkipWithError("an image did not finish");
  if (loop.GetHits() == 0) state.SkipWithError("the rays hit nothing");
  for (size_t s = 0; s < stages.size(); ++s) scaling[s].Report(state, "stage" + std::to_string(stages[s]));
  treeScaling.Report(state, "tree");
  state.counters["load_avg"] = ZMedian(loads);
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
  const std::vector<SZRay> rays = MainSampleRays(tracer);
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
  CZTreeLoop loop(tracer, MainSampleRays(tracer));
  tracer.OpenMeshes();
  SZScaling scaling;
  int nPair = 0;
  for (auto _ : state) {
    SZPairTimes one, many;
    if (nPair++ % 2 == 0) {
      one = loop.Run(1);
      many = loop.Run(nThreads);
    } else {
      many = loop.Run(nThreads);
      one = loop.Run(1);
    }
    scaling.Add(one.m_fWall, one.m_fCpu, many.m_fWall, many.m_fCpu, nThreads);
  }
  tracer.CloseMeshes();
  if (loop.GetHits() == 0) state.SkipWithError("the rays hit nothing");
  scaling.Report(state, "tree");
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
    ->Args({2, 2})
    ->Args({4, 2})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(MainSamplesVsTreeQueries)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(TreeQueriesOnThreads)->Arg(2)->Arg(4)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(SliceOvershoot)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
