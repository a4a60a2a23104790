// Parameter-change and parameter-range sensors over a real indexed parameter
// (a time sensor's times): reports, tolerance, range edges, type mismatches,
// element removal before and at the watched element, records.
#include <gtest/gtest.h>

#include <limits>

#include "CZMouseSensor.h"
#include "CZParamChangeSensor.h"
#include "CZParamRangeSensor.h"
#include "CZTimeSensor.h"
#include "CZTypedValue.h"
#include "ZSensorRecord.h"
#include "ZSensorTestFixture.h"

namespace {

// Attaches sensors to one element of a real parameter, changes that element and compares the
// actions that start with an expected log. A test prepares a sensor, which binds two actions to
// it, gives it a tolerance or bounds, and points it at an entity, parameter and index with Watch.
// Evaluate then runs one evaluation and returns only what that run logged. The first evaluation
// after Watch sets the starting state silently, so a test needs at least two to see an action
// fire. Sensors are locals of the tests and are reset there, before the fixture resets the watched
// entity.
class CZParamSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Watched.SetUniverseMgr(&m_World.m_Universe);
    // The mapped address lets a sensor read back from a record find this same object again.
    m_Watched.SetStreamAddress(60);
    m_World.m_Universe.MapAddress(60, &m_Watched);
  }
  void TearDown() override { m_Watched.Reset(); }
  // The action index tells the outcomes apart: a change starts p0, while a range starts p0 on
  // entering and p1 on leaving.
  void Prepare(CZSensor& sensor) {
    m_World.Adopt(&sensor, 2);
    m_World.Bind(&sensor, 0, m_World.AddAction("p0"));
    m_World.Bind(&sensor, 1, m_World.AddAction("p1"));
  }
  // The log is cleared first and returned by value, so events from earlier evaluations cannot leak
  // into a comparison.
  ZEventLog Evaluate(CZUniverseSensor& sensor) {
    m_World.m_Log.clear();
    sensor.Evaluate();
    return m_World.m_Log;
  }
  static CZTypedValue Float(float f) {
    CZTypedValue v;
    v.SetFloat(f);
    return v;
  }
  CZSensorWorld m_World;
  CZTimeSensor m_Watched;  // its times are an indexed float parameter
};

const ZEventLog kP0{"p0:start"};
const ZEventLog kP1{"p1:start"};
const ZEventLog kNone{};

TEST_F(CZParamSensorTest, ChangeReportsOnceTheDriftExceedsTheTolerance) {
  m_Watched.AddTime(0.0f, false);
  CZParamChangeSensor sensor;
  Prepare(sensor);
  EXPECT_FALSE(sensor.IsPersistent());
  // Without a watched address the sensor is invalid, and evaluating it is allowed but logs
  // nothing.
  EXPECT_FALSE(sensor.IsValid());
  EXPECT_EQ(kNone, Evaluate(sensor));
  sensor.SetParamFloat(kZParamChangeTolerance, 0, 0.5f);
  sensor.Watch(&m_Watched, kZParamSensorEventPorts, 0);
  EXPECT_TRUE(sensor.IsPersistent());
  EXPECT_EQ(&m_Watched, sensor.GetWatched(0));
  EXPECT_EQ(kNone, Evaluate(sensor));  // the first evaluation only takes the value
  ZEventLog fired;
  // Drift is measured from the last reported value, not from the previous tick. From 0.0 the
  // values 0.2 and 0.4 stay within 0.5, and 0.6 exceeds it and becomes the new reference, so the
  // next reports come at 1.2 and 1.8. Measured tick by tick, steps of 0.2 would never fire.
  for (int tick = 1; tick <= 9; ++tick) {
    m_Watched.SetTime(0, 0.2f * static_cast<float>(tick));
    ZEventLog log = Evaluate(sensor);
    EXPECT_EQ(tick % 3 == 0 ? kP0 : kNone, log) << tick;
  }
  EXPECT_FLOAT_EQ(1.8f, sensor.GetReportedValue().GetFloat());
  // Tolerance 0 reports every change; negative or not a number stores 0.
  for (float f : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    sensor.SetParamFloat(kZParamChangeTolerance, 0, f);
    EXPECT_EQ(0.0f, sensor.GetParamFloat(kZParamChangeTolerance, 0));
  }
  // The drift from 1.8 is only 0.1, which the earlier tolerance of 0.5 would have swallowed. The
  // second evaluation sees no difference at all, and zero drift does not exceed a tolerance of
  // zero.
  m_Watched.SetTime(0, 1.9f);
  EXPECT_EQ(kP0, Evaluate(sensor));
  EXPECT_EQ(kNone, Evaluate(sensor));
  // Reset must undo the registration on both sides, leaving the watched entity with no sensor and
  // no counted address.
  sensor.Reset();
  EXPECT_EQ(0, m_Watched.GetSensors().GetCount());
  EXPECT_EQ(0, m_Watched.GetEntityAddrCount());
}

