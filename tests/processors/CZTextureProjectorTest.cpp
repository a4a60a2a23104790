// The texture projector and the UV projections on a real framework: what is
// never touched, the mode rules with their gizmo and fit, the idle second
// pass, the cylinder's seam, the box's tie rule, the planar axis choice, the
// edit state carried into the frame, freezing on deactivation, deletion of
// what it names, the stream form and a world that loads and ticks.
#include "CZTextureProjector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshGrid.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZDeformTestWorld.h"
#include "ZMeshTexProjection.h"

namespace {

// The angles below are in radians.
constexpr float kPi = 3.14159265358979f;

// A point at the angle whose cylindrical u is the given one, at height y.
CZVector3 AtU(float u, float y) {
  // The u range 0..1 maps to -pi..pi: u = 0.5 faces +z, u = 0.75 faces +x, and 0 and 1 meet at -z,
  // where the seam runs.
  const float a = u * 2.0f * kPi - kPi;
  return CZVector3(std::sin(a), y, std::cos(a));
}

// Holds a framework with a world, one shape and its mesh. Frames, projectors and meshes are
// created through the framework and deleted through it, so the pointers here are plain views that
// go stale when a test deletes their object.
class CZTextureProjectorTest : public testing::Test {
 protected:
  void SetUp() override { m_pShape = m_World.AddShape(&m_pMesh); }
  // Creates a new frame for each call, and m_pFrame then names the latest one. The projector is
  // bound before it joins the world enabled, so it has its frame and geometry from the start.
  CZTextureProjector* AddProjector(CZGeometry* pGeometry) {
    m_pFrame = static_cast<CZFullKS*>(m_World.m_Framework.CreateProperty(kZClassFullKS));
    m_World.m_Framework.AddProperty(m_pFrame, 0);
    CZTextureProjector* pProjector =
        ZKindCast<CZTextureProjector>(m_World.m_Framework.CreateProcessor(kZClassTextureProjector));
    pProjector->Bind(m_pFrame, pGeometry);
    m_World.m_Framework.AddProcessorToCurrentWorld(pProjector, true);
    return pProjector;
  }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
  CZFullKS* m_pFrame = nullptr;
};

// The mesh stays in texture coordinate mode 0, and the projector leaves such a mesh alone while
// still returning kZOk.
TEST_F(CZTextureProjectorTest, AGeometryWithoutTexCoordsIsNeverChanged) {
  ZFillCube(*m_pMesh, 1.0f);
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  for (int32_t nMode : {0, 1, 2}) {
    pProjector->SetParamLong(kZParamProjectorMode, 0, nMode);
    // The stamp is read after the mode is set, so the comparison covers Evaluate alone.
    const int32_t nStamp = m_pMesh->GetTexCoordStamp();
    EXPECT_EQ(pProjector->Evaluate(), kZOk);
    EXPECT_EQ(m_pMesh->GetTexCoordMode(), 0);
    EXPECT_EQ(m_pMesh->GetTexCoordStamp(), nStamp) << nMode;
    EXPECT_FALSE(m_pMesh->AreTexCoordsPublished());
  }
}

TEST_F(CZTextureProjectorTest, ModesAreClampedAndEachSetRebuildsAndRefits) {
  // The bounds run from (0, 0, 0) to (4, 2, 6), so a fitted frame is centred on (2, 1, 3).
  ZFillMesh(*m_pMesh, {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 6}}, {}, {{0, 1, 2, 3}});
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  EXPECT_EQ(pProjector->GetMode(), 1);
  EXPECT_EQ(pProjector->GetParamType(kZParamProjectorMode), 3u);
  EXPECT_FALSE(pProjector->IsParamAnimatable(kZParamProjectorMode));
  EXPECT_TRUE(pProjector->IsParamAnimatable(kZParamProjectorTiling));
  // Modes outside 0..2 go to the nearer end. The box takes the full extents (4, 2, 6); the
  // cylinder widens x and z by 1.2, to 4.8 and 7.2, and keeps the height; the planar frame takes a
  // tenth of the width 4 and the depth 6.
  struct {
    int32_t nSet, nStored, nGizmoClass;
    CZVector3 scale;
  } const cases[] = {{5, 2, kZClassMeshCube, {4, 2, 6}},
                     {-1, 0, kZClassMeshCylinder, {4.8f, 2, 7.2f}},
                     {1, 1, kZClassMeshGrid, {0.4f, 0.6f, 1}}};
  for (const auto& c : cases) {
    // The frame is displaced before each set, so the position and scale checked below can come
    // only from the new fit.
    m_pFrame->SetPosition(CZVector3(9, 9, 9));
    m_pFrame->SetScale(CZVector3(1, 1, 1));
    pProjector->SetParamLong(kZParamProjectorMode, 0, c.nSet);
    EXPECT_EQ(pProjector->GetParamLong(kZParamProjectorMode, 0), c.nStored);
    ASSERT_NE(pProjector->GetGizmoMesh(), nullptr);
    EXPECT_EQ(pProjector->GetGizmoMesh()->GetClassID(), c.nGizmoClass);
    EXPECT_GT(pProjector->GetGizmoMesh()->GetVertexCount(), 0);
    EXPECT_TRUE(pProjector->IsDirty());
    EXPECT_EQ(m_pFrame->GetPosition(), CZVector3(2, 1, 3));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m_pFrame->GetScale()[k], c.scale[k], 1e-5f) << c.nSet;
  }
  // Planar over a box deeper in z than tall in y is turned about x to face along y.
  CZOri r;
  // The loop ended on the planar mode, so the frame still carries its rotation: depth 6 against
  // height 2 gives the quarter turn.
  m_pFrame->GetRotation(r);
  EXPECT_NEAR(r.GetEulerAngles()[0], kPi / 2, 1e-5f);
}

