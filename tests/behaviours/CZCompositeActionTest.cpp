// The composite action: its four selection modes, delayed firing through the
// framework's trigger scheduling, its duration, trigger removal, the guard
// against synchronous recursion, and its stream form.
#include "CZCompositeAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZOStream.h"
#include "CZSensorEventPort.h"
#include "CZTestFrameworkPlatform.h"
#include "CZTimedActionQueue.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZSensorTestFixture.h"

namespace {

// Records what the composites hand to the framework's scheduling.
class CZSchedulingUniverse : public CZEventUniverse {
 public:
  struct SZScheduled {
    CZActionTrigger* m_pTrigger;
    bool m_bOn;
    float m_fDelay;
  };
  // Only records the request and fires nothing, so time never passes by itself here; a test that
  // wants a delayed trigger to come due calls FireOn on the recorded one.
  void ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelay) override {
    m_Scheduled.push_back({pTrigger, bOn, fDelay});
  }
  std::vector<SZScheduled> m_Scheduled;
};

// The three actions write to one shared log as name:start or name:stop, so tests can compare the
// order of events across actions as well as their number.
class CZCompositeActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Composite.SetUniverseMgr(&m_Universe);
    for (const char* szName : {"a", "b", "c"}) {
      m_Actions.emplace_back(new CZEdgeAction(&m_Log, szName));
      m_Actions.back()->SetUniverseMgr(&m_Universe);
    }
  }
  void TearDown() override {
    // The composite lets go of its triggers first, while the actions they point to still exist;
    // the actions are reset afterwards.
    m_Composite.Reset();
    for (auto& p : m_Actions) p->Reset();
  }
  void AddAll(int n = 3) {
    // A failed assertion leaves only this helper, not the test that called it.
    for (int i = 0; i < n; ++i) ASSERT_NE(m_Composite.AddSubAction(m_Actions[i].get()), nullptr);
  }
  // The names of the actions the starts reached, "-" for a start that reached none.
  std::vector<std::string> Starts(int nCount) { return Starts(m_Composite, nCount); }
  // Clears the log before each start and keeps only the first event's name, the text before the
  // colon. Afterwards the log holds just the last start's events, and the composite's index has
  // moved on as the mode demands.
  std::vector<std::string> Starts(CZCompositeAction& composite, int nCount) {
    std::vector<std::string> out;
    for (int i = 0; i < nCount; ++i) {
      m_Log.clear();
      composite.Start(0.0f);
      out.push_back(m_Log.empty() ? "-" : m_Log[0].substr(0, m_Log[0].find(':')));
    }
    return out;
  }

  ZEventLog m_Log;
  CZSchedulingUniverse m_Universe;
  std::vector<std::unique_ptr<CZEdgeAction>> m_Actions;
  CZCompositeAction m_Composite;  // after the actions: it goes first
};

TEST_F(CZCompositeActionTest, ClassAndDefaults) {
  EXPECT_EQ(m_Composite.GetClassID(), 175);
  EXPECT_TRUE(m_Composite.IsKindOf(173) && m_Composite.IsKindOf(5) && m_Composite.IsKindOf(4));
  EXPECT_EQ(m_Composite.GetChunkTag(), 40134);
  EXPECT_EQ(m_Composite.GetChunkVersion(), 40135);
  EXPECT_TRUE(m_Composite.IsComposite());
  EXPECT_TRUE(m_Composite.SupportsPreview());
  EXPECT_EQ(m_Composite.GetDefaultEdgeMode(), 1);
  EXPECT_EQ(m_Composite.GetDefaultStopKind(), 2);
  EXPECT_TRUE(m_Composite.IsStopKindAllowed(2));
  EXPECT_FALSE(m_Composite.IsStopKindAllowed(1));
  EXPECT_FALSE(m_Composite.IsStartKindAllowed(2));
  EXPECT_EQ(m_Composite.GetCompositeAction(), &m_Composite);
  EXPECT_FALSE(m_Composite.IsEventPort());
  EXPECT_EQ(m_Composite.GetSensor(), nullptr);
  EXPECT_EQ(m_Composite.GetParamType(kZParamCompositeMode), 3u);
  // Through the parameter, values outside 1 to 4 end up as mode 1. The stream behaves differently:
  // the round-trip test below shows a stored 9 being kept.
  for (int32_t nMode : {0, 5, -1}) {
    m_Composite.SetParamLong(kZParamCompositeMode, 0, nMode);
    EXPECT_EQ(m_Composite.GetParamLong(kZParamCompositeMode, 0), 1);
  }
}

