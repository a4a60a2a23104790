// Building a world of n objects (each with its state, filed in the world and
// made a member of it, as the stream reader does) and unloading it again, for
// n = 10^3, 10^4 and 10^5: the time per object should stay flat as n grows.
// Build and unload are timed apart; the counters give the microseconds per
// object of each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZNullObject.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WorldBuildAndUnload(benchmark::State& state) {
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  const int n = static_cast<int>(state.range(0));
  double fBuild = 0.0, fUnload = 0.0;
  for (auto _ : state) {
    auto pFramework = std::make_unique<CZFramework>(false, false);
    pFramework->Init(nullptr, 0, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    for (int i = 0; i < n; ++i) {
      CZObject* pObject = pFramework->CreateObject(kZClassNullObject);
      CZProperty* pState = pFramework->CreateProperty(kZClassFullKS);
      pFramework->AddProperty(pState, 0);
      pObject->SetKinematicState(pState);
      pFramework->AddObject(pObject, 0);
      pWorld->AddMember(pObject);
    }
    fBuild += Seconds(t0);
    benchmark::DoNotOptimize(pWorld->GetMemberCount());
    t0 = std::chrono::steady_clock::now();
    pFramework->Teardown();
    fUnload += Seconds(t0);
  }
  const double fObjects = static_cast<double>(state.iterations()) * n;
  state.counters["build_us_per_object"] = fBuild * 1e6 / fObjects;
  state.counters["unload_us_per_object"] = fUnload * 1e6 / fObjects;
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_WorldBuildAndUnload)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
