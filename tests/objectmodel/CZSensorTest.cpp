// Sensors and their event ports: binding, firing by edge mode, delays, filters,
// the port list as an indexed parameter, and the stream form.

#include <gtest/gtest.h>

#include <string>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSensorEventPort.h"
#include "CZTypedValue.h"
#include "SZEntityAddr.h"
#include "ZBehaviourTestTypes.h"

namespace {

constexpr int32_t kAddressA = 0x00120001;
constexpr int32_t kAddressB = 0x00120002;

// Sets up one behaviour with two recording actions and a sensor with three ports, "Down", "Up" and
// one without a name. The actions are also mapped to stream addresses, so that references read
// from a stream find them again.
class CZSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Mgr.m_pClock = &m_Clock;
    for (CZRecordingAction* pAction : {&m_A, &m_B}) {
      pAction->SetUniverseMgr(&m_Mgr);
      // Actions and sensor join the same behaviour, because BindAction refuses an action that
      // belongs to another one.
      m_Behavior.AddAction(pAction);
    }
    m_A.SetStreamAddress(kAddressA);
    m_B.SetStreamAddress(kAddressB);
    m_Mgr.MapAddress(kAddressA, &m_A);
    m_Mgr.MapAddress(kAddressB, &m_B);
    m_Sensor.SetUniverseMgr(&m_Mgr);
    m_Behavior.AddSensor(&m_Sensor);
    m_Sensor.AddEventPort("Down");
    m_Sensor.AddEventPort("Up");
    // A null name is allowed and reads back as an empty string.
    m_Sensor.AddEventPort(nullptr);
  }

  // Fires port 0 with a sequence ('+' on, '-' off) and answers the results as 'T' and 'F'.
  std::string Fire(const std::string& events, float fLateness = 0.0f) {
    std::string results;
    // Each event gives one letter, true when FireEvent reports that a trigger took it. "+-"
    // answered with "TF" would mean that the off event was refused.
    for (char c : events) results += m_Sensor.FireEvent(0, c == '+', fLateness) ? 'T' : 'F';
    return results;
  }

  CZRecordingUniverseMgr m_Mgr;
  CZClock m_Clock;
  CZBehavior m_Behavior;
  CZRecordingAction m_A;
  CZRecordingAction m_B;
  CZRecordingSensor m_Sensor;  // after the actions: its triggers leave them when it goes
};

// A port without a name answers "", while an index outside the list answers "InvalidEvent", so the
// two cases can be told apart.
TEST_F(CZSensorTest, PortNames) {
  EXPECT_EQ(m_Sensor.GetEventPortCount(), 3);
  EXPECT_STREQ(m_Sensor.GetEventPortName(0), "Down");
  EXPECT_STREQ(m_Sensor.GetEventPortName(2), "");
  EXPECT_STREQ(m_Sensor.GetEventPortName(-1), "InvalidEvent");
  EXPECT_STREQ(m_Sensor.GetEventPortName(3), "InvalidEvent");
}

TEST_F(CZSensorTest, PortsAsTriggerSources) {
  CZSensorEventPort* pPort = m_Sensor.GetEventPort(1);
  ASSERT_NE(pPort, nullptr);
  EXPECT_EQ(pPort->GetClassID(), 210);
  EXPECT_TRUE(pPort->IsKindOf(210));
  EXPECT_TRUE(pPort->IsEventPort());
  EXPECT_EQ(pPort->GetEventIndex(), 1);
  EXPECT_EQ(pPort->GetSensor(), &m_Sensor);
  EXPECT_EQ(pPort->GetCompositeAction(), nullptr);
  // Binding makes a trigger that the port lists, and hands it the sensor as its source together
  // with the sensor's universe.
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 1);
  ASSERT_NE(pTrigger, nullptr);
  EXPECT_EQ(pPort->IndexOfTrigger(pTrigger), 0);
  EXPECT_EQ(pTrigger->GetSourceSensor(), &m_Sensor);
  EXPECT_EQ(pTrigger->GetUniverseMgr(), &m_Mgr);
  // A detached port no longer has a place in a sensor, so its index falls back to -1 and its name
  // to the empty string.
  pPort->Detach();
  EXPECT_EQ(pPort->GetEventIndex(), -1);
  EXPECT_STREQ(pPort->GetName(), "");
}

