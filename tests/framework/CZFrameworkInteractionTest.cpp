// The framework files its sensors with the interaction manager and binds the
// event entry to it.
#include <gtest/gtest.h>

#include "CZActionTrigger.h"
#include "CZClock.h"
#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZSensorEventPort.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Both test doubles sit behind process-wide pointers, so SetUp swaps them in before a test builds
// its framework and TearDown puts the old ones back. Each framework is a local of its test body
// and is gone by then.
class FrameworkInteractionTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
  }
  void TearDown() override {
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};

TEST_F(FrameworkInteractionTest, SensorsJoinAndLeaveTheInteractionManagerWithTheirWorld) {
  ZEventLog log;
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = new CZWorld();
  pWorld->SetUniverseMgr(&framework);
  framework.GetUniverse()->AddWorld(pWorld);
  CZInteractionMgr* pInter = framework.GetInteractionMgr();
  CZFakeInteractionHost host;
  host.m_pPicked = nullptr;
  pInter->SetHost(&host);
  pInter->StartUserInteractions();

  CZRecMouseSensor* pGlobal = new CZRecMouseSensor(&log, "global");
  // The scope is set before the sensor is added, so that it is in place when the manager files the
  // sensor as a global one.
  pGlobal->m_nScope = 2;
  framework.AddSensor(pGlobal, 0);
  EXPECT_EQ(pInter->GetMouseSensorCount(), 1);
  EXPECT_EQ(pInter->GetFirstGlobalSensor(), pGlobal);
  // A held button reaches the sensor through the event entry.
  EXPECT_TRUE(framework.GetEventMgr()->OnButton(0, true, false));
  EXPECT_EQ(host.m_Captures, (std::vector<bool>{true}));
  // Deleting the held sensor gives it the release and files it out.
  framework.DeleteSensor(pGlobal);
  EXPECT_EQ(log, (ZEventLog{"global:press0", "global:release0"}));
  EXPECT_EQ(pInter->GetMouseSensorCount(), 0);
  EXPECT_EQ(pInter->GetFirstGlobalSensor(), nullptr);
  // The host is a local declared after the framework and dies before it, so the manager has to let
  // go of the pointer here.
  pInter->SetHost(nullptr);
  framework.Teardown();
}

}  // namespace

TEST_F(FrameworkInteractionTest, TheTickFiresDelayedTriggersOnceDue) {
  ZEventLog log;
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZClock* pClock = framework.GetUniverseClock();
  ASSERT_NE(pClock, nullptr);
  // The end of 100 lies far beyond the 0.9 that the three ticks add up to, so the clock does not
  // run out during the test.
  pClock->SetParamFloat(kZParamClockEnd, 0, 100.0f);
  pClock->SetParamBool(kZParamClockRunning, true);
  framework.GetInteractionMgr()->StartUserInteractions();
  CZRecAction action(&log, "act");
  CZRecUniverseSensor source;
  source.AddEventPort("on");
  CZActionTrigger* pTrigger = source.GetEventPort(0)->CreateTrigger(&action);
  ASSERT_NE(pTrigger, nullptr);
  framework.ScheduleTrigger(pTrigger, true, 0.5f);
  // With a delay of 0.5, the first tick of 0.3 is too early and the second reaches 0.6, which
  // fires the action. The third, at 0.9, must not fire it again.
  framework.GetScheduler()->OnTimer(0.3f, true);
  EXPECT_TRUE(log.empty());
  framework.GetScheduler()->OnTimer(0.3f, true);
  EXPECT_EQ(log, (ZEventLog{"act:start"}));
  framework.GetScheduler()->OnTimer(0.3f, true);
  EXPECT_EQ(log.size(), 1u);
  // Source and action are locals that the framework does not own, so they are reset by hand while
  // it still stands.
  source.Reset();
  action.Reset();
  framework.Teardown();
}
