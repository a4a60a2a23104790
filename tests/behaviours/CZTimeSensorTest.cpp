// The time sensor's sorted times and their ports, its evaluation over the
// universe clock, its record; and the time-pulse sensor's window.
#include "CZTimeSensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "CZSensorEventPort.h"
#include "CZTimePulseSensor.h"
#include "CZTypedValue.h"
#include "ZSensorRecord.h"
#include "ZSensorTestFixture.h"

namespace {

// Logs each start with the lateness it was given; never counts as running, so
// every "on" edge starts it again.
class CZLatenessAction : public CZEdgeAction {
 public:
  CZLatenessAction(ZEventLog* pLog, const char* szName) : CZEdgeAction(pLog, szName) {}
  void Start(float fLateness) override {
    if (m_OnStart) m_OnStart();
    std::ostringstream text;
    text << m_szName << "@" << std::round(fLateness * 100.0f) / 100.0f;
    m_pLog->push_back(text.str());
  }
  bool IsRunning() override { return false; }
};

class CZTimeWorld : public CZSensorWorld {
 public:
  CZTimeWorld() {
    Clock().SetParamFloat(kZParamClockEnd, 0, 1000000.0f);
    Clock().SetParamBool(kZParamClockRunning, true);
  }
  CZClock& Clock() { return m_Universe.m_Clock; }
  CZLatenessAction* AddTimed(const char* szName) {
    m_Timed.emplace_back(new CZLatenessAction(&m_Log, szName));
    m_Timed.back()->SetUniverseMgr(&m_Universe);
    m_Behavior.AddAction(m_Timed.back().get());
    return m_Timed.back().get();
  }
  std::vector<std::unique_ptr<CZLatenessAction>> m_Timed;
};

std::vector<float> TimesOf(const CZTimeSensor& sensor) {
  std::vector<float> times;
  for (int i = 0; i < sensor.GetTimeCount(); ++i) times.push_back(sensor.GetTime(i));
  return times;
}

class CZTimeSensorTest : public ::testing::Test {
 protected:
  void SetUp() override { m_World.Adopt(&m_Sensor, 0); }
  void TearDown() override { m_Sensor.Reset(); }
  // Times with one action each, named by their index.
  void Populate(std::initializer_list<float> times) {
    for (float t : times) {
      std::string name = "t" + std::to_string(m_Sensor.GetTimeCount());
      m_Sensor.BindActionAtTime(m_World.AddTimed(name.c_str()), t);
    }
  }
  CZTimeWorld m_World;
  CZTimeSensor m_Sensor;
};

TEST_F(CZTimeSensorTest, AddTimeKeepsTheListSortedWithAPortPerTimeAndClampsToTheClock) {
  m_World.Clock().SetParamFloat(kZParamClockEnd, 0, 10.0f);
  m_World.Clock().SetParamFloat(kZParamClockStart, 0, 1.0f);
  struct {
    float fTime;
    bool bReuse;
    int nIndex;
  } const cases[] = {
      {5.0f, false, 0},
      {2.0f, false, 0},
      {5.0f, true, 1},
      {5.0f, false, 2},
      {0.0f, false, 0},                                     // before the start: the start
      {50.0f, false, 4},                                    // beyond the end: the end minus a tenth
      {std::numeric_limits<float>::quiet_NaN(), false, 1},  // not a number: the start
  };
  for (const auto& c : cases) EXPECT_EQ(c.nIndex, m_Sensor.AddTime(c.fTime, c.bReuse)) << c.fTime;
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{1.0f, 1.0f, 2.0f, 5.0f, 5.0f, 9.9f}));
  ASSERT_EQ(6, m_Sensor.GetEventPortCount());
  for (int i = 0; i < 6; ++i) EXPECT_STREQ("AtTime", m_Sensor.GetEventPortName(i));
  EXPECT_EQ(kZValueFloat, m_Sensor.GetParamType(kZParamSensorEventPorts));
  EXPECT_FLOAT_EQ(9.9f, m_Sensor.GetParamFloatAt(kZParamSensorEventPorts, 5, 0));
  EXPECT_FALSE(m_Sensor.HasPersistentName());
  struct {
    float fTime;
    int nSlot;
  } const slots[] = {{0.5f, -1}, {1.0f, 1},   {1.5f, 1},
                     {5.0f, 4},  {100.0f, 5}, {std::numeric_limits<float>::quiet_NaN(), -1}};
  for (const auto& s : slots) EXPECT_EQ(s.nSlot, m_Sensor.FindTimeSlot(s.fTime)) << s.fTime;
}

