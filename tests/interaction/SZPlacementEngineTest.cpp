// The placement engine: obstacle collection from a world, sweep steps and
// their cap, slides along a wall, stepped and bisected turns, and the
// collision states it records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CZOBBNode.h"
#include "CZQuat.h"
#include "SZPlacementEngine.h"
#include "ZMacroObjectFixture.h"

namespace {

constexpr float kDegree = 0.017453292f;

// Owned start positions and rotations of the movers, as the manipulator keeps them.
class CZStarts {
 public:
  ~CZStarts() {
    for (int i = 0; i < m_Positions.GetCount(); ++i) delete m_Positions.GetAt(i);
    for (int i = 0; i < m_Rotations.GetCount(); ++i) delete m_Rotations.GetAt(i);
  }
  void Add(CZObject* pObject) {
    m_Positions.Append(new CZVector3(pObject->GetKinematicState()->GetPosition()));
    CZOri r;
    pObject->GetKinematicState()->GetRotation(r);
    m_Rotations.Append(new CZQuat(r.GetQuat()));
  }
  CZVector3PtrFArray m_Positions;
  CZQuatPtrFArray m_Rotations;
};

}  // namespace

TEST(SZPlacementEngineTest, ObstaclesAreTheWorldsTopMacroObstaclesButNoMoverOrItsGroup) {
  CZMacroScene scene;
  CZWorld world;
  scene.m_Universe.m_pWorld = &world;
  CZTestGroup* pGroup = scene.AddGroup(CZVector3(), CZVector3(-1, -1, -1), CZVector3(1, 1, 1), true, true);
  CZNullObject* pMember = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  pGroup->AddMember(pMember);
  CZNullObject* pWall = scene.AddBox(CZVector3(5, 0, 0), CZVector3(1, 1, 1));
  CZNullObject* pPassive = scene.AddBox(CZVector3(7, 0, 0), CZVector3(1, 1, 1), true, false);
  CZNullObject* pGone = scene.AddBox(CZVector3(9, 0, 0), CZVector3(1, 1, 1));
  CZNullObject* pMover = scene.AddBox(CZVector3(-5, 0, 0), CZVector3(1, 1, 1));
  for (CZObject* p :
       {static_cast<CZObject*>(pGone), static_cast<CZObject*>(pGroup), static_cast<CZObject*>(pMember),
        static_cast<CZObject*>(pWall), static_cast<CZObject*>(pPassive), static_cast<CZObject*>(pMover)})
    world.AddMacroObject(p);
  world.RemoveMacroObject(pGone);  // leaves a null slot
  ASSERT_EQ(world.GetMacroObjectSlots().GetAt(0), nullptr);

  SZPlacementEngine engine;
  engine.CollectObstacles(&scene.m_Universe);
  EXPECT_EQ(engine.GetObstacleCount(), 0);  // no movers yet
  engine.AddMover(pMover);
  engine.CollectObstacles(&scene.m_Universe);
  ASSERT_EQ(engine.GetObstacleCount(), 2);
  EXPECT_EQ(engine.GetObstacles().GetAt(0), pGroup);
  EXPECT_EQ(engine.GetObstacles().GetAt(1), pWall);
  // Moving the member: its own group is no obstacle to it.
  engine.Clear();
  engine.AddMover(pMember);
  engine.CollectObstacles(&scene.m_Universe);
  ASSERT_EQ(engine.GetObstacleCount(), 2);
  EXPECT_EQ(engine.GetObstacles().GetAt(0), pWall);
  EXPECT_EQ(engine.GetObstacles().GetAt(1), pMover);
  EXPECT_TRUE(ZIsMacroGroupOf(pGroup, pMember));
  EXPECT_FALSE(ZIsMacroGroupOf(pMember, pGroup));
  EXPECT_FALSE(ZIsMacroGroupOf(pGroup, pGroup));
  // Tolerances from the world: a negative or non-finite one means the default.
  scene.m_Universe.m_fTolerance = 0.05f;
  engine.SetTolerance(&scene.m_Universe);
  EXPECT_FLOAT_EQ(engine.GetTolerance(), 0.05f);
  scene.m_Universe.m_fTolerance = -1.0f;
  engine.SetTolerance(&scene.m_Universe);
  EXPECT_FLOAT_EQ(engine.GetTolerance(), 0.01f);
  engine.SetToleranceValue(std::nanf(""));
  EXPECT_FLOAT_EQ(engine.GetTolerance(), 0.01f);
  engine.SetToleranceValue(INFINITY);
  EXPECT_FLOAT_EQ(engine.GetTolerance(), 0.01f);
  world.Reset();
}

