// Building a world of n objects (each with its state, filed in the world and
// made a member of it, as the stream reader does) and unloading it again, for
// n = 10^3, 10^4 and 10^5: the time per object should stay flat as n grows.
// Build and unload are timed apart; the counters give the microseconds per
// object of each. Likewise n links made to one entity (a material many shapes
// share) and cut again, last first as an unload cuts them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZNullObject.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "SZEntityAddr.h"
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

void BM_SharedEntityLinks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double fLink = 0.0, fUnlink = 0.0;
  for (auto _ : state) {
    CZNullObject target;
    std::vector<SZEntityAddr> links(static_cast<size_t>(n));
    auto t0 = std::chrono::steady_clock::now();
    for (SZEntityAddr& link : links) link.InitForEntity(&target);
    fLink += Seconds(t0);
    benchmark::DoNotOptimize(target.GetEntityAddrCount());
    t0 = std::chrono::steady_clock::now();
    for (size_t i = links.size(); i-- > 0;) links[i].Unlink();
    fUnlink += Seconds(t0);
  }
  const double fLinks = static_cast<double>(state.iterations()) * n;
  state.counters["link_us_per_link"] = fLink * 1e6 / fLinks;
  state.counters["unlink_us_per_link"] = fUnlink * 1e6 / fLinks;
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_SharedEntityLinks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldBuildAndUnload)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
