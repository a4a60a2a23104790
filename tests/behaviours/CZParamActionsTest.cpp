// The set-parameter-value action (instant and timed through a real float
// driver over a two-key map, the end event, freezing and restoring, a
// transition time changed while it runs) and the toggle-parameter action.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "CZActionTrigger.h"
#include "CZCameraSwitchAction.h"
#include "CZClock.h"
#include "CZCompositeAction.h"
#include "CZDataMap.h"
#include "CZEntityFactory.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZSetParamValAction.h"
#include "CZToggleParamAction.h"
#include "CZWorldStreamBuilder.h"
#include "ZInteractionTestDoubles.h"
#include "ZRegisterBehaviourClasses.h"

namespace {

// CZValueHolder answers to these two ids itself and hands any other id on to CZDataMap.
constexpr int32_t kFloatParam = 7101;
constexpr int32_t kBoolParam = 7102;

// The written entity: one float and one bool.
class CZValueHolder : public CZDataMap {
  ZDECLARE_CLASS_ID(9921, CZDataMap)

 public:
  uint32_t GetParamType(int32_t nParamID) override {
    if (nParamID == kFloatParam) return kZValueFloat;
    if (nParamID == kBoolParam) return kZValueBool;
    return CZDataMap::GetParamType(nParamID);
  }
  // The float has one value whatever the space, so nSpace matters only to the base class.
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override {
    return nParamID == kFloatParam ? m_fValue : CZDataMap::GetParamFloat(nParamID, nSpace);
  }
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override {
    if (nParamID == kFloatParam)
      m_fValue = fValue;
    else
      CZDataMap::SetParamFloat(nParamID, nSpace, fValue);
  }
  bool GetParamBool(int32_t nParamID) override {
    return nParamID == kBoolParam ? m_bValue : CZDataMap::GetParamBool(nParamID);
  }
  void SetParamBool(int32_t nParamID, bool bValue) override {
    if (nParamID == kBoolParam)
      m_bValue = bValue;
    else
      CZDataMap::SetParamBool(nParamID, bValue);
  }
  // Public, so that tests can set a starting value and look at the result without going through
  // the parameter calls they are checking.
  float m_fValue = 0.0f;
  bool m_bValue = false;
};

// Keeps the handlers and delivers posted events at the end of a tick, as the framework does.
class CZHandlerUniverse : public CZEventUniverse {
 public:
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    m_Handlers.push_back(pHandler);
    return 7;
  }
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    // Removes every entry of the handler, so one call is enough even if it was added twice. A
    // handler that is not in the list changes nothing.
    m_Handlers.erase(std::remove(m_Handlers.begin(), m_Handlers.end(), pHandler), m_Handlers.end());
  }
  // Only queues the event. The driver posts its end event from within Evaluate, and the action
  // must not react until that call has returned.
  void PostUniverseEvent(CZEntity* pEntity) override { m_Posted.push_back(pEntity); }
  bool IsRunning() override { return true; }
  void Dispatch() {
    std::vector<CZEntity*> posted;
    // Takes the queue away before delivering it. An event posted by a handler then waits for the
    // next Dispatch and does not disturb the loop over this one.
    posted.swap(m_Posted);
    for (CZEntity* pEntity : posted) {
      // Iterates over a copy because a handler may remove itself while it is being called, as the
      // action does when its transition ends. With the live list that would invalidate the
      // iterator.
      std::vector<IZUniverseEventHandler*> handlers = m_Handlers;
      for (IZUniverseEventHandler* p : handlers) p->OnUniverseEvent(pEntity);
    }
  }
  bool HasHandler(IZUniverseEventHandler* p) const {
    return std::find(m_Handlers.begin(), m_Handlers.end(), p) != m_Handlers.end();
  }
  std::vector<IZUniverseEventHandler*> m_Handlers;
  std::vector<CZEntity*> m_Posted;
};

