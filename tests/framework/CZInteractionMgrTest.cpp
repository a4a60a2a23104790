/*
 * Drives a CZInteractionMgr with button, key, hover, wheel and tick calls and checks what reaches
 * a set of recording sensors. The doubles append short strings such as "obj:press0" to one shared
 * log, so comparing the log checks which sensors were asked and in what order. The fixture's fake
 * host decides which object a pick returns, and the tests steer the outcome by switching sensors
 * between answering and silent. Later tests cover delayed triggers, the 3D cursor and the records
 * that tell whether a manipulator moved an object. Tests clear the log between steps so that each
 * comparison sees one step alone.
 */
#include "CZInteractionMgr.h"

#include <gtest/gtest.h>

#include "CZActionTrigger.h"
#include "CZCompositeObject.h"
#include "CZSensorEventPort.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Common scene: m_Object sits inside m_Parent, each has its own sensor, and the host reports
// m_Object as picked until a test changes that. m_Log is declared first and m_Mgr last, so at
// destruction the manager goes before the sensors and the log outlives the sensors that write to
// it.
class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Object.AddSensor(&m_ObjectSensor);
    m_Parent.AddMember(&m_Object);
    m_Parent.AddSensor(&m_ParentSensor);
    // The scope decides the stage at which a registered sensor is asked: scope 2 comes before the
    // picked object, scope 3 only after the object and its parent stayed silent. Neither sensor is
    // registered here, so a test that needs one adds it itself.
    m_Global.m_nScope = 2;
    m_Fallback.m_nScope = 3;
    m_Host.m_pPicked = &m_Object;
    m_Mgr.Bind(&m_Universe);
    m_Mgr.SetHost(&m_Host);
    m_Mgr.StartUserInteractions();
  }
  void TearDown() override {
    // The manager lets go of its sensors and objects first, while they are all still alive; only
    // then are the composites reset.
    m_Mgr.Clear();
    m_Parent.Reset();
    m_Object.Reset();
  }
  ZEventLog m_Log;
  CZEventUniverse m_Universe;
  CZCompositeObject m_Parent;
  CZCompositeObject m_Object;
  CZRecMouseSensor m_ObjectSensor{&m_Log, "obj"};
  CZRecMouseSensor m_ParentSensor{&m_Log, "parent"};
  CZRecMouseSensor m_Global{&m_Log, "global"};
  CZRecMouseSensor m_Fallback{&m_Log, "fallback"};
  CZFakeInteractionHost m_Host;
  CZInteractionMgr m_Mgr;
};

TEST_F(InteractionTest, PressFiredByGlobalAndPickedSensorReleasesEachOnce) {
  m_Mgr.AddSensor(&m_Global);
  m_Mgr.AddSensor(&m_Fallback);
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  // The picked object's sensor fired, so neither its parent nor the fallback is asked.
  EXPECT_EQ(m_Log, (ZEventLog{"global:press0", "obj:press0"}));
  // Both sensors that fired now hold button 0. The release below is delivered from these holders,
  // which is why the registered fallback does not appear in it.
  EXPECT_EQ(m_Mgr.GetPressedCount(0), 2);
  EXPECT_EQ(m_Host.m_nPickWidth, 4);
  EXPECT_EQ(m_Host.m_nPickHeight, 4);
  m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnButton(0, false));
  EXPECT_EQ(m_Log, (ZEventLog{"global:release0", "obj:release0"}));
  EXPECT_EQ(m_Mgr.GetPressedCount(0), 0);
}