// The texture coordinate stamp serves as witness: it changes when coordinates are written and
// stays when a pass finds nothing new.
TEST_F(CZTextureProjectorTest, ASecondPassWritesNothingUntilSomethingChanges) {
  ZFillGrid(*m_pMesh, 2, 1.0f);
  m_pMesh->SetTexCoordMode(1);
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  // A tiling of 10 stands for scale 1, so (10, 20) gives the scales 1 and 2 expected below.
  pProjector->SetParamVct2(kZParamProjectorTiling, 0, CZVector2(10, 20));
  EXPECT_EQ(pProjector->Evaluate(), kZOk);
  // The reference stays useful across later passes because a projection rewrites u and v but not
  // the position.
  const SZVertex& v = m_pMesh->GetVertices()[0];
  // Planar along z, scale (1, 2): (x - 0.5, 2 y - 0.5).
  EXPECT_FLOAT_EQ(v.u, v.x - 0.5f);
  EXPECT_FLOAT_EQ(v.v, 2 * v.y - 0.5f);
  const int32_t nStamp = m_pMesh->GetTexCoordStamp();
  EXPECT_EQ(pProjector->Evaluate(), kZOk);
  EXPECT_EQ(m_pMesh->GetTexCoordStamp(), nStamp);
  // The frame moves: projected again.
  m_pFrame->SetPosition(CZVector3(1, 0, 0));
  EXPECT_EQ(pProjector->Evaluate(), kZOk);
  EXPECT_NE(m_pMesh->GetTexCoordStamp(), nStamp);
  // The frame's shift is subtracted before the half offset: u = x - 1 - 0.5.
  EXPECT_FLOAT_EQ(m_pMesh->GetVertices()[0].u, v.x - 1.0f - 0.5f);
  // A non-finite tiling is refused.
  pProjector->SetParamVct2(kZParamProjectorTiling, 0, CZVector2(std::nanf(""), 1));
  CZVector2 tiling;
  pProjector->GetParamVct2(kZParamProjectorTiling, 0, tiling);
  // The refused NaN leaves the earlier 10 in place.
  EXPECT_EQ(tiling[0], 10.0f);
}

// The first face has u values 0.95, 0.02 and 0.97 and so crosses the seam; the second, from 0.2 to
// 0.3, does not.
TEST_F(CZTextureProjectorTest, ACylindricalFaceOverTheSeamGetsCornerCoordinates) {
  ZFillMesh(*m_pMesh,
            {AtU(0.95f, 0), AtU(0.02f, 0), AtU(0.97f, 0.25f), AtU(0.2f, 0), AtU(0.3f, 0), AtU(0.25f, 0.3f)},
            {{0, 1, 2}, {3, 4, 5}}, {});
  m_pMesh->SetTexCoordMode(1);
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  // SetMode does not refit the frame as setting the mode parameter does. The values below rely on
  // that: with the frame at the origin, height 0.25 gives v = 0.25 + 0.5 = 0.75, while a fit would
  // have centred it at height 0.15.
  pProjector->SetMode(0);
  EXPECT_EQ(pProjector->Evaluate(), kZOk);
  // Mode 1 has become 3, as the mesh now carries corner coordinates beside those of its vertices.
  EXPECT_EQ(m_pMesh->GetTexCoordMode(), 3);
  const CZVector2* pCorners = m_pMesh->GetTriangles()[0].pCornerTexCoords;
  ASSERT_NE(pCorners, nullptr);
  EXPECT_NEAR(pCorners[0][0], 0.95f, 1e-5f);
  // The corner past the seam is raised by one turn, 0.02 + 1 = 1.02. The face then spans 0.95 to
  // 1.02 instead of running backwards across almost the whole texture.
  EXPECT_NEAR(pCorners[1][0], 1.02f, 1e-5f);
  EXPECT_NEAR(pCorners[2][0], 0.97f, 1e-5f);
  EXPECT_NEAR(pCorners[2][1], 0.75f, 1e-5f);
  // The vertices keep their own u; the face off the seam has no corner coordinates.
  EXPECT_NEAR(m_pMesh->GetVertices()[1].u, 0.02f, 1e-5f);
  EXPECT_EQ(m_pMesh->GetTriangles()[1].pCornerTexCoords, nullptr);
  EXPECT_NEAR(m_pMesh->GetVertices()[4].u, 0.3f, 1e-5f);
  EXPECT_NEAR(m_pMesh->GetVertices()[4].v, 0.5f, 1e-5f);
}

