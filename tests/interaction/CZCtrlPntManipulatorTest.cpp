/*
 * Drives the translate, rotate and scale manipulators on five mesh vertices and checks where the
 * vertices end up. The fixture builds a mesh, a state holding the pose and a shape joining the
 * two; Make then attaches a manipulator to chosen vertex indices. A drag is a pointer position,
 * Start, a new pointer position and Evaluate, in that order. Manipulators still listed in m_Made
 * are deleted in TearDown, so a test that removes one earlier must take it off the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZRotateCtrlPnt.h"
#include "CZScaleCtrlPnt.h"
#include "CZShape.h"
#include "CZTranslateCtrlPnt.h"
#include "ZCameraFixture.h"
#include "ZMeshFixture.h"
#include "ZRegisterGeometryClasses.h"

namespace {

class CZCtrlPntManipulatorTest : public CZCameraFixture {
 protected:
  void SetUp() override {
    CZCameraFixture::SetUp();
    // Must come before the Create calls below, which make their objects by class id.
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    m_pMesh = static_cast<CZMeshSurface*>(m_Framework.CreateDataMap(kZClassMeshSurface));
    ASSERT_NE(m_pMesh, nullptr);
    // Four vertices on the x axis and one above.
    ZFillMesh(*m_pMesh, {{-1, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 4}, {2, 3, 4}},
              {});
    m_Framework.AddDataMap(m_pMesh, 0);
    m_pShapeState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    m_pShapeState->Init();
    m_Framework.AddProperty(m_pShapeState, 0);
    m_pShape = static_cast<CZShape*>(m_Framework.CreateObject(kZClassShape));
    // The pose lives in the state and the vertices in the mesh, so a test can move the shape
    // through m_pShapeState without changing a vertex.
    m_pShape->InitWithStateAndGeometry(m_pShapeState, m_pMesh);
    m_Framework.AddObject(m_pShape, 0);
  }
  template <class T>
  T* Make(std::vector<int32_t> indices) {
    T* p = ZKindCast<T>(m_Framework.CreateProcessor(T::kClassID));
    EXPECT_NE(p, nullptr);
    // The bucket ties the indices to both the shape, for its frame, and the mesh, for its
    // vertices. It is added before the processor joins the world.
    p->AddBucket(m_pShape, m_pMesh, indices.data(), static_cast<int>(indices.size()));
    m_Framework.AddProcessorToCurrentWorld(p, true);
    m_Made.push_back(p);
    return p;
  }
  void TearDown() override {
    // The manipulators go first, while the framework and the mesh they write still exist.
    for (CZProcessor* p : m_Made) m_Framework.DeleteProcessor(p);
    CZCameraFixture::TearDown();
  }
  CZVector3 Vertex(int i) const {
    const SZVertex& v = m_pMesh->GetVertices()[i];
    return CZVector3(v.x, v.y, v.z);
  }
  std::vector<CZVector3> All() const {
    std::vector<CZVector3> out;
    for (int i = 0; i < m_pMesh->GetVertexCount(); ++i) out.push_back(Vertex(i));
    return out;
  }
  // A tolerance of 0 demands exactly equal values, which the tests use for vertices that must not
  // be touched.
  static void ExpectNear(const CZVector3& a, const CZVector3& b, float fTolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTolerance) << i;
  }

  CZMeshSurface* m_pMesh = nullptr;
  CZFullKS* m_pShapeState = nullptr;
  CZShape* m_pShape = nullptr;
  std::vector<CZProcessor*> m_Made;
};

TEST_F(CZCtrlPntManipulatorTest, InactiveRotateAndScaleManipulatorsLeaveTheGeometry) {
  const std::vector<CZVector3> before = All();
  auto* pRotate = Make<CZRotateCtrlPnt>({0, 1});
  auto* pScale = Make<CZScaleCtrlPnt>({0, 1});
  // Neither manipulator has been started, so there is no drag to apply.
  EXPECT_EQ(pRotate->Evaluate(), kZNothingToDo);
  EXPECT_EQ(pScale->Evaluate(), kZNothingToDo);
  for (int i = 0; i < m_pMesh->GetVertexCount(); ++i)
    ExpectNear(Vertex(i), before[static_cast<size_t>(i)], 0.0f);
  EXPECT_TRUE(pRotate->IsManipulator());
  EXPECT_FALSE(pRotate->IsEditDriver());
  EXPECT_FALSE(pRotate->IsPersistent());
  EXPECT_EQ(pRotate->GetNbOutputs(), 1);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  pRotate->GetOutput(0, &pEntity, &nParam);
  EXPECT_EQ(pEntity, m_pMesh);
  EXPECT_EQ(nParam, kZParamVertexAll);
  // The link also exists from the mesh's side: the mesh lists the manipulator among its writers
  // even before a drag.
  EXPECT_TRUE(m_pMesh->GetWriterProcessors().Contains(pRotate));
}

TEST_F(CZCtrlPntManipulatorTest, TheFixedOffsetMovesOncePerEvaluationAndSkipsBadIndices) {
  // The shape is moved and turned: the offset is a world offset carried into its frame.
  m_pShapeState->SetPosition(CZVector3(3, 0, 0));
  // The mesh has vertices 0 to 4, so 99 and -4 are out of range and only 1 and 4 may move.
  auto* pMove = Make<CZTranslateCtrlPnt>({1, 99, -4, 4});
  EXPECT_TRUE(pMove->IsEditDriver());
  pMove->SetFixedOffset(CZVector3(0, 0, 0.5f));
  const CZVector3 v1 = Vertex(1), v4 = Vertex(4);
  EXPECT_EQ(pMove->Evaluate(), kZOk);
  ExpectNear(Vertex(1), v1 + CZVector3(0, 0, 0.5f));
  // This evaluation starts from the vertices already moved, taking z from 0.5 to 1.0. The centre
  // is captured before the offset is added, which is why its z is expected to be 0.5 below.
  EXPECT_EQ(pMove->Evaluate(), kZOk);
  ExpectNear(Vertex(1), v1 + CZVector3(0, 0, 1.0f));
  ExpectNear(Vertex(4), v4 + CZVector3(0, 0, 1.0f));
  ExpectNear(Vertex(0), CZVector3(-1, 0, 0), 0.0f);
  // The centre of the last capture: the world mean of the good vertices.
  ExpectNear(pMove->GetCentre(), CZVector3(3.5f, 0.5f, 0.5f));
  // A grid step snaps each coordinate.
  pMove->SetGridStep(0.4f);
  // The third offset takes z to 1.5, which is 3.75 steps and rounds to 4, giving 1.6. An x of 1.0
  // is 2.5 steps and goes up to 3, giving 1.2. The snap is thus in the shape's own frame: the
  // world x of 4.0 is already a multiple of 0.4.
  pMove->Evaluate();
  ExpectNear(Vertex(1), CZVector3(1.2f, 0, 1.6f));
}

TEST_F(CZCtrlPntManipulatorTest, TranslateModesConstrainThePointersTravel) {
  struct SZCase {
    int32_t nMode;
    bool bX, bY, bZ;  // which components may change
  };
  const SZCase cases[] = {{1, true, true, false},  {9, true, false, false}, {10, false, true, false},
                          {3, true, false, false}, {4, false, true, false}, {11, false, false, true},
                          {7, false, false, false}};
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.nMode);
    auto* pMove = Make<CZTranslateCtrlPnt>({0, 1});
    pMove->SetInteractive(true);
    // A translate manipulator counts as an edit driver until it is made interactive.
    EXPECT_FALSE(pMove->IsEditDriver());
    pMove->SetMode(c.nMode);
    EXPECT_EQ(pMove->Evaluate(), kZNothingToDo);  // not started
    // Taken anew in each case, because the vertices keep the travel of the cases before.
    const CZVector3 before = Vertex(0);
    Pointer(50, 50);
    ASSERT_TRUE(pMove->Start());
    // The pointer moves along both window axes, so a component that stays still is held by the
    // mode and not by a lack of travel.
    Pointer(60, 40);
    // Mode 7 moves nothing and still returns kZOk: the result tells that a drag was evaluated, not
    // that a vertex changed.
    EXPECT_EQ(pMove->Evaluate(), kZOk);
    const CZVector3 d = Vertex(0) - before;
    EXPECT_EQ(std::fabs(d[0]) > 1e-4f, c.bX);
    EXPECT_EQ(std::fabs(d[1]) > 1e-4f, c.bY);
    EXPECT_EQ(std::fabs(d[2]) > 1e-4f, c.bZ);
    pMove->Stop();
    m_Framework.DeleteProcessor(pMove);
    // The manipulator is the last one made, so removing the last entry keeps TearDown from
    // deleting it again.
    m_Made.pop_back();
  }
}

TEST_F(CZCtrlPntManipulatorTest, ARotationKeepsEveryVertexsDistanceToTheCentre) {
  // The x values -1, 1, -2 and 2 have a mean of 0, so the centre is the origin and each vertex's
  // length is its distance to the centre.
  auto* pRotate = Make<CZRotateCtrlPnt>({0, 1, 2, 3});
  pRotate->SetMode(1);
  Pointer(50, 50);
  ASSERT_TRUE(pRotate->Start());
  ExpectNear(pRotate->GetCentre(), CZVector3(0, 0, 0));
  Pointer(62, 44);
  EXPECT_EQ(pRotate->Evaluate(), kZOk);
  EXPECT_NEAR(Vertex(0).Length(), 1.0f, 1e-4f);
  EXPECT_NEAR(Vertex(3).Length(), 2.0f, 1e-4f);
  // Without this check, a manipulator that did nothing would pass the distance checks.
  EXPECT_GT((Vertex(1) - CZVector3(1, 0, 0)).Length(), 1e-3f);
  // The points stay opposite: a rotation about the centre.
  ExpectNear(Vertex(0) * -1.0f, Vertex(1));
  ExpectNear(Vertex(4), CZVector3(0, 1, 0), 0.0f);  // not chosen
}

TEST_F(CZCtrlPntManipulatorTest, AScaleDragScalesAlongTheAxisByItsShareOfTheBox) {
  auto* pScale = Make<CZScaleCtrlPnt>({0, 1, 4});
  Pointer(50, 50);
  ASSERT_TRUE(pScale->Start());
  // Box of (-1,0,0), (1,0,0), (0,1,0): 2 by 1 by 0; centre (0, 1/3, 0).
  ExpectNear(pScale->GetBoxSize(), CZVector3(2, 1, 0));
  CZVector3 start, now;
  // Repeats the drag by hand: both window points are carried onto the view plane through the
  // centre, so that their difference is a travel in world units.
  m_pCamera->WindowToWorld(50, 50, Viewport(), start);
  m_pCamera->IntersectViewPlane(start, pScale->GetCentre(), start);
  Pointer(70, 50);
  m_pCamera->WindowToWorld(70, 50, Viewport(), now);
  m_pCamera->IntersectViewPlane(now, pScale->GetCentre(), now);
  EXPECT_EQ(pScale->Evaluate(), kZOk);
  // The travel is divided by the box width of 2: a travel of 0.5 gives a factor of 0.25 and moves
  // the vertex at x 1 to 1.25.
  const float f = (now[0] - start[0]) / 2.0f;
  EXPECT_NEAR(pScale->GetFactors()[0], f, 1e-5f);
  EXPECT_NEAR(pScale->GetFactors()[1], 0.0f, 1e-5f);
  EXPECT_NEAR(Vertex(1)[0], 1.0f + f, 1e-4f);
  EXPECT_NEAR(Vertex(0)[0], -1.0f - f, 1e-4f);
  // With an increment the factor snaps to its grid.
  pScale->SetIncrement(0.25f);
  // The pointer has not moved, so only the increment changes the result.
  pScale->Evaluate();
  // Adding 100, a whole number of increments, keeps the remainder the same and makes the argument
  // positive for a negative factor too.
  EXPECT_NEAR(std::fmod(pScale->GetFactors()[0] + 100.0f, 0.25f), 0.0f, 1e-5f);
  // An unknown mode gives zero factors: the vertices return to their start.
  pScale->SetMode(7);
  // The vertices can only return because factors are applied to the positions captured at Start
  // and do not build up from one evaluation to the next.
  pScale->Evaluate();
  ExpectNear(Vertex(1), CZVector3(1, 0, 0));
}

TEST_F(CZCtrlPntManipulatorTest, AnAxisScaleFixesItsDirectionOnTheFirstMoveAndShrinksTowardsThePivot) {
  struct SZCase {
    int32_t nToX;  // the pointer's second x; the press is at 50, the pivot at the left vertex
    bool bGrows;
  };
  // The pivot is on the left, so a move right to 70 leads away from it and grows, while a move
  // left to 40 leads towards it and shrinks.
  const SZCase cases[] = {{70, true}, {40, false}};
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.nToX);
    auto* pScale = Make<CZScaleCtrlPnt>({0, 1});
    pScale->SetMode(3);
    Pointer(50, 50);
    const CZVector3 pivot(-1, 0, 0);
    ASSERT_TRUE(pScale->Start(&pivot));
    EXPECT_EQ(pScale->Evaluate(), kZOk);  // not moved yet: no direction, no factor
    EXPECT_EQ(pScale->GetFactors()[0], 0.0f);
    Pointer(c.nToX, 50);
    pScale->Evaluate();
    const float f = pScale->GetFactors()[0];
    EXPECT_EQ(f > 0.0f, c.bGrows) << f;
    EXPECT_EQ(pScale->GetFactors()[1], 0.0f);
    // Vertex 1 is 2 away from the pivot but moves by f, not 2f. That is the scale about the
    // vertices' mean at x 0, so the pivot sets the sign of the factor and is not the fixed point.
    EXPECT_NEAR(Vertex(1)[0], 1.0f + f, 1e-4f);
    // Back past the press the direction stays: the factor changes sign.
    Pointer(100 - c.nToX, 50);
    // The pointer is mirrored about the press at 50: 70 becomes 30 and 40 becomes 60.
    pScale->Evaluate();
    EXPECT_LT(pScale->GetFactors()[0] * f, 0.0f);
    pScale->Stop();
    m_Framework.DeleteProcessor(pScale);
    m_Made.pop_back();
    // The vertices back where they were for the next case.
    CZGeometryAccess access(m_pMesh, kZAccessWritePositions);
    // Vertex 0 is reset as well, since it is not held in place by the pivot.
    m_pMesh->GetVertices()[0].x = -1.0f;
    m_pMesh->GetVertices()[1].x = 1.0f;
  }
}

TEST_F(CZCtrlPntManipulatorTest, DeletingTheObjectOrTheGeometryLeavesNoDanglingPointer) {
  m_pShapeState->SetPosition(CZVector3(10, 0, 0));
  auto* pMove = Make<CZTranslateCtrlPnt>({1});
  pMove->SetFixedOffset(CZVector3(1, 0, 0));
  // The object goes: its frame is the world's from then on.
  m_Framework.DeleteObject(m_pShape, false);
  m_pShape = nullptr;
  EXPECT_EQ(pMove->Evaluate(), kZOk);
  // With the shape's position of 10 still in use the centre would be at x 11. It is the vertex's
  // own x before the offset, and the offset then takes the vertex to 2.
  ExpectNear(pMove->GetCentre(), CZVector3(1, 0, 0));
  ExpectNear(Vertex(1), CZVector3(2, 0, 0));
  // The geometry goes: the manipulator writing it goes with it.
  m_Framework.DeleteDataMap(m_pMesh);
  m_pMesh = nullptr;
  EXPECT_EQ(m_Framework.FindProcessorByClass(kZClassTranslateCtrlPnt), nullptr);
  // The manipulator was deleted along with the mesh, so TearDown must not be given its old
  // pointer.
  m_Made.clear();
}

}  // namespace
