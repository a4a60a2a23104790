// The sampling stages over a flat stand-in scene: the tile grid, the tone
// samples, contrast detection against an oracle of the scene, antialiasing
// and multipass weights, early completion, and pictures that do not depend
// on the number of threads.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "ZRTSceneShaderDouble.h"
#include "ZRayTracerFixture.h"

namespace {

typedef std::set<std::pair<int32_t, int32_t>> ZPixelSet;

std::vector<uint8_t> ImageBytes(const CZRayTracer& tracer) {
  const uint8_t* p = tracer.GetImage();
  return std::vector<uint8_t>(p, p + tracer.GetRowBytes() * tracer.GetHeight());
}

// The pixels whose main hit record is selected for antialiasing.
ZPixelSet MarkedPixels(CZRayTracer& tracer) {
  ZPixelSet marked;
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
    SZRTTile tile;
    tracer.GetTile(t, &tile);
    for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p)
      if (tile.m_pPixels[p].m_nFlags & kZRTHitMarked)
        marked.insert({tile.m_nX0 + p % tile.m_nWidth, tile.m_nY0 + p / tile.m_nWidth});
  }
  return marked;
}

// A disc of shape 0 in front of nothing, shaded by position.
void DiscScene(CZSceneShaderDouble* pShader, float cx, float cy, float r) {
  pShader->m_Shape = [=](float x, float y) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r ? 0 : -1;
  };
  pShader->m_Face = [](float x, float y) { return static_cast<int32_t>(x) * 3 + static_cast<int32_t>(y); };
  pShader->m_Colour = [](int32_t, float x, float y) {
    return CZVector3(0.5f + 0.02f * x, 1.5f, 0.2f + 0.03f * y);
  };
}

// Several shapes with colours that vary over each, under a background.
void BusyScene(CZSceneShaderDouble* pShader) {
  pShader->m_Shape = [](float x, float y) {
    if ((x - 60) * (x - 60) + (y - 50) * (y - 50) < 900) return 0;
    if (x > 110 && x < 180 && y > 20 && y < 140) return 1;
    if (x + y > 250) return 2;
    return -1;
  };
  pShader->m_Face = [](float x, float y) {
    return static_cast<int32_t>(x / 5) + 100 * static_cast<int32_t>(y / 5);
  };
  pShader->m_Colour = [](int32_t nShape, float x, float y) {
    float f = 0.5f + 0.5f * std::sin(0.13f * x + 0.07f * y + nShape);
    return CZVector3(4.0f * f + nShape, 2.0f * (1.0f - f), 0.3f + 0.1f * nShape);
  };
  pShader->m_LightBits = [](float x, float) { return x < 100 ? 1u : 3u; };
}

}  // namespace

TEST(CZRayTracerSamplingTest, TheTileGridCoversTheRenderRectangle) {
  struct SZRow {
    int32_t w, h;
    int32_t nTilesX, nTilesY, nLastWidth, nLastHeight;
  };
  const SZRow rows[] = {
      {17, 9, 3, 2, 1, 1}, {16, 16, 2, 2, 8, 8}, {1, 1, 1, 1, 1, 1}, {203, 157, 26, 20, 3, 5}};
  for (const SZRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
    CZRTScene scene;
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, row.w, row.h, &clock);
    EXPECT_EQ(tracer.GetTilesX(), row.nTilesX);
    EXPECT_EQ(tracer.GetTilesY(), row.nTilesY);
    EXPECT_EQ(tracer.GetLastTileWidth(), row.nLastWidth);
    EXPECT_EQ(tracer.GetLastTileHeight(), row.nLastHeight);
    // Every pixel lies in exactly one tile.
    std::vector<int> covered(static_cast<size_t>(row.w * row.h), 0);
    for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
      SZRTTile tile;
      ASSERT_EQ(tracer.GetTile(t, &tile), t);
      EXPECT_EQ(tile.m_nX0, (t % row.nTilesX) * 8);
      EXPECT_EQ(tile.m_nY0, (t / row.nTilesX) * 8);
      for (int32_t j = 0; j < tile.m_nHeight; ++j)
        for (int32_t i = 0; i < tile.m_nWidth; ++i)
          ++covered[static_cast<size_t>((tile.m_nY0 + j) * row.w + tile.m_nX0 + i)];
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), row.w * row.h);
    for (int32_t nBad : {-1, tracer.GetTileCount()}) {
      SZRTTile tile;
      EXPECT_EQ(tracer.GetTile(nBad, &tile), -1);
      EXPECT_EQ(tile.m_nIndex, -1);
      EXPECT_EQ(tile.m_pPixels, nullptr);
      EXPECT_EQ(tile.m_nWidth, 0);
    }
  }
}