TEST_F(CZCompositeActionTest, TheModeTable) {
  // Each row gives the mode, the number of triggers, the name reached by each start, and the index
  // left behind. In mode 3 the index stays at 2 once c has fired; in mode 4 five starts visit 0,
  // 1, 2, 0, 1, which leaves 1. An empty composite stays at -1.
  struct {
    int32_t nMode;
    int nTriggers;
    std::vector<std::string> expected;
    int32_t nIndexAfter;
  } const cases[] = {
      {3, 3, {"a", "b", "c", "-", "-"}, 2},  // sequence: then nothing, for ever
      {4, 3, {"a", "b", "c", "a", "b"}, 1},  // cycle wraps
      {2, 1, {"a", "a", "a"}, 0},            // random with one trigger
      {1, 0, {"-", "-"}, -1},                // empty: nothing, in every mode
      {2, 0, {"-"}, -1},
      {3, 0, {"-"}, -1},
      {4, 0, {"-"}, -1},
  };
  for (const auto& c : cases) {
    CZCompositeAction composite;
    composite.SetUniverseMgr(&m_Universe);
    for (int i = 0; i < c.nTriggers; ++i) composite.AddSubAction(m_Actions[i].get());
    composite.SetParamLong(kZParamCompositeMode, 0, c.nMode);
    EXPECT_EQ(Starts(composite, static_cast<int>(c.expected.size())), c.expected) << c.nMode;
    EXPECT_EQ(composite.GetCurrentIndex(), c.nIndexAfter) << c.nMode;
    // The fixture's actions outlive this local composite, so its triggers must be taken off them
    // before it goes out of scope.
    composite.Reset();
  }
  // Mode 1 fires every trigger, start and stop alike.
  AddAll();
  m_Log.clear();
  m_Composite.Start(0.0f);
  m_Composite.Stop();
  EXPECT_EQ(m_Log, (ZEventLog{"a:start", "b:start", "c:start", "a:stop", "b:stop", "c:stop"}));
  // Firing all triggers selects none of them, so the index keeps its initial -1.
  EXPECT_EQ(m_Composite.GetCurrentIndex(), -1);
}

// In sequence mode a stop moves the index just as a start does: start takes index 0, stop index 1,
// and the next start index 2. The stop therefore reaches b, although a was the one started.
TEST_F(CZCompositeActionTest, StopMakesTheSameSelectionAsAStart) {
  AddAll();
  m_Composite.SetParamLong(kZParamCompositeMode, 0, 3);
  m_Composite.Start(0.0f);
  m_Composite.Stop();
  m_Composite.Start(0.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"a:start", "b:stop", "c:start"}));
}

// The expected shares are those of a uniform value between 0 and 2 rounded to the nearest index:
// index 0 gets a stretch of 0.5, index 1 a stretch of 1 and index 2 again 0.5, hence 25, 50 and 25
// percent. An evenly spread choice would give a third each and fail.
TEST_F(CZCompositeActionTest, RandomKeepsTheRoundingOfStoredWorlds) {
  // With three triggers the two ends are each half as likely as the middle.
  AddAll();
  m_Composite.SetParamLong(kZParamCompositeMode, 0, 2);
  srand(12345);
  int counts[3] = {0, 0, 0};
  const int nDraws = 40000;
  for (int i = 0; i < nDraws; ++i) {
    m_Composite.Start(0.0f);
    int nIndex = m_Composite.GetCurrentIndex();
    ASSERT_TRUE(nIndex >= 0 && nIndex < 3);
    ++counts[nIndex];
  }
  // With 40000 draws the standard deviation of a share is at most 0.0025, so a tolerance of 0.02
  // leaves eight of them, yet still tells 0.25 from a third.
  EXPECT_NEAR(counts[0] / static_cast<double>(nDraws), 0.25, 0.02);
  EXPECT_NEAR(counts[1] / static_cast<double>(nDraws), 0.50, 0.02);
  EXPECT_NEAR(counts[2] / static_cast<double>(nDraws), 0.25, 0.02);
}

