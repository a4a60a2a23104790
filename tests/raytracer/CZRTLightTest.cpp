/*
 * Checks how the ray tracer's lights give off light, shadow rays and photons, and how the photons'
 * light is gathered in a grid of direction bins. Light tests wrap a framework light or an emitting
 * shape in a CZRTLight and call Setup before asking it for anything; SetPhotonShare comes after
 * that, because it works from the mean power Setup leaves. Grid tests call Begin, Deposit, Finish
 * and Lookup in that order. Tests of the whole path configure a CZRayTracer on a small scene, run
 * Start to the end and then read its light list and grid.
 */
#include "CZRTLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZHaltonSampler.h"
#include "CZLight.h"
#include "CZRTShape.h"
#include "CZRayTracer.h"
#include "CZViewerMgr.h"
#include "SZRTIrradianceGrid.h"
#include "ZRTShapeScene.h"
#include "ZStartViewerServices.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// A point light whose range is its radius parameter, without a source radius.
CZPointLight* AddPointLight(CZRTShapeScene& scene, const CZVector3& position, float fRange) {
  CZPointLight* pLight = new CZPointLight();
  pLight->SetKinematicState(scene.AddState(position));
  // The light takes its place from a kinematic state, so a test moves it through that state.
  // SetRadius is the range only; the disc that area samples start from comes from SetSourceRadius,
  // which stays unset here.
  pLight->SetRadius(fRange);
  scene.m_Framework.AddObject(pLight, 0);
  return pLight;
}

// A light-emitting material.
CZMaterial* AddGlow(CZRTShapeScene& scene) {
  CZMaterial* pGlow = scene.AddMaterial();
  pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 1.0f);
  pGlow->SetParamFloat(kZParamMatEmissionRange, 0, 5.0f);
  pGlow->SetParamBool(kZParamMatEmitsLight, true);
  return pGlow;
}

bool AllFinite(const std::vector<float>& values) {
  // An empty vector passes, so a caller that needs data has to check for it separately.
  for (float f : values)
    if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

class CZRTLightTest : public ::testing::Test {
 protected:
  // The services are started before any scene exists. RunPhotons makes the same call itself, since
  // its tests are plain TESTs without this fixture.
  void SetUp() override { ZStartViewerServices(); }
};

// The list holds 29 entries. With 30 eligible lights it is full before an emitting shape gets a
// turn; with 27 there is room for exactly the two emitters.
TEST_F(CZRTLightTest, TheListTakesTheFirst29LightsBeforeAnyEmitter) {
  CZRTShapeScene scene;
  ASSERT_NE(CZViewerMgr::Of(&scene.m_Framework), nullptr);
  CZMaterial* pGlow = AddGlow(scene);
  std::vector<CZShape*> emitters;
  // The emitters join the scene before the lights, so a list built simply in order of insertion
  // would fail this test.
  for (int i = 0; i < 2; ++i)
    emitters.push_back(scene.AddShape(scene.AddCube(0.5f), CZVector3(i * 2.0f, 0, 0), pGlow));
  std::vector<CZPointLight*> lights;
  for (int i = 0; i < 30; ++i) lights.push_back(AddPointLight(scene, CZVector3(0, 0, 5.0f + i), 10.0f));
  // An off light and a faint one are not eligible.
  CZPointLight* pOff = AddPointLight(scene, CZVector3(0, 0, 1), 10.0f);
  pOff->SetOn(false);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  // With this large time budget one Start finishes the image and returns 7. With a budget of 0 it
  // returns 10 while work remains, as RunPhotons uses it.
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 29u);
  for (const CZRTLight* pLight : tracer.GetLights()) EXPECT_FALSE(pLight->m_bFromShape);
  int nMarked = 0;
  // One of the 30 lights stays unmarked. The count does not say which, so the steps below ask the
  // marks instead of assuming an index.
  for (CZPointLight* pLight : lights) nMarked += pLight->HasRTMark(kZRTMarkLight) ? 1 : 0;
  EXPECT_EQ(nMarked, 29);
  EXPECT_FALSE(pOff->HasRTMark(kZRTMarkLight));
  EXPECT_FALSE(emitters[0]->HasRTMark(kZRTMarkLight));

  // With three lights fewer, both emitters come after the 27 lights.
  int nTakenGone = 0;
  for (int i = 0; i < 3; ++i) {
    // The mark is read before the light is deleted, as the pointer must not be used afterwards. Of
    // these three lights, two or three were in the list, depending on which light was left out.
    nTakenGone += lights[i]->HasRTMark(kZRTMarkLight) ? 1 : 0;
    scene.m_Framework.DeleteObject(lights[i], false);
  }
  // The records of the deleted lights lost their sources; the next image
  // rebuilds the list without them.
  int nGone = 0;
  // The tracer's records outlive the lights they were made from: GetSource turns null and the
  // record stays in the list, so code that walks the list between images has to allow for that.
  for (const CZRTLight* pLight : tracer.GetLights()) nGone += pLight->GetSource() ? 0 : 1;
  EXPECT_GT(nTakenGone, 0);
  EXPECT_EQ(nGone, nTakenGone);
  tracer.ForceRedraw(true, 0);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  tracer.BuildLightList();
  // 30 - 3 = 27 lights plus 2 emitters make 29 again, the same size as before. Only the flags at
  // 26, 27 and 28 show that the list was rebuilt and where the lights end.
  ASSERT_EQ(tracer.GetLights().size(), 29u);
  EXPECT_TRUE(tracer.GetLights()[27]->m_bFromShape);
  EXPECT_TRUE(tracer.GetLights()[28]->m_bFromShape);
  EXPECT_FALSE(tracer.GetLights()[26]->m_bFromShape);
}

