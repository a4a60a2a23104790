// The ray tracer's driver over its stub stages: the stage machine and its
// results, time slices on a stepping clock, work units, the setters' restarts
// and redo marks, and change detection.
#include "CZRayTracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "CZImageBuffer.h"
#include "ZPixelFormat.h"
#include "ZRayTracerFixture.h"

namespace {

std::array<bool, kZRTRedoCount> Marks(const CZRayTracer& tracer) {
  std::array<bool, kZRTRedoCount> marks{};
  for (int i = 0; i < kZRTRedoCount; ++i) marks[i] = tracer.GetRedoMark(i);
  return marks;
}

}  // namespace

TEST(CZRayTracerTest, TheStagesRunInOrderAndMultipassSkipsTheAntialiasingStages) {
  struct SZRow {
    bool bMultiPass;
    bool bParallel;
    std::vector<int32_t> stages;
  };
  const SZRow kRows[] = {
      {true, false, {0, 1, 2, 3, 4, 5, 6, 9, 10, -2}},
      {false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, -2}},
      {true, true, {0, 1, 2, 3, 4, 5, 6, 9, 10, -2}},
      {false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, -2}},
  };
  for (const SZRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << "multipass " << row.bMultiPass << " parallel " << row.bParallel);
    CZRTScene scene;
    scene.SetParam(30003301, row.bMultiPass);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, row.bParallel, 40, 24, &clock);
    EXPECT_EQ(tracer.GetStage(), kZRTStageReady);
    EXPECT_EQ(tracer.IsMultithreaded(), row.bParallel);
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    EXPECT_EQ(clock.m_Stages, row.stages);
    EXPECT_EQ(tracer.GetChunkSize(), row.bParallel ? 256 : 50);
    EXPECT_TRUE(tracer.HasPicture());
    EXPECT_TRUE(tracer.IsMainDone());
    EXPECT_TRUE(tracer.IsAADone());
    // Every mark that the stages clear is clear.
    for (int i = 0; i < kZRTRedoCount; ++i) {
      bool bKept = row.bMultiPass && (i == kZRTRedoContrast || i == kZRTRedoAntialiasing);
      EXPECT_EQ(tracer.GetRedoMark(i), bKept) << "mark " << i;
    }
    // Done: Continue does nothing more and still answers 7.
    EXPECT_EQ(tracer.Continue(1000), 7);
    EXPECT_EQ(clock.m_Stages.size(), row.stages.size());
    EXPECT_FLOAT_EQ(scene.m_pCamera->GetReadOnlyValue(), 1.0f);
  }
}

TEST(CZRayTracerTest, StartAndContinueAnswerByTheState) {
  CZRTScene scene;
  CZStepClock clock;
  {
    // Without a camera, or without an image, nothing starts.
    CZRayTracer tracer;
    tracer.SetHooks(&clock);
    tracer.Configure(&scene.m_Framework);
    EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
    tracer.SetCamera(scene.m_pCamera);
    EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
    tracer.SetImageSize(16, 0);
    EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
    EXPECT_EQ(tracer.GetStage(), kZRTStageReady);
    EXPECT_EQ(tracer.Continue(100), -1);
  }
  {
    // Never configured: nothing starts either.
    CZRayTracer tracer;
    tracer.SetCamera(scene.m_pCamera);
    tracer.SetImageSize(16, 16);
    EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
  }
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 16, &clock);
  EXPECT_EQ(tracer.Start(0, nullptr, 0, 0), 10);
  EXPECT_GE(tracer.GetStage(), 0);
  EXPECT_EQ(tracer.Start(0, nullptr, 0, 0), -8);
  tracer.Stop();
  EXPECT_EQ(tracer.GetStage(), kZRTStageStopped);
  EXPECT_FLOAT_EQ(scene.m_pCamera->GetReadOnlyValue(), 0.0f);
  EXPECT_EQ(tracer.Continue(100), -1);
  EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
  tracer.Reset();
  EXPECT_EQ(tracer.GetStage(), kZRTStageReady);
  EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  EXPECT_EQ(tracer.GetStage(), kZRTStageDone);
  EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
}

