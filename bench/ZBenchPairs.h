// Paired timing for the benchmarks that set the engine beside a plain
// yardstick: both sides run in turn in one process, the side that goes first
// alternating from pair to pair, and the figures are medians of the pairs, so
// that a load that comes and goes falls on both sides alike.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

struct SZPairTimes {
  double m_fWall = 0.0;
  double m_fCpu = 0.0;  // the process's, every thread of it (GL drivers draw on their own threads)
};

inline SZPairTimes ZPairNow() {
  timespec wall{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &wall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {wall.tv_sec + wall.tv_nsec * 1e-9, cpu.tv_sec + cpu.tv_nsec * 1e-9};
}

inline double ZMedian(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Times of the two sides, pair by pair.
class CZPairedRuns {
 public:
  // Runs one pair: the engine's side and the yardstick's, in the order the pair's number gives.
  template <class FEngine, class FPlain>
  void RunPair(FEngine&& engine, FPlain&& plain) {
    SZPairTimes e{}, p{};
    auto time = [](auto&& f, SZPairTimes& out) {
      SZPairTimes t0 = ZPairNow();
      f();
      SZPairTimes t1 = ZPairNow();
      out.m_fWall = t1.m_fWall - t0.m_fWall;
      out.m_fCpu = t1.m_fCpu - t0.m_fCpu;
    };
    if (m_Engine.size() % 2 == 0) {
      time(engine, e);
      time(plain, p);
    } else {
      time(plain, p);
      time(engine, e);
    }
    m_Engine.push_back(e);
    m_Plain.push_back(p);
  }
  size_t GetCount() const { return m_Engine.size(); }
  // The median over the pairs of the engine's CPU time over the yardstick's.
  double MedianCpuRatio() const {
    std::vector<double> r;
    for (size_t i = 0; i < m_Engine.size(); ++i)
      if (m_Plain[i].m_fCpu > 0.0) r.push_back(m_Engine[i].m_fCpu / m_Plain[i].m_fCpu);
    return ZMedian(r);
  }
  // Medians of each side (ms) and of the pairs' ratios, CPU and wall, as counters of the run.
  void Report(benchmark::State& state, const std::string& sPlain = "plain") const {
    std::vector<double> eCpu, pCpu, eWall, pWall, rCpu, rWall;
    for (size_t i = 0; i < m_Engine.size(); ++i) {
      eCpu.push_back(m_Engine[i].m_fCpu * 1e3);
      pCpu.push_back(m_Plain[i].m_fCpu * 1e3);
      eWall.push_back(m_Engine[i].m_fWall * 1e3);
      pWall.push_back(m_Plain[i].m_fWall * 1e3);
      if (m_Plain[i].m_fCpu > 0.0) rCpu.push_back(m_Engine[i].m_fCpu / m_Plain[i].m_fCpu);
      if (m_Plain[i].m_fWall > 0.0) rWall.push_back(m_Engine[i].m_fWall / m_Plain[i].m_fWall);
    }
    state.counters["engine_cpu_ms"] = ZMedian(eCpu);
    state.counters[sPlain + "_cpu_ms"] = ZMedian(pCpu);
    state.counters["ratio_cpu"] = ZMedian(rCpu);
    state.counters["engine_wall_ms"] = ZMedian(eWall);
    state.counters[sPlain + "_wall_ms"] = ZMedian(pWall);
    state.counters["ratio_wall"] = ZMedian(rWall);
    state.counters["pairs"] = static_cast<double>(m_Engine.size());
  }

 private:
  std::vector<SZPairTimes> m_Engine;
  std::vector<SZPairTimes> m_Plain;
};