// A start that comes late uses up part of the delay. With a delay of 0.5, a lateness of 0.2 leaves
// 0.3 to schedule, while a lateness of 0.7 exceeds the delay, so the action fires at once and is
// told it is 0.2 late.
TEST_F(CZCompositeActionTest, DelaysAreScheduledOrFiredWithTheRemainingLateness) {
  CZActionTrigger* pTrigger = m_Composite.AddSubAction(m_Actions[0].get());
  pTrigger->SetParamFloat(kZParamTriggerDelay, 0, 0.5f);
  m_Composite.Start(0.2f);
  ASSERT_EQ(m_Universe.m_Scheduled.size(), 1u);
  EXPECT_EQ(m_Universe.m_Scheduled[0].m_pTrigger, pTrigger);
  EXPECT_TRUE(m_Universe.m_Scheduled[0].m_bOn);
  EXPECT_FLOAT_EQ(m_Universe.m_Scheduled[0].m_fDelay, 0.3f);
  EXPECT_TRUE(m_Log.empty());
  m_Composite.Start(0.7f);
  EXPECT_EQ(m_Log, (ZEventLog{"a:start"}));
  EXPECT_FLOAT_EQ(m_Actions[0]->m_fLateness, 0.2f);
  // A stop is never late: the delay is scheduled whole.
  m_Composite.Stop();
  // The count is 2, not 3, because the start at 0.7 fired directly and scheduled nothing.
  ASSERT_EQ(m_Universe.m_Scheduled.size(), 2u);
  EXPECT_FALSE(m_Universe.m_Scheduled[1].m_bOn);
  EXPECT_FLOAT_EQ(m_Universe.m_Scheduled[1].m_fDelay, 0.5f);
}

// The duration is the latest end among the triggers, each end being delay plus action duration,
// and never below zero. First a ends at 1 + 2 = 3 and b at 4, giving 4; then a ends at 1 + 5 = 6.
// With durations of -9 the ends are -8 and -5, which gives 0.
TEST_F(CZCompositeActionTest, DurationAndRunning) {
  m_Composite.AddSubAction(m_Actions[0].get())->SetParamFloat(kZParamTriggerDelay, 0, 1.0f);
  m_Composite.AddSubAction(m_Actions[1].get())->SetParamFloat(kZParamTriggerDelay, 0, 4.0f);
  m_Actions[0]->m_fDuration = 2.0f;
  EXPECT_FLOAT_EQ(m_Composite.GetDuration(), 4.0f);
  m_Actions[0]->m_fDuration = 5.0f;
  EXPECT_FLOAT_EQ(m_Composite.GetDuration(), 6.0f);
  m_Actions[0]->m_fDuration = -9.0f;
  m_Actions[1]->m_fDuration = -9.0f;
  EXPECT_FLOAT_EQ(m_Composite.GetDuration(), 0.0f);
  EXPECT_FALSE(m_Composite.IsRunning());
  // One running sub-action is enough to make the composite count as running.
  m_Actions[1]->m_bRunning = true;
  EXPECT_TRUE(m_Composite.IsRunning());
}

