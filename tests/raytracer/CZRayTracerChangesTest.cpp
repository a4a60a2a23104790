#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "CZClipBox.h"
#include "CZLight.h"
#include "CZRTLight.h"
#include "CZRayTracer.h"
#include "CZTextureBuffer.h"
#include "CZViewerMgr.h"
#include "SZTextureLayer.h"
#include "ZRTSceneShaderDouble.h"
#include "ZRTShapeScene.h"
#include "ZRTStageImage.h"
#include "ZStartViewerServices.h"

namespace {

// The stand-in scene plus what a shaded path met past the first hit: a
// function may set a record's reflection and transmission shapes.
class CZPathShaderDouble : public CZSceneShaderDouble {
 public:
  std::function<void(float, float, SZRTPixelHit&)> m_Paths = [](float, float, SZRTPixelHit&) {};

  void TraceSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, CZRTTaskData_RayTracing& data,
                    CZRTTaskData_Traversal& traversal) override {
    CZSceneShaderDouble::TraceSamples(tracer, batch, data, traversal);
    for (int32_t i = 0; i < batch.m_nCount; ++i) {
      float x = 0, y = 0;
      Position(batch.m_pPoints[i], &x, &y);
      m_Paths(x, y, batch.m_pHits[i]);
      // Main samples (tone samples have pass -1), by tile of a grid four wide.
      if (tracer.GetPass() >= 0 && x == std::floor(x) && y == std::floor(y))
        m_MainTiles.insert(static_cast<int32_t>(y) / 8 * 4 + static_cast<int32_t>(x) / 8);
    }
  }

  std::set<int32_t> m_MainTiles;  // where main samples were traced
};

bool IsMainSample(float x, float y) {
  return x == std::floor(x) && y == std::floor(y);
}

// Every shape index a tile's records name (main, reflection, transmission;
// pixels and antialiasing samples).
std::set<int32_t> ShapesOfTile(CZRayTracer& tracer, int32_t nTile) {
  std::set<int32_t> shapes;
  SZRTTile tile;
  tracer.GetTile(nTile, &tile);
  auto add = [&](const SZRTPixelHit& hit) {
    for (int32_t n : {hit.m_nShape, hit.m_nReflectionShape, hit.m_nTransmissionShape})
      if (n >= 0) shapes.insert(n);
  };
  for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p) add(tile.m_pPixels[p]);
  for (int32_t i = 0; i < tile.m_pRecord->m_nSampleCount; ++i) add(tile.m_pRecord->m_pSamples[i]);
  return shapes;
}

// Three traced cubes in the world (shapes 0, 1, 2); a 32 x 32 image of 4 x 4
// tiles, every pixel antialiased with four more samples.
struct SZThreeShapes {
  CZRTShapeScene scene;
  CZShape* pShapes[3];
  CZMaterial* pMaterials[3];
  SZThreeShapes() {
    scene.SetParam(30003108, 3);
    scene.SetParam(30003109, 5);
    for (int i = 0; i < 3; ++i) {
      pMaterials[i] = scene.AddMaterial();
      pShapes[i] = scene.AddShape(scene.AddCube(0.5f), CZVector3(i * 2.0f - 2.0f, 0, 0), pMaterials[i]);
    }
  }
};

}  // namespace

class CZRayTracerChangesTest : public ::testing::Test {
 protected:
  void SetUp() override { ZStartViewerServices(); }
};

