// Pixels of small traced scenes against values worked out here in double
// precision from the shading formulas, shadow masks against a walk over every
// face, and pictures that do not depend on the number of threads.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZOri.h"
#include "CZRTLight.h"
#include "CZRTShape.h"
#include "CZRayTracer.h"
#include "CZTextureBuffer.h"
#include "CZViewerMgr.h"
#include "IZRTSampleShader.h"
#include "SZTextureLayer.h"
#include "ZRTShapeScene.h"
#include "ZStartViewerServices.h"

namespace {

struct SZDouble3 {
  double x, y, z;
  SZDouble3 operator+(const SZDouble3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  SZDouble3 operator-(const SZDouble3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  SZDouble3 operator*(double f) const { return {x * f, y * f, z * f}; }
  double Dot(const SZDouble3& o) const { return x * o.x + y * o.y + z * o.z; }
  SZDouble3 Unit() const {
    double l = std::sqrt(Dot(*this));
    return {x / l, y / l, z / l};
  }
  double operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }
};

SZDouble3 D3(const CZVector3& v) {
  return {v[0], v[1], v[2]};
}

// Where a ray first enters the box [lo, hi], or a negative value.
double BoxEntry(const SZDouble3& o, const SZDouble3& d, const SZDouble3& lo, const SZDouble3& hi) {
  double t0 = 0.0, t1 = 1e300;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0.0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return -1.0;
      continue;
    }
    double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  return t0 <= t1 ? t0 : -1.0;
}

// A matte material: roughness 1 makes the direct-light reflectance
// C + (1 - C) F with F = (1 - H.L)^5.
CZMaterial* AddMatte(CZRTShapeScene& scene, float r, float g, float b) {
  CZMaterial* pMaterial = scene.AddMaterial();
  pMaterial->SetParamColor(kZParamMatColor, 0, CZColor(r, g, b, 1.0f));
  pMaterial->SetParamFloat(kZParamMatRoughness, 0, 1.0f);
  return pMaterial;
}

// nCells x nCells quads over [-fSize, fSize]^2 in the plane z = 0, held by the scene.
CZMeshSurface* AddGrid(CZRTShapeScene& scene, int nCells, float fSize) {
  CZMeshSurface* pGrid = new CZMeshSurface();
  pGrid->SetUniverseMgr(&scene.m_Framework);
  ZFillGrid(*pGrid, nCells, fSize);
  scene.m_Framework.AddDataMap(pGrid, 0);
  return pGrid;
}

double MatteReflectance(double C, const SZDouble3& L, const SZDouble3& V) {
  SZDouble3 H = (L + V).Unit();
  double F = std::pow(std::min(1.0, std::max(0.0, 1.0 - H.Dot(L))), 5.0);
  return C + (1.0 - C) * F;
}

CZDirectionalLight* AddSun(CZRTShapeScene& scene, const float colour[4], float fTiltY) {
  CZDirectionalLight* pSun = new CZDirectionalLight();
  CZFullKS* pState = scene.AddState(CZVector3(0, 0, 5));
  CZOri tilt;
  tilt.SetAxisAngle(CZVector3(0, 1, 0), fTiltY);
  pState->SetRotation(tilt);
  pSun->SetKinematicState(pState);
  pSun->SetColor(1, colour);
  scene.m_Framework.AddObject(pSun, 0);
  return pSun;
}

// One sample per pixel, tone mode 0, no photons; a camera of 46 degrees.
void PlainSettings(CZRTShapeScene& scene) {
  scene.m_pCamera->SetOrthographic(false);
  scene.m_pCamera->SetFieldOfView(0.8f);
  scene.SetParam(30003108, 1);
  scene.SetParam(30003401, 0);
  scene.SetParam(30003201, 0);
  scene.SetParam(30003301, 0);
}

CZVector3 PixelColour(const CZRayTracer& tracer, int32_t x, int32_t y) {
  const SZRTAccumulation& acc = tracer.GetAccumulation();
  float w = acc.GetWeight(x, y);
  CZVector3 c = acc.GetColour(x, y);
  return CZVector3(c[0] / w, c[1] / w, c[2] / w);
}

const uint8_t* PixelBytes(const CZRayTracer& tracer, int32_t x, int32_t y) {
  return tracer.GetImage() + y * tracer.GetRowBytes() + 3 * x;
}

std::vector<uint8_t> ImageBytes(const CZRayTracer& tracer) {
  const uint8_t* p = tracer.GetImage();
  return std::vector<uint8_t>(p, p + tracer.GetRowBytes() * tracer.GetHeight());
}

}  // namespace

