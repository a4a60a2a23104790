// The mouse sensor: its ports and filters, its parameters and stream form, and
// how the interaction manager routes presses, wheel steps and hovers to real
// sensors and chooses the cursor from them.
#include "CZMouseSensor.h"

#include <gtest/gtest.h>

#include "CZCompositeObject.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZSensorEventPort.h"
#include "CZWorldStreamBuilder.h"
#include "ZSensorTestFixture.h"

namespace {

// The sensor under test gets six ports: buttons 0 to 2 use ports 0 to 2, hovering uses port 3, and
// a wheel step uses port 4 forward or 5 backward. m_World is declared first, so it outlives the
// sensor it adopted.
class CZMouseSensorTest : public ::testing::Test {
 protected:
  void SetUp() override { m_World.Adopt(&m_Sensor, 6); }
  CZSensorWorld m_World;
  CZMouseSensor m_Sensor;
};

// A trigger's modifier filter, the last argument of Bind, is checked on the press but not on the
// release. A release that honoured the filter could leave an action running when the user lets go
// of the modifier key before the button.
TEST_F(CZMouseSensorTest, PressIsFilteredByTheModifiersAndTheReleaseReachesEveryTrigger) {
  CZEdgeAction* pPlain = m_World.AddAction("plain");
  CZEdgeAction* pShift = m_World.AddAction("shift");
  m_World.Bind(&m_Sensor, 0, pPlain, 0);
  m_World.Bind(&m_Sensor, 0, pShift, 2);
  // With modifiers at 2 the filter of 0 does not match, so 0 means "no modifier held" and not "any
  // modifier".
  m_World.m_Universe.m_nKeyModifiers = 2;
  EXPECT_TRUE(m_Sensor.FireButton(0, true));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"shift:start"}));
  m_World.m_Log.clear();
  EXPECT_TRUE(m_Sensor.FireButton(0, false));
  // "plain" gets a stop although the press never started it, so an action bound to a button has to
  // cope with a stop that has no start before it.
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"plain:stop", "shift:stop"}));
  m_World.m_Log.clear();
  m_World.m_Universe.m_nKeyModifiers = 0;
  EXPECT_TRUE(m_Sensor.FireButton(0, true));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"plain:start"}));
  // Buttons without a port of theirs, and ports without triggers.
  EXPECT_FALSE(m_Sensor.FireButton(1, true));
  // Port 3 exists here, but it belongs to hovering. The button index must stay within 0 to 2 and
  // may not spill over into the ports behind the buttons.
  EXPECT_FALSE(m_Sensor.FireButton(3, true));
  EXPECT_FALSE(m_Sensor.FireButton(-1, true));
}

// Hovering follows the button rule: entering is filtered, leaving is not. A wheel step has no
// second half, and its triggers fire whatever modifiers are held.
TEST_F(CZMouseSensorTest, OverIsFilteredOnEnterOnlyAndTheWheelIsNeverFiltered) {
  CZEdgeAction* pOver = m_World.AddAction("over");
  CZEdgeAction* pForward = m_World.AddAction("fwd");
  CZEdgeAction* pBackward = m_World.AddAction("back");
  m_World.Bind(&m_Sensor, 3, pOver, 4);
  m_World.Bind(&m_Sensor, 4, pForward, 1);
  m_World.Bind(&m_Sensor, 5, pBackward, 2);
  m_World.m_Universe.m_nKeyModifiers = 0;
  // The filter wants 4 and the modifiers are 0, so entering fires nothing and returns false.
  // Leaving under the same modifiers still delivers the stop, which is why the log below begins
  // with "over:stop".
  EXPECT_FALSE(m_Sensor.FireOver(true));
  EXPECT_TRUE(m_Sensor.FireOver(false));
  m_World.m_Universe.m_nKeyModifiers = 4;
  EXPECT_TRUE(m_Sensor.FireOver(true));
  // The modifiers are still 4 here, while the wheel triggers carry the filters 1 and 2. Both fire
  // all the same.
  EXPECT_TRUE(m_Sensor.FireWheel(1.5f));
  // The sign alone picks the port: 1.5 goes to port 4 and -0.25 to port 5, however small the step.
  // A step of exactly 0 has no direction and fires nothing.
  EXPECT_TRUE(m_Sensor.FireWheel(-0.25f));
  EXPECT_FALSE(m_Sensor.FireWheel(0.0f));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"over:stop", "over:start", "fwd:start", "back:start"}));
}

