// The profile sweep and the two profile generators: extrusion and revolution.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "CZCircleCurve.h"
#include "CZCompositeGeom.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMeshExtrusion.h"
#include "CZMeshRevolution.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZSubdivCurve.h"
#include "ZSweepProfile.h"

namespace {

// The accessor is a plain function without a context argument, so the table it searches has to
// live at namespace scope. Tests add their own entries, and the fixture empties it after each
// test.
std::map<CZObject*, CZGeometry*> g_Shapes;

// Returns null for a shape that was never registered, including a null shape.
CZGeometry* ShapeGeometry(CZObject* pShape) {
  auto it = g_Shapes.find(pShape);
  return it == g_Shapes.end() ? nullptr : it->second;
}

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

CZVector3 Position(const CZGeometry& g, int32_t i) {
  const SZVertex& v = g.GetVertices()[i];
  return CZVector3(v.x, v.y, v.z);
}

// Shapes carrying curves, placed by their own states.
struct SweepFixture : ::testing::Test {
  // The curves belong to the fixture and the shapes refer to them only through the table. A test
  // can therefore put another geometry behind the same shape by changing one entry.
  CZSubdivCurve m_Profile, m_Path;
  CZNullObject m_ProfileShape, m_PathShape;
  CZFullKS m_ProfileState, m_PathState;
  void SetUp() override {
    ZSetShapeGeometryAccessor(&ShapeGeometry);
    g_Shapes[&m_ProfileShape] = &m_Profile;
    g_Shapes[&m_PathShape] = &m_Path;
    m_ProfileShape.SetKinematicState(&m_ProfileState);
    m_PathShape.SetKinematicState(&m_PathState);
  }
  // The accessor is global and would otherwise leak into later tests. The states are declared
  // after the shapes and so are destroyed before them; resetting the shapes here happens while
  // their states still exist.
  void TearDown() override {
    ZSetShapeGeometryAccessor(nullptr);
    g_Shapes.clear();
    m_ProfileShape.Reset();
    m_PathShape.Reset();
  }
  // A closed unit square in the xy plane, counter-clockwise seen from +z. It is closed by the
  // flag, without repeating the first point.
  void Square() {
    for (const CZVector3& p :
         {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(1, 1, 0), CZVector3(0, 1, 0)})
      m_Profile.AppendPoint(p);
    m_Profile.SetClosed(true);
  }
};

}  // namespace

// One segment gives two rings of four points: 8 vertices and 4 side quads. Each cap splits its
// four corners into 2 triangles, 4 in total.
TEST_F(SweepFixture, StraightClosedSquareWithCaps) {
  Square();
  CZMeshSurface mesh;
  SZSweepSettings s;
  s.m_bStartCap = s.m_bEndCap = true;
  ZSweepProfile(&mesh, nullptr, nullptr, &m_ProfileShape, nullptr, s);
  EXPECT_EQ(mesh.GetVertexCount(), 8);
  EXPECT_EQ(mesh.GetQuadCount(), 4);
  EXPECT_EQ(mesh.GetTriangleCount(), 4);
  // A depth of 0 shows that the sweep ended each access it opened, on the target mesh as well as
  // on the profile curve.
  EXPECT_EQ(mesh.GetAccessDepth(), 0);
  EXPECT_EQ(m_Profile.GetAccessDepth(), 0);
  // Vertex (ring r, point j) is r + 2 j: each point's rings are consecutive; ring 1 one unit up.
  for (int j = 0; j < 4; ++j) {
    CZVector3 a = Position(mesh, 2 * j), b = Position(mesh, 2 * j + 1);
    EXPECT_NEAR(a[2], 0.0f, 1e-6);
    EXPECT_NEAR(b[2], 1.0f, 1e-6);
    ExpectNear(CZVector3(a[0], a[1], 0), CZVector3(b[0], b[1], 0), 1e-6f);
  }
  // Index 2 is ring 0 of point 1, the second corner of the square.
  ExpectNear(Position(mesh, 2), CZVector3(1, 0, 0), 1e-6f);
}