// Shape 1 leaves the traced scene after a finished image. The tiles whose
// records saw it in any way are reset and flagged; the others keep their
// records, shape 2 renumbered to 1, samples included.
TEST_F(CZRayTracerChangesTest, ARemovedShapeResetsExactlyTheTilesThatSawIt) {
  struct SZCase {
    const char* szName;
    std::function<void(float, float, SZRTPixelHit&)> paths;
    std::set<int32_t> reset;
  };
  const SZCase cases[] = {
      {"main hit",
       [](float x, float y, SZRTPixelHit& hit) {
         if (x == 9.0f && y == 18.0f) hit.m_nShape = 1;
       },
       {9}},
      // Only reflections show it: two tiles, each through one pixel.
      {"seen only in a reflection",
       [](float x, float y, SZRTPixelHit& hit) {
         if (IsMainSample(x, y) && ((x == 9.0f && y == 18.0f) || (x == 17.0f && y == 13.0f)))
           hit.m_nReflectionShape = 1;
       },
       {9, 6}},
      {"transmission",
       [](float x, float y, SZRTPixelHit& hit) {
         if (x == 30.0f && y == 2.0f) hit.m_nTransmissionShape = 1;
       },
       {3}},
      // One antialiasing sample of a pixel, none of its main hits.
      {"antialiasing sample",
       [](float x, float y, SZRTPixelHit& hit) {
         if (!IsMainSample(x, y) && std::floor(x) == 4.0f && std::floor(y) == 28.0f) hit.m_nShape = 1;
       },
       {12}},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.szName);
    SZThreeShapes three;
    CZPathShaderDouble shader;
    shader.m_Shape = [](float x, float) { return x < 16.0f ? 0 : 2; };
    shader.m_Paths = [&](float x, float y, SZRTPixelHit& hit) {
      // A reflection of shape 2 in tile 0, kept.
      if (x == 1.0f && y == 1.0f) hit.m_nReflectionShape = 2;
      c.paths(x, y, hit);
    };
    CZStepClock clock;
    CZRayTracer tracer;
    tracer.SetSampleShader(&shader);
    three.scene.Configure(&tracer, false, 32, 32, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ASSERT_EQ(tracer.GetTileCount(), 16);
    std::vector<std::set<int32_t>> before;
    for (int32_t t = 0; t < 16; ++t) before.push_back(ShapesOfTile(tracer, t));
    for (int32_t t : c.reset) ASSERT_EQ(before[t].count(1), 1u) << t;

    three.pShapes[1]->SetTransparency(0.5f);
    bool bStale = true;
    EXPECT_TRUE(tracer.DetectChanges(&bStale));
    EXPECT_FALSE(bStale);
    ASSERT_EQ(tracer.GetShapeRemap(), (std::vector<int32_t>{0, -1, 1}));
    for (int32_t t = 0; t < 16; ++t) {
      SCOPED_TRACE(t);
      SZRTTile tile;
      tracer.GetTile(t, &tile);
      if (c.reset.count(t)) {
        EXPECT_EQ(*tile.m_pFlags, kZRTTileRetrace | kZRTTileAntialias);
        EXPECT_TRUE(ShapesOfTile(tracer, t).empty());
        EXPECT_EQ(tile.m_pRecord->m_nSampleCount, 0);
        for (int32_t p = 0; p < 64; ++p) EXPECT_EQ(tile.m_pPixels[p].m_nFlags, 0u);
        continue;
      }
      EXPECT_EQ(*tile.m_pFlags, 0);
      std::set<int32_t> expected;
      for (int32_t n : before[t]) expected.insert(n == 2 ? 1 : n);
      EXPECT_EQ(ShapesOfTile(tracer, t), expected);
      EXPECT_EQ(tile.m_pRecord->m_nSampleCount, 64 * 4);
    }
    // Tile 0 kept its reflection of the renumbered shape.
    SZRTTile first;
    tracer.GetTile(0, &first);
    EXPECT_EQ(first.m_pPixels[1 * 8 + 1].m_nReflectionShape, 1);
    // The next image traces the main samples of the reset tiles only.
    shader.m_MainTiles.clear();
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_EQ(shader.m_MainTiles, c.reset);
  }
}

