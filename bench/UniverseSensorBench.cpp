// The universe-sensor pass of a tick over 1,000 and 10,000 sensors, half
// proximity sensors (two states each) and half parameter-change sensors (a
// state's x position), against a plain loop of the same distance and
// comparison tests over the same states.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInteractionMgr.h"
#include "CZParamChangeSensor.h"
#include "CZProximitySensor.h"

namespace {

struct SZSensorWorld {
  explicit SZSensorWorld(int nSensors) {
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    int nPairs = nSensors / 2;
    for (int i = 0; i < 2 * nPairs; ++i) {
      m_States.push_back(std::make_unique<CZFullKS>());
      // Every other pair is within the distance.
      float x = (i % 2 == 0) ? 0.0f : ((i / 2) % 2 == 0 ? 0.5f : 2.0f);
      m_States.back()->SetPosition(CZVector3(x, static_cast<float>(i - i % 2), 0.0f));
    }
    CZInteractionMgr* pMgr = m_pFramework->GetInteractionMgr();
    for (int i = 0; i < nPairs; ++i) {
      m_Proximity.push_back(std::make_unique<CZProximitySensor>());
      m_Proximity.back()->SetParamFloat(kZParamProximityDistance, 0, 1.0f);
      m_Proximity.back()->SetStates(m_States[2 * i].get(), m_States[2 * i + 1].get());
      pMgr->AddSensor(m_Proximity.back().get());
      m_Change.push_back(std::make_unique<CZParamChangeSensor>());
      m_Change.back()->SetParamFloat(kZParamChangeTolerance, 0, 0.25f);
      m_Change.back()->Watch(m_States[2 * i + 1].get(), kZParamKSPositionX, 0);
      pMgr->AddSensor(m_Change.back().get());
    }
    pMgr->StartUserInteractions();
    // The first pass takes the inside flags and the reported values.
    pMgr->Housekeep();
  }
  ~SZSensorWorld() {
    CZInteractionMgr* pMgr = m_pFramework->GetInteractionMgr();
    for (auto& p : m_Proximity) {
      pMgr->RemoveSensor(p.get());
      p->Reset();
    }
    for (auto& p : m_Change) {
      pMgr->RemoveSensor(p.get());
      p->Reset();
    }
    m_pFramework->Teardown();
  }
  std::unique_ptr<CZFramework> m_pFramework;
  std::vector<std::unique_ptr<CZFullKS>> m_States;
  std::vector<std::unique_ptr<CZProximitySensor>> m_Proximity;
  std::vector<std::unique_ptr<CZParamChangeSensor>> m_Change;
};

void BM_UniverseSensorPass(benchmark::State& state) {
  SZSensorWorld world(static_cast<int>(state.range(0)));
  CZInteractionMgr* pMgr = world.m_pFramework->GetInteractionMgr();
  for (auto _ : state) pMgr->Housekeep();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UniverseSensorPass)->Arg(1000)->Arg(10000);

// The yardstick: the same strict distance test and tolerance comparison over
// the same states, with inside flags and reported values in plain arrays.
void BM_PlainLoop(benchmark::State& state) {
  SZSensorWorld world(static_cast<int>(state.range(0)));
  size_t nPairs = world.m_Proximity.size();
  std::vector<char> inside(nPairs, 0);
  std::vector<float> reported(nPairs, 0.0f);
  for (size_t i = 0; i < nPairs; ++i) reported[i] = world.m_States[2 * i + 1]->GetPosition()[0];
  int nEdges = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < nPairs; ++i) {
      const CZFullKS& a = *world.m_States[2 * i];
      const CZFullKS& b = *world.m_States[2 * i + 1];
      bool bIn = 1.0f > (b.GetPosition() - a.GetPosition()).Length();
      if (bIn != (inside[i] != 0)) {
        inside[i] = bIn;
        ++nEdges;
      }
      float x = b.GetPosition()[0];
      if (std::fabs(x - reported[i]) > 0.25f) {
        reported[i] = x;
        ++nEdges;
      }
    }
    benchmark::DoNotOptimize(nEdges);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoop)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
