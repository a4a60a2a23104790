// Proximity, position and orientation sensors: enter and leave edges over the
// watched states' own position and rotation, setters, records and the saved
// inside flag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CZFullKS.h"
#include "CZOrientationSensor.h"
#include "CZPositionSensor.h"
#include "CZProximitySensor.h"
#include "CZTypedValue.h"
#include "ZSensorRecord.h"
#include "ZSensorTestFixture.h"

namespace {

constexpr float kPi = 3.14159265f;

// Holds two states, mapped to the stream addresses 40 and 41 so that a sensor record can name them
// and be read back, and a world whose log collects the actions that the sensors start.
class CZStateSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      m_States[i].SetStreamAddress(40 + i);
      m_World.m_Universe.MapAddress(40 + i, &m_States[i]);
    }
  }
  // Adopts the sensor with its enter and leave ports bound to logging actions.
  void Prepare(CZSensor& sensor) {
    // Port 0 is the enter edge and port 1 the leave edge, so the log tells by name which one
    // fired.
    m_World.Adopt(&sensor, 2);
    m_World.Bind(&sensor, 0, m_World.AddAction("enter"));
    m_World.Bind(&sensor, 1, m_World.AddAction("leave"));
  }
  // What one evaluation fired.
  ZEventLog Evaluate(CZUniverseSensor& sensor) {
    // The log is emptied first, so the result holds this evaluation alone and an empty log means
    // that no edge was crossed.
    m_World.m_Log.clear();
    sensor.Evaluate();
    return m_World.m_Log;
  }
  // States move along x alone, so the distance between two of them is the difference of their x
  // values.
  void MoveTo(int i, float x) { m_States[i].SetPosition(CZVector3(x, 0.0f, 0.0f)); }
  CZFullKS m_States[2];
  CZSensorWorld m_World;
};

const ZEventLog kEnter{"enter:start"};
const ZEventLog kLeave{"leave:start"};
const ZEventLog kNone{};

