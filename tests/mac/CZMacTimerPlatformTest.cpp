// The frame loop's timers on the main event loop: installed at once and repeating,
// ticking with the time since the last tick, removed when stopped or destroyed.
#include "CZMacTimerPlatform.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "ZMacStandin.h"

namespace {

// Records the step before it stops the timer or throws, so m_Steps also counts the tick that ends
// the timer.
class CZRecordingTarget : public IZRealTimeTimerTarget {
 public:
  void OnTimer(float fSeconds, bool bFromTimer) override {
    m_Steps.push_back(fSeconds);
    EXPECT_TRUE(bFromTimer);
    if (m_pStopOnTick) m_pStopOnTick->Stop();
    if (m_bThrow) throw std::bad_alloc();
  }
  std::vector<float> m_Steps;
  CZRealTimeTimer* m_pStopOnTick = nullptr;
  bool m_bThrow = false;
};

// Timers find their platform through the process-wide pointer, so it is set before a test starts
// one. Timers local to a test body are destroyed before TearDown runs and still meet m_Platform.
class CZMacTimerPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    ZMacStandinReset();
    m_pOld = ZSetRealTimeTimerPlatform(&m_Platform);
  }
  void TearDown() override {
    ZSetRealTimeTimerPlatform(m_pOld);
    ZMacStandinReset();
  }
  CZMacTimerPlatform m_Platform;
  IZRealTimeTimerPlatform* m_pOld = nullptr;
};

}  // namespace

TEST_F(CZMacTimerPlatformTest, ATimerFiresAtOnceThenEveryIntervalWithTheElapsedTime) {
  // With the clock starting at one second, a first step measured from zero would show as about 1.0
  // and not 0.0.
  ZMacStandinSetClock(1000000);
  CZRecordingTarget target;
  {
    CZRealTimeTimer timer;
    timer.Start(0.05f, &target);
    ASSERT_EQ(1u, ZMacStandinCalls("InstallEventLoopTimer").size());
    // The first number is the delay before the first fire, the second the interval, both in
    // seconds.
    EXPECT_EQ("InstallEventLoopTimer 0 0.05", ZMacStandinCalls("InstallEventLoopTimer")[0]);
    ZMacStandinAdvance(20000);  // the first fire comes at once
    // Together 160 ms have passed, with fires at 0, 50, 100 and 150 ms: four steps.
    ZMacStandinAdvance(140000);
    ASSERT_EQ(4u, target.m_Steps.size());
    EXPECT_FLOAT_EQ(0.0f, target.m_Steps[0]);
    for (size_t i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(0.05f, target.m_Steps[i]);
    EXPECT_EQ(1, m_Platform.GetTimerCount());
  }
  EXPECT_EQ(0, m_Platform.GetTimerCount()) << "the destructor removes the event-loop timer";
  EXPECT_EQ(0, ZMacStandinTimerCount());
}

TEST_F(CZMacTimerPlatformTest, RestartingReplacesTheTimerAndATickMayStopItsOwnTimer) {
  CZRecordingTarget target;
  CZRealTimeTimer timer;
  timer.Start(0.1f, &target);
  // There is no Stop in between, so Start itself has to remove the first event-loop timer.
  timer.Start(0.2f, &target);
  EXPECT_EQ(1, ZMacStandinTimerCount());
  target.m_pStopOnTick = &timer;
  // At 0.2 s a full second has room for several ticks; stopping inside the first leaves exactly
  // one step.
  ZMacStandinAdvance(1000000);
  EXPECT_EQ(1u, target.m_Steps.size());
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0, ZMacStandinTimerCount());
}

TEST_F(CZMacTimerPlatformTest, AFailedAllocationInATickStopsTheTimerWithTheAlert) {
  CZRecordingTarget target;
  target.m_bThrow = true;
  CZRealTimeTimer timer;
  timer.Start(0.1f, &target);
  // The exception must be caught inside the timer's callback, as one that got out of this call
  // would fail the test. Half a second has room for more ticks at 0.1 s, so one step shows that
  // the timer stopped.
  ZMacStandinAdvance(500000);
  EXPECT_EQ(1u, target.m_Steps.size());
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(0, ZMacStandinTimerCount());
}