TEST_F(CZSensorTest, BindingRules) {
  EXPECT_NE(m_Sensor.BindAction(&m_A, 0), nullptr);
  EXPECT_EQ(m_Sensor.BindAction(&m_A, 0), nullptr) << "one trigger per action and port";
  EXPECT_NE(m_Sensor.BindAction(&m_A, 1), nullptr) << "another port may";
  EXPECT_EQ(m_Sensor.BindAction(&m_A, 3), nullptr);
  EXPECT_EQ(m_Sensor.BindAction(&m_A, -1), nullptr);
  EXPECT_EQ(m_Sensor.BindAction(nullptr, 0), nullptr);

  CZRecordingAction stranger;
  CZBehavior other;
  other.AddAction(&stranger);
  EXPECT_EQ(m_Sensor.BindAction(&stranger, 0), nullptr) << "an action of another behaviour";

  CZRecordingAction member;
  m_Behavior.AddAction(&member);
  CZTestCompositeAction composite;
  composite.AddSubAction(&member);
  // The member is in the right behaviour, but while a composite holds it, it cannot be bound
  // directly. Once the composite is reset, the same call succeeds.
  EXPECT_EQ(m_Sensor.BindAction(&member, 0), nullptr) << "a composite's sub-action";
  composite.Reset();
  EXPECT_NE(m_Sensor.BindAction(&member, 0), nullptr);
  // The member is a local and goes before the fixture's sensor, so its trigger has to leave it
  // first.
  m_Sensor.Reset();
}

// Calls with a bad index must answer false, null or 0 and change nothing. The counts at the end
// show that the one real trigger and the three ports came through untouched.
TEST_F(CZSensorTest, IndicesAreCheckedBeforeUse) {
  ASSERT_NE(m_Sensor.BindAction(&m_A, 0), nullptr);
  EXPECT_FALSE(m_Sensor.FireEvent(-1, true, 0.0f));
  EXPECT_FALSE(m_Sensor.FireEvent(3, true, 0.0f));
  EXPECT_FALSE(m_Sensor.FireEventFiltered(3, true, 0, 0.0f));
  EXPECT_EQ(m_A.LogText(), "");
  // The trigger's place in the port comes first and the port second: this asks for trigger 0 of
  // port 3, which does not exist, and the next line for a second trigger of port 0.
  EXPECT_EQ(m_Sensor.GetTrigger(0, 3), nullptr);
  EXPECT_EQ(m_Sensor.GetTrigger(1, 0), nullptr);
  EXPECT_EQ(m_Sensor.GetTrigger(-1, 0), nullptr);
  EXPECT_EQ(m_Sensor.GetTriggerAction(0, 0), &m_A);
  EXPECT_EQ(m_Sensor.GetTriggerAction(0, -1), nullptr);
  EXPECT_EQ(m_Sensor.GetTriggerAction(5, 0), nullptr);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 1);
  EXPECT_EQ(m_Sensor.GetTriggerCount(7), 0);
  EXPECT_EQ(m_Sensor.FindTrigger(&m_A, 0), m_Sensor.GetTrigger(0, 0));
  EXPECT_EQ(m_Sensor.FindTrigger(&m_A, 9), nullptr);
  m_Sensor.UnbindAction(&m_A, 9);
  m_Sensor.ClearEventTriggers(-4);
  m_Sensor.RemoveEventPort(3);
  m_Sensor.MoveEventPort(0, 3);
  // With three ports, 3 is the last position that can be inserted at, which appends; 4 would leave
  // a gap and is refused.
  m_Sensor.InsertEventPort("Far", 4);
  EXPECT_EQ(m_Sensor.GetEventPortCount(), 3);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 1);
  EXPECT_TRUE(m_Sensor.HasTriggers());
}

// A trigger is listed by its port and by its action. Unbinding or clearing has to take it out of
// both, so the counts are checked on either side.
TEST_F(CZSensorTest, UnbindAndClear) {
  m_Sensor.BindAction(&m_A, 0);
  m_Sensor.BindAction(&m_B, 0);
  m_Sensor.BindAction(&m_B, 2);
  m_Sensor.UnbindAction(&m_A, 0);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 1);
  EXPECT_EQ(m_A.GetTriggerCount(), 0);
  m_Sensor.ClearEventTriggers(0);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 0);
  EXPECT_EQ(m_B.GetTriggerCount(), 1);
  EXPECT_TRUE(m_Sensor.HasTriggers());
  m_Sensor.ClearEventTriggers(2);
  EXPECT_FALSE(m_Sensor.HasTriggers());
  EXPECT_EQ(m_B.GetTriggerCount(), 0);
}

// One row: the edge mode, the events as Fire reads them, its expected answer, and the play
// controls the action should have logged.
struct SZEdgeCase {
  int32_t m_nEdgeMode;
  const char* m_szEvents;
  const char* m_szResults;
  const char* m_szLog;
};

// Mode 0 passes both edges, mode 1 the on events and mode 3 the off events, which then run the on
// operation. Mode 2 refuses an on event while the port is active. Mode 7 behaves like mode 0. In
// "++-+" the second on event is refused, the off event stops, and the last on event starts again.
TEST_F(CZSensorTest, EdgeModes) {
  // Trigger mode 1 (on edge starts, off edge stops); hand-worked.
  const SZEdgeCase cases[] = {
      {0, "+-+-", "TTTT", "Start Stop Start Stop"},
      {1, "+-+", "TFT", "Start Start"},
      {2, "++-+", "TFTT", "Start Stop Start"},
      // A refused event clears the flag too, so the third on event fires again.
      {2, "+++", "TFT", "Start Start"},
      {3, "+-+-", "FTFT", "Start Start"},
      {7, "+-", "TT", "Start Stop"},
  };
  for (const SZEdgeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "edge mode " << c.m_nEdgeMode << " events " << c.m_szEvents);
    CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 0);
    ASSERT_NE(pTrigger, nullptr);
    pTrigger->SetParamLong(kZParamTriggerEdgeMode, 0, c.m_nEdgeMode);
    m_A.m_Log.clear();
    EXPECT_EQ(Fire(c.m_szEvents), c.m_szResults);
    EXPECT_EQ(m_A.LogText(), c.m_szLog);
    m_Sensor.ClearEventTriggers(0);
    // The active flag belongs to the port and outlives its triggers. Left set, it would make the
    // next row of mode 2 refuse its first on event.
    Fire("-");  // leaves the port inactive
  }
}