// A material change marks for reshading the tiles that show the material:
// through main hits, reflections and, with antialiasing, samples. Shape 0
// covers x < 16, so the samples of pixel column 16 (offsets down to -0.5)
// show it in the third tile column too.
TEST_F(CZRayTracerChangesTest, AMaterialChangeFlagsTheTilesThatShowIt) {
  struct SZCase {
    const char* szName;
    int nMaterial;
    int32_t nAAMode;
    std::set<int32_t> columns;  // tile columns flagged
    std::set<int32_t> extra;    // tiles flagged besides
  };
  const SZCase cases[] = {
      {"left, antialiased", 0, 3, {0, 1, 2}, {}},
      {"left, no antialiasing", 0, 1, {0, 1}, {}},
      {"right and a reflection", 2, 3, {2, 3}, {0}},
      {"a material no pixel shows", 1, 3, {}, {}},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.szName);
    SZThreeShapes three;
    three.scene.SetParam(30003108, c.nAAMode);
    CZPathShaderDouble shader;
    shader.m_Shape = [](float x, float) { return x < 16.0f ? 0 : 2; };
    shader.m_Paths = [](float x, float y, SZRTPixelHit& hit) {
      if (x == 1.0f && y == 1.0f) hit.m_nReflectionShape = 2;
    };
    CZStepClock clock;
    CZRayTracer tracer;
    tracer.SetSampleShader(&shader);
    three.scene.Configure(&tracer, false, 32, 32, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    bool bStale = true;
    ASSERT_FALSE(tracer.DetectChanges(&bStale));

    three.pMaterials[c.nMaterial]->SetParamFloat(kZParamMatRoughness, 0, 0.3f);
    EXPECT_TRUE(tracer.DetectChanges(&bStale));
    EXPECT_FALSE(bStale);
    EXPECT_FALSE(tracer.GetRedoMark(kZRTRedoMainSamples));
    for (int32_t t = 0; t < 16; ++t) {
      bool bFlagged = c.columns.count(t % 4) || c.extra.count(t);
      EXPECT_EQ(tracer.GetTileFlags()[t], bFlagged ? kZRTTileReshade : 0) << t;
    }
  }
}

// The render rectangle is the clip box's window rectangle clamped to the
// image, the whole image without a clip box; only its pixels are traced.
TEST_F(CZRayTracerChangesTest, TheRenderRectangleFollowsTheCameraClipBox) {
  struct SZCase {
    const char* szName;
    bool bClipBox;
    CZVector3 position;
    float fSize;
    int32_t nRect[4];  // expected; -2: the clip box's own bound
  };
  const int32_t kOwn = -2;
  const SZCase cases[] = {
      {"no clip box", false, CZVector3(0, 0, 0), 1.0f, {0, 47, 0, 31}},
      {"inside the view", true, CZVector3(0, 0, 0), 2.0f, {kOwn, kOwn, kOwn, kOwn}},
      {"over the left edge", true, CZVector3(-6.0f, 0, 0), 3.0f, {0, kOwn, kOwn, kOwn}},
      {"larger than the view", true, CZVector3(0, 0, 0), 60.0f, {0, 47, 0, 31}},
      {"behind the camera", true, CZVector3(0, 0, 20), 2.0f, {0, -1, 0, -1}},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.szName);
    CZRTShapeScene scene;
    scene.m_pCamera->SetOrthographic(false);
    scene.m_pCamera->SetFieldOfView(0.9f);
    CZClipBox* pClip = nullptr;
    if (c.bClipBox) {
      pClip = new CZClipBox();
      scene.m_Framework.AddDataMap(pClip, 0);
      for (int32_t nParam : {kZParamCubeSizeX, kZParamCubeSizeY, kZParamCubeSizeZ})
        pClip->SetParamFloat(nParam, 0, c.fSize);
      scene.AddShape(pClip, c.position, nullptr);
      scene.m_pCamera->SetClipBox(pClip);
    }
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    tracer.SetSampleShader(&shader);
    const int32_t w = 48, h = 32;
    scene.Configure(&tracer, false, w, h, &clock);
    int32_t own[4] = {0, 0, 0, 0};
    if (pClip) pClip->GetClipRect(own[0], own[1], own[2], own[3]);
    const int32_t* pRect = tracer.GetRenderRect();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pRect[i], c.nRect[i] == kOwn ? own[i] : c.nRect[i]) << i;
    if (c.nRect[0] == kOwn) {
      // A box in the middle of the view: a rectangle well inside the image.
      EXPECT_GT(pRect[0], 0);
      EXPECT_LT(pRect[1], w - 1);
      EXPECT_GT(pRect[2], 0);
      EXPECT_LT(pRect[3], h - 1);
    }
    int32_t nW = pRect[1] - pRect[0] + 1, nH = pRect[3] - pRect[2] + 1;
    EXPECT_EQ(tracer.GetTileCount(), nW > 0 && nH > 0 ? ((nW + 7) / 8) * ((nH + 7) / 8) : 0);
    EXPECT_EQ(tracer.GetStats().m_nRenderPixels, nW > 0 && nH > 0 ? int64_t(nW) * nH : 0);
    // Inside, every pixel shows the white the stand-in gives; outside, the
    // zeroed backdrop stays.
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* pPixel = tracer.GetImage() + y * tracer.GetRowBytes() + 3 * x;
        bool bInside = x >= pRect[0] && x <= pRect[1] && y >= pRect[2] && y <= pRect[3];
        if (bInside)
          ASSERT_GT(pPixel[0], 0) << x << "," << y;
        else
          ASSERT_EQ(pPixel[0], 0) << x << "," << y;
      }
    }
  }
}