CZTypedValue FloatValue(float f) {
  CZTypedValue v;
  v.SetType(kZValueFloat);
  v.SetFloat(f);
  return v;
}

CZTypedValue BoolValue(bool b) {
  CZTypedValue v;
  v.SetType(kZValueBool);
  v.SetBool(b);
  return v;
}

// Joins the action to a real driver, key map and clock, all aimed at one float of m_Target. The
// driver is ready but not handed to the action, so tests run the instant form unless they call
// UseDriver or SetDriver.
class CZSetParamValActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The end of 100 leaves ample room for the clock times used in the tests, which go no higher
    // than 3.
    m_Universe.m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
    // A transition needs exactly two keys. Their times and values here are placeholders: the
    // action fills in the real start, end and duration when it starts.
    for (float t : {0.0f, 1.0f}) {
      auto* pKey = static_cast<CZAnimKey_Float*>(m_Map.CreateKey());
      pKey->m_nValueMode = kZKeyValueHeld;
      pKey->m_fTime = t;
      pKey->m_fValue = 0.0f;
      m_Map.AppendKey(pKey);
    }
    m_Map.UpdateAllTangents();
    m_Driver.SetUniverseMgr(&m_Universe);
    m_Driver.Bind(&m_Map, &m_Target, kFloatParam);
    m_Driver.SetTimeSource(&m_Universe.m_Clock, kZParamClockTime);
    // Past its last key the driver plays no further round, so the end value stays and the end
    // event can follow.
    m_Driver.SetPostExtrapolation(kZExtrapPlayOnce);
    // Enabled on purpose, so that a test can see the action switch the driver off when it takes it
    // over.
    m_Driver.SetEnabledFlag(true);
    m_Target.SetUniverseMgr(&m_Universe);
    m_Action.SetUniverseMgr(&m_Universe);
    m_Action.SetTarget(&m_Target, kFloatParam, 0);
    m_Action.SetCustomParamValue(kZParamSetValValue, FloatValue(10.0f));
  }
  // The action goes first because it may still hold the driver.
  void TearDown() override {
    m_Action.Reset();
    m_Driver.Reset();
  }
  // The driver has to be set before the duration, since without one the duration stays at 0.
  // Interpolation 1 is linear, which makes the expected values simple: from 0 to 10 over 2 seconds
  // gives 5 at time 1.
  void UseDriver(float fDuration) {
    m_Action.SetDriver(&m_Driver);
    m_Action.SetParamFloat(kZParamSetValDuration, 0, fDuration);
    m_Action.SetParamLong(kZParamSetValInterpolation, 0, 1);
  }
  // One tick at clock time t: the driver (when enabled), then the posted events.
  float At(float t) {
    m_Universe.m_Clock.SetTime(t);
    // A disabled driver is not evaluated, so the value returned is the one already in the target.
    // Tests use this to show that a stopped transition no longer moves.
    if (m_Driver.IsEnabled()) m_Driver.Evaluate();
    // Delivering after the evaluation means that an end event posted in this tick is handled
    // before At returns.
    m_Universe.Dispatch();
    return m_Target.m_fValue;
  }

  CZHandlerUniverse m_Universe;
  CZValueHolder m_Target;
  CZKeyedAnimMap_Float m_Map;
  CZFloatAnimDriver m_Driver;
  CZSetParamValAction m_Action;
};

// Without a driver Start writes the value at once and is finished, so the action is never seen
// running. Stop then puts back what Start found. In the relative row the 10 is added to the 5 in
// the target, which gives 15.
TEST_F(CZSetParamValActionTest, InstantSetsAndStopPutsTheOldValueBack) {
  struct {
    bool bRelative;
    float fStarted;
  } cases[] = {{false, 10.0f}, {true, 15.0f}};
  for (const auto& c : cases) {
    m_Target.m_fValue = 5.0f;
    m_Action.SetParamBool(kZParamSetValRelative, c.bRelative);
    m_Action.Start(0.0f);
    EXPECT_FLOAT_EQ(m_Target.m_fValue, c.fStarted) << c.bRelative;
    EXPECT_FALSE(m_Action.IsRunning());
    m_Action.Stop();
    EXPECT_FLOAT_EQ(m_Target.m_fValue, 5.0f) << c.bRelative;
    // The saved value was used up: a second stop writes nothing.
    m_Target.m_fValue = 7.0f;
    // The 7 was written by someone else after the restore. A stop that still remembered the 5
    // would overwrite it.
    m_Action.Stop();
    EXPECT_FLOAT_EQ(m_Target.m_fValue, 7.0f) << c.bRelative;
  }
}

