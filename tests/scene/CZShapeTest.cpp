// The shape: tight and box spheres against brute-force containment, their
// counter keys, first-owner vertex counting in composites, the surface cache
// and the area search, transparency, drawing fallbacks and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZCamera.h"
#include "CZCompositeGeom.h"
#include "CZCompositeObject.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZRecordingGraphPort.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"
#include "ZMeshFixture.h"
#include "ZMeshQueries.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The largest distance from the sphere's centre to a global vertex, over its radius.
float WorstContainment(CZShape& shape, CZMeshSurface& mesh, const float* pSphere) {
  // The sphere is an array with the centre in 0 to 2 and the radius in 3. A result of at most 1
  // means that every vertex lies inside; the callers allow 1e-5 more for rounding.
  CZVector3 c(pSphere[0], pSphere[1], pSphere[2]);
  float fWorst = 0.0f;
  for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const SZVertex& v = mesh.GetVertices()[i];
    CZVector3 g;
    // The sphere is in global space, so each vertex has to be taken there before its distance is
    // measured.
    shape.GetKinematicState()->LocalToGlobalPoint(CZVector3(v.x, v.y, v.z), g);
    fWorst = std::fmax(fWorst, c.DistanceTo(g) / pSphere[3]);
  }
  return fWorst;
}

// A shape already linked to its state and mesh. Both are declared before the shape, so they
// outlive it. The tests fill the mesh only after linking, so the shape has to notice the new
// vertices by itself.
struct SShape {
  CZMeshSurface mesh;
  CZFullKS state;
  CZShape shape;
  SShape() {
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
  }
};

}  // namespace

TEST(CZShapeTest, ScalesOfPlusAndMinusTwoGiveTwiceTheLocalRadius) {
  SShape unit;
  ZFillTube(unit.mesh, 12, 1.0f, 2.0f);
  float fLocal = unit.shape.GetBSphere()[3];
  EXPECT_LE(WorstContainment(unit.shape, unit.mesh, unit.shape.GetBSphere()), 1.0f + 1e-5f);
  // Both signs must give the same radius: a mirrored scale keeps the size, and a radius built from
  // the signed scale would come out negative for -2.
  for (float s : {2.0f, -2.0f}) {
    SShape scaled;
    ZFillTube(scaled.mesh, 12, 1.0f, 2.0f);
    scaled.state.SetScale(CZVector3(s, s, s));
    scaled.state.SetPosition(CZVector3(3, -1, 7));
    const float* p = scaled.shape.GetBSphere();
    EXPECT_FLOAT_EQ(p[3], 2.0f * fLocal) << s;
    // Element 4 holds the squared radius and has to follow whenever the radius changes.
    EXPECT_FLOAT_EQ(p[4], p[3] * p[3]);
    EXPECT_LE(WorstContainment(scaled.shape, scaled.mesh, p), 1.0f + 1e-5f) << s;
  }
  // A non-uniform scale works on global positions and still contains them all.
  SShape squashed;
  ZFillTube(squashed.mesh, 12, 1.0f, 2.0f);
  squashed.state.SetScale(CZVector3(1, 3, -0.5f));
  EXPECT_LE(WorstContainment(squashed.shape, squashed.mesh, squashed.shape.GetBSphere()), 1.0f + 1e-5f);
}

TEST(CZShapeTest, APureMoveRecentresWithoutARescan) {
  SShape s;
  ZFillCube(s.mesh, 1.0f);
  s.state.SetPosition(CZVector3(1, 2, 3));
  const float* p = s.shape.GetBSphere();
  // Radius and centre are copied out, so the later comparisons do not depend on what further calls
  // do to the array behind p.
  float fRadius = p[3];
  CZVector3 centre(p[0], p[1], p[2]);
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 1);
  s.shape.GetBSphere();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 1);  // nothing changed: the stored sphere
  s.state.SetPosition(CZVector3(11, 2, 3));
  p = s.shape.GetBSphere();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 1);
  // The state moved from x = 1 to x = 11, so the stored centre shifts by the same 10 while the
  // radius stays as it was.
  EXPECT_FLOAT_EQ(p[0], centre[0] + 10.0f);
  EXPECT_FLOAT_EQ(p[3], fRadius);
  // The fast sphere reuses the tight one while it is valid, moved as well.
  s.state.SetPosition(CZVector3(11, 5, 3));
  p = s.shape.GetBSphereFast();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 1);
  // Only y has changed since the first sphere, from 2 to 5, which gives the 3 added here.
  EXPECT_FLOAT_EQ(p[1], centre[1] + 3.0f);
  // A scale change or a vertex change rescans.
  s.state.SetScale(CZVector3(2, 2, 2));
  s.shape.GetBSphere();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 2);
  {
    // Announces that positions will be written. The inner block ends the access before a sphere is
    // asked for again.
    CZGeometryAccess access(&s.mesh, kZAccessWritePositions);
    // Pulls one corner far outside the old sphere, so a stale answer would fail the containment
    // check below.
    s.mesh.GetVertices()[0].x = -5.0f;
  }
  // Until the tight sphere is asked again, the fast one is the box's.
  p = s.shape.GetBSphereFast();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 2);
  EXPECT_LE(WorstContainment(s.shape, s.mesh, p), 1.0f + 1e-5f);
  p = s.shape.GetBSphere();
  EXPECT_EQ(s.shape.GetTightSphereScanCount(), 3);
  EXPECT_LE(WorstContainment(s.shape, s.mesh, p), 1.0f + 1e-5f);
}