TEST_F(InteractionTest, PickFallsBackToParentsThenLaterStages) {
  m_Mgr.AddSensor(&m_Fallback);
  // m_bFires sets only the sensor's answer. A silent sensor still logs the event, so the log shows
  // that it was asked and passed over.
  m_ObjectSensor.m_bFires = false;
  EXPECT_TRUE(m_Mgr.OnButton(2, true));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:press2", "parent:press2"}));
  m_Log.clear();
  m_ParentSensor.m_bFires = false;
  // Each step uses another button, because the sensor that fired stays a holder: the parent holds
  // 2 and the fallback holds 1. Button 0 is still free, so its release below finds no holder.
  EXPECT_TRUE(m_Mgr.OnButton(1, true));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:press1", "parent:press1", "fallback:press1"}));
  m_Log.clear();
  // A release with no holder goes through the pick, then the fallback once.
  m_Fallback.m_bFires = false;
  EXPECT_FALSE(m_Mgr.OnButton(0, false));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:release0", "parent:release0", "fallback:release0"}));
}

TEST_F(InteractionTest, OnlyTheLastRegisteredGlobalOfAScopeIsAsked) {
  CZRecMouseSensor second(&m_Log, "global2");
  second.m_nScope = 2;
  m_Mgr.AddSensor(&m_Global);
  m_Mgr.AddSensor(&second);
  // With nothing picked, the scope 2 stage is the only one that can answer, and the log shows
  // which of its two sensors was chosen.
  m_Host.m_pPicked = nullptr;
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  EXPECT_EQ(m_Log, (ZEventLog{"global2:press0"}));
  // This sensor is local and dies before TearDown clears the manager, so it is taken out while it
  // still exists.
  m_Mgr.RemoveSensor(&second);
}

TEST_F(InteractionTest, SensorDisabledWhileHeldIsReleasedAtTheNextTick) {
  m_Mgr.AddSensor(&m_Global);
  ASSERT_TRUE(m_Mgr.OnButton(0, true));
  m_Log.clear();
  // A tick alone must not release anything: with both holders enabled the log stays empty. After
  // the disable, the same call releases just the object's sensor, and the count falls from 2 to 1.
  m_Mgr.Housekeep();
  EXPECT_TRUE(m_Log.empty());
  m_ObjectSensor.SetEnabled(false);
  m_Mgr.Housekeep();
  EXPECT_EQ(m_Log, (ZEventLog{"obj:release0"}));
  EXPECT_EQ(m_Mgr.GetPressedCount(0), 1);
  m_Log.clear();
  // The later release reaches the remaining holder only.
  m_Mgr.OnButton(0, false);
  EXPECT_EQ(m_Log, (ZEventLog{"global:release0"}));
}

TEST_F(InteractionTest, HolderDisabledBeforeTheReleaseStillGetsItOnce) {
  ASSERT_TRUE(m_Mgr.OnButton(0, true));
  m_ObjectSensor.SetEnabled(false);
  m_Log.clear();
  m_Mgr.OnButton(0, false);
  // No enabled holder answered, so the release also goes through the pick,
  // which skips the holder and reaches the parent.
  EXPECT_EQ(m_Log, (ZEventLog{"obj:release0", "parent:release0"}));
  m_Log.clear();
  // The tick releases disabled holders that are still remembered. An empty log therefore shows
  // that the release above already dropped this one, so it cannot get a second release.
  m_Mgr.Housekeep();
  EXPECT_TRUE(m_Log.empty());
}

TEST_F(InteractionTest, DisabledInteractionsLeaveOnlyTheWheel) {
  CZRecKeySensor keys(&m_Log, "keys");
  m_Mgr.AddSensor(&keys);
  m_Mgr.AddSensor(&m_Global);
  m_Mgr.DisableUserInteractions();
  EXPECT_FALSE(m_Mgr.OnButton(0, true));
  EXPECT_FALSE(m_Mgr.OnKey(65, true));
  EXPECT_FALSE(m_Mgr.OnHover(&m_Object, true));
  EXPECT_TRUE(m_Log.empty());
  // The wheel ignores the disabled state and goes to both the scope 2 sensor and the picked
  // object's sensor, the same two stages as a press.
  EXPECT_TRUE(m_Mgr.OnWheel(3.0f));
  EXPECT_EQ(m_Log, (ZEventLog{"global:wheel3", "obj:wheel3"}));
  m_Log.clear();
  m_Mgr.EnableUserInteractions();
  EXPECT_TRUE(m_Mgr.OnKey(65, true));
  // Key 65 is still down, and no release event is sent. Removing its holder makes the manager
  // deliver the key up itself, which is the "keys:up65" expected next.
  m_Mgr.RemoveSensor(&keys);
  EXPECT_EQ(m_Log, (ZEventLog{"keys:down65", "keys:up65"}));
}

