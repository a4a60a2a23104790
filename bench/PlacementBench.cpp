// Collision-free placement per drag step: the placement engine's IsColliding,
// MoveWithSlide and SweepRotation against 100 and 1000 obstacles (unit boxes
// turned about Z on a plane), beside a plain all-pairs separating-axis loop
// over the same boxes in flat arrays, and FCL's dynamic AABB tree with its
// box-box test when it is installed. The engine's MoveWithSlide is set beside
// the plain loop run as many times as the engine tested poses during the step;
// its SweepRotation beside the same sweep and halving written plainly, trying
// the same turns of a bar with the plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CZFullKS.h"
#include "CZNullObject.h"
#include "CZQuat.h"
#include "CZRandom.h"
#include "SZPlacementEngine.h"
#include "ZBenchPairs.h"

#ifdef QV_HAVE_FCL
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>
#endif

namespace {

constexpr float kTolerance = 0.01f;

// A world box in flat form for the plain loop.
struct SZFlatBox {
  float c[3];
  float axes[3][3];  // rows
  float half[3];
};

float AbsDot(const float* a, const float* b) {
  return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

float Radius(const float* l, const SZFlatBox& b) {
  return AbsDot(l, b.axes[0]) * b.half[0] + AbsDot(l, b.axes[1]) * b.half[1] +
         AbsDot(l, b.axes[2]) * b.half[2];
}

bool Separated(const float* l, const float* d, const SZFlatBox& a, const SZFlatBox& b, float t) {
  const float dist = AbsDot(l, d);
  if (dist < t) return false;
  return Radius(l, a) + Radius(l, b) < dist + t;
}

// The same tolerance rule as the engine's, written plainly.
bool PlainOverlap(const SZFlatBox& a, const SZFlatBox& b, float t) {
  const float d[3] = {b.c[0] - a.c[0], b.c[1] - a.c[1], b.c[2] - a.c[2]};
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < t * t) return true;
  for (int i = 0; i < 3; ++i)
    if (Separated(a.axes[i], d, a, b, t) || Separated(b.axes[i], d, a, b, t)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float* u = a.axes[i];
      const float* v = b.axes[j];
      float l[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const float n = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
      if (n < 1e-10f) continue;
      const float s = 1.0f / std::sqrt(n);
      l[0] *= s, l[1] *= s, l[2] *= s;
      if (Separated(l, d, a, b, t)) return false;
    }
  return true;
}

bool PlainColliding(const SZFlatBox& mover, const std::vector<SZFlatBox>& obstacles) {
  for (const SZFlatBox& o : obstacles)
    if (PlainOverlap(mover, o, kTolerance)) return true;
  return false;
}

SZFlatBox Flat(const CZVector3& centre, float fTurn, const CZVector3& half = CZVector3(0.5f, 0.5f, 0.5f)) {
  CZOri r;
  r.SetEuler(0, 0, fTurn);
  SZFlatBox b;
  for (int i = 0; i < 3; ++i) {
    CZVector3 axis;
    r.GetAxis(i, axis);
    for (int j = 0; j < 3; ++j) b.axes[i][j] = axis.m_fXYZ[j];
    b.c[i] = centre.m_fXYZ[i];
    b.half[i] = half.m_fXYZ[i];
  }
  return b;
}

// N unit boxes at random on a plane of N x 16 square units, and free starts for a mover.
class CZPlacementScene {
 public:
  explicit CZPlacementScene(int n) {
    CZRandom random;
    random.Seed(11, 22, 33);
    auto uniform = [&](float lo, float hi) {
      return lo + (hi - lo) * static_cast<float>(random.Next() / 4294967296.0);
    };
    const float fHalfSide = 2.0f * std::sqrt(static_cast<float>(n));
    for (int i = 0; i < n; ++i) {
      const CZVector3 p(uniform(-fHalfSide, fHalfSide), uniform(-fHalfSide, fHalfSide), 0.0f);
      const float fTurn = uniform(0.0f, 3.14159265f);
      m_Obstacles.push_back(NewBox(p, fTurn));
      m_Flat.push_back(Flat(p, fTurn));
      m_List.Append(m_Obstacles.back().get());
    }
    m_pMover = NewBox(CZVector3(), 0.0f);
    m_Engine.AddMover(m_pMover.get());
    m_Engine.SetObstacles(m_List);
    m_Engine.SetToleranceValue(kTolerance);
    // Free starts: the mover placed where it collides with nothing.
    while (m_Starts.size() < 64) {
      const CZVector3 p(uniform(-fHalfSide, fHalfSide), uniform(-fHalfSide, fHalfSide), 0.0f);
      if (!PlainColliding(Flat(p, 0.0f), m_Flat)) m_Starts.push_back(p);
    }
    m_StartList.Append(&m_Starts[0]);
  }
  ~CZPlacementScene() {
    m_Engine.Clear();
    m_Obstacles.clear();
    m_pMover.reset();
  }

  std::unique_ptr<CZNullObject> NewBox(const CZVector3& p, float fTurn) {
    m_States.emplace_back(new CZFullKS());
    CZFullKS* pState = m_States.back().get();
    pState->SetPosition(p);
    CZOri r;
    r.SetEuler(0, 0, fTurn);
    pState->SetRotation(r);
    std::unique_ptr<CZNullObject> pBox(new CZNullObject());
    pBox->SetFlag(kZObjFlagVisible, true);
    pBox->GetOwnBBox().SetFromPoints(CZVector3(-0.5f, -0.5f, -0.5f), CZVector3(0.5f, 0.5f, 0.5f));
    pBox->SetKinematicState(pState);
    return pBox;
  }
  // The start of step i, as the engine's list of one start.
  CZVector3PtrFArray& StartOf(size_t i) {
    m_StartList.SetAt(0, &m_Starts[i % m_Starts.size()]);
    return m_StartList;
  }

  std::vector<std::unique_ptr<CZFullKS>> m_States;  // after the objects that own places in them
  std::vector<std::unique_ptr<CZNullObject>> m_Obstacles;
  std::unique_ptr<CZNullObject> m_pMover;
  std::vector<SZFlatBox> m_Flat;
  CZObjectPtrFArray m_List;
  std::vector<CZVector3> m_Starts;
  CZVector3PtrFArray m_StartList;
  SZPlacementEngine m_Engine;
};

// The drag step: a move of 0.6 that often runs into a box.
const CZVector3 kStep(0.5f, 0.33f, 0.0f);

void BM_IsColliding(benchmark::State& state) {
  CZPlacementScene scene(static_cast<int>(state.range(0)));
  CZPairedRuns pairs;
  constexpr int kReps = 200;
  size_t i = 0;
  int nSink = 0;
  for (auto _ : state) {
    CZVector3PtrFArray& starts = scene.StartOf(i);
    const SZFlatBox flat = Flat(scene.m_Starts[i % scene.m_Starts.size()], 0.0f);
    ++i;
    scene.m_Engine.PlaceMovers(starts, CZVector3());
    pairs.RunPair(
        [&] {
          for (int k = 0; k < kReps; ++k) nSink += scene.m_Engine.IsColliding() ? 1 : 0;
        },
        [&] {
          for (int k = 0; k < kReps; ++k) nSink += PlainColliding(flat, scene.m_Flat) ? 1 : 0;
        });
  }
  benchmark::DoNotOptimize(nSink);
  pairs.Report(state, "plain_sat");
}

void BM_MoveWithSlide(benchmark::State& state) {
  CZPlacementScene scene(static_cast<int>(state.range(0)));
  // The tests each step costs, counted once beforehand for the plain side.
  std::vector<int64_t> tests(scene.m_Starts.size());
  for (size_t s = 0; s < scene.m_Starts.size(); ++s) {
    const int64_t n0 = scene.m_Engine.GetTestCount();
    CZVector3 move = kStep;
    scene.m_Engine.MoveWithSlide(scene.StartOf(s), move);
    tests[s] = scene.m_Engine.GetTestCount() - n0;
  }
  CZPairedRuns pairs;
  size_t i = 0;
  int nSink = 0;
  double fTests = 0.0, fBlocked = 0.0;
  for (auto _ : state) {
    const size_t s = i++ % scene.m_Starts.size();
    CZVector3PtrFArray& starts = scene.StartOf(s);
    const SZFlatBox flat = Flat(scene.m_Starts[s], 0.0f);
    pairs.RunPair(
        [&] {
          CZVector3 move = kStep;
          nSink += scene.m_Engine.MoveWithSlide(starts, move) ? 1 : 0;
          fBlocked += move == kStep ? 0.0 : 1.0;
        },
        [&] {
          for (int64_t k = 0; k < tests[s]; ++k) nSink += PlainColliding(flat, scene.m_Flat) ? 1 : 0;
        });
    fTests += static_cast<double>(tests[s]);
  }
  benchmark::DoNotOptimize(nSink);
  pairs.Report(state, "plain_sat");
  state.counters["tests_per_step"] = fTests / static_cast<double>(i ? i : 1);
  state.counters["blocked_share"] = fBlocked / static_cast<double>(i ? i : 1);
}

// The turn of a drag step: a quarter turn about Z, in place.
constexpr float kTurn = 1.5707963f;
const CZVector3 kBarHalf(1.5f, 0.2f, 0.5f);

// The engine's sweep of a turn (no angle step: 4 degrees, then halving to 0.1
// degree), written plainly over flat boxes; answers the allowed angle and counts the poses tried.
float PlainSweepTurn(const CZVector3& centre, const std::vector<SZFlatBox>& obstacles, float fTheta,
                     int64_t& nTests) {
  auto blocked = [&](float fAngle) {
    ++nTests;
    return PlainColliding(Flat(centre, fAngle, kBarHalf), obstacles);
  };
  if (blocked(0.0f)) return 0.0f;
  const float fMinStep = fTheta / static_cast<float>(SZPlacementEngine::kMaxSweepSteps);
  const float fStep =
      SZPlacementEngine::kDefaultAngleStep > fMinStep ? SZPlacementEngine::kDefaultAngleStep : fMinStep;
  float fCur = 0.0f, fPrev = 0.0f;
  for (int k = 1; fTheta > fCur; ++k) {
    const float g = fStep * static_cast<float>(k) < fTheta ? fStep * static_cast<float>(k) : fTheta;
    fPrev = fCur;
    fCur = g;
    if (!blocked(g)) continue;
    float a = fPrev, b = fCur;
    while (std::fabs(a - b) >= SZPlacementEngine::kAngleTolerance) {
      const float fMid = (a + b) * 0.5f;
      if (fMid == a || fMid == b) break;
      (blocked(fMid) ? b : a) = fMid;
    }
    return a;
  }
  return fCur;
}

void BM_SweepRotation(benchmark::State& state) {
  CZPlacementScene scene(static_cast<int>(state.range(0)));
  // A bar of 3 x 0.4 x 1 at free starts, turning about its own centre.
  CZFullKS barState;
  CZNullObject bar;
  bar.SetFlag(kZObjFlagVisible, true);
  bar.GetOwnBBox().SetFromPoints(kBarHalf * -1.0f, kBarHalf);
  bar.SetKinematicState(&barState);
  std::vector<CZVector3> starts;
  for (const CZVector3& p : scene.m_Starts)
    if (!PlainColliding(Flat(p, 0.0f, kBarHalf), scene.m_Flat)) starts.push_back(p);
  if (starts.empty()) {
    state.SkipWithError("no free start for the bar");
    return;
  }
  SZPlacementEngine engine;
  engine.SetToleranceValue(kTolerance);
  engine.AddMover(&bar);
  engine.SetObstacles(scene.m_List);
  CZOri turn;
  turn.SetAxisAngle(CZVector3(0, 0, 1), kTurn);
  CZVector3 axis;
  float fTheta = 0.0f;
  turn.GetAxisAngle(axis, fTheta);
  CZQuat identity;
  CZQuatPtrFArray rotations;
  rotations.Append(&identity);
  CZVector3PtrFArray startList;
  startList.Append(&starts[0]);

  CZPairedRuns pairs;
  size_t i = 0;
  double fTests = 0.0, fBlocked = 0.0, fDisagree = 0.0;
  float fSink = 0.0f;
  for (auto _ : state) {
    const size_t s = i++ % starts.size();
    startList.SetAt(0, &starts[s]);
    CZOri allowed;
    int64_t nPlainTests = 0;
    float fPlain = 0.0f;
    const int64_t n0 = engine.GetTestCount();
    pairs.RunPair([&] { engine.SweepRotation(startList, rotations, true, starts[s], 0.0f, turn, allowed); },
                  [&] { fPlain = PlainSweepTurn(starts[s], scene.m_Flat, fTheta, nPlainTests); });
    const int64_t nEngineTests = engine.GetTestCount() - n0;
    CZVector3 a;
    float fAllowed = 0.0f;
    allowed.GetAxisAngle(a, fAllowed);
    fSink += fAllowed + fPlain;
    fTests += static_cast<double>(nEngineTests);
    fBlocked += fAllowed < fTheta - 1e-4f ? 1.0 : 0.0;
    // Both sides must have tried the same poses and found the same turn.
    if (nEngineTests != nPlainTests || std::fabs(fAllowed - fPlain) > 2 * SZPlacementEngine::kAngleTolerance)
      fDisagree += 1.0;
  }
  benchmark::DoNotOptimize(fSink);
  engine.Clear();
  pairs.Report(state, "plain_sat");
  const double n = static_cast<double>(i ? i : 1);
  state.counters["tests_per_step"] = fTests / n;
  state.counters["blocked_share"] = fBlocked / n;
  state.counters["disagree_share"] = fDisagree / n;
}

#ifdef QV_HAVE_FCL
struct SZFCLScene {
  explicit SZFCLScene(CZPlacementScene& scene) {
    auto box = std::make_shared<fcl::Boxd>(1.0, 1.0, 1.0);
    for (const SZFlatBox& b : scene.m_Flat) {
      fcl::Transform3d t = fcl::Transform3d::Identity();
      fcl::Matrix3d m;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = b.axes[c][r];  // the axes are the rotation's columns
      t.linear() = m;
      t.translation() = fcl::Vector3d(b.c[0], b.c[1], b.c[2]);
      m_Objects.emplace_back(new fcl::CollisionObjectd(box, t));
      m_Manager.registerObject(m_Objects.back().get());
    }
    m_Manager.setup();
    m_pMover.reset(new fcl::CollisionObjectd(box, fcl::Transform3d::Identity()));
  }
  bool Colliding(const CZVector3& p) {
    m_pMover->setTranslation(fcl::Vector3d(p.m_fXYZ[0], p.m_fXYZ[1], p.m_fXYZ[2]));
    m_pMover->computeAABB();
    bool bHit = false;
    m_Manager.collide(m_pMover.get(), &bHit,
                      [](fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* pData) {
                        fcl::CollisionRequestd request;
                        fcl::CollisionResultd result;
                        fcl::collide(a, b, request, result);
                        if (result.isCollision()) *static_cast<bool*>(pData) = true;
                        return *static_cast<bool*>(pData);
                      });
    return bHit;
  }
  std::vector<std::unique_ptr<fcl::CollisionObjectd>> m_Objects;
  std::unique_ptr<fcl::CollisionObjectd> m_pMover;
  fcl::DynamicAABBTreeCollisionManagerd m_Manager;
};

void BM_FCLIsColliding(benchmark::State& state) {
  CZPlacementScene scene(static_cast<int>(state.range(0)));
  SZFCLScene fcl(scene);
  CZPairedRuns pairs;
  constexpr int kReps = 200;
  size_t i = 0;
  int nSink = 0;
  for (auto _ : state) {
    const CZVector3 p = scene.m_Starts[i++ % scene.m_Starts.size()];
    const SZFlatBox flat = Flat(p, 0.0f);
    pairs.RunPair(
        [&] {
          for (int k = 0; k < kReps; ++k) nSink += fcl.Colliding(p) ? 1 : 0;
        },
        [&] {
          for (int k = 0; k < kReps; ++k) nSink += PlainColliding(flat, scene.m_Flat) ? 1 : 0;
        });
  }
  benchmark::DoNotOptimize(nSink);
  // Here "engine" is FCL's side.
  pairs.Report(state, "plain_sat");
}
BENCHMARK(BM_FCLIsColliding)->Arg(100)->Arg(1000)->ArgName("obstacles");
#endif

}  // namespace

BENCHMARK(BM_IsColliding)->Arg(100)->Arg(1000)->ArgName("obstacles");
BENCHMARK(BM_MoveWithSlide)->Arg(100)->Arg(1000)->ArgName("obstacles");
BENCHMARK(BM_SweepRotation)->Arg(100)->Arg(1000)->ArgName("obstacles");

BENCHMARK_MAIN();
