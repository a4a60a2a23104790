/*
 * Drives a queue that turns the actions hanging on a time sensor into start and stop items sorted
 * by time, and fires those the clock has passed. Each test adds its actions first, binds the
 * queue, and then moves the clock and runs it. Three observers share the result: the actions write
 * to one event log, the scheduler notes the clock time of each evaluation, and the queue exposes
 * its items. A first run at time 0 usually builds the list without firing, so logs are cleared
 * after it when just the later step matters.
 */
#include "CZTimedActionQueue.h"

#include <gtest/gtest.h>

#include <memory>

#include "CZInteractionMgr.h"
#include "CZSensorEventPort.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Samples the clock and the suspension state at the moment of each evaluation, which reveals where
// the queue had moved the clock in between. m_pClock must be set before the first evaluation.
class CZCountingScheduler : public IZTimedQueueScheduler {
 public:
  int Evaluate() override {
    m_Times.push_back(m_pClock->GetTime());
    m_Suspended.push_back(m_nSuspended > 0);
    return 7;
  }
  bool HasActiveManipulator() override { return m_bManipulator; }
  bool IsManipulationSuspended() override { return m_nSuspended > 0; }
  // Suspension is counted instead of flagged, so an unbalanced pair leaves a non-zero count
  // behind.
  void SuspendManipulation() override { ++m_nSuspended; }
  void ResumeManipulation() override { --m_nSuspended; }
  CZClock* m_pClock = nullptr;
  std::vector<float> m_Times;
  std::vector<bool> m_Suspended;
  bool m_bManipulator = false;
  int m_nSuspended = 0;
};

// Differs from its base in the class ID alone, which is enough for the queue to treat its end
// differently.
class CZRecSoundAction : public CZRecAction {
  ZDECLARE_CLASS_ID(176, CZRecAction)

 public:
  using CZRecAction::CZRecAction;
};

class TimedQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the tests a 20 second range; end items are clamped against this value when the list is
    // built.
    Clock().SetParamFloat(kZParamClockEnd, 0, 20.0f);
    Clock().SetTime(0.0f);
    m_Scheduler.m_pClock = &Clock();
    m_Inter.Bind(&m_Universe);
    m_Inter.AddSensor(&m_Time);
  }
  void TearDown() override {
    // Goes from user to used: the queue first, then the manager, the sensor and finally the
    // actions.
    m_Queue.Release();
    m_Inter.Clear();
    m_Time.Reset();
    for (auto& p : m_Actions) p->Reset();
  }
  CZClock& Clock() { return m_Universe.m_Clock; }
  // An action started by the time sensor at fTime.
  template <class T = CZRecAction>
  T* AddActionAt(const char* szName, float fTime, float fDuration = 0.0f) {
    // The fixture owns the action through the base type; the cast back to T is valid because this
    // very line created it.
    m_Actions.push_back(std::make_unique<T>(&m_Log, szName));
    T* pAction = static_cast<T*>(m_Actions.back().get());
    pAction->m_fDuration = fDuration;
    int nPort = -1;
    // Reuses the port of an equal time, so two actions at 3.0 share one port. Exact float
    // comparison works because the tests pass the same literals.
    for (int i = 0; i < m_Time.GetTimeCount(); ++i)
      if (m_Time.GetTime(i) == fTime) nPort = i;
    if (nPort < 0) nPort = m_Time.AddPortAt(fTime);
    m_Time.GetEventPort(nPort)->CreateTrigger(pAction);
    return pAction;
  }
  void RunAt(float fTime) {
    Clock().SetTime(fTime);
    m_Queue.Run();
  }

  ZEventLog m_Log;
  CZEventUniverse m_Universe;
  CZFakeTimeSensor m_Time;
  std::vector<std::unique_ptr<CZRecAction>> m_Actions;
  CZCountingScheduler m_Scheduler;
  CZInteractionMgr m_Inter;
  CZTimedActionQueue m_Queue;
};

TEST_F(TimedQueueTest, ScrubbingBackRestoresThenReplaysForward) {
  AddActionAt("a1", 1.0f);
  AddActionAt("a5", 5.0f);
  AddActionAt("a8", 8.0f);
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  EXPECT_TRUE(m_Log.empty());
  EXPECT_EQ(m_Queue.GetItemCount(), 3);
  RunAt(10.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"a1:start", "a5:start", "a8:start"}));
  m_Log.clear();
  // Going back undoes everything fired, latest first, even a1, whose time of 1 lies before the
  // target. The list is then replayed from its beginning up to 2, which starts a1 again.
  RunAt(2.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"a8:stop", "a8:restore", "a5:stop", "a5:restore", "a1:stop", "a1:restore",
                              "a1:start"}));
  // The clock ends where the host put it.
  EXPECT_FLOAT_EQ(Clock().GetTime(), 2.0f);
  EXPECT_FLOAT_EQ(m_Queue.GetLastTime(), 2.0f);
}

