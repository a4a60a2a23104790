// The play-animation action over a real float driver and keyed map: the state
// machine of play, backward, pause, continue and stop, the end event, the
// forwarded parameters, preview save and restore, and the stream form.
#include "CZPlayAnimAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CZClock.h"
#include "CZDataMap.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZWorldStreamBuilder.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Plays a two-key map through a float driver into one parameter of a test entity and checks the
// value that arrives there. The action does not compute values itself: it enables, holds and
// disables the driver, which reads the clock and writes the target. While playing, the action is
// registered with the universe as an event handler, and the end event makes it stop. At runs one
// tick in the order clock, driver, events, so a stop caused by the end is already visible when it
// returns. The stream tests add a mapped driver address, so that a copied action finds the same
// driver.
constexpr int32_t kValueParam = 7001;

// The driven entity: one float.
class CZDrivenValue : public CZDataMap {
  ZDECLARE_CLASS_ID(9911, CZDataMap)

 public:
  // This and the two accessors below answer only for kValueParam and pass other IDs to the base
  // class. The space argument plays no part for the entity's own value.
  uint32_t GetParamType(int32_t nParamID) override {
    return nParamID == kValueParam ? kZValueFloat : CZDataMap::GetParamType(nParamID);
  }
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override {
    return nParamID == kValueParam ? m_fValue : CZDataMap::GetParamFloat(nParamID, nSpace);
  }
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override {
    if (nParamID == kValueParam)
      m_fValue = fValue;
    else
      CZDataMap::SetParamFloat(nParamID, nSpace, fValue);
  }
  // Starts outside the map's values of 0 to 10, so a target that was never written can be told
  // from one driven to 0.
  float m_fValue = -1.0f;
};

// Keeps the handlers and delivers posted events at the end of a tick, as the framework does.
class CZPlayUniverse : public CZEventUniverse {
 public:
  // Duplicates are kept on purpose of counting: an action that registers twice shows up as two
  // entries in m_Handlers.
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    m_Handlers.push_back(pHandler);
    return 7;
  }
  // Removes every entry for the handler and does nothing if it is not in the list.
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    m_Handlers.erase(std::remove(m_Handlers.begin(), m_Handlers.end(), pHandler), m_Handlers.end());
  }
  void PostUniverseEvent(CZEntity* pEntity) override { m_Posted.push_back(pEntity); }
  bool IsHostEventHookActive() override { return m_bPreview; }
  bool IsRunning() override { return true; }
  // The queue is swapped out first, so events posted during delivery wait for the next call
  // instead of changing the vector being walked.
  void Dispatch() {
    std::vector<CZEntity*> posted;
    posted.swap(m_Posted);
    for (CZEntity* pEntity : posted) {
      // Handlers may remove themselves while being called, as the action does when its play ends.
      // Walking a copy keeps the iterators valid; a handler removed midway still gets the current
      // event.
      std::vector<IZUniverseEventHandler*> handlers = m_Handlers;
      for (IZUniverseEventHandler* p : handlers) p->OnUniverseEvent(pEntity);
    }
  }
  std::vector<IZUniverseEventHandler*> m_Handlers;
  std::vector<CZEntity*> m_Posted;
  bool m_bPreview = false;
};

class CZPlayAnimActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's end lies beyond the latest clock time used in these tests, which is 22.
    m_Universe.m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
    // Each key's value equals its time, so the driven value can be read directly as the position
    // in the map: 3 means three units into the play.
    for (float t : {0.0f, 10.0f}) {
      auto* pKey = static_cast<CZAnimKey_Float*>(m_Map.CreateKey());
      pKey->m_nValueMode = kZKeyValueHeld;
      pKey->m_fTime = t;
      pKey->m_fValue = t;
      m_Map.AppendKey(pKey);
    }
    m_Map.UpdateAllTangents();
    m_Driver.SetUniverseMgr(&m_Universe);
    m_Driver.Bind(&m_Map, &m_Target, kValueParam);
    m_Driver.SetTimeSource(&m_Universe.m_Clock, kZParamClockTime);
    m_Driver.SetParamLong(kZParamDriverInterpKind, 0, 1);
    // Enabled just before binding, so that a disabled driver afterwards must be the work of
    // SetDriver.
    m_Driver.SetEnabledFlag(true);
    m_Action.SetUniverseMgr(&m_Universe);
    m_Action.SetDriver(&m_Driver);
  }
  void TearDown() override {
    // The action goes first because it still refers to the driver. The state machine test also
    // calls this between its cases.
    m_Action.Reset();
    m_Driver.Reset();
  }
  // One tick at clock time t: the driver (when enabled), then the posted events.
  float At(float t) {
    m_Universe.m_Clock.SetTime(t);
    // A stopped or paused play leaves the driver disabled, so the target keeps its last value.
    // Events follow the evaluation: at 12 the driver first writes 10, then the end event stops the
    // action.
    if (m_Driver.IsEnabled()) m_Driver.Evaluate();
    m_Universe.Dispatch();
    return m_Target.m_fValue;
  }

  // Members are destroyed in reverse order, so the action goes before the driver, and the driver
  // before the map, target and universe it was bound to.
  CZPlayUniverse m_Universe;
  CZDrivenValue m_Target;
  CZKeyedAnimMap_Float m_Map;
  CZFloatAnimDriver m_Driver;
  CZPlayAnimAction m_Action;
};

TEST_F(CZPlayAnimActionTest, ReadingOrBindingHoldsAndDisablesTheDriver) {
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_TRUE(m_Driver.IsHeld());
  EXPECT_EQ(m_Action.GetClassID(), 182);
  EXPECT_EQ(m_Action.GetChunkTag(), 40102);
  EXPECT_EQ(m_Action.GetData(0), &m_Driver);
  EXPECT_TRUE(m_Action.SupportsPreview());
  EXPECT_TRUE(m_Action.NeedsUpdateAfterStart());
  EXPECT_EQ(m_Action.GetDefaultStopKind(), 1);
  EXPECT_TRUE(m_Action.ReferencesParam(&m_Driver, kZParamAll));
  // The action also answers for what its driver drives, but only for the bound parameter, not for
  // its neighbour.
  EXPECT_TRUE(m_Action.ReferencesParam(&m_Target, kValueParam));
  EXPECT_FALSE(m_Action.ReferencesParam(&m_Target, kValueParam + 1));
  EXPECT_FLOAT_EQ(m_Action.GetDuration(), 10.0f);
}

// Each step: an operation at a clock time, then the driven value at a later tick.
struct SZStep {
  // The operation is applied at fAt and the value is checked at fTick. The name "none" matches no
  // operation, so such a step only lets time pass.
  const char* szOp;
  float fAt;
  float fTick;
  float fValue;
};