TEST(SZPlacementEngineTest, SweepStepsAndTheirCap) {
  CZMacroScene scene;
  CZNullObject* pMover = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZNullObject* pFar = scene.AddBox(CZVector3(0, 50, 0), CZVector3(1, 1, 1));
  SZPlacementEngine engine;
  engine.AddMover(pMover);
  CZObjectPtrFArray obstacles;
  obstacles.Append(pFar);
  engine.SetObstacles(obstacles);
  CZStarts starts;
  starts.Add(pMover);
  // Tests: the start, then each step (100 x tolerance = 1).
  struct SZCase {
    float fLength;
    int64_t nTests;
  };
  for (const SZCase& c : {SZCase{0.35f, 2}, SZCase{2.5f, 4}, SZCase{0.0f, 1}, SZCase{3.0f, 4}}) {
    const int64_t nBefore = engine.GetTestCount();
    CZVector3 allowed;
    bool bWhole = false;
    EXPECT_TRUE(engine.SweepForward(starts.m_Positions, CZVector3(c.fLength, 0, 0), allowed, bWhole));
    EXPECT_TRUE(bWhole);
    EXPECT_EQ(allowed, CZVector3(c.fLength, 0, 0));
    EXPECT_EQ(engine.GetTestCount() - nBefore, c.nTests) << c.fLength;
  }

  // A wall at x 9.5..10.5 and a tolerance of 1e-9: at most 1000 steps plus the halvings.
  CZNullObject* pWall = scene.AddBox(CZVector3(10, 0, 0), CZVector3(1, 10, 10));
  obstacles.RemoveAll();
  obstacles.Append(pWall);
  engine.SetObstacles(obstacles);
  engine.SetToleranceValue(1e-9f);
  const int64_t nBefore = engine.GetTestCount();
  CZVector3 allowed;
  bool bWhole = true;
  EXPECT_TRUE(engine.SweepForward(starts.m_Positions, CZVector3(10, 0, 0), allowed, bWhole));
  EXPECT_FALSE(bWhole);
  EXPECT_NEAR(allowed.m_fXYZ[0], 9.0f, 1e-5f);
  const int64_t nTests = engine.GetTestCount() - nBefore;
  EXPECT_LE(nTests, 1 + 1000 + 30);
  EXPECT_GE(nTests, 900);
  // The backward sweep from inside the wall costs as little.
  const int64_t nBackBefore = engine.GetTestCount();
  EXPECT_TRUE(engine.SweepBackward(starts.m_Positions, CZVector3(10, 0, 0), allowed, bWhole));
  EXPECT_FALSE(bWhole);
  EXPECT_NEAR(allowed.m_fXYZ[0], 9.0f, 1e-5f);
  EXPECT_LE(engine.GetTestCount() - nBackBefore, 1 + 1000 + 30);
}