TEST_F(CZParamSensorTest, RangeFiresOnItsEdgesAfterASilentFirstEvaluation) {
  m_Watched.AddTime(5.0f, false);
  CZParamRangeSensor sensor;
  Prepare(sensor);
  // A bound has no type until a value is stored in it; storing a float makes it a float.
  EXPECT_EQ(kZValueEmpty, sensor.GetParamType(kZParamRangeMinimum));
  sensor.SetParamFloat(kZParamRangeMinimum, 0, 2.0f);  // the entity base routes it to the custom value
  sensor.SetParamFloat(kZParamRangeMaximum, 0, 6.0f);
  EXPECT_EQ(kZValueFloat, sensor.GetParamType(kZParamRangeMaximum));
  EXPECT_FLOAT_EQ(6.0f, sensor.GetParamFloat(kZParamRangeMaximum, 0));
  sensor.Watch(&m_Watched, kZParamSensorEventPorts, 0);
  // The order of the steps matters, because an action fires only when the inside state differs
  // from the one before. Going from 6.0 to 6.1 leaves the range and starts p1, 9.0 is still
  // outside and silent, 2.0 lands on the lower edge and starts p0, and 1.0 leaves again.
  struct {
    float fValue;
    ZEventLog fired;
  } const steps[] = {
      {5.0f, kNone},  // inside at the first evaluation: silent
      {6.0f, kNone},  // bounds are inclusive
      {6.1f, kP1},   {9.0f, kNone}, {2.0f, kP0}, {1.0f, kP1},
  };
  for (const auto& s : steps) {
    m_Watched.SetTime(0, s.fValue);
    EXPECT_EQ(s.fired, Evaluate(sensor)) << s.fValue;
  }
  sensor.Reset();
}

TEST_F(CZParamSensorTest, RangeOfAnotherTypeIsAlwaysOutsideAndNeverFires) {
  CZMouseSensor mouse;  // its cursor shape is a long
  CZParamRangeSensor sensor;
  Prepare(sensor);
  // As plain numbers, the shapes 7, 50 and 3 would all lie between 0 and 100. Only the difference
  // between float bounds and a long value keeps them outside.
  sensor.SetCustomParamValue(kZParamRangeMinimum, Float(0.0f));
  sensor.SetCustomParamValue(kZParamRangeMaximum, Float(100.0f));
  sensor.Watch(&mouse, kZParamMouseCursorShape, 0);
  for (int32_t shape : {7, 50, 3}) {
    mouse.SetParamLong(kZParamMouseCursorShape, 0, shape);
    EXPECT_EQ(kNone, Evaluate(sensor)) << shape;
    // The state is outside from the first evaluation on, so there is no crossing that could start
    // an action.
    EXPECT_FALSE(sensor.IsInside());
  }
  // An empty bound is outside too.
  CZParamRangeSensor empty;
  Prepare(empty);
  m_Watched.AddTime(1.0f, false);
  empty.Watch(&m_Watched, kZParamSensorEventPorts, 0);
  empty.Evaluate();
  EXPECT_FALSE(empty.IsInside());
  empty.Reset();
  sensor.Reset();
  mouse.Reset();
}

TEST_F(CZParamSensorTest, RemovingAnEarlierElementMovesTheWatchedIndexDownRemovingItEndsTheWatch) {
  for (float t : {1.0f, 2.0f, 3.0f}) m_Watched.AddTime(t, false);
  CZParamChangeSensor change;
  CZParamRangeSensor range;
  Prepare(change);
  Prepare(range);
  // The change sensor watches the value 3.0 at index 2 and the range sensor the value 2.0 at index
  // 1.
  change.Watch(&m_Watched, kZParamSensorEventPorts, 2);
  range.Watch(&m_Watched, kZParamSensorEventPorts, 1);
  // Bounds may also be set after Watch, as long as they are in place before the first evaluation.
  range.SetParamFloat(kZParamRangeMinimum, 0, 0.0f);
  range.SetParamFloat(kZParamRangeMaximum, 0, 2.5f);
  change.Evaluate();
  range.Evaluate();
  EXPECT_TRUE(range.IsInside());
  // The list becomes 2.0, 3.0, so the indices 2 and 1 must drop to 1 and 0 to keep pointing at the
  // same values.
  m_Watched.RemoveTime(0);  // before both watched elements
  EXPECT_EQ(1, change.GetWatchedAddr().m_nIndex);
  EXPECT_EQ(0, range.GetWatchedAddr().m_nIndex);
  EXPECT_TRUE(change.IsValid());
  EXPECT_EQ(2, m_Watched.GetSensors().GetCount());
  // Still the same values: nothing fires.
  EXPECT_EQ(kNone, Evaluate(change));
  EXPECT_EQ(kNone, Evaluate(range));
  // kZParamAll matches whichever parameter is watched, but the entity still has to be the watched
  // one.
  EXPECT_TRUE(change.ReferencesParam(&m_Watched, kZParamAll));
  EXPECT_TRUE(change.ReferencesParam(&m_Watched, kZParamSensorEventPorts));
  EXPECT_FALSE(change.ReferencesParam(&m_Watched, kZParamSensorEnabled));
  EXPECT_FALSE(change.ReferencesParam(&m_World.m_Behavior, kZParamAll));
  // Removing the watched element leaves an empty address: invalid, deleted after the tick.
  m_Watched.RemoveTime(1);
  EXPECT_FALSE(change.IsValid());
  EXPECT_FALSE(change.IsPersistent());
  EXPECT_EQ(kNone, Evaluate(change));
  EXPECT_TRUE(range.IsValid());
  EXPECT_EQ(1, m_Watched.GetSensors().GetCount());
  // A whole parameter going takes the other watch too.
  m_Watched.ClearTimes();
  EXPECT_FALSE(range.IsValid());
  EXPECT_EQ(0, m_Watched.GetSensors().GetCount());
  change.Reset();
  range.Reset();
}