// Stages 0 to 3 always finish in the first slice; later, a slice ends at the
// first chunk boundary after its deadline, so no slice overshoots by more
// than one chunk.
TEST(CZRayTracerTest, ANoughtBudgetRunsTheFirstStagesAndThenOneChunkASlice) {
  for (bool bParallel : {false, true}) {
    SCOPED_TRACE(bParallel ? "parallel" : "serial");
    CZRTScene scene;
    scene.SetParam(30003108, 1);  // no antialiasing: stage 6 is the only chunked one
    CZStepClock clock;
    CZRayTracer tracer;
    // 600 tiles: more than two chunks of either size.
    scene.Configure(&tracer, bParallel, 240, 160, &clock);
    ASSERT_EQ(tracer.GetTileCount(), 600);
    EXPECT_EQ(tracer.Start(0, nullptr, 0, 0), 10);
    EXPECT_EQ(clock.m_Stages, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    const int32_t nChunk = bParallel ? 256 : 50;
    int32_t nExpected = 0;
    int64_t nDone = 0, nTotal = 0;
    while (tracer.GetStage() != kZRTStageDone) {
      int nResult = tracer.Continue(0);
      ASSERT_TRUE(nResult == 7 || nResult == 10);
      if (tracer.GetStage() != kZRTStageMainSamples) continue;
      nExpected = std::min(nExpected + nChunk, 600);
      EXPECT_EQ(tracer.GetProgressItem(), nExpected);
      // The camera shows the progress of each slice.
      tracer.GetProgress(&nDone, &nTotal);
      EXPECT_EQ(nDone, 60 * nExpected);
      EXPECT_FLOAT_EQ(scene.m_pCamera->GetReadOnlyValue(),
                      static_cast<float>(static_cast<double>(nDone) / nTotal));
    }
    EXPECT_EQ(nExpected, 600);
    EXPECT_FLOAT_EQ(scene.m_pCamera->GetReadOnlyValue(), 1.0f);
  }
}

// Total work units, worked by hand for 100 tiles: 20 T, 40 T more for marked
// main samples; multipass 20 T a pass and 1 % of the sum; else, with
// antialiasing in use, T for marked contrast in mode 2, 70 T for marked
// antialiasing and 35 T; and 1.
TEST(CZRayTracerTest, TheTotalUnitsFollowTheSettings) {
  struct SZRow {
    bool bMultiPass;
    int32_t nPasses;
    int32_t nAAMode;
    int32_t nAASamples;
    bool bRedrawAll;  // the second image, after a forced redraw
    int64_t nFirst;
    int64_t nSecond;
  };
  const SZRow kRows[] = {
      {false, 0, 1, 5, false, 6001, 2001},   {false, 0, 2, 1, false, 6001, 2001},
      {false, 0, 2, 5, false, 16601, 5501},  {false, 0, 2, 5, true, 16601, 16601},
      {false, 0, 3, 16, false, 16501, 5501}, {true, 4, 2, 5, false, 14141, 10101},
      {true, 10, 3, 5, true, 26261, 26261},
  };
  for (const SZRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << "multipass " << row.bMultiPass << " passes " << row.nPasses << " mode "
                                    << row.nAAMode << " samples " << row.nAASamples);
    CZRTScene scene;
    scene.SetParam(30003301, row.bMultiPass);
    scene.SetParam(30003302, row.nPasses);
    scene.SetParam(30003108, row.nAAMode);
    scene.SetParam(30003109, row.nAASamples);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 80, 80, &clock);
    tracer.ApplySettings();  // the pass count through its setter
    ASSERT_EQ(tracer.GetTileCount(), 100);
    int64_t nDone = 0, nTotal = 0;
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    tracer.GetProgress(&nDone, &nTotal);
    EXPECT_EQ(nTotal, row.nFirst);
    EXPECT_EQ(nDone, nTotal);
    tracer.ForceRedraw(row.bRedrawAll, 0);
    tracer.Reset();
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    tracer.GetProgress(&nDone, &nTotal);
    EXPECT_EQ(nTotal, row.nSecond);
  }
}

