// Action triggers: what each mode's edges do, the start and stop kinds, the
// per-edge counts and intervals, the settings contract and the stream form.

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZBehaviourTestTypes.h"

namespace {

// Write puts this address in the stream in place of a pointer, and Read looks it up through the
// manager. It must match in SetStreamAddress and MapAddress or the round trip finds no action.
constexpr int32_t kActionAddress = 0x00110003;

class CZActionTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Mgr.m_pClock = &m_Clock;
    m_Action.SetUniverseMgr(&m_Mgr);
    m_Action.SetStreamAddress(kActionAddress);
    m_Mgr.MapAddress(kActionAddress, &m_Action);
    m_Trigger.SetUniverseMgr(&m_Mgr);
    // This also enters the trigger in the action's own list, so m_Action starts each test with a
    // trigger count of 1. Later counts include it.
    m_Trigger.InitForAction(&m_Action, &m_Source);
  }
  void TearDown() override { m_Trigger.Reset(); }

  // Fires the edges of a sequence ('+' on, '-' off) and answers the results as 'T' and 'F'.
  std::string Fire(const std::string& edges) {
    std::string results;
    // Any character other than '+' fires the off edge. The clock is not moved between edges, so a
    // sequence happens at a single moment.
    for (char c : edges) results += (c == '+' ? m_Trigger.FireOn(0.0f) : m_Trigger.FireOff(0.0f)) ? 'T' : 'F';
    return results;
  }

  CZRecordingUniverseMgr m_Mgr;
  CZClock m_Clock;
  CZRecordingAction m_Action;
  CZDeafTriggerSrc m_Source;
  CZActionTrigger m_Trigger;
};

// One row gives the action's enabled state before the edges, one 'T' or 'F' for each edge, the
// calls the action logged, and its enabled state afterwards. Example: mode 6 disables on the on
// edge and enables on the off edge. From a disabled action "+-+-" gives "FTTT", because the first
// edge finds it already disabled and is refused, and the last one leaves it enabled.
struct SZModeCase {
  int32_t m_nMode;
  bool m_bEnabled;
  const char* m_szEdges;
  const char* m_szResults;
  const char* m_szLog;
  bool m_bEnabledAfter;
};

// Hand-worked: start kind 1 (Start), stop kind 2 (Stop).
const SZModeCase kModeCases[] = {
    // Alternating edges on an enabled action.
    {0, true, "+-+-", "FFFF", "", true},
    {1, true, "+-+-", "TTTT", "Start Stop Start Stop", true},
    {2, true, "+-+-", "TTTT", "Stop Start Stop Start", true},
    {3, true, "+-+-", "TTTT", "Start Stop Start Stop", true},
    {4, true, "+-+-", "TTTT", "Stop Start Stop Start", true},
    {5, true, "+-+-", "TTTT", "", false},
    {6, true, "+-+-", "TTTT", "", true},
    {7, true, "+-+-", "TTTT", "", false},
    {8, true, "+-+-", "TTTT", "", true},
    // Alternating edges on a disabled action: only what may enable it passes.
    {0, false, "+-+-", "FFFF", "", false},
    {1, false, "+-+-", "FFFF", "", false},
    {2, false, "+-+-", "FFFF", "", false},
    {3, false, "+-+-", "FFFF", "", false},
    {4, false, "+-+-", "FFFF", "", false},
    {5, false, "+-+-", "TTTT", "", false},
    {6, false, "+-+-", "FTTT", "", true},
    {7, false, "+-+-", "TTTT", "", false},
    {8, false, "+-+-", "TTTT", "", true},
    // Repeated edges on an enabled action.
    {0, true, "++--", "FFFF", "", true},
    {1, true, "++--", "TTTT", "Start Start Stop Stop", true},
    {2, true, "++--", "TTTT", "Stop Stop Start Start", true},
    {3, true, "++--", "TTTT", "Start Stop Start Stop", true},
    {4, true, "++--", "TTTT", "Stop Start Stop Start", true},
    {5, true, "++--", "TTTF", "", false},
    {6, true, "++--", "TFTT", "", true},
    {7, true, "++--", "TTTT", "", false},
    {8, true, "++--", "TTTT", "", true},
    // Repeated edges on a disabled action.
    {0, false, "++--", "FFFF", "", false},
    {1, false, "++--", "FFFF", "", false},
    {2, false, "++--", "FFFF", "", false},
    {3, false, "++--", "FFFF", "", false},
    {4, false, "++--", "FFFF", "", false},
    {5, false, "++--", "TTTF", "", false},
    {6, false, "++--", "FFTT", "", true},
    {7, false, "++--", "TTTT", "", false},
    {8, false, "++--", "TTTT", "", true},
};