TEST_F(SweepFixture, ScaleTwistStateAndZeroScale) {
  Square();
  m_ProfileState.SetPosition(CZVector3(10, 0, 0));
  CZMeshSurface mesh;
  SZSweepSettings s;
  // Four segments need five rings, so there are 5 * 4 = 20 vertices and 4 * 4 = 16 quads.
  s.m_nSegments = 4;
  s.m_fLength = 8;
  s.m_fScaleEnd = 2;
  s.m_fTwistEnd = 1.5707964f;
  ZSweepProfile(&mesh, nullptr, nullptr, &m_ProfileShape, nullptr, s);
  ASSERT_EQ(mesh.GetVertexCount(), 20);
  EXPECT_EQ(mesh.GetQuadCount(), 16);
  EXPECT_EQ(mesh.GetTriangleCount(), 0);  // no caps asked for
  // The centre follows the profile's state; the last ring is twice the size, a quarter turn on, 8 up.
  CZVector3 first = Position(mesh, 0), last = Position(mesh, 4);
  ExpectNear(first, CZVector3(10, 0, 0), 1e-5f);
  // The middle of the unit square after the shape's state has moved it by 10 along x. Scale and
  // twist act about this point, not about the origin.
  CZVector3 centre(10.5f, 0.5f, 0);
  CZVector3 d0 = first - centre, d1 = last - centre;
  EXPECT_NEAR(d1[2], 8.0f, 1e-4);
  // The height is dropped so that length and angle are compared within the ring's plane. The dot
  // product of 0 then stands for the quarter turn.
  d1[2] = 0;
  EXPECT_NEAR(d1.Length(), 2 * d0.Length(), 1e-4);
  EXPECT_NEAR(d0.Dot(d1), 0.0f, 1e-4);

  CZMeshSurface flat;
  // A start scale of 0 collapses the first ring onto the centre. Dividing by such a scale or
  // normalising a zero vector would show up as a value that is not finite.
  s.m_fScaleStart = 0;
  ZSweepProfile(&flat, nullptr, nullptr, &m_ProfileShape, nullptr, s);
  for (int32_t i = 0; i < flat.GetVertexCount(); ++i) EXPECT_TRUE(std::isfinite(Position(flat, i)[2])) << i;
  ExpectNear(Position(flat, 0), centre, 1e-5f);
}

TEST_F(SweepFixture, OpenProfilesAndEmptyOnes) {
  for (const CZVector3& p : {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(1, 1, 0)})
    m_Profile.AppendPoint(p);
  CZMeshSurface mesh;
  SZSweepSettings s;
  s.m_bStartCap = s.m_bEndCap = true;
  s.m_nSegments = 2;
  // The settings carry their own closed flag, which here agrees with the open curve. Three open
  // points have two spans, times two segments is 4 quads, and caps are left out although both are
  // asked for.
  s.m_bProfileClosed = false;
  ZSweepProfile(&mesh, nullptr, nullptr, &m_ProfileShape, nullptr, s);
  EXPECT_EQ(mesh.GetQuadCount(), 4);
  EXPECT_EQ(mesh.GetTriangleCount(), 0);

  // A profile without points leaves the mesh as it is.
  CZSubdivCurve empty;
  CZNullObject emptyShape;
  g_Shapes[&emptyShape] = &empty;
  int32_t nVertices = mesh.GetVertexCount();
  ZSweepProfile(&mesh, nullptr, nullptr, &emptyShape, nullptr, s);
  EXPECT_EQ(mesh.GetVertexCount(), nVertices);
  EXPECT_EQ(empty.GetAccessDepth(), 0);
  EXPECT_EQ(mesh.GetAccessDepth(), 0);
  // A missing profile shape is treated like an empty profile: the mesh keeps what it has.
  ZSweepProfile(&mesh, nullptr, nullptr, nullptr, nullptr, s);
  EXPECT_EQ(mesh.GetVertexCount(), nVertices);
}