TEST_F(CZMouseSensorTest, PortsTheStreamDidNotProvideStaySilent) {
  CZMouseSensor bare;
  // Two ports give the sensor indices 0 and 1. The wheel (4), hovering (3) and button 2 all point
  // past the end, and each must return false instead of reaching for a missing port.
  m_World.Adopt(&bare, 2);
  EXPECT_FALSE(bare.FireWheel(1.0f));
  EXPECT_FALSE(bare.FireOver(true));
  EXPECT_FALSE(bare.FireButton(2, true));
}

TEST_F(CZMouseSensorTest, ParametersAndTheCursorReset) {
  EXPECT_EQ(m_Sensor.GetParamType(kZParamMouseCursorShape), 3u);
  EXPECT_EQ(m_Sensor.GetParamType(kZParamMouseCameraPriority), 1u);
  EXPECT_EQ(m_Sensor.GetClassID(), 201);
  // These ids are the sensor's ancestors. Class 200 is close in number but is not among them.
  EXPECT_TRUE(m_Sensor.IsKindOf(199) && m_Sensor.IsKindOf(5) && m_Sensor.IsKindOf(4));
  EXPECT_FALSE(m_Sensor.IsKindOf(200));
  EXPECT_EQ(m_Sensor.GetChunkTag(), 40500);
  EXPECT_EQ(m_Sensor.GetChunkVersion(), 40501);
  // The rows run in order on one sensor, so a refused value shows as the shape left by the row
  // before: 0, 20 and -3 all leave the 12 of the first row. The setter takes both ends of its
  // range, 1 and 19.
  struct {
    int32_t nSet;
    int32_t nExpected;
  } const cases[] = {{12, 12}, {0, 12}, {20, 12}, {-3, 12}, {1, 1}, {19, 19}};
  for (const auto& c : cases) {
    m_Sensor.SetParamLong(kZParamMouseCursorShape, 0, c.nSet);
    EXPECT_EQ(m_Sensor.GetParamLong(kZParamMouseCursorShape, 0), c.nExpected) << c.nSet;
  }
  m_Sensor.SetParamBool(kZParamMouseCameraPriority, true);
  EXPECT_TRUE(m_Sensor.IsBeforePicking());
  // Unbinding the last trigger of any port brings the arrow back.
  CZEdgeAction* pA = m_World.AddAction("a");
  CZEdgeAction* pB = m_World.AddAction("b");
  m_World.Bind(&m_Sensor, 1, pA);
  m_World.Bind(&m_Sensor, 4, pB);
  // Port 1 is empty after this, but port 4 still has its trigger, so the shape stays at 19. It
  // returns to the arrow, 7, once port 4 is cleared as well and the sensor has no trigger left.
  EXPECT_TRUE(m_Sensor.UnbindAction(pA, 1));
  EXPECT_EQ(m_Sensor.GetCursorKind(), 19);
  EXPECT_FALSE(m_Sensor.ClearEventTriggers(4));
  EXPECT_EQ(m_Sensor.GetCursorKind(), 7);
}