TEST_F(InteractionTest, DisablingReleasesHeldButtonsHoversAndKeys) {
  CZRecKeySensor keys(&m_Log, "keys");
  m_Mgr.AddSensor(&keys);
  m_Mgr.OnButton(0, true);
  m_Mgr.OnHover(&m_Object, true);
  m_Mgr.OnKey(32, true);
  m_Log.clear();
  m_Mgr.DisableUserInteractions();
  // The order is fixed: held buttons first, then hovers, then keys. Each sensor gets its closing
  // event at once, without waiting for a tick.
  EXPECT_EQ(m_Log, (ZEventLog{"obj:release0", "obj:leave", "keys:up32"}));
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 0);
  m_Mgr.RemoveSensor(&keys);
}

// A release answered by the sensor that held the key ends there; one the holder does
// not answer, or one without a remembered press, is offered to every enabled sensor,
// each holder once.
TEST_F(InteractionTest, KeyReleaseGoesToItsHolderFirst) {
  const struct {
    const char* szWhat;
    bool bPress;          // the key went down first
    bool bHolderAnswers;  // the holder's release fires a trigger
    ZEventLog expected;
  } kCases[] = {
      {"holder answers", true, true, {"a:up65"}},
      {"holder silent", true, false, {"a:up65", "b:up65"}},
      {"no press", false, true, {"a:up65", "b:up65"}},
  };
  for (const auto& c : kCases) {
    CZRecKeySensor a(&m_Log, "a");
    CZRecKeySensor b(&m_Log, "b");
    m_Mgr.AddSensor(&a);
    m_Mgr.AddSensor(&b);
    // b never fires, so a press leaves a as the only holder and the key count at 1. It still logs,
    // which reveals whether a release was offered beyond the holder.
    b.m_bFires = false;
    if (c.bPress) {
      EXPECT_TRUE(m_Mgr.OnKey(65, true)) << c.szWhat;
      EXPECT_EQ(m_Mgr.GetKeyDownCount(), 1) << c.szWhat;
    }
    a.m_bFires = c.bHolderAnswers;
    m_Log.clear();
    // The result equals bHolderAnswers in all three rows because a is the only sensor that can
    // answer. With no press, a fires as an ordinary enabled sensor, and the offer still goes on to
    // b.
    EXPECT_EQ(m_Mgr.OnKey(65, false), c.bHolderAnswers) << c.szWhat;
    EXPECT_EQ(m_Log, c.expected) << c.szWhat;
    EXPECT_EQ(m_Mgr.GetKeyDownCount(), 0) << c.szWhat;
    m_Mgr.RemoveSensor(&a);
    m_Mgr.RemoveSensor(&b);
  }
}

TEST_F(InteractionTest, HoverSetsTheSensorsCursorAndLeavingRecomputesIt) {
  m_ObjectSensor.m_nCursor = 12;
  EXPECT_TRUE(m_Mgr.OnHover(&m_Object, true));
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 12);
  EXPECT_EQ(m_Mgr.GetCursorOwner(), &m_ObjectSensor);
  EXPECT_EQ(m_Mgr.GetHoverCount(), 1);
  m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnHover(&m_Object, false));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:leave"}));
  // The object's sensor still asks for cursor 12, but it counts only while hovered. With no other
  // sensor supplying a cursor, the kind goes to 7 and the owner to null.
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 7);
  EXPECT_EQ(m_Mgr.GetCursorOwner(), nullptr);
}