// A shape whose material begins to emit counts as an added light.
TEST_F(CZRayTracerChangesTest, AShapeThatBeginsToEmitIsAnAddedLight) {
  CZRTShapeScene scene;
  CZMaterial* pGlow = scene.AddMaterial();
  pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 1.0f);
  pGlow->SetParamFloat(kZParamMatEmissionRange, 0, 5.0f);
  pGlow->SetParamBool(kZParamMatEmitsLight, false);
  CZShape* pShape = scene.AddShape(scene.AddCube(0.5f), CZVector3(0, 0, 0), pGlow);
  CZPointLight* pLight = new CZPointLight();
  pLight->SetKinematicState(scene.AddState(CZVector3(0, 0, 5)));
  pLight->SetRadius(10.0f);
  scene.m_Framework.AddObject(pLight, 0);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 1u);
  bool bStale = false;
  ASSERT_FALSE(tracer.DetectChanges(&bStale));

  pGlow->SetParamBool(kZParamMatEmitsLight, true);
  ASSERT_TRUE(pShape->IsLightEmitter());
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoLights));
  EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoAllShadows));
  tracer.Restart(false);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetLights().size(), 2u);
  EXPECT_TRUE(tracer.GetLights()[1]->m_bFromShape);
  EXPECT_TRUE(pShape->HasRTMark(kZRTMarkLight));
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
}

// A shape that takes over a material with an image texture is newly
// textured: its tiles are traced again for the texture's differentials, the
// other tiles only kept.
TEST_F(CZRayTracerChangesTest, ANewlyTexturedShapeRetracesTheTilesThatShowIt) {
  ZPictureDecoderFn pfnOld = ZSetPictureDecoder(ZDecodeGreyPicture);
  CZStageImage image;
  image.SetName("grey");
  image.m_nLoadState = 1;
  {
    SZThreeShapes three;
    CZViewerMgr* pMgr = CZViewerMgr::Of(&three.scene.m_Framework);
    ASSERT_NE(pMgr, nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CZTextureBuffer* pBuffer = pMgr->GetTextureBufferFromData("grey", 4, bytes, false);
    ASSERT_NE(pBuffer, nullptr);
    three.pMaterials[0]->SetTextureMap(&image);
    three.pMaterials[0]->SetParamBool(kZParamTexEnabled, true);
    CZPathShaderDouble shader;
    shader.m_Shape = [](float x, float) { return x < 16.0f ? 0 : 2; };
    CZStepClock clock;
    CZRayTracer tracer;
    tracer.SetSampleShader(&shader);
    three.scene.Configure(&tracer, false, 32, 32, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ASSERT_TRUE(tracer.GetShapes()[0]->m_bTextured);
    ASSERT_FALSE(tracer.GetShapes()[2]->m_bTextured);
    bool bStale = true;
    ASSERT_FALSE(tracer.DetectChanges(&bStale));

    three.pShapes[2]->SetMaterial(three.pMaterials[0], false);
    EXPECT_TRUE(tracer.DetectChanges(&bStale));
    EXPECT_FALSE(bStale);
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoMainSamples));
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoAntialiasing));
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoContrast));
    const uint8_t kAll = kZRTTileReshade | kZRTTileRetrace | kZRTTileAntialias;
    for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(tracer.GetTileFlags()[t], t % 4 >= 2 ? kAll : 0) << t;
    shader.m_MainTiles.clear();
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_EQ(shader.m_MainTiles, (std::set<int32_t>{2, 3, 6, 7, 10, 11, 14, 15}));
    EXPECT_TRUE(tracer.GetShapes()[2]->m_bTextured);
    pMgr->ReleaseTextureBuffer(pBuffer);
    three.pMaterials[0]->DetachMap(&image, false);
  }
  ZSetPictureDecoder(pfnOld);
}

