// The ray tracer's parallel loops: the same results whatever the number of
// threads, per-thread buffers sized for the antialiasing samples, nothing
// shared between two ray tracers, and a body without memory stopping the
// pipeline from the calling thread.
#include "CZRTTaskData.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ZRayTracerFixture.h"

namespace {

SZRTTaskStats RunImage(bool bParallel, int32_t nAAMode, int32_t nAASamples, bool bMultiPass) {
  CZRTScene scene;
  scene.SetParam(30003108, nAAMode);
  scene.SetParam(30003109, nAASamples);
  scene.SetParam(30003301, bMultiPass);
  scene.SetParam(30003302, 5);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, bParallel, 203, 157, &clock);
  EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  return tracer.GetStats().m_Units;
}

std::vector<const CZRTTaskData_RayTracing*> ThreadData(const CZRayTracer& tracer) {
  std::vector<const CZRTTaskData_RayTracing*> all;
  if (const SZRTTaskDataSets* pSets = tracer.GetTaskDataSets()) {
    for (const CZRTTaskData_RayTracing& data : pSets->m_RayTracing) all.push_back(&data);
  }
  if (const SZRTSingleTaskData* pSingle = tracer.GetSingleTaskData()) all.push_back(&pSingle->m_RayTracing);
  return all;
}

int g_nFailAfter = 0;
void* FailingAllocate(size_t nBytes) {
  if (g_nFailAfter-- <= 0) return nullptr;
  return ZRTAllocateAligned(nBytes);
}

}  // namespace

TEST(CZRTTaskDataTest, TheStatisticsDoNotDependOnTheThreads) {
  struct SZRow {
    int32_t nAAMode;
    int32_t nAASamples;
    bool bMultiPass;
  };
  const int nMachine = tbb::info::default_concurrency();
  for (const SZRow& row : {SZRow{3, 9, false}, SZRow{2, 16, false}, SZRow{2, 5, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << row.nAAMode << " samples " << row.nAASamples
                                    << " multipass " << row.bMultiPass);
    SZRTTaskStats serial = RunImage(false, row.nAAMode, row.nAASamples, row.bMultiPass);
    // Nothing is hit here, so adaptive antialiasing finds no pixel to redo.
    EXPECT_EQ(serial.m_nCounters[kZRTCountTiles], 26 * 20 * (row.bMultiPass ? 6 : row.nAAMode == 3 ? 2 : 1));
    EXPECT_EQ(serial.m_nCounters[kZRTCountMainSamples], 203 * 157);
    for (int nThreads : {1, 2, nMachine}) {
      SCOPED_TRACE(testing::Message() << nThreads << " threads");
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(nThreads));
      SZRTTaskStats parallel = RunImage(true, row.nAAMode, row.nAASamples, row.bMultiPass);
      EXPECT_TRUE(parallel == serial);
      EXPECT_EQ(parallel.m_nDoneUnits, serial.m_nDoneUnits);
      EXPECT_EQ(parallel.m_nCounters[kZRTCountAASamples], serial.m_nCounters[kZRTCountAASamples]);
    }
  }
}

TEST(CZRTTaskDataTest, TheBatchBuffersHoldATilesAntialiasingSamples) {
  struct SZRow {
    int32_t nSamples;
    int32_t nCapacity;
  };
  for (bool bParallel : {false, true}) {
    for (const SZRow& row : {SZRow{1, 64}, SZRow{5, 256}, SZRow{16, 960}, SZRow{256, 16320}}) {
      SCOPED_TRACE(testing::Message() << row.nSamples << " samples, parallel " << bParallel);
      CZRTScene scene;
      scene.SetParam(30003109, row.nSamples);
      scene.SetParam(30003108, 3);
      CZRayTracer tracer;
      CZStepClock clock;
      scene.Configure(&tracer, bParallel, 64, 64, &clock);
      EXPECT_EQ(tracer.GetBatchCapacity(), row.nCapacity);
      ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      std::vector<const CZRTTaskData_RayTracing*> all = ThreadData(tracer);
      ASSERT_FALSE(all.empty());
      for (const CZRTTaskData_RayTracing* p : all) {
        EXPECT_EQ(p->m_nCapacity, row.nCapacity);
        EXPECT_EQ(p->m_pRayTracer, &tracer);
        EXPECT_NE(p->m_pBatch, nullptr);
      }
      // Fewer samples later: the buffers keep their size.
      tracer.SetAASamples(1);
      tracer.Reset();
      ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      for (const CZRTTaskData_RayTracing* p : all) EXPECT_EQ(p->m_nCapacity, row.nCapacity);
      // More samples than ever on the same ray tracer: the data the bodies
      // used grows to the new size, however well it held before.
      tracer.SetAASamples(std::min<int32_t>(row.nSamples * 2 + 1, 256));
      int32_t nMore = std::max(tracer.GetBatchCapacity(), row.nCapacity);
      tracer.Reset();
      ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      int32_t nLargest = 0;
      for (const CZRTTaskData_RayTracing* p : ThreadData(tracer)) {
        EXPECT_LE(p->m_nCapacity, nMore);
        nLargest = std::max(nLargest, p->m_nCapacity);
      }
      EXPECT_EQ(nLargest, nMore);
      if (!bParallel) {
        EXPECT_EQ(ThreadData(tracer).front()->m_nCapacity, nMore);
      }
    }
  }
}