TEST_F(CZTimeSensorTest, SetTimeMovesThePortWithItsTriggers) {
  struct {
    float fValue;
    std::vector<float> times;
    int nNewIndex;  // where the former port 1 went; -1: nothing moved
  } const cases[] = {
      {5.0f, {1.0f, 3.0f, 5.0f}, 2},
      {-3.0f, {0.0f, 1.0f, 3.0f}, 0},
      {2.54f, {1.0f, 2.5f, 3.0f}, 1},  // between the neighbours: in place, rounded
      {3.0f, {1.0f, 3.0f, 3.0f}, 1},   // equal to a neighbour still counts as between
      {std::numeric_limits<float>::quiet_NaN(), {1.0f, 2.0f, 3.0f}, 1},
  };
  for (const auto& c : cases) {
    m_Sensor.ClearTimes();
    Populate({1.0f, 2.0f, 3.0f});
    CZAction* pMoved = m_Sensor.GetTriggerAction(0, 1);
    m_Sensor.SetParamFloatAt(kZParamSensorEventPorts, 1, 0, c.fValue);
    EXPECT_EQ(c.times, TimesOf(m_Sensor)) << c.fValue;
    EXPECT_EQ(pMoved, m_Sensor.GetTriggerAction(0, c.nNewIndex)) << c.fValue;
    EXPECT_EQ(3, m_Sensor.GetEventPortCount());
  }
  // An index outside the list changes nothing.
  m_Sensor.SetTime(3, 0.0f);
  m_Sensor.SetTime(-1, 0.0f);
  EXPECT_EQ(3, m_Sensor.GetTimeCount());
}

TEST_F(CZTimeSensorTest, ATimeGoesWithItsLastActionWhileAnotherPortRemains) {
  Populate({1.0f, 2.0f});
  CZAction* pSecond = m_World.AddTimed("extra");
  m_Sensor.BindAction(pSecond, 1);
  CZAction* pFirst = m_Sensor.GetTriggerAction(0, 0);
  // The port keeps its time while it still holds a trigger.
  EXPECT_TRUE(m_Sensor.UnbindAction(m_Sensor.GetTriggerAction(0, 1), 1));
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_TRUE(m_Sensor.ClearEventTriggers(1));
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{1.0f}));
  EXPECT_EQ(1, m_Sensor.GetEventPortCount());
  // The last port stays with its time.
  EXPECT_FALSE(m_Sensor.UnbindAction(pFirst, 0));
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{1.0f}));
  EXPECT_EQ(1, m_Sensor.GetEventPortCount());
  m_Sensor.RemoveTime(0);
  EXPECT_EQ(0, m_Sensor.GetEventPortCount());
  m_Sensor.RemoveTime(0);  // nothing left to remove
}

TEST_F(CZTimeSensorTest, EvaluationFiresEachTimeOncePerForwardPass) {
  Populate({1.0f, 2.0f, 3.0f});
  struct Step {
    float fTime;
    bool bRunning;
    bool bForward;
    bool bGoto;  // moved by GotoTime (rounded), else SetTime
    ZEventLog fired;
  };
  const Step steps[] = {
      {0.0f, true, true, false, {}},
      {1.0f, true, true, false, {}},  // equal to a time: not yet
      {1.5f, true, true, false, {"t0@0.5"}},
      {3.25f, true, true, false, {"t1@1.25", "t2@0.25"}},
      {4.0f, true, true, false, {}},
      {0.5f, true, true, false, {}},  // looped back: every time fires again from here
      {2.5f, true, true, false, {"t0@1.5", "t1@0.5"}},
      {1.0f, true, false, false, {}},  // backward: tracks, fires nothing
      {2.6f, false, true, false, {}},  // stopped: tracks too
      {2.75f, true, true, false, {}},  // times below the last seen stay passed
      {3.04f, true, true, true, {}},   // rounded to 3: not beyond it
      {3.06f, true, true, true, {"t2@0.1"}},
      {0.1f, true, true, true, {}},
      {100.0f, true, true, false, {"t0@99", "t1@98", "t2@97"}},
  };
  for (const Step& s : steps) {
    m_World.m_Log.clear();
    m_World.Clock().SetParamBool(kZParamClockRunning, s.bRunning);
    m_World.Clock().SetParamBool(kZParamClockForward, s.bForward);
    if (s.bGoto)
      m_World.Clock().GotoTime(s.fTime);
    else
      m_World.Clock().SetTime(s.fTime);
    m_Sensor.Evaluate();
    EXPECT_EQ(s.fired, m_World.m_Log) << "at " << s.fTime;
  }
}