TEST_F(SweepFixture, AlongPaths) {
  Square();
  m_Path.AppendPoint(CZVector3(0, 0, 0));
  CZMeshSurface mesh;
  SZSweepSettings s;
  s.m_bUsePath = true;
  s.m_bStartCap = s.m_bEndCap = true;
  // A single path point gives no direction to sweep along. The call must still release its access
  // to the path before it returns, which the depth check below confirms.
  ZSweepProfile(&mesh, nullptr, nullptr, &m_ProfileShape, &m_PathShape, s);
  EXPECT_EQ(mesh.GetVertexCount(), 0);  // one path point: no ring step
  EXPECT_EQ(m_Path.GetAccessDepth(), 0);

  // An open straight path along x: rings across it, caps at both ends.
  m_Path.AppendPoint(CZVector3(2, 0, 0));
  m_Path.AppendPoint(CZVector3(4, 0, 0));
  // The mesh is still empty from the call before, so these counts are the whole result: 3 path
  // points * 4 corners, 2 spans * 4 quads and 2 triangles per cap.
  ZSweepProfile(&mesh, nullptr, nullptr, &m_ProfileShape, &m_PathShape, s);
  ASSERT_EQ(mesh.GetVertexCount(), 12);
  EXPECT_EQ(mesh.GetQuadCount(), 8);
  EXPECT_EQ(mesh.GetTriangleCount(), 4);
  for (int j = 0; j < 4; ++j) {
    // With three rings the stride per profile point is 3, and the offsets 0, 1 and 2 pick the
    // rings at path x = 0, 2 and 4.
    EXPECT_NEAR(Position(mesh, 3 * j)[0], 0.0f, 1e-5) << j;
    EXPECT_NEAR(Position(mesh, 3 * j + 1)[0], 2.0f, 1e-5) << j;
    EXPECT_NEAR(Position(mesh, 3 * j + 2)[0], 4.0f, 1e-5) << j;
  }

  // A closed path: a tube with one band and no caps.
  CZMeshSurface tube;
  CZCircleCurve ring;
  ring.SetParamFloat(kZParamCircleRadius, 0, 5);
  // The path shape keeps its identity and only its geometry is exchanged, so the same sweep call
  // now follows a circle with 8 points.
  g_Shapes[&m_PathShape] = &ring;
  ZSweepProfile(&tube, nullptr, nullptr, &m_ProfileShape, &m_PathShape, s);
  EXPECT_EQ(tube.GetVertexCount(), 8 * 4);
  // Seven bands join neighbouring rings, and one more band of 4 quads joins the last ring to the
  // first. The settings still ask for caps, but a closed path has no ends.
  EXPECT_EQ(tube.GetQuadCount(), 7 * 4 + 4);
  EXPECT_EQ(tube.GetTriangleCount(), 0);
  for (int32_t i = 0; i < tube.GetVertexCount(); ++i) {
    CZVector3 p = Position(tube, i);
    float r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    // Half the diagonal of the unit square is about 0.707, so 0.75 covers the corners of a square
    // centred on the path.
    EXPECT_NEAR(r, 5.0f, 0.75f) << i;  // the profile lies across the ring at radius 5
  }
}

TEST_F(SweepFixture, ExtrusionGenerator) {
  Square();
  CZMeshExtrusion extrusion;
  // The step count is limited to 1 .. 100, so a sweep always has at least one band.
  extrusion.SetParamLong(kZParamExtrusionSteps, 0, 0);
  EXPECT_EQ(extrusion.GetSteps(), 1);
  extrusion.SetParamLong(kZParamExtrusionSteps, 0, 500);
  EXPECT_EQ(extrusion.GetSteps(), 100);
  extrusion.SetParamLong(kZParamExtrusionSteps, 0, 2);
  extrusion.SetParamBool(kZParamExtrusionStartCap, true);
  extrusion.SetParamBool(kZParamExtrusionEndCap, true);
  EXPECT_EQ(extrusion.GetParamManipKind(kZParamExtrusionTwist), 10);
  EXPECT_EQ(extrusion.GetParamManipKind(kZParamExtrusionScale), 0);
  EXPECT_EQ(extrusion.GetParamType(kZParamExtrusionScale), 14u);
  int32_t nTopology = extrusion.GetTopologyStamp();
  // Two steps give 3 rings of 4 points, 2 * 4 side quads and 2 triangles for each cap. The
  // topology stamp must grow, because anything that depends on the mesh's connectivity relies on
  // it.
  extrusion.RegenerateFromProfile(&m_ProfileShape, nullptr);
  EXPECT_EQ(extrusion.GetVertexCount(), 12);
  EXPECT_EQ(extrusion.GetQuadCount(), 8);
  EXPECT_EQ(extrusion.GetTriangleCount(), 4);
  EXPECT_GT(extrusion.GetTopologyStamp(), nTopology);
  EXPECT_TRUE(extrusion.IsProfileClosed());
  EXPECT_TRUE(extrusion.HasGeneratedFaces());
  // Regenerating replaces the mesh instead of adding to it.
  extrusion.RegenerateFromProfile(&m_ProfileShape, nullptr);
  EXPECT_EQ(extrusion.GetVertexCount(), 12);
  // An open profile gets no caps whatever the flags say.
  m_Profile.SetClosed(false);
  // Three open spans over two steps leave 3 * 2 = 6 quads. The generator takes the closed state
  // from the curve at each regeneration, so no separate setting has to be changed.
  extrusion.RegenerateFromProfile(&m_ProfileShape, nullptr);
  EXPECT_FALSE(extrusion.IsProfileClosed());
  EXPECT_EQ(extrusion.GetTriangleCount(), 0);
  EXPECT_EQ(extrusion.GetQuadCount(), 6);
  // Without a profile the cleared mesh stays empty.
  extrusion.RegenerateFromProfile(nullptr, nullptr);
  EXPECT_EQ(extrusion.GetVertexCount(), 0);

  // Twisting makes the faces non-planar; following a path too.
  extrusion.SetParamVct2(kZParamExtrusionTwist, 0, CZVector2(0, 1));
  EXPECT_FALSE(extrusion.HasGeneratedFaces());

  // Copy clears path following, assignment keeps it.
  CZMeshExtrusion follower;
  follower.SetFollowPath(true);
  follower.CopyFrom(&extrusion);
  EXPECT_FALSE(follower.GetFollowPath());
  EXPECT_EQ(follower.GetSteps(), 2);
  follower.SetFollowPath(true);
  follower.AssignFrom(&extrusion);
  EXPECT_TRUE(follower.GetFollowPath());

  // Stream round trip of the class part.
  extrusion.SetParamFloat(kZParamExtrusionLength, 0, 3.5f);
  extrusion.SetFollowPath(true);
  CZOMemoryStream out;
  ASSERT_GE(extrusion.WriteData(out), 0);
  CZMeshExtrusion copy;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  ASSERT_GE(copy.ReadData(in), 0);
  // Nothing may be left over: reader and writer must agree on the exact length, or whatever
  // follows in a larger stream would be read from the wrong place.
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(copy.GetSteps(), 2);
  EXPECT_EQ(copy.GetParamFloat(kZParamExtrusionLength, 0), 3.5f);
  CZVector2 twist;
  copy.GetParamVct2(kZParamExtrusionTwist, 0, twist);
  EXPECT_EQ(twist.m_fXY[1], 1.0f);
  EXPECT_TRUE(copy.GetFollowPath());
  EXPECT_TRUE(copy.GetParamBool(kZParamExtrusionEndCap));
}