// The tone samples go through the first pixel of every tile of even column
// and row, with shadows, before the main samples.
TEST(CZRayTracerSamplingTest, ToneSamplesTakeTheFirstPixelOfEveryEvenTile) {
  CZRTScene scene;
  scene.SetParam(30003108, 1);
  CZStepClock clock;
  CZRayTracer tracer;
  CZSceneShaderDouble shader;
  DiscScene(&shader, 40, 30, 25);
  tracer.SetSampleShader(&shader);
  scene.Configure(&tracer, true, 81, 60, &clock);  // 11 x 8 tiles: a 6 x 4 grid
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ZPixelSet expected, seen;
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 6; ++i) expected.insert({16 * i, 16 * j});
  for (const SZRTSamplePoint& point : shader.m_TonePoints) {
    seen.insert({point.m_nX, point.m_nY});
    EXPECT_EQ(point.m_fOffsetX, 0.0f);
    EXPECT_EQ(point.m_fOffsetY, 0.0f);
  }
  EXPECT_EQ(shader.m_TonePoints.size(), 24u);
  EXPECT_EQ(seen, expected);
  const SZRTToneData& tone = tracer.GetToneData();
  EXPECT_EQ(tone.m_nGridWidth, 6);
  EXPECT_EQ(tone.m_nGridHeight, 4);
  uint32_t nInside = 0;
  for (const auto& xy : expected)
    nInside += shader.m_Shape(static_cast<float>(xy.first), static_cast<float>(xy.second)) >= 0;
  EXPECT_EQ(tone.m_nCount, nInside);  // the background is black: no valid sample
}

// Pixels without a hit leave the tone map as the camera's background and are
// gamma encoded like every pixel.
TEST(CZRayTracerSamplingTest, BackgroundPixelsShowTheCamerasBackground) {
  for (int32_t nMode : {0, 1, 2}) {
    SCOPED_TRACE(nMode);
    CZRTScene scene;
    scene.SetParam(30003108, 1);
    scene.SetParam(30003401, nMode);
    scene.m_pCamera->SetBackgroundRGB(0.2f, 0.45f, 0.7f);
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    DiscScene(&shader, 20, 15, 10);
    tracer.SetSampleShader(&shader);
    scene.Configure(&tracer, false, 48, 32, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    uint8_t expect[3];
    ZRTEncodePixel(CZVector3(0.2f, 0.45f, 0.7f), expect);
    int32_t nBackground = 0;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 48; ++x) {
        if (shader.m_Shape(static_cast<float>(x), static_cast<float>(y)) >= 0) continue;
        const uint8_t* p = tracer.GetImage() + y * tracer.GetRowBytes() + 3 * x;
        for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(p[ch], expect[ch], 1) << x << "," << y;
        ++nBackground;
      }
    }
    EXPECT_GT(nBackground, 1000);
  }
}