TEST_F(CZTimeSensorTest, AnActionThatUnbindsItselfWhenStartedLeavesTheLaterTimesDue) {
  Populate({1.0f, 2.0f, 3.0f});
  CZLatenessAction* pFirst = m_World.m_Timed[0].get();
  CZTimeSensor* pSensor = &m_Sensor;
  pFirst->m_OnStart = [pSensor, pFirst]() { pSensor->UnbindAction(pFirst, 0); };
  m_World.Clock().SetTime(2.5f);
  m_Sensor.Evaluate();
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"t0@1.5", "t1@0.5"}));
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{2.0f, 3.0f}));
  // One that unbinds a later due action: that time goes before it fires.
  CZLatenessAction* pSecond = m_World.m_Timed[1].get();
  CZLatenessAction* pThird = m_World.m_Timed[2].get();
  pSecond->m_OnStart = [pSensor, pThird]() { pSensor->UnbindAction(pThird, 1); };
  m_World.m_Log.clear();
  m_World.Clock().SetTime(0.0f);
  m_Sensor.Evaluate();
  m_World.Clock().SetTime(5.0f);
  m_Sensor.Evaluate();
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"t1@3"}));
  EXPECT_EQ(TimesOf(m_Sensor), (std::vector<float>{2.0f}));
}

TEST_F(CZTimeSensorTest, TheFirstEvaluationFiresEveryTimeBelowTheClock) {
  Populate({0.0f, 5.0f});
  m_World.Clock().SetTime(1.0f);
  EXPECT_FLOAT_EQ(CZTimeSensor::kNoTime, m_Sensor.GetLastTime());
  m_Sensor.Evaluate();
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"t0@1"}));
}

TEST_F(CZTimeSensorTest, RecordKeepsTheTimesAndRefusesHostileLists) {
  Populate({1.0f, 2.5f});
  m_Sensor.ClearEventTriggers(0);  // a port left with no trigger goes: one time remains
  m_Sensor.AddTime(7.0f, false);
  std::vector<uint8_t> bytes = ZWriteSensorRecord(m_Sensor);
  ASSERT_FALSE(bytes.empty());
  {
    CZTimeSensor copy;
    copy.SetUniverseMgr(&m_World.m_Universe);
    ASSERT_GE(ZReadSensorRecord(copy, bytes), 0);
    EXPECT_EQ(TimesOf(copy), (std::vector<float>{2.5f, 7.0f}));
    EXPECT_EQ(2, copy.GetEventPortCount());
    copy.Reset();
  }
  CZTimeSensor bare;
  auto timesRecord = [&bare](int32_t nCount, std::vector<float> times, int nPorts) {
    for (int i = bare.GetEventPortCount(); i < nPorts; ++i) bare.AddEventPort("AtTime");
    return ZBuildSensorRecord(bare, [&](CZOStream& s) {
      s.WriteLong(nCount);
      for (float t : times) s.WriteFloat(t);
    });
  };
  struct {
    int32_t nCount;
    std::vector<float> times;
    int nPorts;
    int nResult;  // 0: read well
    std::vector<float> kept;
  } const cases[] = {
      {-1, {}, 0, kZReadError, {}},
      {INT32_MAX, {1.0f}, 0, kZReadError, {}},                       // count beyond the bytes
      {3, {1.0f, 2.0f, 3.0f}, 1, 0, {1.0f}},                         // times beyond the ports dropped
      {1, {std::numeric_limits<float>::quiet_NaN()}, 1, 0, {0.0f}},  // not a number counts as 0
  };
  for (const auto& c : cases) {
    CZTimeSensor copy;
    copy.SetUniverseMgr(&m_World.m_Universe);
    int nResult = ZReadSensorRecord(copy, timesRecord(c.nCount, c.times, c.nPorts));
    if (c.nResult < 0) {
      EXPECT_EQ(c.nResult, nResult) << c.nCount;
    } else {
      EXPECT_GE(nResult, 0) << c.nCount;
      EXPECT_EQ(c.kept, TimesOf(copy)) << c.nCount;
    }
    copy.Reset();
  }
  bare.Reset();
  EXPECT_TRUE(ZEveryCutFails(
      bytes,
      [this]() {
        CZTimeSensor* p = new CZTimeSensor();
        p->SetUniverseMgr(&m_World.m_Universe);
        return p;
      },
      [](CZSensor* p) {
        p->Reset();
        delete p;
      }));
}