// Watching is a two-sided link: SetWatchedObject also enters the sensor in the object's own list.
// Reset has to undo both sides, or the object would keep pointing at a sensor that no longer
// watches it.
TEST_F(CZMouseSensorTest, ResetDetachesAndForgetsTheRole) {
  CZCompositeObject object;
  m_Sensor.SetWatchedObject(&object, CZMouseSensor::kRoleObject);
  m_Sensor.SetParamLong(kZParamMouseCursorShape, 0, 3);
  EXPECT_EQ(m_Sensor.GetWatchedCount(), 1);
  EXPECT_EQ(m_Sensor.GetWatched(0), &object);
  // One object is watched, so index 1 is past the end and yields null.
  EXPECT_EQ(m_Sensor.GetWatched(1), nullptr);
  EXPECT_EQ(object.GetMouseSensors().GetCount(), 1);
  m_Sensor.Reset();
  EXPECT_EQ(object.GetMouseSensors().GetCount(), 0);
  EXPECT_EQ(m_Sensor.GetWatchedCount(), 0);
  EXPECT_EQ(m_Sensor.GetScope(), 0);
  EXPECT_EQ(m_Sensor.GetCursorKind(), 7);
  // The ports go too. A sensor that is used again after Reset needs new ports before it can fire.
  EXPECT_EQ(m_Sensor.GetEventPortCount(), 0);
}

// ---- Stream ----

struct SZVersion {
  // Major, minor and build, the three numbers the stream's version gates are tested against.
  int16_t nMajor, nMinor, nBuild;
};

class CZMouseSensorStreamTest : public ::testing::Test {
 protected:
  // Writes the data and then the references into one buffer, the order in which Read takes them
  // back. The checks are EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  std::vector<uint8_t> Write(CZMouseSensor& sensor, SZVersion v) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, v.nMajor, v.nMinor, v.nBuild);
    EXPECT_GE(sensor.WriteData(stream), 0);
    EXPECT_GE(sensor.WriteReferences(stream), 0);
    const uint8_t* p = stream.GetData();
    return std::vector<uint8_t>(p, p + stream.GetSize());
  }
  // Returns the first negative result, and leaves the references alone when the data has already
  // failed. The universe is set first because watched objects are looked up through its address
  // map.
  int Read(CZMouseSensor& sensor, const std::vector<uint8_t>& bytes, SZVersion v) {
    CZWorldStreamReader reader(bytes, v.nMajor, v.nMinor, v.nBuild);
    sensor.SetUniverseMgr(&m_Universe);
    int nResult = sensor.ReadData(reader.Stream());
    if (nResult >= 0) nResult = sensor.ReadReferences(reader.Stream());
    // Callers compare this with 0. A reader that skips a field or takes one too many can still
    // report success, and the leftover count gives the skipped field away.
    m_nLeft = reader.Stream().GetBytesLeft();
    return nResult;
  }
  CZEventUniverse m_Universe;
  int64_t m_nLeft = 0;
};