// In edge mode 2 the port's active flag decides whether an on event passes, so it matters when the
// flag is set: after an event that a trigger really carried out, and not before the whole list has
// been walked.
TEST_F(CZSensorTest, ActiveFlagNeedsATriggerThatPerformed) {
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 0);
  pTrigger->SetParamLong(kZParamTriggerEdgeMode, 0, 2);
  m_A.SetEnabled(false);
  EXPECT_EQ(Fire("+"), "F");
  EXPECT_FALSE(m_Sensor.GetEventPort(0)->IsActive());
  m_A.SetEnabled(true);
  EXPECT_EQ(Fire("+"), "T") << "the refused event did not arm the port";
  EXPECT_TRUE(m_Sensor.GetEventPort(0)->IsActive());
  // The flag is updated after all triggers: a second trigger on the same event still fires.
  m_Sensor.ClearEventTriggers(0);
  Fire("-");
  for (CZRecordingAction* pAction : {&m_A, &m_B})
    m_Sensor.BindAction(pAction, 0)->SetParamLong(kZParamTriggerEdgeMode, 0, 2);
  m_A.m_Log.clear();
  EXPECT_EQ(Fire("+"), "T");
  // Had the flag been set right after the first trigger, the second would have found the port
  // active already and B would have stayed silent.
  EXPECT_EQ(m_A.LogText(), "Start");
  EXPECT_EQ(m_B.LogText(), "Start");
}

// The event's lateness is taken off the trigger's delay. What remains above zero is scheduled;
// otherwise the action runs at once and receives the part of the lateness that the delay did not
// use up.
TEST_F(CZSensorTest, DelayIsScheduledThroughTheFramework) {
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 0);
  pTrigger->SetParamFloat(kZParamTriggerDelay, 0, 0.5f);
  // Delay 0.5 less lateness 0.2 leaves 0.3 to wait. The event counts as taken, although the action
  // has not run yet.
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.2f));
  ASSERT_EQ(m_Mgr.m_Scheduled.size(), 1u);
  EXPECT_EQ(m_Mgr.m_Scheduled[0].m_pTrigger, pTrigger);
  EXPECT_TRUE(m_Mgr.m_Scheduled[0].m_bOn);
  EXPECT_FLOAT_EQ(m_Mgr.m_Scheduled[0].m_fDelay, 0.3f);
  EXPECT_EQ(m_A.LogText(), "");

  // Late by more than the delay: fired at once with what is left of the lateness.
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.7f));
  EXPECT_EQ(m_Mgr.m_Scheduled.size(), 1u);
  EXPECT_EQ(m_A.LogText(), "Start");
  ASSERT_EQ(m_A.m_Lateness.size(), 1u);
  // 0.7 less 0.5 leaves 0.2. The comparison allows a small error because neither 0.7 nor 0.2 is
  // exact in a float.
  EXPECT_NEAR(m_A.m_Lateness[0], 0.2f, 1e-6f);

  // Exactly as late as the delay: not scheduled.
  EXPECT_TRUE(m_Sensor.FireEvent(0, false, 0.5f));
  EXPECT_EQ(m_Mgr.m_Scheduled.size(), 1u);
  EXPECT_EQ(m_A.LogText(), "Start Stop");
}

// The edge mode is applied when the event arrives, and the schedule stores the resulting
// operation. The on event in mode 3 is refused before it gets there, so three events leave two
// entries.
TEST_F(CZSensorTest, ScheduledOperationFollowsTheEdgeMode) {
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 0);
  pTrigger->SetParamFloat(kZParamTriggerDelay, 0, 1.0f);
  EXPECT_TRUE(m_Sensor.FireEvent(0, false, 0.0f));
  pTrigger->SetParamLong(kZParamTriggerEdgeMode, 0, 3);
  EXPECT_FALSE(m_Sensor.FireEvent(0, true, 0.0f));
  EXPECT_TRUE(m_Sensor.FireEvent(0, false, 0.0f));
  ASSERT_EQ(m_Mgr.m_Scheduled.size(), 2u);
  EXPECT_FALSE(m_Mgr.m_Scheduled[0].m_bOn) << "edge mode 0: the off event's off operation";
  EXPECT_TRUE(m_Mgr.m_Scheduled[1].m_bOn) << "edge mode 3: the off event's on operation";
  EXPECT_FLOAT_EQ(m_Mgr.m_Scheduled[1].m_fDelay, 1.0f);
}