// What a change of a light's own parameters redoes: a new light for every
// change, the shadows of every pixel only when the light's shape changed.
TEST_F(CZRayTracerChangesTest, ALightChangeRedoesTheShadowsOnlyWhenItsShapeChanged) {
  struct SZCase {
    const char* szName;
    std::function<void(CZSpotLight*, CZMaterial*)> change;
    bool bAllShadows;
  };
  const float kRed[4] = {0.8f, 0.1f, 0.1f, 1.0f};
  const SZCase cases[] = {
      {"intensity", [](CZSpotLight* pSpot, CZMaterial*) { pSpot->SetIntensity(0.5f); }, false},
      {"colour", [&](CZSpotLight* pSpot, CZMaterial*) { pSpot->SetColor(1, kRed); }, false},
      {"source radius", [](CZSpotLight* pSpot, CZMaterial*) { pSpot->SetSourceRadius(0.25f); }, true},
      {"cone", [](CZSpotLight* pSpot, CZMaterial*) { pSpot->SetConeAngle(0.5f); }, true},
      {"casts no shadows",
       [](CZSpotLight* pSpot, CZMaterial*) { pSpot->SetFlag(kZObjFlagCastShadows, false); }, true},
      {"emitter's material",
       [](CZSpotLight*, CZMaterial* pGlow) { pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 2.0f); },
       false},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.szName);
    CZRTShapeScene scene;
    CZMaterial* pGlow = scene.AddMaterial();
    pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 1.0f);
    pGlow->SetParamFloat(kZParamMatEmissionRange, 0, 5.0f);
    pGlow->SetParamBool(kZParamMatEmitsLight, true);
    scene.AddShape(scene.AddCube(0.5f), CZVector3(0, 0, 0), pGlow);
    CZSpotLight* pSpot = new CZSpotLight();
    pSpot->SetKinematicState(scene.AddState(CZVector3(0, 0, 5)));
    pSpot->SetRadius(10.0f);
    pSpot->SetConeAngle(1.0f);
    pSpot->SetFlag(kZObjFlagCastShadows, true);
    scene.m_Framework.AddObject(pSpot, 0);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 8, 8, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ASSERT_EQ(tracer.GetLights().size(), 2u);
    bool bStale = false;
    ASSERT_FALSE(tracer.DetectChanges(&bStale));
    ASSERT_FALSE(tracer.GetRedoMark(kZRTRedoAllShadows));

    c.change(pSpot, pGlow);
    EXPECT_TRUE(tracer.DetectChanges(&bStale));
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoLights));
    EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoReshadeAll));
    EXPECT_EQ(tracer.GetRedoMark(kZRTRedoAllShadows), c.bAllShadows);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_FALSE(tracer.DetectChanges(&bStale));
  }
}