// ---- The time-pulse sensor ----

class CZTimePulseSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_World.Adopt(&m_Sensor, 4);
    const char* const kNames[] = {"any", "start", "pulse", "end"};
    for (int i = 0; i < 4; ++i) m_World.Bind(&m_Sensor, i, m_World.AddTimed(kNames[i]));
  }
  void TearDown() override { m_Sensor.Reset(); }
  // The events of one evaluation at the clock time, names only.
  ZEventLog At(float fTime) {
    m_World.m_Log.clear();
    m_World.Clock().SetTime(fTime);
    m_Sensor.Evaluate();
    ZEventLog names;
    for (const std::string& s : m_World.m_Log) names.push_back(s.substr(0, s.find('@')));
    return names;
  }
  CZTimeWorld m_World;
  CZTimePulseSensor m_Sensor;
};

TEST_F(CZTimePulseSensorTest, SingleStepFiresStartOnePulsePerEvaluationAndEnd) {
  m_Sensor.SetParamFloat(kZParamPulseStart, 0, 10.0f);  // window 10 to 110
  const ZEventLog kPulse{"any", "pulse"};
  struct {
    float fTime;
    ZEventLog fired;
  } const steps[] = {
      {5.0f, {}},
      {10.0f, {"start", "any"}},
      {15.0f, {}},
      {20.0f, kPulse},
      {25.0f, {}},
      {55.0f, kPulse},  // several periods passed: one pulse
      {56.0f, {}},
      {60.0f, kPulse},
      {110.0f, {"any", "end"}},  // no pulse for the end itself
      {111.0f, {}},
  };
  for (const auto& s : steps) EXPECT_EQ(s.fired, At(s.fTime)) << s.fTime;
}

TEST_F(CZTimePulseSensorTest, WithoutSingleStepMissedPulsesAllFireCappedPerEvaluation) {
  m_Sensor.SetParamBool(kZParamPulseSingleStep, false);
  // Entering goes on at once: the pulses of 10 and 20 are due as well.
  EXPECT_EQ((ZEventLog{"start", "any", "any", "pulse", "any", "pulse"}), At(25.0f));
  EXPECT_EQ(2, m_Sensor.GetPulseCount());
  ZEventLog closing = At(100.0f);
  // The pulses still due before the end (30 ... 90), then the end.
  EXPECT_EQ(7u * 2u + 2u, closing.size());
  EXPECT_EQ((ZEventLog{"any", "end"}), ZEventLog(closing.end() - 2, closing.end()));
  EXPECT_EQ(0, m_Sensor.GetPulseCount());
  EXPECT_FALSE(m_Sensor.IsInside());

  // A jump over millions of pulses fires at most a thousand, and the count follows the clock.
  m_Sensor.SetParamFloat(kZParamPulsePeriod, 0, 0.1f);
  m_Sensor.SetParamFloat(kZParamPulseEnd, 0, 900000.0f);
  At(0.05f);
  ZEventLog jump = At(500000.0f);
  EXPECT_EQ(2u * CZTimePulseSensor::kMaxPulsesPerEvaluation, jump.size());
  EXPECT_GT(m_Sensor.GetPulseCount(), 4999000);
  EXPECT_EQ(2u * 5u, At(500000.5f).size());
}

