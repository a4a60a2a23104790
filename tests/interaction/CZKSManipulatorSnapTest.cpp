// The object manipulator's snapping path on a real framework: the engine
// exists for one moved macro object only, the snap arms past 2 pixels from
// the press, the drop record carries the snapped pose and the sticky
// constraint (or the way back when refused), and the ghost slides to the
// snapped pose during one preview period in three.
#include <gtest/gtest.h>

#include <cmath>

#include "CZClock.h"
#include "CZKSManipulator.h"
#include "CZMacroObjectInfo.h"
#include "CZNullObject.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZConstraint.h"
#include "SZPlacementEngine.h"
#include "SZSnapEngine.h"
#include "SZSnapEntry.h"
#include "ZCameraFixture.h"
#include "ZKinematicRelations.h"
#include "ZScalarHelpers.h"

namespace {

// Keeps the ghost's frame, the one matrix the ghost multiplies in.
class CZGhostPort : public CZRecordingGraphPort {
 public:
  // Stores the matrix, then forwards it to the base port so that the call is still recorded in
  // m_Calls. Tests can therefore ask both whether anything was drawn and where the ghost stood.
  void MultMatrix(const CZMatrix4& m) override {
    m_Frames.push_back(m);
    CZRecordingGraphPort::MultMatrix(m);
  }
  // Grows over the port's lifetime. A test that reuses one port across draws reads back(), while
  // one that wants the count for a single draw makes a fresh port.
  std::vector<CZMatrix4> m_Frames;
};

// Tests build boxes with NewMacroBox, give them snap points with AddCentre, then call Begin, Press
// and DragTo in that order. DragTo moves the objects; the snap search runs in DrawGizmo, so a test
// draws before it reads the outcome with GetSnapResult.
class CZKSManipulatorSnapTest : public CZCameraFixture {
 protected:
  void SetUp() override {
    CZCameraFixture::SetUp();
    CZClock* pClock = m_Framework.GetUniverseClock();
    // The end is pushed out before the time is set, because the tests place the clock at chosen
    // times, up to 7.5. It starts at 1, the time at which a slide begins if the clock is not moved
    // first.
    pClock->SetParamFloat(kZParamClockEnd, 0, 1000.0f);
    pClock->SetTime(1.0f);
  }
  void TearDown() override {
    // The manipulator goes before the fixture takes the framework down. A test that deletes it
    // itself must either set the pointer to null or call Begin again, or it would be deleted twice
    // here.
    if (m_pManipulator) m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    CZCameraFixture::TearDown();
  }

  // A visible unit box filed as a macro object of the current world.
  CZObject* NewMacroBox(const CZVector3& position) {
    // A null object brings no geometry, so its box is set by hand below: half a unit to each side,
    // which makes a mover at x = 1.3 end at x = 1.8.
    CZNullObject* pObject = static_cast<CZNullObject*>(m_Framework.CreateObject(kZClassNullObject));
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    pState->SetPosition(position);
    m_Framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    pObject->GetOwnBBox().SetFromPoints(CZVector3(-0.5f, -0.5f, -0.5f), CZVector3(0.5f, 0.5f, 0.5f));
    pObject->SetFlag(kZObjFlagVisible, true);
    m_Framework.AddObject(pObject, 0);
    // The info is created before the object is filed with the world, and AddCentre depends on it:
    // Info() fetches this same object to hold the snap entries.
    pObject->SetMacroObjectInfo(true);
    m_Framework.GetCurrentWorld()->AddMacroObject(pObject);
    return pObject;
  }
  static CZMacroObjectInfo* Info(CZObject* pObject) {
    return ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
  }
  // Puts a snap point at the object's own origin. A source centre snapped onto a target centre
  // therefore gives the mover the target's position, which is why the tests compare the snapped
  // pose with the peg's coordinates.
  static SZSnapEntry* AddCentre(CZObject* pObject, bool bTarget, float fSnap = 2.0f) {
    SZSnapEntry* e = Info(pObject)->AddSnapEntry(bTarget);
    e->SetNature(kZSnapPointCustom);
    e->SetParamVct3(kZSnapSetPointPos, CZVector3());
    e->SetSnapTypes("peg");
    // The type is written on the entry and on the macro object as well. A test that wants a
    // mismatch changes the entry afterwards and leaves the object's own string at "peg".
    Info(pObject)->SetParamString(kZParamMOSnapTypes, 0, "peg");
    // The reach belongs to the source entry, so fSnap has no effect when bTarget is true.
    if (!bTarget) e->SetParamFloat(kZSnapSetSnapDist, fSnap);
    return e;
  }
  static CZFullKS* State(CZObject* pObject) { return static_cast<CZFullKS*>(pObject->GetKinematicState()); }