// Refused settings leave the old value in place, and a few rules depend on whether the action has
// a driver.
TEST_F(CZSetParamValActionTest, ParameterRules) {
  // Without a driver the duration stays 0; with one it is rounded to tenths.
  m_Action.SetParamFloat(kZParamSetValDuration, 0, 1.26f);
  EXPECT_EQ(m_Action.GetParamFloat(kZParamSetValDuration, 0), 0.0f);
  m_Action.SetDriver(&m_Driver);
  EXPECT_FALSE(m_Driver.IsEnabled());  // held and disabled until a start
  // 1.26 is rounded to the nearest tenth, 1.3. The NaN that follows is ignored, so the 1.3 stays.
  m_Action.SetParamFloat(kZParamSetValDuration, 0, 1.26f);
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamSetValDuration, 0), 1.3f);
  m_Action.SetParamFloat(kZParamSetValDuration, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamSetValDuration, 0), 1.3f);
  EXPECT_EQ(m_Action.GetParamLong(kZParamSetValInterpolation, 0), 3);
  // None of these indices is taken, not even 2, which lies between the linear 1 and the default 3.
  for (int32_t n : {2, 0, 4, -1}) m_Action.SetParamLong(kZParamSetValInterpolation, 0, n);
  EXPECT_EQ(m_Action.GetParamLong(kZParamSetValInterpolation, 0), 3);
  m_Action.SetParamLong(kZParamSetValInterpolation, 0, 1);
  EXPECT_EQ(m_Action.GetParamLong(kZParamSetValInterpolation, 0), 1);
  EXPECT_EQ(m_Action.GetParamType(kZParamSetValValue), kZValueFloat);
  EXPECT_TRUE(m_Action.NeedsUpdateAfterStart());
  EXPECT_TRUE(m_Action.IsStopKindAllowed(2));
  EXPECT_FALSE(m_Action.IsStopKindAllowed(1));
  EXPECT_EQ(m_Action.GetDefaultStopKind(), 2);
  EXPECT_TRUE(m_Action.IsKindOf(kZClassAction));
}

// A third key makes the map unfit for a transition, so SetDriver leaves the action without a
// driver. The duration of 2 is then refused as well, and Start falls back to writing the 10 at
// once.
TEST_F(CZSetParamValActionTest, ADriverWithoutTwoKeysIsDropped) {
  auto* pKey = static_cast<CZAnimKey_Float*>(m_Map.CreateKey());
  pKey->m_fTime = 2.0f;
  m_Map.AppendKey(pKey);
  m_Action.SetDriver(&m_Driver);
  EXPECT_EQ(m_Action.GetDriver(), nullptr);
  m_Action.SetParamFloat(kZParamSetValDuration, 0, 2.0f);
  m_Target.m_fValue = 1.0f;
  m_Action.Start(0.0f);
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 10.0f);
}