// Inside means a distance below the limit, not equal to it. With a limit of 2, x values 0 and 2
// are outside, 0.5 and 2 are 1.5 apart and enter, and -1 and 2 are 3 apart and leave.
TEST_F(CZStateSensorTest, ProximityFiresOnCrossingTheDistanceStrictly) {
  CZProximitySensor sensor;
  Prepare(sensor);
  EXPECT_EQ(kNone, Evaluate(sensor));  // watching nothing: nothing
  sensor.SetParamFloat(kZParamProximityDistance, 0, 2.0f);
  sensor.SetStates(&m_States[0], &m_States[1]);
  EXPECT_EQ(2, sensor.GetWatchedCount());
  // The sensor registers itself with the states it watches; the reset at the end has to undo that.
  EXPECT_EQ(1, m_States[1].GetSensors().GetCount());
  struct {
    float fFirst, fSecond;
    ZEventLog fired;
  } const steps[] = {
      {0.0f, 5.0f, kNone},   {0.0f, 2.0f, kNone},  // exactly the distance apart: outside
      {0.5f, 2.0f, kEnter},  {1.5f, 2.0f, kNone},
      {-1.0f, 2.0f, kLeave}, {2.0f, 2.0f, kEnter},  // the same place
      {2.0f, 4.5f, kLeave},
  };
  // The sensor remembers between rows whether it was inside, so the row order matters: 1.5 and 2
  // are inside as well, but fire nothing after the row before.
  for (const auto& s : steps) {
    MoveTo(0, s.fFirst);
    MoveTo(1, s.fSecond);
    EXPECT_EQ(s.fired, Evaluate(sensor)) << s.fFirst << " " << s.fSecond;
  }
  // In and out again within one tick fires nothing.
  MoveTo(1, 0.5f);
  MoveTo(1, 9.0f);
  // The first state is at 2, so the step to 0.5 was inside (1.5 apart) and the one to 9 is outside
  // again (7 apart). Just the places at evaluation time count.
  EXPECT_EQ(kNone, Evaluate(sensor));
  struct {
    float fValue, fStored;
  } const distances[] = {{3.0f, 3.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  // A negative distance is stored as 0. The NaN row reads 0, which is also what the row before it
  // left.
  for (const auto& d : distances) {
    sensor.SetParamFloat(kZParamProximityDistance, 0, d.fValue);
    EXPECT_EQ(d.fStored, sensor.GetParamFloat(kZParamProximityDistance, 0));
  }
  // A distance of 0 is never inside.
  MoveTo(1, 0.0f);
  MoveTo(0, 0.0f);
  // Both states are at the same place, but 0 is not below 0, so even this is outside.
  EXPECT_EQ(kNone, Evaluate(sensor));
  sensor.Reset();
  EXPECT_EQ(0, m_States[0].GetSensors().GetCount());
  EXPECT_EQ(0, sensor.GetWatchedCount());
}

// The sphere has its centre at x = 10 and a radius of 1, and its surface is outside: 9 and 11 are
// exactly 1 away and do not count, while 9.5 and 10.9 do.
TEST_F(CZStateSensorTest, PositionFiresOnEnteringAndLeavingTheSphere) {
  CZPositionSensor sensor;
  Prepare(sensor);
  sensor.SetState(&m_States[0]);
  EXPECT_FLOAT_EQ(0.01f, sensor.GetParamFloat(kZParamPositionRadius, 0));
  sensor.SetParamVct3(kZParamPositionCentre, 0, CZVector3(10.0f, 0.0f, 0.0f));
  sensor.SetParamFloat(kZParamPositionRadius, 0, 1.0f);
  struct {
    float x;
    ZEventLog fired;
  } const steps[] = {{0.0f, kNone},  {9.0f, kNone},   {9.5f, kEnter},
                     {10.9f, kNone}, {11.0f, kLeave}, {10.0f, kEnter}};
  for (const auto& s : steps) {
    MoveTo(0, s.x);
    EXPECT_EQ(s.fired, Evaluate(sensor)) << s.x;
  }
  CZVector3 centre;
  sensor.GetParamVct3(kZParamPositionCentre, 0, centre);
  EXPECT_EQ(10.0f, centre[0]);
  EXPECT_EQ(kZValueVct3, sensor.GetParamType(kZParamPositionCentre));
  // A radius of 0 never fires.
  sensor.SetParamFloat(kZParamPositionRadius, 0, 0.0f);
  // The state is still at the centre and was inside. With a radius of 0 nothing is inside any
  // more, so one leave edge follows, and after it there is silence.
  EXPECT_EQ(kLeave, Evaluate(sensor));
  EXPECT_EQ(kNone, Evaluate(sensor));
  // The watched object is the state's first owner, else the state itself.
  EXPECT_EQ(&m_States[0], sensor.GetWatched(0));
  m_States[0].AddOwner(&m_States[1]);
  EXPECT_EQ(&m_States[1], sensor.GetWatched(0));
  EXPECT_EQ(nullptr, sensor.GetWatched(1));
  // The owner is taken out again, as the second state was lent as an owner just for this check.
  m_States[0].RemoveOwnerAt(0);
  sensor.Reset();
}

// The target is a quarter turn about z with a tolerance of 0.1 radians. A rotation 0.2 short of it
// is outside, 0.05 to either side is inside and 0.3 beyond is outside again.
TEST_F(CZStateSensorTest, OrientationComparesTheAngleBetweenRotations) {
  CZOrientationSensor sensor;
  Prepare(sensor);
  sensor.SetState(&m_States[0]);
  CZOri target;
  target.SetAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), kPi / 2.0f);
  sensor.SetParamOri(kZParamOrientationRotation, 0, target);
  sensor.SetParamFloat(kZParamOrientationTolerance, 0, 0.1f);
  struct {
    float fAngle;
    ZEventLog fired;
  } const steps[] = {{0.0f, kNone},
                     {kPi / 2.0f - 0.2f, kNone},
                     {kPi / 2.0f - 0.05f, kEnter},
                     {kPi / 2.0f + 0.05f, kNone},
                     {kPi / 2.0f + 0.3f, kLeave},
                     {kPi / 2.0f + 2.0f * kPi, kEnter}};  // a whole turn more is the same rotation
  for (const auto& s : steps) {
    CZOri rotation;
    rotation.SetAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), s.fAngle);
    m_States[0].SetRotation(rotation);
    EXPECT_EQ(s.fired, Evaluate(sensor)) << s.fAngle;
  }
  struct {
    float fValue, fStored;
  } const tolerances[] = {{4.0f, 3.1415927f}, {-1.0f, 0.0f}, {0.5f, 0.5f}};
  // The tolerance is kept between 0 and pi, the largest angle there can be between two rotations:
  // 4 is stored as pi and -1 as 0.
  for (const auto& t : tolerances) {
    sensor.SetParamFloat(kZParamOrientationTolerance, 0, t.fValue);
    EXPECT_FLOAT_EQ(t.fStored, sensor.GetTolerance());
  }
  sensor.SetParamFloat(kZParamOrientationTolerance, 0, std::numeric_limits<float>::quiet_NaN());
  // NaN is ignored, so the 0.5 from the last row stays.
  EXPECT_FLOAT_EQ(0.5f, sensor.GetTolerance());
  // At pi every rotation but the exact half turn away is inside.
  sensor.SetParamFloat(kZParamOrientationTolerance, 0, 4.0f);
  CZOri nearlyOpposite;
  // The target is at pi / 2, so this rotation is pi - 0.05 away from it, about 3.09, which is just
  // below the tolerance of pi.
  nearlyOpposite.SetAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), kPi / 2.0f + kPi - 0.05f);
  m_States[0].SetRotation(nearlyOpposite);
  Evaluate(sensor);
  EXPECT_TRUE(sensor.IsInside());
  CZOri got;
  sensor.GetParamOri(kZParamOrientationRotation, 0, got);
  EXPECT_TRUE(got.IsNearlyEqual(target, 1e-3f));
  sensor.Reset();
  EXPECT_TRUE(sensor.GetParamType(kZParamOrientationRotation) == kZValueOri);
}