TEST_F(InteractionTest, CursorComesFromCameraThenFallback) {
  CZCompositeObject camera;
  CZRecMouseSensor camSensor(&m_Log, "cam");
  camera.AddSensor(&camSensor);
  m_Host.m_pCamera = &camera;
  m_Fallback.m_nCursor = 3;
  m_Mgr.AddSensor(&m_Fallback);
  // The camera's sensor has no cursor set yet, so the search passes it and takes 3 from the
  // fallback. Once it is given 9 it wins, although the fallback still offers 3.
  m_Mgr.ComputeCursor();
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 3);
  camSensor.m_nCursor = 9;
  m_Mgr.ComputeCursor();
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 9);
  // The host outlives this local camera, so its pointer is cleared before the camera goes.
  m_Host.m_pCamera = nullptr;
  camera.Reset();
}

TEST_F(InteractionTest, DelayedTriggerFiresAtTheFirstTickAtOrAfterItsTimeWithLateness) {
  CZEntity* pClock = &m_Universe.m_Clock;
  static_cast<CZClock*>(pClock)->SetParamFloat(kZParamClockEnd, 0, 100.0f);
  m_Universe.m_Clock.SetTime(2.0f);
  CZRecAction action(&m_Log, "act");
  CZRecUniverseSensor source;
  source.AddEventPort("on");
  CZActionTrigger* pTrigger = source.GetEventPort(0)->CreateTrigger(&action);
  ASSERT_NE(pTrigger, nullptr);
  // The due time is the current clock time plus the delay: 2.0 + 0.5 = 2.5. The tick at 2.4 is too
  // early and keeps the trigger queued; the one at 2.75 fires it and passes on a lateness of 2.75
  // - 2.5 = 0.25.
  m_Mgr.ScheduleTrigger(pTrigger, true, 0.5f);
  m_Universe.m_Clock.SetTime(2.4f);
  m_Mgr.FireDueTriggers();
  EXPECT_TRUE(m_Log.empty());
  EXPECT_EQ(m_Mgr.GetDelayedTriggerCount(), 1);
  m_Universe.m_Clock.SetTime(2.75f);
  m_Mgr.FireDueTriggers();
  EXPECT_EQ(m_Log, (ZEventLog{"act:start"}));
  EXPECT_FLOAT_EQ(action.m_fLateness, 0.25f);
  EXPECT_EQ(m_Mgr.GetDelayedTriggerCount(), 0);
  // Firing takes the trigger out of the queue, so another tick at the same time adds nothing to
  // the log.
  m_Mgr.FireDueTriggers();
  EXPECT_EQ(m_Log.size(), 1u);
  source.Reset();
  action.Reset();
}

TEST_F(InteractionTest, TriggersScheduledWhileFiringWaitForTheNextTick) {
  CZRecAction second(&m_Log, "second");
  CZRecAction first(&m_Log, "first");
  CZRecUniverseSensor source;
  source.AddEventPort("on");
  CZActionTrigger* pSecond = source.GetEventPort(0)->CreateTrigger(&second);
  // The callback runs inside FireDueTriggers and queues a trigger that is already due. It must
  // wait for the next call; otherwise a trigger that keeps rescheduling itself with no delay could
  // stop a tick from ever ending.
  first.m_OnStart = [&] { m_Mgr.ScheduleTrigger(pSecond, true, 0.0f); };
  m_Mgr.ScheduleTrigger(source.GetEventPort(0)->CreateTrigger(&first), true, 0.0f);
  m_Mgr.FireDueTriggers();
  EXPECT_EQ(m_Log, (ZEventLog{"first:start"}));
  EXPECT_EQ(m_Mgr.GetDelayedTriggerCount(), 1);
  m_Mgr.FireDueTriggers();
  EXPECT_EQ(m_Log, (ZEventLog{"first:start", "second:start"}));
  EXPECT_EQ(m_Mgr.GetDelayedTriggerCount(), 0);
  source.Reset();
  first.Reset();
  second.Reset();
}