TEST_F(CZPlayAnimActionTest, TheStateMachine) {
  // Pausing at 3 and resuming at clock 5 gives 3 + 2 = 5 at clock 7. Resuming backward from 4 at
  // clock 6 gives 4 - 2 = 2 at clock 8. A resume at clock 20 finds a play that began at 0 and is
  // longer than its 10 units, so it starts over and gives 2 at clock 22.
  struct {
    const char* szName;
    std::vector<SZStep> steps;
    // These describe the state after the last step only. Direction outlives the play: it is still
    // forward after the end event.
    bool bRunning, bPaused, bForward;
  } const cases[] = {
      {"pause then resume continues from the held position",
       {{"start", 0, 3, 3}, {"pause", 3, 5, 3}, {"resume", 5, 7, 5}},
       true,
       false,
       true},
      {"resume after stop restarts from the beginning",
       {{"start", 0, 4, 4}, {"stop", 4, 6, 4}, {"resume", 6, 8, 2}},
       true,
       false,
       true},
      {"backward plays from the end toward the start",
       {{"backward", 0, 0, 10}, {"none", 0, 3, 7}},
       true,
       false,
       false},
      {"resume backward on a paused forward play continues backward",
       {{"start", 0, 4, 4}, {"pause", 4, 6, 4}, {"resumebackward", 6, 8, 2}},
       true,
       false,
       false},
      {"resume while playing goes on", {{"start", 0, 3, 3}, {"resume", 3, 5, 5}}, true, false, true},
      {"resume after the play's end restarts",
       {{"start", 0, 3, 3}, {"resume", 20, 22, 2}},
       true,
       false,
       true},
      {"the end event stops the play", {{"start", 0, 5, 5}, {"none", 0, 12, 10}}, false, false, true},
      {"start again after the end plays again",
       {{"start", 0, 12, 10}, {"start", 12, 13, 1}},
       true,
       false,
       true},
      {"go to end and go to start write the map's ends",
       {{"gotoend", 0, 0, 10}, {"gotostart", 0, 0, 0}},
       false,
       false,
       true},
  };
  for (const auto& c : cases) {
    // Resets the action and the driver, so a play or pause left by one case cannot reach the next;
    // SetUp then binds them again.
    TearDown();
    m_Target.m_fValue = -1.0f;
    m_Universe.m_Clock.SetTime(0.0f);
    SetUp();
    for (const SZStep& step : c.steps) {
      // Only the clock moves here, without a tick. In the case that resumes at 20, no end event
      // has arrived yet, so the action itself must notice that the play is over.
      m_Universe.m_Clock.SetTime(step.fAt);
      std::string op = step.szOp;
      if (op == "start") m_Action.Start(0.0f);
      if (op == "backward") m_Action.StartBackward();
      if (op == "pause") m_Action.Pause();
      if (op == "resume") m_Action.Resume();
      if (op == "resumebackward") m_Action.ResumeBackward();
      if (op == "stop") m_Action.Stop();
      if (op == "gotoend") m_Action.GotoEnd();
      if (op == "gotostart") m_Action.GotoStart();
      EXPECT_NEAR(At(step.fTick), step.fValue, 1e-4) << c.szName << ": " << op;
    }
    EXPECT_EQ(m_Action.IsRunning(), c.bRunning) << c.szName;
    EXPECT_EQ(m_Action.IsPaused(), c.bPaused) << c.szName;
    EXPECT_EQ(m_Action.IsForward(), c.bForward) << c.szName;
    // Idle means a disabled driver and no handler; playing means the opposite.
    EXPECT_EQ(m_Driver.IsEnabled(), c.bRunning) << c.szName;
    // The exact count matters: resuming while playing must not register the handler a second time,
    // and stopping must remove it.
    EXPECT_EQ(m_Universe.m_Handlers.size(), c.bRunning ? 1u : 0u) << c.szName;
  }
}

TEST_F(CZPlayAnimActionTest, TheLatenessOfAStartIsCaughtUp) {
  m_Universe.m_Clock.SetTime(2.0f);
  // Being 0.5 late at clock 2.0 means the play counts as begun at 1.5, so the tick at 2.0 already
  // shows position 0.5.
  m_Action.Start(0.5f);
  EXPECT_NEAR(At(2.0f), 0.5f, 1e-4);
}

TEST_F(CZPlayAnimActionTest, ForwardedParameters) {
  struct {
    int32_t nID;
    uint32_t nType;
  } const types[] = {{50014000, 3}, {50014001, 3}, {50014002, 1},
                     {50014003, 2}, {50014004, 2}, {50014006, 1}};
  for (const auto& t : types) EXPECT_EQ(m_Action.GetParamType(t.nID), t.nType) << t.nID;
  // Play parameters live in the driver. A write through the action must be visible there, and
  // reading through the action gives the same value back.
  m_Action.SetParamFloat(kZParamPlaySpeed, 0, 2.0f);
  EXPECT_FLOAT_EQ(m_Driver.GetSpeed(), 2.0f);
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamPlaySpeed, 0), 2.0f);
  m_Action.SetParamLong(kZParamPlayEndMode, 0, 0);
  EXPECT_EQ(m_Action.GetParamLong(kZParamPlayEndMode, 0), m_Driver.GetParamLong(kZParamDriverEndMode, 0));
  EXPECT_FALSE(m_Action.GetParamBool(kZParamPlayKeepDriving));
  m_Action.SetParamBool(kZParamPlayKeepDriving, true);
  // The flag is stored inverted in the driver: to keep driving means not to yield to a
  // manipulator.
  EXPECT_FALSE(m_Driver.YieldsToManipulator());
  EXPECT_TRUE(m_Action.GetParamBool(kZParamPlayKeepDriving));
  EXPECT_TRUE(m_Action.IsParamAnimatable(kZParamPlaySpeed));
}