class CZRayTracerShadingTest : public ::testing::Test {
 protected:
  void SetUp() override { ZStartViewerServices(); }
  void TearDown() override { ZStopViewerServices(); }
};

// A plane under a tilted sun with a box above it: lit pixels carry
// |N.L| (C + (1 - C) F) Lc, pixels whose way to the sun the box blocks are
// black unless the sun casts no shadow, pixels that miss show the camera's
// background.
TEST_F(CZRayTracerShadingTest, ALitPlaneAndABoxShadowUnderOneSun) {
  struct SZRow {
    const char* szName;
    bool bShadows;
    bool bLightCasts;
    bool bMultiPass;
  };
  for (const SZRow& row : {SZRow{"shadows", true, true, false}, SZRow{"shadows off", false, true, false},
                           SZRow{"the light casts none", true, false, false},
                           // Passes with three area samples each of a sun without radius, on
                           // jittered rays: pixels near an edge are left out.
                           SZRow{"multipass light samples", true, true, true}}) {
    SCOPED_TRACE(row.szName);
    CZRTShapeScene scene;
    PlainSettings(scene);
    scene.SetParam(30003112, row.bShadows);
    scene.SetParam(30003301, row.bMultiPass);
    scene.SetParam(30003302, 2);
    scene.SetParam(30003305, 6);
    const double fMargin = row.bMultiPass ? 0.12 : 1e-3;
    const float sun[4] = {0.9f, 0.7f, 0.5f, 1.0f};
    CZDirectionalLight* pSun = AddSun(scene, sun, 0.5f);
    pSun->SetCastShadows(row.bLightCasts);
    const float C[3] = {0.6f, 0.3f, 0.8f};
    CZMeshSurface* pGrid = AddGrid(scene, 4, 3.0f);
    scene.AddShape(pGrid, CZVector3(0, 0, 0), AddMatte(scene, C[0], C[1], C[2]));
    const float h = 0.6f;
    const SZDouble3 boxCentre{0.4, -0.2, 1.2};
    CZShape* pBox = scene.AddShape(scene.AddCube(h), CZVector3(0.4f, -0.2f, 1.2f), AddMatte(scene, 1, 1, 1));
    pBox->SetCastShadows(true);
    const CZColor background(0.2f, 0.4f, 0.1f, 1.0f);
    scene.m_pCamera->SetBackgroundColor(background);
    CZStepClock clock;
    CZRayTracer tracer;
    const int32_t W = 72, H = 60;
    scene.Configure(&tracer, false, W, H, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ASSERT_EQ(tracer.GetLights().size(), 1u);
    const SZDouble3 toSun = D3(tracer.GetLights()[0]->m_vDirection).Unit() * -1.0;
    ASSERT_GT(std::fabs(toSun.x), 0.3);  // the sun is tilted
    int nLit = 0, nShadowed = 0, nBackground = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        SZRay ray;
        tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
        const SZDouble3 o = D3(ray.m_Origin), d = D3(ray.m_Direction).Unit();
        const CZVector3 c = PixelColour(tracer, x, y);
        const SZDouble3 grow{h + fMargin, h + fMargin, h + fMargin},
            shrink{h - fMargin, h - fMargin, h - fMargin};
        if (BoxEntry(o, d, boxCentre - grow, boxCentre + grow) >= 0.0) continue;  // the box or its edge
        const double t = -o.z / d.z;
        const SZDouble3 P = o + d * t;
        if (std::fabs(P.x) > 3.0 - fMargin || std::fabs(P.y) > 3.0 - fMargin) {
          if (std::fabs(P.x) < 3.0 + fMargin && std::fabs(P.y) < 3.0 + fMargin) continue;
          // Kept as the colour that tone mode 0 (a scale of 1/40) maps back to it.
          for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 40.0 * background.m_fRGBA[k], 1e-5) << x << "," << y;
          uint8_t expected[3];
          CZRayTracer::EncodePixel(
              CZVector3(background.m_fRGBA[0], background.m_fRGBA[1], background.m_fRGBA[2]), expected);
          for (int k = 0; k < 3; ++k) EXPECT_EQ(PixelBytes(tracer, x, y)[k], expected[k]);
          ++nBackground;
          continue;
        }
        const bool bInner = BoxEntry(P, toSun, boxCentre - shrink, boxCentre + shrink) >= 0.0;
        const bool bOuter = BoxEntry(P, toSun, boxCentre - grow, boxCentre + grow) >= 0.0;
        if (bInner != bOuter) continue;  // on the shadow's edge
        const bool bDark = bInner && row.bShadows && row.bLightCasts;
        const SZDouble3 V = d * -1.0;
        CZVector3 shown;
        for (int k = 0; k < 3; ++k) {
          const double expected = bDark ? 0.0 : toSun.z * MatteReflectance(C[k], toSun, V) * sun[k];
          EXPECT_NEAR(c[k], expected, 2e-5 + 1e-5 * expected) << x << "," << y << " channel " << k;
          shown[k] = static_cast<float>(expected / 40.0);
        }
        uint8_t bytes[3];
        CZRayTracer::EncodePixel(shown, bytes);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(PixelBytes(tracer, x, y)[k], bytes[k], 1) << x << "," << y;
        (bInner ? nShadowed : nLit) += 1;
      }
    }
    EXPECT_GT(nLit, 200);
    EXPECT_GT(nShadowed, 20);
    EXPECT_GT(nBackground, 50);
  }
}