TEST_F(InteractionTest, SelectionSensorsAnswerForSelectedMacroObjects) {
  CZFakeSelectionInfo selection;
  CZFakeSelectionSensor selector;
  CZRecMouseSensor selSensor(&m_Log, "sel");
  selSensor.m_nCursor = 5;
  selection.AddSensor(&selSensor);
  // The sensor belongs to the selection and is registered with the manager as well, yet each event
  // below must reach it only once.
  m_Mgr.AddSensor(&selSensor);
  // The picked m_Object is a member of this macro object, which is how a pick on it leads to the
  // selection. Both of their own sensors are silenced below so that the search gets that far.
  selection.m_pMacro = &m_Parent;
  selector.m_pInfo = &selection;
  selector.m_bReacts = true;
  m_Mgr.AddSensor(&selector);
  m_ObjectSensor.m_bFires = false;
  m_ParentSensor.m_bFires = false;
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:press0", "parent:press0", "sel:press0"}));
  EXPECT_EQ(m_Host.m_nUpdates, 1);
  EXPECT_EQ(m_Host.m_nRedraws, 1);
  // The selection sensor reacted as well: the selection's cursor is shown.
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 5);
  EXPECT_EQ(m_Mgr.GetCursorOwner(), &selSensor);
  m_Mgr.OnButton(0, false);
  m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnWheel(1.0f));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:wheel1", "parent:wheel1", "sel:wheel1"}));
  // Hover reaches the selection when the macro object is only selectable.
  selection.m_bSelected = false;
  m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnHover(&m_Object, true));
  EXPECT_EQ(m_Log, (ZEventLog{"obj:enter", "parent:enter", "sel:enter"}));
  // All three sensors logged the enter, but only the one that answered counts as hovered. Removing
  // that sensor below must end its hover too.
  EXPECT_EQ(m_Mgr.GetHoverCount(), 1);
  m_Mgr.RemoveSensor(&selSensor);
  EXPECT_EQ(m_Mgr.GetHoverCount(), 0);
  m_Mgr.RemoveSensor(&selector);
  selection.Reset();
}

TEST_F(InteractionTest, DraggingSelectionBlocksPickingUntilItsRelease) {
  CZFakeSelectionSensor selector;
  selector.m_bReacts = true;
  selector.m_bStartsDrag = true;
  m_Mgr.AddSensor(&selector);
  m_ObjectSensor.m_bFires = false;
  m_ParentSensor.m_bFires = false;
  // Both picked sensors are silent, so the true result comes from the selection sensor's reaction,
  // which also starts the drag.
  EXPECT_TRUE(m_Mgr.OnButton(0, true));
  EXPECT_TRUE(m_Host.m_bSelectionDragging);
  m_Log.clear();
  m_Mgr.OnButton(2, true);
  // Silent sensors would still have logged the press, so an empty log proves that the picked
  // object was not asked at all during the drag.
  EXPECT_TRUE(m_Log.empty());
  m_Mgr.RemoveSensor(&selector);
}

// Reports itself as a 3D cursor, which the plain composite m_Object does not, so the test can
// check that registration depends on this answer.
class CZFake3DCursor : public CZCompositeObject {
  ZDECLARE_CLASS_ID(9991, CZCompositeObject)

 public:
  bool Is3DCursor() const override { return true; }
};

TEST_F(InteractionTest, OnlyA3DCursorObjectBecomesThe3DCursor) {
  CZFake3DCursor cursor;
  m_Mgr.Register3DCursor(&m_Object);
  EXPECT_EQ(m_Mgr.Get3DCursor(), nullptr);
  m_Mgr.Register3DCursor(&cursor);
  EXPECT_EQ(static_cast<void*>(m_Mgr.Get3DCursor()), static_cast<void*>(&cursor));
  // Unregistering an object that is not the current cursor must leave the current one in place.
  m_Mgr.Unregister3DCursor(&m_Object);
  EXPECT_NE(m_Mgr.Get3DCursor(), nullptr);
  m_Mgr.Unregister3DCursor(&cursor);
  EXPECT_EQ(m_Mgr.Get3DCursor(), nullptr);
}

