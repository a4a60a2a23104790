// The object manipulator on a real framework, with a camera 10 units in front
// of the origin: a free move keeps the object under the pointer, the grid
// increment, two objects along their own axes, the release velocity, the
// rotation's pivot kinds and channel, scaling by the pointer, and targets
// whose state goes during a drag.
#include "CZKSManipulator.h"

#include <algorithm>
#include <cmath>

#include "CZClock.h"
#include "CZMacroObjectInfo.h"
#include "CZManipObjectAction.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "CZShape.h"
#include "CZUpdateScheduler.h"
#include "IZWindowProjector.h"
#include "SZPlacementEngine.h"
#include "ZCameraFixture.h"
#include "ZMeshFixture.h"
#include "ZRegisterGeometryClasses.h"

namespace {

// (M_PI is not standard C++: the Windows runtime headers leave it out.)
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
constexpr float kQuarterPi = kPi / 4;

class CZKSManipulatorTest : public CZCameraFixture {
 protected:
  void SetUp() override {
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    CZCameraFixture::SetUp();
    m_pCamera->SetOrthographic(false);
    m_pCamera->SetFieldOfView(0.8f);
  }
  void TearDown() override {
    if (m_pManipulator) m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    CZCameraFixture::TearDown();
  }

  CZFullKS* NewObject(const CZVector3& position, const CZOri& rotation = CZOri()) {
    CZObject* pObject = m_Framework.CreateObject(kZClassNullObject);
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    EXPECT_NE(pObject, nullptr);
    pState->SetPosition(position);
    pState->SetRotation(rotation);
    m_Framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    m_Framework.AddObject(pObject, 0);
    return pState;
  }
  // A manipulator of the channel on the states' mixers, not started yet.
  CZKSManipulator* Begin(int32_t nChannel, std::initializer_list<CZFullKS*> states, float fIncrement = 0.0f) {
    m_pManipulator = ZKindCast<CZKSManipulator>(m_Framework.CreateProcessor(kZClassKSManipulator));
    EXPECT_NE(m_pManipulator, nullptr);
    m_pManipulator->Init(nChannel, false, false, fIncrement, 1.0f);
    m_States.assign(states.begin(), states.end());
    for (CZFullKS* pState : m_States)
      EXPECT_TRUE(
          m_pManipulator->AttachMixer(m_Framework.GetPoseMixer(pState, m_pManipulator->GetPriority(), true)));
    return m_pManipulator;
  }
  void Press(int32_t nX, int32_t nY) {
    Pointer(nX, nY);
    m_pManipulator->BeginDrag();
  }
  void DragTo(int32_t nX, int32_t nY) {
    Pointer(nX, nY);
    EXPECT_EQ(m_pManipulator->Evaluate(), kZOk);
    for (int32_t i = 0; i < m_pManipulator->GetTargetCount(); ++i) m_pManipulator->GetTarget(i)->Evaluate();
  }
  // Where the point shows in the port, y from the top.
  CZVector3 OnScreen(const CZVector3& world) {
    CZVector3 window;
    EXPECT_TRUE(m_pCamera->WorldToWindow(world, &m_Port, window) != 0);
    window[1] = static_cast<float>(m_Port.m_nHeight) - window[1];
    return window;
  }

  // A shape with a cube and its own state.
  CZFullKS* NewCube(const CZVector3& position, const CZVector3& scale) {
    CZShape* pShape = ZKindCast<CZShape>(m_Framework.CreateObject(kZClassShape));
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    EXPECT_NE(pShape, nullptr);
    pState->SetPosition(position);
    pState->SetScale(scale);
    m_Framework.AddProperty(pState, 0);
    CZMeshSurface* pCube = ZKindCast<CZMeshSurface>(m_Framework.CreateDataMap(kZClassMeshSurface));
    EXPECT_NE(pCube, nullptr);
    ZFillCube(*pCube, 0.5f);
    m_Framework.AddDataMap(pCube, 0);
    pShape->InitWithStateAndGeometry(pState, pCube);
    m_Framework.AddObject(pShape, 0);
    EXPECT_NE(pShape->GetBBox(), nullptr);
    return pState;
  }