TEST_F(CZCompositeActionTest, RemovingATriggerKeepsTheCurrentIndex) {
  AddAll();
  m_Composite.SetParamLong(kZParamCompositeMode, 0, 4);
  // Three starts in cycle mode leave the index on the last trigger, which is the one removed next.
  // The index then points past the end until the following start wraps it.
  Starts(3);
  ASSERT_EQ(m_Composite.GetCurrentIndex(), 2);
  EXPECT_EQ(m_Actions[2]->GetCompositeCount(), 1);
  m_Composite.RemoveTriggerAt(2);
  EXPECT_EQ(m_Actions[2]->GetCompositeCount(), 0);
  EXPECT_EQ(m_Actions[2]->GetTriggerCount(), 0);
  EXPECT_EQ(m_Composite.GetSubTriggerCount(), 2);
  EXPECT_EQ(Starts(1), (std::vector<std::string>{"b"}));  // (2 + 1) mod 2
  // An action leaving its composites takes its triggers with it.
  EXPECT_EQ(m_Composite.IndexOfAction(m_Actions[1].get()), 1);
  // Resetting a removes its trigger from the composite, so b moves down from index 1 to 0.
  m_Actions[0]->Reset();
  EXPECT_EQ(m_Composite.GetSubTriggerCount(), 1);
  EXPECT_EQ(m_Composite.IndexOfAction(m_Actions[1].get()), 0);
  EXPECT_EQ(m_Composite.IndexOfAction(m_Actions[0].get()), -1);
}

TEST_F(CZCompositeActionTest, ASynchronousRestartReturnsAndADelayedSelfTriggerStillLoops) {
  // a -> inner -> outer: starting outer again while it fires returns at once.
  CZCompositeAction inner;
  inner.SetUniverseMgr(&m_Universe);
  m_Composite.AddSubAction(m_Actions[0].get());
  m_Composite.AddSubAction(&inner);
  inner.AddSubAction(&m_Composite);
  inner.AddSubAction(m_Actions[1].get());
  // The outer composite fires a, then inner; inner tries the outer one, which is still firing and
  // returns at once, and then goes on to b. The cycle thus costs inner none of its remaining
  // triggers.
  m_Composite.Start(0.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"a:start", "b:start"}));
  // Walks through the cycle end too.
  EXPECT_TRUE(m_Composite.IsRunning());
  EXPECT_FLOAT_EQ(m_Composite.GetDuration(), 0.0f);
  // Breaks the cycle and takes inner out of the outer composite before the second half, which
  // leaves a as the only other trigger there.
  inner.Reset();
  // A trigger on itself with a delay goes through the schedule and fires again when due.
  m_Log.clear();
  CZActionTrigger* pSelf = m_Composite.AddSubAction(&m_Composite);
  pSelf->SetParamFloat(kZParamTriggerDelay, 0, 1.0f);
  m_Composite.Start(0.0f);
  ASSERT_EQ(m_Universe.m_Scheduled.size(), 1u);
  // Firing the recorded trigger by hand stands for its delay running out. The composite starts
  // again, logs a second a:start and schedules its own trigger once more, so the record grows to
  // two.
  EXPECT_TRUE(m_Universe.m_Scheduled[0].m_pTrigger->FireOn(0.0f));
  EXPECT_EQ(m_Universe.m_Scheduled.size(), 2u);
  EXPECT_EQ(m_Log, (ZEventLog{"a:start", "a:start"}));
}

// ---- Stream ----