  // Appends to m_Mixers without clearing it. A test that calls Begin a second time must clear the
  // vector first, or m_Mixers[0] would still be the mixer of the earlier manipulator.
  CZKSManipulator* Begin(std::initializer_list<CZObject*> objects) {
    m_pManipulator = ZKindCast<CZKSManipulator>(m_Framework.CreateProcessor(kZClassKSManipulator));
    EXPECT_NE(m_pManipulator, nullptr);
    m_pManipulator->Init(kZManipChannelPosition, false, false, 0.0f, 1.0f);
    m_pManipulator->SetSnapEnabled(true);
    // The drag changes x alone, so a y offset in a ghost or a drop record can come only from the
    // snap, not from the pointer.
    m_pManipulator->SetMoveMode(9, nullptr);  // along the camera's X
    for (CZObject* pObject : objects) {
      IZPoseMixer* pMixer = m_Framework.GetPoseMixer(State(pObject), m_pManipulator->GetPriority(), true);
      m_Mixers.push_back(pMixer);
      EXPECT_TRUE(m_pManipulator->AttachMixer(pMixer));
    }
    return m_pManipulator;
  }
  void Press(int32_t nX, int32_t nY) {
    Pointer(nX, nY);
    m_pManipulator->BeginDrag();
  }
  void DragTo(int32_t nX, int32_t nY) {
    Pointer(nX, nY);
    EXPECT_EQ(m_pManipulator->Evaluate(), kZOk);
    // Does by hand what a scheduler tick would do: the manipulator works out the drag first, then
    // the mixers put the result into the states. The count is read again on every pass because
    // targets can disappear during a drag.
    for (int32_t i = 0; i < m_pManipulator->GetTargetCount(); ++i) m_pManipulator->GetTarget(i)->Evaluate();
  }

  CZKSManipulator* m_pManipulator = nullptr;
  std::vector<IZPoseMixer*> m_Mixers;
};

}  // namespace