// The profile has two points, so each meridian adds 2 vertices and each sector 1 quad. A cap with
// n corners takes n - 2 triangles: two 8-corner caps give 12 and two 9-corner caps give 14.
TEST_F(SweepFixture, RevolutionTables) {
  m_Profile.AppendPoint(CZVector3(1, 0, 0));
  m_Profile.AppendPoint(CZVector3(1, 2, 0));
  // One row: how far to turn, whether a partial turn is closed, and the resulting counts.
  struct Case {
    float fSweep;
    bool bCloseSweep;
    int32_t nVertices, nQuads, nTriangles;
  };
  // 8 segments; caps asked for at both ends.
  const Case kCases[] = {
      {6.2831855f, false, 16, 8, 12},  // full turn: 8 meridians, 8-corner caps
      {3.1415927f, true, 18, 9, 14},   // half turn closed: 9 meridians, 9 sectors, 9-corner caps
      {3.1415927f, false, 18, 8, 0},   // half turn open: no caps
  };
  for (const Case& c : kCases) {
    CZMeshRevolution rev;
    rev.SetParamFloat(kZParamRevolutionSweep, 0, c.fSweep);
    rev.SetParamBool(kZParamRevolutionCloseSweep, c.bCloseSweep);
    rev.SetParamBool(kZParamRevolutionStartCap, true);
    rev.SetParamBool(kZParamRevolutionEndCap, true);
    rev.RegenerateFromProfile(&m_ProfileShape, nullptr);
    EXPECT_EQ(rev.GetVertexCount(), c.nVertices) << c.fSweep << " " << c.bCloseSweep;
    EXPECT_EQ(rev.GetQuadCount(), c.nQuads) << c.fSweep << " " << c.bCloseSweep;
    EXPECT_EQ(rev.GetTriangleCount(), c.nTriangles) << c.fSweep << " " << c.bCloseSweep;
    EXPECT_EQ(rev.GetAccessDepth(), 0);
    // Meridian j turns the profile point (1, 0, 0) to (cos, 0, sin) about +y.
    for (int32_t j = 0; j * 2 < rev.GetVertexCount(); ++j) {
      // The sweep is divided by the 8 segments. A full turn stops at meridian 7, because meridian
      // 8 would repeat meridian 0, while a half turn includes meridian 8 at the far end.
      float theta = static_cast<float>(j) * c.fSweep / 8;
      ExpectNear(Position(rev, 2 * j), CZVector3(std::cos(theta), 0, std::sin(theta)), 1e-5f);
      // The second profile point is (1, 2, 0), and turning about +y leaves its height alone.
      EXPECT_NEAR(Position(rev, 2 * j + 1)[1], 2.0f, 1e-6);
    }
  }
  // A closed profile: no caps and one more row of closing quads.
  m_Profile.AppendPoint(CZVector3(2, 1, 0));
  m_Profile.SetClosed(true);
  CZMeshRevolution torus;
  torus.SetParamBool(kZParamRevolutionStartCap, true);
  torus.RegenerateFromProfile(&m_ProfileShape, nullptr);
  EXPECT_EQ(torus.GetVertexCount(), 24);
  EXPECT_EQ(torus.GetQuadCount(), 3 * 8);
  EXPECT_EQ(torus.GetTriangleCount(), 0);
}