TEST_F(CZParamSensorTest, RecordsCarryTheAddressAndStartWithASilentEvaluation) {
  for (float t : {1.0f, 4.0f}) m_Watched.AddTime(t, false);
  CZParamRangeSensor range;
  m_World.Adopt(&range, 2);
  range.SetParamFloat(kZParamRangeMinimum, 0, 0.0f);
  range.SetParamFloat(kZParamRangeMaximum, 0, 2.0f);
  range.Watch(&m_Watched, kZParamSensorEventPorts, 1);
  range.Evaluate();
  EXPECT_FALSE(range.IsInside());
  CZParamChangeSensor change;
  m_World.Adopt(&change, 1);
  change.SetParamFloat(kZParamChangeTolerance, 0, 0.25f);
  change.Watch(&m_Watched, kZParamSensorEventPorts, 0);
  for (CZUniverseSensor* pSource : std::initializer_list<CZUniverseSensor*>{&range, &change}) {
    std::vector<uint8_t> bytes = ZWriteSensorRecord(*pSource);
    ASSERT_FALSE(bytes.empty());
    // Builds an empty sensor of the same class as the source. The universe is set before reading,
    // since the stored address is resolved through it.
    auto make = [pSource, this]() -> CZSensor* {
      CZSensor* p = pSource->IsKindOf(kZClassParamRangeSensor)
                        ? static_cast<CZSensor*>(new CZParamRangeSensor())
                        : new CZParamChangeSensor();
      p->SetUniverseMgr(&m_World.m_Universe);
      return p;
    };
    CZSensor* pCopy = make();
    ASSERT_GE(ZReadSensorRecord(*pCopy, bytes), 0);
    // Writing the copy again must give identical bytes, which covers stored fields that have no
    // check of their own here.
    EXPECT_EQ(bytes, ZWriteSensorRecord(*pCopy));
    EXPECT_EQ(&m_Watched, pCopy->GetWatched(0));
    EXPECT_TRUE(pCopy->IsValid());
    pCopy->Reset();
    delete pCopy;
    // The helper receives both the factory and the disposal function, so it can create and release
    // sensors for its own reads.
    EXPECT_TRUE(ZEveryCutFails(bytes, make, [](CZSensor* p) {
      p->Reset();
      delete p;
    }));
  }
  // A missing entity in the address is accepted: the sensor watches nothing.
  CZParamChangeSensor loose;
  m_World.Adopt(&loose, 1);
  // The record is put together by hand because its address must name an entity that the universe
  // does not know.
  std::vector<uint8_t> bytes = ZBuildSensorRecord(
      loose, [](CZOStream& s) { s.WriteFloat(0.0f); },
      [](CZOStream& s) {
        s.WriteLong(999);  // no such entity
        s.WriteLong(kZParamSensorEventPorts);
        s.WriteLong(0);
        s.WriteLong(0);  // more of the stream follows
      });
  CZParamChangeSensor copy;
  copy.SetUniverseMgr(&m_World.m_Universe);
  CZWorldStreamReader reader(bytes, kZRecordMajor, kZRecordMinor, kZRecordBuild);
  // Both reads take from the same stream, data first and references second. Neither may report
  // failure for the unknown entity; it shows only in IsValid.
  ASSERT_GE(copy.ReadData(reader.Stream()), 0);
  ASSERT_GE(copy.ReadReferences(reader.Stream()), 0);
  EXPECT_FALSE(copy.IsValid());
  for (CZSensor* p : std::initializer_list<CZSensor*>{&range, &change, &loose, &copy}) p->Reset();
}

}  // namespace