// 255 extra samples a pixel: a tile's batch is larger than the shading
// buffers and is shaded piece by piece; every sample still lands on its
// pixel with the plane's colour.
TEST_F(CZRayTracerShadingTest, ABatchLargerThanTheBuffersIsShadedWhole) {
  CZRTShapeScene scene;
  PlainSettings(scene);
  scene.SetParam(30003108, 3);
  scene.SetParam(30003109, 256);
  const float sun[4] = {0.6f, 0.8f, 1.0f, 1.0f};
  AddSun(scene, sun, 0.0f);
  const float C[3] = {0.25f, 0.5f, 0.75f};
  CZMeshSurface* pGrid = AddGrid(scene, 2, 20.0f);
  scene.AddShape(pGrid, CZVector3(0, 0, 0), AddMatte(scene, C[0], C[1], C[2]));
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 16, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_GT(tracer.GetBatchCapacity(), CZRTTaskData_RayTracing::kShadeSamples);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(tracer.GetAccumulation().GetWeight(x, y), 256.0f) << x << "," << y;
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
      const SZDouble3 V = D3(ray.m_Direction).Unit() * -1.0;
      const CZVector3 c = PixelColour(tracer, x, y);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k], MatteReflectance(C[k], SZDouble3{0, 0, 1}, V) * sun[k], 1e-4) << x << "," << y;
    }
  }
}

// With light tracing a matte plane (indirect albedo 1) under a point light
// gains C times the photon irradiance at its point for its normal on top of
// the direct light.
TEST_F(CZRayTracerShadingTest, PhotonIrradianceAddsToTheDirectLight) {
  CZRTShapeScene scene;
  PlainSettings(scene);
  scene.SetParam(30003201, 1);
  CZPointLight* pPoint = new CZPointLight();
  pPoint->SetKinematicState(scene.AddState(CZVector3(0.5f, 0.3f, 3.0f)));
  pPoint->SetRadius(20.0f);
  const float white[4] = {0.8f, 0.9f, 1.0f, 1.0f};
  pPoint->SetColor(1, white);
  scene.m_Framework.AddObject(pPoint, 0);
  const float C[3] = {0.7f, 0.4f, 0.2f};
  CZMeshSurface* pGrid = AddGrid(scene, 4, 3.0f);
  scene.AddShape(pGrid, CZVector3(0, 0, 0), AddMatte(scene, C[0], C[1], C[2]));
  CZStepClock clock;
  CZRayTracer tracer;
  const int32_t W = 32, H = 24;
  scene.Configure(&tracer, false, W, H, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 1u);
  const CZRTLight& light = *tracer.GetLights()[0];
  int nChecked = 0;
  double fIndirect = 0.0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
      const SZDouble3 o = D3(ray.m_Origin), d = D3(ray.m_Direction).Unit();
      const SZDouble3 P = o + d * (-o.z / d.z);
      if (std::fabs(P.x) > 2.9 || std::fabs(P.y) > 2.9) continue;
      const CZVector3 point(static_cast<float>(P.x), static_cast<float>(P.y), 0.0f);
      float Lc[3], I[3];
      CZVector3 toLight;
      ASSERT_TRUE(light.Illuminate(point, Lc, toLight));
      tracer.GetIrradianceGrid().Lookup(point, CZVector3(0, 0, 1), I);
      const SZDouble3 L = D3(toLight).Unit();
      const CZVector3 c = PixelColour(tracer, x, y);
      for (int k = 0; k < 3; ++k) {
        const double expected = L.z * MatteReflectance(C[k], L, d * -1.0) * Lc[k] + C[k] * I[k];
        EXPECT_NEAR(c[k], expected, 1e-3 * expected + 1e-5) << x << "," << y << " channel " << k;
        fIndirect += C[k] * I[k];
      }
      ++nChecked;
    }
  }
  EXPECT_GT(nChecked, 300);
  EXPECT_GT(fIndirect, 1e-3 * nChecked);
}