// Filtered firing reaches the triggers whose filter equals the given value. With 67 nothing
// matches, so the answer is false and the port, active since the first event, becomes inactive
// again.
TEST_F(CZSensorTest, FilteredFiring) {
  m_Sensor.BindAction(&m_A, 0)->SetParamLong(kZParamTriggerFilter, 0, 65);
  m_Sensor.BindAction(&m_B, 0)->SetParamLong(kZParamTriggerFilter, 0, 66);
  EXPECT_TRUE(m_Sensor.FireEventFiltered(0, true, 65, 0.0f));
  EXPECT_EQ(m_A.LogText(), "Start");
  EXPECT_EQ(m_B.LogText(), "");
  EXPECT_FALSE(m_Sensor.FireEventFiltered(0, true, 67, 0.0f));
  EXPECT_FALSE(m_Sensor.GetEventPort(0)->IsActive());
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.0f)) << "unfiltered firing takes every trigger";
  EXPECT_EQ(m_A.LogText(), "Start Start");
  EXPECT_EQ(m_B.LogText(), "Start");
}

// While the host hook is active, an action runs if it allows preview. Trigger modes 5 to 8 are
// refused even then, on both edges.
TEST_F(CZSensorTest, HostPreviewRunsOnlyPreviewablePlays) {
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&m_A, 0);
  m_Mgr.m_bHookActive = true;
  EXPECT_EQ(Fire("+"), "F");
  m_A.m_bPreview = true;
  EXPECT_EQ(Fire("+"), "T");
  for (int32_t nMode : {5, 6, 7, 8}) {
    pTrigger->SetTriggerMode(nMode);
    EXPECT_EQ(Fire("+-"), "FF") << "mode " << nMode;
  }
  // None of the refused events may have switched the action off.
  EXPECT_TRUE(m_A.IsEnabled());
}

// The port list as an indexed parameter.

class CZPortLinks {
 public:
  // Ties record i to port i, so a test can follow where each port goes when the list changes. It
  // needs a sensor with three ports.
  explicit CZPortLinks(CZSensor& sensor) {
    for (int i = 0; i < 3; ++i) m_Addrs[i].Link(&sensor, kZParamSensorEventPorts, i);
  }
  // The sensor outlives this object, so the records are unlinked before their memory goes.
  ~CZPortLinks() {
    for (SZEntityAddr& addr : m_Addrs) addr.Unlink();
  }
  // Each record's index, or 'x' when unlinked: "012".
  std::string Indices() const {
    std::string text;
    // One digit per record, which works for indices 0 to 9.
    for (const SZEntityAddr& addr : m_Addrs) text += addr.IsLinked() ? char('0' + addr.m_nIndex) : 'x';
    return text;
  }
  SZEntityAddr m_Addrs[3];
};

// A comma follows every name, so a port without one still shows: "Down,," is two ports, the second
// unnamed.
std::string PortNames(const CZSensor& sensor) {
  std::string text;
  for (int i = 0; i < sensor.GetEventPortCount(); ++i) text += std::string(sensor.GetEventPortName(i)) + ",";
  return text;
}

TEST_F(CZSensorTest, RemovingAPortReindexesItsLinks) {
  CZPortLinks links(m_Sensor);
  m_Sensor.BindAction(&m_A, 1);
  m_Sensor.RemoveEventPort(1);
  // The link to port 1 dies with its port, and the link to port 2 follows its port down to 1.
  EXPECT_EQ(links.Indices(), "0x1");
  EXPECT_EQ(PortNames(m_Sensor), "Down,,");
  EXPECT_EQ(m_A.GetTriggerCount(), 0) << "the port's triggers went with it";
}

TEST_F(CZSensorTest, InsertingAPortReindexesItsLinks) {
  CZPortLinks links(m_Sensor);
  m_Sensor.InsertEventPort("Middle", 1);
  // The ports at 1 and 2 move up to make room, and their links move with them; port 0 is before
  // the gap and stays.
  EXPECT_EQ(links.Indices(), "023");
  EXPECT_EQ(PortNames(m_Sensor), "Down,Middle,Up,,");
  // There are four ports now, so position 4 is the end of the list and the port is appended.
  m_Sensor.InsertEventPort("Last", 4);
  EXPECT_EQ(PortNames(m_Sensor), "Down,Middle,Up,,Last,");
  EXPECT_EQ(m_Sensor.GetEventPort(4)->GetEventIndex(), 4);
}

// Moving port 0 to 2 pulls the two ports between down by one, so the links read 2, 0, 1. Moving it
// back pushes them up again: links made after the first move read 1, 2, 0, and the older ones
// return to 0, 1, 2.
TEST_F(CZSensorTest, MovingAPortReindexesItsLinks) {
  CZPortLinks forward(m_Sensor);
  m_Sensor.MoveEventPort(0, 2);
  EXPECT_EQ(forward.Indices(), "201");
  EXPECT_EQ(PortNames(m_Sensor), "Up,,Down,");
  CZPortLinks back(m_Sensor);
  m_Sensor.MoveEventPort(2, 0);
  EXPECT_EQ(back.Indices(), "120");
  EXPECT_EQ(forward.Indices(), "012");
  EXPECT_EQ(PortNames(m_Sensor), "Down,Up,,");
}