TEST_F(CZCompositeActionTest, StreamRoundTripAndDamagedRecords) {
  const int32_t kAddresses[] = {0x00040001, 0x00040002, 0x00040003};
  for (int i = 0; i < 3; ++i) {
    m_Actions[i]->SetStreamAddress(kAddresses[i]);
    // The stream refers to actions by address, so each address is mapped to its live action for
    // the copy to find it again.
    m_Universe.MapAddress(kAddresses[i], m_Actions[i].get());
  }
  AddAll();
  m_Composite.GetSubTriggerAt(1)->SetParamFloat(kZParamTriggerDelay, 0, 0.5f);
  m_Composite.SetParamLong(kZParamCompositeMode, 0, 4);
  // Two starts in cycle mode move the index to 1, a value other than the initial -1, so the copy
  // shows that the index is stored.
  Starts(2);
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_GE(m_Composite.WriteData(out), 0);
  ASSERT_GE(m_Composite.WriteReferences(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  // Reads in the order of writing, data before references, and skips the references when the data
  // fails. The reader gets the same 5, 0, 94 that prepared the output.
  auto read = [&](const std::vector<uint8_t>& b, CZCompositeAction& copy) {
    CZWorldStreamReader reader(b, 5, 0, 94);
    copy.SetUniverseMgr(&m_Universe);
    int nResult = copy.ReadData(reader.Stream());
    if (nResult >= 0) nResult = copy.ReadReferences(reader.Stream());
    return nResult;
  };
  {
    CZCompositeAction copy;
    ASSERT_GE(read(bytes, copy), 0);
    EXPECT_EQ(copy.GetMode(), 4);
    EXPECT_EQ(copy.GetCurrentIndex(), 1);
    ASSERT_EQ(copy.GetSubTriggerCount(), 3);
    EXPECT_EQ(copy.GetSubTriggerAt(2)->GetAction(), m_Actions[2].get());
    EXPECT_FLOAT_EQ(copy.GetSubTriggerAt(1)->GetDelay(), 0.5f);
    // The original and the copy now both hold c, so it counts two composites; resetting the copy
    // must give back only the copy's share.
    EXPECT_EQ(m_Actions[2]->GetCompositeCount(), 2);
    EXPECT_EQ(copy.GetSubTriggerAt(0)->GetSource(), static_cast<IZActionTriggerSrc*>(&copy));
    copy.Reset();
    EXPECT_EQ(m_Actions[2]->GetCompositeCount(), 1);
    EXPECT_EQ(m_Actions[2]->GetTriggerCount(), 1);
  }
  // A stored mode outside 1-4 is kept and fires nothing.
  {
    std::vector<uint8_t> odd = bytes;
    // The offset counts back from the end over three trigger records of 24 bytes and nine more
    // bytes. The assertion checks that the mode 4 is really found there, so a changed layout stops
    // the test instead of damaging some other field.
    size_t nModeAt = bytes.size() - 4 - 3 * 24 - 4 - 1;
    ASSERT_EQ(odd[nModeAt], 4);
    odd[nModeAt] = 9;
    CZCompositeAction copy;
    ASSERT_GE(read(odd, copy), 0);
    EXPECT_EQ(copy.GetMode(), 9);
    m_Log.clear();
    copy.Start(0.0f);
    EXPECT_TRUE(m_Log.empty());
    copy.Reset();
  }
  // A stored delay that is not a number counts as none (the trigger's read refuses it;
  // the composite would take it as none as well).
  {
    std::vector<uint8_t> odd = bytes;
    const size_t nDelayAt = bytes.size() - 24 + 12;  // the last trigger's delay
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // The delay sits at an arbitrary byte offset, so it is copied in bytewise rather than written
    // through a float pointer.
    std::memcpy(&odd[nDelayAt], &fNaN, 4);
    CZCompositeAction copy;
    ASSERT_GE(read(odd, copy), 0);
    EXPECT_FALSE(std::isnan(copy.GetSubTriggerAt(2)->GetDelay()));
    m_Log.clear();
    copy.Start(0.7f);  // the cycle's next trigger is the last one
    EXPECT_EQ(m_Log, (ZEventLog{"c:start"}));
    // With no delay to subtract, the whole lateness of 0.7 reaches c. The duration below comes
    // from b alone, whose delay is 0.5.
    EXPECT_FLOAT_EQ(m_Actions[2]->m_fLateness, 0.7f);
    EXPECT_FLOAT_EQ(copy.GetDuration(), 0.5f);
    copy.Reset();
  }
  // Cuts the record at each length short of the full one, and each cut must be reported as an
  // error. The reset then releases whatever a partly read copy had already attached to the
  // actions.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZCompositeAction copy;
    EXPECT_LT(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), copy),
              0)
        << n;
    copy.Reset();
  }
  // After all the copies, failed ones included, only the fixture's composite still holds each
  // action.
  for (auto& p : m_Actions) EXPECT_EQ(p->GetCompositeCount(), 1);
}

// ---- The host's timeline ----

class CZNullQueueScheduler : public IZTimedQueueScheduler {
 public:
  int Evaluate() override { return 7; }
  bool HasActiveManipulator() override { return false; }
  bool IsManipulationSuspended() override { return false; }
  void SuspendManipulation() override {}
  void ResumeManipulation() override {}
};