// A mirror below the camera reflects a glowing panel behind it. With
// reflection depth 0 the mirror shows its local shading only (no light here,
// so black). With depth 1 it shows the panel's emission times R (1 - q), R the
// mirror reflectance m C + (1 - m C) F with F = (1 - N.V)^5, q = sqrt(d / fade)
// for a reflected ray of length d and fade = 9/16 s (m / (1 - m) + 100 F / (1 - F)):
// a perfect mirror (m = 1) never fades, a ray longer than the fade distance
// brings nothing without photons.
TEST_F(CZRayTracerShadingTest, AMirrorReflectsUpToItsDepthAndFadeDistance) {
  struct SZRow {
    const char* szName;
    int32_t nDepth;
    float fRoughness;
    float fFadeScale;
  };
  for (const SZRow& row : {SZRow{"depth 0", 0, 0.0f, 100.0f}, SZRow{"perfect mirror", 1, 0.0f, 100.0f},
                           SZRow{"fading mirror", 1, 0.1f, 20.0f}, SZRow{"faded away", 1, 0.1f, 1e-3f}}) {
    SCOPED_TRACE(row.szName);
    CZRTShapeScene scene;
    PlainSettings(scene);
    scene.SetParam(30003102, row.nDepth);
    scene.SetParam(30003114, row.fFadeScale);
    const float C[3] = {0.9f, 0.5f, 0.2f};
    CZMaterial* pMirror = scene.AddMaterial();
    pMirror->SetParamColor(kZParamMatColor, 0, CZColor(C[0], C[1], C[2], 1.0f));
    pMirror->SetParamFloat(kZParamMatRoughness, 0, row.fRoughness);
    pMirror->SetParamLong(kZParamMatReflectionLevel, 0, 1);
    CZMeshSurface* pGrid = AddGrid(scene, 2, 3.0f);
    scene.AddShape(pGrid, CZVector3(0, 0, 0), pMirror);
    // The panel above the camera faces down; camera rays never meet it.
    const float P[3] = {0.3f, 0.6f, 1.0f};
    const float fGlow = 0.02f;
    CZMaterial* pPanelMaterial = scene.AddMaterial();
    pPanelMaterial->SetParamColor(kZParamMatColor, 0, CZColor(P[0], P[1], P[2], 1.0f));
    pPanelMaterial->SetParamFloat(kZParamMatGlow, 0, fGlow);
    CZMeshSurface* pPanel = AddGrid(scene, 1, 40.0f);
    CZShape* pPanelShape = scene.AddShape(pPanel, CZVector3(0, 0, 12), pPanelMaterial);
    CZOri flip;
    flip.SetAxisAngle(CZVector3(1, 0, 0), 3.14159265f);
    static_cast<CZFullKS*>(pPanelShape->GetKinematicState())->SetRotation(flip);
    CZStepClock clock;
    CZRayTracer tracer;
    const int32_t W = 32, H = 24;
    scene.Configure(&tracer, false, W, H, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    const double m = 1.0 - 4.0 * row.fRoughness * (1.0 - row.fRoughness);
    int nChecked = 0, nBright = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        SZRay ray;
        tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
        const SZDouble3 o = D3(ray.m_Origin), d = D3(ray.m_Direction).Unit();
        const SZDouble3 hit = o + d * (-o.z / d.z);
        if (std::fabs(hit.x) > 2.9 || std::fabs(hit.y) > 2.9) continue;
        const double fNV = -d.z;
        const double F = std::pow(1.0 - fNV, 5.0);
        // The reflected ray goes up with the camera ray's z turned; the panel is 12 above.
        const double fLength = 12.0 / fNV;
        const double fFade = 9.0 / 16.0 * row.fFadeScale * (m / (1.0 - m) + 100.0 * F / (1.0 - F));
        const double q = fLength >= fFade ? 1.0 : std::sqrt(fLength / fFade);
        const CZVector3 c = PixelColour(tracer, x, y);
        for (int k = 0; k < 3; ++k) {
          const double R = m * C[k] + (1.0 - m * C[k]) * F;
          const double expected = row.nDepth == 0 ? 0.0 : R * (1.0 - q) * 40.0 * fGlow * P[k];
          EXPECT_NEAR(c[k], expected, 2e-5 + 1e-4 * expected) << x << "," << y << " channel " << k;
          nBright += expected > 0.01 ? 1 : 0;
        }
        ++nChecked;
      }
    }
    EXPECT_GT(nChecked, 300);
    EXPECT_EQ(nBright > 0, row.nDepth == 1 && row.fFadeScale > 1.0f);
  }
}