// The parameter setter refuses shapes outside 1 to 19, but the stream reader keeps what it finds.
// The test therefore patches a 25 into the written bytes, since no setter call could put it there.
TEST_F(CZMouseSensorStreamTest, RoundTripKeepsAStoredShapeOutsideTheSetterRange) {
  CZCompositeObject object;
  object.SetStreamAddress(0x00010004);
  m_Universe.MapAddress(0x00010004, &object);
  CZMouseSensor source;
  source.SetUniverseMgr(&m_Universe);
  // Only port 4 gets a name of its own, so the name check further down also shows that the ports
  // kept their order.
  for (int i = 0; i < 6; ++i) source.AddEventPort(i == 4 ? "OnWheelForward" : "p");
  source.SetWatchedObject(&object, CZMouseSensor::kRoleObject);
  source.SetParamBool(kZParamMouseCameraPriority, true);
  std::vector<uint8_t> bytes = Write(source, {5, 0, 94});
  // The shape byte follows the entity data and the enabled byte: make it one a stream may carry.
  CZMouseSensor probe;
  probe.SetUniverseMgr(&m_Universe);
  // A sensor with no ports and no watched object writes the shortest record, which ends in shape,
  // role, priority and a port count of zero. Counting 4 + 3 bytes back from its end gives an
  // offset that also holds in the longer record, as both start with the same fields.
  std::vector<uint8_t> plain = Write(probe, {5, 0, 94});
  size_t nShapeAt = plain.size() - 4 /*port count*/ - 3 /*shape, role, priority*/;
  // The arrow, 7, must stand at the computed place. If the record layout changes, the test stops
  // here instead of patching some other field.
  ASSERT_EQ(bytes[nShapeAt], 7);
  bytes[nShapeAt] = 25;

  CZMouseSensor copy;
  ASSERT_GE(Read(copy, bytes, {5, 0, 94}), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_EQ(copy.GetCursorKind(), 25);
  EXPECT_EQ(copy.GetScope(), 1);
  EXPECT_TRUE(copy.IsBeforePicking());
  EXPECT_EQ(copy.GetWatchedObject(), &object);
  // Reading the reference registers the copy with the object as well, next to the source that
  // still watches it.
  EXPECT_EQ(object.GetMouseSensors().GetCount(), 2);
  EXPECT_EQ(copy.GetEventPortCount(), 6);
  EXPECT_STREQ(copy.GetEventPortName(4), "OnWheelForward");
  // Writing the copy must give back the patched bytes exactly, so the 25 is not corrected on the
  // way out either.
  EXPECT_EQ(Write(copy, {5, 0, 94}), bytes);
  copy.Reset();
  source.Reset();
  EXPECT_EQ(object.GetMouseSensors().GetCount(), 0);
}

// Two gates are checked from both sides. The priority byte is present from 1.5.115 on, and records
// up to 4.5.2 get the two wheel ports added while reading. From 4.5.3 on the port list is taken as
// stored, so four ports stay four.
TEST_F(CZMouseSensorStreamTest, VersionGates) {
  // Written as the old writers did: no priority byte up to 1.5.114, four ports.
  struct {
    SZVersion v;
    bool bPriorityByte;
    int nPorts;
  } const cases[] = {
      {{1, 5, 114}, false, 6},
      {{1, 5, 115}, true, 6},
      {{4, 5, 2}, true, 6},
      {{4, 5, 3}, true, 4},
  };
  for (const auto& c : cases) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, c.v.nMajor, c.v.nMinor, c.v.nBuild);
    CZMouseSensor source;
    source.SetUniverseMgr(&m_Universe);
    // The base class writer is called by name so that the mouse sensor's own fields can be written
    // by hand below, with or without the priority byte.
    ASSERT_GE(source.CZSensor::WriteData(stream), 0);
    // Shape 9 and then role 3, the global fallback. That role watches no object, so no object has
    // to be mapped for the references to resolve.
    stream.WriteByte(9);
    stream.WriteByte(3);
    if (c.bPriorityByte) stream.WriteBool(true);
    // The ports belong to the reference part of the record, so it is enough to add them between
    // the two base writers.
    for (int i = 0; i < 4; ++i) source.AddEventPort("p");
    ASSERT_GE(source.CZSensor::WriteReferences(stream), 0);
    const uint8_t* p = stream.GetData();
    std::vector<uint8_t> bytes(p, p + stream.GetSize());
    CZMouseSensor copy;
    ASSERT_GE(Read(copy, bytes, c.v), 0) << c.v.nBuild;
    EXPECT_EQ(m_nLeft, 0);
    EXPECT_EQ(copy.GetCursorKind(), 9);
    EXPECT_EQ(copy.GetScope(), 3);
    EXPECT_EQ(copy.GetWatchedObject(), nullptr);
    // Without the byte the priority reads as false. With it the written true comes through, so one
    // flag serves as both the input and the expected value.
    EXPECT_EQ(copy.IsBeforePicking(), c.bPriorityByte);
    ASSERT_EQ(copy.GetEventPortCount(), c.nPorts);
    // In the 4.5.3 row there is no port 4 to ask for a name.
    if (c.nPorts == 6) {
      EXPECT_STREQ(copy.GetEventPortName(4), "OnWheelForward");
      EXPECT_STREQ(copy.GetEventPortName(5), "OnWheelBackward");
    }
    source.Reset();
    copy.Reset();
  }
}