// The preset can be read back as well as set. After a direct change of the axis it names the
// matching preset, so the two parameters have to stay in step.
TEST(CZMeshRevolutionTest, AxisPresetsClampsAndStream) {
  CZMeshRevolution rev;
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 1);
  rev.SetParamLong(kZParamRevolutionAxisPreset, 0, 2);
  CZVector3 axis;
  rev.GetParamVct3(kZParamRevolutionAxis, 0, axis);
  ExpectNear(axis, CZVector3(0, 0, 1), 1e-6f);
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 2);
  rev.SetParamLong(kZParamRevolutionAxisPreset, 0, 6);  // from a preset: the free axis (1, 1, 1)
  rev.GetParamVct3(kZParamRevolutionAxis, 0, axis);
  ExpectNear(axis, CZVector3(0.57735f, 0.57735f, 0.57735f), 1e-5f);
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 6);
  int32_t nStamp = rev.GetParamStamp();
  rev.SetParamLong(kZParamRevolutionAxisPreset, 0, 6);  // already free: kept, but counted
  EXPECT_EQ(rev.GetParamStamp(), nStamp + 1);
  // A number outside the known presets falls back to preset 1, the default.
  rev.SetParamLong(kZParamRevolutionAxisPreset, 0, 42);
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 1);
  // Only the direction matters: (-3, 0, 0) counts as the negative x axis, which is preset 3.
  rev.SetParamVct3(kZParamRevolutionAxis, 0, CZVector3(-3, 0, 0));
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 3);
  rev.SetParamVct3(kZParamRevolutionAxis, 0, CZVector3(0, 0, 0));  // zero: rotation kept
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionAxisPreset, 0), 3);
  EXPECT_FALSE(rev.IsParamAnimatable(kZParamRevolutionAxisPreset));
  EXPECT_TRUE(rev.IsParamAnimatable(kZParamRevolutionSweep));
  EXPECT_EQ(rev.GetParamManipKind(kZParamRevolutionSweep), 10);

  // At least 2 and at most 100 segments are kept; values outside are moved to the nearer limit.
  rev.SetParamLong(kZParamRevolutionSegments, 0, 1);
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionSegments, 0), 2);
  rev.SetParamLong(kZParamRevolutionSegments, 0, 200);
  EXPECT_EQ(rev.GetParamLong(kZParamRevolutionSegments, 0), 100);
  // A sweep of 10 is cut to one full turn, 2 pi. The NaN that follows is not stored, so the same
  // value is read again.
  rev.SetParamFloat(kZParamRevolutionSweep, 0, 10);
  EXPECT_FLOAT_EQ(rev.GetParamFloat(kZParamRevolutionSweep, 0), 6.2831855f);
  rev.SetParamFloat(kZParamRevolutionSweep, 0, NAN);
  EXPECT_FLOAT_EQ(rev.GetParamFloat(kZParamRevolutionSweep, 0), 6.2831855f);
  // Written through the reference, the origin bypasses the parameter setters. It must still reach
  // both the stream and CopyFrom, as checked below.
  rev.GetAxisFrameRef().m_Origin.Set(1, 2, 3);
  rev.SetParamBool(kZParamRevolutionCloseSweep, true);

  CZOMemoryStream out;
  ASSERT_GE(rev.WriteData(out), 0);
  CZMeshRevolution copy;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  ASSERT_GE(copy.ReadData(in), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(copy.GetAxisFrame().m_Origin, CZVector3(1, 2, 3));
  // The preset set through the axis vector also survives the stream.
  EXPECT_EQ(copy.GetParamLong(kZParamRevolutionAxisPreset, 0), 3);
  EXPECT_EQ(copy.GetParamLong(kZParamRevolutionSegments, 0), 100);
  EXPECT_TRUE(copy.GetParamBool(kZParamRevolutionCloseSweep));
  CZMeshRevolution copied;
  copied.CopyFrom(&copy);
  EXPECT_EQ(copied.GetAxisFrame().m_Origin, CZVector3(1, 2, 3));
  // Freezing makes the sweep read-only as a parameter.
  rev.SetFrozen(true);
  EXPECT_FALSE(rev.IsParamWritable(kZParamRevolutionSweep));
}