TEST(SZPlacementEngineTest, BlockedMovesSlideAlongTheWall) {
  CZMacroScene scene;
  CZNullObject* pMover = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZNullObject* pWall = scene.AddBox(CZVector3(2, 0, 0), CZVector3(1, 10, 10));  // x 1.5..2.5
  SZPlacementEngine engine;
  engine.AddMover(pMover);
  CZObjectPtrFArray obstacles;
  obstacles.Append(pWall);
  engine.SetObstacles(obstacles);
  CZStarts starts;
  starts.Add(pMover);

  CZVector3 move(2, 1, 0);
  ASSERT_TRUE(engine.MoveWithSlide(starts.m_Positions, move));
  // Stopped in front of the wall (overlap below the tolerance), the rest slid along Y.
  EXPECT_NEAR(move.m_fXYZ[0], 1.0f, 0.011f);
  EXPECT_NEAR(move.m_fXYZ[1], 1.0f, 0.011f);
  EXPECT_EQ(move.m_fXYZ[2], 0.0f);
  engine.PlaceMovers(starts.m_Positions, move);
  EXPECT_FALSE(engine.IsColliding());

  // A remainder along the movers' X axis is not slid along it: the move costs
  // what the backward sweep costs, no more.
  struct SZCase {
    CZVector3 move;
    bool bExtraTests;
  };
  for (const SZCase& c : {SZCase{CZVector3(2, 0, 0), false}, SZCase{CZVector3(2, 0.0017f, 0), true},
                          SZCase{CZVector3(2, 0.01f, 0), true}}) {
    CZVector3 allowed;
    bool bWhole = false;
    int64_t n0 = engine.GetTestCount();
    engine.SweepBackward(starts.m_Positions, c.move, allowed, bWhole);
    const int64_t nBackward = engine.GetTestCount() - n0;
    n0 = engine.GetTestCount();
    CZVector3 m = c.move;
    EXPECT_TRUE(engine.MoveWithSlide(starts.m_Positions, m));
    EXPECT_EQ(engine.GetTestCount() - n0 > nBackward, c.bExtraTests) << c.move.m_fXYZ[1];
    EXPECT_NEAR(m.m_fXYZ[0], 1.0f, 0.011f);
  }
  // A free move goes whole.
  CZVector3 free(-3, 2, 1);
  EXPECT_TRUE(engine.MoveWithSlide(starts.m_Positions, free));
  EXPECT_EQ(free, CZVector3(-3, 2, 1));
  // Starts that do not match the movers place nothing: the trees stay where they were.
  engine.PlaceMovers(starts.m_Positions, CZVector3(2, 0, 0));
  EXPECT_TRUE(engine.IsColliding());
  CZVector3PtrFArray none;
  engine.PlaceMovers(none, CZVector3());
  EXPECT_TRUE(engine.IsColliding());
}

TEST(SZPlacementEngineTest, TurnsStopBeforeTheObstacle) {
  CZMacroScene scene;
  // A bar from the pivot (the origin) along +X, and a post at 40 degrees.
  CZNullObject* pBar = scene.AddBox(CZVector3(1, 0, 0), CZVector3(2, 0.1f, 0.1f));
  const float c40 = std::cos(40 * kDegree), s40 = std::sin(40 * kDegree);
  CZNullObject* pPost = scene.AddBox(CZVector3(1.5f * c40, 1.5f * s40, 0), CZVector3(0.2f, 0.2f, 1));
  SZPlacementEngine engine;
  engine.AddMover(pBar);
  CZObjectPtrFArray obstacles;
  obstacles.Append(pPost);
  engine.SetObstacles(obstacles);
  CZStarts starts;
  starts.Add(pBar);
  const CZVector3 pivot;
  const CZVector3 z(0, 0, 1);

  // The first blocked angle, found finely.
  float fContact = 0.0f;
  for (float a = 0.0f; a < 50 * kDegree; a += 0.005f * kDegree) {
    CZOri r;
    r.SetAxisAngle(z, a);
    engine.PlaceMoversRotated(starts.m_Positions, starts.m_Rotations, true, pivot, r);
    if (engine.IsColliding()) {
      fContact = a;
      break;
    }
  }
  ASSERT_GT(fContact, 30 * kDegree);
  ASSERT_LT(fContact, 40 * kDegree);

  CZOri turn;
  turn.SetAxisAngle(z, 50 * kDegree);
  CZOri out;
  ASSERT_TRUE(
      engine.SweepRotation(starts.m_Positions, starts.m_Rotations, true, pivot, 15 * kDegree, turn, out));
  CZVector3 axis;
  float fAngle = 0.0f;
  out.GetAxisAngle(axis, fAngle);
  EXPECT_NEAR(fAngle, 30 * kDegree, 1e-4f);
  EXPECT_TRUE(axis.IsNearlyEqual(z, 1e-4f));

  ASSERT_TRUE(engine.SweepRotation(starts.m_Positions, starts.m_Rotations, true, pivot, 0.0f, turn, out));
  out.GetAxisAngle(axis, fAngle);
  EXPECT_LT(fAngle, fContact);
  EXPECT_GT(fAngle, fContact - 0.1f * kDegree - 0.005f * kDegree);

  // A free turn goes whole; one that starts blocked goes nowhere.
  CZOri back;
  back.SetAxisAngle(z, -30 * kDegree);
  ASSERT_TRUE(engine.SweepRotation(starts.m_Positions, starts.m_Rotations, true, pivot, 0.0f, back, out));
  EXPECT_TRUE(out.IsNearlyEqual(back, 1e-4f));
  CZOri blocked;
  blocked.SetAxisAngle(z, fContact + 1 * kDegree);
  CZQuatPtrFArray turned;
  CZQuat q = blocked.GetQuat();
  turned.Append(&q);
  CZVector3PtrFArray turnedAt;
  CZVector3 p;
  blocked.Rotate(*starts.m_Positions.GetAt(0), p);
  turnedAt.Append(&p);
  EXPECT_FALSE(engine.SweepRotation(turnedAt, turned, true, pivot, 0.0f, back, out));
  EXPECT_TRUE(out.IsIdentity());
  // A tiny step is capped: the turn still ends, in at most 1000 steps plus halvings.
  const int64_t n0 = engine.GetTestCount();
  engine.SweepRotation(starts.m_Positions, starts.m_Rotations, true, pivot, 1e-9f, turn, out);
  EXPECT_LE(engine.GetTestCount() - n0, 1 + 1000 + 30);
}