TEST_F(CZRTLightTest, FalloffPowerAndDirectLight) {
  CZRTShapeScene scene;
  const float D = 4.0f, R = 10.0f;
  CZPointLight* pPoint = AddPointLight(scene, CZVector3(0, 0, 0), R);
  const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  pPoint->SetColor(1, colour);
  CZRTLight point(pPoint, false);
  point.Setup(nullptr, D, 100.0f, 0.0f);
  // No radius: inverse-square falloff, 20 x colour at d = R.
  EXPECT_EQ(point.m_fArea, 0.0f);
  float out[3];
  CZVector3 toLight;
  ASSERT_TRUE(point.Illuminate(CZVector3(R, 0, 0), out, toLight));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], 20.0f * colour[k], 1e-4f) << k;
  // The direction runs from the lit point to the light: from (10, 0, 0) to the origin it is -x, at
  // unit length.
  EXPECT_NEAR(toLight[0], -1.0f, 1e-6f);
  // The power is 4 pi times the inverse-square value at distance D. That value is 20 x (10 / 4)^2
  // = 125, so with colour 0.5 the first component is about 785.
  EXPECT_NEAR(point.m_cPower[0], 4.0f * kPi * 40.0f * R * R / (2 * D * D) * colour[0], 1e-2f);
  // At the light's own position there is no direction and the inverse square has no value, so the
  // call has to refuse.
  EXPECT_FALSE(point.Illuminate(CZVector3(0, 0, 0), out, toLight));

  // With a radius the area falloff: finite, below the inverse square near the light.
  pPoint->SetSourceRadius(1.0f);
  // A second record is set up now that the source radius is in place. The first one was set up
  // without it and is used again below for the photon share.
  CZRTLight area(pPoint, false);
  area.Setup(nullptr, D, 100.0f, 0.0f);
  // The area is that of a disc, pi x r^2, with r = 1.
  EXPECT_NEAR(area.m_fArea, kPi, 1e-5f);
  EXPECT_TRUE(std::isfinite(area.Falloff(0.0f)));
  // Falloff is relative to D: the plain inverse square at distance 1 would be (4 / 1)^2 = 16, and
  // the area form has to stay under it.
  EXPECT_LT(area.Falloff(1.0f), D * D);

  // Directional: plain colour, no photons, no NaN.
  CZDirectionalLight* pSun = new CZDirectionalLight();
  pSun->SetKinematicState(scene.AddState(CZVector3(0, 0, 0)));
  pSun->SetColor(1, colour);
  scene.m_Framework.AddObject(pSun, 0);
  CZRTLight sun(pSun, false);
  sun.Setup(nullptr, D, 100.0f, 0.0f);
  ASSERT_TRUE(sun.Illuminate(CZVector3(3, 4, 5), out, toLight));
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[k], colour[k]);
  EXPECT_NEAR(toLight[2], 1.0f, 1e-6f);  // the light shines down -z
  EXPECT_EQ(sun.m_fMeanPower, 0.0f);
  // The total power passed is 0 too, so the share would be 0 / 0. It has to come out as no photons
  // and zero photon power, not as NaN.
  sun.SetPhotonShare(sun.m_fMeanPower, 20000);
  EXPECT_EQ(sun.m_nPhotons, 0);
  for (float f : sun.m_cPhotonPower) EXPECT_EQ(f, 0.0f);
  // The share of a positional light among others.
  point.SetPhotonShare(point.m_fMeanPower * 4.0f, 1000);
  // The light has a quarter of the total mean power, so it gets 1000 / 4 = 250 photons. Its power
  // is split evenly among them, so 250 times the power of one gives the whole back.
  EXPECT_EQ(point.m_nPhotons, 250);
  EXPECT_NEAR(point.m_cPhotonPower[2] * 250.0f, point.m_cPower[2], 1e-2f);
}