// Clearing the list must unlink the records as well as delete the ports, or they would go on
// pointing at indices that no longer exist.
TEST_F(CZSensorTest, ClearingThePortsUnlinksEveryLink) {
  CZPortLinks links(m_Sensor);
  m_Sensor.BindAction(&m_B, 2);
  m_Sensor.ClearEventPorts();
  EXPECT_EQ(links.Indices(), "xxx");
  EXPECT_EQ(m_Sensor.GetEventPortCount(), 0);
  EXPECT_EQ(m_B.GetTriggerCount(), 0);
}

TEST_F(CZSensorTest, ChangeFlagsArePerPort) {
  m_Sensor.SetParamChanged(kZParamSensorEventPorts, 1);
  EXPECT_TRUE(m_Sensor.IsParamChanged(kZParamSensorEventPorts, 1));
  EXPECT_FALSE(m_Sensor.IsParamChanged(kZParamSensorEventPorts, 0));
  EXPECT_FALSE(m_Sensor.IsParamChanged(kZParamSensorEventPorts, 3));
  // Index 3 is outside the list and has to be ignored. If the flag were kept anywhere,
  // HasChangedParams below would still answer true.
  m_Sensor.SetParamChanged(kZParamSensorEventPorts, 3);
  m_Sensor.MoveEventPort(1, 0);
  EXPECT_TRUE(m_Sensor.IsParamChanged(kZParamSensorEventPorts, 0)) << "the flag moves with its port";
  m_Sensor.ClearParamChanged(kZParamSensorEventPorts, 0);
  EXPECT_FALSE(m_Sensor.IsParamChanged(kZParamSensorEventPorts, 0));
  EXPECT_FALSE(m_Sensor.HasChangedParams());
  m_Sensor.SetParamChanged(kZParamSensorEnabled, 0);
  // This parameter has a single element, so the index is not looked at: set with 0, it also
  // answers for 5.
  EXPECT_TRUE(m_Sensor.IsParamChanged(kZParamSensorEnabled, 5));
}

TEST_F(CZSensorTest, ParameterAnswers) {
  EXPECT_EQ(m_Sensor.GetParamElemCount(kZParamSensorEventPorts), 3);
  EXPECT_EQ(m_Sensor.GetParamElemCount(kZParamSensorEnabled), 1);
  // The list has no value type of its own. Its elements are the ports, which are counted with
  // GetParamElemCount and cannot be animated.
  EXPECT_EQ(m_Sensor.GetParamType(kZParamSensorEventPorts), kZValueEmpty);
  EXPECT_EQ(m_Sensor.GetParamType(kZParamSensorEnabled), kZValueBool);
  EXPECT_FALSE(m_Sensor.IsParamAnimatable(kZParamSensorEventPorts));
  EXPECT_FALSE(m_Sensor.IsParamAnimatable(kZParamAll));
  EXPECT_TRUE(m_Sensor.IsParamAnimatable(kZParamSensorEnabled));
  EXPECT_TRUE(m_Sensor.GetParamBool(kZParamSensorEnabled));
  m_Sensor.SetParamBool(kZParamSensorEnabled, false);
  EXPECT_FALSE(m_Sensor.IsEnabled());
  EXPECT_TRUE(m_Sensor.IsKindOf(199) && m_Sensor.IsKindOf(5) && m_Sensor.IsKindOf(4));
  EXPECT_TRUE(m_Sensor.IsSensor());
  EXPECT_FALSE(m_Sensor.IsAction() || m_Sensor.IsBehavior() || m_Sensor.IsProcessor());
  EXPECT_TRUE(m_Sensor.ReferencesParam(nullptr, kZParamAll));
  EXPECT_FALSE(m_Sensor.ReferencesParam(nullptr, 5));
}

TEST_F(CZSensorTest, AttachingToAnEntity) {
  CZRecordingAction watched;
  m_Sensor.AttachToEntity(&watched);
  EXPECT_TRUE(watched.GetSensors().Contains(&m_Sensor));
  // The link is taken back on both sides before the watched entity, a local, goes out of scope.
  m_Sensor.DetachFromEntity(&watched);
  EXPECT_FALSE(watched.GetSensors().Contains(&m_Sensor));
}

TEST_F(CZSensorTest, ResetClearsPortsAndTriggers) {
  m_Sensor.BindAction(&m_A, 0);
  m_Sensor.BindAction(&m_B, 1);
  m_Sensor.Reset();
  EXPECT_EQ(m_Sensor.GetEventPortCount(), 0);
  EXPECT_EQ(m_A.GetTriggerCount(), 0);
  EXPECT_EQ(m_B.GetTriggerCount(), 0);
}