TEST(SZPlacementEngineTest, CollisionStatesAndTheCommonRotation) {
  CZMacroScene scene;
  CZNullObject* pA = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZNullObject* pB = scene.AddBox(CZVector3(0.5f, 0, 0), CZVector3(1, 1, 1));
  CZNullObject* pC = scene.AddBox(CZVector3(-0.5f, 0, 0), CZVector3(1, 1, 1));
  CZNullObject* pPassive = scene.AddBox(CZVector3(-0.5f, 0.2f, 0), CZVector3(1, 1, 1), true, false);
  CZMacroScene::Info(pA)->SetColliding(false);
  CZMacroScene::Info(pPassive)->SetColliding(true);
  CZMacroScene::Info(pB)->SetColliding(true);
  for (bool bFull : {false, true}) {
    SZPlacementEngine engine;
    engine.AddMover(pB);
    engine.AddMover(pA);
    engine.AddMover(pPassive);
    CZObjectPtrFArray obstacles;
    obstacles.Append(pC);
    engine.SetObstacles(obstacles);
    engine.UpdateCollisionStates(bFull);
    EXPECT_TRUE(CZMacroScene::Info(pA)->IsColliding());
    // B touches C only, and overlaps A: only the full update flags it.
    EXPECT_EQ(CZMacroScene::Info(pB)->IsColliding(), bFull);
    EXPECT_TRUE(CZMacroScene::Info(pPassive)->IsColliding());  // never changed
    EXPECT_FALSE(CZMacroScene::Info(pC)->IsColliding());
  }
  // The movers' common rotation, or the identity when they differ.
  SZPlacementEngine engine;
  CZOri r;
  engine.GetCommonRotation(r);
  EXPECT_TRUE(r.IsIdentity());
  CZOri turned;
  turned.SetEuler(0, 0, 0.5f);
  CZMacroScene::State(pA)->SetRotation(turned);
  CZMacroScene::State(pB)->SetRotation(turned);
  engine.AddMover(pA);
  engine.AddMover(pB);
  engine.GetCommonRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(turned, 1e-5f));
  engine.AddMover(pC);
  engine.GetCommonRotation(r);
  EXPECT_TRUE(r.IsNearlyIdentity(1e-6f));
  engine.RemoveMover(2);
  engine.RemoveMover(7);
  EXPECT_EQ(engine.GetMoverCount(), 2);
  engine.GetCommonRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(turned, 1e-5f));
  // Dropped with its movers and without Clear: it frees its trees (ASan checks).
  std::unique_ptr<SZPlacementEngine> pDropped(new SZPlacementEngine());
  pDropped->AddMover(pA);
  CZObjectPtrFArray obstacles;
  obstacles.Append(pC);
  pDropped->SetObstacles(obstacles);
  pDropped.reset();
}
