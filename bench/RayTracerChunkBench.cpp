// The ray tracer driver's own overhead on the task pool: one whole image of
// 10^4 tiles (800 x 800), the main samples and 20 multipass passes, each in
// chunks of 256 tiles run as parallel loops, on 1, 2 and 4 threads, against
// bare parallel loops over the same 21 x 40 chunk ranges, timed in alternate
// pairs.
//
// EmptyBodiesDriverVsBare is the yardstick of the loops themselves: the
// driver's hooks leave the tiles' work out, and the bare loops' bodies are
// empty. What the ratio shows is what the driver adds around the work: its
// stages, slices and clock reads, the chunk's item list, the thread-local data
// lookup and readiness check of every body, and the per-thread counters reset
// and merged around each loop.
//
// DriverVsBareChunks runs the same tile work on both sides through the same
// code, with nothing traced (every sample shows the background, then is
// accumulated, tone mapped and encoded): the driver's share beside the
// lightest work a real tile has.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <memory>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZRTTaskData.h"
#include "CZRayTracer.h"
#include "CZTimeStamp.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZRTDriverHooks.h"
#include "SZMultithreadingContext.h"
#include "ZBenchPairs.h"

namespace {

constexpr int32_t kSide = 800;
constexpr long kTiles = (kSide / 8) * (kSide / 8);
constexpr int kPasses = 20;

// Moves on a millisecond at each reading, so a nought budget ends a slice at
// its first clock check and a long one never does.
class CZStepClock : public IZRTDriverHooks {
 public:
  void GetNow(CZTimeStamp* pNow) override {
    *pNow = CZTimeStamp(1000 + static_cast<int32_t>(m_nMs / 1000), static_cast<int16_t>(m_nMs % 1000));
    ++m_nMs;
  }
  int64_t m_nMs = 0;
};

class CZNoWorkClock : public CZStepClock {
 public:
  bool RunsTileWork() override { return false; }
};

struct SZScene {
  SZScene() {
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pFramework->GetMultithreadingContext()->Create(true);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    pWorld->SetParamBool(30003301, true);
    pWorld->SetParamLong(30003302, 0, kPasses);
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(m_pFramework.get());
    m_pFramework->AddProperty(pState, 0);
    m_pCamera = new CZCamera();
    m_pCamera->SetUniverseMgr(m_pFramework.get());
    m_pCamera->InitWithState(pState, true);
    m_pFramework->AddObject(m_pCamera, 0);
  }
  ~SZScene() { m_pFramework->Teardown(); }