// Stream form.

std::string Bytes(const CZOMemoryStream& out) {
  // Passes the size along because the data contains zero bytes, at which a string built from a
  // bare pointer would end.
  return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

TEST_F(CZSensorTest, ReferencesRoundTrip) {
  m_Sensor.BindAction(&m_A, 0)->SetParamLong(kZParamTriggerFilter, 0, 65);
  m_Sensor.BindAction(&m_B, 0);
  m_Sensor.BindAction(&m_B, 2)->SetParamFloat(kZParamTriggerDelay, 0, 0.4f);
  CZOMemoryStream out;
  ASSERT_EQ(m_Sensor.WriteReferences(out), kZOk);
  // The sum below is 97 bytes: 4 for the port count, 57 for "Down" with two triggers, 7 for "Up"
  // with none and 29 for the unnamed port with one. Every name is written with its closing zero.
  std::string bytes = Bytes(out);
  // Port count, then per port: trigger count, 24 bytes per trigger, the name.
  EXPECT_EQ(bytes.size(), 4u + (4 + 48 + 5) + (4 + 3) + (4 + 24 + 1));

  CZRecordingSensor read;
  // The triggers are stored with the addresses of their actions, which the reader looks up in this
  // universe.
  read.SetUniverseMgr(&m_Mgr);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 0, 0);
  EXPECT_EQ(read.ReadReferences(in), kZOk);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(PortNames(read), "Down,Up,,");
  EXPECT_EQ(read.GetTriggerAction(0, 0), &m_A);
  EXPECT_EQ(read.GetTriggerAction(1, 0), &m_B);
  EXPECT_EQ(read.GetTriggerCount(1), 0);
  EXPECT_EQ(read.GetTrigger(0, 0)->GetFilterValue(), 65);
  EXPECT_FLOAT_EQ(read.GetTrigger(0, 2)->GetDelay(), 0.4f);
  EXPECT_EQ(read.GetTrigger(0, 2)->GetSourceSensor(), &read);
  EXPECT_EQ(read.GetEventPort(2)->GetEventIndex(), 2);
  // The address lookup returns the same action objects, so B now has two triggers from each
  // sensor. Resetting the one that was read takes its two away again.
  EXPECT_EQ(m_B.GetTriggerCount(), 4);
  read.Reset();
  EXPECT_EQ(m_B.GetTriggerCount(), 2);
}

// Cuts the record at every length short of the whole, 0 to 72 of its 73 bytes. The last byte
// closes the empty name of the third port, so even without that one the read must fail.
TEST_F(CZSensorTest, EveryTruncationFailsAndLeavesNoTriggerBehind) {
  m_Sensor.BindAction(&m_A, 0);
  m_Sensor.BindAction(&m_B, 1);
  CZOMemoryStream out;
  ASSERT_EQ(m_Sensor.WriteReferences(out), kZOk);
  std::string bytes = Bytes(out);
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZRecordingSensor read;
    read.SetUniverseMgr(&m_Mgr);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
    in.SetVersion(5, 0, 0, 0);
    EXPECT_EQ(read.ReadReferences(in), kZReadError) << n << " bytes";
    // Triggers of a failed port were reset before they were deleted; those of
    // ports read whole stay with the sensor until its reset.
    read.Reset();
    // The one trigger left on each action is the original from m_Sensor; a second one would be
    // left over from the failed read.
    EXPECT_EQ(m_A.GetTriggerCount(), 1) << n << " bytes";
    EXPECT_EQ(m_B.GetTriggerCount(), 1) << n << " bytes";
  }
}

// The counts are checked against the bytes that remain before anything is built from them. After
// the port count just 6 bytes follow: a trigger count and the name "x" with its zero.
TEST_F(CZSensorTest, HostileCountsAreRefused) {
  struct {
    int32_t m_nPorts;
    int32_t m_nTriggers;
  } cases[] = {{-1, 0}, {0x7FFFFFFF, 0}, {2, 0}, {1, -3}, {1, 0x10000000}, {1, 1}};
  for (const auto& c : cases) {
    CZOMemoryStream out;
    out.WriteLong(c.m_nPorts);
    out.WriteLong(c.m_nTriggers);
    out.WriteCString("x");
    std::string bytes = Bytes(out);
    CZRecordingSensor read;
    read.SetUniverseMgr(&m_Mgr);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(read.ReadReferences(in), kZReadError)
        << c.m_nPorts << " ports, " << c.m_nTriggers << " triggers";
    // No port may remain, even for {2, 0}, where the first port is whole: two ports take at least
    // 5 bytes each, 10 in all, and 6 are there. For 0x10000000 triggers, 24 bytes each no longer
    // fit into 32 bits, so the size has to be worked out without wrapping.
    EXPECT_EQ(read.GetEventPortCount(), 0);
  }
}