TEST_F(CZActionTriggerTest, ModesOverEdgeSequencesOnEnabledAndDisabledActions) {
  // With the framework stopped, and running with a still clock and no interval;
  // edges given straight to the trigger, and as events of a sensor port with
  // edge mode 0: the same answers.
  for (bool bRunning : {false, true}) {
    for (bool bThroughPort : {false, true}) {
      for (const SZModeCase& c : kModeCases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.m_nMode << " enabled " << c.m_bEnabled << " edges " << c.m_szEdges
                     << " running " << bRunning << " port " << bThroughPort);
        m_Mgr.m_bRunning = bRunning;
        CZBehavior behavior;
        CZRecordingAction action;
        behavior.AddAction(&action);
        CZRecordingSensor sensor;
        sensor.SetUniverseMgr(&m_Mgr);
        behavior.AddSensor(&sensor);
        sensor.AddEventPort("e");
        CZActionTrigger* pTrigger = sensor.BindAction(&action, 0);
        ASSERT_NE(pTrigger, nullptr);
        // Edge mode 0 lets the port pass both edges on to the trigger. Without it the results
        // through the port could differ from those of direct calls.
        ASSERT_EQ(pTrigger->GetEdgeMode(), 0);
        ASSERT_TRUE(pTrigger->SetTriggerMode(c.m_nMode));
        // The action is disabled only after binding and choosing the mode, so the row tests how
        // edges treat a disabled action and not how setup does.
        action.SetEnabled(c.m_bEnabled);
        std::string results;
        for (const char* p = c.m_szEdges; *p; ++p) {
          bool bOn = *p == '+';
          bool bFired = bThroughPort ? sensor.FireEvent(0, bOn, 0.0f)
                                     : (bOn ? pTrigger->FireOn(0.0f) : pTrigger->FireOff(0.0f));
          results += bFired ? 'T' : 'F';
        }
        EXPECT_EQ(results, c.m_szResults);
        EXPECT_EQ(action.LogText(), c.m_szLog);
        EXPECT_EQ(action.IsEnabled(), c.m_bEnabledAfter);
        sensor.Reset();
      }
    }
  }
}

TEST_F(CZActionTriggerTest, ModesAboveEightDoNothing) {
  // The setter accepts a mode that has no behaviour, so a true result does not promise that edges
  // will do anything.
  ASSERT_TRUE(m_Trigger.SetTriggerMode(9));
  EXPECT_EQ(Fire("+-"), "FF");
  EXPECT_EQ(m_Action.LogText(), "");
}

TEST_F(CZActionTriggerTest, WithoutActionNothingFires) {
  CZActionTrigger trigger;
  EXPECT_FALSE(trigger.FireOn(0.0f));
  EXPECT_FALSE(trigger.FireOff(0.0f));
  // Permission for a mode comes from the action, so a trigger without one refuses the change. The
  // edge mode write below is dropped in the same way and the field still reads 0.
  EXPECT_FALSE(trigger.SetTriggerMode(1));
  trigger.SetParamLong(kZParamTriggerEdgeMode, 0, 1);
  EXPECT_EQ(trigger.GetParamLong(kZParamTriggerEdgeMode, 0), 0);
}

TEST_F(CZActionTriggerTest, MaxCountLimitsEachEdgeWhileTheFrameworkRuns) {
  m_Mgr.m_bRunning = true;
  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, 2);
  // The limit of 2 applies to each edge separately: the third on edge is refused, yet two off
  // edges still pass. A refused edge is not counted, so both counters stay at 2.
  EXPECT_EQ(Fire("+++"), "TTF");
  EXPECT_EQ(Fire("---"), "TTF");
  EXPECT_EQ(m_Trigger.GetOnCount(), 2);
  EXPECT_EQ(m_Trigger.GetOffCount(), 2);
  EXPECT_EQ(m_Action.LogText(), "Start Start Stop Stop");
}