TEST(CZShapeTest, NoGeometryGivesAnEmptySphereAtThePosition) {
  CZFullKS state;
  state.SetPosition(CZVector3(4, 5, 6));
  CZShape shape;
  shape.SetKinematicState(&state);
  // Without vertices the sphere shrinks to the state's position with radius 0, so callers still
  // get a valid array, whereas the box is null and must be tested for.
  const float* p = shape.GetBSphere();
  EXPECT_EQ(p[0], 4.0f);
  EXPECT_EQ(p[3], 0.0f);
  EXPECT_EQ(shape.GetBBox(), nullptr);
  EXPECT_FALSE(shape.IsTextShape());
  EXPECT_EQ(shape.FindFaceByArea(0.5f), -1);
}

TEST(CZShapeTest, OnlyTheFirstOwnerCountsVerticesAndTheCountMovesOn) {
  CZMeshSurface cube, six;
  ZFillCube(cube, 1.0f);
  ZFillMesh(six, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}, {{0, 1, 2}},
            {{1, 4, 5, 2}});
  CZShape first, second, other;
  first.SetGeometry(&cube);
  second.SetGeometry(&cube);
  other.SetGeometry(&six);
  EXPECT_TRUE(first.IsPrimaryGeometryOwner());
  EXPECT_FALSE(second.IsPrimaryGeometryOwner());
  CZCompositeGeom geom;
  CZCompositeObject composite;
  composite.SetCombinedGeometry(&geom);
  ASSERT_EQ(composite.AddMember(&first), kZOk);
  ASSERT_EQ(composite.AddMember(&second), kZOk);
  ASSERT_EQ(composite.AddMember(&other), kZOk);
  // Reads the end index of each part anew at every call, so it shows what a geometry change did to
  // the table. An end index is the number of vertices counted so far less one: the cube's 8 give
  // 7, the shared cube adds none, and the next 6 give 13.
  auto table = [&]() {
    std::vector<int32_t> v;
    for (int i = 0; i < geom.GetPartCount(); ++i) v.push_back(geom.GetEndIndexAt(i));
    return v;
  };
  EXPECT_EQ(table(), (std::vector<int32_t>{7, 7, 13}));
  first.SetGeometry(nullptr);  // the second owner takes the count over
  EXPECT_TRUE(second.IsPrimaryGeometryOwner());
  // The first part now counts nothing and stands at 0 - 1 = -1; the second adds the 8, so the
  // later entries do not move.
  EXPECT_EQ(table(), (std::vector<int32_t>{-1, 7, 13}));
  first.SetGeometry(&cube);  // back as a second owner: counts nothing
  EXPECT_FALSE(first.IsPrimaryGeometryOwner());
  EXPECT_EQ(table(), (std::vector<int32_t>{-1, 7, 13}));
  // The shape gives up its six vertices and joins the cube as a further owner, so the last entry
  // falls from 13 to 7.
  other.SetGeometry(&cube);
  EXPECT_EQ(table(), (std::vector<int32_t>{-1, 7, 7}));
  composite.Reset();
}