TEST_F(CZPlayAnimActionTest, WithoutADriverNothingHappensAndTheParametersAnswerNothing) {
  CZPlayAnimAction bare;
  bare.SetUniverseMgr(&m_Universe);
  // A reset action started through its running parameter.
  bare.Reset();
  // Setting the running parameter is a second way to start, and it must cope with a missing driver
  // just as the direct calls below do.
  bare.SetParamBool(kZParamActionRunning, true);
  bare.Start(0.0f);
  bare.StartBackward();
  bare.Resume();
  bare.ResumeBackward();
  bare.Pause();
  bare.GotoEnd();
  bare.Stop();
  EXPECT_FALSE(bare.IsRunning());
  // A handler left behind would be a pointer to a local object that ends with this test.
  EXPECT_TRUE(m_Universe.m_Handlers.empty());
  EXPECT_FLOAT_EQ(bare.GetDuration(), 0.0f);
  EXPECT_EQ(bare.GetTarget(0), nullptr);
  for (int32_t nID : {50014000, 50014001, 50014002, 50014003, 50014004, 50014005}) {
    EXPECT_EQ(bare.GetParamType(nID), 0u) << nID;
    EXPECT_FALSE(bare.IsParamAnimatable(nID));
  }
  // The write is dropped rather than remembered, so reading gives 0 and not 3.
  bare.SetParamFloat(kZParamPlaySpeed, 0, 3.0f);
  EXPECT_FLOAT_EQ(bare.GetParamFloat(kZParamPlaySpeed, 0), 0.0f);
  bare.OnUniverseEvent(nullptr);
}

TEST_F(CZPlayAnimActionTest, APreviewStartSavesTheValueAndRestoreWritesItBackOnce) {
  // 42 lies outside the map's values, so finding it again after the play can only come from the
  // restore.
  m_Target.m_fValue = 42.0f;
  m_Universe.m_bPreview = true;
  // The value is saved by Start, so the preview flag must be set before this call and the target
  // must still be untouched.
  m_Action.Start(0.0f);
  EXPECT_TRUE(m_Action.HasSavedValue());
  EXPECT_NEAR(At(6.0f), 6.0f, 1e-4);
  // Stopping does not write the old value back; that takes the separate restore call, which finds
  // the saved value still there.
  m_Action.Stop();
  m_Action.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 42.0f);
  EXPECT_FALSE(m_Action.HasSavedValue());
  // The first restore used up the saved value, so a second one must leave a newer value of 7
  // alone.
  m_Target.m_fValue = 7.0f;
  m_Action.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 7.0f);
  // Outside preview nothing is saved.
  m_Universe.m_bPreview = false;
  m_Action.Start(0.0f);
  EXPECT_FALSE(m_Action.HasSavedValue());
}

// ---- Stream ----

class CZPlayAnimActionStreamTest : public CZPlayAnimActionTest {
 protected:
  // Data and references go into one buffer in this order, and Read takes them back in the same
  // order. The version and mode must match on both sides unless a test means to differ. Failures
  // are noted with EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<uint8_t> Write(CZPlayAnimAction& action, int16_t nMajor, int16_t nMinor, int16_t nBuild,
                             int32_t nMode) {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, nMajor, nMinor, nBuild);
    out.SetStreamMode(nMode);
    EXPECT_GE(action.WriteData(out), 0);
    EXPECT_GE(action.WriteReferences(out), 0);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  }
  // Returns a negative result on failure, and reads references only if the data was read. The
  // universe is set first so that the driver's address can be resolved.
  int Read(CZPlayAnimAction& action, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
           int16_t nBuild, int32_t nMode) {
    CZWorldStreamReader reader(bytes, nMajor, nMinor, nBuild);
    reader.Stream().SetStreamMode(nMode);
    action.SetUniverseMgr(&m_Universe);
    int nResult = action.ReadData(reader.Stream());
    if (nResult >= 0) nResult = action.ReadReferences(reader.Stream());
    // Recorded on failure too; after a good read, 0 shows that the whole stream was consumed.
    m_nLeft = reader.Stream().GetBytesLeft();
    return nResult;
  }
  void SetUp() override {
    CZPlayAnimActionTest::SetUp();
    // The driver is written as an address, and the mapping lets the reading action find this same
    // driver.
    m_Driver.SetStreamAddress(0x00050001);
    m_Universe.MapAddress(0x00050001, &m_Driver);
  }
  int64_t m_nLeft = 0;
};