TEST_F(CZActionTriggerTest, StoppedFrameworkCountsNothing) {
  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, 2);
  // Four edges pass a limit of 2 because a stopped framework does not advance the counter. The
  // limit itself is still compared: once two running edges bring the count to 2, the next edge
  // fails even with the framework stopped again.
  EXPECT_EQ(Fire("++++"), "TTTT");
  EXPECT_EQ(m_Trigger.GetOnCount(), 0);
  // Once counted up to the limit, the framework's state no longer matters.
  m_Mgr.m_bRunning = true;
  EXPECT_EQ(Fire("++"), "TT");
  m_Mgr.m_bRunning = false;
  EXPECT_EQ(Fire("+"), "F");
}

TEST_F(CZActionTriggerTest, MinimumIntervalPerEdge) {
  m_Mgr.m_bRunning = true;
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, 1.0f);
  // FLT_MAX marks an edge that has not fired yet. Zero could not serve, since it is also a valid
  // clock time.
  EXPECT_FLOAT_EQ(m_Trigger.GetLastOnTime(), FLT_MAX);
  m_Clock.SetTime(10.0f);
  EXPECT_TRUE(m_Trigger.FireOn(0.0f)) << "the first edge is never refused";
  EXPECT_FLOAT_EQ(m_Trigger.GetLastOnTime(), 10.0f);
  m_Clock.SetTime(10.5f);
  EXPECT_FALSE(m_Trigger.FireOn(0.0f));
  EXPECT_TRUE(m_Trigger.FireOff(0.0f)) << "the off edge keeps its own time";
  m_Clock.SetTime(11.0f);
  // Exactly 1.0 has passed since the accepted edge at 10.0, and that is enough. It also shows that
  // the refused edge at 10.5 did not move the stored time, or only 0.5 would have passed. The off
  // edge fired at 10.5, so at 11.0 it is refused.
  EXPECT_TRUE(m_Trigger.FireOn(0.0f));
  EXPECT_FALSE(m_Trigger.FireOff(0.0f));
  // A clock that went back is not within the interval.
  m_Clock.SetTime(3.0f);
  // The difference is 3.0 - 11.0 = -8.0, which is below the interval but negative, so it must not
  // count as too soon. Otherwise a clock set back would block the trigger until it caught up.
  EXPECT_TRUE(m_Trigger.FireOn(0.0f));
  EXPECT_EQ(m_Action.LogText(), "Start Stop Start Start");
}

TEST_F(CZActionTriggerTest, IntervalIsIgnoredWhileTheFrameworkIsStopped) {
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, 1.0f);
  m_Clock.SetTime(10.0f);
  EXPECT_EQ(Fire("++"), "TT");
  // Unlike the counters, the time of an edge is recorded while the framework is stopped. Only the
  // refusal is suspended.
  EXPECT_FLOAT_EQ(m_Trigger.GetLastOnTime(), 10.0f);
}

TEST_F(CZActionTriggerTest, FirstEdgeAtTimeZeroPasses) {
  m_Mgr.m_bRunning = true;
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, 5.0f);
  // With a stored start time of 0 this edge would look 0 seconds old and fall within the interval
  // of 5. The unfired marker prevents that for both edges.
  EXPECT_TRUE(m_Trigger.FireOn(0.0f));
  EXPECT_TRUE(m_Trigger.FireOff(0.0f));
}

// The paused flag matters because kinds 1 and 3 pause only an action that is not paused yet. Kind
// 3 then resumes backward in either case, so a paused action logs just ResumeBackward.
struct SZStopCase {
  int32_t m_nStopKind;
  bool m_bPaused;
  const char* m_szLog;
};