TEST_F(CZTimePulseSensorTest, ClockStoppedOrBackwardTracksTheWindowSilently) {
  EXPECT_EQ((ZEventLog{"start", "any"}), At(1.0f));
  m_World.Clock().SetParamBool(kZParamClockForward, false);
  EXPECT_EQ(ZEventLog{}, At(200.0f));
  EXPECT_FALSE(m_Sensor.IsInside());
  m_World.Clock().SetParamBool(kZParamClockForward, true);
  m_World.Clock().SetParamBool(kZParamClockRunning, false);
  EXPECT_EQ(ZEventLog{}, At(30.0f));
  EXPECT_TRUE(m_Sensor.IsInside());  // entered silently: no start event later
  m_World.Clock().SetParamBool(kZParamClockRunning, true);
  EXPECT_EQ((ZEventLog{"any", "pulse"}), At(31.0f));
}

TEST_F(CZTimePulseSensorTest, SettersKeepTheWindowWholePeriodsLong) {
  struct {
    int32_t nParam;
    float fValue;
    float fStart, fEnd, fPeriod;
  } const cases[] = {
      {kZParamPulseStart, 5.04f, 5.0f, 105.0f, 10.0f},
      {kZParamPulseEnd, 58.0f, 5.0f, 55.0f, 10.0f},
      {kZParamPulseEnd, 4.0f, 5.0f, 55.0f, 10.0f},     // not after the start: ignored
      {kZParamPulseStart, 55.0f, 5.0f, 55.0f, 10.0f},  // not before the end: ignored
      {kZParamPulsePeriod, 20.0f, 5.0f, 45.0f, 20.0f},
      {kZParamPulsePeriod, 0.05f, 5.0f, 45.0f, 0.1f},  // floored, the end stays
      {kZParamPulsePeriod, 30.0f, 5.0f, 35.0f, 30.0f},
      {kZParamPulseEnd, 20.0f, 5.0f, 5.0f, 30.0f},  // less than a period: empty window
      {kZParamPulsePeriod, std::numeric_limits<float>::quiet_NaN(), 5.0f, 5.0f, 30.0f},
      {kZParamPulseStart, -std::numeric_limits<float>::infinity(), 5.0f, 5.0f, 30.0f},
  };
  for (const auto& c : cases) {
    m_Sensor.SetParamFloat(c.nParam, 0, c.fValue);
    EXPECT_FLOAT_EQ(c.fStart, m_Sensor.GetParamFloat(kZParamPulseStart, 0)) << c.nParam << " " << c.fValue;
    EXPECT_FLOAT_EQ(c.fEnd, m_Sensor.GetParamFloat(kZParamPulseEnd, 0)) << c.nParam << " " << c.fValue;
    EXPECT_FLOAT_EQ(c.fPeriod, m_Sensor.GetParamFloat(kZParamPulsePeriod, 0)) << c.nParam << " " << c.fValue;
  }
  // The empty window is never entered.
  EXPECT_EQ(ZEventLog{}, At(5.0f));
  EXPECT_EQ(kZValueBool, m_Sensor.GetParamType(kZParamPulseSingleStep));
  EXPECT_EQ(kZValueFloat, m_Sensor.GetParamType(kZParamPulsePeriod));
}

TEST_F(CZTimePulseSensorTest, AStoredPeriodBelowTheFloorIsKeptAndEvaluatedAtTheFloor) {
  for (float fPeriod : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    std::vector<uint8_t> bytes = ZBuildSensorRecord(m_Sensor, [fPeriod](CZOStream& s) {
      s.WriteFloat(0.0f);
      s.WriteFloat(1.0f);
      s.WriteFloat(fPeriod);
      s.WriteBool(false);
    });
    CZTimePulseSensor copy;
    copy.SetUniverseMgr(&m_World.m_Universe);
    ASSERT_GE(ZReadSensorRecord(copy, bytes), 0);
    EXPECT_EQ(std::isnan(fPeriod), std::isnan(copy.GetPeriod()));
    if (!std::isnan(fPeriod)) {
      EXPECT_EQ(fPeriod, copy.GetPeriod());
    }
    m_World.Clock().SetTime(0.0f);
    copy.Evaluate();
    m_World.Clock().SetTime(0.55f);
    copy.Evaluate();
    EXPECT_EQ(5, copy.GetPulseCount()) << fPeriod;
    // Written back as read.
    std::vector<uint8_t> again = ZWriteSensorRecord(copy);
    EXPECT_EQ(bytes, again);
    copy.Reset();
  }
}

}  // namespace