TEST_F(InteractionTest, RemovingASensorDropsItsDelayedTriggers) {
  CZRecAction action(&m_Log, "act");
  CZRecUniverseSensor source;
  source.AddEventPort("on");
  m_Mgr.AddSensor(&source);
  // The delay keeps the trigger pending. Removing its sensor must purge it, or the queue would
  // keep a pointer to a trigger whose sensor is about to be destroyed.
  m_Mgr.ScheduleTrigger(source.GetEventPort(0)->CreateTrigger(&action), true, 1.0f);
  m_Mgr.RemoveSensor(&source);
  EXPECT_EQ(m_Mgr.GetDelayedTriggerCount(), 0);
  source.Reset();
  action.Reset();
}

TEST_F(InteractionTest, HousekeepingEvaluatesEnabledUniverseSensors) {
  CZRecUniverseSensor a;
  CZRecUniverseSensor b;
  CZFakeTimeSensor time;
  m_Mgr.AddSensor(&a);
  m_Mgr.AddSensor(&b);
  m_Mgr.AddSensor(&time);
  // The sensor is disabled after it was registered, so the tick has to check the enabled state
  // itself. The time sensor is evaluated like the others and is also kept for GetTimeSensor until
  // it is removed.
  b.SetParamBool(kZParamSensorEnabled, false);
  m_Mgr.Housekeep();
  EXPECT_EQ(a.m_nEvaluations, 1);
  EXPECT_EQ(b.m_nEvaluations, 0);
  EXPECT_EQ(time.m_nEvaluations, 1);
  EXPECT_EQ(m_Mgr.GetTimeSensor(), &time);
  m_Mgr.RemoveSensor(&time);
  EXPECT_EQ(m_Mgr.GetTimeSensor(), nullptr);
}

}  // namespace

// ---- Manipulation records ----

#include "CZKinematicStateBase.h"
#include "IZPoseMixer.h"

namespace {

// A kinematic state reduced to its change counter, the value by which the manager notices that an
// object moved. The transforms do nothing, and the test sets the counter directly.
class CZCountingKS : public CZKinematicStateBase {
  ZDECLARE_CLASS_ID(kZClassFullKS, CZProperty)

 public:
  void Init() override {}
  const CZVector3& GetPosition() const override { return *m_pVector; }
  const CZVector3& GetScale() const override { return *m_pVector; }
  void GetRotation(CZOri&) const override {}
  int32_t GetChangeCounter() const override { return m_nCounter; }
  int32_t GetScaleChangeCounter() const override { return 0; }
  void SetPosition(const CZVector3&) override { ++m_nCounter; }
  void SetRotation(const CZOri&) override {}
  void SetScale(const CZVector3&) override {}
  void LocalToGlobalPoint(const CZVector3&, CZVector3&) const override {}
  void LocalToGlobalPointInPlace(CZVector3&) const override {}
  void LocalToGlobalVectorInPlace(CZVector3&) const override {}
  void LocalToGlobalNormalInPlace(CZVector3&) const override {}
  void GlobalToLocalPoint(const CZVector3&, CZVector3&) const override {}
  void GlobalToLocalRay(const tagSZRay&, tagSZRay&) const override {}
  void GetInverseMatrix(CZMatrix4&) const override {}
  void GetLocalToGlobalMatrix(CZMatrix4&) const override {}
  void CopyValuesFrom(const CZKinematicStateBase&) override {}
  void ApplyTransform(const CZMatrix4&, const CZVector3*) override {}
  int32_t m_nCounter = 0;
  const CZVector3* m_pVector = nullptr;  // never read here
};

// A processor with one output entity, as the pose mixer and the manipulator are.
template <int32_t ClassID, class Base>
class CZOneOutput : public Base {
  // The class id is a template parameter so that otherwise identical processors can differ in kind
  // alone.
  ZDECLARE_CLASS_ID(ClassID, Base)