TEST_F(CZActionTriggerTest, StopKinds) {
  const SZStopCase cases[] = {
      {0, false, ""},
      {1, false, "Pause"},
      {1, true, ""},
      {2, false, "Stop"},
      {3, false, "Pause ResumeBackward"},
      {3, true, "ResumeBackward"},
      {4, false, ""},
      {5, false, "GotoEnd Stop"},
      {6, false, "GotoStart Stop"},
  };
  for (const SZStopCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stop kind " << c.m_nStopKind << " paused " << c.m_bPaused);
    m_Trigger.SetParamLong(kZParamTriggerStopKind, 0, c.m_nStopKind);
    ASSERT_EQ(m_Trigger.GetStopKind(), c.m_nStopKind);
    m_Action.m_Log.clear();
    m_Action.m_bPausedNow = c.m_bPaused;
    // Starting first sets the toggle, so the check after DoStop can see it being cleared, even for
    // kinds 0 and 4, which call nothing on the action.
    m_Trigger.DoStart(0.0f);
    ASSERT_TRUE(m_Trigger.GetToggleState());
    m_Action.m_Log.clear();
    // The flag is written again so that DoStop meets the state the case asks for, whatever DoStart
    // did to it.
    m_Action.m_bPausedNow = c.m_bPaused;
    m_Trigger.DoStop();
    EXPECT_EQ(m_Action.LogText(), c.m_szLog);
    EXPECT_FALSE(m_Trigger.GetToggleState());
  }
}

TEST_F(CZActionTriggerTest, StartKinds) {
  const std::pair<int32_t, const char*> cases[] = {{0, ""}, {1, "Start"}, {2, "Resume"}};
  for (const auto& c : cases) {
    m_Trigger.SetParamLong(kZParamTriggerStartKind, 0, c.first);
    // Stopping first clears the toggle, so each start kind has to set it anew. Kind 0 calls
    // nothing on the action but sets it all the same.
    m_Trigger.DoStop();
    ASSERT_FALSE(m_Trigger.GetToggleState());
    m_Action.m_Log.clear();
    m_Trigger.DoStart(0.25f);
    EXPECT_EQ(m_Action.LogText(), c.second) << "start kind " << c.first;
    EXPECT_TRUE(m_Trigger.GetToggleState());
  }
  // The log is cleared for each case but the lateness list is not, so one entry after three cases
  // means that only Start was handed the lateness.
  ASSERT_EQ(m_Action.m_Lateness.size(), 1u);
  EXPECT_FLOAT_EQ(m_Action.m_Lateness[0], 0.25f);
}

TEST_F(CZActionTriggerTest, StopKindFourLeavesTheActionRunningAndClearsTheToggle) {
  m_Trigger.SetTriggerMode(3);
  m_Trigger.SetParamLong(kZParamTriggerStopKind, 0, 4);
  // Mode 3 picks start or stop from the toggle: the first edge starts, the second clears the
  // toggle without a call, and the third starts again. If kind 4 left the toggle set, the log
  // would hold a single Start.
  EXPECT_EQ(Fire("+++"), "TTT");
  EXPECT_EQ(m_Action.LogText(), "Start Start");
  EXPECT_TRUE(m_Action.IsRunning());
}

TEST_F(CZActionTriggerTest, InitTakesTheActionsAcceptedDefaults) {
  CZRecordingAction action;
  action.m_nDefaultEdgeMode = 2;
  action.m_nDefaultTriggerMode = 0;
  action.m_nDefaultStopKind = 6;
  CZActionTrigger trigger;
  trigger.InitForAction(&action, &m_Source);
  EXPECT_TRUE(trigger.IsLoaded());
  EXPECT_EQ(trigger.GetEdgeMode(), 2);
  EXPECT_EQ(trigger.GetTriggerMode(), 1) << "a default mode of 0 becomes 1";
  EXPECT_EQ(trigger.GetStartKind(), 1);
  EXPECT_EQ(trigger.GetStopKind(), 6);
  EXPECT_EQ(action.GetTriggerAt(0), &trigger);
  EXPECT_EQ(trigger.GetSource(), &m_Source);
  trigger.Reset();

  // Refused defaults leave the fields at 0.
  CZRecordingAction strict;
  // Defaults go through the same permission check as later writes, so an action can offer a
  // default that it then refuses. Initialising goes on and the field stays at 0.
  strict.m_bAllowEdgeModes = false;
  strict.m_bAllowStopKinds = false;
  strict.m_nDefaultEdgeMode = 2;
  CZActionTrigger other;
  other.InitForAction(&strict, &m_Source);
  EXPECT_EQ(other.GetEdgeMode(), 0);
  EXPECT_EQ(other.GetStopKind(), 0);
  other.Reset();
}