// Each setting, written through the world and applied: which restart it
// causes (none, keeping the image, clearing it) and what it marks.
TEST(CZRayTracerTest, EachSettingRestartsAndMarksAsItsSetterSays) {
  enum EZRestart { kNone, kKeep, kClear };
  struct SZRow {
    int32_t nID;
    double fValue;
    EZRestart eRestart;
    std::vector<int32_t> marks;
    bool bShown;
    bool bAADone;
  };
  const SZRow kRows[] = {
      {30003112, 0, kKeep, {kZRTRedoReshadeAll, kZRTRedoToneData}, false, true},
      {30003101, 7, kKeep, {kZRTRedoReshadeAll, kZRTRedoToneData}, false, true},
      {30003102, 3, kKeep, {kZRTRedoReshadeAll, kZRTRedoToneData}, false, true},
      {30003114, 5, kClear, {kZRTRedoReshadeAll, kZRTRedoToneData}, false, false},
      {30003108, 3, kKeep, {kZRTRedoContrast, kZRTRedoAntialiasing}, true, false},
      {30003109, 12, kKeep, {kZRTRedoContrast, kZRTRedoAntialiasing}, true, false},
      {30003110, 0.5, kKeep, {kZRTRedoContrast, kZRTRedoAntialiasing}, true, false},
      {30003103, 0, kKeep, {kZRTRedoAntialiasing}, true, false},
      {30003113, 0.2, kNone, {}, true, true},
      {30003401, 3, kNone, {}, true, true},
      {30003402, 2, kNone, {}, true, true},
      {30003201,
       0,
       kClear,
       {kZRTRedoLights, kZRTRedoPhotons, kZRTRedoToneData, kZRTRedoReshadeAll},
       false,
       false},
      {30003202,
       50000,
       kClear,
       {kZRTRedoLights, kZRTRedoPhotons, kZRTRedoToneData, kZRTRedoReshadeAll},
       false,
       false},
      {30003203, 7, kClear, {kZRTRedoPhotons, kZRTRedoToneData, kZRTRedoReshadeAll}, false, false},
      {30003204, 0.5, kClear, {kZRTRedoPhotons, kZRTRedoToneData, kZRTRedoReshadeAll}, false, false},
      {30003205, 0.25, kClear, {kZRTRedoPhotons, kZRTRedoToneData, kZRTRedoReshadeAll}, false, false},
      {30003206, 2, kClear, {kZRTRedoToneData, kZRTRedoReshadeAll}, false, false},
      {30003301, 1, kClear, {}, false, false},
      {30003302, 10, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003303, 1, kClear, {}, false, false},
      {30003305, 500, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003306, 3, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003307, 100, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003308, 10, kKeep, {}, true, true},
      {30003309, 4, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003310, 20, kClear, {kZRTRedoReshadeAll}, false, false},
      {30003007, 500, kNone, {}, true, true},  // no counter of its own
  };
  for (const SZRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << "parameter " << row.nID << " = " << row.fValue);
    CZRTScene scene;
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 24, 24, &clock);
    // The copies that Configure takes are not all clamped as the setters clamp
    // them; the first settings change runs every setter once.
    scene.SetParam(30003402, 1);
    tracer.ApplySettings();
    scene.SetParam(30003402, 0);
    tracer.ApplySettings();
    EXPECT_EQ(tracer.GetPassCount(), 4);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
    ASSERT_TRUE(tracer.HasPicture());
    std::array<bool, kZRTRedoCount> expected{};
    for (int32_t nMark : row.marks) expected[nMark] = true;
    ASSERT_EQ(Marks(tracer), (std::array<bool, kZRTRedoCount>{}));
    scene.SetParam(row.nID, row.fValue);
    bool bStale = true;
    bool bFired = tracer.DetectChanges(&bStale);
    EXPECT_EQ(bFired, row.nID != 30003007);
    EXPECT_FALSE(bStale);
    EXPECT_EQ(tracer.GetStage(), row.eRestart == kNone ? kZRTStageDone : kZRTStageReady);
    EXPECT_EQ(tracer.IsMainDone(), row.eRestart != kClear);
    EXPECT_EQ(tracer.IsAADone(), row.bAADone);
    EXPECT_EQ(tracer.HasPicture(), row.bShown);
    EXPECT_EQ(Marks(tracer), expected);
  }
}

