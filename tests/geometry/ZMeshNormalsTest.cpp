/*
 * Tests how a mesh gets its normals and how polygons and quads are cut into triangles. The normal
 * tests follow a fixed order: positions, face normals, edge table, hard edge classification, then
 * vertex and corner normals, each step using what the earlier ones left in the mesh. Mode and
 * smoothing angle are set before classification, whose counts and flags then decide which kinds of
 * normal are drawn. The triangulation tests reserve triangle slots first, let the algorithm fill
 * them, and check corner order or signed areas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZMeshSurface.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshNormals.h"
#include "ZPlanarHelpers.h"
#include "ZPolygonHelpers.h"

namespace {

class CZAlgoMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9103, CZMeshSurface)
};

// Smoothing angles are given in radians, so the tables write degrees times this factor.
const float kDeg = 3.14159265f / 180.0f;

// Writes positions only and leaves stored normals as they were, so callers compute face normals
// afterwards. The mesh must already have at least p.size() vertices.
void SetPositions(CZMeshSurface& mesh, const std::vector<CZVector3>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    SZVertex& v = mesh.GetVertices()[i];
    v.x = p[i][0];
    v.y = p[i][1];
    v.z = p[i][2];
  }
}

// Nothing is read between the two calls: asking for edge access is what makes the mesh build its
// edge table, which ZMeshClassifyHardEdges then flags.
void BuildEdges(CZMeshSurface& mesh) {
  mesh.BeginAccess(kZAccessReadEdges);
  mesh.EndAccess();
}

int32_t CountHardEdges(const CZMeshSurface& mesh) {
  int32_t n = 0;
  // Bit 0 of the flags marks a hard edge, so adding the masked values counts them.
  for (int32_t e = 0; e < mesh.GetEdgeCount(); ++e) n += mesh.GetEdges()[e].nFlags & 1;
  return n;
}

// The face normals are bit for bit those the vector class's cross product and
// normalisation give, over random faces and the cases its branches single out:
// a zero cross product, one of unit length, overflow, underflow and NaN.
TEST(ZMeshNormals, FaceNormalsAreTheVectorClassesOwnToTheBit) {
  std::vector<CZVector3> p = {{0, 0, 0},          {1, 0, 0},      {0, 1, 0},
                              {2, 2, 2},          {1e20f, 0, 0},  {0, 1e20f, 0},
                              {1e-30f, 0, 0},     {0, 1e-30f, 0}, {std::nanf(""), 0, 0},
                              {1, 1.0000001f, 0}, {-3, 0.5f, 7}};
  // Triangle by triangle: {0, 1, 2} has a cross product of length exactly 1 and {0, 0, 3} one of
  // zero. {0, 4, 5} multiplies 1e20 by 1e20, beyond the float range, and {0, 6, 7} gives 1e-60,
  // which underflows to zero. {8, 1, 2} brings in the NaN, and {0, 1, 9} misses unit length by
  // about one float step.
  std::vector<std::vector<int32_t>> triangles = {{0, 1, 2}, {0, 0, 3}, {0, 4, 5}, {0, 6, 7},
                                                 {8, 1, 2}, {0, 1, 9}, {2, 1, 10}};
  std::vector<std::vector<int32_t>> quads = {{0, 1, 9, 2}, {0, 4, 5, 10}, {3, 3, 3, 3}};
  uint32_t nSeed = 12345;
  // A linear congruential generator with a fixed seed, so a failing face number can be reproduced.
  // Unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat with
  // short periods.
  auto next = [&]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return nSeed >> 8;
  };
  const int32_t nSpecial = static_cast<int32_t>(p.size()), nVertices = nSpecial + 500;
  while (static_cast<int32_t>(p.size()) < nVertices) {
    float c[3];
    // Coordinates fall between -10 and 10 in steps of 0.001.
    for (float& f : c) f = static_cast<float>(next() % 20001) / 1000.0f - 10.0f;
    p.emplace_back(c[0], c[1], c[2]);
  }
  // Draws from the special points as well as the random ones and may repeat a vertex within a
  // face, which adds more degenerate cases.
  auto vertex = [&]() { return static_cast<int32_t>(next() % static_cast<uint32_t>(nVertices)); };
  for (int i = 0; i < 1000; ++i) triangles.push_back({vertex(), vertex(), vertex()});
  for (int i = 0; i < 300; ++i) quads.push_back({vertex(), vertex(), vertex(), vertex()});
  CZAlgoMesh mesh;
  ZBuildMesh(mesh, nVertices, triangles, quads);
  SetPositions(mesh, p);
  mesh.BeginAccess(kZAccessReadFaceNormals);
  mesh.EndAccess();
  auto unitCross = [](const CZVector3& u, const CZVector3& v) {
    CZVector3 n;
    n.SetCross(u, v);
    n.Normalize();
    return n;
  };
  auto same = [](const CZVector3& a, const CZVector3& b) {
    // Compares bytes because == would reject two equal NaNs and accept 0 and -0 as the same.
    return std::memcmp(&a, &b, sizeof(CZVector3)) == 0;
  };
  for (size_t t = 0; t < triangles.size(); ++t) {
    const CZVector3 &a = p[triangles[t][0]], &b = p[triangles[t][1]], &c = p[triangles[t][2]];
    // The operands matter to the last bit. A triangle takes its edges from corner b, while both
    // halves of a quad take theirs from corner a; another pair of edges would give the same
    // direction but could round differently.
    EXPECT_TRUE(same(mesh.GetTriangles()[t].vNormal, unitCross(c - b, a - b))) << "triangle " << t;
  }
  for (size_t q = 0; q < quads.size(); ++q) {
    const CZVector3 &a = p[quads[q][0]], &b = p[quads[q][1]], &c = p[quads[q][2]], &d = p[quads[q][3]];
    EXPECT_TRUE(same(mesh.GetQuads()[q].vNormal1, unitCross(b - a, c - a))) << "quad " << q;
    EXPECT_TRUE(same(mesh.GetQuads()[q].vNormal2, unitCross(c - a, d - a))) << "quad " << q;
  }
}

TEST(ZMeshNormals, FlatSquareFacesUpAndDrawsVertexNormals) {
  CZAlgoMesh mesh;
  // Both triangles run counterclockwise seen from +z, so their normals are +z. They share the
  // diagonal 0-2, the only edge with two faces.
  ZBuildMesh(mesh, 4, {{0, 1, 2}, {0, 2, 3}}, {});
  SetPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZMeshComputeFaceNormals(mesh);
  for (int t = 0; t < 2; ++t) EXPECT_EQ(mesh.GetTriangles()[t].vNormal, CZVector3(0, 0, 1));
  ZMeshComputeVertexNormals(mesh);
  EXPECT_EQ(CZVector3(mesh.GetVertices()[2].nx, mesh.GetVertices()[2].ny, mesh.GetVertices()[2].nz),
            CZVector3(0, 0, 1));
  mesh.SetNormalMode(2);
  mesh.SetSmoothingAngle(30 * kDeg);
  BuildEdges(mesh);
  SZHardEdgeStats stats;
  // The diagonal is flat and so below the 30 degree limit. The four outer edges have one face each
  // and do not count as hard either, which leaves plain vertex normals to draw.
  ZMeshClassifyHardEdges(mesh, stats);
  EXPECT_EQ(stats.m_nHardEdges, 0);
  bool bVertex, bFace, bCorner;
  ZMeshGetNormalKinds(mesh, bVertex, bFace, bCorner);
  EXPECT_TRUE(bVertex);
  EXPECT_FALSE(bFace || bCorner);
}

TEST(ZMeshNormals, HardEdgeTableOnACube) {
  // The two flags choose the normal mode: not smooth is 0 and makes all twelve edges hard whatever
  // the angle, smooth without an angle is 1 and makes none hard, and smooth with an angle is 2,
  // where the 90 degree edges are measured against fAngle.
  struct Case {
    bool bSmooth, bUseAngle;
    float fAngle;
    int32_t nHard;
  } cases[] = {
      {true, true, 60 * kDeg, 12},  // 90 degree edges at a 60 degree limit
      {true, true, 100 * kDeg, 0},   {true, true, kZMeshPi, 0},   {true, true, 0.0f, 12},
      {false, false, 60 * kDeg, 12}, {true, false, 60 * kDeg, 0},
  };
  for (const Case& c : cases) {
    CZAlgoMesh mesh;
    ZBuildCube(mesh);
    mesh.SetSmoothingAngle(c.fAngle);
    mesh.SetNormalMode(!c.bSmooth ? 0 : (c.bUseAngle ? 2 : 1));
    ZMeshComputeFaceNormals(mesh);
    BuildEdges(mesh);
    SZHardEdgeStats stats;
    ZMeshClassifyHardEdges(mesh, stats);
    EXPECT_EQ(stats.m_nHardEdges, c.nHard) << c.bSmooth << c.bUseAngle << " " << c.fAngle;
    EXPECT_EQ(CountHardEdges(mesh), c.nHard);
    EXPECT_EQ(stats.m_nHardVertices, c.nHard ? 8 : 0);
    // A face is counted once for each hard vertex it touches: 8 corners times 3 quads is 24.
    EXPECT_EQ(stats.m_nHardVertexFaces, c.nHard ? 24 : 0);  // 3 quads at each corner
    for (int32_t v = 0; v < 8; ++v)
      EXPECT_EQ((mesh.GetVertexInfo(v)->nMarks & kZVertexHardEdge) != 0, c.nHard != 0);
  }
}

TEST(ZMeshNormals, CubeCornerNormalsAreFaceNormalsAndKindsSayFace) {
  CZAlgoMesh mesh;
  ZBuildCube(mesh);
  mesh.SetNormalMode(2);
  mesh.SetSmoothingAngle(60 * kDeg);
  ZMeshComputeFaceNormals(mesh);
  BuildEdges(mesh);
  SZHardEdgeStats stats;
  ZMeshClassifyHardEdges(mesh, stats);
  ZMeshComputeCornerNormals(mesh, true, stats.m_nHardVertices);
  for (int32_t q = 0; q < 6; ++q) {
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    // Stops the test here if the corner normals were not allocated, as the loop below reads them
    // through this pointer.
    ASSERT_NE(quad.pCornerNormals, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(quad.pCornerNormals[k].IsNearlyEqual(quad.vNormal1, 1e-6f));
    EXPECT_NEAR(quad.vNormal1.Length(), 1.0f, 1e-6f);
  }
  // Face normals point outward: face 0 is z = 0.
  EXPECT_EQ(mesh.GetQuads()[0].vNormal1, CZVector3(0, 0, -1));
  bool bVertex, bFace, bCorner;
  ZMeshGetNormalKinds(mesh, bVertex, bFace, bCorner);
  EXPECT_TRUE(bFace);
  // With a wide angle the cube's corners blend the three faces.
  mesh.SetSmoothingAngle(100 * kDeg);
  // Only the limit changed, so the edge table still stands and classifying again is enough. Now 90
  // is below 100 and the earlier hard flags must go.
  ZMeshClassifyHardEdges(mesh, stats);
  EXPECT_EQ(stats.m_nHardEdges, 0);
  ZMeshComputeVertexNormals(mesh);
  ZMeshComputeCornerNormals(mesh, false, stats.m_nHardVertices);
  // Corner 0 averages (-1, 0, 0), (0, -1, 0) and (0, 0, -1); normalised, each component is -1 /
  // sqrt(3), about -0.577.
  float f = 1.0f / std::sqrt(3.0f);
  EXPECT_TRUE(mesh.GetQuads()[0].pCornerNormals[0].IsNearlyEqual(CZVector3(-f, -f, -f), 1e-5f));
}

TEST(ZMeshNormals, NormalKindsByModeAngleAndHardEdges) {
  // Three quads in a row, the last folded up by 90 degrees: one hard edge of ten.
  CZAlgoMesh mesh;
  ZBuildMesh(mesh, 8, {}, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
  SetPositions(mesh,
               {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 1}});
  ZMeshComputeFaceNormals(mesh);
  // Mode 0 gives face normals and mode 1 vertex normals whatever the fold. In mode 2 a limit of 60
  // splits only the fold, so corner normals are needed; at 100 nothing is hard and vertex normals
  // do. A limit of zero gives face normals, even though the first two quads lie flat against each
  // other.
  struct Case {
    int32_t nMode;
    float fAngle;
    bool bVertex, bFace, bCorner;
  } cases[] = {{0, 60 * kDeg, false, true, false}, {1, 60 * kDeg, true, false, false},
               {2, 60 * kDeg, false, false, true}, {2, 100 * kDeg, true, false, false},
               {2, kZMeshPi, true, false, false},  {2, 0.0f, false, true, false}};
  for (const Case& c : cases) {
    // The same mesh goes through all the cases, so each pass must replace the hard flags and
    // counts left by the one before.
    mesh.SetNormalMode(c.nMode);
    mesh.SetSmoothingAngle(c.fAngle);
    BuildEdges(mesh);
    SZHardEdgeStats stats;
    ZMeshClassifyHardEdges(mesh, stats);
    bool bVertex, bFace, bCorner;
    ZMeshGetNormalKinds(mesh, bVertex, bFace, bCorner);
    EXPECT_EQ(bVertex, c.bVertex) << c.nMode << " " << c.fAngle;
    EXPECT_EQ(bFace, c.bFace) << c.nMode << " " << c.fAngle;
    EXPECT_EQ(bCorner, c.bCorner) << c.nMode << " " << c.fAngle;
    if (c.nMode == 2 && c.fAngle == 60 * kDeg) {
      EXPECT_EQ(stats.m_nHardEdges, 1);
      EXPECT_EQ(stats.m_nHardVertices, 2);  // vertices 2 and 6
      EXPECT_EQ(stats.m_nHardVertexFaces, 4);
      // At a hard vertex each face keeps its own side; elsewhere the vertex normal.
      ZMeshComputeVertexNormals(mesh);
      ZMeshComputeCornerNormals(mesh, false, stats.m_nHardVertices);
      // Corner 1 of quad 1 and corner 0 of quad 2 are both vertex 2. Blending across the fold
      // would give both about (-0.707, 0, 0.707).
      EXPECT_TRUE(mesh.GetQuads()[1].pCornerNormals[1].IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
      EXPECT_TRUE(mesh.GetQuads()[2].pCornerNormals[0].IsNearlyEqual(CZVector3(-1, 0, 0), 1e-6f));
      // Vertex 7 lies on the wall only: its vertex normal.
      EXPECT_TRUE(mesh.GetQuads()[2].pCornerNormals[2].IsNearlyEqual(CZVector3(-1, 0, 0), 1e-6f));
    }
  }
}

TEST(ZMeshNormals, UnusedVertexAndDirtyQueries) {
  CZAlgoMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}}, {});
  SetPositions(mesh, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 5, 5}});  // clockwise from +z
  // Vertex 3 belongs to no face, so there is nothing to average and the normal falls back to +z
  // instead of a zero vector.
  ZMeshComputeVertexNormal(mesh, 3);
  EXPECT_EQ(mesh.GetVertices()[3].nz, 1.0f);
  CZVector3 n;
  ZMeshGetVertexNormal(mesh, 3, true, n);
  EXPECT_EQ(n, CZVector3(0, 0, 1));
  ZMeshGetVertexNormal(mesh, 0, true, n);  // from the face, computed on the spot
  EXPECT_EQ(n, CZVector3(0, 0, -1));
  // An index past the end gives the same +z default. The output held (0, 0, -1) from the call
  // above, so this also shows it is overwritten.
  ZMeshGetVertexNormal(mesh, 99, false, n);
  EXPECT_EQ(n, CZVector3(0, 0, 1));
}

// Signed area of triangle (a, b, c) in x-y.
double Area2D(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
  // Positive when a, b, c run counterclockwise. The differences are taken in double, so float
  // rounding does not blur the sums compared below.
  return 0.5 *
         ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1]));
}

CZVector3 P(const CZMeshSurface& mesh, int32_t v) {
  const SZVertex& x = mesh.GetVertices()[v];
  return CZVector3(x.x, x.y, x.z);
}

// Makes a mesh with vertices but no faces, then reserves the n - 2 triangles that n corners always
// need. The triangulators fill these slots from index 0 and add none, so at least three points are
// required.
void BuildPolygon(CZAlgoMesh& mesh, const std::vector<CZVector3>& points) {
  ZBuildMesh(mesh, static_cast<int32_t>(points.size()), {}, {});
  SetPositions(mesh, points);
  mesh.BeginAccess(0x8000);
  mesh.AddTriangles(static_cast<int32_t>(points.size()) - 2);
  mesh.EndAccess();
}

TEST(ZMeshNormals, EarClippingConvexPolygons) {
  for (int n = 3; n <= 12; ++n) {
    std::vector<CZVector3> points;
    for (int i = 0; i < n; ++i) {
      float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
      points.push_back(CZVector3(std::cos(a), std::sin(a), 0.0f));
    }
    CZAlgoMesh mesh;
    BuildPolygon(mesh, points);
    std::vector<int32_t> poly;
    for (int i = 0; i < n; ++i) poly.push_back(i);
    ZMeshEarClipPolygon(mesh, 0, poly.data(), n, CZVector3(0, 0, 1), false, nullptr);
    ASSERT_EQ(mesh.GetTriangleCount(), n - 2);
    double dSum = 0.0;
    for (int t = 0; t < n - 2; ++t) {
      const int32_t* c = mesh.GetTriangleIndices() + 3 * t;
      double a = Area2D(P(mesh, c[0]), P(mesh, c[1]), P(mesh, c[2]));
      EXPECT_GT(a, 0.0) << n << " " << t;  // the polygon's own orientation
      dSum += a;
    }
    // A regular polygon in the unit circle is n triangles of area sin(2 pi / n) / 2 each; for n =
    // 4 that is 2. With every piece positive, a matching sum means nothing was left out or covered
    // twice.
    double dExpected = 0.5 * n * std::sin(2.0 * 3.14159265358979 / n);
    EXPECT_NEAR(dSum, dExpected, 1e-5) << n;
  }
}

TEST(ZMeshNormals, EarClippingAvoidsTheReflexCornerOfAnL) {
  // Reflex corner 3 at (1, 1).
  std::vector<CZVector3> l = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  // Which ear is clipped first depends on where the list starts, so each start is tried. The
  // expected area is the 2 x 2 square less the 1 x 1 notch, which is 3, and (1.5, 1.5) is the
  // middle of that notch.
  for (int nStart = 0; nStart < 6; ++nStart) {  // every rotation of the corner order
    std::vector<CZVector3> points;
    for (int i = 0; i < 6; ++i) points.push_back(l[(i + nStart) % 6]);
    CZAlgoMesh mesh;
    BuildPolygon(mesh, points);
    int32_t poly[6] = {0, 1, 2, 3, 4, 5};
    ZMeshEarClipPolygon(mesh, 0, poly, 6, CZVector3(0, 0, 1), false, nullptr);
    ASSERT_EQ(mesh.GetTriangleCount(), 4);
    double dSum = 0.0;
    for (int t = 0; t < 4; ++t) {
      const int32_t* c = mesh.GetTriangleIndices() + 3 * t;
      CZVector3 a = P(mesh, c[0]), b = P(mesh, c[1]), d = P(mesh, c[2]);
      double dArea = Area2D(a, b, d);
      EXPECT_GT(dArea, 0.0);
      dSum += dArea;
      // The notch stays outside every triangle.
      EXPECT_FALSE(ZPointInTriangle2D(CZVector2(1.5f, 1.5f), CZVector2(a[0], a[1]), CZVector2(b[0], b[1]),
                                      CZVector2(d[0], d[1])));
    }
    EXPECT_NEAR(dSum, 3.0, 1e-6) << nStart;
  }
}

TEST(ZMeshNormals, EarClippingSmallCasesAndTexCoords) {
  CZAlgoMesh mesh;
  BuildPolygon(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  int32_t tri[3] = {0, 1, 2};
  CZVector2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
  ZMeshEarClipPolygon(mesh, 0, tri, 3, CZVector3(0, 0, 1), false, uv);
  const int32_t* c = mesh.GetTriangleIndices();
  // A single triangle comes out starting from its last corner. The winding is kept, and the
  // texture coordinates must turn with the corners, so slot 0 holds uv[2].
  EXPECT_EQ(std::vector<int32_t>(c, c + 3), (std::vector<int32_t>{2, 0, 1}));
  ASSERT_NE(mesh.GetTriangles()[0].pCornerTexCoords, nullptr);
  EXPECT_EQ(mesh.GetTriangles()[0].pCornerTexCoords[0], uv[2]);
  // Fewer than three corners emit nothing.
  ZSetTriangleCorners(&mesh, 0, 0, 1, 2, false);
  ZMeshEarClipPolygon(mesh, 0, tri, 2, CZVector3(0, 0, 1), false, nullptr);
  EXPECT_EQ(std::vector<int32_t>(c, c + 3), (std::vector<int32_t>{0, 1, 2}));
}

TEST(ZMeshNormals, EarClippingFallsBackToAFanWhenNoCornerIsAnEar) {
  // Corners on one line: each is degenerate, so reflex and never an ear. From
  // node 2 every corner misses once; after n - 1 misses the current node is
  // corner 1 and the fan emits (c, c.next, c.prev) for c = 1 .. n - 2.
  for (int n = 4; n <= 7; ++n) {
    std::vector<CZVector3> points;
    for (int i = 0; i < n; ++i) points.push_back(CZVector3(static_cast<float>(i), 0.0f, 0.0f));
    CZAlgoMesh mesh;
    BuildPolygon(mesh, points);
    std::vector<int32_t> poly;
    std::vector<CZVector2> uv;
    for (int i = 0; i < n; ++i) {
      // With n = 4 the vertices are 3, 2, 1, 0, and the first triangle, around corner 1, must be
      // {2, 1, 3}. Texture coordinates stay indexed by corner, so mixing up the two numberings
      // would show.
      poly.push_back(n - 1 - i);  // the triangles name mesh vertices, not corners
      uv.push_back(CZVector2(static_cast<float>(i), 1.0f));
    }
    ZMeshEarClipPolygon(mesh, 0, poly.data(), n, CZVector3(0, 0, 1), false, uv.data());
    ASSERT_EQ(mesh.GetTriangleCount(), n - 2);
    for (int t = 0; t < n - 2; ++t) {
      int c = t + 1;
      const int32_t* k = mesh.GetTriangleIndices() + 3 * t;
      EXPECT_EQ(std::vector<int32_t>(k, k + 3), (std::vector<int32_t>{poly[c], poly[c + 1], poly[c - 1]}))
          << n << " " << t;
      const CZVector2* pUV = mesh.GetTriangles()[t].pCornerTexCoords;
      ASSERT_NE(pUV, nullptr);
      EXPECT_EQ(pUV[0], uv[c]);
      EXPECT_EQ(pUV[1], uv[c + 1]);
      EXPECT_EQ(pUV[2], uv[c - 1]);
    }
    // Any access the call opens must be closed again, on the fallback path too.
    EXPECT_EQ(mesh.GetAccessDepth(), 0);
  }
}

TEST(ZMeshNormals, StripTriangulation) {
  struct Case {
    int n;
    std::vector<int32_t> expected;
  } cases[] = {{4, {0, 1, 2, 0, 2, 3}}, {6, {0, 1, 2, 0, 2, 5, 5, 2, 3, 5, 3, 4}}};
  for (const Case& k : cases) {
    CZAlgoMesh mesh;
    // The coordinates play no part; only the corner pattern is checked. With six corners the cuts
    // 0-2, 2-5 and 5-3 zigzag across the polygon instead of fanning out from one corner.
    std::vector<CZVector3> points(static_cast<size_t>(k.n));
    BuildPolygon(mesh, points);
    std::vector<int32_t> poly;
    for (int i = 0; i < k.n; ++i) poly.push_back(i);
    ZMeshStripTriangulate(mesh, 0, poly.data(), k.n, false, nullptr);
    const int32_t* c = mesh.GetTriangleIndices();
    EXPECT_EQ(std::vector<int32_t>(c, c + 3 * (k.n - 2)), k.expected);
  }
}

TEST(ZMeshNormals, TriangulatingQuadsKeepsTheSurface) {
  CZAlgoMesh mesh;
  ZBuildCube(mesh);
  // A null list means every quad: six quads become twelve triangles, and the unit cube must keep
  // its surface area of 6.
  ZMeshTriangulateQuads(mesh, nullptr);
  EXPECT_EQ(mesh.GetQuadCount(), 0);
  ASSERT_EQ(mesh.GetTriangleCount(), 12);
  ZMeshComputeFaceNormals(mesh);
  double dArea = 0.0;
  for (int t = 0; t < 12; ++t) {
    const int32_t* c = mesh.GetTriangleIndices() + 3 * t;
    CZVector3 n;
    n.SetCross(P(mesh, c[1]) - P(mesh, c[0]), P(mesh, c[2]) - P(mesh, c[0]));
    dArea += 0.5 * n.Length();
  }
  EXPECT_NEAR(dArea, 6.0, 1e-6);
  // Quad 0 (0, 2, 3, 1) became (0, 2, 3) and (0, 3, 1).
  const int32_t* c = mesh.GetTriangleIndices();
  EXPECT_EQ(std::vector<int32_t>(c, c + 6), (std::vector<int32_t>{0, 2, 3, 0, 3, 1}));
  // A partial list keeps the other quads.
  CZAlgoMesh cube;
  ZBuildCube(cube);
  // The list is unsorted and names quad 1 twice. A repeat must not split the quad again, so two
  // quads go, four stay and four triangles appear.
  CZLongFArray list;
  list.Append(4);
  list.Append(1);
  list.Append(1);
  ZMeshTriangulateQuads(cube, &list);
  EXPECT_EQ(cube.GetQuadCount(), 4);
  EXPECT_EQ(cube.GetTriangleCount(), 4);
}

}  // namespace

namespace {

TEST(ZPolygonHelpers, SetQuadCornersHonoursReverse) {
  CZAlgoMesh mesh;
  // Both quads start with all corners on vertex 0. Setting them must take vertex 0 out of its quad
  // lists as well as add the new corners. Reversing keeps the first corner and turns the rest
  // round: 1, 4, 3, 2.
  ZBuildMesh(mesh, 6, {}, {{0, 0, 0, 0}, {0, 0, 0, 0}});
  ZSetQuadCorners(&mesh, 0, 1, 2, 3, 4, false);
  ZSetQuadCorners(&mesh, 1, 1, 2, 3, 4, true);
  const int32_t* c = mesh.GetQuadIndices();
  EXPECT_EQ(std::vector<int32_t>(c, c + 8), (std::vector<int32_t>{1, 2, 3, 4, 1, 4, 3, 2}));
  // The vertices' quad lists follow.
  EXPECT_EQ(mesh.GetVertexInfo(0)->m_Quads.GetCount(), 0);
  EXPECT_EQ(mesh.GetVertexInfo(4)->m_Quads.GetCount(), 2);
}

}  // namespace

TEST(ZMeshNormals, RebuildingTheEdgesForTheFaceTablesKeepsTheHardEdges) {
  CZAlgoMesh mesh;
  ZBuildCube(mesh);
  mesh.SetNormalMode(2);
  mesh.SetSmoothingAngle(60 * kDeg);
  // Here the access flags alone drive the whole chain from face normals to hard edges, with no
  // explicit compute calls.
  mesh.BeginAccess(kZAccessReadCornerNormals | kZAccessReadHardEdges);
  mesh.EndAccess();
  ASSERT_EQ(CountHardEdges(mesh), 12);
  bool bVertex = false, bFace = false, bCorner = false;
  ZMeshGetNormalKinds(mesh, bVertex, bFace, bCorner);
  // The per-face edge tables rebuild the edges of the unchanged mesh.
  mesh.BeginAccess(kZAccessReadFaceEdges);
  mesh.EndAccess();
  // The rebuilt table does not have to carry the old hard flags, but this request must bring them
  // back. Otherwise the mesh would switch to another kind of normal although neither its shape nor
  // its settings changed.
  mesh.BeginAccess(kZAccessReadCornerNormals | kZAccessReadHardEdges);
  mesh.EndAccess();
  EXPECT_EQ(CountHardEdges(mesh), 12);
  bool bVertex2 = false, bFace2 = false, bCorner2 = false;
  ZMeshGetNormalKinds(mesh, bVertex2, bFace2, bCorner2);
  EXPECT_EQ(bVertex2, bVertex);
  EXPECT_EQ(bFace2, bFace);
  EXPECT_EQ(bCorner2, bCorner);
}
