// The frame loop's system timers: what the system is asked for, the step measured
// between timer messages, and ticks that change the timers they run from.
#include <gtest/gtest.h>

#include <windows.h>

#include <cfloat>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "CZRealTimeTimer.h"
#include "CZScriptedPlatformServices.h"
#include "CZWindowsTimerPlatform.h"
#include "ZResult.h"

namespace {

// The system calls recorded; ids count from 100, the clock is set by hand.
class CZWatchedTimerPlatform : public CZWindowsTimerPlatform {
 public:
  ~CZWatchedTimerPlatform() override { EXPECT_EQ(GetTimerCount(), 0); }
  std::vector<std::string> m_Calls;
  DWORD m_nNow = 1000;
  UINT_PTR m_nNextID = 100;
  int m_nPeriods = 0;

 protected:
  UINT_PTR SetSystemTimer(UINT nMilliseconds) override {
    m_Calls.push_back("SetTimer " + std::to_string(nMilliseconds));
    return m_nNextID++;
  }
  bool KillSystemTimer(UINT_PTR nID) override {
    m_Calls.push_back("KillTimer " + std::to_string(nID));
    return true;
  }
  DWORD GetSystemTime() override { return m_nNow; }
  void BeginPeriod() override { ++m_nPeriods; }
  void EndPeriod() override { --m_nPeriods; }
};

class CZTickTarget : public IZRealTimeTimerTarget {
 public:
  void OnTimer(float fSeconds, bool bFromTimer) override {
    m_Steps.push_back(fSeconds);
    EXPECT_TRUE(bFromTimer);
    if (m_OnTick) m_OnTick();
  }
  std::vector<float> m_Steps;
  std::function<void()> m_OnTick;
};

class WindowsTimerTest : public testing::Test {
 protected:
  void SetUp() override { m_pOld = ZSetRealTimeTimerPlatform(&m_Platform); }
  void TearDown() override { ZSetRealTimeTimerPlatform(m_pOld); }
  CZWatchedTimerPlatform m_Platform;
  IZRealTimeTimerPlatform* m_pOld = nullptr;
};

TEST_F(WindowsTimerTest, StartStopAndRestartAskTheSystemForWhatTheyNeed) {
  CZTickTarget target;
  {
    CZRealTimeTimer timer;
    timer.Start(0.05f, &target);
    EXPECT_EQ(m_Platform.m_Calls, (std::vector<std::string>{"SetTimer 50"}));
    EXPECT_EQ(m_Platform.m_nPeriods, 1);
    EXPECT_EQ(m_Platform.GetSystemID(&timer), 100u);
    // A new interval kills the running system timer first.
    timer.Start(0.0333f, &target);
    EXPECT_EQ(m_Platform.m_Calls, (std::vector<std::string>{"SetTimer 50", "KillTimer 100", "SetTimer 33"}));
    // FLT_MAX stops it.
    timer.Start(FLT_MAX, &target);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(m_Platform.m_Calls.back(), "KillTimer 101");
    EXPECT_EQ(m_Platform.GetTimerCount(), 0);
    EXPECT_EQ(m_Platform.m_nPeriods, 0);
    // A second stop asks the system for nothing.
    const size_t nCalls = m_Platform.m_Calls.size();
    timer.Stop();
    EXPECT_EQ(m_Platform.m_Calls.size(), nCalls);
    timer.Start(1.5f, &target);
    EXPECT_EQ(m_Platform.m_Calls.back(), "SetTimer 1500");
  }
  // Destroying a running timer kills its system timer.
  EXPECT_EQ(m_Platform.m_Calls.back(), "KillTimer 102");
  EXPECT_EQ(m_Platform.GetTimerCount(), 0);
  EXPECT_EQ(m_Platform.m_nPeriods, 0);
}

TEST_F(WindowsTimerTest, TheStepIsMeasuredBetweenTimerMessages) {
  CZTickTarget target;
  CZRealTimeTimer timer;
  m_Platform.m_nNow = 1000;
  timer.Start(0.05f, &target);
  m_Platform.OnTimerMessage(100, 1050);
  // A late message gives a larger step.
  m_Platform.OnTimerMessage(100, 1170);
  // A time not later than the last tick gives none, and becomes the last tick.
  m_Platform.OnTimerMessage(100, 1170);
  m_Platform.OnTimerMessage(100, 1160);
  m_Platform.OnTimerMessage(100, 1210);
  // Another id is not this timer's.
  m_Platform.OnTimerMessage(555, 5000);
  ASSERT_EQ(target.m_Steps.size(), 3u);
  EXPECT_FLOAT_EQ(target.m_Steps[0], 0.05f);
  EXPECT_FLOAT_EQ(target.m_Steps[1], 0.12f);
  EXPECT_FLOAT_EQ(target.m_Steps[2], 0.05f);
  timer.Stop();
}

TEST_F(WindowsTimerTest, TheMillisecondCountWrapsWithoutALostTick) {
  CZTickTarget target;
  CZRealTimeTimer timer;
  m_Platform.m_nNow = 0xFFFFFFF0u;
  timer.Start(0.05f, &target);
  m_Platform.OnTimerMessage(100, 0x10u);
  ASSERT_EQ(target.m_Steps.size(), 1u);
  EXPECT_FLOAT_EQ(target.m_Steps[0], 0.032f);
  timer.Stop();
}

TEST_F(WindowsTimerTest, ATickMayStartStopAndDestroyTimers) {
  CZTickTarget first, second;
  CZRealTimeTimer timer;
  CZRealTimeTimer* pOther = new CZRealTimeTimer();
  CZRealTimeTimer third;
  timer.Start(0.05f, &first);
  pOther->Start(0.05f, &second);
  // The first tick starts a third timer, stops itself and destroys the other.
  first.m_OnTick = [&] {
    third.Start(0.02f, &second);
    timer.Stop();
    delete pOther;
    pOther = nullptr;
  };
  m_Platform.OnTimerMessage(100, 1100);
  EXPECT_EQ(first.m_Steps.size(), 1u);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(m_Platform.GetTimerCount(), 1);
  // The destroyed timer's id ticks nothing; the third one ticks.
  m_Platform.OnTimerMessage(101, 1200);
  EXPECT_TRUE(second.m_Steps.empty());
  m_Platform.OnTimerMessage(102, 1200);
  EXPECT_EQ(second.m_Steps.size(), 1u);
  third.Stop();
}

TEST_F(WindowsTimerTest, AThrowingTickRemovesTheTimerAndAlerts) {
  CZScriptedPlatformServices alerts;
  alerts.QueueAnswer(kZIDIgnore);
  CZTickTarget target;
  target.m_OnTick = [] { throw std::bad_alloc(); };
  CZRealTimeTimer timer;
  timer.Start(0.05f, &target);
  m_Platform.OnTimerMessage(100, 1100);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(m_Platform.GetTimerCount(), 0);
  EXPECT_EQ(m_Platform.m_Calls.back(), "KillTimer 100");
  ASSERT_FALSE(alerts.GetAlerts().empty());
}

// The real system timer with no window ticks through the thread's message loop.
TEST(WindowsSystemTimerTest, ASystemTimerTicksThroughTheMessageLoop) {
  CZWindowsTimerPlatform platform;
  IZRealTimeTimerPlatform* pOld = ZSetRealTimeTimerPlatform(&platform);
  CZTickTarget target;
  CZRealTimeTimer timer;
  timer.Start(0.01f, &target);
  ASSERT_NE(platform.GetSystemID(&timer), 0u);
  const DWORD nStart = GetTickCount();
  while (target.m_Steps.size() < 3 && GetTickCount() - nStart < 5000) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(1);
  }
  timer.Stop();
  ZSetRealTimeTimerPlatform(pOld);
  ASSERT_GE(target.m_Steps.size(), 3u);
  for (float f : target.m_Steps) {
    EXPECT_GT(f, 0.0f);
    EXPECT_LT(f, 5.0f);
  }
}

}  // namespace