// The port stands at 1.0, so in mode 1 a starts at 1.0 and b, delayed by 2.0, at 3.0. Mode 3 fires
// a single trigger, so only a appears. The composite's trigger on itself must add no item in
// either case.
TEST_F(CZCompositeActionTest, TheTimelineSchedulesACompositeOfAllTriggersWhole) {
  m_Universe.m_Clock.SetParamFloat(kZParamClockEnd, 0, 20.0f);
  CZFakeTimeSensor time;
  time.SetUniverseMgr(&m_Universe);
  time.AddPortAt(1.0f);
  time.GetEventPort(0)->CreateTrigger(&m_Composite);
  m_Composite.AddSubAction(m_Actions[0].get());
  m_Composite.AddSubAction(m_Actions[1].get())->SetParamFloat(kZParamTriggerDelay, 0, 2.0f);
  // A stream may nest a composite into itself: the walk still ends.
  m_Composite.AddSubAction(&m_Composite);
  CZInteractionMgr inter;
  inter.Bind(&m_Universe);
  inter.AddSensor(&time);
  CZNullQueueScheduler scheduler;
  struct {
    int32_t nMode;
    std::vector<std::pair<std::string, float>> expected;
  } const cases[] = {
      {1, {{"a", 1.0f}, {"b", 3.0f}}},
      {3, {{"a", 1.0f}}},
  };
  for (const auto& c : cases) {
    m_Composite.SetParamLong(kZParamCompositeMode, 0, c.nMode);
    CZTimedActionQueue queue;
    queue.Bind(&inter, &scheduler, &m_Universe.m_Clock);
    queue.Run();
    std::vector<std::pair<std::string, float>> items;
    for (int i = 0; i < queue.GetItemCount(); ++i) {
      const CZActionItem* pItem = queue.GetItem(i);
      // Stop items are passed over, so the expected lists hold starts only.
      if (!pItem->m_bStart) continue;
      // The cast is unchecked and relies on the start items naming edge actions, not the composite
      // itself.
      auto* pAction = static_cast<CZEdgeAction*>(pItem->m_Action.m_pEntity);
      items.push_back({pAction->m_szName, pItem->m_fTime});
    }
    EXPECT_EQ(items, c.expected) << c.nMode;
    queue.Release();
  }
  // The sensor is local while the composite belongs to the fixture, so the interaction manager and
  // the port's trigger let go before the locals end.
  inter.Clear();
  time.Reset();
}

TEST(CZCompositeDeletionTest, DeletingACompositeLeavesItsSubActionsInTheirBehaviour) {
  CZTestFrameworkPlatform platform;
  IZFrameworkPlatform* pOld = ZSetFrameworkPlatform(&platform);
  {
    // The inner scope ends the framework's life while the test platform is still installed; the
    // previous platform is put back only afterwards.
    CZFramework f(false, false);
    f.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZBehavior* pBehavior = f.CreateBehavior();
    f.AddBehavior(pBehavior, 0);
    ZEventLog log;
    CZEdgeAction* pSub = new CZEdgeAction(&log, "sub");
    pSub->SetUniverseMgr(&f);
    f.AddAction(pSub, 0);
    CZCompositeAction* pComposite = new CZCompositeAction();
    pComposite->SetUniverseMgr(&f);
    f.AddAction(pComposite, 0);
    pComposite->AddSubAction(pSub);
    // Adding the tree brings in the sub-action along with the composite, as the next check
    // confirms.
    ASSERT_TRUE(pBehavior->AddActionTree(pComposite));
    EXPECT_TRUE(pSub->GetBehaviors().Contains(pBehavior));
    // Deleting the composite removes the trigger between the two but not the sub-action, which
    // stays in the behaviour and is the one action left in the world.
    f.DeleteAction(pComposite);
    EXPECT_TRUE(pSub->GetBehaviors().Contains(pBehavior));
    EXPECT_EQ(pSub->GetCompositeCount(), 0);
    EXPECT_EQ(pSub->GetTriggerCount(), 0);
    EXPECT_EQ(pWorld->GetActions().GetCount(), 1);
    f.Teardown();
  }
  ZSetFrameworkPlatform(pOld);
}

}  // namespace