// Lateness says how long ago the start was due, and the transition is moved back by that much. At
// time 1 a punctual start is halfway, at 5. One that is 0.5 late has 1.5 of its 2 seconds behind
// it and stands at 7.5.
TEST_F(CZSetParamValActionTest, ATimedTransitionPlaysFromTheCurrentValueAndEndsByItsEvent) {
  UseDriver(2.0f);
  struct {
    float fLateness;
    float fAtOne;
  } cases[] = {{0.0f, 5.0f}, {0.5f, 7.5f}};
  for (const auto& c : cases) {
    m_Target.m_fValue = 0.0f;
    // The transition is placed relative to the clock at the moment of Start, so the clock goes
    // back to 0 for each row.
    m_Universe.m_Clock.SetTime(0.0f);
    m_Action.Start(c.fLateness);
    EXPECT_TRUE(m_Action.IsRunning());
    EXPECT_TRUE(m_Driver.IsEnabled());
    EXPECT_TRUE(m_Universe.HasHandler(&m_Action));
    EXPECT_NEAR(At(1.0f), c.fAtOne, 1e-4f) << c.fLateness;
    // Past the end the driver writes the last key and posts its end event.
    EXPECT_NEAR(At(2.7f), 10.0f, 1e-5f);
    EXPECT_FALSE(m_Action.IsRunning());
    EXPECT_FALSE(m_Driver.IsEnabled());
    EXPECT_FALSE(m_Universe.HasHandler(&m_Action));
    // A stop after the end keeps the reached value.
    m_Action.Stop();
    EXPECT_NEAR(m_Target.m_fValue, 10.0f, 1e-5f);
    // Uses up the saved value, so the next row starts without one.
    m_Action.RestoreSavedState();
  }
}

// Stopping a timed transition differs from stopping an instant one: the value stays where it is,
// and the old one comes back only through RestoreSavedState.
TEST_F(CZSetParamValActionTest, StopFreezesATransitionAndRestoreBringsBackTheSavedValue) {
  UseDriver(2.0f);
  m_Target.m_fValue = 0.0f;
  m_Universe.m_Clock.SetTime(0.0f);
  m_Action.SetParamBool(kZParamSetValRelative, true);
  m_Target.m_fValue = 4.0f;
  m_Action.Start(0.0f);
  EXPECT_NEAR(At(1.0f), 9.0f, 1e-4f);  // 4 -> 14 halfway
  m_Action.Stop();
  EXPECT_FALSE(m_Driver.IsEnabled());
  // Time moves on but the value does not. A driver still running would have written 11.5 here.
  EXPECT_NEAR(At(1.5f), 9.0f, 1e-4f);
  EXPECT_TRUE(m_Action.HasSavedValue());
  m_Action.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 4.0f);
  EXPECT_FALSE(m_Action.HasSavedValue());
}

// With a duration of 0 the action looks like an instant one, although its driver is still playing.
// Stop has to go by what is running and not by the current duration, or the driver and the handler
// would be left behind.
TEST_F(CZSetParamValActionTest, ADurationSetToZeroWhileRunningStillStopsTheDriver) {
  UseDriver(2.0f);
  m_Target.m_fValue = 0.0f;
  m_Universe.m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  EXPECT_NEAR(At(1.0f), 5.0f, 1e-4f);
  m_Action.SetParamFloat(kZParamSetValDuration, 0, 0.0f);
  m_Action.Stop();
  EXPECT_FALSE(m_Action.IsRunning());
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_FALSE(m_Universe.HasHandler(&m_Action));
  // Nothing writes over the restore any more.
  m_Action.RestoreSavedState();
  // A driver that was still enabled would write 7.5 here and 10 at time 3, over the restored 0.
  EXPECT_NEAR(At(1.5f), 0.0f, 1e-6f);
  EXPECT_NEAR(At(3.0f), 0.0f, 1e-6f);
}

TEST_F(CZSetParamValActionTest, AnEventWithoutEntityStopsOrDropsTheHandler) {
  UseDriver(2.0f);
  m_Universe.m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  // A null entity ends a running transition in the same way as the driver's own event does: the
  // action stops, the driver is disabled and the handler is removed.
  m_Action.OnUniverseEvent(nullptr);
  EXPECT_FALSE(m_Action.IsRunning());
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_FALSE(m_Universe.HasHandler(&m_Action));
}