TEST_F(CZActionTriggerTest, ToggleStateAfterSetTriggerMode) {
  for (int32_t nMode = 0; nMode <= 8; ++nMode) {
    ASSERT_TRUE(m_Trigger.SetTriggerMode(nMode));
    // Modes 3 and 4 alternate between start and stop, and 7 and 8 between enable and disable. The
    // toggle decides which comes first: set in advance for 4 and 8, it makes their first edge stop
    // or disable.
    EXPECT_EQ(m_Trigger.GetToggleState(), nMode == 4 || nMode == 8) << "mode " << nMode;
  }
}

TEST_F(CZActionTriggerTest, TriggerModesOfAnActionThatCannotStop) {
  CZRecordingAction action;
  action.m_nDefaultStopKind = kZStopKindNone;
  CZActionTrigger trigger;
  trigger.InitForAction(&action, &m_Source);
  for (int32_t nMode = 0; nMode <= 8; ++nMode) {
    bool bAllowed = nMode == 1 || nMode >= 5;
    EXPECT_EQ(trigger.SetTriggerMode(nMode), bAllowed) << "mode " << nMode;
  }
  // The loop's last accepted mode is 8. Modes 0, 2, 3 and 4 were refused because the action has no
  // default stop kind.
  EXPECT_EQ(trigger.GetTriggerMode(), 8);
  trigger.Reset();
}

TEST_F(CZActionTriggerTest, ParameterWrites) {
  // The delay is rounded to one decimal, so 0.26 becomes 0.3, while the minimum interval keeps
  // 0.26. Negative values of both become 0.
  m_Trigger.SetParamFloat(kZParamTriggerDelay, 0, 0.26f);
  EXPECT_FLOAT_EQ(m_Trigger.GetParamFloat(kZParamTriggerDelay, 0), 0.3f);
  m_Trigger.SetParamFloat(kZParamTriggerDelay, 0, -2.0f);
  EXPECT_EQ(m_Trigger.GetParamFloat(kZParamTriggerDelay, 0), 0.0f);
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, 0.26f);
  EXPECT_FLOAT_EQ(m_Trigger.GetParamFloat(kZParamTriggerMinInterval, 0), 0.26f) << "not rounded";
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, -1.0f);
  EXPECT_EQ(m_Trigger.GetParamFloat(kZParamTriggerMinInterval, 0), 0.0f);

  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, 7);
  // A negative count is ignored and the old 7 stays, whereas a negative delay or interval is
  // replaced by 0.
  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, -5);
  EXPECT_EQ(m_Trigger.GetParamLong(kZParamTriggerMaxCount, 0), 7);
  // Writing at index 3 and reading at index 0 reach the same value, so the index plays no part for
  // this parameter.
  m_Trigger.SetParamLong(kZParamTriggerFilter, 3, 65);
  EXPECT_EQ(m_Trigger.GetParamLong(kZParamTriggerFilter, 0), 65);
  m_Trigger.SetParamLong(kZParamTriggerMode, 0, 3);
  EXPECT_EQ(m_Trigger.GetParamLong(kZParamTriggerMode, 0), 3);

  // Each checked write asks the action.
  m_Trigger.SetParamLong(kZParamTriggerEdgeMode, 0, 2);
  EXPECT_EQ(m_Trigger.GetEdgeMode(), 2);
  m_Action.m_bAllowEdgeModes = false;
  m_Action.m_bAllowStopKinds = false;
  m_Trigger.SetParamLong(kZParamTriggerEdgeMode, 0, 3);
  m_Trigger.SetParamLong(kZParamTriggerStopKind, 0, 5);
  EXPECT_EQ(m_Trigger.GetEdgeMode(), 2);
  EXPECT_EQ(m_Trigger.GetStopKind(), 2);

  // The loop depends on the parameter ids from edge mode to maximum count being consecutive. An id
  // inserted between them must also be of type long.
  for (int32_t nID = kZParamTriggerEdgeMode; nID <= kZParamTriggerMaxCount; ++nID)
    EXPECT_EQ(m_Trigger.GetParamType(nID), kZValueLong);
  EXPECT_EQ(m_Trigger.GetParamType(kZParamTriggerDelay), kZValueFloat);
  EXPECT_EQ(m_Trigger.GetParamType(kZParamTriggerMinInterval), kZValueFloat);
  EXPECT_EQ(m_Trigger.GetParamType(70000009), kZValueEmpty);
}