TEST_F(CZTextureProjectorTest, BoxAndPlanarProjectionsPickTheirAxes) {
  // Faces whose normals are x, y, z and the tie |x| = |y| > |z| (which goes to z).
  ZFillMesh(*m_pMesh,
            {{0, 0, 0},
             {0, 1, 0},
             {0, 0, 1},
             {1, 0, 0},
             {0, 0, 1},
             {1, 0, 1},
             {2, 0, 0},
             {3, 0, 0},
             {2, 1, 0},
             {4, 0, 0},
             {3, 1, 0},
             {4, 0, 1}},
            {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, {});
  CZFullKS frame;
  // The factors 2 and 3 differ so that swapped u and v would show.
  ZProjectBoxUVs(m_pMesh, &frame, 2.0f, 3.0f);
  // Box mapping picks a plane for each face, so the coordinates are stored per corner and the mode
  // becomes 2.
  EXPECT_EQ(m_pMesh->GetTexCoordMode(), 2);
  // The box's minimum corner is the origin here.
  const CZVector2 expected[4] = {
      {2 * 0.0f, 3 * 1.0f}, {2 * 0.0f, 3 * 0.0f}, {2 * 2.0f, 3 * 0.0f}, {2 * 4.0f, 3 * 0.0f}};
  const SZMeshTriangle* pTriangles = m_pMesh->GetTriangles();
  // Facing x: (z, y); corner 1 is (0, 1, 0).
  EXPECT_EQ(pTriangles[0].pCornerTexCoords[1], expected[0]);
  // Facing y: (x, z); corner 1 is (0, 0, 1) -> (0, 1).
  EXPECT_EQ(pTriangles[1].pCornerTexCoords[1], CZVector2(0, 3));
  // Facing z: (x, y); corner 0 is (2, 0, 0).
  EXPECT_EQ(pTriangles[2].pCornerTexCoords[0], expected[2]);
  // The tie: on the xy plane, corner 0 is (4, 0, 0).
  const CZVector3& n = pTriangles[3].vNormal;
  // Confirms the tie before relying on it: the edges (-1, 1, 0) and (0, 0, 1) give a normal along
  // (1, 1, 0). The z axis is picked although its component is the smallest.
  ASSERT_NEAR(std::fabs(n[0]), std::fabs(n[1]), 1e-5f);
  ASSERT_GT(std::fabs(n[1]), std::fabs(n[2]));
  // Corner (4, 0, 0) on the xy plane gives (2 x 4, 3 x 0) = (8, 0).
  EXPECT_EQ(pTriangles[3].pCornerTexCoords[0], expected[3]);

  // Planar, axis 7 on a (4, 1, 9) box: along y, (z, x).
  CZMeshSurface* pBox = nullptr;
  m_World.AddShape(&pBox);
  ZFillMesh(*pBox, {{0, 0, 0}, {4, 1, 9}, {1, 0.5f, 2}}, {{0, 1, 2}}, {});
  pBox->SetTexCoordMode(1);
  ZProjectPlanarUVs(pBox, &frame, 7, 1.0f, 0.5f);
  // Vertex 1 is (4, 1, 9). Its z gives u = 9 - 0.5 = 8.5 and its x gives v = 0.5 x 4 - 0.5 = 1.5.
  EXPECT_FLOAT_EQ(pBox->GetVertices()[1].u, 9 - 0.5f);
  EXPECT_FLOAT_EQ(pBox->GetVertices()[1].v, 0.5f * 4 - 0.5f);
  EXPECT_FLOAT_EQ(pBox->GetVertices()[2].u, 2 - 0.5f);
  // Nothing without a state.
  ZProjectPlanarUVs(pBox, nullptr, 0, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(pBox->GetVertices()[1].u, 9 - 0.5f);
}

// The edit state is in world space and the frame in the shape's space, so a change is carried over
// by undoing the shape's position and scale.
TEST_F(CZTextureProjectorTest, TheEditStateMovesTheFrameRelativeToTheShape) {
  ZFillGrid(*m_pMesh, 1, 1.0f);
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  m_pShape->GetKinematicState()->SetPosition(CZVector3(1, 0, 0));
  m_pShape->GetKinematicState()->SetScale(CZVector3(2, 2, 2));
  CZFullKS* pEdit = pProjector->GetEditState();
  ASSERT_NE(pEdit, nullptr);
  // Unmoved: nothing is carried.
  m_pFrame->SetPosition(CZVector3(7, 7, 7));
  // An untouched edit state must not overwrite a frame that was moved directly.
  pProjector->Evaluate();
  EXPECT_EQ(m_pFrame->GetPosition(), CZVector3(7, 7, 7));
  pEdit->SetPosition(CZVector3(5, 0, 0));
  pEdit->SetScale(CZVector3(3, 1, -4));
  pProjector->Evaluate();
  // With the shape at x = 1 and scale 2, the edit position 5 becomes (5 - 1) / 2 = 2.
  EXPECT_EQ(m_pFrame->GetPosition(), CZVector3(2, 0, 0));
  // Each factor is divided by 2 and the sign is kept: 3, 1 and -4 become 1.5, 0.5 and -2.
  EXPECT_EQ(m_pFrame->GetScale(), CZVector3(1.5f, 0.5f, -2));
  // Drawing carries it too, and draws the gizmo through the shape.
  pEdit->SetPosition(CZVector3(3, 0, 0));
  pProjector->DrawGizmo(nullptr, &m_World.m_Port);
  // No Evaluate ran since the edit, so drawing alone has carried it: (3 - 1) / 2 = 1.
  EXPECT_EQ(m_pFrame->GetPosition(), CZVector3(1, 0, 0));
}

TEST_F(CZTextureProjectorTest, DeactivationFreezesAGeneratedMesh) {
  CZGeometry* pCube = static_cast<CZGeometry*>(m_World.m_Framework.CreateDataMap(kZClassMeshCube));
  m_World.m_Framework.AddDataMap(pCube, 0);
  pCube->Regenerate();
  m_pShape->SetGeometry(pCube);
  CZTextureProjector* pProjector = AddProjector(pCube);
  // The cube has to be generated and unfrozen up to here, or the freeze could not be credited to
  // the deactivation.
  ASSERT_TRUE(pCube->IsGenerated());
  ASSERT_FALSE(pCube->IsFrozen());
  m_World.m_Framework.DisableProcessor(pProjector);
  EXPECT_TRUE(pCube->IsFrozen());
}

TEST_F(CZTextureProjectorTest, DeletingTheFrameOrTheGeometryTakesTheProjectorAlong) {
  // Round 0 deletes the frame, round 1 the mesh and round 2 the projector itself; in each the
  // world must lose exactly one processor.
  for (int nVictim = 0; nVictim < 3; ++nVictim) {
    ZFillGrid(*m_pMesh, 1, 1.0f);
    CZTextureProjector* pProjector = AddProjector(m_pMesh);
    EXPECT_EQ(m_pFrame->GetOwnerAt(0), pProjector);
    const int nBefore = m_World.m_pWorld->GetProcessors().GetCount();
    if (nVictim == 0) m_World.m_Framework.DeleteProperty(m_pFrame);
    if (nVictim == 1) m_World.m_Framework.DeleteDataMap(m_pMesh);
    if (nVictim == 2) m_World.m_Framework.DeleteProcessor(pProjector);
    EXPECT_EQ(m_World.m_pWorld->GetProcessors().GetCount(), nBefore - 1) << nVictim;
    if (nVictim == 2) {
      // The frame outlives its projector in this round and may be inspected; it must no longer
      // name the projector as owner. After round 0 the pointer would be stale.
      EXPECT_EQ(m_pFrame->GetOwnerCount(), 0);
    }
    // A tick after the deletion runs the framework without the deleted objects, which would bring
    // out a reference left behind.
    m_World.Tick();
    // Round 1 deleted the mesh, so the next round needs a new shape and mesh.
    if (nVictim == 1) SetUp();
  }
}

// Builds a projector's data by hand, so that it can hold modes and floats the setters would clamp
// or refuse.
std::vector<uint8_t> ProjectorBytes(uint8_t nMode, float fTiling) {
  CZTextureProjector source;
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  // The qualified call writes the base part alone; the projector's own fields follow in the order
  // ReadData takes them: the gizmo flag, the mode byte and the two tilings.
  source.CZProcessor::WriteData(out);
  out.WriteBool(false);
  out.WriteByte(nMode);
  out.WriteFloat(fTiling);
  out.WriteFloat(2.0f);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// The mode is an unsigned byte, so 255 is read as too large rather than as -1 and ends at 2, as 7
// does. NaN and infinity in the tiling fail the whole read.
TEST(CZTextureProjectorStreamTest, StoredModesAreClampedAndHostileFloatsRefused) {
  struct {
    uint8_t nMode;
    float fTiling;
    int nResult;
    // For the refused rows 1 is both the stored mode and a new projector's default, so the
    // expectation holds whichever is in place after the failure.
    int32_t nStored;
  } const cases[] = {{0, 1.0f, kZOk, 0},
                     {2, 1.0f, kZOk, 2},
                     {7, 1.0f, kZOk, 2},
                     {255, 1.0f, kZOk, 2},
                     {1, std::numeric_limits<float>::quiet_NaN(), kZReadError, 1},
                     {1, -std::numeric_limits<float>::infinity(), kZReadError, 1}};
  for (const auto& c : cases) {
    CZWorldStreamReader reader(ProjectorBytes(c.nMode, c.fTiling), 5, 0, 94);
    CZTextureProjector projector;
    const int nResult = projector.ReadData(reader.Stream());
    // Results of zero or more count as success, so they are folded into kZOk before comparing;
    // error codes pass through unchanged.
    EXPECT_EQ(nResult >= 0 ? kZOk : nResult, c.nResult) << int(c.nMode);
    EXPECT_EQ(projector.GetMode(), c.nStored) << int(c.nMode);
    if (c.nResult == kZOk) {
      // The flag was written as false, and is checked only where the read succeeded.
      EXPECT_FALSE(projector.IsGizmoVisible());
    }
  }
}

TEST_F(CZTextureProjectorTest, AWorldWrittenAndReadBackProjectsOnTheTick) {
  ZFillGrid(*m_pMesh, 2, 1.0f);
  // Without this mode the mesh would have no coordinates to write and the projector would leave it
  // alone.
  m_pMesh->SetTexCoordMode(1);
  CZTextureProjector* pProjector = AddProjector(m_pMesh);
  pProjector->SetParamVct2(kZParamProjectorTiling, 0, CZVector2(10, 10));
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(m_World.m_Framework.GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  CZDeformTestWorld target;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.m_Framework.GetPersister()->ReadWorld(reader.Stream()), 0);
  CZTextureProjector* pLoaded = nullptr;
  // The loaded projector may sit in a world at any index, so all are searched, skipping null
  // entries. Its world is made current so that the tick below runs it.
  for (int w = 0; w < target.m_Framework.GetUniverse()->GetWorldCount() && !pLoaded; ++w) {
    CZWorld* p = target.m_Framework.GetUniverse()->GetWorld(w);
    for (int i = 0; p && i < p->GetProcessors().GetCount() && !pLoaded; ++i) {
      pLoaded = ZKindCast<CZTextureProjector>(p->GetProcessors().GetAt(i));
      if (pLoaded) target.m_Framework.GetUniverse()->SetCurrentWorldIndex(p->GetWorldIndex());
    }
  }
  ASSERT_NE(pLoaded, nullptr);
  ASSERT_NE(pLoaded->GetFrame(), nullptr);
  // Loading must restore the ownership too, since deleting the frame relies on it to take the
  // projector along.
  EXPECT_EQ(pLoaded->GetFrame()->GetOwnerAt(0), pLoaded);
  CZGeometry* pGeometry = pLoaded->GetTargetGeometry();
  ASSERT_NE(pGeometry, nullptr);
  target.StartClock();
  target.Tick();
  for (int32_t i = 0; i < pGeometry->GetVertexCount(); ++i) {
    const SZVertex& v = pGeometry->GetVertices()[i];
    // The tiling of 10 by 10 gives scale 1 in both directions, leaving just the half offset: a
    // vertex at x = 1 gets u = 0.5.
    EXPECT_FLOAT_EQ(v.u, v.x - 0.5f);
    EXPECT_FLOAT_EQ(v.v, v.y - 0.5f);
  }
  target.m_Framework.Teardown();
}

}  // namespace