 public:
  // There is no output until m_pOut is set, so GetOutput yields a usable entity only when this
  // returns 1.
  int GetNbOutputs() override { return m_pOut ? 1 : 0; }
  void GetOutput(int, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_pOut;
    *pParamID = -1;
  }
  int Evaluate() override { return 7; }
  CZEntity* m_pOut = nullptr;
};

// The pose inputs are ignored; the mixer serves only as the link between a manipulator and the
// state it drives.
class CZFakeMixer : public CZOneOutput<kZClassPoseMixer, IZPoseMixer> {
 public:
  void AddPosition(const CZVector3&, float) override {}
  void AddRelativePosition(const CZVector3&, float) override {}
  void AddOrientation(const CZOri&, float) override {}
  void AddOrientationQuat(const CZQuat&, float) override {}
  void AddRelativeOrientation(const CZOri&, float) override {}
  void AddScale(const CZVector3&, float) override {}
  void AddRelativeScale(const CZVector3&, float) override {}
};

typedef CZOneOutput<96, CZProcessor> CZFakeManipulator;
typedef CZOneOutput<97, CZProcessor> CZFakeOtherProcessor;

TEST_F(InteractionTest, ManipulationRecordsTellWhetherTheUserMovedAnObject) {
  CZCountingKS state;
  CZFakeMixer mixer;
  CZFakeManipulator manip;
  CZFakeOtherProcessor other;
  // Builds the chain manipulator, mixer, state, with the object holding that same state. The other
  // processor has the same output, so only its class id can explain why it gets no record.
  mixer.m_pOut = &state;
  manip.m_pOut = &mixer;
  other.m_pOut = &mixer;
  m_Object.SetKinematicState(&state);
  m_Mgr.RecordManipulator(&other);
  EXPECT_EQ(m_Mgr.GetManipRecordCount(), 0);
  m_Mgr.RecordManipulator(&manip);
  ASSERT_EQ(m_Mgr.GetManipRecordCount(), 1);
  // Starts as true so that the false checked later must have been written by the manager.
  bool bCamera = true;
  EXPECT_FALSE(m_Mgr.HasObjectBeenManipulated(&m_Object));
  EXPECT_FALSE(m_Mgr.HasManipRecordChanged(&bCamera));
  // The record was taken with the counter at 0, so 3 counts as a change. The refresh below stores
  // 3, and the same query then reports no movement.
  state.m_nCounter = 3;
  EXPECT_TRUE(m_Mgr.HasObjectBeenManipulated(&m_Object));
  EXPECT_TRUE(m_Mgr.HasManipRecordChanged(&bCamera));
  EXPECT_FALSE(bCamera);
  // A refresh takes the state's counter anew.
  m_Mgr.RefreshManipRecords(&manip);
  EXPECT_FALSE(m_Mgr.HasObjectBeenManipulated(&m_Object));
  // A gone manipulator drops its record.
  manip.Reset();
  EXPECT_FALSE(m_Mgr.HasObjectBeenManipulated(&m_Object));
  EXPECT_EQ(m_Mgr.GetManipRecordCount(), 0);
  m_Mgr.RecordManipulator(&manip);
  // Stopping interactions also discards the manipulation records.
  m_Mgr.StopUserInteractions();
  EXPECT_EQ(m_Mgr.GetManipRecordCount(), 0);
  // The fixture's object outlives this local state, so it must let go of the state first.
  m_Object.SetKinematicState(nullptr);
  mixer.Reset();
  state.Reset();
}

}  // namespace