// A record that ends early must give a negative result wherever the cut falls, and so must a
// complete one whose watched object cannot be found.
TEST_F(CZMouseSensorStreamTest, TruncatedRecordsAndUnresolvedReferencesFail) {
  CZCompositeObject object;
  object.SetStreamAddress(0x00010004);
  m_Universe.MapAddress(0x00010004, &object);
  CZMouseSensor source;
  source.SetUniverseMgr(&m_Universe);
  source.AddEventPort("p");
  source.SetWatchedObject(&object, CZMouseSensor::kRoleObject);
  std::vector<uint8_t> bytes = Write(source, {5, 0, 94});
  // n runs from an empty buffer to one byte short of the full record. The full length is left out
  // because that read succeeds.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZMouseSensor copy;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_LT(Read(copy, cut, {5, 0, 94}), 0) << n;
    // Clears whatever the failed read had set up before the bytes ran out.
    copy.Reset();
  }
  // The bytes are whole this time, but the address now leads to no object. The reader has to
  // report that instead of going on with a null watch.
  m_Universe.MapAddress(0x00010004, nullptr);
  CZMouseSensor copy;
  EXPECT_LT(Read(copy, bytes, {5, 0, 94}), 0);
  copy.Reset();
  source.Reset();
}

// ---- Routing through the interaction manager ----

// The press stages, each a real sensor with one trigger on port 0: global
// first, the camera's with and without priority, the picked object, its
// parent, and the global fallback.
class CZMouseRoutingTest : public ::testing::Test {
 protected:
  // Builds one sensor per stage. m_Object becomes a member of m_Parent, which gives the router a
  // parent to climb to when the picked object fires nothing.
  void SetUp() override {
    m_Parent.AddMember(&m_Object);
    // Role 2 is the global first stage, 1 watches an object and 3 is the global fallback. The
    // global roles have no watched object.
    struct {
      CZMouseSensor* pSensor;
      CZIOEntity* pWatched;
      int32_t nRole;
      const char* szAction;
    } const setup[] = {
        {&m_First, nullptr, 2, "first"},           {&m_CamPriority, &m_Camera, 1, "campri"},
        {&m_CamLater, &m_Camera, 1, "camlate"},    {&m_ObjectSensor, &m_Object, 1, "object"},
        {&m_ParentSensor, &m_Parent, 1, "parent"}, {&m_Fallback, nullptr, 3, "fallback"},
    };
    for (const auto& s : setup) {
      // Adopt comes first because Bind needs port 0 to exist.
      m_World.Adopt(s.pSensor, 6);
      s.pSensor->SetWatchedObject(s.pWatched, s.nRole);
      m_World.Bind(s.pSensor, 0, m_World.AddAction(s.szAction));
    }
    // This flag is the one difference between the two camera sensors. It moves m_CamPriority ahead
    // of the picked object, while m_CamLater waits until after the parent.
    m_CamPriority.SetParamBool(kZParamMouseCameraPriority, true);
    m_Host.m_pCamera = &m_Camera;
    m_Host.m_pPicked = &m_Object;
    m_Mgr.Bind(&m_World.m_Universe);
    m_Mgr.SetHost(&m_Host);
    m_Mgr.StartUserInteractions();
    for (CZMouseSensor* p :
         {&m_First, &m_CamPriority, &m_CamLater, &m_ObjectSensor, &m_ParentSensor, &m_Fallback})
      m_Mgr.AddSensor(p);
  }
  // The manager lets go of the sensors first, then the sensors detach from their objects, and the
  // parent is reset last.
  void TearDown() override {
    m_Mgr.Clear();
    for (CZMouseSensor* p :
         {&m_First, &m_CamPriority, &m_CamLater, &m_ObjectSensor, &m_ParentSensor, &m_Fallback})
      p->Reset();
    m_Parent.Reset();
  }
  // Takes away the trigger on port 0. The sensor stays registered and keeps its place in the
  // order, but a press there no longer fires anything.
  void Silence(CZMouseSensor* pSensor) { pSensor->ClearEventTriggers(0); }