TEST_F(CZRTLightTest, ShadowRaysEndAGapBeforeThePoint) {
  CZRTShapeScene scene;
  CZSpotLight* pSpot = new CZSpotLight();
  pSpot->SetKinematicState(scene.AddState(CZVector3(0, 0, 10)));
  pSpot->SetConeAngle(kPi / 2.0f);  // 45 degrees either side of -z
  scene.m_Framework.AddObject(pSpot, 0);
  CZRTLight spot(pSpot, false);
  spot.Setup(nullptr, 4.0f, 100.0f, 0.0f);
  struct {
    CZVector3 P, N;
    bool bSingleSided, bRay;
  } cases[] = {
      {CZVector3(0, 0, 0), CZVector3(0, 0, 1), true, true},
      // Facing away from the light: only two-sided surfaces get a ray.
      {CZVector3(0, 0, 0), CZVector3(0, 0, -1), true, false},
      {CZVector3(0, 0, 0), CZVector3(0, 0, -1), false, true},
      // Outside the cone.
      {CZVector3(20, 0, 0), CZVector3(0, 0, 1), false, false},
  };
  // The last point lies atan(20 / 10), about 63 degrees, off the axis, beyond the 45 degrees of
  // the cone. It faces the light and is two-sided, so only the cone can refuse it.
  for (const auto& c : cases) {
    SZRTSurface surface;
    surface.m_Position = c.P;
    surface.m_GeometricNormal = c.N;
    SZRTLightRay ray;
    ASSERT_EQ(spot.MakeShadowRay(surface, 0.01f, c.bSingleSided, ray), c.bRay) << c.P[0] << " " << c.N[2];
    if (!c.bRay) continue;
    // The ray starts at the light and runs to the surface. The gap is therefore taken off its far
    // end, 10 - 0.01 = 9.99, which keeps the ray from hitting the very surface it is meant to
    // light.
    EXPECT_EQ(ray.m_Ray.m_Origin, CZVector3(0, 0, 10));
    EXPECT_NEAR(ray.m_Ray.m_fTMax, 10.0f - 0.01f, 1e-5f);
    EXPECT_NEAR(ray.m_Ray.m_Direction[2], -1.0f, 1e-6f);
  }
  // Area samples of a positional light: one ray per surviving sample, all
  // ending a gap before the point.
  CZPointLight* pPoint = AddPointLight(scene, CZVector3(0, 0, 10), 10.0f);
  pPoint->SetSourceRadius(2.0f);
  CZRTLight point(pPoint, false);
  point.Setup(nullptr, 4.0f, 100.0f, 0.0f);
  // Two numbers for each of the four samples, with both ends of the range, 0 and 1, among them.
  const float samples[8] = {0.0f, 0.0f, 0.25f, 1.0f, 0.5f, 0.5f, 0.75f, 0.25f};
  SZRTLightRay rays[4];
  CZRandom rng;
  SZRTSurface surface;
  surface.m_GeometricNormal = CZVector3(0, 0, 1);
  // The surface keeps its default position, which the end check below takes to be the origin.
  ASSERT_EQ(point.SampleArea(surface, 0.01f, true, samples, 4, rng, rays), 4);
  for (const SZRTLightRay& ray : rays) {
    EXPECT_NEAR(ray.m_Ray.m_Origin[2], 10.0f, 1e-5f);  // the disc faces the point
    // The length differs from ray to ray: a sample on the rim is sqrt(10^2 + 2^2), about 10.2,
    // away and the centre is 10. Adding the gap back has to land on the surface point for all of
    // them.
    CZVector3 end = ray.m_Ray.m_Origin + ray.m_Ray.m_Direction * (ray.m_Ray.m_fTMax + 0.01f);
    EXPECT_NEAR(end.Length(), 0.0f, 1e-4f);
  }
}