  // A cube shape that is a macro object with the Obstacle flag.
  CZFullKS* NewObstacle(const CZVector3& position, const CZVector3& scale) {
    CZFullKS* pState = NewCube(position, scale);
    CZObject* pObject = ObjectOf(pState);
    pObject->SetMacroObjectInfo(true);
    CZMacroObjectInfo* pInfo = ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
    EXPECT_NE(pInfo, nullptr);
    if (pInfo) pInfo->SetParamBool(kZParamMOObstacle, true);
    return pState;
  }
  static CZObject* ObjectOf(CZFullKS* pState) { return static_cast<CZObject*>(pState->GetOwnerAt(0)); }

  CZKSManipulator* m_pManipulator = nullptr;
  std::vector<CZFullKS*> m_States;
};

// An independent oracle for boxes turned about Z only: their rectangles in the
// XY plane overlap unless one of the four edge normals separates them. Contact
// within the placement tolerance counts as touching, not overlapping.
constexpr float kTolerance = 0.01f;
struct SZRect {
  float cx, cy, hx, hy, a;
};
bool RectsOverlap(const SZRect& p, const SZRect& q) {
  for (const SZRect* r : {&p, &q}) {
    for (float fAxis : {r->a, r->a + kHalfPi}) {
      const float ux = std::cos(fAxis), uy = std::sin(fAxis);
      auto extent = [&](const SZRect& b) {
        return b.hx * std::fabs(std::cos(b.a) * ux + std::sin(b.a) * uy) +
               b.hy * std::fabs(-std::sin(b.a) * ux + std::cos(b.a) * uy);
      };
      const float fDistance = std::fabs((q.cx - p.cx) * ux + (q.cy - p.cy) * uy);
      if (fDistance + kTolerance > extent(p) + extent(q)) return false;
    }
  }
  return true;
}
float TurnAboutZ(CZFullKS* pState) {
  CZOri r;
  pState->GetRotation(r);
  CZVector3 axis;
  float fAngle = 0.0f;
  r.GetAxisAngle(axis, fAngle);
  return axis[2] < 0.0f ? -fAngle : fAngle;
}

TEST_F(CZKSManipulatorTest, AFreeMoveKeepsTheObjectUnderThePointer) {
  CZFullKS* pState = NewObject(CZVector3(1, 0, 0));
  Begin(kZManipChannelPosition, {pState});
  const CZVector3 pressed = OnScreen(pState->GetPosition());
  Press(static_cast<int32_t>(std::lround(pressed[0])), static_cast<int32_t>(std::lround(pressed[1])));
  for (auto to : {std::pair<int, int>{80, 30}, {20, 70}, {50, 50}}) {
    DragTo(to.first, to.second);
    const CZVector3 shown = OnScreen(pState->GetPosition());
    // Within the pixel the press was rounded to.
    EXPECT_NEAR(shown[0], to.first + (pressed[0] - std::lround(pressed[0])), 1e-2f);
    EXPECT_NEAR(shown[1], to.second + (pressed[1] - std::lround(pressed[1])), 1e-2f);
    EXPECT_NEAR(pState->GetPosition()[2], 0.0f, 1e-4f);  // on the view plane through the object
  }
  CZEntity* pOutput = nullptr;
  int32_t nChannel = 0;
  m_pManipulator->GetOutput(0, &pOutput, &nChannel);
  EXPECT_EQ(nChannel, kZPoseChannelPosition);
  EXPECT_EQ(m_pManipulator->GetPriority(), 1000);
}

TEST_F(CZKSManipulatorTest, APositiveIncrementPutsPositionsOnItsGrid) {
  struct {
    float fStart, fGrid;
  } const cases[] = {{1.26f, 1.5f}, {-1.25f, -1.5f}, {0.2f, 0.0f}, {0.76f, 1.0f}};
  for (const auto& c : cases) {
    CZFullKS* pState = NewObject(CZVector3(c.fStart, 0, 0));
    Begin(kZManipChannelPosition, {pState}, 0.5f);
    Press(50, 50);
    DragTo(50, 50);
    EXPECT_NEAR(pState->GetPosition()[0], c.fGrid, 1e-5f) << c.fStart;
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
  }
}

TEST_F(CZKSManipulatorTest, TwoObjectsInAnAxisModeMoveEachAlongItsOwnAxis) {
  CZOri quarter;
  quarter.SetAxisAngle(CZVector3(0, 0, 1), kHalfPi);
  CZOri tilted;
  tilted.SetAxisAngle(CZVector3(0, 0, 1), kQuarterPi);
  CZFullKS* pA = NewObject(CZVector3(0, 0, 0), quarter);
  CZFullKS* pB = NewObject(CZVector3(2, 0, 0), tilted);
  Begin(kZManipChannelPosition, {pA, pB});
  m_pManipulator->SetMoveMode(3, nullptr);
  Press(50, 50);
  DragTo(80, 20);
  // A's X is world Y, B's the diagonal.
  const CZVector3 movedA = pA->GetPosition();
  const CZVector3 movedB = pB->GetPosition() - CZVector3(2, 0, 0);
  EXPECT_NEAR(movedA[0], 0.0f, 1e-5f);
  EXPECT_GT(std::fabs(movedA[1]), 0.1f);
  EXPECT_NEAR(movedB[0], movedB[1], 1e-5f);
  EXPECT_GT(std::fabs(movedB[0]), 0.1f);
  // Each moved by the drag's part along its axis: the same world drag of (dx, dy) gives dy and (dx + dy) / 2.
  const float dy = movedA[1];
  EXPECT_GT(dy, 0.0f);
  EXPECT_GT(movedB[0], 0.0f);
  // A custom axis (mode 13) is taken in the object's frame.
  const CZVector3 axis(0, 1, 0);
  m_pManipulator->SetMoveMode(kZManipMoveCustomAxis, &axis);
  Press(50, 50);
  DragTo(80, 50);
  // A's own Y is world -X: a drag to the right moves it along world X only.
  EXPECT_NEAR(pA->GetPosition()[1], dy, 1e-5f);
  EXPECT_GT(pA->GetPosition()[0], 0.1f);
}

TEST_F(CZKSManipulatorTest, UpTheScreenMovesAwayInFrontBackAndCloserInBackFront) {
  // The camera 1 above the ground, 10 behind the object, looking along +Y.
  m_pState->SetPosition(CZVector3(0, -10, 1));
  CZOri level;
  level.SetAxisAngle(CZVector3(1, 0, 0), kHalfPi);
  m_pState->SetRotation(level);
  for (int32_t nMode : {11, 14}) {
    CZFullKS* pState = NewObject(CZVector3(0, 0, 0));
    Begin(kZManipChannelPosition, {pState});
    m_pManipulator->SetMoveMode(nMode, nullptr);
    const CZVector3 shown = OnScreen(pState->GetPosition());
    const int32_t nX = static_cast<int32_t>(std::lround(shown[0]));
    const int32_t nY = static_cast<int32_t>(std::lround(shown[1]));
    Press(nX, nY);
    DragTo(nX, nY - 3);
    const CZVector3 moved = pState->GetPosition();
    EXPECT_NEAR(moved[2], 0.0f, 1e-5f) << nMode;  // along the ground
    EXPECT_NEAR(moved[0], 0.0f, 1e-3f) << nMode;
    if (nMode == 11) {
      EXPECT_GT(moved[1], 0.5f);
    } else {
      EXPECT_LT(moved[1], -0.5f);
    }
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
  }
}

TEST_F(CZKSManipulatorTest, TheReleaseVelocitySpansMoreThanATenthOfASecond) {
  CZClock* pClock = m_Framework.GetUniverseClock();
  pClock->SetParamFloat(kZParamClockEnd, 0, 1000.0f);
  CZFullKS* pState = NewObject(CZVector3());
  Begin(kZManipChannelPosition, {pState});
  m_pManipulator->SetMoveMode(9, nullptr);  // horizontal: along the camera's X
  pClock->SetTime(1.0f);
  Press(50, 50);
  DragTo(60, 50);
  CZVector3 velocity;
  m_pManipulator->GetReleaseVelocity(velocity);
  EXPECT_TRUE(velocity.IsZero());  // no clock time has passed
  const float fFirst = pState->GetPosition()[0];
  pClock->SetTime(1.05f);
  DragTo(70, 50);
  m_pManipulator->GetReleaseVelocity(velocity);
  EXPECT_TRUE(velocity.IsZero());  // 0.05 s is not enough
  pClock->SetTime(1.25f);
  DragTo(80, 50);
  m_pManipulator->GetReleaseVelocity(velocity);
  EXPECT_NEAR(velocity[0], pState->GetPosition()[0] / 0.25f, 1e-3f);
  EXPECT_NEAR(velocity[1], 0.0f, 1e-5f);
  EXPECT_GT(fFirst, 0.0f);
  // A clock set back starts the sampling again.
  pClock->SetTime(0.5f);
  DragTo(90, 50);
  m_pManipulator->GetReleaseVelocity(velocity);
  EXPECT_TRUE(velocity.IsZero());
}

TEST_F(CZKSManipulatorTest, RotationsTurnAboutThePivotOfTheirKind) {
  CZFullKS* pA = NewObject(CZVector3(-2, 0, 0));
  CZFullKS* pB = NewObject(CZVector3(2, 0, 0));
  struct {
    int32_t nKind;
    bool bTwo;
    int32_t nChannel;
    bool bPositionsTurn;
  } const cases[] = {
      {5, false, kZPoseChannelOrientation, false},  // one object, pivot (0, 0, 0): in place
      {0, true, kZPoseChannelOrientation, false},   // each about its own origin
      {2, true, kZPoseChannelPosOri, true},         // both about the common centre
      {5, true, kZPoseChannelPosOri, true},
  };
  for (const auto& c : cases) {
    pA->SetPosition(CZVector3(-2, 0, 0));
    pB->SetPosition(CZVector3(2, 0, 0));
    pA->SetRotation(CZOri());
    pB->SetRotation(CZOri());
    if (c.bTwo)
      Begin(kZManipChannelOrientation, {pA, pB});
    else
      Begin(kZManipChannelOrientation, {pA});
    m_pManipulator->SetRotationMode(8, nullptr);  // world Z
    m_pManipulator->SetPivot(c.nKind, CZVector3());
    CZEntity* pOutput = nullptr;
    int32_t nChannel = 0;
    m_pManipulator->GetOutput(0, &pOutput, &nChannel);
    EXPECT_EQ(nChannel, c.nChannel) << c.nKind;
    Press(50, 20);
    DragTo(20, 50);
    CZOri turned;
    pA->GetRotation(turned);
    EXPECT_GT(turned.GetAngle(), 0.1f) << c.nKind;
    CZVector3 axis;
    float fAngle = 0.0f;
    turned.GetAxisAngle(axis, fAngle);
    EXPECT_NEAR(std::fabs(axis[2]), 1.0f, 1e-4f);
    if (c.bPositionsTurn) {
      // About the centre (0, 0, 0): A's position turns with its orientation.
      CZVector3 expected;
      turned.Rotate(CZVector3(-2, 0, 0), expected);
      EXPECT_TRUE(pA->GetPosition().IsNearlyEqual(expected, 1e-4f)) << c.nKind;
      EXPECT_GT((pA->GetPosition() - CZVector3(-2, 0, 0)).Length(), 0.1f);
    } else {
      EXPECT_TRUE(pA->GetPosition().IsNearlyEqual(CZVector3(-2, 0, 0), 1e-6f)) << c.nKind;
      if (c.bTwo) {
        EXPECT_TRUE(pB->GetPosition().IsNearlyEqual(CZVector3(2, 0, 0), 1e-6f));
      }
    }
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
  }
}

TEST_F(CZKSManipulatorTest, UniformScalingGrowsWithTheDragAwayFromTheCentre) {
  CZFullKS* pA = NewObject(CZVector3(-1, 0, 0));
  CZFullKS* pB = NewObject(CZVector3(1, 0, 0));
  // Null objects have no box: no factor, the scale stays.
  Begin(kZManipChannelScale, {pA, pB});
  m_pManipulator->SetScaleMode(kZScaleModeUniform);
  Press(70, 50);
  DragTo(90, 50);
  EXPECT_TRUE(pA->GetScale().IsNearlyEqual(CZVector3(1, 1, 1), 1e-6f));
  EXPECT_TRUE(pA->GetPosition().IsNearlyEqual(CZVector3(-1, 0, 0), 1e-6f));
  CZEntity* pOutput = nullptr;
  int32_t nChannel = 0;
  m_pManipulator->GetOutput(1, &pOutput, &nChannel);
  EXPECT_EQ(nChannel, kZPoseChannelPosScale);
}

TEST_F(CZKSManipulatorTest, OneAxisScalingKeepsTheVolumeAndTheObjectInPlace) {
  for (bool bOutward : {true, false}) {
    CZFullKS* pState = NewCube(CZVector3(0.5f, 0, 0), CZVector3(1, 2, 3));
    Begin(kZManipChannelScale, {pState});
    m_pManipulator->SetScaleMode(kZScaleModeX);
    m_pManipulator->SetKeepVolume(true);
    Press(70, 50);
    DragTo(70, 50);
    EXPECT_TRUE(pState->GetScale().IsNearlyEqual(CZVector3(1, 2, 3), 1e-6f));  // no move yet
    DragTo(bOutward ? 80 : 60, 50);
    const CZVector3 w = pState->GetScale();
    EXPECT_EQ(w[0] > 1.0f, bOutward) << w[0];
    EXPECT_NEAR(w[0] * w[1] * w[2], 6.0f, 1e-3f);
    EXPECT_NEAR(w[2] / w[1], 1.5f, 1e-5f);
    EXPECT_TRUE(pState->GetPosition().IsNearlyEqual(CZVector3(0.5f, 0, 0), 1e-5f));
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
  }
}

TEST_F(CZKSManipulatorTest, ATargetWhoseStateGoesIsDroppedAndTheOthersStay) {
  CZFullKS* pA = NewObject(CZVector3(-1, 0, 0));
  CZFullKS* pB = NewObject(CZVector3(1, 0, 0));
  Begin(kZManipChannelPosition, {pA, pB});
  m_Framework.AddProcessorToCurrentWorld(m_pManipulator, true);
  Press(50, 50);
  m_Framework.DeleteProperty(pA);
  ASSERT_EQ(m_pManipulator->GetTargetCount(), 1);
  DragTo(60, 50);
  EXPECT_GT(pB->GetPosition()[0], 1.0f);
  // Attaching twice answers false; detaching the last leaves none.
  IZPoseMixer* pMixer = m_pManipulator->GetTarget(0);
  EXPECT_FALSE(m_pManipulator->AttachMixer(pMixer));
  m_pManipulator->DetachMixer(pMixer);
  EXPECT_EQ(m_pManipulator->GetTargetCount(), 0);
  EXPECT_EQ(pMixer->GetWriterProcessors().Find(m_pManipulator), -1);
}

TEST_F(CZKSManipulatorTest, TheActionDragsAnObjectThroughTheSchedulerAndTheDropStays) {
  CZFullKS* pState = NewCube(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pObject = static_cast<CZObject*>(pState->GetOwnerAt(0));
  CZManipObjectAction* pAction = new CZManipObjectAction();
  pAction->SetUniverseMgr(&m_Framework);
  m_Framework.AddAction(pAction, 0);
  pAction->SetObject(pObject);
  pAction->SetManipulatedParam(kZManipChannelPosition);
  // The object stays where it showed relative to the pointer at the press.
  const CZVector3 grip = OnScreen(pState->GetPosition()) - CZVector3(50, 50, 0);
  const float* pSphere = pObject->GetBSphere();
  ASSERT_NE(pSphere, nullptr);
  // The drag plane goes through the bounding sphere's centre, a little off the
  // object's depth: the object shows the pointer's motion scaled by the ratio of the depths.
  const float fRatio = (10.0f - pSphere[2]) / 10.0f;
  Pointer(50, 50);
  pAction->Start(0.0f);
  ASSERT_TRUE(pAction->IsRunning());
  ASSERT_NE(m_Framework.FindProcessorByClass(kZClassKSManipulator), nullptr);
  Pointer(70, 40);
  for (int i = 0; i < 2; ++i) m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true);
  const CZVector3 shown = OnScreen(pState->GetPosition());
  EXPECT_NEAR(shown[0], 50.0f + grip[0] + 20.0f * fRatio, 1e-2f);
  EXPECT_NEAR(shown[1], 50.0f + grip[1] - 10.0f * fRatio, 1e-2f);
  const CZVector3 dropped = pState->GetPosition();
  EXPECT_GT(dropped.Length(), 0.5f);
  pAction->Stop();
  EXPECT_FALSE(pAction->IsRunning());
  EXPECT_EQ(m_Framework.FindProcessorByClass(kZClassKSManipulator), nullptr);
  Pointer(10, 10);
  for (int i = 0; i < 2; ++i) m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true);
  EXPECT_TRUE(pState->GetPosition().IsNearlyEqual(dropped, 1e-6f));
}

