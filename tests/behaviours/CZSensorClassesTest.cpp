// The sensor classes of the behaviours library as the factory makes them from
// their chunk tags, and real sensors in the interaction manager's per-tick pass.
#include <gtest/gtest.h>

#include "CZBrowserSensor.h"
#include "CZDownloadSensor.h"
#include "CZEntityFactory.h"
#include "CZFrameRateSensor.h"
#include "CZFullKS.h"
#include "CZInteractionMgr.h"
#include "CZOrientationSensor.h"
#include "CZParamChangeSensor.h"
#include "CZParamRangeSensor.h"
#include "CZPositionSensor.h"
#include "CZProximitySensor.h"
#include "CZTimePulseSensor.h"
#include "CZTimeSensor.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZSensorTestFixture.h"

namespace {

// Creators are registered globally, so the test saves the earlier ones first and puts them back at
// the end, matching them to the table by index.
TEST(CZSensorClassesTest, TheFactoryMakesEachClassFromItsChunkTag) {
  struct {
    int32_t nClassID;
    uint16_t nTag;
    // Whether the class also counts as a universe sensor; the browser sensor is the one row that
    // does not.
    bool bUniverse;
  } const classes[] = {
      {kZClassTimeSensor, 40504, true},        {kZClassBrowserSensor, 40506, false},
      {kZClassProximitySensor, 40400, true},   {kZClassPositionSensor, 40402, true},
      {kZClassOrientationSensor, 40404, true}, {kZClassDownloadSensor, 40406, true},
      {kZClassTimePulseSensor, 40508, true},   {kZClassFrameRateSensor, 40510, true},
      {kZClassParamChangeSensor, 40408, true}, {kZClassParamRangeSensor, 40410, true},
  };
  std::vector<ZEntityCreator> previous;
  for (const auto& c : classes) previous.push_back(CZEntityFactory::FindCreator(c.nClassID));
  ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  CZEntityFactory factory;
  for (const auto& c : classes) {
    CZSensor* pSensor = nullptr;
    ASSERT_EQ(kZOk, factory.CreateSensorByTag(c.nTag, &pSensor)) << c.nClassID;
    ASSERT_NE(nullptr, pSensor) << c.nClassID;
    EXPECT_EQ(c.nClassID, pSensor->GetClassID());
    EXPECT_EQ(c.nTag, pSensor->GetChunkTag());
    // The version is the tag plus one: the time sensor has tag 40504 and version 40505.
    EXPECT_EQ(c.nTag + 1, pSensor->GetChunkVersion());
    for (int32_t nKind : {4, 5, 199}) EXPECT_TRUE(pSensor->IsKindOf(nKind)) << c.nClassID;
    EXPECT_EQ(c.bUniverse, pSensor->IsKindOf(kZClassUniverseSensor)) << c.nClassID;
    // A new sensor watches nothing, and asking for index 0 must then give null instead of reading
    // past an empty list.
    EXPECT_EQ(0, pSensor->GetWatchedCount());
    EXPECT_EQ(nullptr, pSensor->GetWatched(0));
    pSensor->Reset();
    factory.DestroySensor(pSensor);
  }
  for (size_t i = 0; i < previous.size(); ++i)
    CZEntityFactory::RegisterClass(classes[i].nClassID, previous[i]);
}

// The time sensor is added last but must fire first; the other two keep the order in which they
// were added.
TEST(CZSensorClassesTest, ThePassEvaluatesTheTimeSensorFirstThenTheOthersInOrder) {
  CZSensorWorld world;
  world.m_Universe.m_Clock.SetParamBool(kZParamClockRunning, true);
  CZFullKS a, b;
  CZProximitySensor proximity;
  world.Adopt(&proximity, 2);
  proximity.SetParamFloat(kZParamProximityDistance, 0, 1.0f);
  // Both states are still at their starting place, so their distance of 0 is below 1 and the first
  // pass is an enter edge.
  proximity.SetStates(&a, &b);
  world.Bind(&proximity, 0, world.AddAction("near"));
  CZTimePulseSensor pulse;
  world.Adopt(&pulse, 4);
  world.Bind(&pulse, 1, world.AddAction("window"));
  CZTimeSensor time;
  world.Adopt(&time, 0);
  time.BindActionAtTime(world.AddAction("at0"), 0.0f);
  CZInteractionMgr mgr;
  mgr.Bind(&world.m_Universe);
  for (CZSensor* p : std::initializer_list<CZSensor*>{&proximity, &pulse, &time}) mgr.AddSensor(p);
  mgr.StartUserInteractions();
  // The clock moves past 0 before the first pass, so the action bound to time 0 is due in it.
  world.m_Universe.m_Clock.SetTime(0.5f);
  mgr.Housekeep();
  EXPECT_EQ(world.m_Log, (ZEventLog{"at0:start", "near:start", "window:start"}));
  world.m_Log.clear();
  // Nothing has moved and the clock is still at 0.5, so there is no new edge and no action may
  // start twice.
  mgr.Housekeep();
  EXPECT_TRUE(world.m_Log.empty());
  // Sensors and manager are locals, so the manager lets go of the sensors before they are reset
  // and destroyed.
  for (CZSensor* p : std::initializer_list<CZSensor*>{&proximity, &pulse, &time}) mgr.RemoveSensor(p);
  mgr.Clear();
  for (CZSensor* p : std::initializer_list<CZSensor*>{&proximity, &pulse, &time}) p->Reset();
}

}  // namespace