TEST_F(CZKSManipulatorSnapTest, TheSnapArmsPastTwoPixelsAndTheDropCarriesTheStickySnap) {
  CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pPeg = NewMacroBox(CZVector3(0.5f, 0.25f, 0));
  AddCentre(pMover, false);
  // Sticky is set on the target's entry, and it is what later makes the drop record name a
  // constraint class.
  AddCentre(pPeg, true)->SetParamBool(kZSnapSetSticky, true);
  Begin({pMover});
  ASSERT_NE(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_EQ(m_pManipulator->GetSnapEngine()->GetCandidates().GetCount(), 2);
  Press(50, 50);
  CZGhostPort port;
  // The threshold holds per axis and is exclusive. A move to (52, 48) is 2 pixels on both axes,
  // about 2.8 along the diagonal, and still does not arm the snap; x = 53 is 3 pixels and does.
  for (auto to : {std::pair<int, int>{52, 48}, {48, 52}, {50, 50}}) {
    DragTo(to.first, to.second);
    EXPECT_FALSE(m_pManipulator->IsSnapArmed());
    m_pManipulator->DrawGizmo(nullptr, &port);
  }
  EXPECT_TRUE(port.m_Calls.empty());
  SZPlacement record;
  m_pManipulator->GetSnapResult(m_Mixers[0], record);
  // With no search run yet, the record proposes no position, so a click without a real drag leaves
  // the object to the plain drop.
  EXPECT_FALSE(record.m_bHasPosition);

  DragTo(53, 50);
  EXPECT_TRUE(m_pManipulator->IsSnapArmed());
  m_pManipulator->DrawGizmo(nullptr, &port);  // the result changed: the slide starts now
  EXPECT_TRUE(port.m_Frames.empty());
  m_Framework.GetUniverseClock()->SetTime(2.5f);  // resting at the snapped pose
  m_pManipulator->DrawGizmo(nullptr, &port);
  ASSERT_FALSE(port.m_Frames.empty());
  const CZMatrix4& ghost = port.m_Frames.back();
  EXPECT_NEAR(ghost.m_fM[3][0], 0.5f, 1e-4f);
  // The drag runs along x, so this height of 0.25 is the peg's and shows that the ghost is at the
  // snapped pose rather than at the mover.
  EXPECT_NEAR(ghost.m_fM[3][1], 0.25f, 1e-4f);
  m_pManipulator->GetSnapResult(m_Mixers[0], record);
  EXPECT_TRUE(record.m_bHasPosition);
  EXPECT_NEAR(record.m_Position[0], 0.5f, 1e-4f);
  EXPECT_NEAR(record.m_Position[1], 0.25f, 1e-4f);
  EXPECT_EQ(record.m_nConstraintClass, kZClassPoseCns);
  EXPECT_EQ(record.m_pTarget, pPeg);

  // The target goes after the last search: the drop keeps the pose but makes no constraint with it.
  m_Framework.DeleteObject(pPeg, true);
  // Read again without a draw in between, so the result of the last search is still in use. The
  // deleted peg must drop out of the record even though that search had matched it.
  m_pManipulator->GetSnapResult(m_Mixers[0], record);
  EXPECT_TRUE(record.m_bHasPosition);
  EXPECT_EQ(record.m_nConstraintClass, 0);
  EXPECT_EQ(record.m_pTarget, nullptr);
  // The next search no longer visits it.
  m_pManipulator->DrawGizmo(nullptr, &port);
  EXPECT_EQ(m_pManipulator->GetSnapEngine()->GetMatches().GetCount(), 0);
}

TEST_F(CZKSManipulatorSnapTest, ARefusedDropGoesBackToThePress) {
  CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pPeg = NewMacroBox(CZVector3(3, 0, 0));
  // Mandatory on the source turns a failed match into a refusal instead of a free drop.
  AddCentre(pMover, false)->SetParamBool(kZSnapSetMandatory, true);
  SZSnapEntry* t = AddCentre(pPeg, true);
  t->SetSnapTypes("hook");  // nothing shares a type with the source
  Begin({pMover});
  Press(50, 50);
  DragTo(60, 50);
  CZGhostPort port;
  m_pManipulator->DrawGizmo(nullptr, &port);
  ASSERT_NE(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_TRUE(m_pManipulator->GetSnapEngine()->IsRefused());
  // Shows that the object really left its start, so the zero position in the record below is the
  // way back to the press and not simply where the object already is.
  EXPECT_GT(State(pMover)->GetPosition()[0], 0.1f);
  SZPlacement record;
  m_pManipulator->GetSnapResult(m_Mixers[0], record);
  EXPECT_TRUE(record.m_bHasPosition);
  EXPECT_TRUE(record.m_bKeepConstraints);
  EXPECT_NEAR(record.m_Position[0], 0.0f, 1e-6f);
  EXPECT_EQ(record.m_nConstraintClass, 0);
}

TEST_F(CZKSManipulatorSnapTest, TheEngineExistsForOneMovedMacroObjectOnly) {
  CZObject* pA = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pB = NewMacroBox(CZVector3(2, 0, 0));
  AddCentre(pA, false);
  AddCentre(pB, true);
  Begin({pA});
  ASSERT_NE(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_TRUE(m_pManipulator->IsTimeDependent());
  // Taking away the one target removes the engine at once, without waiting for a draw or another
  // step.
  m_pManipulator->DetachMixer(m_Mixers[0]);
  EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_FALSE(m_pManipulator->IsTimeDependent());
  m_Framework.DeleteProcessor(m_pManipulator);
  m_Mixers.clear();

  // Two macro objects that would each qualify alone: the number of targets is what rules the
  // engine out here.
  Begin({pA, pB});
  EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
  m_Framework.DeleteProcessor(m_pManipulator);
  m_Mixers.clear();

  // Nor for an object without macro-object info.
  pA->SetMacroObjectInfo(false);
  Begin({pA});
  EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
}

TEST_F(CZKSManipulatorSnapTest, TheGhostSlidesDuringOnePeriodInThree) {
  CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pPeg = NewMacroBox(CZVector3(1.0f, 0.5f, 0));
  AddCentre(pMover, false);
  AddCentre(pPeg, true);
  Begin({pMover});
  m_pManipulator->SetSnapPreviewPeriod(2.0f);
  CZClock* pClock = m_Framework.GetUniverseClock();
  Press(50, 50);
  DragTo(54, 50);
  // The slide starts from the dragged pose, not from the press. No DragTo follows, so this start
  // stays fixed while the clock moves.
  const CZVector3 at = State(pMover)->GetPosition();
  const CZVector3 offset = CZVector3(1.0f, 0.5f, 0) - at;
  // The first search changes the result: the slide starts now (k = 0 draws nothing).
  struct {
    // The slide starts at time 1 and a full cycle is three periods of 2, so 6. Time 2 is 1 into
    // the slide, half a period. Times 3.5 and 6 are 2.5 and 5 in, within the two resting periods.
    // Time 7.5 is 6.5 in, which wraps to 0.5, a quarter of the next slide.
    float fTime;
    float k;
  } steps[] = {{1.0f, 0.0f}, {2.0f, ZEaseCurve(0.5f)}, {3.5f, 1.0f}, {6.0f, 1.0f}, {7.5f, ZEaseCurve(0.25f)}};
  for (auto& s : steps) {
    pClock->SetTime(s.fTime);
    // A new port for each time, so exactly one frame is expected per draw and none is left from an
    // earlier step.
    CZGhostPort port;
    m_pManipulator->DrawGizmo(nullptr, &port);
    if (s.k <= 0.0f) {
      EXPECT_TRUE(port.m_Frames.empty()) << s.fTime;
      continue;
    }
    ASSERT_EQ(port.m_Frames.size(), 1u) << s.fTime;
    EXPECT_NEAR(port.m_Frames[0].m_fM[3][0], at[0] + s.k * offset[0], 1e-4f) << s.fTime;
    EXPECT_NEAR(port.m_Frames[0].m_fM[3][1], at[1] + s.k * offset[1], 1e-4f) << s.fTime;
  }
}

TEST_F(CZKSManipulatorSnapTest, ThePulsingGhostCountsAsAClockUserWhileItCanShow) {
  CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pPeg = NewMacroBox(CZVector3(2, 0, 0));
  AddCentre(pMover, false);
  AddCentre(pPeg, true);
  Begin({pMover});
  m_Framework.AddProcessorToCurrentWorld(m_pManipulator, true);
  ASSERT_TRUE(m_pManipulator->IsEnabled());
  CZUpdateScheduler* pScheduler = m_Framework.GetScheduler();
  // Taken with the ghost already able to show, so n includes the manipulator's own use. A delta of
  // -1 below means that use was given back, and 0 that it is held.
  const int32_t n = pScheduler->GetClockUsers();
  struct {
    const char* szStep;
    void (*pStep)(CZKSManipulator*);
    // Measured from n, not from the previous row, while the steps build on one another. Hiding
    // twice must therefore stay at -1, and the NaN row stays at -1 because the period of 0 set
    // before it is still in force.
    int32_t nDelta;
  } steps[] = {
      {"ghost hidden", [](CZKSManipulator* p) { p->SetShowSnapPreview(false); }, -1},
      {"hidden again", [](CZKSManipulator* p) { p->SetShowSnapPreview(false); }, -1},
      {"ghost shown", [](CZKSManipulator* p) { p->SetShowSnapPreview(true); }, 0},
      {"no period", [](CZKSManipulator* p) { p->SetSnapPreviewPeriod(0.0f); }, -1},
      {"NaN period ignored", [](CZKSManipulator* p) { p->SetSnapPreviewPeriod(std::nanf("")); }, -1},
      {"a period", [](CZKSManipulator* p) { p->SetSnapPreviewPeriod(0.5f); }, 0},
      {"snapping off", [](CZKSManipulator* p) { p->SetSnapEnabled(false); }, -1},
      {"snapping on", [](CZKSManipulator* p) { p->SetSnapEnabled(true); }, 0},
  };
  for (auto& s : steps) {
    s.pStep(m_pManipulator);
    EXPECT_EQ(pScheduler->GetClockUsers(), n + s.nDelta) << s.szStep;
  }
  // Ends the use by another route: snapping is on and the period is valid, but without a target
  // there is no engine and so no ghost.
  m_pManipulator->DetachMixer(m_Mixers[0]);
  EXPECT_EQ(pScheduler->GetClockUsers(), n - 1);
}

TEST_F(CZKSManipulatorSnapTest, ASnapIntoAnObstacleIsGivenUpWhileAvoidingAndTheDragComesBackToAFreeOne) {
  // The mover snaps by its centre onto a peg at x = 1.5, where it would overlap a
  // wall standing from x = 1.8 (it touches it at x = 1.3), or onto a free peg at x = -1.5.
  for (bool bAvoid : {true, false}) {
    CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
    CZObject* pNear = NewMacroBox(CZVector3(1.5f, 0, 0));
    CZObject* pFree = NewMacroBox(CZVector3(-1.5f, 0, 0));
    CZObject* pWall = NewMacroBox(CZVector3(2.3f, 0, 0));
    Info(pMover)->SetParamBool(kZParamMOObstacle, true);
    Info(pWall)->SetParamBool(kZParamMOObstacle, true);
    // A reach of 1.2 gives the near peg x from 0.3 to 2.7 and the free peg x above -2.7 and below
    // -0.3. At the press both are 1.5 away, so neither is in range.
    AddCentre(pMover, false, 1.2f);
    AddCentre(pNear, true);
    AddCentre(pFree, true);
    Begin({pMover});
    m_pManipulator->SetCollisionAvoidance(bAvoid);
    Press(50, 50);
    // Expected in both passes, so the placement engine exists for the drag whether or not
    // avoidance is on.
    ASSERT_NE(m_pManipulator->GetPlacementEngine(), nullptr);
    CZGhostPort port;
    SZPlacement record;
    // Towards the wall and into it, then back past the press.
    for (int32_t x = 51; x <= 70; ++x) {
      DragTo(x, 50);
      m_pManipulator->DrawGizmo(nullptr, &port);
      const float fAt = State(pMover)->GetPosition()[0];
      if (bAvoid) {
        // The box touches the wall at 1.3, since 1.3 + 0.5 = 1.8. The rest is a contact tolerance
        // of 0.01 plus a little for rounding.
        EXPECT_LE(fAt, 1.3f + 0.011f) << x;
      }
      m_pManipulator->GetSnapResult(m_Mixers[0], record);
      // The range is the near peg's reach, 0.3 to 2.7, drawn in by 0.01 at both ends so that
      // rounding at the limit cannot decide the outcome.
      if (fAt > 0.31f && fAt < 2.69f && std::fabs(fAt - 1.5f) > 0.02f) {
        // The snapped pose collides: given up when avoiding, kept when not (right on the peg there is no
        // move).
        EXPECT_EQ(record.m_bHasPosition, !bAvoid) << x << " at " << fAt;
        if (!bAvoid) {
          EXPECT_NEAR(record.m_Position[0], 1.5f, 1e-4f) << x;
        }
      }
      // The search left the movers' trees where the objects are.
      EXPECT_FALSE(m_pManipulator->GetPlacementEngine()->IsColliding()) << x;
    }
    if (bAvoid) {
      // The companion of the upper limit: the mover must have come up to the wall, otherwise a
      // drag that never moved would pass too.
      EXPECT_GT(State(pMover)->GetPosition()[0], 1.3f - 0.03f);
    }
    for (int32_t x = 69; x >= 30; --x) {
      DragTo(x, 50);
      m_pManipulator->DrawGizmo(nullptr, &port);
    }
    // Past -0.3 the free peg is in reach, so the snap given up at the wall must not keep a later
    // one from being found in the same drag.
    EXPECT_LT(State(pMover)->GetPosition()[0], -0.31f);
    m_pManipulator->GetSnapResult(m_Mixers[0], record);
    ASSERT_TRUE(record.m_bHasPosition) << bAvoid;
    EXPECT_NEAR(record.m_Position[0], -1.5f, 1e-4f);
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    m_Mixers.clear();
    // The next pass builds the same scene again, so the old boxes must go or they would remain as
    // extra pegs and obstacles.
    for (CZObject* pObject : {pMover, pNear, pFree, pWall}) m_Framework.DeleteObject(pObject, true);
  }
}

TEST_F(CZKSManipulatorSnapTest, InitAndTheMovedObjectsDeletionDeleteTheEngine) {
  CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
  CZObject* pPeg = NewMacroBox(CZVector3(1, 0, 0));
  AddCentre(pMover, false);
  AddCentre(pPeg, true);
  Begin({pMover});
  m_Framework.AddProcessorToCurrentWorld(m_pManipulator, true);
  CZUpdateScheduler* pScheduler = m_Framework.GetScheduler();
  const int32_t n = pScheduler->GetClockUsers();
  ASSERT_NE(m_pManipulator->GetSnapEngine(), nullptr);
  // A fresh configuration clears the snapping flags: the engine and its clock use go with them.
  m_pManipulator->Init(kZManipChannelPosition, false, false, 0.0f, 1.0f);
  EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_EQ(pScheduler->GetClockUsers(), n - 1);
  m_pManipulator->SetSnapEnabled(true);
  m_Framework.DeleteProcessor(m_pManipulator);
  m_Mixers.clear();

  // The moved object goes while another object keeps its state, and so the target.
  Begin({pMover});
  Press(50, 50);
  DragTo(55, 50);
  ASSERT_NE(m_pManipulator->GetSnapEngine(), nullptr);
  CZObject* pHolder = m_Framework.CreateObject(kZClassNullObject);
  // Sharing the state keeps it alive when the mover is deleted. The target count stays at 1, so
  // the engine must go because the object is gone, not because the target was dropped.
  pHolder->SetKinematicState(State(pMover));
  m_Framework.AddObject(pHolder, 0);
  m_Framework.DeleteObject(pMover, false);
  ASSERT_EQ(m_pManipulator->GetTargetCount(), 1);
  CZGhostPort port;
  m_pManipulator->DrawGizmo(nullptr, &port);
  EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
  EXPECT_TRUE(port.m_Calls.empty());
  SZPlacement record;
  m_pManipulator->GetSnapResult(m_Mixers[0], record);
  // Without the engine there is no snapped pose to offer, although the mixer is still attached.
  EXPECT_FALSE(record.m_bHasPosition);
}

TEST_F(CZKSManipulatorSnapTest, WhatTheAvoidingSnapDragReadsMayGoMidDrag) {
  // The mover drags towards a peg beside a wall; one of them goes (or loses its
  // macro-object info) mid-drag, and the drag, its searches and the drop go on.
  enum { kDeleteWall, kDeletePeg, kWallInfo, kPegInfo, kMoverInfo, kWallReplaced, kDeleteMover };
  for (int nCase : {kDeleteWall, kDeletePeg, kWallInfo, kPegInfo, kMoverInfo, kWallReplaced, kDeleteMover}) {
    CZObject* pMover = NewMacroBox(CZVector3(0, 0, 0));
    CZObject* pPeg = NewMacroBox(CZVector3(1.5f, 0, 0));
    CZObject* pWall = NewMacroBox(CZVector3(2.3f, 0, 0));
    Info(pMover)->SetParamBool(kZParamMOObstacle, true);
    Info(pWall)->SetParamBool(kZParamMOObstacle, true);
    AddCentre(pMover, false, 1.2f);
    AddCentre(pPeg, true)->SetParamBool(kZSnapSetSticky, true);
    Begin({pMover});
    m_pManipulator->SetCollisionAvoidance(true);
    Press(50, 50);
    CZGhostPort port;
    // Lists what the test still has to delete at the end. The cases below erase by position, so
    // the order mover, peg, wall matters.
    std::vector<CZObject*> left = {pMover, pPeg, pWall};
    for (int32_t x = 51; x <= 75; ++x) {
      DragTo(x, 50);
      m_pManipulator->DrawGizmo(nullptr, &port);
      // The change comes after the draw of this step, so a search has just run against the old
      // scene and the next DragTo is the first to meet the new one.
      if (x != 56) continue;
      switch (nCase) {
        case kDeleteWall:
        case kWallReplaced:
          m_Framework.DeleteObject(pWall, true);
          left.pop_back();
          // Another obstacle in its place keeps the count of macro objects.
          if (nCase == kWallReplaced) {
            // The new wall stands exactly where the old one did, so the limit checked after the
            // drag tells whether it was noticed. Comparing the number of macro objects alone would
            // miss the exchange.
            left.push_back(NewMacroBox(CZVector3(2.3f, 0, 0)));
            Info(left.back())->SetParamBool(kZParamMOObstacle, true);
          }
          break;
        case kDeletePeg:
          m_Framework.DeleteObject(pPeg, true);
          left.erase(left.begin() + 1);
          break;
        case kWallInfo:
          pWall->SetMacroObjectInfo(false);
          break;
        case kPegInfo:
          pPeg->SetMacroObjectInfo(false);
          break;
        case kMoverInfo:
          pMover->SetMacroObjectInfo(false);
          break;
        case kDeleteMover:
          m_Framework.DeleteObject(pMover, true);
          left.erase(left.begin());
          break;
      }
    }
    SZPlacement record;
    m_pManipulator->GetSnapResult(m_Mixers[0], record);
    if (nCase == kDeletePeg || nCase == kPegInfo || nCase == kMoverInfo || nCase == kDeleteMover) {
      EXPECT_EQ(record.m_pTarget, nullptr) << nCase;
    }
    // In the wall cases the drop may or may not end with a target, depending on where the drag
    // stopped, but if there is one it must be the peg.
    if (record.m_pTarget) {
      EXPECT_EQ(record.m_pTarget, pPeg) << nCase;
    }
    // The wall gone, nothing stops the mover short of the peg's side.
    if (nCase == kDeleteWall || nCase == kWallInfo) {
      // Beyond 1.3, where the wall would have held the mover. Losing its macro-object info must
      // free the way just as deletion does, though the wall object itself still exists.
      EXPECT_GT(State(pMover)->GetPosition()[0], 1.4f) << nCase;
    }
    if (nCase == kDeleteMover) {
      EXPECT_EQ(m_pManipulator->GetSnapEngine(), nullptr);
    } else if (nCase == kWallReplaced) {
      EXPECT_LE(State(pMover)->GetPosition()[0], 1.3f + 0.011f) << nCase;
    }
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    m_Mixers.clear();
    for (CZObject* pObject : left) m_Framework.DeleteObject(pObject, true);
  }
}
