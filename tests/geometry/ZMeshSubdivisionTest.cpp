/*
 * Edits small meshes whose results can be counted by hand, then compares face and vertex counts,
 * signed area, border edges and per-vertex face lists with the expected values. The helpers build
 * a flat grid and measure a mesh; the tests cover subdivision first and simplification after it.
 * An empty vertex list stands for the whole mesh, while a filled one limits subdivision to faces
 * whose corners are all marked. Signed area is the common check, since a lost or flipped face
 * would change the sum even where the counts still agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "CZMeshSurface.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshSubdivision.h"

namespace {

class CZEditMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9004, CZMeshSurface)
};

// n x n unit quads in the z = 0 plane, vertex (i, j) at index j (n + 1) + i,
// wound counter-clockwise seen from +z.
void BuildGrid(CZMeshSurface& mesh, int32_t n) {
  std::vector<std::vector<int32_t>> quads;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      // Index a is the quad's lower-left corner, and the row above starts n + 1 later. With n = 2,
      // quad 0 becomes {0, 1, 4, 3}.
      int32_t a = j * (n + 1) + i;
      quads.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  ZBuildMesh(mesh, (n + 1) * (n + 1), {}, quads);
  // Positions follow from the index alone: with n = 2, vertex 5 lands at x = 5 % 3 = 2, y = 5 / 3
  // = 1.
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    mesh.GetVertices()[v].x = static_cast<float>(v % (n + 1));
    mesh.GetVertices()[v].y = static_cast<float>(v / (n + 1));
  }
}

CZVector3 Pos(const CZMeshSurface& mesh, int32_t v) {
  const SZVertex& x = mesh.GetVertices()[v];
  return CZVector3(x.x, x.y, x.z);
}

// Signed area seen from +z of every face, in double.
double SignedArea(const CZMeshSurface& mesh) {
  double dSum = 0.0;
  auto poly = [&](const int32_t* c, int n) {
    for (int k = 0; k < n; ++k) {
      CZVector3 a = Pos(mesh, c[k]), b = Pos(mesh, c[(k + 1) % n]);
      // Shoelace term for one side, widened to double before multiplying so the products are not
      // rounded to float. A clockwise face contributes a negative amount.
      dSum += 0.5 * (static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1]);
    }
  };
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) poly(mesh.GetTriangleIndices() + 3 * t, 3);
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) poly(mesh.GetQuadIndices() + 4 * q, 4);
  return dSum;
}

// The face lists as sets: the edits append faces in their own order.
std::vector<std::vector<int32_t>> Sorted(std::vector<std::vector<int32_t>> lists) {
  // Only the inner lists are sorted; the outer order must stay because its index is the vertex. A
  // duplicate entry survives and still makes a comparison fail.
  for (auto& l : lists) std::sort(l.begin(), l.end());
  return lists;
}

int32_t BorderEdges(CZMeshSurface& mesh) {
  // The border count is read between a paired begin and end that request edge data.
  mesh.BeginAccess(kZAccessReadEdges);
  int32_t n = mesh.GetBorderEdgeCount();
  mesh.EndAccess();
  return n;
}

TEST(ZMeshSubdivisionTest, OneQuadGivesFourQuadsAndFiveVerticesThenSixteen) {
  CZEditMesh mesh;
  ZBuildMesh(mesh, 4, {}, {{0, 1, 2, 3}});
  const float xy[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  for (int v = 0; v < 4; ++v) mesh.GetVertices()[v].x = xy[v][0], mesh.GetVertices()[v].y = xy[v][1];
  CZLongFArray none;
  ASSERT_TRUE(mesh.CanSubdivide(none));
  mesh.Subdivide(none, 1);
  ASSERT_EQ(mesh.GetQuadCount(), 4);
  ASSERT_EQ(mesh.GetVertexCount(), 9);
  // Sides in walking order, then the centre.
  const float expected[5][2] = {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(mesh.GetVertices()[4 + k].x, expected[k][0]) << k;
    EXPECT_FLOAT_EQ(mesh.GetVertices()[4 + k].y, expected[k][1]) << k;
  }
  const std::vector<int32_t> corners(mesh.GetQuadIndices(), mesh.GetQuadIndices() + 16);
  // Each new quad keeps one old corner at its old position in the list, which preserves the
  // winding: corner 2 stays third in {8, 5, 2, 6}.
  EXPECT_EQ(corners, (std::vector<int32_t>{0, 4, 8, 7, 4, 1, 5, 8, 8, 5, 2, 6, 7, 8, 6, 3}));
  EXPECT_DOUBLE_EQ(SignedArea(mesh), 4.0);
  EXPECT_EQ(Sorted(ZExpectedQuadLists(mesh)), Sorted(ZVertexQuadLists(mesh)));

  mesh.Subdivide(none, 1);
  EXPECT_EQ(mesh.GetQuadCount(), 16);
  // The second round starts with 9 vertices, 12 distinct sides and 4 faces, so 9 + 12 + 4 = 25.
  EXPECT_EQ(mesh.GetVertexCount(), 25);
  EXPECT_DOUBLE_EQ(SignedArea(mesh), 4.0);

  CZEditMesh twice;
  ZBuildMesh(twice, 4, {}, {{0, 1, 2, 3}});
  twice.Subdivide(none, 2);
  EXPECT_EQ(twice.GetQuadCount(), 16);
  EXPECT_EQ(twice.GetVertexCount(), 25);
}

TEST(ZMeshSubdivisionTest, SharedSidesGetOneMidpointAndClosedMeshesStayClosed) {
  CZEditMesh pair;
  ZBuildMesh(pair, 4, {{0, 1, 2}, {0, 2, 3}}, {});
  CZLongFArray none;
  pair.Subdivide(none, 1);
  EXPECT_EQ(pair.GetTriangleCount(), 8);
  // The two triangles have five distinct sides because 0-2 is shared. A midpoint made per face
  // would give six new vertices and open a crack, raising the border count above 8.
  EXPECT_EQ(pair.GetVertexCount(), 4 + 5);
  EXPECT_EQ(BorderEdges(pair), 8);
  EXPECT_EQ(Sorted(ZExpectedTriangleLists(pair)), Sorted(ZVertexTriangleLists(pair)));

  // Euler's check: a cube's 12 sides and 6 faces each give one new vertex.
  CZEditMesh cube;
  ZBuildCube(cube);
  cube.Subdivide(none, 2);
  EXPECT_EQ(cube.GetQuadCount(), 96);
  // Round one gives 8 + 12 + 6 = 26 vertices, and round two adds 48 sides and 24 faces to reach
  // 98. The set of positions below shows that no two of them coincide.
  EXPECT_EQ(cube.GetVertexCount(), 98);
  EXPECT_EQ(BorderEdges(cube), 0);
  std::set<std::tuple<float, float, float>> distinct;
  for (int32_t v = 0; v < cube.GetVertexCount(); ++v)
    distinct.insert({Pos(cube, v)[0], Pos(cube, v)[1], Pos(cube, v)[2]});
  EXPECT_EQ(distinct.size(), 98u);
}

TEST(ZMeshSubdivisionTest, ListSubdividesOnlyFullyMarkedFaces) {
  CZEditMesh mesh;
  BuildGrid(mesh, 2);  // 4 quads, 9 vertices
  CZLongFArray list;
  for (int32_t v : {0, 1, 3}) {
    // A vertex is both flagged on the mesh and appended to the list, here and for vertex 4 below.
    mesh.SetParamChanged(kZParamVertexAll, v);
    list.Append(v);
  }
  // No face has all four corners marked.
  EXPECT_TRUE(mesh.CanSubdivide(list));
  mesh.Subdivide(list, 1);
  EXPECT_EQ(mesh.GetQuadCount(), 4);
  EXPECT_EQ(mesh.GetVertexCount(), 9);

  mesh.SetParamChanged(kZParamVertexAll, 4);
  list.Append(4);
  std::vector<int32_t> quads;
  ZMeshCollectMarkedQuads(mesh, list, quads);
  EXPECT_EQ(quads, std::vector<int32_t>{0});
  // New vertices carry no mark: a second round finds nothing.
  mesh.Subdivide(list, 3);
  // Quad 0 is replaced by four, so 4 - 1 + 4 = 7, and its four sides and centre bring 9 vertices
  // to 14. Its neighbours stay whole.
  EXPECT_EQ(mesh.GetQuadCount(), 7);
  EXPECT_EQ(mesh.GetVertexCount(), 14);
  EXPECT_DOUBLE_EQ(SignedArea(mesh), 4.0);
}

TEST(ZMeshSubdivisionTest, SizeLimitAllowsTenThousandFaces) {
  CZLongFArray none;
  for (int32_t nQuads : {2500, 2501}) {
    CZEditMesh mesh;
    // The same quad is repeated because only the face count matters: 2500 * 4 is exactly 10000,
    // while 2501 * 4 is 10004.
    std::vector<std::vector<int32_t>> quads(static_cast<size_t>(nQuads), std::vector<int32_t>{0, 1, 2, 3});
    ZBuildMesh(mesh, 4, {}, quads);
    EXPECT_EQ(mesh.CanSubdivide(none), nQuads == 2500) << nQuads;
  }
}

TEST(ZMeshSubdivisionTest, SimplifyingAFlatGridRemovesEveryInteriorVertex) {
  CZEditMesh mesh;
  BuildGrid(mesh, 4);  // 25 vertices, 9 interior
  CZLongFArray none;
  ASSERT_TRUE(mesh.Simplify(none, 0.01f, 1.0f));
  EXPECT_EQ(mesh.GetVertexCount(), 16);
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    CZVector3 p = Pos(mesh, v);
    EXPECT_TRUE(p[0] == 0 || p[0] == 4 || p[1] == 0 || p[1] == 4) << v;
  }
  // Every quad of this grid touches an interior vertex, so removing those vertices leaves
  // triangles only.
  EXPECT_EQ(mesh.GetQuadCount(), 0);
  EXPECT_NEAR(SignedArea(mesh), 16.0, 1e-9);
  EXPECT_EQ(BorderEdges(mesh), 16);
  EXPECT_EQ(Sorted(ZExpectedTriangleLists(mesh)), Sorted(ZVertexTriangleLists(mesh)));

  // Ratio 0.5 takes every second candidate.
  CZEditMesh half;
  BuildGrid(half, 4);
  std::vector<int32_t> selected;
  half.BeginAccess(0xB107);
  ZMeshSelectFlatVertices(half, nullptr, 0.01f, 0.5f, selected);
  half.EndAccess();
  // The candidates in index order are 6, 7, 8, 11, 12, 13, 16, 17, 18, and the selection starts
  // with the second. Selecting removes nothing, so the Simplify call below still starts from 25
  // vertices and ends at 21.
  EXPECT_EQ(selected, (std::vector<int32_t>{7, 11, 13, 17}));
  ASSERT_TRUE(half.Simplify(none, 0.01f, 0.5f));
  EXPECT_EQ(half.GetVertexCount(), 21);
  EXPECT_NEAR(SignedArea(half), 16.0, 1e-9);
}

TEST(ZMeshSubdivisionTest, SimplifyRefusesBentAndBorderVerticesAndZeroRatio) {
  CZEditMesh mesh;
  BuildGrid(mesh, 2);
  mesh.GetVertices()[4].z = 0.5f;  // the one interior vertex is a peak
  CZLongFArray none;
  int32_t nStamp = mesh.GetVertexStamp();
  EXPECT_FALSE(mesh.Simplify(none, 0.01f, 0.0f));
  EXPECT_EQ(mesh.GetVertexStamp(), nStamp);  // no access pushed
  EXPECT_FALSE(mesh.Simplify(none, 0.01f, 1.0f));
  EXPECT_EQ(mesh.GetVertexCount(), 9);
  // A wide angle (given negative, folded into 0..pi) takes the peak.
  EXPECT_TRUE(mesh.Simplify(none, -1.5f, 1.0f));
  EXPECT_EQ(mesh.GetVertexCount(), 8);
  // Removing the peak leaves a ring of 8 vertices, which takes 8 - 2 = 6 triangles to fill.
  EXPECT_EQ(mesh.GetTriangleCount(), 6);
  EXPECT_NEAR(SignedArea(mesh), 4.0, 1e-9);
}

}  // namespace