  CZSensorWorld m_World;
  CZCompositeObject m_Camera;
  CZCompositeObject m_Parent;
  CZCompositeObject m_Object;
  CZMouseSensor m_First, m_CamPriority, m_CamLater, m_ObjectSensor, m_ParentSensor, m_Fallback;
  CZFakeInteractionHost m_Host;
  CZInteractionMgr m_Mgr;
};

// The first two stages do not use the press up: "first" and "campri" fire and the picked object
// still hears it. After them the first stage that fires ends the search, so parent, camera and
// fallback stay silent. The release goes to the sensors that took the press.
TEST_F(CZMouseRoutingTest, PressesFollowThePriorityOrderAndReleasesReachTheHolders) {
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:start", "campri:start", "object:start"}));
  m_World.m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnButton(0, false));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:stop", "campri:stop", "object:stop"}));
  EXPECT_EQ(m_Mgr.GetPressedCount(0), 0);

  // Each later stage hears the press only when the ones before it fired nothing.
  struct {
    CZMouseSensor* pSilenced;
    ZEventLog expected;
  } const steps[] = {
      {&m_ObjectSensor, {"first:start", "campri:start", "parent:start"}},
      {&m_ParentSensor, {"first:start", "campri:start", "camlate:start"}},
      {&m_CamLater, {"first:start", "campri:start", "fallback:start"}},
  };
  // The silencing adds up. In the second step both the object and its parent are silent, so the
  // press reaches "camlate", and in the third it reaches "fallback".
  for (const auto& step : steps) {
    Silence(step.pSilenced);
    m_World.m_Log.clear();
    EXPECT_TRUE(m_Mgr.OnButton(0, true));
    EXPECT_EQ(m_World.m_Log, step.expected);
    // Releasing in each step empties the list of holders before the next press.
    EXPECT_TRUE(m_Mgr.OnButton(0, false));
  }
}

TEST_F(CZMouseRoutingTest, TheWheelTakesThePressOrderAndAPickedObjectWithoutSensorsFallsThrough) {
  // The object has a forward trigger and the global first sensor a backward one, so each direction
  // finds a different stage. A stage without a trigger for that direction is passed over.
  m_World.Bind(&m_ObjectSensor, 4, m_World.AddAction("wheel"));
  m_World.Bind(&m_First, 5, m_World.AddAction("firstwheel"));
  EXPECT_TRUE(m_Mgr.OnWheel(2.0f));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"wheel:start"}));
  m_World.m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnWheel(-2.0f));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"firstwheel:start"}));
  m_World.m_Log.clear();
  CZCompositeObject other;
  m_Host.m_pPicked = &other;
  EXPECT_FALSE(m_Mgr.OnButton(1, true));
  EXPECT_TRUE(m_World.m_Log.empty());  // port 1 has no triggers anywhere
  // The press before it fired nothing, so no sensor holds button 1 and the release has nobody to
  // reach.
  EXPECT_FALSE(m_Mgr.OnButton(1, false));
  // The newly picked object has neither sensors nor a parent, so the press moves on to the camera
  // sensor without priority.
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:start", "campri:start", "camlate:start"}));
  EXPECT_TRUE(m_Mgr.OnButton(0, false));
}

// A sensor removed while it holds a button gets its stop at once, as the later release can no
// longer find it. That release then reaches the two remaining holders and does not stop "object"
// twice.
TEST_F(CZMouseRoutingTest, UnregisteringAHolderReleasesIt) {
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  m_World.m_Log.clear();
  m_Mgr.RemoveSensor(&m_ObjectSensor);
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"object:stop"}));
  m_World.m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnButton(0, false));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:stop", "campri:stop"}));
}

