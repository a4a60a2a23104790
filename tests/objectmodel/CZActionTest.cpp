// The action base: its running parameter, the base answers of the settings
// contract, and the reset that destroys every trigger aimed at the action.

#include <gtest/gtest.h>

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZTypedValue.h"
#include "ZBehaviourTestTypes.h"

namespace {

// Only what the base answers.
class CZBareAction : public CZAction {
  ZDECLARE_CLASS_ID(9110, CZAction)
};

// The base contract, with a default stop kind of its choosing.
class CZUnstoppableAction : public CZAction {
  ZDECLARE_CLASS_ID(9111, CZAction)

 public:
  // Apart from the class id, this override is the one thing that sets the class apart from
  // CZBareAction, so a difference in the allowed trigger modes comes from this answer.
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }
};

TEST(CZActionBaseTest, BaseAnswers) {
  CZBareAction action;
  // An action answers to its own class id and to its ancestors' ids. Id 5 separates it from a
  // trigger, which answers to 4 but not to 5.
  EXPECT_TRUE(action.IsKindOf(173) && action.IsKindOf(5) && action.IsKindOf(4));
  EXPECT_TRUE(action.IsAction());
  EXPECT_FALSE(action.IsSensor() || action.IsBehavior() || action.IsProcessor() || action.IsObject());
  EXPECT_TRUE(action.IsEnabled());
  EXPECT_FALSE(action.IsComposite());
  EXPECT_EQ(action.GetSubTriggerCount(), 0);
  EXPECT_EQ(action.GetSubTriggerAt(0), nullptr);
  EXPECT_FALSE(action.IsEdgeModeAllowed(1));
  EXPECT_TRUE(action.IsStartKindAllowed(1));
  EXPECT_FALSE(action.IsStartKindAllowed(2));
  EXPECT_FALSE(action.IsStopKindAllowed(2));
  EXPECT_EQ(action.GetDefaultEdgeMode(), 1);
  EXPECT_EQ(action.GetDefaultTriggerMode(), 1);
  EXPECT_EQ(action.GetDefaultStartKind(), 1);
  EXPECT_EQ(action.GetDefaultStopKind(), 1);
  EXPECT_TRUE(action.ReferencesParam(nullptr, kZParamAll));
  EXPECT_FALSE(action.ReferencesParam(nullptr, 20000000));
  EXPECT_EQ(action.GetDuration(), 0.0f);
  // The default stop kind is 1 here, so no mode is held back. The next test repeats this loop with
  // kZStopKindNone.
  for (int32_t nMode = 0; nMode <= 8; ++nMode) EXPECT_TRUE(action.IsTriggerModeAllowed(nMode)) << nMode;
}

TEST(CZActionBaseTest, ActionThatCannotStopTakesOnlyStartAndEnableModes) {
  CZUnstoppableAction action;
  for (int32_t nMode = 0; nMode <= 8; ++nMode) {
    // Modes 0, 2, 3 and 4 are refused. Mode 1 stays allowed although its off edge asks for a stop,
    // so the rule is not simply that a mode with a stopping edge is barred.
    bool bAllowed = nMode == 1 || nMode == 5 || nMode == 6 || nMode == 7 || nMode == 8;
    EXPECT_EQ(action.IsTriggerModeAllowed(nMode), bAllowed) << "mode " << nMode;
  }
}

TEST(CZActionBaseTest, RunningParameterIsACommand) {
  CZRecordingAction action;
  EXPECT_EQ(action.GetParamType(kZParamActionRunning), kZValueBool);
  // Writing the parameter acts at once instead of storing a value: true starts the action with a
  // lateness of 0, and false asks for a stop.
  action.SetParamBool(kZParamActionRunning, true);
  EXPECT_EQ(action.LogText(), "Start");
  ASSERT_EQ(action.m_Lateness.size(), 1u);
  EXPECT_EQ(action.m_Lateness[0], 0.0f);
  EXPECT_TRUE(action.IsRunning());
  EXPECT_FALSE(action.GetParamBool(kZParamActionRunning)) << "reads false even while running";

  // The stop permission is consulted on each write, so the same write of false is dropped first
  // and obeyed once the flag is back. The log keeps growing, which is why the final text still
  // opens with Start.
  action.m_bAllowStopKinds = false;
  action.SetParamBool(kZParamActionRunning, false);
  EXPECT_EQ(action.LogText(), "Start") << "no plain stop allowed: nothing";
  action.m_bAllowStopKinds = true;
  action.SetParamBool(kZParamActionRunning, false);
  EXPECT_EQ(action.LogText(), "Start Stop");
}

TEST(CZActionBaseTest, ReaderAndWriterRegistration) {
  CZRecordingAction action;
  CZBareAction entity;
  action.RegisterAsReader(&entity);
  action.RegisterAsWriter(&entity);
  // A second registration adds no second entry and is not counted either: the single unregister
  // below empties the list.
  action.RegisterAsReader(&entity);
  EXPECT_EQ(entity.GetReaderActions().GetCount(), 1);
  EXPECT_EQ(entity.GetWriterActions().GetCount(), 1);
  action.UnregisterAsReader(&entity);
  action.UnregisterAsWriter(&entity);
  EXPECT_EQ(entity.GetReaderActions().GetCount(), 0);
  EXPECT_EQ(entity.GetWriterActions().GetCount(), 0);
}

class CZActionResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Behavior.AddAction(&m_Action);
    m_Behavior.AddSensor(&m_Sensor);
    // Ports are numbered in the order they are added, so "a" is port 0 and "b" is port 1 in the
    // tests below.
    m_Sensor.AddEventPort("a");
    m_Sensor.AddEventPort("b");
  }

  CZBehavior m_Behavior;
  CZRecordingAction m_Action;
  CZRecordingAction m_Other;
  CZTestCompositeAction m_Composite;
  CZRecordingSensor m_Sensor;
};

TEST_F(CZActionResetTest, DestroysEveryTriggerWhoeverOwnsIt) {
  ASSERT_NE(m_Sensor.BindAction(&m_Action, 0), nullptr);
  ASSERT_NE(m_Sensor.BindAction(&m_Action, 1), nullptr);
  m_Behavior.AddAction(&m_Other);
  ASSERT_NE(m_Sensor.BindAction(&m_Other, 1), nullptr);
  // Bound through the sensor first: composites take sub-actions the sensor no longer may.
  m_Composite.AddSubAction(&m_Action);
  // Two triggers come from the sensor's ports and the third from the composite, which makes its
  // own when it takes a sub-action. Reset has to clear both kinds of owner.
  ASSERT_EQ(m_Action.GetTriggerCount(), 3);
  ASSERT_EQ(m_Action.GetCompositeCount(), 1);

  m_Action.Reset();
  EXPECT_EQ(m_Action.GetTriggerCount(), 0);
  EXPECT_EQ(m_Action.GetCompositeCount(), 0);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 0);
  EXPECT_EQ(m_Sensor.GetTriggerCount(1), 1) << "the other action's trigger stays";
  // The arguments are the trigger's index and then the port. This trigger was bound second on port
  // 1 and has moved from index 1 to index 0.
  EXPECT_EQ(m_Sensor.GetTriggerAction(0, 1), &m_Other);
  EXPECT_EQ(m_Composite.GetSubTriggerCount(), 0);
}

TEST_F(CZActionResetTest, EndsWhenASourceDoesNotListItsTrigger) {
  // A reset that repeated until each source had removed its trigger would never end here: the deaf
  // source does not list pStray, and pOrphan has no source at all. The third trigger, bound
  // through the sensor, checks that the ordinary path still works beside them.
  CZDeafTriggerSrc deaf;
  CZActionTrigger* pStray = new CZActionTrigger();
  pStray->InitForAction(&m_Action, &deaf);
  CZActionTrigger* pOrphan = new CZActionTrigger();
  pOrphan->InitForAction(&m_Action, nullptr);
  m_Sensor.BindAction(&m_Action, 0);
  ASSERT_EQ(m_Action.GetTriggerCount(), 3);

  m_Action.Reset();
  EXPECT_EQ(m_Action.GetTriggerCount(), 0);
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 0);
  EXPECT_EQ(deaf.m_nRemoveCalls, 0) << "an owner that does not list the trigger is not asked";
  // Detached, not deleted: whoever holds them still does that.
  EXPECT_EQ(pStray->GetAction(), nullptr);
  EXPECT_EQ(pOrphan->GetAction(), nullptr);
  delete pStray;
  delete pOrphan;
}

TEST_F(CZActionResetTest, LeavesEveryCompositeEvenOneThatKeepsItsList) {
  m_Composite.AddSubAction(&m_Action);
  m_Composite.AddSubAction(&m_Other);
  m_Composite.AddSubAction(&m_Action);
  CZTestCompositeAction sticky;
  sticky.m_bLeavesCompositeList = false;
  sticky.AddSubAction(&m_Action);
  // One parent record is kept for each entry, not for each composite: two from m_Composite and one
  // from sticky. Removal must therefore go on after the first match in a composite.
  ASSERT_EQ(m_Action.GetCompositeCount(), 3);

  m_Action.RemoveFromComposites();
  EXPECT_EQ(m_Action.GetCompositeCount(), 0);
  EXPECT_EQ(m_Action.GetTriggerCount(), 0);
  EXPECT_EQ(m_Composite.GetSubTriggerCount(), 1);
  // The entry for m_Other sat between the two removed ones and is now at index 0, so an index
  // taken before the removal is no longer valid.
  EXPECT_EQ(m_Composite.GetSubTriggerAt(0)->GetAction(), &m_Other);
  EXPECT_EQ(sticky.GetSubTriggerCount(), 0);
  m_Composite.Reset();
}

TEST_F(CZActionResetTest, ParentRecordWithoutEntryIsDropped) {
  // These records are made without AddSubAction, so no composite holds a matching entry, and one
  // record is null. Reset must drop them without relying on a composite to do it.
  m_Action.AddCompositeParent(&m_Composite);
  m_Action.AddCompositeParent(nullptr);
  m_Action.Reset();
  EXPECT_EQ(m_Action.GetCompositeCount(), 0);
}

TEST_F(CZActionResetTest, TriggerList) {
  CZActionTrigger trigger;
  m_Action.AddTrigger(&trigger);
  // The list holds a trigger at most once and ignores null, so three calls leave one entry.
  // Indexes outside the list, negative ones included, answer null.
  m_Action.AddTrigger(&trigger);
  m_Action.AddTrigger(nullptr);
  EXPECT_EQ(m_Action.GetTriggerCount(), 1);
  EXPECT_EQ(m_Action.GetTriggerAt(0), &trigger);
  EXPECT_EQ(m_Action.GetTriggerAt(1), nullptr);
  EXPECT_EQ(m_Action.GetTriggerAt(-1), nullptr);
  // The trigger is a local object, so it is taken off the list before it goes out of scope and
  // m_Action keeps no pointer to it.
  m_Action.RemoveTrigger(&trigger);
  EXPECT_EQ(m_Action.GetTriggerCount(), 0);
}

}  // namespace
