// The ray tracer's mesh-tree stage over 64 meshes of about 16k faces each: the
// builds spread over the task pool on N threads against the same stage held
// to one thread, timed in alternate pairs; speedup = one-thread time / N-thread time.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <vector>

#include "CZRayTracer.h"
#include "ZBenchPairs.h"
#include "ZBenchRTScene.h"

namespace {

void MeshTreeStage(benchmark::State& state) {
  const size_t nThreads = static_cast<size_t>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, nThreads);
  SZBenchRTScene scene(true);
  std::vector<CZMeshSurface*> meshes;
  for (int i = 0; i < 64; ++i) {
    meshes.push_back(scene.Sheet(90, 1.0f));  // 16200 faces
    scene.AddShape(meshes.back(),
                   CZVector3(static_cast<float>(i % 8) * 2.5f, static_cast<float>(i / 8) * 2.5f, 0), CZOri());
  }
  CZRayTracer tracer;
  tracer.Configure(scene.m_pFramework.get());
  tracer.SetCameraAndSize(64, 64, scene.m_pCamera);
  tracer.BuildShapeList();
  tracer.BuildMeshes();
  if (tracer.GetMeshes().size() != 64) state.SkipWithError("unexpected mesh count");
  auto build = [&] {
    for (CZMeshSurface* pMesh : meshes) pMesh->FreeKdTree();
    tracer.BuildMeshTrees();
  };
  auto single = [&] {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    build();
  };
  CZPairedRuns pairs;
  for (auto _ : state) pairs.RunPair(build, single);
  if (tracer.GetMaxMeshTreeDepth() <= 0) state.SkipWithError("no mesh tree was built");
  pairs.Report(state, "one_thread");
  double fRatio = state.counters["ratio_wall"];
  state.counters["speedup"] = fRatio > 0.0 ? 1.0 / fRatio : 0.0;
  state.counters["goal"] = 0.8 * static_cast<double>(nThreads);
  state.SetItemsProcessed(state.iterations() * 64);
}

}  // namespace

BENCHMARK(MeshTreeStage)->Arg(2)->Arg(4)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