TEST_F(CZRTLightTest, PhotonsLeaveTheLightByItsShape) {
  CZRTShapeScene scene;
  CZPointLight* pPoint = AddPointLight(scene, CZVector3(1, 2, 3), 10.0f);
  CZSpotLight* pSpot = new CZSpotLight();
  pSpot->SetKinematicState(scene.AddState(CZVector3(0, 0, 0)));
  // The cone angle is the full opening: 60 degrees leave 30 either side of the axis, so a photon's
  // z is at most -cos(30), about -0.866.
  pSpot->SetConeAngle(kPi / 3.0f);
  scene.m_Framework.AddObject(pSpot, 0);
  CZRTLight lights[2] = {CZRTLight(pPoint, false), CZRTLight(pSpot, false)};
  for (CZRTLight& light : lights) {
    light.Setup(nullptr, 4.0f, 100.0f, 0.0f);
    // Passing a light's own mean power as the total gives it the whole count of 100 photons.
    light.SetPhotonShare(light.m_fMeanPower, 100);
  }
  CZHaltonSampler sampler;
  // Unit directions spread evenly over the sphere nearly cancel, so the length of their mean is
  // close to 0. Photons over one hemisphere only would give about 0.5 and fail the limit below.
  CZVector3 mean(0, 0, 0);
  for (int i = 0; i < 100; ++i) {
    SZRay ray;
    float power[3];
    lights[0].EmitPhoton(sampler, 0.001f, ray, power);
    EXPECT_EQ(ray.m_Origin, CZVector3(1, 2, 3));
    EXPECT_NEAR(ray.m_Direction.Length(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(power[0], lights[0].m_cPhotonPower[0]);
    mean += ray.m_Direction;
  }
  // Uniform over the sphere.
  EXPECT_LT(mean.Length() / 100.0f, 0.1f);
  // EmitPhoton counts the photons itself; RunPhotons reads this counter to learn how many were
  // shot.
  EXPECT_EQ(lights[0].m_nEmitted, 100);
  for (int i = 0; i < 100; ++i) {
    SZRay ray;
    float power[3];
    lights[1].EmitPhoton(sampler, 0.001f, ray, power);
    // Inside the 30-degree cone about -z.
    EXPECT_LE(ray.m_Direction[2], -std::cos(kPi / 6.0f) + 1e-5f);
  }
}

TEST(SZRTIrradianceGridTest, ResolutionSetsTheCellsAlongTheLongestSide) {
  const struct {
    float fResolution;
    int32_t nVertices;
  } cases[] = {{0.005f, 2}, {0.07f, 8}, {1.0f, 101}};
  // The resolution is in hundreds of cells, and vertices are one more than cells: 0.07 gives 7
  // cells and 8 vertices, 1.0 gives 100 and 101. At 0.005 the half cell is raised to one cell, so
  // 2 vertices is the least.
  for (const auto& c : cases) {
    CZRTShapeScene scene;
    scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), scene.AddMaterial());
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 8, 8, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    SZRTIrradianceGrid grid;
    grid.m_fGridResolution = c.fResolution;
    CZRTTaskData_Traversal traversal;
    traversal.SizeStacks(8, 8);
    grid.Begin(tracer, std::vector<CZRTLight*>(), traversal, 1e-6f, 4.0f);
    EXPECT_EQ(grid.m_Coarse.m_nX, c.nVertices) << c.fResolution;
    EXPECT_EQ(grid.m_Coarse.m_nZ, c.nVertices) << c.fResolution;
    // The cells together span 2.04 whatever the resolution; with 8 vertices one cell is 2.04 / 7,
    // about 0.291.
    EXPECT_NEAR(grid.m_Coarse.m_fCell * (c.nVertices - 1), 2.04f, 1e-4f);
  }
  // Up to 50 vertices the fine grid doubles them; from 51 on it only smooths.
  EXPECT_EQ(SZRTIrradianceGrid::RefinementFactor(2), 1);
  EXPECT_EQ(SZRTIrradianceGrid::RefinementFactor(50), 1);
  EXPECT_EQ(SZRTIrradianceGrid::RefinementFactor(51), 0);
  EXPECT_EQ(SZRTIrradianceGrid::RefinementFactor(101), 0);
}