// ---- Cursor ----

// Shapes that only a stream can give (0, 25) come from doubles here.
class CZShapeSelectionSensor : public CZFakeSelectionSensor {
 public:
  // Overrides the getter itself, so a test can offer any shape without passing a setter's range
  // check.
  int32_t GetCursorKind() const override { return m_nShape; }
  int32_t m_nShape = 7;
};

// Recording doubles take the place of real sensors here: three on one object, one on its parent
// and two on the camera. The manager itself is handed only the fallback and the selection sensor.
class CZCursorChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Parent.AddMember(&m_Object);
    for (CZRecMouseSensor* p : {&m_A, &m_B, &m_C}) m_Object.AddSensor(p);
    m_Parent.AddSensor(&m_ParentSensor);
    m_Camera.AddSensor(&m_Cam1);
    m_Camera.AddSensor(&m_Cam2);
    // Scope 3 marks the fallback. It is in place before the manager receives the sensor.
    m_Fallback.m_nScope = 3;
    m_Host.m_pCamera = &m_Camera;
    m_Mgr.Bind(&m_Universe);
    m_Mgr.SetHost(&m_Host);
    m_Mgr.StartUserInteractions();
    m_Mgr.AddSensor(&m_Fallback);
    m_Mgr.AddSensor(&m_Selection);
  }
  // Members are destroyed in reverse order, so the composites would outlive the sensors they list.
  // They are reset here while those sensors still exist.
  void TearDown() override {
    m_Mgr.Clear();
    m_Camera.Reset();
    m_Parent.Reset();
    m_Object.Reset();
  }
  ZEventLog m_Log;
  CZEventUniverse m_Universe;
  CZCompositeObject m_Camera, m_Parent, m_Object;
  CZRecMouseSensor m_A{&m_Log, "a"}, m_B{&m_Log, "b"}, m_C{&m_Log, "c"};
  CZRecMouseSensor m_ParentSensor{&m_Log, "parent"};
  CZRecMouseSensor m_Cam1{&m_Log, "cam1"}, m_Cam2{&m_Log, "cam2"};
  CZRecMouseSensor m_Fallback{&m_Log, "fallback"};
  CZShapeSelectionSensor m_Selection;
  CZFakeInteractionHost m_Host;
  CZInteractionMgr m_Mgr;
};

// Hovering starts at the object's level and goes on to the parent if nothing there fired. The
// first enabled shape other than 0 and 7 wins. If there is none, an arrow that was seen is shown,
// and without even that the default cursor is used.
TEST_F(CZCursorChoiceTest, EveryEnabledSensorOfAVisitedLevelIsACandidate) {
  struct {
    int32_t shapes[3];
    bool enabled[3];
    bool bObjectFires;
    int32_t nShown;
  } const cases[] = {
      {{7, 12, 3}, {true, true, true}, true, 12},   // the arrow gives way to the first special shape
      {{12, 3, 7}, {true, true, true}, true, 12},   // a special shape found first stays
      {{0, 7, 0}, {true, true, true}, true, 7},     // only the arrow: shown as such
      {{0, 0, 0}, {true, true, true}, true, 9},     // no candidate: the default cursor
      {{12, 6, 0}, {false, true, true}, true, 6},   // a disabled sensor is no candidate
      {{7, 7, 7}, {true, true, true}, false, 4},    // none fired: the parent's level is visited too
      {{12, 7, 7}, {true, true, true}, false, 12},  // a candidate that did not fire still counts
      {{25, 3, 7}, {true, true, true}, true, 25},   // a stored shape outside 1-19 is shown as stored
  };
  // The parent's 4 and the camera's 9 occur in no row's shapes, so a 4 shows that the parent was
  // visited and a 9 that the default cursor was used.
  m_ParentSensor.m_nCursor = 4;
  m_Cam1.m_nCursor = 9;
  CZRecMouseSensor* sensors[3] = {&m_A, &m_B, &m_C};
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      sensors[i]->m_nCursor = c.shapes[i];
      sensors[i]->SetEnabled(c.enabled[i]);
      sensors[i]->m_bFires = c.bObjectFires;
    }
    m_Mgr.OnHover(&m_Object, true);
    EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), c.nShown)
        << c.shapes[0] << " " << c.shapes[1] << " " << c.shapes[2];
    // Leaving the object brings back the default cursor, 9 from the first camera sensor, and gives
    // the next row a clean start.
    m_Mgr.OnHover(&m_Object, false);
    EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 9);
  }
  // Shapes the cursor images do not cover show the arrow.
  m_A.m_nCursor = 25;
  m_Mgr.OnHover(&m_Object, true);
  // The kind and the picture are separate: the row above showed that kind 25 is kept as stored,
  // while the lookup of its image falls back to 0, the arrow.
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorResource(), 0);
  m_Mgr.OnHover(&m_Object, false);
}