TEST(CZShapeTest, SurfaceCacheFactorsAndTheAreaSearch) {
  struct SCase {
    void (*pfnFill)(CZMeshSurface&);
    float fFactor;
    float fArea;
  };
  // The factor grows with how closed the surface is: pi for the flat grid, 2 pi for the open tube
  // and 4 pi for the cube. The four-sided tube has sides of width sqrt(2) and height 2, and the
  // cube has six faces of 2 x 2, which makes 24.
  const SCase cases[] = {
      {[](CZMeshSurface& m) { ZFillGrid(m, 2, 1.0f); }, kPi, 4.0f},
      {[](CZMeshSurface& m) { ZFillTube(m, 4, 1.0f, 1.0f); }, 2 * kPi, 4 * 2 * std::sqrt(2.0f)},
      {[](CZMeshSurface& m) { ZFillCube(m, 1.0f); }, 4 * kPi, 24.0f},
  };
  for (const SCase& c : cases) {
    SShape s;
    c.pfnFill(s.mesh);
    EXPECT_FLOAT_EQ(s.shape.GetSolidAngleFactor(), c.fFactor);
    EXPECT_NEAR(s.shape.GetSurfaceArea(), c.fArea, 1e-4f);
  }
  // A 2 x 2 grid: 8 equal halves, cumulative table 1/8 .. 1.
  SShape s;
  ZFillGrid(s.mesh, 2, 1.0f);
  CZVector3 n;
  EXPECT_TRUE(s.shape.GetSurfaceNormal(n));
  EXPECT_NEAR(std::fabs(n[2]), 1.0f, 1e-6f);
  ASSERT_EQ(s.shape.GetAreaTableCount(), 8);
  EXPECT_NEAR(s.shape.GetAreaTable()[7], 1.0f, 1e-6f);
  struct SFind {
    float x;
    int32_t nFace;
  };
  // The search takes the first face whose cumulative value reaches x. With steps of 1/8, 0.125
  // still belongs to face 0, and 0.3 lies between 0.25 and 0.375, so face 2. Values above 1 end at
  // the last face; negative values and NaN end at the first, so the index stays within the table.
  const SFind finds[] = {{0.0f, 0}, {0.1f, 0}, {0.125f, 0}, {0.3f, 2}, {0.99f, 7},
                         {1.0f, 7}, {2.0f, 7}, {-1.0f, 0},  {NAN, 0},  {-INFINITY, 0}};
  for (const SFind& f : finds) EXPECT_EQ(s.shape.FindFaceByArea(f.x), f.nFace) << f.x;
  // A sample lies on the chosen half, in global space.
  s.state.SetPosition(CZVector3(0, 0, 5));
  s.shape.InvalidateSurfaceCache();
  SZSurfacePoint point;
  // The value 0.3 selects face 2 as in the table above; the grid lies at local z = 0, so the
  // sample must have the state's z of 5.
  ASSERT_TRUE(s.shape.SamplePointOnSurface(0.3f, 0.5f, 0.5f, point));
  EXPECT_NEAR(point.m_Position[2], 5.0f, 1e-5f);
}

TEST(CZShapeTest, TheCentroidFollowsAPureMove) {
  SShape s;
  ZFillCube(s.mesh, 1.0f);
  CZVector3 c, n;
  s.shape.GetEmitterFrame(c, n);
  EXPECT_NEAR(c[0], 0.0f, 1e-6f);
  s.state.SetPosition(CZVector3(3, 0, 0));
  // No invalidation is made between the two calls, so the frame has to notice the move from the
  // state itself.
  s.shape.GetEmitterFrame(c, n);
  EXPECT_NEAR(c[0], 3.0f, 1e-5f);
}

TEST(CZShapeTest, TransparencyIsTheLargerOfInheritedAndMaterial) {
  CZShape shape;
  shape.SetTransparency(0.3f);
  EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.3f);  // no material, no global one
  CZMaterial material;
  material.SetTransparency(0.6f);
  shape.SetMaterial(&material, false);
  EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.6f);
  // The material is changed behind the shape's back and not set again, so the shape must read its
  // value at each query. With 0.1 the shape's own 0.3 is the larger once more.
  material.SetTransparency(0.1f);
  EXPECT_FLOAT_EQ(shape.GetEffectiveTransparency(), 0.3f);
  // The material was declared after the shape and dies first, so the shape has to drop it here.
  shape.Reset();
}