namespace {

// A sub-action whose start takes its own trigger out of the composite that fired it.
class CZLeavingAction : public CZEdgeAction {
 public:
  CZLeavingAction(ZEventLog* pLog, CZCompositeAction* pComposite)
      : CZEdgeAction(pLog, "leaving"), m_pComposite(pComposite) {}
  void Start(float fLateness) override {
    CZEdgeAction::Start(fLateness);
    // The index is looked up at the moment of removal, since other removals may have shifted it. A
    // null composite turns the removal off.
    if (m_pComposite) m_pComposite->RemoveTriggerAt(m_pComposite->IndexOfAction(this));
  }
  CZCompositeAction* m_pComposite;
};

}  // namespace

// The leaving action sits at index 0, so removing its trigger moves a and b down one place while
// the composite is still going through its triggers. The next start must still reach an action.
TEST_F(CZCompositeActionTest, ASubActionThatRemovesItsTriggerWhileFiredIsSafe) {
  CZLeavingAction leaving(&m_Log, &m_Composite);
  leaving.SetUniverseMgr(&m_Universe);
  ASSERT_NE(m_Composite.AddSubAction(&leaving), nullptr);
  AddAll(2);
  m_Composite.Start(0.0f);
  EXPECT_EQ(m_Composite.GetSubTriggerCount(), 2);
  EXPECT_EQ(m_Composite.IndexOfAction(&leaving), -1);
  EXPECT_EQ(leaving.GetTriggerCount(), 0);
  m_Log.clear();
  m_Composite.Start(0.0f);
  ASSERT_FALSE(m_Log.empty());
  leaving.m_pComposite = nullptr;
}

namespace {

// Composites chained one inside the next down to a leaf: a chain deeper than
// 64 acts as if it ended at the 64th, and a chain of any length keeps the
// stack small in firing, duration and the running test.
TEST(CZCompositeChainTest, AChainActsAsIfItEndedAtDepth64) {
  struct SZCase {
    int m_nDepth;
    bool m_bReached;
  };
  // The pairs 64 and 65 lie on either side of the limit. The 100000 case would exhaust the stack
  // if each level took a nested call.
  const SZCase cases[] = {{1, true}, {64, true}, {65, false}, {100000, false}};
  for (const SZCase& c : cases) {
    ZEventLog log;
    CZEventUniverse universe;
    CZEdgeAction leaf(&log, "leaf");
    leaf.SetUniverseMgr(&universe);
    // A duration other than zero lets a chain that reaches the leaf be told from one cut short,
    // which reports 0.
    leaf.m_fDuration = 2.0f;
    std::vector<std::unique_ptr<CZCompositeAction>> chain;
    for (int i = 0; i < c.m_nDepth; ++i) {
      chain.emplace_back(new CZCompositeAction());
      chain.back()->SetUniverseMgr(&universe);
      if (i > 0) {
        ASSERT_NE(chain[i - 1]->AddSubAction(chain.back().get()), nullptr);
      }
    }
    ASSERT_NE(chain.back()->AddSubAction(&leaf), nullptr);
    chain.front()->Start(0.0f);
    EXPECT_EQ(log.size(), c.m_bReached ? 1u : 0u) << c.m_nDepth;
    EXPECT_FLOAT_EQ(chain.front()->GetDuration(), c.m_bReached ? 2.0f : 0.0f) << c.m_nDepth;
    EXPECT_EQ(chain.front()->IsRunning(), c.m_bReached) << c.m_nDepth;
    // The chain still fires from further down: the cap counts levels, not composites.
    chain[c.m_nDepth - 1]->Start(0.0f);
    EXPECT_EQ(log.size(), c.m_bReached ? 2u : 1u) << c.m_nDepth;
    // Goes from the innermost composite outwards and then to the leaf, undoing the links while the
    // objects at both ends still exist.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Reset();
    leaf.Reset();
  }
}

}  // namespace