TEST(SZRTIrradianceGridTest, ADepositSpreadsItsValueOverEightVerticesAndThreeBins) {
  CZRTShapeScene scene;
  scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), scene.AddMaterial());
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  const struct {
    CZVector3 P, d;
  } cases[] = {
      {CZVector3(0.1f, 0.2f, 0.3f), CZVector3(0, 0, -1)},
      {CZVector3(-0.7f, 0.4f, 0.0f), CZVector3(0.6f, 0.0f, 0.8f)},
  };
  for (const auto& c : cases) {
    SZRTIrradianceGrid grid;
    grid.m_fGridResolution = 0.05f;
    CZRTTaskData_Traversal traversal;
    grid.Begin(tracer, std::vector<CZRTLight*>(), traversal, 1e-6f, 4.0f);
    // The three colours differ, so a deposit that mixed up the channels would show in the sums.
    const float v[3] = {1.0f, 2.0f, 4.0f};
    grid.Deposit(c.P, c.d, v);
    double sum[3] = {0, 0, 0};
    // The cells are one flat array with 18 floats a vertex: six direction bins of three colours.
    // Index 35 is vertex 1, bin 5, colour 2. Summed by colour over the whole grid, the spreading
    // weights must add up to 1, so the value deposited comes back.
    for (size_t i = 0; i < grid.m_Coarse.m_Cells.size(); ++i) sum[i % 3] += grid.m_Coarse.m_Cells[i];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], v[k], 1e-4);
    // Straight down: only the -z bin.
    if (c.d[2] == -1.0f) {
      double fOther = 0.0;
      for (size_t i = 0; i < grid.m_Coarse.m_Cells.size(); ++i)
        if ((i % 18) / 3 != 5) fOther += grid.m_Coarse.m_Cells[i];
      EXPECT_EQ(fOther, 0.0);
    }
    // Seen from a surface facing up, the light arrives; facing down, none.
    grid.Finish();
    float up[3], down[3];
    grid.Lookup(c.P, CZVector3(0, 0, 1), up);
    grid.Lookup(c.P, CZVector3(0, 0, -1), down);
    if (c.d[2] == -1.0f) {
      EXPECT_GT(up[0], 0.0f);
      EXPECT_EQ(down[0], 0.0f);
    }
  }
}

namespace {

// A room: a floor and a box under a point light, traced in one slice or in
// many, with a given photon count and bounce limit.
struct SZPhotonRun {
  // The cells are copied because the tracer and its grid end with RunPhotons, while the tests
  // compare results across runs.
  std::vector<float> m_Coarse;
  std::vector<float> m_Fine;
  int64_t m_nDeposits = 0;
  int64_t m_nHits = 0;
  int64_t m_nPhotons = 0;
  int32_t m_nSlices = 0;
};

SZPhotonRun RunPhotons(int32_t nPhotons, int32_t nBounces, bool bSliced, bool bDirectionalOnly) {
  // This has to come before the scene is built, as in the fixture's SetUp.
  ZStartViewerServices();
  SZPhotonRun run;
  CZRTShapeScene scene;
  CZMaterial* pMaterial = scene.AddMaterial();
  CZMeshSurface* pFloor = new CZMeshSurface();
  ZFillGrid(*pFloor, 4, 5.0f);
  scene.m_Framework.AddDataMap(pFloor, 0);
  scene.AddShape(pFloor, CZVector3(0, 0, -1), pMaterial);
  scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), pMaterial);
  if (bDirectionalOnly) {
    CZDirectionalLight* pSun = new CZDirectionalLight();
    pSun->SetKinematicState(scene.AddState(CZVector3(0, 0, 5)));
    scene.m_Framework.AddObject(pSun, 0);
  } else {
    AddPointLight(scene, CZVector3(0, 0, 4), 10.0f);
  }
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  tracer.SetPhotonCount(nPhotons);
  tracer.SetMaxBounces(nBounces);
  if (bSliced) {
    int rc = tracer.Start(0, nullptr, 0, 0);
    run.m_nSlices = 1;
    // The cap turns a trace that never finishes into a failed check below instead of a hang.
    while (rc == 10 && run.m_nSlices < 100000) {
      rc = tracer.Continue(0);
      ++run.m_nSlices;
    }
    EXPECT_EQ(rc, 7);
  } else {
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    run.m_nSlices = 1;
  }
  const SZRTIrradianceGrid& grid = tracer.GetIrradianceGrid();
  run.m_Coarse = grid.m_Coarse.m_Cells;
  run.m_Fine = grid.m_Fine.m_Cells;
  run.m_nDeposits = grid.m_nDeposits;
  run.m_nHits = grid.m_nHits;
  // The scene has a single light, so the first record holds the whole count. The list may be
  // empty, which counts as no photons.
  run.m_nPhotons = tracer.GetLights().empty() ? 0 : tracer.GetLights()[0]->m_nEmitted;
  return run;
}

}  // namespace

