// Generators: counts, orientation, clamps, the parameter stamp and the stream part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMeshCone.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshGrid.h"
#include "CZMeshLowRes.h"
#include "CZMeshSphere.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZTypedValue.h"
#include "ZMeshNormals.h"

namespace {

// Double components keep rounding small when normals and volumes are summed, so the tests can use
// tight limits such as 1e-9.
struct Vec {
  double x, y, z;
};
Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every face as its corner list, read inside one access.
std::vector<std::vector<int32_t>> Faces(CZMeshSurface& mesh) {
  // Triangles are listed before quads, so faces[0] is the first quad only where a mesh has no
  // triangles, as with the cube and the grid. The indices are copied out because the array
  // pointers are used only while the access is open. On a generator that is not frozen, opening
  // this reading access also rebuilds a mesh whose parameters have changed.
  std::vector<std::vector<int32_t>> faces;
  mesh.BeginAccess(kZAccessReadFaces | kZAccessReadPositions);
  const int32_t* pTri = mesh.GetTriangleIndices();
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    faces.push_back({pTri[3 * t], pTri[3 * t + 1], pTri[3 * t + 2]});
  const int32_t* pQuad = mesh.GetQuadIndices();
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
    faces.push_back({pQuad[4 * q], pQuad[4 * q + 1], pQuad[4 * q + 2], pQuad[4 * q + 3]});
  mesh.EndAccess();
  return faces;
}

Vec Position(const CZMeshSurface& mesh, int32_t i) {
  // Opens no access, so it returns the vertex as last built. After a setter, call Read, Faces or
  // Regenerate first or the old position comes back. The index is not checked here.
  const SZVertex& v = mesh.GetVertices()[i];
  return {v.x, v.y, v.z};
}

// Newell normal of a polygon (not normalised).
Vec FaceNormal(const CZMeshSurface& mesh, const std::vector<int32_t>& face) {
  // Summing over the edges gives a usable normal for triangles and quads alike, with a length of
  // twice the area. The unit square (0,0), (1,0), (1,1), (0,1) gets its only non-zero term from
  // the third edge, (1 - 0) * (1 + 1) = 2, so the result is (0, 0, 2): counter-clockwise seen from
  // +z faces +z.
  Vec n{0, 0, 0};
  for (size_t i = 0; i < face.size(); ++i) {
    // The modulo pairs the last corner with the first, which closes the polygon.
    Vec a = Position(mesh, face[i]), b = Position(mesh, face[(i + 1) % face.size()]);
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

Vec FaceCentroid(const CZMeshSurface& mesh, const std::vector<int32_t>& face) {
  // The mean of the corners, which lies in the face's plane when the face is flat.
  // CountInwardFaces uses it as the vector from the origin to the face.
  Vec c{0, 0, 0};
  for (int32_t i : face) {
    Vec p = Position(mesh, i);
    c.x += p.x / face.size();
    c.y += p.y / face.size();
    c.z += p.z / face.size();
  }
  return c;
}

// Six times the signed volume enclosed by the faces, each fanned from its first corner.
double SignedVolume6(const CZMeshSurface& mesh, const std::vector<std::vector<int32_t>>& faces) {
  // A face with n corners adds n - 2 triangles, so a quad gives (0, 1, 2) and (0, 2, 3). Outward
  // winding makes the sum positive: a box of 2 x 4 x 6 gives 6 * 48 = 288. On an open mesh the sum
  // depends on where the origin lies, hence bClosed in the first test.
  double v = 0;
  for (const auto& f : faces)
    for (size_t i = 1; i + 1 < f.size(); ++i)
      v += Dot(Position(mesh, f[0]), Cross(Position(mesh, f[i]), Position(mesh, f[i + 1])));
  return v;
}

// For a convex shape around the origin every face plane has the origin behind it.
int CountInwardFaces(const CZMeshSurface& mesh, const std::vector<std::vector<int32_t>>& faces, double sign) {
  // Pass -1 as sign for a reversed mesh, whose normals are expected to point at the origin. The
  // comparison is negated on purpose: a collapsed face with a zero normal, or one with a NaN
  // position, fails the "greater than" and is counted too.
  int n = 0;
  for (const auto& f : faces)
    if (!(sign * Dot(FaceNormal(mesh, f), FaceCentroid(mesh, f)) > 1e-9)) ++n;
  return n;
}

// The empty access is what matters: opening it makes a generator with changed parameters rebuild.
// A frozen one stays as it is.
void Read(CZMeshSurface& mesh) {
  mesh.BeginAccess(kZAccessReadPositions);
  mesh.EndAccess();
}

enum Kind { kCone, kCylinder, kSphere, kCube };

// Arguments that a shape lacks are ignored: the cube takes none, and the cone and sphere have no
// caps. For the sphere nRows means rings. The values go through the ordinary setters, segments
// first, so they are clamped on the way in; a sphere asked for 1 ring comes back with 2.
std::unique_ptr<CZMeshSurface> Make(Kind kind, int32_t nSegments, int32_t nRows, bool bTop, bool bBottom) {
  switch (kind) {
    case kCone: {
      auto p = std::make_unique<CZMeshCone>();
      p->SetParamLong(kZParamConeSegments, 0, nSegments);
      p->SetParamLong(kZParamConeRows, 0, nRows);
      return p;
    }
    case kCylinder: {
      auto p = std::make_unique<CZMeshCylinder>();
      p->SetParamLong(kZParamCylinderSegments, 0, nSegments);
      p->SetParamLong(kZParamCylinderRows, 0, nRows);
      p->SetParamBool(kZParamCylinderTopCap, bTop);
      p->SetParamBool(kZParamCylinderBottomCap, bBottom);
      return p;
    }
    case kSphere: {
      auto p = std::make_unique<CZMeshSphere>();
      p->SetParamLong(kZParamSphereSegments, 0, nSegments);
      p->SetParamLong(kZParamSphereRings, 0, nRows);
      return p;
    }
    case kCube:
      return std::make_unique<CZMeshCube>();
  }
  // Reached only with a value outside the enum, since each enumerator returns above.
  return nullptr;
}

}  // namespace

TEST(CZMeshGeneratorTest, CountsAndOutwardFacesPerShape) {
  // One row per shape. A reversed row expects the same counts as an unreversed mesh would have,
  // because only the winding differs.
  struct Case {
    const char* szWhat;
    Kind kind;
    int32_t nSegments, nRows;
    bool bTop, bBottom, bReversed;
    // With s segments and r rows the expected counts follow these sums. Cone: 1 + s * r vertices,
    // s tip and s - 2 base triangles, s * (r - 1) quads; 5 x 4 gives 21, 8 and 15. Cylinder: s *
    // (r + 1) vertices, s - 2 triangles per cap, s * r quads; caps add no vertices. Sphere with r
    // rings: s * (r - 1) + 2 vertices, 2 * s triangles, s * (r - 2) quads; 8 x 5 gives 34, 16 and
    // 24.
    int32_t nVertices, nTriangles, nQuads;
    // False for a cylinder that lacks a cap. Its faces are still tested one by one for
    // orientation.
    bool bClosed;      // signed volume is meaningful
    bool bDegenerate;  // two segments: flat, no orientation to test
  };
  const Case cases[] = {
      {"cube", kCube, 0, 0, false, false, false, 8, 0, 6, true, false},
      {"cube reversed", kCube, 0, 0, false, false, true, 8, 0, 6, true, false},
      {"cone default", kCone, 12, 1, false, false, false, 13, 22, 0, true, false},
      {"cone 3 x 1", kCone, 3, 1, false, false, false, 4, 4, 0, true, false},
      {"cone 5 x 4 reversed", kCone, 5, 4, false, false, true, 21, 8, 15, true, false},
      {"cone 2 x 3", kCone, 2, 3, false, false, false, 7, 2, 4, false, true},
      {"cylinder open", kCylinder, 12, 1, false, false, false, 24, 0, 12, false, false},
      {"cylinder capped", kCylinder, 6, 3, true, true, false, 24, 8, 18, true, false},
      {"cylinder top cap reversed", kCylinder, 6, 2, true, false, true, 18, 4, 12, false, false},
      {"cylinder capped reversed", kCylinder, 4, 1, true, true, true, 8, 4, 4, true, false},
      {"cylinder 2 segments capped", kCylinder, 2, 1, true, true, false, 4, 0, 2, false, true},
      {"sphere default", kSphere, 12, 12, false, false, false, 134, 24, 120, true, false},
      {"sphere 2 rings", kSphere, 3, 2, false, false, false, 5, 6, 0, true, false},
      {"sphere 8 x 5 reversed", kSphere, 8, 5, false, false, true, 34, 16, 24, true, false},
      {"sphere 2 segments", kSphere, 2, 4, false, false, false, 8, 4, 4, false, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CZMeshSurface> mesh = Make(c.kind, c.nSegments, c.nRows, c.bTop, c.bBottom);
    // Reversing before the build means the generated faces themselves have to come out with the
    // opposite winding.
    if (c.bReversed) mesh->Reverse();
    mesh->Regenerate();
    EXPECT_EQ(mesh->GetVertexCount(), c.nVertices) << c.szWhat;
    EXPECT_EQ(mesh->GetTriangleCount(), c.nTriangles) << c.szWhat;
    EXPECT_EQ(mesh->GetQuadCount(), c.nQuads) << c.szWhat;
    auto faces = Faces(*mesh);
    // This has to be a fatal assertion ahead of the geometry checks, because Position indexes the
    // vertex array without a bounds test.
    for (const auto& f : faces)
      for (int32_t i : f) ASSERT_TRUE(i >= 0 && i < mesh->GetVertexCount()) << c.szWhat;
    double sign = c.bReversed ? -1.0 : 1.0;
    if (!c.bDegenerate) {
      EXPECT_EQ(CountInwardFaces(*mesh, faces, sign), 0) << c.szWhat;
    }
    if (c.bClosed) {
      EXPECT_GT(sign * SignedVolume6(*mesh, faces), 0.0) << c.szWhat;
    }
  }
}

TEST(CZMeshGeneratorTest, FirstFacesAndPositions) {
  CZMeshCube cube;
  // Three different sizes make a swapped axis visible. Half of each gives the corners: vertex 0 is
  // (-1, -2, 3) and vertex 6, diagonally opposite, is (1, 2, -3). Halves of these numbers are
  // exact in binary, so plain equality works.
  cube.SetParamFloat(kZParamCubeSizeX, 0, 2.0f);
  cube.SetParamFloat(kZParamCubeSizeY, 0, 4.0f);
  cube.SetParamFloat(kZParamCubeSizeZ, 0, 6.0f);
  Read(cube);
  auto faces = Faces(cube);
  EXPECT_EQ(faces[0], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(faces[4], (std::vector<int32_t>{1, 5, 6, 2}));
  Vec v0 = Position(cube, 0), v6 = Position(cube, 6);
  EXPECT_EQ(v0.x, -1.0);
  EXPECT_EQ(v0.y, -2.0);
  EXPECT_EQ(v0.z, 3.0);
  EXPECT_EQ(v6.x, 1.0);
  EXPECT_EQ(v6.y, 2.0);
  EXPECT_EQ(v6.z, -3.0);
  cube.Reverse();
  // The size change makes the next access rebuild, which shows that the reversal outlasts a
  // regeneration. The first corner stays and the others run backwards: {0, 1, 2, 3} becomes {0, 3,
  // 2, 1}.
  cube.SetParamFloat(kZParamCubeSizeX, 0, 1.0f);
  faces = Faces(cube);
  EXPECT_EQ(faces[0], (std::vector<int32_t>{0, 3, 2, 1}));

  // Cone: apex on top, first ring vertex at angle 0, radius d / 2 / rows per ring.
  CZMeshCone cone;
  // With two rows the height of 2 splits into y = 1, 0 and -1, and the ring radii are 0.5 and 1.
  // Vertices 1 and 2 both lie at angle 0, so numbering runs down one segment before the next
  // begins.
  cone.SetParamLong(kZParamConeRows, 0, 2);
  Read(cone);
  Vec apex = Position(cone, 0), v1 = Position(cone, 1), v2 = Position(cone, 2);
  EXPECT_EQ(apex.y, 1.0);
  EXPECT_NEAR(v1.x, 0.5, 1e-6);
  EXPECT_NEAR(v1.y, 0.0, 1e-6);
  EXPECT_NEAR(v2.x, 1.0, 1e-6);
  EXPECT_NEAR(v2.y, -1.0, 1e-6);
  // Vertex 3 is the upper ring vertex of the second segment, as each segment takes two numbers
  // here. With one row that neighbour is vertex 2, so the unreversed face would be {0, 2, 1} and
  // the reversed one below is {0, 1, 2}.
  EXPECT_EQ(Faces(cone)[0], (std::vector<int32_t>{0, 3, 1}));
  cone.Reverse();
  cone.SetParamLong(kZParamConeRows, 0, 1);
  EXPECT_EQ(Faces(cone)[0], (std::vector<int32_t>{0, 1, 2}));

  // Sphere: poles at +-r; a negative radius mirrors them.
  CZMeshSphere sphere;
  sphere.SetParamFloat(kZParamSphereRadius, 0, -1.0f);
  Read(sphere);
  EXPECT_EQ(Position(sphere, 0).y, -1.0);
  EXPECT_EQ(Position(sphere, sphere.GetVertexCount() - 1).y, 1.0);
  // Two rings: one ring on the equator.
  sphere.SetParamLong(kZParamSphereRings, 0, 2);
  Read(sphere);
  // The first and last vertices are the poles and are skipped; what remains is the single ring.
  for (int32_t i = 1; i < sphere.GetVertexCount() - 1; ++i) EXPECT_NEAR(Position(sphere, i).y, 0.0, 1e-6);
}

TEST(CZMeshGeneratorTest, DefaultGridAndItsPlanes) {
  CZMeshGrid grid;
  grid.Regenerate();
  // Ten columns by ten rows need 11 * 11 = 121 vertices. The assertion is fatal because the loop
  // below reads that many.
  ASSERT_EQ(grid.GetVertexCount(), 121);
  EXPECT_EQ(grid.GetQuadCount(), 100);
  EXPECT_EQ(grid.GetTriangleCount(), 0);
  // The starting values lie far outside the grid, so the first vertex replaces them all.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (int32_t i = 0; i < 121; ++i) {
    Vec p = Position(grid, i);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
    EXPECT_EQ(p.z, 0.0);
  }
  EXPECT_EQ(minX, -5.0);
  EXPECT_EQ(maxX, 5.0);
  EXPECT_EQ(minY, -5.0);
  EXPECT_EQ(maxY, 5.0);

  struct Case {
    int32_t nPlane;
    bool bReversed;
    // The position of vertex 0 and the unit direction that the faces look in. On the XZ plane
    // vertex 0 has z = +5, not -5: with z running downwards, x cross -z gives +y. Reversing flips
    // the facing but leaves the vertex where it was.
    Vec first, facing;
  };
  const Case cases[] = {
      {kZGridPlaneXY, false, {-5, -5, 0}, {0, 0, 1}},
      {kZGridPlaneXZ, false, {-5, 0, 5}, {0, 1, 0}},
      {kZGridPlaneYZ, false, {0, -5, -5}, {1, 0, 0}},
      {kZGridPlaneXZ, true, {-5, 0, 5}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    CZMeshGrid g;
    if (c.bReversed) g.Reverse();
    g.SetPlane(c.nPlane);
    g.Regenerate();
    Vec p = Position(g, 0);
    EXPECT_EQ(p.x, c.first.x) << c.nPlane;
    EXPECT_EQ(p.y, c.first.y) << c.nPlane;
    EXPECT_EQ(p.z, c.first.z) << c.nPlane;
    for (const auto& f : Faces(g)) {
      Vec n = FaceNormal(g, f);
      // Together the two checks demand a normal exactly along the facing direction. The first
      // rules out the opposite sign; in the second the squared length equals the squared
      // projection only if there is no sideways part. A 1 x 1 cell has the normal (0, 0, 2), so 4
      // = 2 * 2, while (0, 1, 2) would give 5 against 4.
      ASSERT_GT(Dot(n, c.facing), 0.0) << c.nPlane;
      ASSERT_NEAR(Dot(n, n), Dot(n, c.facing) * Dot(n, c.facing), 1e-9) << c.nPlane;
    }
  }

  // 1 x 1: four vertices and one quad.
  grid.SetParamLong(kZParamGridColumns, 0, 1);
  grid.SetParamLong(kZParamGridRows, 0, 1);
  Read(grid);
  EXPECT_EQ(grid.GetVertexCount(), 4);
  EXPECT_EQ(grid.GetQuadCount(), 1);
  // Plane 3 keeps whatever the grid holds.
  grid.SetPlane(kZGridPlaneKeep);
  // The setter is called, yet the following read leaves the four vertices from the 1 x 1 build.
  // Under one of the other planes, 7 columns by 1 row would give 16.
  grid.SetParamLong(kZParamGridColumns, 0, 7);
  Read(grid);
  EXPECT_EQ(grid.GetVertexCount(), 4);
  CZVector3 normal;
  EXPECT_TRUE(grid.IsPlanar(nullptr, normal));
}

TEST(CZMeshGeneratorTest, SettersClampCounts) {
  // Lowest counts expected are 2 segments and 1 row for the cone and cylinder, and 2 segments and
  // 2 rings for the sphere.
  struct Case {
    const char* szWhat;
    Kind kind;
    int32_t nSegmentsID, nRowsID;
    int32_t nSegments, nRows;  // set in this order
    int32_t nExpectSegments, nExpectRows;
  };
  const Case cases[] = {
      {"cone 0 segments", kCone, kZParamConeSegments, kZParamConeRows, 0, 1, 2, 1},
      {"cone 1 segment", kCone, kZParamConeSegments, kZParamConeRows, 1, 0, 2, 1},
      {"cone negative rows", kCone, kZParamConeSegments, kZParamConeRows, 12, -5, 12, 1},
      {"cylinder 1 segment", kCylinder, kZParamCylinderSegments, kZParamCylinderRows, 1, 0, 2, 1},
      {"cylinder 100 rows caps segments", kCylinder, kZParamCylinderSegments, kZParamCylinderRows, 12, 100,
       12, 100},
      {"sphere 1 ring", kSphere, kZParamSphereSegments, kZParamSphereRings, 0, 1, 2, 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CZMeshSurface> mesh = Make(c.kind, 12, 1, false, false);
    // Make has already turned the 1 into 2 rings. Going back to 12 means the expected 2 must come
    // from the setter under test and is not left over from Make.
    if (c.kind == kSphere) mesh->SetParamLong(c.nRowsID, 0, 12);
    mesh->SetParamLong(c.nSegmentsID, 0, c.nSegments);
    mesh->SetParamLong(c.nRowsID, 0, c.nRows);
    EXPECT_EQ(mesh->GetParamLong(c.nSegmentsID, 0), c.nExpectSegments) << c.szWhat;
    EXPECT_EQ(mesh->GetParamLong(c.nRowsID, 0), c.nExpectRows) << c.szWhat;
  }
  // With 100 rows the segments cannot exceed 50; with 50 segments rows stop at 100.
  CZMeshCylinder cylinder;
  // The limit is on the product of the two counts, 5000, and a setter trims its own value against
  // the other count as it stands. 100 rows fit with the default 12 segments; 200 segments then
  // become 5000 / 100 = 50, and 101 rows become 5000 / 50 = 100. The order of the calls therefore
  // decides the result.
  cylinder.SetParamLong(kZParamCylinderRows, 0, 100);
  cylinder.SetParamLong(kZParamCylinderSegments, 0, 200);
  EXPECT_EQ(cylinder.GetSegments(), 50);
  cylinder.SetParamLong(kZParamCylinderRows, 0, 101);
  EXPECT_EQ(cylinder.GetRows(), 100);
  CZMeshGrid grid;
  grid.SetParamLong(kZParamGridColumns, 0, 0);
  EXPECT_EQ(grid.GetColumns(), 1);
  // One column leaves room for 5000 rows. With those in place 5000 / 5000 = 1, so asking for 3
  // columns changes nothing.
  grid.SetParamLong(kZParamGridRows, 0, 6000);
  EXPECT_EQ(grid.GetRows(), 5000);
  grid.SetParamLong(kZParamGridColumns, 0, 3);
  EXPECT_EQ(grid.GetColumns(), 1);
}

TEST(CZMeshGeneratorTest, StampFrozenEqualAndNaN) {
  CZMeshCone cone;
  // The stamp counts changes of the stored value and not setter calls. Comparison comes after
  // clamping, which is why 0 segments after 1 segment is no change: both are stored as 2.
  int32_t nStamp = cone.GetParamStamp();
  cone.SetParamFloat(kZParamConeHeight, 0, 2.0f);  // equal
  cone.SetParamLong(kZParamConeSegments, 0, 12);   // equal
  cone.SetParamLong(kZParamConeSegments, 0, 1);    // clamps to 2: a change
  EXPECT_EQ(cone.GetParamStamp(), nStamp + 1);
  cone.SetParamLong(kZParamConeSegments, 0, 0);  // clamps to 2 again: equal
  EXPECT_EQ(cone.GetParamStamp(), nStamp + 1);
  // The setters must not leave an access open, or later accesses would be nested inside it.
  EXPECT_EQ(cone.GetAccessDepth(), 0);

  // Lazy: the mesh changes only at the next reading access.
  int32_t nVertices = cone.GetVertexCount();
  cone.SetParamLong(kZParamConeSegments, 0, 7);
  EXPECT_EQ(cone.GetVertexCount(), nVertices);
  Read(cone);
  EXPECT_EQ(cone.GetVertexCount(), 8);

  // A NaN never equals the stored value.
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  // Setting NaN twice adds two to the stamp, where any ordinary number set twice would add at most
  // one.
  nStamp = cone.GetParamStamp();
  cone.SetParamFloat(kZParamConeDiameter, 0, fNaN);
  cone.SetParamFloat(kZParamConeDiameter, 0, fNaN);
  EXPECT_EQ(cone.GetParamStamp(), nStamp + 2);

  // Frozen: no own parameter is writable, setters change nothing, reads do not regenerate.
  CZMeshCylinder cylinder;
  // Building first gives the frozen cylinder a finished mesh, and gives the regeneration count a
  // settled value to compare with after the read.
  cylinder.Regenerate();
  cylinder.SetFrozen(true);
  nStamp = cylinder.GetParamStamp();
  int32_t nRegen = cylinder.GetRegenCount();
  EXPECT_FALSE(cylinder.IsParamWritable(kZParamCylinderSegments));
  EXPECT_FALSE(cylinder.IsParamWritable(kZParamCylinderTopCap));
  cylinder.SetParamLong(kZParamCylinderSegments, 0, 5);
  cylinder.SetParamFloat(kZParamCylinderHeight, 0, 9.0f);
  cylinder.SetParamBool(kZParamCylinderTopCap, true);
  EXPECT_EQ(cylinder.GetSegments(), 12);
  EXPECT_EQ(cylinder.GetHeight(), 4.0f);
  EXPECT_FALSE(cylinder.HasTopCap());
  EXPECT_EQ(cylinder.GetParamStamp(), nStamp);
  Read(cylinder);
  EXPECT_EQ(cylinder.GetRegenCount(), nRegen);
  // Unfrozen, it is writable again.
  cylinder.SetFrozen(false);
  EXPECT_TRUE(cylinder.IsParamWritable(kZParamCylinderSegments));
}

TEST(CZMeshGeneratorTest, KindsTagsAndParameterTypes) {
  CZMeshCube cube;
  CZMeshCone cone;
  CZMeshCylinder cylinder;
  CZMeshSphere sphere;
  CZMeshGrid grid;
  struct Case {
    CZMeshSurface* pMesh;
    int32_t nClassID;
    int nTag;
  };
  // The class id and the stream tag belong to each shape; the chunk version is expected to be the
  // tag plus one, so 20213 for the cube.
  const Case cases[] = {{&cube, 26, 20212},
                        {&cone, 30, 20222},
                        {&cylinder, 29, 20220},
                        {&sphere, 31, 20224},
                        {&grid, 27, 20214}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.pMesh->GetClassID(), c.nClassID);
    // The shape's own id comes first, followed by the ids that all five generators answer to.
    for (int32_t id : {c.nClassID, 25, 24, 22, 5, 4, 125}) EXPECT_TRUE(c.pMesh->IsKindOf(id)) << id;
    // Tests against a sibling shape: the cube must not pass as 27, the grid's id, and the others
    // must not pass as 26, the cube's.
    EXPECT_FALSE(c.pMesh->IsKindOf(c.nClassID == 26 ? 27 : 26));
    EXPECT_EQ(c.pMesh->GetChunkTag(), c.nTag);
    EXPECT_EQ(c.pMesh->GetChunkVersion(), c.nTag + 1);
    EXPECT_TRUE(c.pMesh->IsGenerated());
    // Compared as raw addresses, so GetSelf has to return the address of the CZMeshSurface part
    // itself.
    EXPECT_EQ(c.pMesh->GetSelf(), static_cast<void*>(c.pMesh));
  }
  EXPECT_EQ(cube.GetParamType(kZParamCubeSizeY), kZValueFloat);
  EXPECT_EQ(cone.GetParamType(kZParamConeRows), kZValueLong);
  EXPECT_EQ(cylinder.GetParamType(kZParamCylinderBottomCap), kZValueBool);
  EXPECT_EQ(sphere.GetParamType(kZParamSphereRadius), kZValueFloat);
  EXPECT_EQ(grid.GetParamType(kZParamGridRows), kZValueLong);
  // Other ids go to the mesh surface.
  EXPECT_EQ(cone.GetParamType(kZParamSmoothingAngle), CZMeshSurface().GetParamType(kZParamSmoothingAngle));
}

TEST(CZMeshGeneratorTest, CopyAndAssignTakeTheParameters) {
  CZMeshCylinder source;
  // The values differ from the defaults, so a parameter that is not carried over shows up. Only
  // the bottom cap is switched on.
  source.SetParamLong(kZParamCylinderSegments, 0, 5);
  source.SetParamLong(kZParamCylinderRows, 0, 3);
  source.SetParamFloat(kZParamCylinderDiameter, 0, 7.0f);
  source.SetParamBool(kZParamCylinderBottomCap, true);
  CZMeshCylinder copy;
  copy.CopyFrom(&source);
  EXPECT_EQ(copy.GetSegments(), 5);
  EXPECT_EQ(copy.GetRows(), 3);
  EXPECT_EQ(copy.GetDiameter(), 7.0f);
  EXPECT_TRUE(copy.HasBottomCap());
  CZMeshCylinder assigned;
  assigned.AssignFrom(&source);
  EXPECT_EQ(assigned.GetSegments(), 5);
  EXPECT_TRUE(assigned.HasBottomCap());
}

namespace {

// The record of a generator written through the project's writer.
std::vector<uint8_t> Written(CZMeshSurface& mesh) {
  // The version set here must match the one in ReadInto, so that writer and reader agree on the
  // record's layout. A negative result from WriteData means failure. The bytes are copied because
  // the stream ends with this function.
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  EXPECT_GE(mesh.WriteData(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

void PutLong(std::vector<uint8_t>& bytes, size_t nAt, int32_t n) {
  // Overwrites four bytes in place, lowest first. Going through unsigned makes the shifts well
  // defined for negative counts: -7 is stored as F9 FF FF FF. The caller must leave four bytes
  // from nAt on.
  uint32_t u = static_cast<uint32_t>(n);
  for (int i = 0; i < 4; ++i) bytes[nAt + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Hands back the reader's own code, negative on failure, so that a test can expect either outcome.
int ReadInto(CZMeshSurface& mesh, const std::vector<uint8_t>& bytes) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 94, 0);
  return mesh.ReadData(in);
}

}  // namespace

TEST(CZMeshGeneratorTest, StreamRoundTripStoresParametersOnly) {
  CZMeshCone cone;
  cone.SetParamLong(kZParamConeSegments, 0, 6);
  cone.SetParamLong(kZParamConeRows, 0, 3);
  cone.SetParamFloat(kZParamConeHeight, 0, 5.0f);
  // The cone is built before it is written, so it does hold vertices. The empty mesh after reading
  // then shows that they were left out of the record.
  Read(cone);
  std::vector<uint8_t> bytes = Written(cone);

  CZMeshCone back;
  ASSERT_GE(ReadInto(back, bytes), 0);
  EXPECT_EQ(back.GetSegments(), 6);
  EXPECT_EQ(back.GetRows(), 3);
  EXPECT_EQ(back.GetHeight(), 5.0f);
  EXPECT_EQ(back.GetVertexCount(), 0);  // no vertices stored
  Read(back);                           // rebuilt on first use
  // 1 + 6 * 3 = 19, worked out from the counts that were read.
  EXPECT_EQ(back.GetVertexCount(), 19);

  // A frozen generator stores its vertices.
  cone.SetFrozen(true);
  // A frozen mesh is not rebuilt from its parameters on a read, so its geometry has to travel in
  // the record.
  std::vector<uint8_t> frozen = Written(cone);
  EXPECT_GT(frozen.size(), bytes.size());

  // Each generator's stream part.
  CZMeshSphere sphere;
  sphere.SetParamFloat(kZParamSphereRadius, 0, 3.0f);
  sphere.SetParamLong(kZParamSphereRings, 0, 4);
  CZMeshSphere sphereBack;
  ASSERT_GE(ReadInto(sphereBack, Written(sphere)), 0);
  EXPECT_EQ(sphereBack.GetRadius(), 3.0f);
  EXPECT_EQ(sphereBack.GetRings(), 4);
  CZMeshGrid grid;
  grid.SetPlane(kZGridPlaneYZ);
  grid.SetParamLong(kZParamGridRows, 0, 4);
  CZMeshGrid gridBack;
  ASSERT_GE(ReadInto(gridBack, Written(grid)), 0);
  EXPECT_EQ(gridBack.GetPlane(), kZGridPlaneYZ);
  EXPECT_EQ(gridBack.GetRows(), 4);
  CZMeshCube cube;
  // A negative size must come back with its sign.
  cube.SetParamFloat(kZParamCubeSizeZ, 0, -2.0f);
  CZMeshCube cubeBack;
  ASSERT_GE(ReadInto(cubeBack, Written(cube)), 0);
  EXPECT_EQ(cubeBack.GetSizeZ(), -2.0f);
  CZMeshCylinder cylinder;
  // Only one cap is switched on, so exchanged cap flags would be noticed.
  cylinder.SetParamBool(kZParamCylinderTopCap, true);
  CZMeshCylinder cylinderBack;
  ASSERT_GE(ReadInto(cylinderBack, Written(cylinder)), 0);
  EXPECT_TRUE(cylinderBack.HasTopCap());
  EXPECT_FALSE(cylinderBack.HasBottomCap());

  // Truncated: -4, and no crash.
  for (size_t nCut = 1; nCut <= 8; ++nCut) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - static_cast<long>(nCut));
    CZMeshCone partial;
    EXPECT_EQ(ReadInto(partial, cut), kZReadError) << nCut;
    // After a failed read the object must still hold parameters that it can build from.
    Read(partial);
  }
}

TEST(CZMeshGeneratorTest, StoredCountsAreClampedAsTheSettersClamp) {
  struct Case {
    const char* szWhat;
    Kind kind;
    // The cone and sphere records end with the two counts, 4 + 4 = 8 bytes. The cylinder has two
    // one-byte cap flags after them, which makes 10. A new field at the end of a record would
    // shift these offsets.
    size_t nFromEnd;  // offset of the first count from the end of the record
    int32_t nSegments, nRows;
    int32_t nExpectSegments, nExpectRows;
  };
  // The huge cases match segments being limited first: 5000 / 100000 is 0, raised to the minimum
  // of 2, and then rows drop to 5000 / 2 = 2500. For 1000 x 10 the segments become 5000 / 10 = 500
  // and the 10 rows fit. Multiplying the largest stored values in 32 bits would overflow, so those
  // rows also guard the arithmetic.
  const Case cases[] = {
      {"cone zero", kCone, 8, 0, 0, 2, 1},
      {"cone negative", kCone, 8, -7, -3, 2, 1},
      {"cone huge", kCone, 8, 100000, 100000, 2, 2500},
      {"cone budget", kCone, 8, 1000, 10, 500, 10},
      {"cylinder zero rows", kCylinder, 10, 12, 0, 12, 1},
      {"cylinder huge", kCylinder, 10, 2147483647, 2147483647, 2, 2500},
      {"sphere one ring", kSphere, 8, 12, 1, 12, 2},
      {"sphere minimum", kSphere, 8, INT32_MIN, INT32_MIN, 2, 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CZMeshSurface> source = Make(c.kind, 12, 1, true, true);
    std::vector<uint8_t> bytes = Written(*source);
    // The counts are patched in the bytes because the setters would never let such values into the
    // source object.
    PutLong(bytes, bytes.size() - c.nFromEnd, c.nSegments);
    PutLong(bytes, bytes.size() - c.nFromEnd + 4, c.nRows);
    std::unique_ptr<CZMeshSurface> mesh = Make(c.kind, 12, 1, true, true);
    ASSERT_GE(ReadInto(*mesh, bytes), 0) << c.szWhat;
    int32_t nSegID = c.kind == kCone
                         ? kZParamConeSegments
                         : (c.kind == kCylinder ? kZParamCylinderSegments : kZParamSphereSegments);
    int32_t nRowID =
        c.kind == kCone ? kZParamConeRows : (c.kind == kCylinder ? kZParamCylinderRows : kZParamSphereRings);
    EXPECT_EQ(mesh->GetParamLong(nSegID, 0), c.nExpectSegments) << c.szWhat;
    EXPECT_EQ(mesh->GetParamLong(nRowID, 0), c.nExpectRows) << c.szWhat;
    // Building the mesh shows that the clamped counts are usable; 2 x 2500 on the cone gives 2
    // triangles and 4998 quads.
    Read(*mesh);
    EXPECT_LE(mesh->GetFaceCount(), 10000) << c.szWhat;
    EXPECT_GT(mesh->GetFaceCount(), 0) << c.szWhat;
  }
  // The grid's counts, then its one-byte plane.
  CZMeshGrid grid;
  std::vector<uint8_t> bytes = Written(grid);
  // Nine from the end is 4 + 4 + 1: columns, rows, plane. Zero columns become 1, which then allows
  // 5000 of the 9000 rows.
  PutLong(bytes, bytes.size() - 9, 0);
  PutLong(bytes, bytes.size() - 5, 9000);
  CZMeshGrid back;
  ASSERT_GE(ReadInto(back, bytes), 0);
  EXPECT_EQ(back.GetColumns(), 1);
  EXPECT_EQ(back.GetRows(), 5000);
}

TEST(CZMeshGeneratorTest, ProjectionShapes) {
  CZMeshCylinder cylinder;
  int32_t nStamp = cylinder.GetParamStamp();
  // Switches both caps on without advancing the stamp, unlike SetParamBool. The mesh is ready
  // without a Read: two caps of 12 - 2 triangles make 20.
  cylinder.PrepareProjectionShape();
  EXPECT_TRUE(cylinder.IsLoaded());
  EXPECT_TRUE(cylinder.HasTopCap());
  EXPECT_TRUE(cylinder.HasBottomCap());
  EXPECT_TRUE(cylinder.UsesSmoothingAngle());
  EXPECT_EQ(cylinder.GetTriangleCount(), 20);  // the caps, built at once
  EXPECT_EQ(cylinder.GetParamStamp(), nStamp);
  CZMeshCube cube;
  cube.PrepareProjectionShape();
  EXPECT_TRUE(cube.IsLoaded());
  EXPECT_EQ(cube.GetNormalMode(), 0);
  EXPECT_EQ(cube.GetQuadCount(), 6);
  CZMeshGrid grid;
  grid.PrepareProjectionShape();
  EXPECT_EQ(grid.GetQuadCount(), 100);
}

TEST(CZMeshGeneratorTest, GridIsPlanarWithTheGlobalNormal) {
  CZMeshGrid grid;
  grid.SetPlane(kZGridPlaneXZ);
  grid.Regenerate();
  ZMeshComputeFaceNormals(grid);
  // Turned a quarter about +x: the grid's +y faces +z.
  CZFullKS state;
  CZOri r;
  r.SetAxisAngle(CZVector3(1, 0, 0), 1.5707964f);
  state.SetRotation(r);
  // The scale of 3 is there to show up in the length of the normal if it were not normalised. The
  // small tolerance covers the rounded quarter turn.
  state.SetScale(CZVector3(3, 3, 3));
  CZVector3 normal;
  EXPECT_TRUE(grid.IsPlanar(&state, normal));
  EXPECT_NEAR(normal.m_fXYZ[0], 0.0f, 1e-5f);
  EXPECT_NEAR(normal.m_fXYZ[1], 0.0f, 1e-5f);
  EXPECT_NEAR(normal.m_fXYZ[2], 1.0f, 1e-5f);  // normalised
  // IsPlanar has to close whatever access it opens.
  EXPECT_EQ(grid.GetAccessDepth(), 0);
}

namespace {
// Creates the plain mesh that working copies are made of.
class CZLowResFactory : public CZFakeUniverseMgr {
 public:
  CZDataMap* CreateDataMap(int32_t nClassID) override {
    // Requests are recorded before the class is checked, so an unexpected one is listed even
    // though it gets a null pointer.
    m_Asked.push_back(nClassID);
    return nClassID == kZClassMeshLowRes ? new CZMeshLowRes() : nullptr;
  }
  std::vector<int32_t> m_Asked;
};
}  // namespace

TEST(CZMeshGeneratorTest, WorkingCopyIsAFrozenEmptyLowResMesh) {
  // Declared before the sphere and so destroyed after it, which keeps the address given to the
  // sphere valid for the sphere's whole life.
  CZLowResFactory factory;
  CZMeshSphere sphere;
  sphere.SetUniverseMgr(&factory);
  // The source is built first, so an empty copy means that its 134 vertices were not carried over.
  sphere.Regenerate();
  sphere.CreateWorkingCopy();
  // Comparing the whole list also proves that exactly one map was requested.
  ASSERT_EQ(factory.m_Asked, (std::vector<int32_t>{kZClassMeshLowRes}));
  CZMeshSurface* pCopy = ZKindCast<CZMeshSurface>(sphere.GetWorkingCopy());
  ASSERT_NE(pCopy, nullptr);
  EXPECT_TRUE(pCopy->IsFrozen());
  EXPECT_TRUE(pCopy->IsLoaded());
  EXPECT_FALSE(pCopy->IsGenerated());
  EXPECT_EQ(pCopy->GetVertexCount(), 0);
  EXPECT_EQ(pCopy->GetFaceCount(), 0);
  EXPECT_EQ(pCopy->GetColorMode(), 0);
  EXPECT_EQ(pCopy->GetTexCoordMode(), 0);
  EXPECT_EQ(pCopy->GetChunkTag(), 20210);  // written and read back as a plain mesh
  // pCopy must not be used from here on. The sphere's own mesh is expected to be untouched by the
  // release.
  sphere.ReleaseWorkingCopy();
  EXPECT_EQ(sphere.GetWorkingCopy(), nullptr);
  EXPECT_EQ(sphere.GetVertexCount(), 134);
}