TEST_F(CZActionTriggerTest, NonNumbersBecomeZero) {
  // Comparisons with NaN are false, so a plain test for values below zero would let it through. It
  // needs its own check.
  m_Trigger.SetParamFloat(kZParamTriggerDelay, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m_Trigger.GetDelay(), 0.0f);
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m_Trigger.GetMinInterval(), 0.0f);
}

TEST_F(CZActionTriggerTest, StoredNonNumbersAndNegativesReadAsZero) {
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  struct {
    float m_fDelay;
    float m_fInterval;
    float m_fWantDelay;
    float m_fWantInterval;
  } cases[] = {
      {fNaN, 0.5f, 0.0f, 0.5f},
      {1.5f, fNaN, 1.5f, 0.0f},
      {-2.0f, -1.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    CZOMemoryStream out;
    out.WriteIndex(4, 0);
    out.WriteIndex(9, 1);
    out.WriteIndex(3, 1);
    out.WriteIndex(7, 2);
    out.WriteLong(0);
    out.WriteLong(100);
    out.WriteFloat(c.m_fDelay);
    out.WriteFloat(c.m_fInterval);
    out.WriteLong(kActionAddress);
    CZIMemoryStream in(out.GetData(), static_cast<int32_t>(out.GetSize()));
    in.SetVersion(5, 0, 0, 0);
    CZActionTrigger read;
    EXPECT_EQ(read.Read(in, &m_Source, &m_Mgr), kZOk);
    EXPECT_EQ(read.GetDelay(), c.m_fWantDelay);
    EXPECT_EQ(read.GetMinInterval(), c.m_fWantInterval);
    // Resetting unbinds the trigger from m_Action, which outlives it and is shared by all the
    // cases.
    read.Reset();
  }
}

TEST_F(CZActionTriggerTest, ClassAnswers) {
  EXPECT_EQ(m_Trigger.GetClassID(), 174);
  EXPECT_TRUE(m_Trigger.IsKindOf(174));
  EXPECT_TRUE(m_Trigger.IsKindOf(4));
  EXPECT_FALSE(m_Trigger.IsKindOf(5));
  EXPECT_FALSE(m_Trigger.HasPersistentName());
  EXPECT_FALSE(m_Trigger.IsSensor() || m_Trigger.IsAction() || m_Trigger.IsProcessor() ||
               m_Trigger.IsObject() || m_Trigger.IsProperty() || m_Trigger.IsDataMap() ||
               m_Trigger.IsBehavior());
  EXPECT_EQ(m_Trigger.GetSourceSensor(), nullptr) << "the source is no event port";
}

TEST_F(CZActionTriggerTest, CopySettings) {
  CZRecordingAction otherAction;
  CZActionTrigger other;
  other.InitForAction(&otherAction, &m_Source);
  // Mode 0 is accepted here, so the source really holds 0 and the 1 checked below can only come
  // from the copying.
  ASSERT_TRUE(other.SetTriggerMode(0));
  other.SetParamLong(kZParamTriggerEdgeMode, 0, 3);
  other.SetParamLong(kZParamTriggerStartKind, 0, 2);
  other.SetParamLong(kZParamTriggerStopKind, 0, 5);
  other.SetParamLong(kZParamTriggerFilter, 0, 4);
  other.SetParamLong(kZParamTriggerMaxCount, 0, 9);
  other.SetParamFloat(kZParamTriggerDelay, 0, 1.2f);
  other.SetParamFloat(kZParamTriggerMinInterval, 0, 0.75f);
  // The target begins with a filter value of 1 so that combining can be told from overwriting: 1
  // and 4 give 5, while overwriting would give 4.
  m_Trigger.SetParamLong(kZParamTriggerFilter, 0, 1);

  m_Trigger.CopySettings(other);
  EXPECT_EQ(m_Trigger.GetTriggerMode(), 1) << "mode 0 copies as 1";
  EXPECT_EQ(m_Trigger.GetEdgeMode(), 3);
  EXPECT_EQ(m_Trigger.GetStartKind(), 2);
  EXPECT_EQ(m_Trigger.GetStopKind(), 5);
  EXPECT_EQ(m_Trigger.GetFilterValue(), 5) << "filter values are combined";
  EXPECT_EQ(m_Trigger.GetMaxCount(), 9);
  EXPECT_FLOAT_EQ(m_Trigger.GetDelay(), 1.2f);
  EXPECT_FLOAT_EQ(m_Trigger.GetMinInterval(), 0.75f);
  other.Reset();
}

TEST_F(CZActionTriggerTest, ResetDetachesAndKeepsTimingAndCounters) {
  // The framework must run for FireOn to be counted, or the surviving count of 1 could not be told
  // from an untouched counter.
  m_Mgr.m_bRunning = true;
  m_Trigger.SetParamLong(kZParamTriggerFilter, 0, 5);
  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, 9);
  m_Trigger.SetParamFloat(kZParamTriggerDelay, 0, 0.5f);
  ASSERT_TRUE(m_Trigger.FireOn(0.0f));
  m_Trigger.Reset();
  EXPECT_EQ(m_Action.GetTriggerCount(), 0);
  EXPECT_EQ(m_Trigger.GetAction(), nullptr);
  EXPECT_EQ(m_Trigger.GetSource(), nullptr);
  EXPECT_EQ(m_Trigger.GetTriggerMode(), 0);
  EXPECT_EQ(m_Trigger.GetStopKind(), 0);
  EXPECT_EQ(m_Trigger.GetFilterValue(), 0);
  // Reset clears the binding, mode, stop kind and filter value but not these fields, so a trigger
  // that has been reset is not equal to a new one and still carries its used count.
  EXPECT_EQ(m_Trigger.GetMaxCount(), 9);
  EXPECT_FLOAT_EQ(m_Trigger.GetDelay(), 0.5f);
  EXPECT_EQ(m_Trigger.GetOnCount(), 1);
}