TEST(SZRTIrradianceGridTest, PhotonsDepositOnlyAfterTheirFirstHit) {
  const struct { int32_t nBounces; } cases[] = {{1}, {4}};
  for (const auto& c : cases) {
    SZPhotonRun run = RunPhotons(1000, c.nBounces, false, false);
    EXPECT_EQ(run.m_nPhotons, 1000) << c.nBounces;
    // At most one deposit a bounce, none at the first hit.
    EXPECT_LE(run.m_nDeposits, 1000 * c.nBounces) << c.nBounces;
    // This has to hold with a limit of one bounce as well: the first hit leaves nothing, the
    // photon goes on once, and its next hit deposits.
    EXPECT_GT(run.m_nDeposits, 0) << c.nBounces;
    EXPECT_GT(run.m_nHits, 0);
    EXPECT_TRUE(AllFinite(run.m_Fine));
  }
}

TEST(SZRTIrradianceGridTest, DirectionalLightAloneShootsNoPhotons) {
  SZPhotonRun run = RunPhotons(2000, 4, false, true);
  // The 2000 photons asked for are shared out by mean power, and a directional light's is 0, so
  // none are left to shoot.
  EXPECT_EQ(run.m_nPhotons, 0);
  EXPECT_EQ(run.m_nDeposits, 0);
  EXPECT_TRUE(AllFinite(run.m_Fine));
  for (float f : run.m_Coarse) EXPECT_EQ(f, 0.0f);
}

TEST(SZRTIrradianceGridTest, TheGridIsTheSameWhateverTheSlicing) {
  SZPhotonRun whole = RunPhotons(10000, 3, false, false);
  SZPhotonRun sliced = RunPhotons(10000, 3, true, false);
  // 10000 photons of one light take three runs between clock checks.
  EXPECT_GE(sliced.m_nSlices, 3);
  ASSERT_EQ(whole.m_Coarse.size(), sliced.m_Coarse.size());
  // Two empty grids would compare equal and prove nothing. The size check before it keeps memcmp
  // within both arrays.
  ASSERT_FALSE(whole.m_Coarse.empty());
  // The bytes have to match, with no tolerance. Float sums depend on the order of adding, so a
  // slice boundary must not change the order in which deposits reach a cell.
  EXPECT_EQ(std::memcmp(whole.m_Coarse.data(), sliced.m_Coarse.data(), whole.m_Coarse.size() * sizeof(float)),
            0);
  ASSERT_EQ(whole.m_Fine.size(), sliced.m_Fine.size());
  EXPECT_EQ(std::memcmp(whole.m_Fine.data(), sliced.m_Fine.data(), whole.m_Fine.size() * sizeof(float)), 0);
}