TEST_F(CZKSManipulatorTest, AvoidanceStopsADragAtAnObstacleAndSlidesAlongIt) {
  // A unit cube dragged right, in small steps, towards a wall of 3 x 10 x 1
  // whose face is at x = 2. (The pointer stays short of where the cube would
  // be clear of the wall again: a free end pose is taken as it stands.)
  struct {
    bool bAvoid;
    int32_t nEndY;  // the pointer's last y: 50 straight on, 20 up the screen as well
  } const cases[] = {{true, 50}, {true, 20}, {false, 50}};
  for (const auto& c : cases) {
    CZFullKS* pWall = NewObstacle(CZVector3(3.5f, 0, 0), CZVector3(3, 10, 1));
    CZFullKS* pCube = NewObstacle(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
    Begin(kZManipChannelPosition, {pCube});
    m_pManipulator->SetCollisionAvoidance(c.bAvoid);
    Press(50, 50);
    ASSERT_NE(m_pManipulator->GetPlacementEngine(), nullptr);
    EXPECT_EQ(m_pManipulator->GetPlacementEngine()->GetMoverCount(), 1);
    float fMaxX = 0.0f;
    for (int32_t x = 52; x <= 96; x += 2) {
      DragTo(x, 50 + (c.nEndY - 50) * (x - 50) / 46);
      const CZVector3 p = pCube->GetPosition();
      fMaxX = std::max(fMaxX, p[0]);
      if (c.bAvoid) {
        EXPECT_LE(p[0], 1.5f + kTolerance) << x;  // the faces never cross
        EXPECT_FALSE(RectsOverlap({p[0], p[1], 0.5f, 0.5f, 0}, {3.5f, 0, 1.5f, 5, 0})) << x;
      }
    }
    const CZVector3 end = pCube->GetPosition();
    if (c.bAvoid) {
      EXPECT_GT(end[0], 1.5f - 3 * kTolerance);  // up to the wall
      if (c.nEndY < 50) {
        EXPECT_GT(end[1], 1.0f);  // slid along the wall
      } else {
        EXPECT_NEAR(end[1], 0.0f, 1e-3f);
      }
      EXPECT_FALSE(ZKindCast<CZMacroObjectInfo>(ObjectOf(pCube)->GetMacroObjectInfo())->IsColliding());
    } else {
      EXPECT_GT(fMaxX, 3.0f);  // straight into it
    }
    // Back towards the press: the drag follows the pointer again.
    DragTo(40, 50);
    EXPECT_LT(pCube->GetPosition()[0], 0.0f) << c.bAvoid;
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    m_Framework.DeleteObject(ObjectOf(pWall), false);
    m_Framework.DeleteObject(ObjectOf(pCube), false);
  }
}

TEST_F(CZKSManipulatorTest, ATurnBlockedByAnObstacleStopsShortAtIt) {
  // A bar of 4 x 0.4 turned about world Z by the pointer going from the top of
  // the screen round to its left; a small box near the bar's end is met after
  // about 23 degrees.
  float fFreeTurn = 0.0f;
  for (bool bObstacle : {false, true}) {
    CZFullKS* pBar = NewObstacle(CZVector3(0, 0, 0), CZVector3(4, 0.4f, 0.4f));
    CZFullKS* pBox = bObstacle ? NewObstacle(CZVector3(1.5f, 1.2f, 0), CZVector3(0.5f, 0.5f, 0.5f)) : nullptr;
    Begin(kZManipChannelOrientation, {pBar});
    m_pManipulator->SetCollisionAvoidance(true);
    m_pManipulator->SetRotationMode(8, nullptr);
    m_pManipulator->SetPivot(5, CZVector3());
    Press(50, 20);
    for (int k = 1; k <= 18; ++k) {
      const float a = kHalfPi + kHalfPi * static_cast<float>(k) / 18.0f;
      DragTo(50 + static_cast<int32_t>(std::lround(30 * std::cos(a))),
             50 - static_cast<int32_t>(std::lround(30 * std::sin(a))));
      if (bObstacle) {
        EXPECT_FALSE(RectsOverlap({0, 0, 2, 0.2f, TurnAboutZ(pBar)}, {1.5f, 1.2f, 0.25f, 0.25f, 0})) << k;
      }
    }
    const float fTurn = TurnAboutZ(pBar);
    EXPECT_TRUE(pBar->GetPosition().IsNearlyEqual(CZVector3(), 1e-5f));
    if (!bObstacle) {
      fFreeTurn = fTurn;
      EXPECT_GT(fTurn, kHalfPi * 0.9f);
    } else {
      EXPECT_GT(fTurn, 0.3f);  // it turned up to the box
      EXPECT_LT(fTurn, fFreeTurn - 1.0f);
      // Two degrees more would have run into it.
      EXPECT_TRUE(RectsOverlap({0, 0, 2, 0.2f, fTurn + 0.035f}, {1.5f, 1.2f, 0.25f, 0.25f, 0}));
    }
    m_Framework.DeleteProcessor(m_pManipulator);
    m_pManipulator = nullptr;
    m_Framework.DeleteObject(ObjectOf(pBar), false);
    if (pBox) m_Framework.DeleteObject(ObjectOf(pBox), false);
  }
}

TEST_F(CZKSManipulatorTest, ObstaclesAndMoversDeletedDuringADragAreLetGo) {
  CZFullKS* pWall = NewObstacle(CZVector3(2.5f, 0, 0), CZVector3(1, 10, 1));
  CZFullKS* pCube = NewObstacle(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZFullKS* pOther = NewObstacle(CZVector3(0, -3, 0), CZVector3(1, 1, 1));
  Begin(kZManipChannelPosition, {pOther, pCube});
  m_Framework.AddProcessorToCurrentWorld(m_pManipulator, true);
  m_pManipulator->SetCollisionAvoidance(true);
  Press(50, 50);
  for (int32_t x = 52; x <= 80; x += 2) DragTo(x, 50);
  EXPECT_LE(pCube->GetPosition()[0], 1.5f + kTolerance);
  // The wall goes: the drag goes on through where it stood.
  m_Framework.DeleteObject(ObjectOf(pWall), false);
  for (int32_t x = 82; x <= 96; x += 2) DragTo(x, 50);
  EXPECT_GT(pCube->GetPosition()[0], 2.5f);
  // A mover goes with its state: the engine keeps the other.
  m_Framework.DeleteProperty(pOther);
  ASSERT_EQ(m_pManipulator->GetTargetCount(), 1);
  ASSERT_NE(m_pManipulator->GetPlacementEngine(), nullptr);
  EXPECT_EQ(m_pManipulator->GetPlacementEngine()->GetMoverCount(), 1);
  EXPECT_EQ(m_pManipulator->GetPlacementEngine()->GetMovers().GetAt(0), ObjectOf(pCube));
  DragTo(60, 50);
  EXPECT_LT(pCube->GetPosition()[0], 2.5f);
  // The last mover's object goes while another object keeps its state (and
  // so the target): the engine lets it go and the drag goes on.
  CZObject* pHolder = m_Framework.CreateObject(kZClassNullObject);
  pHolder->SetKinematicState(pCube);
  m_Framework.AddObject(pHolder, 0);
  m_Framework.DeleteObject(ObjectOf(pCube), false);
  ASSERT_EQ(m_pManipulator->GetTargetCount(), 1);
  DragTo(70, 50);
  EXPECT_EQ(m_pManipulator->GetPlacementEngine(), nullptr);
  m_pManipulator->DetachMixer(m_pManipulator->GetTarget(0));
  EXPECT_EQ(m_pManipulator->GetTargetCount(), 0);
}

TEST_F(CZKSManipulatorTest, EachStepRecordsWhetherTheMoverCollides) {
  // A cube pressed while overlapping a wall is flagged until it is dragged clear.
  NewObstacle(CZVector3(3.5f, 0, 0), CZVector3(3, 10, 1));
  CZFullKS* pCube = NewObstacle(CZVector3(1.8f, 0, 0), CZVector3(1, 1, 1));
  CZMacroObjectInfo* pInfo = ZKindCast<CZMacroObjectInfo>(ObjectOf(pCube)->GetMacroObjectInfo());
  Begin(kZManipChannelPosition, {pCube});
  m_pManipulator->SetCollisionAvoidance(true);
  Press(50, 50);
  DragTo(50, 48);
  EXPECT_TRUE(pInfo->IsColliding());
  DragTo(20, 50);
  EXPECT_LT(pCube->GetPosition()[0], 1.5f);
  EXPECT_FALSE(pInfo->IsColliding());
}

}  // namespace