TEST_F(TimedQueueTest, EndItemsAreClampedToTheClockEnd) {
  Clock().SetParamFloat(kZParamClockEnd, 0, 120.0f);
  AddActionAt("long", 118.0f, 5.0f);
  AddActionAt("short", 10.0f, 1.0f);
  CZRecAction* pPlain = AddActionAt("plain", 12.0f);
  // Without preview an action gets no items, so two actions with a duration give four: two starts
  // and two ends.
  pPlain->m_bPreview = false;
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  m_Queue.Run();
  struct Expected {
    float fTime;
    bool bStart;
  };
  // The end of "long" would be 118 + 5 = 123 and is cut to 120; that of "short" is 10 + 1 = 11.
  // The order is by time, although "long" was added first.
  const Expected expected[] = {{10.0f, true}, {11.0f, false}, {118.0f, true}, {120.0f, false}};
  ASSERT_EQ(m_Queue.GetItemCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(m_Queue.GetItem(i)->m_fTime, expected[i].fTime) << i;
    EXPECT_EQ(m_Queue.GetItem(i)->m_bStart, expected[i].bStart) << i;
  }
}

TEST_F(TimedQueueTest, ItemsOfOneTimeEvaluateOnceAfterAll) {
  CZRecAction* pA = AddActionAt("a", 3.0f);
  CZRecAction* pB = AddActionAt("b", 3.0f);
  // The flag requests the evaluation after the starts. The next test leaves it unset and sees just
  // the one before the start and the one on returning the clock.
  pA->m_bNeedsUpdate = pB->m_bNeedsUpdate = true;
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  m_Scheduler.m_Times.clear();
  RunAt(3.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"a:start", "b:start"}));
  // Once before the first start, once after both; none to return to 3.
  EXPECT_EQ(m_Scheduler.m_Times, (std::vector<float>{3.0f, 3.0f}));
}

TEST_F(TimedQueueTest, FiringReturnsTheClockToWhereItWas) {
  AddActionAt("a", 2.0f);
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  m_Scheduler.m_Times.clear();
  RunAt(6.0f);
  EXPECT_EQ(m_Scheduler.m_Times, (std::vector<float>{2.0f, 6.0f}));
  // Standing still only evaluates.
  m_Scheduler.m_Times.clear();
  m_Log.clear();
  RunAt(6.0f);
  EXPECT_TRUE(m_Log.empty());
  EXPECT_EQ(m_Scheduler.m_Times, (std::vector<float>{6.0f}));
}

TEST_F(TimedQueueTest, SoundsStopAtTheirEndOthersEndByThemselves) {
  // Both would end at 1 + 2 = 3, which the run to 4 passes, but the log shows a stop for the sound
  // alone.
  AddActionAt<CZRecSoundAction>("sound", 1.0f, 2.0f);
  AddActionAt("anim", 1.0f, 2.0f);
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  RunAt(4.0f);
  EXPECT_EQ(m_Log, (ZEventLog{"sound:start", "anim:start", "sound:stop"}));
}

TEST_F(TimedQueueTest, ManipulationIsSuspendedWhileFiring) {
  AddActionAt("a", 1.0f);
  // Suspension applies only with a manipulator active, so the flag is set before anything runs.
  m_Scheduler.m_bManipulator = true;
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  m_Scheduler.m_Suspended.clear();
  RunAt(2.0f);
  EXPECT_EQ(m_Scheduler.m_nSuspended, 0);
  // The start's evaluation runs suspended; the return to 2 s runs with the manipulator.
  EXPECT_EQ(m_Scheduler.m_Suspended, (std::vector<bool>{true, false}));
  EXPECT_EQ(m_Log, (ZEventLog{"a:start"}));
}

TEST_F(TimedQueueTest, DeletedActionRebuildsAndRestoresThePreviousList) {
  AddActionAt("a", 1.0f);
  AddActionAt("b", 2.0f);
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  RunAt(5.0f);
  m_Log.clear();
  // Deletion cuts the links to the action; its trigger goes with it.
  m_Time.GetEventPort(0)->RemoveTriggerOf(m_Actions[0].get());
  m_Actions[0]->Reset();
  // The time is unchanged, so the activity comes from the rebuild alone. What the old list had
  // fired is undone, leaving out the deleted action, and the new list is replayed up to 5.
  RunAt(5.0f);
  EXPECT_EQ(m_Queue.GetItemCount(), 1);
  EXPECT_EQ(m_Log, (ZEventLog{"b:stop", "b:restore", "b:start"}));
}

TEST_F(TimedQueueTest, ClearMakesTheNextRunRebuild) {
  AddActionAt("a", 1.0f);
  m_Queue.Bind(&m_Inter, &m_Scheduler, &Clock());
  RunAt(0.0f);
  // Drops the items but keeps the binding: the next run rebuilds without another Bind, even at an
  // unchanged time.
  m_Queue.Clear();
  EXPECT_TRUE(m_Queue.IsDirty());
  EXPECT_EQ(m_Queue.GetItemCount(), 0);
  RunAt(0.0f);
  EXPECT_EQ(m_Queue.GetItemCount(), 1);
}

}  // namespace
