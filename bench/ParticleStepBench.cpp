// One step of 5,000 live particles with 0, 1 and 8 force fields, beside a plain
// structure-of-arrays loop doing the same integration and the same pushes. The
// two sides run in alternate pairs in one process; the figures are medians.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CZClock.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMeshCube.h"
#include "CZParticleSimulator.h"
#include "CZParticleSystem.h"
#include "CZShape.h"
#include "ZBenchPairs.h"

namespace {

constexpr int kParticles = 5000;
constexpr float kDt = 0.001f;
// Twenty steps of 0.001 s advance 0.02 s a run, so 15 runs cover 0.3 s. That is short beside the
// 40 s minimum life set below, so the population hardly changes while it is measured.
constexpr int kStepsPerRun = 20;

struct SZParticleWorld {
  explicit SZParticleWorld(int nFields) {
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    CZClock* pClock = m_pFramework->GetUniverseClock();
    pClock->SetParamFloat(kZParamClockEnd, 0, 1e6f);
    pClock->SetParamBool(kZParamClockRunning, true);
    m_Emitter.SetKinematicState(&m_EmitterState);
    m_Emitter.SetGeometry(&m_System);
    // 100 per second living 40 to 50 s: 5,000 slots, all filled by the first step.
    m_System.SetParamFloat(kZParamParticleRate, 0, 100.0f);
    m_System.SetParamFloat(kZParamParticleLongestLife, 0, 50.0f);
    m_System.SetParamFloat(kZParamParticleShortestLife, 0, 40.0f);
    m_Simulator.SetUniverseMgr(m_pFramework.get());
    m_Simulator.BindParticleSystem(&m_System);
    m_Cube.Generate();
    for (int f = 0; f < nFields; ++f) {
      m_FieldStates.push_back(std::make_unique<CZFullKS>());
      m_Fields.push_back(std::make_unique<CZShape>());
      // The fields stand in a row 0.3 apart at height 1, from x = -1.0 to x = 1.1 when there are
      // eight. They share one cube mesh and differ only in their kinematic states.
      m_FieldStates.back()->SetPosition(CZVector3(0.3f * f - 1.0f, 1.0f, 0.0f));
      m_FieldStates.back()->SetScale(CZVector3(2, 2, 2));
      m_Fields.back()->SetKinematicState(m_FieldStates.back().get());
      m_Fields.back()->SetGeometry(&m_Cube);
      m_Simulator.AddField(m_Fields.back().get());
    }
    m_Simulator.OnActivate();
    // At 100 per second a step of 0.001 s earns only a tenth of a particle. Presetting the
    // accumulator lets the first Step emit the whole population, which has to exist before
    // SZPlainParticles copies it.
    m_Simulator.SetAccumulator(static_cast<float>(kParticles));
    Step();
  }
  ~SZParticleWorld() {
    // The simulator is reset while its fields are still whole. The shapes then let go of the cube
    // and the particle system, which are members here, before the framework is torn down.
    m_Simulator.Reset();
    for (auto& pShape : m_Fields) pShape->SetGeometry(nullptr);
    m_Emitter.SetGeometry(nullptr);
    m_pFramework->Teardown();
  }
  void Step() {
    m_fTime += kDt;
    m_pFramework->GetUniverseClock()->SetTime(m_fTime);
    m_Simulator.Evaluate();
  }

  std::unique_ptr<CZFramework> m_pFramework;
  CZFullKS m_EmitterState;
  CZShape m_Emitter;
  CZParticleSystem m_System;
  CZParticleSimulator m_Simulator;
  CZMeshCube m_Cube;
  // Members are destroyed in reverse order, so the states must stay declared before the shapes
  // that point to them.
  std::vector<std::unique_ptr<CZFullKS>> m_FieldStates;
  std::vector<std::unique_ptr<CZShape>> m_Fields;
  float m_fTime = 0.0f;
};

// The yardstick: the particles' state in separate arrays, the fields' spheres known.
struct SZPlainParticles {
  // Starts from the simulator's own particles so that both sides integrate the same population. It
  // must run after the world's first step, when the slots are filled.
  explicit SZPlainParticles(SZParticleWorld& world) {
    const SZParticle* p = world.m_Simulator.GetParticles();
    for (int i = 0; i < world.m_Simulator.GetParticleSlotCount(); ++i) {
      for (int k = 0; k < 3; ++k) {
        pos[k].push_back(p[i].m_Position[k]);
        vel[k].push_back(p[i].m_Velocity[k]);
        force[k].push_back(0.0f);
        field[k].push_back(0.0f);
      }
      age.push_back(p[i].m_fAge);
      life.push_back(p[i].m_fLifetime);
      angle.push_back(p[i].m_fAngle);
      spin.push_back(p[i].m_fRotationSpeed);
    }
    for (auto& pShape : world.m_Fields) {
      const float* pSphere = pShape->GetBSphere();
      spheres.push_back({pSphere[0], pSphere[1], pSphere[2], pSphere[3]});
    }
  }
  void Step() {
    const size_t n = age.size();
    for (size_t i = 0; i < n; ++i) {
      if (age[i] >= life[i]) continue;
      float f[3];
      for (int k = 0; k < 3; ++k) {
        // Adds a downward pull of 1 and half of the field push. That push was gathered at the end
        // of the previous step and is cleared once used, so a field acts one step late.
        f[k] = force[k][i] + (k == 1 ? -1.0f : 0.0f) + 0.5f * field[k][i];
        field[k][i] = 0.0f;
        // The position moves by the old velocity, which is updated only afterwards. Swapping the
        // two lines would change the integration.
        pos[k][i] += kDt * vel[k][i];
        vel[k][i] += kDt * f[k];
        force[k][i] = 0.0f;
      }
      age[i] += kDt;
      angle[i] += kDt * spin[i];
      if (angle[i] > 360.0f) angle[i] -= 360.0f;
    }
    for (const auto& s : spheres)
      for (size_t i = 0; i < n; ++i) {
        const float dx = pos[0][i] - s[0], dy = pos[1][i] - s[1], dz = pos[2][i] - s[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Skips particles outside the sphere, and those exactly at its centre, where the division
        // by d would fail.
        if (!(d < s[3]) || d <= 0.0f) continue;
        // Dividing by d turns the offset into a direction, so the push is 350 times the depth
        // inside the sphere. With radius 2 and d = 0.5, k is 1050 and the push 525, or 350 * 1.5.
        const float k = 350.0f * (s[3] - d) / d;
        field[0][i] += dx * k;
        field[1][i] += dy * k;
        field[2][i] += dz * k;
        bodyForce += k;
      }
  }
  std::vector<float> pos[3], vel[3], force[3], field[3], age, life, angle, spin;
  std::vector<std::vector<float>> spheres;
  float bodyForce = 0.0f;
};

void BM_ParticleStep(benchmark::State& state) {
  // The world has to be built first, since the plain copy reads its particles and the bounding
  // spheres of its fields.
  SZParticleWorld world(static_cast<int>(state.range(0)));
  SZPlainParticles plain(world);
  CZPairedRuns runs;
  for (auto _ : state) {
    runs.RunPair(
        [&] {
          for (int s = 0; s < kStepsPerRun; ++s) world.Step();
        },
        [&] {
          for (int s = 0; s < kStepsPerRun; ++s) plain.Step();
          benchmark::DoNotOptimize(plain.bodyForce);
        });
  }
  runs.Report(state, "soa");
  state.counters["live"] = static_cast<double>(world.m_Simulator.GetParticleSlotCount());
}
BENCHMARK(BM_ParticleStep)->Arg(0)->Arg(1)->Arg(8)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