TEST(CZRayTracerTest, TheCopiesTakeTheSettersClampsWhereTheWorldsWouldBreakTheStages) {
  CZRTScene scene;
  scene.SetParam(30003302, 0);  // the world stores 1
  scene.SetParam(30003109, 13);
  scene.SetParam(30003110, 0.5);
  scene.SetParam(30003204, 0.3);
  scene.SetParam(30003007, 0.25);
  EXPECT_EQ(scene.World()->GetMultiPassSettings().m_nPassCount, 1);
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, nullptr);
  EXPECT_EQ(tracer.GetPassCount(), 1);
  EXPECT_EQ(tracer.GetAASamples(), 16);
  EXPECT_EQ(tracer.GetContrastThresholdByte(), 127);
  EXPECT_FLOAT_EQ(tracer.GetIrradianceGrid().m_fGridResolution, 0.3f);
  // Copied as the world holds it; only the setter raises it to 1.
  EXPECT_FLOAT_EQ(tracer.GetRefDistance(), 0.25f);
  EXPECT_FLOAT_EQ(tracer.GetRefDistanceSq(), 0.0625f);
  // The setters' own clamps.
  scene.SetParam(30003201, 0);
  EXPECT_EQ(tracer.ApplySettings(), 1);
  EXPECT_EQ(tracer.GetPassCount(), 4);
  EXPECT_FLOAT_EQ(tracer.GetRefDistance(), 1.0f);
  EXPECT_EQ(tracer.ApplySettings(), 0);
  tracer.SetPassCount(-3);
  EXPECT_EQ(tracer.GetPassCount(), 100);
  tracer.SetLightSampleTotal(-1);
  EXPECT_EQ(tracer.GetLightSampleTotal(), 1000);
  tracer.SetOcclusionRayTotal(12);
  tracer.SetOcclusionFadePasses(40);
  EXPECT_EQ(tracer.GetOcclusionFadePasses(), 12);
  tracer.SetGlossySampleTotal(900);
  EXPECT_EQ(tracer.GetGlossySampleTotal(), 500);
  tracer.SetMaxReflectionDepth(-1);
  EXPECT_EQ(tracer.GetMaxReflectionDepth(), 10);
  tracer.SetLightRadius(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(tracer.GetLightRadius(), 0.1f);
  tracer.SetPhotonCount(-5);
  EXPECT_EQ(tracer.GetPhotonCount(), 1000);
  tracer.SetMaxBounces(0);
  EXPECT_EQ(tracer.GetIrradianceGrid().m_nMaxBounces, 1);
}

TEST(CZRayTracerTest, ACameraChangeReportsTheImageStaleAndRestartsCleared) {
  CZRTScene scene;
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 24, 16, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  bool bStale = true;
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
  EXPECT_FALSE(bStale);
  scene.m_pCamera->SetBackgroundRGB(0.5f, 0.25f, 0.0f);
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_TRUE(bStale);
  EXPECT_EQ(tracer.GetStage(), kZRTStageReady);
  EXPECT_FALSE(tracer.HasPicture());
  EXPECT_FALSE(tracer.IsMainDone());
  for (int32_t nMark :
       {kZRTRedoLights, kZRTRedoMainSamples, kZRTRedoAntialiasing, kZRTRedoContrast, kZRTRedoToneData})
    EXPECT_TRUE(tracer.GetRedoMark(nMark)) << nMark;
  EXPECT_FALSE(tracer.GetRedoMark(kZRTRedoPhotons));
  // Seen once: the next check finds nothing.
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
  EXPECT_FALSE(bStale);
  // A change while running stops the run.
  EXPECT_EQ(tracer.Start(0, nullptr, 0, 0), 10);
  scene.m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_EQ(tracer.GetStage(), kZRTStageStopped);
}

// A high photon quality lasts one image: the next change that applies the
// quality goes back to the normal photons, whatever the world's settings say.
TEST(CZRayTracerTest, AHighQualityRedrawLastsOneImage) {
  CZRTScene scene;
  scene.SetParam(30003202, 50000);
  scene.SetParam(30003204, 0.5);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 24, 16, &clock);
  EXPECT_EQ(tracer.GetPhotonCount(), 50000);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  tracer.ForceRedraw(false, 1);
  EXPECT_EQ(tracer.GetPhotonCount(), 200000);
  EXPECT_FLOAT_EQ(tracer.GetIrradianceGrid().m_fGridResolution, 0.1f);
  EXPECT_TRUE(tracer.HasPicture());  // a forced redraw keeps the image
  tracer.Reset();
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  EXPECT_EQ(tracer.GetQuality(), 0);
  EXPECT_EQ(tracer.GetPhotonCount(), 200000);
  scene.m_pCamera->SetBackgroundRGB(0.5f, 0.5f, 0.5f);
  bool bStale = false;
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_EQ(tracer.GetPhotonCount(), 20000);
  EXPECT_FLOAT_EQ(tracer.GetIrradianceGrid().m_fGridResolution, 0.07f);
  EXPECT_EQ(tracer.GetAppliedQuality(), 0);
}

