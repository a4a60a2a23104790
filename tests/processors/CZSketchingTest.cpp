// The sketching processor on a real framework whose camera looks down -z at the
// origin, its field of view set so that a pixel spans 0.02 on the plane z = 0:
// the threshold on the squared distance, held still, grid snapping in the
// shape's space, and nothing touched without a target.
#include "CZSketching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZSubdivCurve.h"
#include "ZDeformTestWorld.h"

namespace {

class CZSketchingTest : public testing::Test {
 protected:
  void SetUp() override {
    m_World.m_pCamera->SetFieldOfView(m_World.m_pCamera->GetFieldOfView());
    // Scale the field of view until 80 pixels span 1.6 world units.
    for (int n = 0; n < 3; ++n) {
      const float s = Span(80) / 80.0f;
      const float f = std::atan(std::tan(m_World.m_pCamera->GetFieldOfView() / 2) * 0.02f / s) * 2;
      m_World.m_pCamera->SetFieldOfView(f);
    }
    ASSERT_NEAR(Span(80), 1.6f, 1e-4f);
    m_pShape = m_World.AddShape(&m_pMesh);
    m_pCurve = static_cast<CZSubdivCurve*>(m_World.m_Framework.CreateDataMap(kZClassSubdivCurve));
    m_World.m_Framework.AddDataMap(m_pCurve, 0);
    m_pShape->SetGeometry(m_pCurve);
    m_pSketch = ZKindCast<CZSketching>(m_World.m_Framework.CreateProcessor(kZClassSketching));
    ASSERT_NE(m_pSketch, nullptr);
    m_World.m_Framework.AddProcessorToCurrentWorld(m_pSketch, true);
  }
  // The world distance on z = 0 between pixel 10 of the middle row and n pixels to its right.
  float Span(int n) {
    CZVector3 a, b;
    m_World.m_pCamera->WindowToWorld(10, 50, &m_World.m_Port, a);
    m_World.m_pCamera->WindowToWorld(static_cast<float>(10 + n), 50, &m_World.m_Port, b);
    m_World.m_pCamera->IntersectViewPlane(a, CZVector3(0, 0, 0), a);
    m_World.m_pCamera->IntersectViewPlane(b, CZVector3(0, 0, 0), b);
    return a.DistanceTo(b);
  }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
  CZSubdivCurve* m_pCurve = nullptr;
  CZSketching* m_pSketch = nullptr;
};

TEST_F(CZSketchingTest, PointsFarEnoughApartAreAppended) {
  EXPECT_TRUE(m_pSketch->IsManipulator());
  EXPECT_FALSE(m_pSketch->IsPersistent());
  EXPECT_TRUE(m_pSketch->IsKindOf(60));
  m_pSketch->SetTarget(m_pShape);
  // 20 pixels right of the centre: (0.4, 0, 0).
  m_World.PointAt(70, 50);
  // Held still: one point, however many frames.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(m_pSketch->Evaluate(), kZOk);
  ASSERT_EQ(m_pCurve->GetVertexCount(), 1);
  EXPECT_NEAR(m_pSketch->GetLastPoint()[0], 0.4f, 1e-4f);
  // Moves by 15 pixels (0.3) append nothing, by 16 (0.32) one point.
  struct {
    int32_t nX;
    int32_t nCount;
  } const moves[] = {{85, 1}, {55, 1}, {86, 2}, {71, 2}, {70, 3}};
  for (const auto& m : moves) {
    m_World.PointAt(m.nX, 50);
    m_World.Tick();
    EXPECT_EQ(m_pCurve->GetVertexCount(), m.nCount) << m.nX;
  }
  const SZVertex& v = m_pCurve->GetVertices()[2];
  EXPECT_NEAR(v.x, 0.4f, 1e-4f);
  EXPECT_EQ(m_pCurve->GetPointCount(), 3);
}

TEST_F(CZSketchingTest, GridStepsSnapInTheShapesSpace) {
  struct {
    CZVector3 shape;
    CZVector3 expected;
  } const cases[] = {
      {{0, 0, 0}, {1, -0.5f, 0}}, {{10, 0, 0}, {-9, -0.5f, 0}}, {{0, 0, 0.25f}, {1, -0.5f, -0.5f}}};
  m_pSketch->SetGridStep(0.5f);
  m_pSketch->SetTarget(m_pShape);
  for (const auto& c : cases) {
    m_pShape->GetKinematicState()->SetPosition(c.shape);
    m_World.PointAtWorld(CZVector3(0, 0, 0));
    m_pSketch->Evaluate();
    m_World.PointAtWorld(CZVector3(1.2f, -0.74f, 0));
    const int32_t nBefore = m_pCurve->GetVertexCount();
    m_pSketch->Evaluate();
    ASSERT_EQ(m_pCurve->GetVertexCount(), nBefore + 1);
    const SZVertex& v = m_pCurve->GetVertices()[nBefore];
    EXPECT_EQ(CZVector3(v.x, v.y, v.z), c.expected);
    // The last point is the unsnapped global one.
    EXPECT_NEAR(m_pSketch->GetLastPoint()[0], 1.2f, 0.02f);
  }
}

TEST_F(CZSketchingTest, WithoutATargetNothingIsTouched) {
  ZFillGrid(*m_pMesh, 1, 1.0f);
  m_World.PointAt(90, 50);
  const int32_t nMesh = m_pMesh->GetTopologyStamp(), nCurve = m_pCurve->GetTopologyStamp();
  EXPECT_EQ(m_pSketch->Evaluate(), kZNothingToDo);
  m_World.Tick();
  EXPECT_EQ(m_pCurve->GetVertexCount(), 0);
  EXPECT_EQ(m_pMesh->GetTopologyStamp(), nMesh);
  EXPECT_EQ(m_pCurve->GetTopologyStamp(), nCurve);
  // The target goes with its shape, and the sketch with it.
  m_pSketch->SetTarget(m_pShape);
  const int nBefore = m_World.m_pWorld->GetProcessors().GetCount();
  m_World.m_Framework.DeleteObject(m_pShape, false);
  EXPECT_EQ(m_World.m_pWorld->GetProcessors().GetCount(), nBefore - 1);
  m_World.Tick();
}

}  // namespace
