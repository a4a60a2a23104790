// Browser, download and frame-rate sensors: the browser sensor reached through
// the interaction manager by a stand-in for the web integration, the download
// sensor's loaded transitions, and the frame rate across its threshold.
#include <gtest/gtest.h>

#include <limits>

#include "CZBrowserSensor.h"
#include "CZDownloadSensor.h"
#include "CZFrameRateSensor.h"
#include "CZInteractionMgr.h"
#include "CZTypedValue.h"
#include "ZSensorRecord.h"
#include "ZSensorTestFixture.h"

namespace {

// What the web integration will do: a completed stream download (request kind
// 0, state 3) fires port 0, a replacing stream's world block port 1.
class CZFakeWebCaller {
 public:
  explicit CZFakeWebCaller(CZInteractionMgr* pMgr) : m_pMgr(pMgr) {}
  bool OnDownloadFinished(int32_t nRequestKind, int32_t nState) {
    return nRequestKind == 0 && nState == 3 && m_pMgr->FireBrowserSensor(0);
  }
  bool OnWorldBlockLoaded() { return m_pMgr->FireBrowserSensor(1); }
  CZInteractionMgr* m_pMgr;
};

TEST(CZBrowserSensorTest, TheInteractionManagerFiresItsPortsWhileStartedAndEnabled) {
  CZSensorWorld world;
  CZBrowserSensor sensor;
  world.Adopt(&sensor, 1);  // one port only: the world-block notification has none
  world.Bind(&sensor, 0, world.AddAction("loaded"));
  EXPECT_FALSE(sensor.HasPersistentName());
  EXPECT_FALSE(sensor.IsKindOf(kZClassUniverseSensor));
  CZInteractionMgr mgr;
  mgr.Bind(&world.m_Universe);
  CZFakeWebCaller web(&mgr);
  EXPECT_FALSE(web.OnDownloadFinished(0, 3));  // no browser sensor yet
  mgr.AddSensor(&sensor);
  EXPECT_EQ(&sensor, mgr.GetBrowserSensor());
  EXPECT_FALSE(web.OnDownloadFinished(0, 3));  // interactions not started
  mgr.StartUserInteractions();
  struct {
    int32_t nKind, nState;
    bool bFired;
  } const finished[] = {{0, 3, true}, {0, 2, false}, {1, 3, false}};
  for (const auto& f : finished) EXPECT_EQ(f.bFired, web.OnDownloadFinished(f.nKind, f.nState));
  EXPECT_FALSE(web.OnWorldBlockLoaded());
  EXPECT_EQ(world.m_Log, (ZEventLog{"loaded:start"}));
  sensor.SetParamBool(kZParamSensorEnabled, false);
  EXPECT_FALSE(web.OnDownloadFinished(0, 3));
  sensor.SetParamBool(kZParamSensorEnabled, true);
  // A second port: the world block of a replacing stream.
  sensor.AddEventPort("OnWorldBlock");
  world.Bind(&sensor, 1, world.AddAction("block"));
  world.m_Log.clear();
  EXPECT_TRUE(web.OnWorldBlockLoaded());
  EXPECT_EQ(world.m_Log, (ZEventLog{"block:start"}));
  EXPECT_FALSE(sensor.Fire(2));
  EXPECT_FALSE(sensor.Fire(-1));
  // The last registered is the one; unregistering empties the place.
  CZBrowserSensor later;
  world.Adopt(&later, 2);
  mgr.AddSensor(&later);
  EXPECT_EQ(&later, mgr.GetBrowserSensor());
  EXPECT_FALSE(web.OnWorldBlockLoaded());  // the later one has no triggers
  mgr.RemoveSensor(&later);
  EXPECT_EQ(nullptr, mgr.GetBrowserSensor());
  EXPECT_FALSE(mgr.FireBrowserSensor(0));
  mgr.StopUserInteractions();
  mgr.Clear();
  later.Reset();
  sensor.Reset();
}

TEST(CZDownloadSensorTest, FiresOnceEachTimeTheEntityBecomesLoaded) {
  CZSensorWorld world;
  CZDownloadSensor sensor;
  world.Adopt(&sensor, 1);
  world.Bind(&sensor, 0, world.AddAction("arrived"));
  sensor.Evaluate();        // nothing watched
  CZDownloadSensor target;  // any IO entity, not loaded yet
  sensor.SetEntity(&target);
  EXPECT_EQ(1, sensor.GetWatchedCount());
  EXPECT_EQ(&target, sensor.GetWatched(0));
  EXPECT_EQ(nullptr, sensor.GetWatched(1));
  EXPECT_EQ(1, target.GetSensors().GetCount());
  sensor.Evaluate();
  EXPECT_TRUE(world.m_Log.empty());
  target.SetLoaded();
  sensor.Evaluate();
  sensor.Evaluate();
  EXPECT_EQ(world.m_Log, (ZEventLog{"arrived:start"}));
  EXPECT_TRUE(sensor.HasSeenLoaded());

  // Read from a stream while the entity is already complete: it never fires.
  target.SetStreamAddress(70);
  world.m_Universe.MapAddress(70, &target);
  std::vector<uint8_t> bytes = ZWriteSensorRecord(sensor);
  ASSERT_FALSE(bytes.empty());
  CZDownloadSensor copy;
  copy.SetUniverseMgr(&world.m_Universe);
  ASSERT_GE(ZReadSensorRecord(copy, bytes), 0);
  EXPECT_EQ(&target, copy.GetEntity());
  EXPECT_TRUE(copy.HasSeenLoaded());
  EXPECT_EQ(2, target.GetSensors().GetCount());
  EXPECT_EQ(bytes, ZWriteSensorRecord(copy));
  world.m_Behavior.AddSensor(&copy);
  world.Bind(&copy, 0, world.AddAction("copy"));
  world.m_Log.clear();
  copy.Evaluate();
  EXPECT_TRUE(world.m_Log.empty());
  EXPECT_TRUE(ZEveryCutFails(
      bytes,
      [&world]() -> CZSensor* {
        CZDownloadSensor* p = new CZDownloadSensor();
        p->SetUniverseMgr(&world.m_Universe);
        return p;
      },
      [](CZSensor* p) {
        p->Reset();
        delete p;
      }));
  copy.Reset();
  sensor.Reset();
  EXPECT_EQ(0, target.GetSensors().GetCount());
  EXPECT_EQ(nullptr, sensor.GetEntity());
  EXPECT_FALSE(sensor.HasSeenLoaded());
}

class CZRateUniverse : public CZEventUniverse {
 public:
  float GetPrimaryFrameRate() override { return m_fRate; }
  float m_fRate = 0.0f;
};

TEST(CZFrameRateSensorTest, CrossesTheThresholdWithOneFramePerSecondOfHysteresis) {
  CZSensorWorld world;
  CZRateUniverse universe;
  CZFrameRateSensor sensor;
  world.Adopt(&sensor, 2);
  sensor.SetUniverseMgr(&universe);
  world.Bind(&sensor, 0, world.AddAction("above"));
  world.Bind(&sensor, 1, world.AddAction("below"));
  EXPECT_FLOAT_EQ(20.0f, sensor.GetParamFloat(kZParamFrameRateThreshold, 0));
  EXPECT_EQ(kZValueFloat, sensor.GetParamType(kZParamFrameRateThreshold));
  const ZEventLog kAbove{"above:start"}, kBelow{"below:start"}, kNone{};
  struct {
    float fRate;
    ZEventLog fired;
    bool bAbove;
  } const steps[] = {
      {0.0f, kNone, false},  // nothing measured: not even the first evaluation
      {20.0f, kNone, true},  // the first rate only sets the state
      {19.5f, kNone, true},
      {19.0f, kNone, true},
      {18.9f, kBelow, false},
      {20.9f, kNone, false},
      {21.0f, kAbove, true},
      {0.0f, kNone, true},
      {std::numeric_limits<float>::quiet_NaN(), kNone, true},
      {5.0f, kBelow, false},
  };
  for (const auto& s : steps) {
    universe.m_fRate = s.fRate;
    world.m_Log.clear();
    sensor.Evaluate();
    EXPECT_EQ(s.fired, world.m_Log) << s.fRate;
    EXPECT_EQ(s.bAbove, sensor.IsAbove()) << s.fRate;
  }
  for (float f : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    sensor.SetParamFloat(kZParamFrameRateThreshold, 0, f);
    EXPECT_FLOAT_EQ(20.0f, sensor.GetThreshold());
  }
  sensor.SetParamFloat(kZParamFrameRateThreshold, 0, 30.0f);
  std::vector<uint8_t> bytes = ZWriteSensorRecord(sensor);
  CZFrameRateSensor copy;
  copy.SetUniverseMgr(&universe);
  ASSERT_GE(ZReadSensorRecord(copy, bytes), 0);
  EXPECT_FLOAT_EQ(30.0f, copy.GetThreshold());
  EXPECT_FALSE(copy.IsAbove());
  copy.Reset();
  sensor.Reset();
}

}  // namespace
