// The framework files its sensors with the interaction manager and binds the
// event entry to it.
#include <gtest/gtest.h>

#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZPosixFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"
#include "ZInteractionTestDoubles.h"

namespace {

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
  CZPosixFrameworkPlatform m_Platform;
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
  pInter->SetHost(nullptr);
  framework.Teardown();
}

}  // namespace
