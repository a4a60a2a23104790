// Photon tracing on one thread in a scene of about 10^6 faces (an open box of
// four waved sheets with a point light inside): photon rays per second set
// against the scene tree's own rate for random rays in the same scene, timed
// in alternate pairs in one process; ratio = photon rate / random-ray rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "CZLight.h"
#include "CZRTLight.h"
#include "CZRandom.h"
#include "CZRayTracer.h"
#include "SZRTIrradianceGrid.h"
#include "ZBenchPairs.h"
#include "ZBenchRTScene.h"

namespace {

// Shared by the wall angles and the random ray directions.
constexpr float kPi = 3.14159265358979323846f;

void PhotonsVsRandomRays(benchmark::State& state) {
  SZBenchRTScene scene(false);
  const float s = 5.0f;
  CZOri wall;
  // A floor and three walls of 250632 faces each, all facing the inside.
  scene.AddShape(scene.Sheet(354, s), CZVector3(0, 0, 0), CZOri());
  wall.SetEuler(kPi / 2.0f, 0, 0);
  scene.AddShape(scene.Sheet(354, s), CZVector3(0, s, s), wall);
  wall.SetEuler(-kPi / 2.0f, 0, 0);
  scene.AddShape(scene.Sheet(354, s), CZVector3(0, -s, s), wall);
  wall.SetEuler(0, kPi / 2.0f, 0);
  scene.AddShape(scene.Sheet(354, s), CZVector3(-s, 0, s), wall);
  CZPointLight* pLight = new CZPointLight();
  pLight->SetKinematicState(scene.State(CZVector3(0, 0, s), CZOri()));
  pLight->SetRadius(10.0f);
  scene.m_pFramework->AddObject(pLight, 0);

  CZRayTracer tracer;
  tracer.Configure(scene.m_pFramework.get());
  tracer.SetCameraAndSize(64, 64, scene.m_pCamera);
  tracer.BuildShapeList();
  tracer.BuildMeshes();
  tracer.BuildMeshTrees();
  tracer.BuildSceneTree();
  tracer.ComputeSceneMeasures();
  // Matched by CloseMeshes after the loop; both timed sides trace between the two calls.
  tracer.OpenMeshes();
  int64_t nFaces = 0;
  for (const CZRTMesh* pMesh : tracer.GetMeshes()) nFaces += pMesh->GetBuildItemCount();
  if (nFaces < 1000000) state.SkipWithError("the scene has too few faces");

  CZRTLight light(pLight, false);
  light.Setup(nullptr, 4.0f, tracer.GetSceneSpan(), 0.0f);
  light.SetPhotonShare(light.m_fMeanPower, 5000);
  CZRTTaskData_Traversal traversal;
  // The depth is read only after BuildMeshTrees has run. Both sides use this one traversal in
  // turn, which works because they run one after the other on the same thread.
  traversal.SizeStacks(64, static_cast<uint32_t>(tracer.GetMaxMeshTreeDepth()) + 8);
  std::vector<CZRTLight*> lights{&light};
  SZRTIrradianceGrid grid;
  grid.m_nMaxBounces = 4;
  CZBox3D box = tracer.GetSceneTree().GetBox();
  CZRandom random;
  const int kRandomRays = 20000;
  int64_t nPhotonRays = 0;
  std::vector<double> photonRates, randomRates, ratios;
  int64_t nRandomHits = 0;
  auto photons = [&] {
    // Starts the light's count again, so that each run begins from the same point as the first.
    light.m_nEmitted = 0;
    grid.Begin(tracer, lights, traversal, tracer.GetEpsilon(), 4.0f);
    grid.TracePhotons(light, 1 << 30);
    // Assigned, not added: this is the count of the latest run, and the rate below divides it by
    // that run's time alone.
    nPhotonRays = grid.m_nPhotonRays;
  };
  auto rays = [&] {
    // The generator is not seeded again between runs, so each run goes on along the sequence with
    // fresh rays.
    for (int i = 0; i < kRandomRays; ++i) {
      auto u = [&] { return static_cast<float>(random.Next() * (1.0 / 4294967296.0)); };
      CZVector3 origin(box.m_Min[0] + u() * (box.m_Max[0] - box.m_Min[0]),
                       box.m_Min[1] + u() * (box.m_Max[1] - box.m_Min[1]),
                       box.m_Min[2] + u() * (box.m_Max[2] - box.m_Min[2]));
      // Uniform z and phi spread the directions evenly over the sphere. For draws of 0.25 and 0, z
      // is 0.5, phi is 0 and q is 0.866. The max keeps rounding from handing sqrt a negative
      // number.
      float z = 1.0f - 2.0f * u(), phi = 2.0f * kPi * u(), q = std::sqrt(std::max(0.0f, 1.0f - z * z));
      SZRay ray;
      ray.Set(origin, CZVector3(q * std::cos(phi), q * std::sin(phi), z), 0.0f, 1e30f);
      ray.m_fNearest = 1e30f;
      SZRayHit hit;
      // The hits add up over all runs, so the check after the loop can tell whether the random
      // rays met the scene.
      nRandomHits += tracer.GetSceneTree().IntersectNearest(ray, false, traversal.m_Query, &hit) ? 1 : 0;
    }
  };
  int nPair = 0;
  for (auto _ : state) {
    SZPairTimes t0, t1, t2;
    double fPhotonSeconds, fRandomSeconds;
    // Even pairs run the photons first and odd pairs the random rays, so warm caches or a drifting
    // clock speed do not favour one side. The middle reading ends one side and starts the other.
    if (nPair++ % 2 == 0) {
      t0 = ZPairNow();
      photons();
      t1 = ZPairNow();
      rays();
      t2 = ZPairNow();
      fPhotonSeconds = t1.m_fCpu - t0.m_fCpu;
      fRandomSeconds = t2.m_fCpu - t1.m_fCpu;
    } else {
      t0 = ZPairNow();
      rays();
      t1 = ZPairNow();
      photons();
      t2 = ZPairNow();
      fRandomSeconds = t1.m_fCpu - t0.m_fCpu;
      fPhotonSeconds = t2.m_fCpu - t1.m_fCpu;
    }
    // A clock too coarse to see a run would give a division by zero. The whole pair is dropped, so
    // the three lists stay equally long.
    if (fPhotonSeconds <= 0.0 || fRandomSeconds <= 0.0) continue;
    photonRates.push_back(static_cast<double>(nPhotonRays) / fPhotonSeconds);
    randomRates.push_back(kRandomRays / fRandomSeconds);
    // The ratio is taken within the pair, where both sides met similar conditions. 20000 photon
    // rays in 0.02 s against 20000 random rays in 0.01 s give 0.5.
    ratios.push_back(photonRates.back() / randomRates.back());
  }
  tracer.CloseMeshes();
  if (nPhotonRays == 0 || nRandomHits == 0) state.SkipWithError("no rays hit the scene");
  state.counters["faces"] = static_cast<double>(nFaces);
  state.counters["photon_rays_per_s"] = ZMedian(photonRates);
  state.counters["random_rays_per_s"] = ZMedian(randomRates);
  // The median of the pairs' ratios, which need not equal the quotient of the two median rates
  // above.
  state.counters["ratio"] = ZMedian(ratios);
  // Reported beside the ratio for the reader; nothing here compares the two.
  state.counters["goal"] = 0.5;
  state.counters["photon_rays"] = static_cast<double>(nPhotonRays);
}

}  // namespace

BENCHMARK(PhotonsVsRandomRays)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
