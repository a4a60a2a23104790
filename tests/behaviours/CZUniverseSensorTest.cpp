// The per-tick pass over universe sensors: the time sensor first, then the
// others in registration order, each only while enabled and only once user
// interactions have started; a disabled sensor resumes from its own state.
#include "CZUniverseSensor.h"

#include <gtest/gtest.h>

#include "CZInteractionMgr.h"
#include "ZSensorTestFixture.h"

namespace {

// Fires port 0 on every rising edge of its watched flag.
class CZEdgeSensor : public CZUniverseSensor {
 public:
  CZEdgeSensor(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  void Evaluate() override {
    m_pLog->push_back(m_szName + ":eval");
    if (m_bWatched && !m_bInside) FireEvent(0, true, 0.0f);
    m_bInside = m_bWatched;
  }
  ZEventLog* m_pLog;
  std::string m_szName;
  bool m_bWatched = false;
  bool m_bInside = false;
};

class CZLoggingTimeSensor : public CZTimeSensor {
 public:
  explicit CZLoggingTimeSensor(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  void Evaluate() override { m_pLog->push_back(m_szName + ":eval"); }
  ZEventLog* m_pLog;
  std::string m_szName;
};

TEST(CZUniverseSensorPassTest, TimeSensorFirstThenRegistrationOrderWhileEnabledAndStarted) {
  CZSensorWorld world;
  CZEdgeSensor a(&world.m_Log, "a"), b(&world.m_Log, "b"), c(&world.m_Log, "c");
  CZLoggingTimeSensor t1(&world.m_Log, "t1"), t2(&world.m_Log, "t2");
  for (CZSensor* p : std::initializer_list<CZSensor*>{&a, &b, &c, &t1, &t2}) world.Adopt(p, 1);
  EXPECT_TRUE(a.IsKindOf(200));
  EXPECT_FALSE(t1.IsKindOf(201));
  CZInteractionMgr mgr;
  mgr.Bind(&world.m_Universe);
  for (CZSensor* p : std::initializer_list<CZSensor*>{&c, &t1, &a, &t2, &b}) mgr.AddSensor(p);
  mgr.Housekeep();
  EXPECT_TRUE(world.m_Log.empty());  // interactions not started yet
  mgr.StartUserInteractions();
  mgr.Housekeep();
  EXPECT_EQ(world.m_Log, (ZEventLog{"t2:eval", "c:eval", "a:eval", "b:eval"}));

  // A disabled sensor neither fires nor tracks; re-enabled, it resumes from its own state.
  world.m_Log.clear();
  world.Bind(&a, 0, world.AddAction("enter"));
  a.SetParamBool(kZParamSensorEnabled, false);
  t2.SetParamBool(kZParamSensorEnabled, false);
  a.m_bWatched = true;
  mgr.Housekeep();
  EXPECT_EQ(world.m_Log, (ZEventLog{"c:eval", "b:eval"}));
  a.SetParamBool(kZParamSensorEnabled, true);
  world.m_Log.clear();
  mgr.Housekeep();
  EXPECT_EQ(world.m_Log, (ZEventLog{"c:eval", "a:eval", "enter:start", "b:eval"}));
  // Only the registered time sensor leaves its place empty: a merge deletes an
  // unregistered loaded one after handing its triggers over.
  mgr.RemoveSensor(&t1);
  EXPECT_EQ(mgr.GetTimeSensor(), &t2);
  mgr.RemoveSensor(&t2);
  EXPECT_EQ(mgr.GetTimeSensor(), nullptr);
  mgr.Clear();
}

}  // namespace
