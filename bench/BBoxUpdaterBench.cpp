// The bounding-box updater's unchanged tick over a composite of 10,000
// members, beside a plain walk comparing the same members' states and
// geometries with two saved lists, timed in alternating pairs.
#include <benchmark/benchmark.h>

#include <vector>

#include "CZBBoxUpdater.h"
#include "CZCompositeObject.h"
#include "CZFullKS.h"
#include "CZNullObject.h"
#include "ZBenchPairs.h"

namespace {

constexpr int kMembers = 10000;
// With 10,000 members, each side of one pair makes 100 passes, so the plain walk visits 1,000,000
// members per timed run.
constexpr int kTicksPerRun = 100;
constexpr int kPairs = 31;

void BM_UnchangedTickVsPlainWalk(benchmark::State& state) {
  CZCompositeObject composite;
  std::vector<CZNullObject*> objects;
  std::vector<CZFullKS*> states;
  CZFullKS compositeState;
  composite.SetKinematicState(&compositeState);
  for (int i = 0; i < kMembers; ++i) {
    CZNullObject* pObject = new CZNullObject();
    CZFullKS* pState = new CZFullKS();
    pObject->SetKinematicState(pState);
    composite.AddMember(pObject);
    objects.push_back(pObject);
    states.push_back(pState);
  }
  CZBBoxUpdater updater;
  updater.Init(&composite);
  // Filled through the composite's own indices, so saved[i] stands for the member that
  // GetMemberAt(i) gives in the walk below.
  std::vector<CZKinematicStateBase*> saved;
  for (int i = 0; i < composite.GetMemberCount(); ++i)
    saved.push_back(composite.GetMemberAt(i)->GetKinematicState());
  CZPairedRuns runs;
  int nSink = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPairs; ++k) {
      runs.RunPair(
          [&] {
            for (int t = 0; t < kTicksPerRun; ++t) nSink += updater.Evaluate();
          },
          [&] {
            for (int t = 0; t < kTicksPerRun; ++t) {
              bool bSame = true;
              // The walk stops at the first difference. Here nothing changes between ticks, so it
              // goes through the full list.
              for (int i = 0; i < composite.GetMemberCount() && bSame; ++i) {
                CZObject* pMember = composite.GetMemberAt(i);
                bSame = pMember && pMember->GetKinematicState() == saved[static_cast<size_t>(i)] &&
                        !pMember->IsShape() && !pMember->IsComposite();
              }
              nSink += bSame ? 7 : 0;
            }
          });
    }
  }
  // Both sides add to nSink, and using it here keeps the compiler from dropping the loops as dead
  // code.
  benchmark::DoNotOptimize(nSink);
  runs.Report(state, "plain_walk");
  state.counters["rebuilds"] = updater.GetCollectCount();
  // The updater lets go while the composite and its members still exist. Members are then taken
  // off from the end, before they are deleted.
  updater.Reset();
  while (composite.GetMemberCount() > 0) composite.RemoveMemberAt(composite.GetMemberCount() - 1);
  for (size_t i = 0; i < objects.size(); ++i) {
    // The object gives up its state before either of the two is deleted.
    objects[i]->SetKinematicState(nullptr);
    delete objects[i];
    delete states[i];
  }
  // compositeState is declared after composite and so destroyed before it; without this call the
  // composite would briefly hold a dangling pointer.
  composite.SetKinematicState(nullptr);
}
// One iteration is enough, as the 31 pairs are repeated inside it.
BENCHMARK(BM_UnchangedTickVsPlainWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