// Gives the driver and the target stream addresses and maps them in the universe. A writer stores
// the address and a reader looks it up, so both halves are needed for a reference to survive.
class CZSetParamValStreamTest : public CZSetParamValActionTest {
 protected:
  void SetUp() override {
    CZSetParamValActionTest::SetUp();
    m_Driver.SetStreamAddress(0x00050001);
    m_Target.SetStreamAddress(0x00050002);
    m_Universe.MapAddress(0x00050001, &m_Driver);
    m_Universe.MapAddress(0x00050002, &m_Target);
  }
  // Serves both action classes. The minor version is fixed at 0, so a version is given by major
  // and build alone. Mode 1 asks for the saved value to be written too.
  template <class TAction>
  std::vector<uint8_t> Write(TAction& action, int16_t nBuild, int32_t nMode, int16_t nMajor = 5) {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, nMajor, 0, nBuild);
    out.SetStreamMode(nMode);
    EXPECT_GE(action.WriteData(out), 0);
    EXPECT_GE(action.WriteReferences(out), 0);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  }
  // The mode has to be the one used for writing, because it decides which fields the reader
  // expects. The number of bytes left shows whether the two agreed.
  template <class TAction>
  int Read(TAction& action, const std::vector<uint8_t>& bytes, int16_t nBuild, int32_t nMode,
           int16_t nMajor = 5) {
    CZWorldStreamReader reader(bytes, nMajor, 0, nBuild);
    reader.Stream().SetStreamMode(nMode);
    action.SetUniverseMgr(&m_Universe);
    int nResult = action.ReadData(reader.Stream());
    if (nResult >= 0) nResult = action.ReadReferences(reader.Stream());
    m_nLeft = reader.Stream().GetBytesLeft();
    return nResult;
  }
  int64_t m_nLeft = 0;
};

