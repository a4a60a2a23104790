// One million two-bone solves: the chain updater's analytic solve beside the
// bare law-of-cosines solve written with Eigen in double precision (the same
// angles, the same frame, no engine types), timed in pairs in one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CZKineChainUpdater.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "ZBenchPairs.h"

#ifdef QV_HAVE_EIGEN
#include <Eigen/Geometry>
#endif

namespace {

constexpr int kSolves = 1000000;
constexpr double kPi = 3.14159265358979323846;

// The rest pose handed to the solver: joint points P0, P1 and P2, the frame R0 whose z axis is the
// hinge, and the bend at P1 in radians. Keep m_fRest in step with the points, because both are
// passed to the solve.
struct SZArm {
  CZVector3 m_P0, m_P1, m_P2;
  CZOri m_R0;
  float m_fRest = 1.0f;
};

// A rest pose bent by the rest angle in the plane of a turned hinge.
SZArm Arm() {
  SZArm arm;
  arm.m_R0.SetAxisAngle(CZVector3(0.3f, 1.0f, 0.2f), 0.7f);
  CZVector3 x, y;
  arm.m_R0.GetXAxis(x);
  arm.m_R0.GetYAxis(y);
  arm.m_P0.Set(0.5f, 1.0f, -0.25f);
  arm.m_P1 = arm.m_P0 + x * 1.2f;
  // With x as the direction of the first bone, the second leaves P1 turned by m_fRest towards y.
  // That gives lengths 1.2 and 0.8, both bones square to the hinge axis z.
  arm.m_P2 = arm.m_P1 + (x * std::cos(arm.m_fRest) + y * std::sin(arm.m_fRest)) * 0.8f;
  return arm;
}

const std::vector<CZVector3>& Targets() {
  static std::vector<CZVector3> targets = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<CZVector3> v(kSolves);
    for (CZVector3& t : v) t.Set(d(rng), d(rng), d(rng));
    return v;
  }();
  return targets;
}

// Summing the pin angle and the quaternion's w gives the solves a visible result, so they can't be
// optimised away. A target the solver rejects adds nothing.
double SolveAll(const SZArm& arm) {
  double sum = 0.0;
  CZOri r;
  float fPin = 0.0f;
  for (const CZVector3& t : Targets())
    if (ZSolveTwoBone(arm.m_P0, arm.m_R0, arm.m_P1, arm.m_P2, t, arm.m_fRest, r, fPin))
      sum += double(fPin) + double(r.GetQuat().m_fW);
  return sum;
}

void BM_TwoBoneSolve(benchmark::State& state) {
  const SZArm arm = Arm();
  for (auto _ : state) benchmark::DoNotOptimize(SolveAll(arm));
  state.SetItemsProcessed(state.iterations() * kSolves);
#ifdef QV_HAVE_EIGEN
  using Eigen::Vector3d;
  const Vector3d p0(arm.m_P0[0], arm.m_P0[1], arm.m_P0[2]);
  const Vector3d p1(arm.m_P1[0], arm.m_P1[1], arm.m_P1[2]);
  const Vector3d p2(arm.m_P2[0], arm.m_P2[1], arm.m_P2[2]);
  CZVector3 z;
  arm.m_R0.GetZAxis(z);
  const Vector3d n(z[0], z[1], z[2]);
  const double rest = arm.m_fRest;
  auto bare = [&] {
    double sum = 0.0;
    for (const CZVector3& target : Targets()) {
      const Vector3d t(target[0], target[1], target[2]);
      const double l1 = (p1 - p0).norm(), l2 = (p2 - p1).norm();
      const Vector3d d = t - p0, a = p2 - p0;
      const double dd = d.norm();
      // Written as a negation so that a NaN distance is skipped along with zero, which would
      // otherwise divide below.
      if (!(dd > 0.0)) continue;
      double t1 = 0.0, t2 = 0.0;
      // From 2.0 outwards both angles stay 0. Nearer than 0.4 no triangle closes, so the clamp is
      // needed: at dd = 0.2 the first cosine comes to 1.75 and acos would return NaN.
      if (dd < l1 + l2) {
        t1 = std::acos(std::clamp((l2 * l2 - l1 * l1 - dd * dd) / (-2.0 * dd * l1), -1.0, 1.0));
        t2 = std::acos(std::clamp((dd * dd - l1 * l1 - l2 * l2) / (-2.0 * l1 * l2), -1.0, 1.0)) - kPi;
        // acos minus pi lies between -pi and 0, so a rest angle in these ranges, such as 1.0,
        // needs both signs flipped to bend the same way.
        if ((rest > 0.0 && rest < kPi) || (rest > -2 * kPi && rest < -kPi)) {
          t1 = -t1;
          t2 = -t2;
        }
      }
      const Vector3d r = (Eigen::AngleAxisd(t1, n) * a).normalized();
      Eigen::Matrix3d s;
      s.col(0) = r;
      s.col(1) = n.cross(r);
      s.col(2) = n;
      // The shortest swing from the rest chord to the target direction is applied after the frame
      // built from r and n.
      const Eigen::Quaterniond q = Eigen::Quaterniond::FromTwoVectors(a, d) * Eigen::Quaterniond(s);
      sum += t2 + q.w();
    }
    return sum;
  };
  CZPairedRuns runs;
  for (int k = 0; k < 7; ++k)
    runs.RunPair([&] { benchmark::DoNotOptimize(SolveAll(arm)); }, [&] { benchmark::DoNotOptimize(bare()); });
  runs.Report(state, "eigen");
#endif
}
BENCHMARK(BM_TwoBoneSolve)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