// Pairs of pixels to the right, above and on both diagonals differ when their
// shapes differ, or when their hits differ and so do their colours.
TEST(CZRayTracerSamplingTest, ContrastDetectionMarksBothSidesOfWhatDiffers) {
  struct SZRow {
    const char* szName;
    std::function<int32_t(float, float)> shape;
    std::function<int32_t(float, float)> face;
    std::function<CZVector3(int32_t, float, float)> colour;
    // The oracle: whether two pixels differ.
    std::function<bool(int32_t, int32_t, int32_t, int32_t)> differs;
  };
  auto disc = [](float x, float y) { return (x - 20) * (x - 20) + (y - 15) * (y - 15) < 81 ? 0 : -1; };
  const SZRow rows[] = {
      {"a silhouette", disc, [](float x, float) { return static_cast<int32_t>(x); },
       [](int32_t, float, float) { return CZVector3(1, 1, 1); },
       [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
         return disc(static_cast<float>(xa), static_cast<float>(ya)) !=
                disc(static_cast<float>(xb), static_cast<float>(yb));
       }},
      {"one shape, many faces, one colour", [](float, float) { return 0; },
       [](float x, float y) { return static_cast<int32_t>(x) * 7 + static_cast<int32_t>(y); },
       [](int32_t, float, float) { return CZVector3(2, 3, 1); },
       [](int32_t, int32_t, int32_t, int32_t) { return false; }},
      {"two faces of two colours", [](float, float) { return 0; },
       [](float x, float) { return x < 17 ? 0 : 1; },
       [](int32_t, float x, float) { return x < 17 ? CZVector3(4, 4, 4) : CZVector3(30, 30, 30); },
       [](int32_t xa, int32_t, int32_t xb, int32_t) { return (xa < 17) != (xb < 17); }},
      {"one face of two colours", [](float, float) { return 0; }, [](float, float) { return 5; },
       [](int32_t, float x, float) { return x < 17 ? CZVector3(4, 4, 4) : CZVector3(30, 30, 30); },
       [](int32_t, int32_t, int32_t, int32_t) { return false; }},
  };
  for (const SZRow& row : rows) {
    SCOPED_TRACE(row.szName);
    CZRTScene scene;
    scene.SetParam(30003108, 2);
    scene.SetParam(30003109, 5);
    scene.SetParam(30003401, 0);
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    shader.m_Shape = row.shape;
    shader.m_Face = row.face;
    shader.m_Colour = row.colour;
    tracer.SetSampleShader(&shader);
    const int32_t w = 41, h = 30;
    scene.Configure(&tracer, true, w, h, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ZPixelSet expected;
    const int32_t d[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (const auto& n : d) {
          int32_t xb = x + n[0], yb = y + n[1];
          if (xb < 0 || yb < 0 || xb >= w || yb >= h || !row.differs(x, y, xb, yb)) continue;
          expected.insert({x, y});
          expected.insert({xb, yb});
        }
    EXPECT_EQ(MarkedPixels(tracer), expected);
    EXPECT_EQ(tracer.GetMarkedPixels(), static_cast<int32_t>(expected.size()));
    // Each tile's sample list holds four samples for each of its marked pixels.
    for (int32_t t = 0; t < tracer.GetTileCount(); ++t) {
      SZRTTile tile;
      tracer.GetTile(t, &tile);
      EXPECT_EQ(tile.m_pRecord->m_nSampleCount, 4 * tile.m_pRecord->m_nMarked);
      EXPECT_GE(tile.m_pRecord->m_nSampleCapacity, tile.m_pRecord->m_nSampleCount);
    }
    // Marked pixels took four more samples; the others only their main one.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_FLOAT_EQ(tracer.GetAccumulation().GetWeight(x, y), expected.count({x, y}) ? 5.0f : 1.0f)
            << x << "," << y;
  }
}

TEST(CZRayTracerSamplingTest, EveryPixelIsAntialiasedInModeThreeAndNoneWithOneSample) {
  struct SZRow {
    int32_t nMode, nSamples;
    float fWeight;
  };
  for (const SZRow& row : {SZRow{3, 5, 5.0f}, SZRow{3, 16, 16.0f}, SZRow{3, 256, 256.0f}, SZRow{2, 1, 1.0f},
                           SZRow{1, 9, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "mode " << row.nMode << " samples " << row.nSamples);
    CZRTScene scene;
    scene.SetParam(30003108, row.nMode);
    scene.SetParam(30003109, row.nSamples);
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    DiscScene(&shader, 12, 9, 6);
    tracer.SetSampleShader(&shader);
    scene.Configure(&tracer, false, 23, 17, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 23; ++x) ASSERT_FLOAT_EQ(tracer.GetAccumulation().GetWeight(x, y), row.fWeight);
    if (row.nSamples == 1) {
      EXPECT_TRUE(MarkedPixels(tracer).empty());
    }
  }
}

// With shadows on and the antialiasing samples' own shadows off, each sample
// takes its pixel's light bits instead of computing masks.
TEST(CZRayTracerSamplingTest, AntialiasingSamplesReuseTheMainLightBitsWhenAsked) {
  for (bool bAAShadows : {true, false}) {
    SCOPED_TRACE(bAAShadows);
    CZRTScene scene;
    scene.SetParam(30003108, 3);
    scene.SetParam(30003109, 5);
    scene.SetParam(30003103, bAAShadows);
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    shader.m_LightBits = [](float x, float y) {
      return (static_cast<int32_t>(std::floor(x)) + 2 * static_cast<int32_t>(std::floor(y))) % 7 + 1u;
    };
    tracer.SetSampleShader(&shader);
    scene.Configure(&tracer, true, 20, 20, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_EQ(shader.m_nAASamplesShaded.load(), 400 * 4);
    EXPECT_EQ(shader.m_nAASamplesMasked.load(), bAAShadows ? 400 * 4 : 0);
    EXPECT_EQ(shader.m_nAASamplesWrongBits.load(), 0);
  }
}

TEST(CZRayTracerSamplingTest, EarlyCompletionEndsThePassInProgress) {
  CZRTScene scene;
  scene.SetParam(30003301, 1);
  scene.SetParam(30003302, 10);
  CZStepClock clock;
  CZRayTracer tracer;
  CZSceneShaderDouble shader;
  DiscScene(&shader, 50, 40, 30);
  tracer.SetSampleShader(&shader);
  scene.Configure(&tracer, false, 100, 100, &clock);  // 169 tiles: four chunks a pass
  int nResult = tracer.Start(0, nullptr, 0, 0);
  bool bAsked = false;
  for (int i = 0; i < 1000 && nResult == 10; ++i) {
    if (!bAsked && tracer.GetStage() == kZRTStageMultiPass && tracer.GetPass() == 3) {
      EXPECT_GT(tracer.GetProgressItem(), 0);
      EXPECT_LT(tracer.GetProgressItem(), tracer.GetTileCount());
      tracer.SetEarlyComplete(true);
      bAsked = true;
    }
    nResult = tracer.Continue(0);
  }
  EXPECT_TRUE(bAsked);
  EXPECT_EQ(nResult, 7);
  EXPECT_EQ(shader.MaxPass(), 3);
  // The main sample and three passes in every pixel.
  for (int32_t y = 0; y < 100; y += 7)
    for (int32_t x = 0; x < 100; x += 3) ASSERT_FLOAT_EQ(tracer.GetAccumulation().GetWeight(x, y), 4.0f);
  EXPECT_TRUE(tracer.IsAADone());
}

// Passes add into the main sample; the output divides by the weight and
// fades the occlusion in over the fade passes. A uniform colour comes out the
// same in every pixel, the tent filter's splats across tiles and the image's
// edges included.
TEST(CZRayTracerSamplingTest, PassesFadeTheOcclusionInAndNormaliseEveryPixel) {
  struct SZRow {
    int32_t nFadePasses;
    bool bFilter;
    float fFade;  // min(1, passes / fade passes) after the last pass
  };
  for (const SZRow& row :
       {SZRow{1, false, 1.0f}, SZRow{2, true, 1.0f}, SZRow{8, false, 0.5f}, SZRow{16, true, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << "fade " << row.nFadePasses << " filter " << row.bFilter);
    CZRTScene scene;
    scene.SetParam(30003301, 1);
    scene.SetParam(30003302, 4);
    scene.SetParam(30003303, row.bFilter);
    scene.SetParam(30003304, 1);
    scene.SetParam(30003308, row.nFadePasses);
    scene.SetParam(30003401, 0);
    CZStepClock clock;
    CZRayTracer tracer;
    CZSceneShaderDouble shader;
    shader.m_Colour = [](int32_t, float, float) { return CZVector3(24.0f, 12.0f, 36.0f); };
    shader.m_fOcclusion = 0.6f;
    tracer.SetSampleShader(&shader);
    scene.Configure(&tracer, true, 37, 21, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    const float f = 0.025f * (1.0f - 0.6f * row.fFade);
    uint8_t expect[3];
    ZRTEncodePixel(CZVector3(24.0f * f, 12.0f * f, 36.0f * f), expect);
    double fWeights = 0.0;
    for (int32_t y = 0; y < 21; ++y) {
      for (int32_t x = 0; x < 37; ++x) {
        const uint8_t* p = tracer.GetImage() + y * tracer.GetRowBytes() + 3 * x;
        for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(p[ch], expect[ch], 1) << x << "," << y;
        fWeights += tracer.GetAccumulation().GetWeight(x, y);
        if (!row.bFilter) {
          ASSERT_FLOAT_EQ(tracer.GetAccumulation().GetWeight(x, y), 5.0f);
        }
      }
    }
    // The splats that leave the image land in the border ring.
    if (row.bFilter) {
      EXPECT_LT(fWeights, 5.0 * 37 * 21);
    }
  }
}

// The same picture, byte for byte, on one thread, two and all; without the
// tent filter also without parallel work. With the filter, tiles splat into
// their neighbours' cells, whose sums then follow the chunks' order: that is
// the same for any number of threads, but chunks without parallel work are
// smaller.
TEST(CZRayTracerSamplingTest, ThePictureDoesNotDependOnTheThreads) {
  struct SZRow {
    const char* szName;
    bool bMultiPass;
    int32_t nToneMode;
    bool bFilter;
  };
  const int nMachine = tbb::info::default_concurrency();
  for (const SZRow& row :
       {SZRow{"adaptive antialiasing", false, 2, false}, SZRow{"adaptive, tent", false, 2, true},
        SZRow{"multipass, tent, rotation", true, 3, true},
        SZRow{"multipass, histogram tone map", true, 1, false}}) {
    SCOPED_TRACE(row.szName);
    auto render = [&](bool bParallel, SZRTToneData* pTone, std::vector<float>* pWeights) {
      CZRTScene scene;
      scene.SetParam(30003108, 2);
      scene.SetParam(30003109, 9);
      scene.SetParam(30003401, row.nToneMode);
      scene.SetParam(30003301, row.bMultiPass);
      scene.SetParam(30003302, 3);
      scene.SetParam(30003303, row.bFilter);
      scene.SetParam(30003304, 1);
      CZStepClock clock;
      CZRayTracer tracer;
      CZSceneShaderDouble shader;
      BusyScene(&shader);
      tracer.SetSampleShader(&shader);
      scene.Configure(&tracer, bParallel, 203, 157, &clock);  // 520 tiles: three chunks
      EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      *pTone = tracer.GetToneData();
      *pWeights = tracer.GetAccumulation().m_Weight;
      return ImageBytes(tracer);
    };
    SZRTToneData serialTone;
    std::vector<float> serialWeights;
    std::vector<uint8_t> serial;
    if (row.bFilter) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      serial = render(true, &serialTone, &serialWeights);
    } else {
      serial = render(false, &serialTone, &serialWeights);
    }
    ASSERT_GT(serialTone.m_nCount, 0u);
    // Pixels took more samples than their main one (antialiasing or passes).
    ASSERT_GT(std::count_if(serialWeights.begin(), serialWeights.end(), [](float w) { return w > 1.5f; }),
              100);
    for (int nThreads : {1, 2, nMachine}) {
      SCOPED_TRACE(testing::Message() << nThreads << " threads");
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(nThreads));
      SZRTToneData tone;
      std::vector<float> weights;
      EXPECT_TRUE(render(true, &tone, &weights) == serial);
      EXPECT_TRUE(weights == serialWeights);
      EXPECT_EQ(tone.m_fLogSum, serialTone.m_fLogSum);
      EXPECT_EQ(tone.m_fKey, serialTone.m_fKey);
      EXPECT_EQ(tone.m_cSum[0], serialTone.m_cSum[0]);
    }
  }
}

// With the tent filter the parallel loop starts a tile as soon as its
// earlier-phase neighbours are done; every cell must still sum in the order
// of the plain phase-after-phase loop without the task pool. Images of one
// chunk either way, among them grids whose last column and row are one pixel.
TEST(CZRayTracerSamplingTest, TentFilteredTilesSumAsPhaseAfterPhase) {
  struct SZRow {
    const char* szName;
    bool bMultiPass;
    int32_t nWidth;
    int32_t nHeight;
  };
  const int nMachine = tbb::info::default_concurrency();
  for (const SZRow& row :
       {SZRow{"adaptive, 7 x 5 tiles", false, 53, 37}, SZRow{"multipass, 7 x 5 tiles", true, 53, 37},
        SZRow{"multipass, last tiles one pixel", true, 57, 33},
        SZRow{"multipass, one tile column", true, 8, 150}}) {
    SCOPED_TRACE(row.szName);
    auto render = [&](bool bParallel, std::vector<float>* pWeights) {
      CZRTScene scene;
      scene.SetParam(30003108, 2);
      scene.SetParam(30003109, 9);
      scene.SetParam(30003401, 0);
      scene.SetParam(30003301, row.bMultiPass);
      scene.SetParam(30003302, 3);
      scene.SetParam(30003303, true);
      scene.SetParam(30003304, 1);
      CZStepClock clock;
      CZRayTracer tracer;
      CZSceneShaderDouble shader;
      BusyScene(&shader);
      tracer.SetSampleShader(&shader);
      scene.Configure(&tracer, bParallel, row.nWidth, row.nHeight, &clock);
      EXPECT_LE(tracer.GetTileCount(), CZRayTracer::kSerialChunkSize);
      EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      *pWeights = tracer.GetAccumulation().m_Weight;
      return ImageBytes(tracer);
    };
    std::vector<float> serialWeights;
    const std::vector<uint8_t> serial = render(false, &serialWeights);
    ASSERT_GT(std::count_if(serialWeights.begin(), serialWeights.end(), [](float w) { return w > 1.5f; }),
              100);
    for (int nThreads : {1, 2, nMachine}) {
      SCOPED_TRACE(testing::Message() << nThreads << " threads");
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(nThreads));
      std::vector<float> weights;
      EXPECT_TRUE(render(true, &weights) == serial);
      EXPECT_TRUE(weights == serialWeights);
    }
  }
}

// A tile's work run from outside the driver's loops, as yardsticks run it:
// after an image, one more pass over every tile adds one sample to every
// pixel, and the main samples' form redoes nothing the image already holds.
TEST(CZRayTracerSamplingTest, TileWorkFromOutsideTheLoopsIsTheStagesOwn) {
  CZRTScene scene;
  scene.SetParam(30003301, 1);
  scene.SetParam(30003302, 2);
  CZStepClock clock;
  CZRayTracer tracer;
  CZSceneShaderDouble shader;
  DiscScene(&shader, 30, 20, 15);
  tracer.SetSampleShader(&shader);
  scene.Configure(&tracer, false, 61, 43, &clock);  // partial tiles at the right and bottom
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  const std::vector<uint8_t> image = ImageBytes(tracer);
  CZRTTaskData_RayTracing data;
  CZRTTaskData_Traversal traversal;
  data.Bind(&tracer, &ZRTAllocateAligned, &ZRTFreeAligned);
  ASSERT_TRUE(data.Reserve(tracer.GetBatchCapacity(),
                           std::max(tracer.GetMaxTransmissionDepth(), tracer.GetMaxReflectionDepth()), 0,
                           tracer.GetLightSamplesPerPass()));
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) tracer.RunTileWork(false, data, traversal, t);
  EXPECT_TRUE(ImageBytes(tracer) == image);
  for (int32_t t = 0; t < tracer.GetTileCount(); ++t) tracer.RunTileWork(true, data, traversal, t);
  for (int32_t y = 0; y < 43; ++y)
    for (int32_t x = 0; x < 61; ++x)
      ASSERT_FLOAT_EQ(tracer.GetAccumulation().GetWeight(x, y), 4.0f) << x << "," << y;
}

// Hooks that leave the tiles' work out, as the yardstick of the loops' own
// cost does: the stages, units and tile counts run as before, the picture
// gets nothing.
TEST(CZRayTracerSamplingTest, LoopsWithoutTileWorkKeepTheirCountsAndLeaveThePicture) {
  class CZNoWorkClock : public CZStepClock {
   public:
    bool RunsTileWork() override { return false; }
  };
  struct SZRun {
    SZRTTaskStats m_Units;
    std::vector<int32_t> m_Stages;
    float m_fWeight;  // summed over the image
  };
  for (bool bParallel : {false, true})
    for (bool bMultiPass : {false, true}) {
      SCOPED_TRACE(testing::Message() << "parallel " << bParallel << " multipass " << bMultiPass);
      auto run = [&](CZStepClock* pClock) {
        CZRTScene scene;
        scene.SetParam(30003108, 2);
        scene.SetParam(30003109, 5);
        scene.SetParam(30003301, bMultiPass);
        scene.SetParam(30003302, 3);
        CZRayTracer tracer;
        CZSceneShaderDouble shader;
        DiscScene(&shader, 30, 20, 15);
        tracer.SetSampleShader(&shader);
        scene.Configure(&tracer, bParallel, 61, 43, pClock);
        EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
        float fWeight = 0.0f;
        for (int32_t y = 0; y < 43; ++y)
          for (int32_t x = 0; x < 61; ++x) fWeight += tracer.GetAccumulation().GetWeight(x, y);
        return SZRun{tracer.GetStats().m_Units, pClock->m_Stages, fWeight};
      };
      CZStepClock working;
      CZNoWorkClock idle;
      SZRun full = run(&working);
      SZRun empty = run(&idle);
      EXPECT_GT(full.m_fWeight, 0.0f);
      EXPECT_EQ(empty.m_fWeight, 0.0f);
      EXPECT_EQ(empty.m_Stages, full.m_Stages);
      // Antialiasing redoes only the tiles the work marked; the passes run every tile.
      if (bMultiPass) {
        EXPECT_TRUE(empty.m_Units == full.m_Units);
        EXPECT_EQ(empty.m_Units.m_nDoneUnits, full.m_Units.m_nDoneUnits);
      } else {
        EXPECT_EQ(empty.m_Units.m_nCounters[kZRTCountMainSamples],
                  full.m_Units.m_nCounters[kZRTCountMainSamples]);
      }
    }
}