TEST(CZShapeTest, UnlinkedCamerasDrawThroughTheGeometry) {
  SShape s;
  ZFillCube(s.mesh, 1.0f);
  CZCamera camera;
  SZDisplayOptions options;
  options.m_pCamera = &camera;
  // None of these viewer indexes has a link to the shape, neither the negative one nor the
  // valid-looking 0 and 3, and each must still lead to line drawing.
  for (int32_t nIndex : {-1, 0, 3}) {
    camera.SetViewerIndex(nIndex);
    CZRecordingGraphPort port;
    s.shape.DrawGizmo(&options, &port);
    ASSERT_FALSE(port.m_Calls.empty()) << nIndex;
    EXPECT_EQ(port.m_Calls[0], "BeginLines") << nIndex;
  }
  // Vertex markers are named under one name in the picking pass.
  CZRecordingGraphPort port;
  options.m_nPass = kZDisplayPassPicking;
  s.shape.DrawVertexMarkers(&options, &port);
  ASSERT_FALSE(port.m_Calls.empty());
  EXPECT_EQ(port.m_Calls.front().rfind("Push ", 0), 0u) << port.m_Calls.front();
  // The name is pushed before the first marker and popped after the last; a push without its pop
  // would leave the picking names out of balance for whatever is drawn next.
  EXPECT_EQ(port.m_Calls.back(), "Pop");
}

TEST(CZShapeTest, ReferencesWriteAndReadBack) {
  CZFakeUniverseMgr universe;
  CZFullKS state;
  state.SetStreamAddress(11);
  universe.MapAddress(11, &state);
  CZMeshSurface mesh;
  ZFillCube(mesh, 1.0f);
  mesh.SetStreamAddress(12);
  universe.MapAddress(12, &mesh);
  CZMaterial material;
  material.SetStreamAddress(13);
  universe.MapAddress(13, &material);

  CZShape other;  // first owner: the written shape is a second owner
  other.SetGeometry(&mesh);
  CZShape source;
  source.SetUniverseMgr(&universe);
  source.SetKinematicState(&state);
  source.SetGeometry(&mesh);
  source.SetMaterial(&material, false);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(source.WriteReferences(out), 0);
  // Empties the mesh's owner list, so that the copy read below is expected at index 0.
  source.Reset();
  other.Reset();

  CZShape copy;
  copy.SetUniverseMgr(&universe);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  ASSERT_GE(copy.ReadReferences(in), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(copy.GetGeometry(), &mesh);
  EXPECT_EQ(copy.GetMaterial(), &material);
  EXPECT_EQ(copy.GetKinematicState(), &state);
  EXPECT_EQ(mesh.FindOwner(&copy), 0);

  // Every truncation fails without a crash and leaves no stray owner entry.
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZShape cut;
    cut.SetUniverseMgr(&universe);
    CZIMemoryStream part(bytes.data(), static_cast<int32_t>(n));
    part.SetVersion(5, 0, 94, 0);
    EXPECT_LT(cut.ReadReferences(part), 0) << n;
    // The owner list is checked after the reset, so a link made before the data ran out must have
    // been undone by then. The copy still owns the mesh during this loop and is not the entry
    // looked for.
    cut.Reset();
    EXPECT_LT(mesh.FindOwner(&cut), 0) << n;
  }
  copy.Reset();
  // With the copy gone as well, a count of zero proves that none of the cut reads left an entry
  // behind.
  EXPECT_EQ(mesh.GetOwnerCount(), 0);
}

TEST(CZShapeTest, CompositesPassModeAndDeferredLoadToShapeGeometry) {
  CZMeshSurface mesh;
  ZFillCube(mesh, 1.0f);
  CZShape shape;
  shape.SetGeometry(&mesh);
  CZCompositeObject inner, outer;
  ASSERT_EQ(inner.AddMember(&shape), kZOk);
  ASSERT_EQ(outer.AddMember(&inner), kZOk);
  // The mode travels through two composites and the shape down to the mesh, so stopping at any of
  // the levels would fail one of the next two checks.
  outer.PropagateMode(2);
  EXPECT_EQ(shape.GetMode(), 2);
  EXPECT_EQ(mesh.GetMode(), 2);
  outer.PropagateDeferredLoad(true);
  // Deferred loading is kept as bit 4 of the phase mask; testing that bit alone leaves the other
  // phases free to vary.
  EXPECT_EQ(shape.GetLoadPhaseMask() & 4, 4);
  EXPECT_EQ(mesh.GetLoadPhaseMask() & 4, 4);
  outer.PropagateDeferredLoad(false);
  EXPECT_EQ(mesh.GetLoadPhaseMask() & 4, 0);
  outer.Reset();
  inner.Reset();
}