// Stream form.

std::string WriteTrigger(CZActionTrigger& trigger, IZUniverseMgr& mgr) {
  CZOMemoryStream out;
  // EXPECT is used because googletest's ASSERT macros return without a value and cannot stand in a
  // function that returns a string.
  EXPECT_EQ(trigger.Write(out, &mgr), kZOk);
  // The length is passed explicitly since the bytes are binary and may contain zeros, at which a
  // plain C string would end.
  return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

TEST_F(CZActionTriggerTest, StreamRoundTrip) {
  m_Trigger.SetParamLong(kZParamTriggerEdgeMode, 0, 3);
  m_Trigger.SetTriggerMode(4);
  m_Trigger.SetParamLong(kZParamTriggerStartKind, 0, 2);
  m_Trigger.SetParamLong(kZParamTriggerStopKind, 0, 2);
  m_Trigger.SetParamLong(kZParamTriggerFilter, 0, -7);
  m_Trigger.SetParamLong(kZParamTriggerMaxCount, 0, 12);
  m_Trigger.SetParamFloat(kZParamTriggerDelay, 0, 1.5f);
  m_Trigger.SetParamFloat(kZParamTriggerMinInterval, 0, 0.25f);
  std::string bytes = WriteTrigger(m_Trigger, m_Mgr);
  // Five four-byte values (filter, maximum count, two floats and the action's address) take 20
  // bytes, which leaves 4 for the edge mode, trigger mode, start kind and stop kind.
  ASSERT_EQ(bytes.size(), 24u);

  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The version must be set before reading because it affects the stop kind: a stream from 1.5.105
  // would turn the stored 2 into 6.
  in.SetVersion(5, 0, 0, 0);
  CZDeafTriggerSrc source;
  CZActionTrigger read;
  EXPECT_EQ(read.Read(in, &source, &m_Mgr), kZOk);
  EXPECT_EQ(read.GetEdgeMode(), 3);
  EXPECT_EQ(read.GetTriggerMode(), 4);
  // The toggle is set after reading mode 4, just as SetTriggerMode sets it.
  EXPECT_TRUE(read.GetToggleState());
  EXPECT_EQ(read.GetStartKind(), 2);
  EXPECT_EQ(read.GetStopKind(), 2);
  EXPECT_EQ(read.GetFilterValue(), -7);
  EXPECT_EQ(read.GetMaxCount(), 12);
  EXPECT_FLOAT_EQ(read.GetDelay(), 1.5f);
  EXPECT_FLOAT_EQ(read.GetMinInterval(), 0.25f);
  EXPECT_EQ(read.GetAction(), &m_Action);
  EXPECT_EQ(read.GetSource(), &source);
  EXPECT_EQ(m_Action.GetTriggerCount(), 2);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  read.Reset();
}

// Bytes of a trigger with the given stop kind, written by hand.
std::string TriggerBytes(uint8_t nStopKind, int32_t nActionAddress) {
  // The order of these writes is the stream layout that Read expects. Only the stop kind and the
  // address vary, so a test's outcome depends on those two.
  CZOMemoryStream out;
  out.WriteIndex(4, 0);
  out.WriteIndex(9, 1);
  out.WriteIndex(3, 1);
  out.WriteIndex(7, nStopKind);
  out.WriteLong(0);
  out.WriteLong(100000);
  out.WriteFloat(0.0f);
  out.WriteFloat(0.0f);
  out.WriteLong(nActionAddress);
  return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

TEST_F(CZActionTriggerTest, OldStreamsReadStopKindTwoAsSix) {
  struct {
    int16_t m_nBuild;
    uint8_t m_nStored;
    int32_t m_nRead;
  } cases[] = {{105, 2, 6}, {106, 2, 2}, {105, 3, 3}, {105, 5, 5}};
  for (const auto& c : cases) {
    std::string bytes = TriggerBytes(c.m_nStored, kActionAddress);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(1, 5, c.m_nBuild, 0);
    CZActionTrigger read;
    EXPECT_EQ(read.Read(in, &m_Source, &m_Mgr), kZOk);
    EXPECT_EQ(read.GetStopKind(), c.m_nRead) << "1.5." << c.m_nBuild << " stored " << int(c.m_nStored);
    read.Reset();
  }
}

TEST_F(CZActionTriggerTest, ActionlessTriggerReadsBackWithoutAction) {
  CZActionTrigger bare;
  std::string bytes = WriteTrigger(bare, m_Mgr);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 0, 0);
  CZActionTrigger read;
  // Success does not mean that the trigger is bound. With no action stored, the source passed in
  // is not kept either, so a caller has to look at GetAction.
  EXPECT_EQ(read.Read(in, &m_Source, &m_Mgr), kZOk);
  EXPECT_EQ(read.GetAction(), nullptr);
  EXPECT_EQ(read.GetSource(), nullptr);
}

TEST_F(CZActionTriggerTest, TruncatedOrUnresolvedStreamsFailWithoutBinding) {
  std::string bytes = TriggerBytes(2, kActionAddress);
  // Each length from 0 to one byte short of the whole is tried. The longest ones hold all the
  // settings but only part of the address, so a failure there must still leave the trigger
  // unbound.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
    in.SetVersion(5, 0, 0, 0);
    CZActionTrigger read;
    EXPECT_EQ(read.Read(in, &m_Source, &m_Mgr), kZReadError) << n << " bytes";
    EXPECT_EQ(read.GetAction(), nullptr);
  }
  // This stream is complete but names an address that was not mapped. That is a read error, unlike
  // a trigger written without an action, which reads successfully.
  std::string unresolved = TriggerBytes(2, 0x00110099);
  CZIMemoryStream in(unresolved.data(), static_cast<int32_t>(unresolved.size()));
  CZActionTrigger read;
  EXPECT_EQ(read.Read(in, &m_Source, &m_Mgr), kZReadError);
  EXPECT_EQ(read.GetAction(), nullptr);
  EXPECT_EQ(m_Action.GetTriggerCount(), 1) << "only the fixture's trigger";
}
}  // namespace