// The default is looked for in a fixed order: the selection sensor, the camera's sensors in turn,
// the fallback, and then the arrow. Disabled sensors are passed over, and so are the shapes 0 and
// 7, since neither asks for a special cursor.
TEST_F(CZCursorChoiceTest, TheDefaultCursorChain) {
  struct {
    bool bSelectionOn;
    int32_t nSelection;
    int32_t nCam1, nCam2;
    bool bCam1On;
    bool bFallbackOn;
    int32_t nFallback;
    int32_t nExpected;
  } const cases[] = {
      {true, 3, 6, 6, true, true, 2, 3},   // the selection sensor first
      {false, 3, 6, 8, true, true, 2, 6},  // a disabled selection sensor is passed over
      {true, 7, 0, 8, true, true, 2, 8},   // camera shapes 0 and 7 do not count
      {true, 7, 7, 0, true, true, 2, 2},   // then the fallback's
      {true, 7, 6, 0, false, true, 2, 2},  // a disabled camera sensor does not count
      {true, 7, 7, 7, true, true, 0, 7},   // a fallback shape of 0 does not count
      {true, 7, 7, 7, true, false, 2, 7},  // nor a disabled fallback
      {true, 7, 7, 7, true, true, 7, 7},
  };
  for (const auto& c : cases) {
    // Each row sets these values anew, so nothing carries over from the row before. The second
    // camera sensor stays enabled throughout.
    m_Selection.SetParamBool(kZParamSensorEnabled, c.bSelectionOn);
    m_Selection.m_nShape = c.nSelection;
    m_Cam1.m_nCursor = c.nCam1;
    m_Cam2.m_nCursor = c.nCam2;
    m_Cam1.SetEnabled(c.bCam1On);
    m_Fallback.SetEnabled(c.bFallbackOn);
    m_Fallback.m_nCursor = c.nFallback;
    EXPECT_EQ(m_Mgr.GetDefaultCursor(), c.nExpected) << c.nSelection << " " << c.nCam1 << " " << c.nCam2;
  }
}

// The arrow, 7, has no image of its own, so the table closes up behind it: kinds 1 to 6 map to
// 29900 + kind and 8 to 19 to 29899 + kind. That makes 6 give 29906 and 8 give 29907. The last row
// asks for 3 after several unknown kinds to show that they leave nothing behind.
TEST(CZMouseStateTest, CursorKindsMapIntoTheImageTableOrToTheArrow) {
  CZMouseState state;
  struct {
    int32_t nKind;
    int32_t nResource;
  } const cases[] = {{1, 29901}, {6, 29906}, {7, 0},  {8, 29907}, {19, 29918},
                     {20, 0},    {0, 0},     {-1, 0}, {255, 0},   {3, 29903}};
  for (const auto& c : cases) {
    state.SetCursorShape(c.nKind);
    EXPECT_EQ(state.GetCursorResource(), c.nResource) << c.nKind;
  }
}

}  // namespace