TEST_F(CZSensorTest, EnabledByteFromVersion1_5_111) {
  m_Sensor.SetParamBool(kZParamSensorEnabled, false);
  CZOMemoryStream out;
  ASSERT_EQ(m_Sensor.WriteData(out), kZOk);
  std::string bytes = Bytes(out);
  // The same record is read on both sides of the border. At 1.5.110 the last byte is left unread
  // and the sensor keeps its default, enabled; at 1.5.111 the byte is taken and switches it off.
  for (int16_t nBuild : {110, 111}) {
    CZRecordingSensor read;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(1, 5, nBuild, 0);
    EXPECT_EQ(read.ReadData(in), kZOk);
    EXPECT_EQ(read.IsEnabled(), nBuild == 110) << "1.5." << nBuild;
    EXPECT_EQ(in.GetBytesLeft(), nBuild == 110 ? 1 : 0);
  }
}

}  // namespace

namespace {

// An action that, on one play control, changes the binding of its own trigger.
class CZRebindingAction : public CZRecordingAction {
 public:
  // What happens to the trigger while it is still firing: unbound by the sensor, lost through a
  // reset of the action, reset by itself, or replaced by a new one at each start.
  enum EZChange { kUnbind, kResetAction, kResetTrigger, kRebindAlways };
  // The base logs the call first, so the log shows that the action ran even when the change then
  // removes its trigger.
  void Start(float fLateness) override {
    CZRecordingAction::Start(fLateness);
    Change("Start");
  }
  void Stop() override {
    CZRecordingAction::Stop();
    Change("Stop");
  }
  void Resume() override {
    CZRecordingAction::Resume();
    Change("Resume");
  }

  std::string m_sOn;  // the control that changes the binding
  EZChange m_nChange = kUnbind;
  CZSensor* m_pSensor = nullptr;

 private:
  void Change(const char* szControl) {
    // Without a sensor, or at another control than the chosen one, the action behaves like a plain
    // recording action.
    if (m_sOn != szControl || !m_pSensor) return;
    if (m_nChange == kRebindAlways) {
      // Binds itself anew at every start: the new trigger waits for the next event.
      m_pSensor->UnbindAction(this, 0);
      m_pSensor->BindAction(this, 0);
      return;
    }
    CZSensor* pSensor = m_pSensor;
    // Cleared before the change, so a control called again from inside it, or by a later event,
    // does nothing more.
    m_pSensor = nullptr;  // once
    if (m_nChange == kUnbind) {
      pSensor->UnbindAction(this, 0);
    } else if (m_nChange == kResetAction) {
      Reset();
    } else if (CZActionTrigger* pTrigger = pSensor->GetEventPort(0)->FindTriggerOf(this)) {
      // The trigger is found through the port, so it must still be bound when the control runs.
      // Its Reset leaves it in the port's list.
      pTrigger->Reset();
    }
  }
};

}  // namespace

// Actions may drop their own trigger while the port walks its list. The walk must still reach A
// and B exactly once, must not touch a trigger that is gone, and must leave a list without holes.
TEST_F(CZSensorTest, FiringSurvivesAnActionThatUnbindsItself) {
  struct {
    const char* m_szControl;
    CZRebindingAction::EZChange m_nChange;
    bool m_bOn;  // the edge that leads to the control
    // Start kind 1 makes an on event call Start, and kind 2 makes it call Resume, which is how the
    // "Resume" row gets to its control.
    int32_t m_nStartKind;
    // Three triggers are bound. Unbinding or resetting the action leaves those of A and B;
    // resetting the trigger leaves all three listed, one of them without an action.
    int m_nLeft;  // triggers the port lists afterwards
  } cases[] = {
      {"Start", CZRebindingAction::kUnbind, true, 1, 2},
      {"Stop", CZRebindingAction::kUnbind, false, 1, 2},
      {"Resume", CZRebindingAction::kUnbind, true, 2, 2},
      {"Start", CZRebindingAction::kResetAction, true, 1, 2},
      {"Stop", CZRebindingAction::kResetAction, false, 1, 2},
      // Reset takes the trigger off its action only: the port still owns it.
      {"Start", CZRebindingAction::kResetTrigger, true, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m_szControl << " change " << c.m_nChange);
    CZRebindingAction self;
    self.SetUniverseMgr(&m_Mgr);
    m_Behavior.AddAction(&self);
    self.m_sOn = c.m_szControl;
    self.m_nChange = c.m_nChange;
    self.m_pSensor = &m_Sensor;
    // The changing trigger first, so that a skipped walk would miss A.
    for (CZRecordingAction* pAction : {static_cast<CZRecordingAction*>(&self), &m_A, &m_B}) {
      CZActionTrigger* pTrigger = m_Sensor.BindAction(pAction, 0);
      ASSERT_NE(pTrigger, nullptr);
      pTrigger->SetParamLong(kZParamTriggerStartKind, 0, c.m_nStartKind);
      // A and B are used again in each row, so what the row before logged has to go.
      pAction->m_Log.clear();
    }
    EXPECT_TRUE(m_Sensor.FireEvent(0, c.m_bOn, 0.0f));
    EXPECT_EQ(self.m_Log.size(), 1u);
    EXPECT_EQ(m_A.m_Log.size(), 1u) << "the next trigger was skipped";
    EXPECT_EQ(m_B.m_Log.size(), 1u);
    EXPECT_EQ(m_Sensor.GetTriggerCount(0), c.m_nLeft);
    // A place emptied during the walk must be closed up by the time FireEvent returns.
    for (int i = 0; i < m_Sensor.GetTriggerCount(0); ++i)
      EXPECT_NE(m_Sensor.GetEventPort(0)->GetTriggerAt(i), nullptr);
    // A second event reaches the others once more, and the changed one no more.
    EXPECT_TRUE(m_Sensor.FireEvent(0, c.m_bOn, 0.0f));
    EXPECT_EQ(self.m_Log.size(), 1u);
    EXPECT_EQ(m_A.m_Log.size(), 2u);
    m_Sensor.ClearEventTriggers(0);
    // The action is a local of this loop, and the behaviour that lists it lives on.
    m_Behavior.RemoveAction(&self);
  }
}

