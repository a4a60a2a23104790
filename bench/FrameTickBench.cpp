// The frame loop's overhead: an idle tick over 10k enabled processors of which
// none is due, and a full evaluation of 10k, each against a plain loop over the
// same processor array.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "CZClock.h"
#include "CZFramework.h"
#include "CZProcessor.h"
#include "CZUpdateGraph.h"
#include "CZUpdateScheduler.h"

namespace {

constexpr int kProcessors = 10000;

class CZBenchProcessor : public CZProcessor {
 public:
  int32_t GetClassID() const override { return 1060; }
  void* GetSelf() override { return this; }
  bool NeedsUpdate() override { return m_bDue; }
  int Evaluate() override {
    benchmark::DoNotOptimize(++m_nCount);
    return 7;
  }
  bool m_bDue = false;
  int m_nCount = 0;
};

struct SZWorld {
  explicit SZWorld(bool bDue) {
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    for (int i = 0; i < kProcessors; ++i) {
      m_Procs.push_back(std::make_unique<CZBenchProcessor>());
      m_Procs.back()->m_bDue = bDue;
      m_pFramework->GetScheduler()->AddProcessor(m_Procs.back().get(), true);
    }
    // The first pass orders the graph and clears the pending flags.
    m_pFramework->GetScheduler()->GetUpdateGraph()->FullPass(m_pFramework.get());
  }
  ~SZWorld() {
    for (auto& p : m_Procs) m_pFramework->GetScheduler()->RemoveProcessor(p.get());
    m_pFramework->Teardown();
  }
  std::unique_ptr<CZFramework> m_pFramework;
  std::vector<std::unique_ptr<CZBenchProcessor>> m_Procs;
};

// The yardstick: the same test of each processor of the world's own array, in array order.
void PlainLoop(benchmark::State& state, bool bDue) {
  SZWorld world(bDue);
  std::vector<CZProcessor*> array;
  for (auto& p : world.m_Procs) array.push_back(p.get());
  for (auto _ : state) {
    for (CZProcessor* p : array)
      if (p->IsEnabled() && (p->IsEvaluationPending() || p->GetAlwaysEvaluate() || p->NeedsUpdate()))
        p->Evaluate();
  }
}

// The clock moves, so every tick walks the graph; no processor is due.
void BM_IdleTick(benchmark::State& state) {
  SZWorld world(false);
  CZClock* pClock = world.m_pFramework->GetUniverseClock();
  pClock->SetParamBool(kZParamClockRunning, true);
  pClock->SetParamBool(kZParamClockLoop, false);
  CZUpdateScheduler* pScheduler = world.m_pFramework->GetScheduler();
  float fStart = 1.0f;
  for (auto _ : state) {
    fStart = fStart == 1.0f ? 2.0f : 1.0f;
    pClock->SetTime(fStart);
    pScheduler->OnTimer(0.001f, true);
  }
  pClock->SetParamBool(kZParamClockRunning, false);
}
BENCHMARK(BM_IdleTick);

void BM_IdlePlainLoop(benchmark::State& state) {
  PlainLoop(state, false);
}
BENCHMARK(BM_IdlePlainLoop);

void BM_FullEvaluation(benchmark::State& state) {
  SZWorld world(true);
  CZUpdateGraph* pGraph = world.m_pFramework->GetScheduler()->GetUpdateGraph();
  for (auto _ : state) pGraph->FullPass(world.m_pFramework.get());
}
BENCHMARK(BM_FullEvaluation);

void BM_FullPlainLoop(benchmark::State& state) {
  PlainLoop(state, true);
}
BENCHMARK(BM_FullPlainLoop);

}  // namespace

BENCHMARK_MAIN();