// Ambient occlusion under a roof that camera rays pass (they see its back):
// each pass's rays of table entries pass x n + i, direction z = 1 - s about
// the normal, meet the roof at d = h / z, and give e = d / (D + eps + 1) when
// within the occlusion distance D, else 1; a pixel's occlusion sums
// 1 - mean(e) over the main samples and the passes.
TEST_F(CZRayTracerShadingTest, OcclusionRaysSumThePassesUnderARoof) {
  CZRTShapeScene scene;
  PlainSettings(scene);
  scene.SetParam(30003301, 1);
  scene.SetParam(30003302, 3);
  scene.SetParam(30003307, 16);
  const double D = 2.0, h = 1.2;
  scene.SetParam(30003309, D);
  CZMeshSurface* pGrid = AddGrid(scene, 2, 3.0f);
  scene.AddShape(pGrid, CZVector3(0, 0, 0), AddMatte(scene, 0.5f, 0.5f, 0.5f));
  CZMeshSurface* pRoof = AddGrid(scene, 1, 30.0f);
  CZShape* pRoofShape =
      scene.AddShape(pRoof, CZVector3(0, 0, static_cast<float>(h)), AddMatte(scene, 1, 1, 1));
  CZOri flip;
  flip.SetAxisAngle(CZVector3(1, 0, 0), 3.14159265f);
  static_cast<CZFullKS*>(pRoofShape->GetKinematicState())->SetRotation(flip);
  CZStepClock clock;
  CZRayTracer tracer;
  const int32_t W = 24, H = 16;
  scene.Configure(&tracer, false, W, H, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  const int32_t n = tracer.GetPassCounts().m_nOcclusionRaysPerPass;
  ASSERT_EQ(n, 4);
  double fExpected = 0.0;
  const double eps = tracer.GetEpsilon();
  for (int32_t nPass = 0; nPass <= 3; ++nPass) {
    double fSum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const SZRTPassEntry& entry = tracer.GetPassTable()[static_cast<size_t>(nPass * n + i)];
      const double z = 1.0 - entry.m_fBase7;
      const double d = z > 0.0 ? h / z : 1e300;
      fSum += d <= D ? d / (D + eps + 1.0) : 1.0;
    }
    fExpected += 1.0 - fSum / n;
  }
  ASSERT_GT(fExpected, 0.1);
  int nChecked = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
      const SZDouble3 o = D3(ray.m_Origin), d = D3(ray.m_Direction).Unit();
      const SZDouble3 hit = o + d * (-o.z / d.z);
      // Jittered samples of pixels near the edge may miss the plane.
      if (std::fabs(hit.x) > 2.7 || std::fabs(hit.y) > 2.7) continue;
      EXPECT_NEAR(tracer.GetAccumulation().GetOcclusion(x, y), fExpected, 1e-4) << x << "," << y;
      EXPECT_EQ(tracer.GetAccumulation().GetWeight(x, y), 4.0f);
      ++nChecked;
    }
  }
  EXPECT_GT(nChecked, 50);
}