  std::unique_ptr<CZFramework> m_pFramework;
  CZCamera* m_pCamera = nullptr;
};

// One thread's data on the bare side, on cache lines of its own as the
// driver's thread-local data is.
struct alignas(128) SZBareSlot {
  CZRTTaskData_RayTracing m_Data;
  CZRTTaskData_Traversal m_Traversal;
};

// Both sides in turn in one process, pair by pair; the counters give the
// medians of each side and of the pairs' ratios.
void DriverVsBareChunks(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(state.range(0)));
  SZScene scene;
  CZStepClock clock;
  CZRayTracer tracer;
  tracer.SetHooks(&clock);
  tracer.Configure(scene.m_pFramework.get());
  tracer.SetCameraAndSize(kSide, kSide, scene.m_pCamera);
  if (tracer.GetTileCount() != kTiles) state.SkipWithError("unexpected tile count");
  tracer.ApplySettings();
  if (tracer.GetPassCount() != kPasses) state.SkipWithError("unexpected pass count");
  tbb::task_arena arena(tbb::info::default_concurrency());
  bool bFinished = true;
  auto driver = [&] {
    tracer.Reset();
    if (tracer.Start(3600000, nullptr, 0, 0) != 7) bFinished = false;
  };
  // The image once before the pairs: the first one also takes the tone
  // samples and the main samples' tracing, which the timed ones redo no more.
  driver();
  // The bare side's data, one per slot of its arena, bound and sized up front
  // as the driver's bodies size theirs.
  const int nSlots = arena.max_concurrency();
  std::unique_ptr<SZBareSlot[]> pSlots(new SZBareSlot[static_cast<size_t>(nSlots)]);
  const int32_t nDepth = std::max(tracer.GetMaxTransmissionDepth(), tracer.GetMaxReflectionDepth());
  for (int i = 0; i < nSlots; ++i) {
    pSlots[i].m_Data.Bind(&tracer, &ZRTAllocateAligned, &ZRTFreeAligned);
    // The scene has no lights.
    if (!pSlots[i].m_Data.Reserve(tracer.GetBatchCapacity(), nDepth, 0, tracer.GetLightSamplesPerPass()))
      state.SkipWithError("no memory for the bare side's data");
  }
  auto bare = [&] {
    for (int nPass = 0; nPass <= kPasses; ++nPass)
      for (long nBegin = 0; nBegin < kTiles; nBegin += CZRayTracer::kParallelChunkSize) {
        long nEnd = std::min<long>(nBegin + CZRayTracer::kParallelChunkSize, kTiles);
        arena.execute([&] {
          tbb::task_group_context context;
          tbb::parallel_for(
              tbb::blocked_range<long>(nBegin, nEnd, 1),
              [&](const tbb::blocked_range<long>& range) {
                int nSlot = tbb::this_task_arena::current_thread_index();
                for (long t = range.begin(); t < range.end(); ++t)
                  tracer.RunTileWork(nPass > 0, pSlots[nSlot].m_Data, pSlots[nSlot].m_Traversal,
                                     static_cast<int32_t>(t));
              },
              tbb::auto_partitioner(), context);
        });
      }
  };
  CZPairedRuns pairs;
  for (auto _ : state) pairs.RunPair(driver, bare);
  if (!bFinished) state.SkipWithError("the image did not finish");
  pairs.Report(state, "bare");
  state.SetItemsProcessed(state.iterations() * kTiles * (kPasses + 1) * 2);
}

// Empty bodies on both sides, pair by pair.
void EmptyBodiesDriverVsBare(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(state.range(0)));
  SZScene scene;
  CZNoWorkClock clock;
  CZRayTracer tracer;
  tracer.SetHooks(&clock);
  tracer.Configure(scene.m_pFramework.get());
  tracer.SetCameraAndSize(kSide, kSide, scene.m_pCamera);
  if (tracer.GetTileCount() != kTiles) state.SkipWithError("unexpected tile count");
  tracer.ApplySettings();
  if (tracer.GetPassCount() != kPasses) state.SkipWithError("unexpected pass count");
  tbb::task_arena arena(tbb::info::default_concurrency());
  bool bFinished = true;
  auto driver = [&] {
    tracer.Reset();
    if (tracer.Start(3600000, nullptr, 0, 0) != 7) bFinished = false;
  };
  driver();
  auto bare = [&] {
    for (int nPass = 0; nPass <= kPasses; ++nPass)
      for (long nBegin = 0; nBegin < kTiles; nBegin += CZRayTracer::kParallelChunkSize) {
        long nEnd = std::min<long>(nBegin + CZRayTracer::kParallelChunkSize, kTiles);
        arena.execute([&] {
          tbb::task_group_context context;
          tbb::parallel_for(
              tbb::blocked_range<long>(nBegin, nEnd, 1), [](const tbb::blocked_range<long>&) {},
              tbb::auto_partitioner(), context);
        });
      }
  };
  CZPairedRuns pairs;
  for (auto _ : state) pairs.RunPair(driver, bare);
  if (!bFinished) state.SkipWithError("the image did not finish");
  pairs.Report(state, "bare");
  state.SetItemsProcessed(state.iterations() * kTiles * (kPasses + 1) * 2);
}

}  // namespace

BENCHMARK(EmptyBodiesDriverVsBare)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(DriverVsBareChunks)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->MinTime(8.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