TEST(CZRayTracerTest, TheBackdropSeedsTheImageOnlyAtItsSize) {
  CZRTScene scene;
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 17, 9, &clock);
  EXPECT_EQ(tracer.GetRowBytes(), 51);
  EXPECT_EQ(tracer.GetTilesX(), 3);
  EXPECT_EQ(tracer.GetLastTileWidth(), 1);
  EXPECT_EQ(tracer.GetTilesY(), 2);
  EXPECT_EQ(tracer.GetLastTileHeight(), 1);
  ASSERT_NE(tracer.GetOutputImage(), nullptr);
  EXPECT_EQ(tracer.GetOutputImage()->GetPixels(), tracer.GetImage());
  EXPECT_EQ(tracer.GetOutputImage()->GetFormat(), static_cast<uint32_t>(kZPixelRGB));
  std::vector<uint8_t> backdrop(17 * 9 * 3, 0x5a);
  struct SZRow {
    int32_t nWidth;
    int32_t nHeight;
    uint8_t nExpected;
  };
  // A backdrop of the image's width but fewer rows, or of another shape, is not read.
  for (const SZRow& row : {SZRow{17, 9, 0x5a}, SZRow{17, 8, 0}, SZRow{9, 17, 0}, SZRow{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << row.nWidth << " x " << row.nHeight);
    tracer.Reset();
    ASSERT_EQ(tracer.Start(0, backdrop.data(), row.nWidth, row.nHeight), 10);
    const uint8_t* p = tracer.GetImage();
    EXPECT_EQ(p[0], row.nExpected);
    EXPECT_EQ(p[17 * 9 * 3 - 1], row.nExpected);
    tracer.Stop();
  }
}

TEST(CZRayTracerTest, ASizeNoImageBufferHoldsIsNoImage) {
  CZRTScene scene;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 16, nullptr);
  ASSERT_NE(tracer.GetImage(), nullptr);
  for (auto size : {std::array<int32_t, 2>{40000, 40000}, std::array<int32_t, 2>{16385, 1},
                    std::array<int32_t, 2>{0, 5}, std::array<int32_t, 2>{-3, 5}}) {
    tracer.SetImageSize(16, 16);
    ASSERT_NE(tracer.GetImage(), nullptr);
    tracer.SetImageSize(size[0], size[1]);
    EXPECT_EQ(tracer.GetImage(), nullptr);
    EXPECT_EQ(tracer.GetRowBytes(), 0);
    EXPECT_EQ(tracer.GetTileCount(), 0);
    EXPECT_EQ(tracer.Start(100, nullptr, size[0], size[1]), -1);
  }
}

// Freed, the ray tracer lets go of the camera and the framework; configured
// again it works as new.
TEST(CZRayTracerTest, FreeUnbindsAndAFreshConfigureWorksAgain) {
  CZRTScene scene;
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, true, 16, 16, &clock);
  ASSERT_EQ(tracer.Start(0, nullptr, 0, 0), 10);
  tracer.Free();
  EXPECT_EQ(tracer.GetImage(), nullptr);
  EXPECT_EQ(tracer.GetTaskDataSets(), nullptr);
  EXPECT_EQ(tracer.GetStage(), kZRTStageUnset);
  EXPECT_EQ(tracer.Start(100, nullptr, 0, 0), -1);
  scene.Configure(&tracer, true, 16, 16, &clock);
  EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
}

// Restart by state: running stops, done becomes ready, stopped and ready stay;
// the clear flag alone drops the shown and done flags.
TEST(CZRayTracerTest, RestartActsByTheStateAndTheClearFlag) {
  enum EZFrom { kRunning, kDone, kStopped, kReady };
  struct SZRow {
    EZFrom eFrom;
    bool bClear;
    int32_t nStage;
  };
  const SZRow kRows[] = {
      {kRunning, false, kZRTStageStopped}, {kRunning, true, kZRTStageStopped},
      {kDone, false, kZRTStageReady},      {kDone, true, kZRTStageReady},
      {kStopped, true, kZRTStageStopped},  {kReady, false, kZRTStageReady},
  };
  for (const SZRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << "from " << row.eFrom << " clear " << row.bClear);
    CZRTScene scene;
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 16, 16, &clock);
    ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);  // a picture to keep or drop
    tracer.Reset();
    if (row.eFrom != kReady) {
      bool bDone = row.eFrom == kDone;
      ASSERT_EQ(tracer.Start(bDone ? 3600000 : 0, nullptr, 0, 0), bDone ? 7 : 10);
    }
    if (row.eFrom == kStopped) tracer.Stop();
    EXPECT_EQ(tracer.Restart(row.bClear), row.bClear);
    EXPECT_EQ(tracer.GetStage(), row.nStage);
    EXPECT_EQ(tracer.HasPicture(), !row.bClear);
    EXPECT_EQ(tracer.IsMainDone(), !row.bClear);
  }
  // Without a current world the settings stay as they are.
  CZRayTracer tracer;
  tracer.Configure(nullptr);
  EXPECT_EQ(tracer.ApplySettings(), 0);
  bool bStale = true;
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
  EXPECT_FALSE(bStale);
  EXPECT_EQ(tracer.GetPassCount(), 4);
}