// A glowing plane lights its pixels but not the tone-mapping samples, so the
// exposure does not follow it: the samples see the sun's light alone.
TEST_F(CZRayTracerShadingTest, ToneSamplesLeaveEmissionOut) {
  for (bool bSun : {false, true}) {
    SCOPED_TRACE(bSun);
    CZRTShapeScene scene;
    PlainSettings(scene);
    scene.SetParam(30003401, 1);
    const float sun[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    if (bSun) AddSun(scene, sun, 0.0f);
    CZMaterial* pGlow = AddMatte(scene, 0.5f, 0.5f, 0.5f);
    pGlow->SetParamFloat(kZParamMatGlow, 0, 0.5f);
    CZMeshSurface* pGrid = AddGrid(scene, 2, 10.0f);
    scene.AddShape(pGrid, CZVector3(0, 0, 0), pGlow);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 40, 40, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    const SZRTToneData& tone = tracer.GetToneData();
    // A 3 x 3 grid over 5 x 5 tiles, each sample valid only where light falls.
    ASSERT_EQ(tone.m_nCount, bSun ? 9u : 0u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(tone.m_cSum[k] / 9.0f, bSun ? 0.25f : 0.0f, 1e-4f);
    const CZVector3 c = PixelColour(tracer, 20, 20);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 40.0 * 0.5 * 0.5 + (bSun ? 0.25 : 0.0), 1e-4);
  }
}

namespace {

// An image map standing for a loaded picture of a buffer of its name.
class CZLoadedImage : public CZImageMap {
 public:
  int32_t GetClassID() const override { return kZClassImage; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassImage || CZImageMap::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  bool IsReady() const override { return true; }
  bool IsDownloading() const override { return false; }
  int GetLoadState() const override { return 1; }
  void Load() override {}
  bool HasPixels() override { return true; }
  void GetMeanColor(bool, CZColor& out) override { out = CZColor(1, 1, 1, 0); }
  float GetMinAlpha() override { return 0.0f; }
  float GetMaxAlpha() override { return 1.0f; }
  uint32_t GetPixelFormat() override { return 3; }
  bool BindTexture(IZGraphPort3D*, bool) override { return true; }
  void UnbindTexture(IZGraphPort3D*, bool) override {}
};

// Any bytes decode to a 2 x 2 white picture with no coverage at all.
int DecodeClear(const uint8_t*, int32_t, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  *ppPixels = new uint8_t[16];
  for (int i = 0; i < 16; ++i) (*ppPixels)[i] = i % 4 == 3 ? 0 : 255;
  *pWidth = *pHeight = 2;
  *pFormat = 3;
  *pMinAlpha = *pMaxAlpha = 0.0f;
  return 7;
}

}  // namespace

// A plane textured with coverage 0 over a lit plane: the upper plane passes
// the whole ray on, so its pixels show the lower plane as if it were not
// there; without transmission depth they show nothing (black).
TEST_F(CZRayTracerShadingTest, ACoverageZeroTexelShowsWhatLiesBehind) {
  ZPictureDecoderFn pfnOld = ZSetPictureDecoder(DecodeClear);
  for (int32_t nDepth : {4, 0}) {
    SCOPED_TRACE(nDepth);
    CZRTShapeScene scene;
    CZViewerMgr* pMgr = CZViewerMgr::Of(&scene.m_Framework);
    ASSERT_NE(pMgr, nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CZTextureBuffer* pBuffer = pMgr->GetTextureBufferFromData("clear", 4, bytes, false);
    ASSERT_NE(pBuffer, nullptr);
    PlainSettings(scene);
    scene.SetParam(30003112, 0);
    scene.SetParam(30003101, nDepth);
    const float sun[4] = {1.0f, 0.8f, 0.6f, 1.0f};
    AddSun(scene, sun, 0.0f);
    const float C[3] = {0.5f, 0.7f, 0.2f};
    CZMeshSurface* pLower = AddGrid(scene, 2, 3.0f);
    scene.AddShape(pLower, CZVector3(0, 0, 0), AddMatte(scene, C[0], C[1], C[2]));
    CZLoadedImage image;
    image.SetName("clear");
    CZMaterial* pClear = AddMatte(scene, 1, 0, 0);
    pClear->SetTextureMap(&image);
    pClear->SetParamBool(kZParamTexEnabled, true);
    pClear->SetParamLong(kZParamTexBlendMode, 0, kZTexBlendReplace);
    CZMeshSurface* pUpper = AddGrid(scene, 2, 1.5f);
    scene.AddShape(pUpper, CZVector3(0, 0, 1), pClear);
    CZStepClock clock;
    CZRayTracer tracer;
    const int32_t W = 32, H = 24;
    scene.Configure(&tracer, false, W, H, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    int nBehind = 0;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        SZRay ray;
        tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
        const SZDouble3 o = D3(ray.m_Origin), d = D3(ray.m_Direction).Unit();
        const SZDouble3 upper = o + d * ((1.0 - o.z) / d.z);
        if (std::fabs(upper.x) > 1.45 || std::fabs(upper.y) > 1.45) continue;
        const SZDouble3 V = d * -1.0;
        const SZDouble3 L{0.0, 0.0, 1.0};
        const CZVector3 c = PixelColour(tracer, x, y);
        for (int k = 0; k < 3; ++k) {
          const double expected = nDepth == 0 ? 0.0 : MatteReflectance(C[k], L, V) * sun[k];
          EXPECT_NEAR(c[k], expected, 2e-5) << x << "," << y << " channel " << k;
        }
        ++nBehind;
      }
    }
    EXPECT_GT(nBehind, 50);
    pClear->DetachMap(&image, false);
    pMgr->ReleaseTextureBuffer(pBuffer);
  }
  ZSetPictureDecoder(pfnOld);
}

// The light bits of every main hit record against a walk over every face of
// every shape casting shadows, for a sun, a point light and a spot light.
TEST_F(CZRayTracerShadingTest, ShadowMasksEqualAWalkOverAllFaces) {
  CZRTShapeScene scene;
  PlainSettings(scene);
  const float white[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  AddSun(scene, white, -0.4f);
  CZPointLight* pPoint = new CZPointLight();
  pPoint->SetKinematicState(scene.AddState(CZVector3(-1.5f, 1.0f, 4.0f)));
  pPoint->SetRadius(20.0f);
  pPoint->SetColor(1, white);
  scene.m_Framework.AddObject(pPoint, 0);
  CZSpotLight* pSpot = new CZSpotLight();
  pSpot->SetKinematicState(scene.AddState(CZVector3(1.0f, -1.0f, 5.0f)));
  pSpot->SetConeAngle(1.2f);
  pSpot->SetColor(1, white);
  scene.m_Framework.AddObject(pSpot, 0);
  CZMeshSurface* pGrid = AddGrid(scene, 6, 3.0f);
  scene.AddShape(pGrid, CZVector3(0, 0, 0), AddMatte(scene, 0.5f, 0.5f, 0.5f));
  CZMeshSurface* pCube = scene.AddCube(0.4f);
  std::vector<CZShape*> shapes;
  shapes.push_back(scene.AddShape(pCube, CZVector3(0.5f, 0.3f, 1.0f), AddMatte(scene, 1, 1, 1)));
  shapes.push_back(scene.AddShape(pCube, CZVector3(-0.8f, -0.6f, 0.6f), AddMatte(scene, 1, 1, 1)));
  // One that casts no shadow: its faces block nothing.
  shapes.push_back(scene.AddShape(pCube, CZVector3(-0.6f, 1.2f, 1.5f), AddMatte(scene, 1, 1, 1)));
  shapes[0]->SetCastShadows(true);
  shapes[1]->SetCastShadows(true);
  shapes[2]->SetCastShadows(false);
  CZStepClock clock;
  CZRayTracer tracer;
  const int32_t W = 40, H = 32;
  scene.Configure(&tracer, false, W, H, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 3u);
  CZRTTaskData_Traversal traversal;
  traversal.SizeStacks(64, 64);
  int nCompared = 0, nBlocked = 0, nDisagree = 0;
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
    SZRTTile tile;
    ASSERT_EQ(tracer.GetTile(t, &tile), t);
    for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p) {
      const SZRTPixelHit& record = tile.m_pPixels[p];
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(tile.m_nX0 + p % tile.m_nWidth),
                           static_cast<float>(tile.m_nY0 + p / tile.m_nWidth), 0.0f, 0.0f, ray);
      SZRayHit hit;
      int32_t nShape = -1;
      SZRTSurface surface;
      if (!tracer.TraceRay(ray, traversal, hit, nShape, &surface, true)) continue;
      ASSERT_EQ(nShape, record.m_nShape);
      for (size_t j = 0; j < tracer.GetLights().size(); ++j) {
        const CZRTLight& light = *tracer.GetLights()[j];
        bool bVisible = true;
        SZRTLightRay shadow;
        if (!light.MakeShadowRay(surface, tracer.GetEpsilon4(), true, shadow)) {
          bVisible = false;
        } else {
          for (size_t s = 0; s < tracer.GetShapes().size() && bVisible; ++s) {
            CZShape* pShape = tracer.GetShapes()[s]->GetShape();
            if (!pShape->HasFlag(kZObjFlagCastShadows)) continue;
            SZRay local = shadow.m_Ray;
            pShape->GetKinematicState()->GlobalToLocalRay(shadow.m_Ray, local);
            local.m_nCullMode = static_cast<int32_t>(s) == nShape ? kZCullBack : kZCullNone;
            local.m_nLeaveFace = static_cast<int32_t>(s) == nShape ? static_cast<int32_t>(hit.m_nFace) : -1;
            SZRayHit any;
            if (tracer.GetShapes()[s]->GetMesh()->IntersectAllFaces(local, false, &any)) bVisible = false;
          }
        }
        const bool bBit = (record.m_nFlags >> j) & 1u;
        if (bBit != bVisible) ++nDisagree;
        nBlocked += bVisible ? 0 : 1;
        ++nCompared;
      }
    }
  }
  EXPECT_EQ(nDisagree, 0);
  EXPECT_GT(nCompared, 1500);
  EXPECT_GT(nBlocked, 100);
}