TEST_F(CZRTLightTest, LightChangesMarkTheLightsAndPhotons) {
  CZRTShapeScene scene;
  scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), scene.AddMaterial());
  CZPointLight* pLight = AddPointLight(scene, CZVector3(0, 0, 5), 10.0f);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 1u);
  bool bStale = false;
  // A finished image is the baseline: without this check, a tracer that reports changes all the
  // time would pass every case below.
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
  const struct {
    const char* szName;
    void (*pfnChange)(CZPointLight*);
  } cases[] = {
      {"moved",
       [](CZPointLight* p) {
         static_cast<CZFullKS*>(p->GetKinematicState())->SetPosition(CZVector3(1, 0, 5));
       }},
      {"dimmed", [](CZPointLight* p) { p->SetIntensity(0.5f); }},
      {"switched off", [](CZPointLight* p) { p->SetOn(false); }},
      {"switched on", [](CZPointLight* p) { p->SetOn(true); }},
  };
  // The cases build on one another and their order matters: switching on is a change only because
  // the case before switched the light off.
  for (const auto& c : cases) {
    c.pfnChange(pLight);
    // The light need not be in the list to be noticed: once off it is not eligible, yet switching
    // it on again has to be detected.
    EXPECT_TRUE(tracer.DetectChanges(&bStale)) << c.szName;
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoLights)) << c.szName;
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoPhotons)) << c.szName;
    tracer.Restart(false);
    // A new image makes the changed light the baseline, so the next case is judged on its own
    // change alone.
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_FALSE(tracer.DetectChanges(&bStale)) << c.szName;
  }
  EXPECT_EQ(tracer.GetLights().size(), 1u);
}

TEST_F(CZRTLightTest, EmitterSamplesRepeatPerPixelWhicheverThread) {
  CZRTShapeScene scene;
  CZMaterial* pGlow = AddGlow(scene);
  CZMeshSurface* pPanel = new CZMeshSurface();
  ZFillGrid(*pPanel, 2, 1.0f);
  scene.m_Framework.AddDataMap(pPanel, 0);
  // A panel facing down onto the origin from z = 3.
  CZShape* pShape = scene.AddShape(pPanel, CZVector3(0, 0, 3), pGlow);
  CZOri flip;
  // A half turn, since the panel has to shine down to reach the origin.
  flip.SetEuler(3.14159265f, 0.0f, 0.0f);
  static_cast<CZFullKS*>(pShape->GetKinematicState())->SetRotation(flip);
  ASSERT_TRUE(pShape->IsLightEmitter());
  CZRTLight light(pShape, true);
  light.Setup(nullptr, 4.0f, 100.0f, 0.0f);
  EXPECT_GT(light.m_fArea, 0.0f);
  EXPECT_GT(light.m_fMeanPower, 0.0f);
  SZRTSurface surface;
  surface.m_GeometricNormal = CZVector3(0, 0, 1);
  const float samples[8] = {0.1f, 0.2f, 0.6f, 0.3f, 0.4f, 0.9f, 0.8f, 0.7f};
  SZRTLightRay first[4], again[4], other[4];
  CZRandom rng;
  ZRTSeedAreaSampler(rng, 2, 10, 20, 0);
  ASSERT_EQ(light.SampleArea(surface, 0.01f, true, samples, 4, rng, first), 4);
  // SampleArea draws from the generator, so it is seeded again with the same arguments to repeat
  // the first set. Changing 10 to 11 stands for the next pixel.
  ZRTSeedAreaSampler(rng, 2, 10, 20, 0);
  ASSERT_EQ(light.SampleArea(surface, 0.01f, true, samples, 4, rng, again), 4);
  ZRTSeedAreaSampler(rng, 2, 11, 20, 0);
  ASSERT_EQ(light.SampleArea(surface, 0.01f, true, samples, 4, rng, other), 4);
  // One differing origin out of four is enough, as two seeds may agree on a single sample by
  // chance.
  bool bAnyDifferent = false;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first[i].m_Ray.m_Origin, again[i].m_Ray.m_Origin);
    bAnyDifferent = bAnyDifferent || !(first[i].m_Ray.m_Origin == other[i].m_Ray.m_Origin);
    EXPECT_NEAR(first[i].m_Ray.m_Origin[2], 3.0f, 1e-4f);
    EXPECT_GT(first[i].m_fWeight, 0.0f);
    CZVector3 end = first[i].m_Ray.m_Origin + first[i].m_Ray.m_Direction * (first[i].m_Ray.m_fTMax + 0.01f);
    EXPECT_NEAR(end.Length(), 0.0f, 1e-4f);
    float out[3];
    ASSERT_TRUE(light.SampleIllumination(first[i], out));
    EXPECT_GT(out[0], 0.0f);
  }
  EXPECT_TRUE(bAnyDifferent);
  // Behind the panel nothing arrives.
  surface.m_Position = CZVector3(0, 0, 6);
  // Two-sided here, so the surface's own facing cannot refuse the samples; the zero has to come
  // from the back of the emitter.
  EXPECT_EQ(light.SampleArea(surface, 0.01f, false, samples, 4, rng, first), 0);
}