// The inside flag travels in the record. Without it the copy would begin as outside and report an
// enter for states that had been close together before the save.
TEST_F(CZStateSensorTest, ALoadedInsideFlagHoldsBackTheEnterEvent) {
  CZProximitySensor source;
  m_World.Adopt(&source, 2);
  source.SetParamFloat(kZParamProximityDistance, 0, 1.0f);
  source.SetStates(&m_States[0], &m_States[1]);
  // The evaluation sets the flag that the record then carries, so it has to come before the write.
  source.Evaluate();  // both at the origin: inside
  ASSERT_TRUE(source.IsInside());
  std::vector<uint8_t> bytes = ZWriteSensorRecord(source);
  ASSERT_FALSE(bytes.empty());
  CZProximitySensor copy;
  // The record names the states by address, and the manager turns the addresses into states, so it
  // must be set before the read.
  copy.SetUniverseMgr(&m_World.m_Universe);
  ASSERT_GE(ZReadSensorRecord(copy, bytes), 0);
  EXPECT_EQ(&m_States[0], copy.GetFirstState());
  EXPECT_EQ(&m_States[1], copy.GetSecondState());
  // Source and copy are now both registered with the state, and both are reset at the end.
  EXPECT_EQ(2, m_States[0].GetSensors().GetCount());
  EXPECT_TRUE(copy.IsInside());
  m_World.m_Behavior.AddSensor(&copy);
  m_World.Bind(&copy, 0, m_World.AddAction("enter"));
  m_World.Bind(&copy, 1, m_World.AddAction("leave"));
  // The states are 0 apart and the flag already says inside, so there is no edge. Moving one to 3,
  // beyond the distance of 1, then gives the leave.
  EXPECT_EQ(kNone, Evaluate(copy));
  MoveTo(1, 3.0f);
  EXPECT_EQ(kLeave, Evaluate(copy));
  copy.Reset();
  source.Reset();
}

TEST_F(CZStateSensorTest, RecordsRoundTripAndTruncationsOrMissingStatesFail) {
  CZPositionSensor position;
  m_World.Adopt(&position, 2);
  position.SetState(&m_States[1]);
  position.SetParamVct3(kZParamPositionCentre, 0, CZVector3(1.0f, 2.0f, 3.0f));
  CZOrientationSensor orientation;
  m_World.Adopt(&orientation, 2);
  orientation.SetState(&m_States[0]);
  CZOri r;
  r.SetEuler(0.1f, 0.2f, 0.3f);
  orientation.SetParamOri(kZParamOrientationRotation, 0, r);
  CZProximitySensor proximity;
  m_World.Adopt(&proximity, 2);
  proximity.SetStates(&m_States[1], &m_States[0]);
  // Writes a sensor, reads the record into a new one and expects the same bytes from writing that
  // again. Then each shortened record is read into a sensor of its own, which make creates, so
  // that one failed read cannot affect the next.
  auto check = [this](CZUniverseSensor& source, auto make) {
    std::vector<uint8_t> bytes = ZWriteSensorRecord(source);
    ASSERT_FALSE(bytes.empty());
    auto* pCopy = make();
    pCopy->SetUniverseMgr(&m_World.m_Universe);
    ASSERT_GE(ZReadSensorRecord(*pCopy, bytes), 0);
    EXPECT_EQ(bytes, ZWriteSensorRecord(*pCopy));
    // The reset takes the copy off its states before it is deleted, so they keep no pointer to it.
    pCopy->Reset();
    delete pCopy;
    EXPECT_TRUE(ZEveryCutFails(
        bytes,
        [this, make]() -> CZSensor* {
          auto* p = make();
          p->SetUniverseMgr(&m_World.m_Universe);
          return p;
        },
        [](CZSensor* p) {
          p->Reset();
          delete p;
        }));
  };
  check(position, []() { return new CZPositionSensor(); });
  check(orientation, []() { return new CZOrientationSensor(); });
  check(proximity, []() { return new CZProximitySensor(); });
  // Orientation and proximity are the two that watch this state. A higher count would mean that a
  // copy or a failed read had left itself registered.
  EXPECT_EQ(2, m_States[0].GetSensors().GetCount());
  // A written sensor without its state cannot be read back.
  CZPositionSensor bare;
  m_World.Adopt(&bare, 2);
  std::vector<uint8_t> bytes = ZWriteSensorRecord(bare);
  CZPositionSensor copy;
  copy.SetUniverseMgr(&m_World.m_Universe);
  // Writing without a state works, but the read treats the missing state as an error.
  EXPECT_EQ(kZReadError, ZReadSensorRecord(copy, bytes));
  copy.Reset();
  for (CZSensor* p : std::initializer_list<CZSensor*>{&position, &orientation, &proximity, &bare}) p->Reset();
  EXPECT_EQ(0, m_States[0].GetSensors().GetCount());
}

}  // namespace