// The same picture, byte for byte, on one thread, two and all: adaptive
// antialiasing, and multipass with the tent filter, pixel rotation, area
// light samples, ambient occlusion and glossy reflections.
TEST_F(CZRayTracerShadingTest, TracedPicturesDoNotDependOnTheThreads) {
  struct SZRow {
    const char* szName;
    bool bMultiPass;
  };
  const int nMachine = tbb::info::default_concurrency();
  for (const SZRow& row : {SZRow{"adaptive antialiasing", false}, SZRow{"multipass, tent, rotation", true}}) {
    SCOPED_TRACE(row.szName);
    auto render = [&](IZRTSampleShader* pShader) {
      CZRTShapeScene scene;
      scene.m_pCamera->SetOrthographic(false);
      scene.m_pCamera->SetFieldOfView(0.8f);
      scene.SetParam(30003108, 2);
      scene.SetParam(30003109, 9);
      scene.SetParam(30003401, 0);
      scene.SetParam(30003102, 2);
      scene.SetParam(30003301, row.bMultiPass);
      scene.SetParam(30003302, 3);
      scene.SetParam(30003303, 1);
      scene.SetParam(30003304, 1);
      scene.SetParam(30003305, 24);
      scene.SetParam(30003307, 16);
      scene.SetParam(30003310, 8);
      scene.SetParam(30003309, 2.0);
      const float white[4] = {0.8f, 0.8f, 0.8f, 1.0f};
      AddSun(scene, white, 0.3f);
      CZPointLight* pPoint = new CZPointLight();
      pPoint->SetKinematicState(scene.AddState(CZVector3(-1.5f, 1.0f, 4.0f)));
      pPoint->SetRadius(20.0f);
      pPoint->SetSourceRadius(0.5f);
      pPoint->SetColor(1, white);
      scene.m_Framework.AddObject(pPoint, 0);
      CZMeshSurface* pGrid = AddGrid(scene, 6, 3.0f);
      CZMaterial* pShiny = AddMatte(scene, 0.7f, 0.6f, 0.5f);
      pShiny->SetParamFloat(kZParamMatRoughness, 0, 0.2f);
      pShiny->SetParamLong(kZParamMatReflectionLevel, 0, 1);
      scene.AddShape(pGrid, CZVector3(0, 0, 0), pShiny);
      CZMeshSurface* pCube = scene.AddCube(0.4f);
      scene.AddShape(pCube, CZVector3(0.5f, 0.3f, 1.0f), AddMatte(scene, 0.9f, 0.2f, 0.2f))
          ->SetCastShadows(true);
      CZMaterial* pGlass = AddMatte(scene, 0.3f, 0.5f, 0.9f);
      pGlass->SetParamFloat(kZParamMatTransparency, 0, 0.5f);
      scene.AddShape(pCube, CZVector3(-0.8f, -0.6f, 0.6f), pGlass)->SetCastShadows(true);
      CZStepClock clock;
      CZRayTracer tracer;
      tracer.SetSampleShader(pShader);
      scene.Configure(&tracer, true, 61, 45, &clock);
      EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      return ImageBytes(tracer);
    };
    std::vector<uint8_t> first;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      first = render(nullptr);
      // The ray tracer's own shading as a sample shader draws the same.
      EXPECT_TRUE(render(&ZRTSceneSampleShader()) == first);
    }
    // Not one colour: the scene shows light, shadow and reflections.
    ASSERT_GT(std::count_if(first.begin(), first.end(), [&](uint8_t b) { return b != first[0]; }), 1000);
    for (int nThreads : {2, nMachine}) {
      SCOPED_TRACE(testing::Message() << nThreads << " threads");
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(nThreads));
      EXPECT_TRUE(render(nullptr) == first);
    }
  }
}