TEST(CZRTTaskDataTest, TwoRayTracersShareNothing) {
  SZRTTaskStats solo = RunImage(true, 2, 9, false);
  CZRTScene scene;
  scene.SetParam(30003109, 9);
  CZStepClock clockA, clockB;
  CZRayTracer a, b;
  scene.Configure(&a, true, 203, 157, &clockA);
  scene.Configure(&b, true, 203, 157, &clockB);
  ASSERT_NE(a.GetTaskDataSets(), b.GetTaskDataSets());
  // Interleaved slices of one chunk each.
  ASSERT_EQ(a.Start(0, nullptr, 0, 0), 10);
  ASSERT_EQ(b.Start(0, nullptr, 0, 0), 10);
  int ra = 10, rb = 10;
  for (int i = 0; i < 1000 && (ra == 10 || rb == 10); ++i) {
    if (ra == 10) ra = a.Continue(0);
    if (rb == 10) rb = b.Continue(0);
  }
  EXPECT_EQ(ra, 7);
  EXPECT_EQ(rb, 7);
  EXPECT_TRUE(a.GetStats().m_Units == solo);
  EXPECT_TRUE(b.GetStats().m_Units == solo);
  for (const CZRTTaskData_RayTracing* p : ThreadData(a)) EXPECT_EQ(p->m_pRayTracer, &a);
  for (const CZRTTaskData_RayTracing* p : ThreadData(b)) EXPECT_EQ(p->m_pRayTracer, &b);
}

// A body that cannot get its buffers gives up its tiles; the calling thread
// then stops the pipeline and the entry point answers -1.
TEST(CZRTTaskDataTest, ABodyWithoutMemoryStopsThePipeline) {
  struct SZRow {
    bool bParallel;
    int nAllocations;  // before the first failure: an image takes three
    bool bAtStart;
  };
  for (const SZRow& row :
       {SZRow{false, 0, true}, SZRow{true, 0, true}, SZRow{false, 3, false}, SZRow{true, 3, false}}) {
    SCOPED_TRACE(testing::Message() << "parallel " << row.bParallel << " after " << row.nAllocations);
    // One thread's data, so that the allocations count as without the pool.
    std::unique_ptr<tbb::global_control> pOneThread;
    if (row.bParallel && row.nAllocations > 0)
      pOneThread.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, 1));
    CZRTScene scene;
    scene.SetParam(30003108, 3);
    CZRayTracer tracer;
    CZStepClock clock;
    scene.Configure(&tracer, row.bParallel, 64, 64, &clock);
    g_nFailAfter = row.nAllocations;
    tracer.SetBufferAllocator(&FailingAllocate, &ZRTFreeAligned);
    if (!row.bAtStart) {
      // The first image gets its buffers; the next needs larger ones.
      ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      tracer.SetAASamples(256);
      tracer.Reset();
    }
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), -1);
    EXPECT_EQ(tracer.GetStage(), kZRTStageStopped);
    EXPECT_FLOAT_EQ(scene.m_pCamera->GetReadOnlyValue(), 0.0f);
    // With memory again it renders.
    tracer.SetBufferAllocator(nullptr, nullptr);
    tracer.Reset();
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  }
}