// Stopping in mid-transition leaves the saved 3 in the action, so the mode 1 record has something
// extra to carry and comes out longer than the mode 2 one.
TEST_F(CZSetParamValStreamTest, ModeOneCarriesTheSavedValueAndEveryCutFails) {
  UseDriver(2.0f);
  m_Target.m_fValue = 3.0f;
  m_Action.Start(0.0f);
  m_Action.Stop();
  std::vector<uint8_t> withState = Write(m_Action, 94, 1);
  std::vector<uint8_t> plain = Write(m_Action, 94, 2);
  EXPECT_GT(withState.size(), plain.size());
  CZSetParamValAction copy;
  // Switched on again so that the check below can tell that the reading action turned it off when
  // it took the driver over.
  m_Driver.SetEnabledFlag(true);
  ASSERT_GE(Read(copy, withState, 94, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_EQ(copy.GetDriver(), &m_Driver);
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_EQ(copy.GetTargetAddr().m_pEntity, &m_Target);
  EXPECT_FLOAT_EQ(copy.GetParamFloat(kZParamSetValDuration, 0), 2.0f);
  EXPECT_EQ(copy.GetParamLong(kZParamSetValInterpolation, 0), 1);
  ASSERT_TRUE(copy.HasSavedValue());
  // An 8 in the target makes the restored 3 traceable to the stream, since the target held 3 all
  // along until now.
  m_Target.m_fValue = 8.0f;
  copy.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 3.0f);
  copy.Reset();
  // Each length short of the full record must fail, including cuts inside the saved value at the
  // end.
  for (size_t n = 0; n < withState.size(); ++n) {
    CZSetParamValAction cut;
    EXPECT_LT(
        Read(cut, std::vector<uint8_t>(withState.begin(), withState.begin() + static_cast<std::ptrdiff_t>(n)),
             94, 1),
        0)
        << n;
    cut.Reset();
  }
}

// No old writer is at hand, so the old record is cut out of a current one. That needs the exact
// place of each field, which is measured first.
TEST_F(CZSetParamValStreamTest, OldStreamsHaveNoDurationNoDriverAndNoInterpolation) {
  UseDriver(2.0f);
  // Offsets of the current form: base data, relative, value, duration, interpolation,
  // target address (3 x 4), has-driver, driver reference.
  CZOMemoryStream probe;
  ZPrepareStreamFile(probe, 5, 0, 94);
  // Used only for its length: this action's data is as long as the base data that both records
  // begin with. The size check further down confirms it.
  CZCameraSwitchAction base;
  base.WriteData(probe);
  const size_t nBase = static_cast<size_t>(probe.GetSize());
  FloatValue(10.0f).Write(probe);
  // The extra 1 is the relative flag, which stands between the base data and the value. The probe
  // holds no such byte, as only lengths are taken from it.
  const size_t nValueEnd = static_cast<size_t>(probe.GetSize()) + 1;
  std::vector<uint8_t> current = Write(m_Action, 94, 2);
  // After the value come the duration (4), interpolation (1), target address (12), driver flag (1)
  // and driver reference (4). If this sum is off, the cuts below would fall inside fields.
  ASSERT_EQ(current.size(), nValueEnd + 4 + 1 + 12 + 1 + 4);
  EXPECT_EQ(current[nBase], 0);          // not relative
  EXPECT_EQ(current[nValueEnd + 4], 1);  // linear
  // 1.0.808: no duration, interpolation, has-driver flag or driver.
  std::vector<uint8_t> old(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(nValueEnd));
  // Skips the 5 bytes of duration and interpolation, keeps the 12 of the target address and drops
  // the driver flag and reference behind it.
  old.insert(old.end(), current.begin() + static_cast<std::ptrdiff_t>(nValueEnd + 5),
             current.begin() + static_cast<std::ptrdiff_t>(nValueEnd + 5 + 12));
  CZSetParamValAction copy;
  ASSERT_GE(Read(copy, old, 808, 2, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_EQ(copy.GetDriver(), nullptr);
  EXPECT_EQ(copy.GetParamFloat(kZParamSetValDuration, 0), 0.0f);
  EXPECT_EQ(copy.GetParamLong(kZParamSetValInterpolation, 0), 3);
  m_Target.m_fValue = 1.0f;
  // With no driver and a duration of 0 the old record acts as an instant action and writes its 10
  // at once.
  copy.Start(0.0f);
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 10.0f);
  copy.Reset();
  // A stored interpolation index past its count reads as the default, and the rest
  // of the record still reads.
  current[nValueEnd + 4] = 7;
  CZSetParamValAction odd;
  ASSERT_GE(Read(odd, current, 94, 2), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_EQ(odd.GetParamLong(kZParamSetValInterpolation, 0), 3);
  EXPECT_EQ(odd.GetDriver(), m_Action.GetDriver());
  odd.Reset();
}

// Toggle.

TEST(CZToggleParamActionTest, TriggerModeThreeAlternatesAndRestoreUsesTheLastStart) {
  CZHandlerUniverse universe;
  CZValueHolder target;
  target.SetUniverseMgr(&universe);
  CZToggleParamAction toggle;
  toggle.SetUniverseMgr(&universe);
  // The toggle writes one of two set values to a bool, true on Start and false on Stop.
  toggle.SetTarget(&target, kBoolParam, 0);
  toggle.SetCustomParamValue(kZParamToggleOnValue, BoolValue(true));
  toggle.SetCustomParamValue(kZParamToggleOffValue, BoolValue(false));
  EXPECT_EQ(toggle.GetDefaultTriggerMode(), 3);
  CZCompositeAction source;
  source.SetUniverseMgr(&universe);
  CZActionTrigger* pTrigger = source.AddSubAction(&toggle);
  // The trigger takes its mode from the action's own default. In mode 3 successive FireOn calls
  // take turns between Start and Stop, hence true, false, true.
  ASSERT_EQ(pTrigger->GetTriggerMode(), 3);
  std::vector<bool> seen;
  for (int i = 0; i < 3; ++i) {
    pTrigger->FireOn(0.0f);
    seen.push_back(target.m_bValue);
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  // Start, Start: the restore writes what the second start found (the on value).
  toggle.Start(0.0f);
  // The third FireOn saved false and the extra Start saved true over it. Had the first value been
  // kept, the target would now be false.
  toggle.RestoreSavedState();
  EXPECT_TRUE(target.m_bValue);
  EXPECT_FALSE(toggle.HasSavedValue());
  // Stop without a start writes the off value.
  toggle.Stop();
  EXPECT_FALSE(target.m_bValue);
  // The composite holds a trigger that points at the toggle, so it is reset before the toggle.
  source.Reset();
  toggle.Reset();
}

// The toggle works on a float here, with three values that cannot be confused: 1 for on, 2 for off
// and 6 for what the target held before the start.
TEST_F(CZSetParamValStreamTest, ToggleStreamsBeforeAndAfterTheOldFlag) {
  CZToggleParamAction toggle;
  toggle.SetUniverseMgr(&m_Universe);
  toggle.SetTarget(&m_Target, kFloatParam, 0);
  toggle.SetCustomParamValue(kZParamToggleOnValue, FloatValue(1.0f));
  toggle.SetCustomParamValue(kZParamToggleOffValue, FloatValue(2.0f));
  m_Target.m_fValue = 6.0f;
  toggle.Start(0.0f);
  std::vector<uint8_t> current = Write(toggle, 94, 1);
  CZToggleParamAction copy;
  ASSERT_GE(Read(copy, current, 94, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_TRUE(copy.HasSavedValue());
  // The 6 comes from the stream. It is used up by this restore, so the Stop that follows writes
  // the off value.
  copy.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 6.0f);
  copy.Stop();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 2.0f);
  copy.Reset();
  // A stream before 1.0.837 holds one byte more after the off value.
  std::vector<uint8_t> old = Write(toggle, 836, 1, 1);
  std::vector<uint8_t> later = Write(toggle, 838, 2, 1);
  CZOMemoryStream probe;
  ZPrepareStreamFile(probe, 1, 0, 836);
  CZCameraSwitchAction base;
  base.WriteData(probe);
  // Two float values take 10 bytes, 5 each, and the extra byte of the old form goes right behind
  // them. The base length is again measured with the camera switch action.
  size_t nFlagAt = static_cast<size_t>(probe.GetSize()) + 10;  // two float values
  // The byte is put in by hand because the writer does not produce it. Without it the reader would
  // take the first byte of the next field in its place.
  old.insert(old.begin() + static_cast<std::ptrdiff_t>(nFlagAt), 0x5A);
  CZToggleParamAction fromOld;
  ASSERT_GE(Read(fromOld, old, 836, 1, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_FALSE(fromOld.HasSavedValue());  // not carried before 1.0.838
  fromOld.Reset();
  CZToggleParamAction fromLater;
  // From build 837 on the extra byte is gone, so this record is read as written. Nothing may be
  // left over.
  ASSERT_GE(Read(fromLater, later, 838, 2, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  fromLater.Reset();
  toggle.Reset();
}

// Registers the classes through the factory's own function and then builds each one by its id.
// This catches an id that is missing or tied to the wrong class.
TEST(CZParamActionsRegistrationTest, TheFactoryCreatesEachClass) {
  ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  for (int32_t nClassID : {kZClassToggleParamAction, kZClassSetParamValAction, 189, 190, 191, 193}) {
    ZEntityCreator pfnCreate = CZEntityFactory::FindCreator(nClassID);
    // ASSERT and not EXPECT, because the next line calls through the pointer.
    ASSERT_NE(pfnCreate, nullptr) << nClassID;
    CZEntity* pEntity = pfnCreate();
    EXPECT_EQ(pEntity->GetClassID(), nClassID);
    EXPECT_TRUE(pEntity->IsKindOf(kZClassAction));
    // The creator hands over an object that the caller has to delete.
    delete pEntity;
  }
}

}  // namespace