// The start unbinds the old trigger and binds a new one, which goes into the list being walked. If
// the same event reached it, it would start the action again, which would bind yet another, and
// the walk would not end. Each event therefore adds exactly one entry to the log.
TEST_F(CZSensorTest, ATriggerBoundDuringAnEventWaitsForTheNextOne) {
  CZRebindingAction self;
  self.SetUniverseMgr(&m_Mgr);
  m_Behavior.AddAction(&self);
  self.m_sOn = "Start";
  self.m_nChange = CZRebindingAction::kRebindAlways;
  self.m_pSensor = &m_Sensor;
  ASSERT_NE(m_Sensor.BindAction(&self, 0), nullptr);
  ASSERT_NE(m_Sensor.BindAction(&m_A, 0), nullptr);
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.0f));
  EXPECT_EQ(self.m_Log.size(), 1u);
  EXPECT_EQ(m_A.m_Log.size(), 1u);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 2);
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.0f));
  EXPECT_EQ(self.m_Log.size(), 2u);
  EXPECT_EQ(m_A.m_Log.size(), 2u);
  m_Sensor.ClearEventTriggers(0);
  m_Behavior.RemoveAction(&self);
}

TEST_F(CZSensorTest, ATriggerFiredDirectlySurvivesBeingDiscarded) {
  // A scheduled trigger is fired on its own, outside its port's walk.
  CZRebindingAction self;
  self.SetUniverseMgr(&m_Mgr);
  m_Behavior.AddAction(&self);
  self.m_sOn = "Start";
  self.m_pSensor = &m_Sensor;
  // The change is left at its default, kUnbind, so starting the action takes this trigger off its
  // port in the middle of FireOn. FireOn must still return its result, and the pointer is not used
  // again here.
  CZActionTrigger* pTrigger = m_Sensor.BindAction(&self, 0);
  ASSERT_NE(pTrigger, nullptr);
  EXPECT_TRUE(pTrigger->FireOn(0.0f));
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 0);
  EXPECT_EQ(self.m_Log.size(), 1u);
  m_Behavior.RemoveAction(&self);
}

namespace {

// An action whose start removes the very port that fired it.
class CZPortRemovingAction : public CZRecordingAction {
 public:
  void Start(float fLateness) override {
    CZRecordingAction::Start(fLateness);
    if (CZSensor* pSensor = m_pSensor) {
      // Cleared first, so that port 0 is removed once. A later start would otherwise take away
      // whichever port has moved into its place.
      m_pSensor = nullptr;
      pSensor->RemoveEventPort(0);
    }
  }
  CZSensor* m_pSensor = nullptr;
};

}  // namespace

// The first trigger removes port 0 while FireEvent is still walking it, so the port object has to
// stay until the walk is over, although the sensor no longer counts it.
TEST_F(CZSensorTest, APortRemovedByTheActionItStartsGoesOnceItsWalkEnds) {
  CZPortRemovingAction remover;
  remover.SetUniverseMgr(&m_Mgr);
  m_Behavior.AddAction(&remover);
  remover.m_pSensor = &m_Sensor;
  ASSERT_NE(m_Sensor.BindAction(&remover, 0), nullptr);
  ASSERT_NE(m_Sensor.BindAction(&m_A, 0), nullptr);
  ASSERT_NE(m_Sensor.BindAction(&m_B, 1), nullptr);
  const int nPorts = m_Sensor.GetEventPortCount();
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.0f));
  EXPECT_EQ(remover.m_Log.size(), 1u);
  // The port's other triggers went with it; the port after it moved down.
  EXPECT_TRUE(m_A.m_Log.empty());
  EXPECT_EQ(m_Sensor.GetEventPortCount(), nPorts - 1);
  // The former port 1 is now port 0 and brings its trigger for B along, so the next event on index
  // 0 starts B.
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 1);
  EXPECT_TRUE(m_Sensor.FireEvent(0, true, 0.0f));
  EXPECT_EQ(m_B.m_Log.size(), 1u);
  m_Behavior.RemoveAction(&remover);
}