TEST_F(CZPlayAnimActionStreamTest, TheSavedValueTravelsOnlyInModeOne) {
  m_Target.m_fValue = 3.5f;
  m_Universe.m_bPreview = true;
  m_Action.Start(0.0f);
  // The saved value survives the stop, so it is still there to be written. No tick ran, so the
  // target still holds 3.5.
  m_Action.Stop();
  std::vector<uint8_t> withState = Write(m_Action, 5, 0, 94, 1);
  std::vector<uint8_t> plain = Write(m_Action, 5, 0, 94, 2);
  EXPECT_GT(withState.size(), plain.size());
  CZPlayAnimAction copy;
  ASSERT_GE(Read(copy, withState, 5, 0, 94, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_TRUE(copy.HasSavedValue());
  EXPECT_EQ(copy.GetDriver(), &m_Driver);
  // Overwritten before the restore, so 3.5 can only come from the value that travelled in the
  // stream.
  m_Target.m_fValue = 9.0f;
  copy.RestoreSavedState();
  EXPECT_FLOAT_EQ(m_Target.m_fValue, 3.5f);
  copy.Reset();
  CZPlayAnimAction other;
  ASSERT_GE(Read(other, plain, 5, 0, 94, 2), 0);
  EXPECT_FALSE(other.HasSavedValue());
  other.Reset();
  // Tries each proper prefix, from no bytes to all but the last. None may be accepted, so a stream
  // that lost its end is never taken as complete.
  for (size_t n = 0; n < withState.size(); ++n) {
    CZPlayAnimAction cut;
    EXPECT_LT(
        Read(cut, std::vector<uint8_t>(withState.begin(), withState.begin() + static_cast<std::ptrdiff_t>(n)),
             5, 0, 94, 1),
        0)
        << n;
    cut.Reset();
  }
}

TEST_F(CZPlayAnimActionStreamTest, AnOldStreamWithEndModesZeroPlaysOnce) {
  // Written while the action still has its driver, since the reset below lets go of it.
  std::vector<uint8_t> bytes = Write(m_Action, 1, 0, 831, 2);
  m_Driver.SetPreExtrapolation(0);
  m_Driver.SetPostExtrapolation(0);
  // Enabled on purpose, so the later check shows that reading an action disables its driver, just
  // as SetDriver does.
  m_Driver.SetEnabledFlag(true);
  m_Action.Reset();
  CZPlayAnimAction old;
  ASSERT_GE(Read(old, bytes, 1, 0, 831, 2), 0);
  // Reading as build 831 turns the stored end modes of 0 into 5. The play then runs once: position
  // 4 at clock 4, held at 10 at clock 12, and stopped.
  EXPECT_EQ(m_Driver.GetPreExtrapolation(), 5);
  EXPECT_EQ(m_Driver.GetPostExtrapolation(), 5);
  EXPECT_FALSE(m_Driver.IsEnabled());
  m_Universe.m_Clock.SetTime(0.0f);
  old.Start(0.0f);
  EXPECT_NEAR(At(4.0f), 4.0f, 1e-4);
  EXPECT_NEAR(At(12.0f), 10.0f, 1e-4);
  EXPECT_FALSE(old.IsRunning());
  old.Reset();
  // A newer stream keeps the stored modes.
  m_Driver.SetPostExtrapolation(0);
  CZPlayAnimAction newer;
  // The same bytes are read as build 832, so only the version number differs. From that build on,
  // a mode of 0 is left as it is.
  ASSERT_GE(Read(newer, bytes, 1, 0, 832, 2), 0);
  EXPECT_EQ(m_Driver.GetPostExtrapolation(), 0);
  newer.Reset();
}

}  // namespace
