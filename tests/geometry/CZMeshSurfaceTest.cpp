/*
 * Builds small meshes in memory, edits them through the public mesh calls, and checks that
 * everything derived from the corners follows: edges, per-vertex face lists, normals, colours and
 * texture coordinates. Derived data is made when an access or a getter asks for it and goes stale
 * on a write, so many tests read first to bring the mesh into a known state, then write, then look
 * at the dirty flags. Expected values are either literal numbers or a second mesh built afresh
 * from the same corners and positions. Where a face index covers both kinds, triangles come first
 * and quads follow. Every test makes its own meshes, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZMeshLowRes.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZVector2.h"
#include "SZEntityAddr.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshFixture.h"

namespace {

// The outer index is the vertex; the inner list holds the faces or edges that touch it.
typedef std::vector<std::vector<int32_t>> Lists;

// Overrides nothing, so the tests that use it see the base class's own behaviour.
class CZPlainMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9003, CZMeshSurface)
};

// Flattens the faces to three entries per triangle, then four per quad. The order is kept, so
// comparing two results also compares face order, winding and each face's starting corner.
std::vector<int32_t> Corners(const CZMeshSurface& mesh) {
  std::vector<int32_t> v(mesh.GetTriangleIndices(), mesh.GetTriangleIndices() + 3 * mesh.GetTriangleCount());
  v.insert(v.end(), mesh.GetQuadIndices(), mesh.GetQuadIndices() + 4 * mesh.GetQuadCount());
  return v;
}

TEST(CZMeshSurfaceTest, ClassFacts) {
  CZPlainMesh mesh;
  for (int32_t id : {4, 5, 22, 24, 25, 125}) EXPECT_TRUE(mesh.IsKindOf(id)) << id;
  EXPECT_EQ(mesh.GetChunkTag(), 20210);
  EXPECT_EQ(mesh.GetChunkVersion(), 20211);
  EXPECT_TRUE(mesh.IsCopyable());
  CZMeshLowRes lowRes;
  EXPECT_EQ(lowRes.GetClassID(), 25);  // created for the factory id 34 only
  EXPECT_TRUE(lowRes.IsKindOf(25));
  EXPECT_EQ(mesh.GetNormalMode(), 1);
  // The default angle is in radians and equals pi/3, or 60 degrees.
  EXPECT_FLOAT_EQ(mesh.GetSmoothingAngle(), 1.0471976f);
  EXPECT_TRUE(mesh.IsSingleSided());
}

TEST(CZMeshSurfaceTest, SingleTriangleHasThreeBorderEdges) {
  CZPlainMesh mesh;
  // The arguments are the vertex count, the triangles and the quads, each face given by its vertex
  // indices.
  ZBuildMesh(mesh, 3, {{0, 1, 2}}, {});
  EXPECT_EQ(mesh.GetParamLong(kZParamEdgeCount, 0), 3);
  EXPECT_EQ(mesh.GetBorderEdgeCount(), 3);
  EXPECT_FALSE(mesh.GetParamBool(kZParamClosed));
  for (int32_t e = 0; e < 3; ++e) {
    const SZMeshEdge& edge = mesh.GetEdges()[e];
    // An edge stores its lower vertex index first, whichever way the face runs along it; the side
    // from 2 back to 0 is stored as 0, 2.
    EXPECT_LT(edge.nV0, edge.nV1);
    EXPECT_EQ(edge.nFace0, 0);
    // A border edge has only its first face slot filled; -1 marks the second as empty.
    EXPECT_EQ(edge.nFace1, -1);
  }
  // Vertex 0 lies on the edges 0-1 and 0-2 but not on 1-2.
  EXPECT_EQ(mesh.GetVertexInfo(0)->m_Edges.GetCount(), 2);
}

TEST(CZMeshSurfaceTest, CubeOfSixQuadsIsClosedWithTwelveEdges) {
  CZPlainMesh mesh;
  ZBuildCube(mesh);
  EXPECT_EQ(mesh.GetParamLong(kZParamFaceCount, 0), 6);
  EXPECT_EQ(mesh.GetParamLong(kZParamTriangleCount, 0), 0);
  EXPECT_EQ(mesh.GetParamLong(kZParamQuadCount, 0), 6);
  EXPECT_EQ(mesh.GetParamLong(kZParamMeshVertexCount, 0), 8);
  // Six quads have 24 sides, and each side is shared by two quads, which leaves 12 edges.
  EXPECT_EQ(mesh.GetParamLong(kZParamEdgeCount, 0), 12);
  EXPECT_EQ(mesh.GetBorderEdgeCount(), 0);
  EXPECT_TRUE(mesh.GetParamBool(kZParamClosed));
  EXPECT_EQ(mesh.GetParamLong(kZParamMeshReserved, 0), -1);
  // Every cube edge joins two vertices that differ in one coordinate bit.
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int32_t e = 0; e < mesh.GetEdgeCount(); ++e) {
    const SZMeshEdge& edge = mesh.GetEdges()[e];
    // The exclusive or keeps the bits in which the two vertex numbers differ: 5 and 7 give 2, a
    // real cube edge, while 5 and 6 give 3, a diagonal across a face, which would fail.
    int32_t nDiff = edge.nV0 ^ edge.nV1;
    EXPECT_TRUE(nDiff == 1 || nDiff == 2 || nDiff == 4);
    EXPECT_NE(edge.nFace0, edge.nFace1);
    seen.insert({edge.nV0, edge.nV1});
  }
  // The loop alone would accept the same edge stored twice; twelve distinct pairs rule that out.
  EXPECT_EQ(seen.size(), 12u);
  for (int32_t v = 0; v < 8; ++v) EXPECT_EQ(mesh.GetVertexInfo(v)->m_Edges.GetCount(), 3);
  // The per-face tables name each quad's sides.
  mesh.BeginAccess(0x4000);
  // Opening and closing the access is enough to make the per-face edge tables, and they stay
  // readable afterwards.
  mesh.EndAccess();
  ASSERT_NE(mesh.GetQuadEdges(), nullptr);
  for (int32_t q = 0; q < 6; ++q)
    for (int k = 0; k < 4; ++k) {
      // The table has four entries per quad, so side k of quad q is at 4q + k and gives an index
      // into the edge array.
      const SZMeshEdge& edge = mesh.GetEdges()[mesh.GetQuadEdges()[q * 4 + k]];
      EXPECT_TRUE(edge.nFace0 == q || edge.nFace1 == q);
    }
}

TEST(CZMeshSurfaceTest, EdgeSharedByThreeFacesKeepsTheFirstTwo) {
  CZPlainMesh mesh;
  // All three triangles use the edge 0-1, the second in the opposite direction. An edge has room
  // for two faces only, so the third triangle is not recorded on it.
  ZBuildMesh(mesh, 5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {});
  mesh.BuildEdges(false);
  const SZMeshEdge* pShared = nullptr;
  for (int32_t e = 0; e < mesh.GetEdgeCount(); ++e)
    if (mesh.GetEdges()[e].nV0 == 0 && mesh.GetEdges()[e].nV1 == 1) pShared = &mesh.GetEdges()[e];
  ASSERT_NE(pShared, nullptr);
  EXPECT_EQ(pShared->nFace0, 0);
  EXPECT_EQ(pShared->nFace1, 1);
  // The shared edge 0-1 counts once, and each triangle adds two sides of its own: 1 + 3 * 2 = 7,
  // of which the six unshared ones are borders.
  EXPECT_EQ(mesh.GetEdgeCount(), 7);
  EXPECT_EQ(mesh.GetBorderEdgeCount(), 6);
}

TEST(CZMeshSurfaceTest, TopologyWritesDirtyTheEdges) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 3, {{0, 1, 2}}, {});
  // Brings the edges up to date first; without this the later checks could not tell which access
  // made them stale.
  mesh.BeginAccess(0x2000);
  mesh.EndAccess();
  EXPECT_FALSE(mesh.AreEdgesDirty());
  // This write access leaves the corners as they are, so the edges stay valid while the face
  // normals no longer do.
  mesh.BeginAccess(0x100);
  mesh.EndAccess();
  EXPECT_FALSE(mesh.AreEdgesDirty());
  EXPECT_TRUE(mesh.AreFaceNormalsDirty());
  // Announcing a topology write is enough to make the edges stale, even though no corner changes
  // before the access ends.
  mesh.BeginAccess(0x8000);
  mesh.EndAccess();
  EXPECT_TRUE(mesh.AreEdgesDirty());
}

TEST(CZMeshSurfaceTest, SetCornerKeepsVertexListsInStep) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}}, {});
  // The triangle becomes 0, 1, 3. The face has to leave vertex 2's list and enter vertex 3's, and
  // vertex 2 ends up isolated, which the count of 1 below confirms.
  mesh.SetTriangleCorner(0, 2, 3);
  EXPECT_EQ(ZVertexTriangleLists(mesh), ZExpectedTriangleLists(mesh));
  mesh.SetTriangleCorner(0, 2, 9);  // not a vertex: ignored
  mesh.SetTriangleCorner(0, 5, 1);  // not a corner: ignored
  EXPECT_EQ(mesh.GetTriangleIndices()[2], 3);
  EXPECT_EQ(mesh.CountIsolatedVertices(), 1);
  // The last argument asks for reversed winding: the first corner stays and the other two swap, so
  // 0, 1, 2 is stored as 0, 2, 1.
  ZSetTriangleCorners(&mesh, 0, 0, 1, 2, true);
  EXPECT_EQ(Corners(mesh), (std::vector<int32_t>{0, 2, 1}));
}

TEST(CZMeshSurfaceTest, DeletingFacesLeavesListsEqualToARebuild) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {0, 2, 4}},
             {{0, 1, 3, 5}, {1, 2, 4, 5}, {0, 3, 4, 1}});
  // Marks face 1, which is one of the triangles deleted below, so no mark may be left at the end.
  mesh.SetParamChanged(kZParamFaceColor, 1);
  CZLongFArray triangles, quads;
  // Index 99 is past the five triangles and must be passed over without disturbing the other
  // deletions.
  for (int32_t t : {1, 3, 99}) triangles.Append(t);
  quads.Append(0);
  mesh.DeleteTriangles(triangles);
  mesh.DeleteQuads(quads);
  ASSERT_EQ(mesh.GetTriangleCount(), 3);
  ASSERT_EQ(mesh.GetQuadCount(), 2);
  // Triangles 0, 2 and 4 close up in their old order, followed by quads 1 and 2. The lists checked
  // next must use the new numbers, so old triangle 4 appears as 2.
  EXPECT_EQ(Corners(mesh), (std::vector<int32_t>{0, 1, 2, 2, 3, 4, 0, 2, 4, 1, 2, 4, 5, 0, 3, 4, 1}));
  EXPECT_EQ(ZVertexTriangleLists(mesh), ZExpectedTriangleLists(mesh));
  EXPECT_EQ(ZVertexQuadLists(mesh), ZExpectedQuadLists(mesh));
  EXPECT_EQ(mesh.GetFaceMarkCount(), 0);
  // Deleting every triangle empties the lists.
  CZLongFArray all;
  // These are the indices after the first deletion. The two quads remain, so vertices lose their
  // triangle lists while the quad lists still have entries.
  for (int32_t t = 0; t < 3; ++t) all.Append(t);
  mesh.DeleteTriangles(all);
  EXPECT_EQ(mesh.GetTriangleCount(), 0);
  EXPECT_EQ(ZVertexTriangleLists(mesh), ZExpectedTriangleLists(mesh));
}

// The vertices' face lists share blocks the rebuilds make: edits that grow a list past
// its piece, deletions, copies and further rebuilds keep every list equal to one built
// from the corners (and, under the sanitizer, nothing reads a block that went).
TEST(CZMeshSurfaceTest, FaceListsStayInStepThroughRebuildsAndEdits) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 7, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}, {0, 2, 4}},
             {{0, 1, 3, 5}, {1, 2, 4, 6}});
  // Edits append where a rebuild orders by face: the lists compare as sets.
  auto Sorted = [](Lists lists) {
    for (std::vector<int32_t>& list : lists) std::sort(list.begin(), list.end());
    return lists;
  };
  auto InStep = [&](const char* szStep) {
    SCOPED_TRACE(szStep);
    // Only the mesh's own lists are sorted; the expected ones are built from the corners and serve
    // as they are.
    EXPECT_EQ(Sorted(ZVertexTriangleLists(mesh)), ZExpectedTriangleLists(mesh));
    EXPECT_EQ(Sorted(ZVertexQuadLists(mesh)), ZExpectedQuadLists(mesh));
  };
  // Reversing makes the mesh rebuild its lists, which is used here to start from freshly made
  // blocks.
  mesh.Reverse();
  InStep("rebuilt");
  // Vertex 6 is in one triangle and one quad: each corner moved onto it grows its piece.
  for (int32_t t = 0; t < 4; ++t) mesh.SetTriangleCorner(t, 0, 6);
  // The quad list of vertex 6 grows from one entry to two.
  mesh.SetQuadCorner(0, 0, 6);
  InStep("grown");
  mesh.Reverse();
  InStep("rebuilt after growth");
  CZLongFArray triangles;
  for (int32_t t : {0, 4}) triangles.Append(t);
  mesh.DeleteTriangles(triangles);
  InStep("triangles deleted");
  CZLongFArray vertices;
  vertices.Append(3);
  mesh.DeleteVertices(vertices);
  InStep("vertex deleted");
  CZPlainMesh copy;
  copy.CopyFrom(&mesh);
  // Rebuilds the source's lists while the copy is alive. If the copy still pointed into the
  // source's blocks, its own lists, checked below, would be damaged.
  mesh.Reverse();
  InStep("rebuilt after the copy");
  EXPECT_EQ(ZVertexTriangleLists(copy), ZExpectedTriangleLists(copy));
  EXPECT_EQ(ZVertexQuadLists(copy), ZExpectedQuadLists(copy));
  mesh.Reset();
  InStep("reset");
}

TEST(CZMeshSurfaceTest, DeleteVerticesRemovesTheirFacesAndRenumbersCorners) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 6, {{0, 1, 2}, {3, 4, 5}, {2, 4, 5}}, {{1, 3, 4, 5}});
  int32_t nTopology = mesh.GetTopologyStamp();
  CZLongFArray vertices;
  // The repeated 1 must count once, and 7 and -3 name no vertex, so exactly one of the six
  // vertices goes.
  for (int32_t v : {1, 1, 7, -3}) vertices.Append(v);
  mesh.DeleteVertices(vertices);
  ASSERT_EQ(mesh.GetVertexCount(), 5);
  EXPECT_EQ(mesh.GetTriangleCount(), 2);
  EXPECT_EQ(mesh.GetQuadCount(), 0);
  // The first triangle and the quad used vertex 1 and go with it. Indices above 1 drop by one, so
  // 3, 4, 5 becomes 2, 3, 4 and 2, 4, 5 becomes 1, 3, 4.
  EXPECT_EQ(Corners(mesh), (std::vector<int32_t>{2, 3, 4, 1, 3, 4}));
  // The old vertex 2 has moved down to index 1 and brought its position along.
  EXPECT_EQ(mesh.GetVertices()[1].x, 2.0f);
  EXPECT_EQ(ZVertexTriangleLists(mesh), ZExpectedTriangleLists(mesh));
  // Removing faces, removing the vertex and renumbering count together as a single topology
  // change.
  EXPECT_EQ(mesh.GetTopologyStamp(), nTopology + 1);
  // Vertex 0 belonged only to the deleted first triangle, so nothing uses it now.
  EXPECT_EQ(mesh.CountIsolatedVertices(), 1);
}

TEST(CZMeshSurfaceTest, ReversingTwiceRestoresEverything) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 5, {{0, 1, 2}, {2, 3, 4}}, {{0, 1, 3, 4}});
  std::vector<int32_t> corners = Corners(mesh);
  Lists triLists = ZVertexTriangleLists(mesh), quadLists = ZVertexQuadLists(mesh);
  mesh.Reverse();
  EXPECT_TRUE(mesh.IsReversed());
  // The first corner of each face stays in place and the rest run backwards: the quad 0, 1, 3, 4
  // becomes 0, 4, 3, 1. Keeping the first corner is what lets a second reversal restore the exact
  // order.
  EXPECT_EQ(Corners(mesh), (std::vector<int32_t>{0, 2, 1, 2, 4, 3, 0, 4, 3, 1}));
  mesh.Reverse();
  EXPECT_FALSE(mesh.IsReversed());
  EXPECT_EQ(Corners(mesh), corners);
  EXPECT_EQ(ZVertexTriangleLists(mesh), triLists);
  EXPECT_EQ(ZVertexQuadLists(mesh), quadLists);
}

TEST(CZMeshSurfaceTest, SmoothingFlagsSelectTheNormalMode) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 3, {{0, 1, 2}}, {});
  // Two flags decide the mode: not smooth gives 0 whatever the angle flag says, smooth alone gives
  // 1, and smooth with the angle flag gives 2.
  mesh.SetParamBool(kZParamSmooth, false);
  EXPECT_EQ(mesh.GetNormalMode(), 0);
  mesh.SetParamBool(kZParamUseSmoothingAngle, true);
  EXPECT_EQ(mesh.GetNormalMode(), 0);
  // The angle flag is remembered while smoothing is off, which is why switching smoothing back on
  // leads straight to mode 2.
  EXPECT_TRUE(mesh.GetParamBool(kZParamUseSmoothingAngle));
  mesh.SetParamBool(kZParamSmooth, true);
  EXPECT_EQ(mesh.GetNormalMode(), 2);
  // Only mode 2 needs a normal per corner; the array is there as soon as the mode is set and is
  // gone again in mode 1.
  EXPECT_NE(mesh.GetTriangles()[0].pCornerNormals, nullptr);
  mesh.SetParamBool(kZParamUseSmoothingAngle, false);
  EXPECT_EQ(mesh.GetNormalMode(), 1);
  EXPECT_EQ(mesh.GetTriangles()[0].pCornerNormals, nullptr);
  // The angle is clamped to [0, pi] and raises the smoothing counter on change only.
  int32_t nStamp = mesh.GetSmoothingStamp();
  mesh.SetParamFloat(kZParamSmoothingAngle, 0, 10.0f);
  EXPECT_FLOAT_EQ(mesh.GetParamFloat(kZParamSmoothingAngle, 0), 3.1415927f);
  mesh.SetSmoothingAngle(3.1415927f);
  mesh.SetSmoothingAngle(-1.0f);
  EXPECT_EQ(mesh.GetSmoothingAngle(), 0.0f);
  // Of the three settings two change the value: 10 is clamped to pi, pi again changes nothing, and
  // -1 is clamped to 0.
  EXPECT_EQ(mesh.GetSmoothingStamp(), nStamp + 2);
}

TEST(CZMeshSurfaceTest, FaceColourModeOnAGeneratedMeshFreezesItWithTheDisplayColour) {
  CZTestGenerator mesh;
  mesh.SetSize(1.0f);
  // The box itself is not used; asking for it makes the generator produce its two triangles before
  // they are counted.
  mesh.GetBoundingBox();
  ASSERT_EQ(mesh.GetTriangleCount(), 2);
  mesh.SetParamLong(kZParamColorMode, 0, 1);
  EXPECT_TRUE(mesh.IsFrozen());
  CZColor color;
  // Every face starts from the mesh's display colour, so a face nobody has painted reads as 0.7
  // grey.
  mesh.GetParamColorAt(kZParamFaceColor, 1, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.7f, 0.7f, 0.7f, 1.0f)));
  mesh.SetParamColorAt(kZParamFaceColor, 0, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  mesh.GetParamColorAt(kZParamFaceColor, 0, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  // Face 5 is past the two faces, so the read yields opaque black and must overwrite the red still
  // held in the variable.
  mesh.GetParamColorAt(kZParamFaceColor, 5, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.0f, 0.0f, 0.0f, 1.0f)));
  // Face-colour marks and their links go when the mode is left.
  SZEntityAddr link;
  link.Link(&mesh, kZParamFaceColor, 1);
  mesh.SetParamChanged(kZParamFaceColor, 1);
  // Marking the same face again must not add a second mark.
  mesh.SetParamChanged(kZParamFaceColor, 1);
  EXPECT_EQ(mesh.GetFaceMarkCount(), 1);
  EXPECT_TRUE(mesh.HasChangedParams());
  mesh.SetColorMode(2);
  EXPECT_FALSE(link.IsLinked());
  EXPECT_EQ(mesh.GetFaceMarkCount(), 0);
  EXPECT_EQ(mesh.GetTriangles()[0].pColor, nullptr);
  EXPECT_TRUE(mesh.AreColorsPublished());
  // The vertex colours also start from the display colour; the red given to a face earlier does
  // not carry over.
  mesh.GetParamColorAt(kZParamVertexColor, 0, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.7f, 0.7f, 0.7f, 1.0f)));
  // Unfreezing drops the colour mode and regenerates.
  mesh.SetFrozen(false);
  EXPECT_EQ(mesh.GetColorMode(), 0);
  EXPECT_FALSE(mesh.IsFrozen());
  EXPECT_FALSE(mesh.AreColorsPublished());
}

TEST(CZMeshSurfaceTest, TexCoordModesPublishAndUnfreezingKeepsTheMeshUnfrozen) {
  CZTestGenerator mesh;
  mesh.SetSize(1.0f);
  mesh.GetBoundingBox();
  // Mode 2 freezes the generated mesh and leaves the projection due, so there are no coordinates
  // to publish yet.
  mesh.SetTexCoordMode(2);
  EXPECT_TRUE(mesh.IsFrozen());
  EXPECT_FALSE(mesh.AreTexCoordsPublished());
  EXPECT_TRUE(mesh.IsProjectionDirty());
  mesh.SetFrozen(false);
  EXPECT_FALSE(mesh.IsFrozen());
  // Unfreezing falls back from mode 2 to mode 1, which publishes coordinates without freezing the
  // mesh again.
  EXPECT_EQ(mesh.GetTexCoordMode(), 1);
  EXPECT_TRUE(mesh.AreTexCoordsPublished());
  mesh.SetTexCoordMode(0);
  EXPECT_FALSE(mesh.AreTexCoordsPublished());
  EXPECT_EQ(mesh.GetParamLong(kZParamTexCoordMode, 0), 0);
}

TEST(CZMeshSurfaceTest, CornerTexCoordsFallBackToTheVertex) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}}, {{0, 1, 2, 3}});
  mesh.SetTexCoordMode(1);
  CZVector2 uv;
  // The first read makes the due projection; the hand-set values below then stay.
  mesh.GetParamVct2AtSub(kZParamCornerTexCoord, 0, 2, 0, uv);
  // Changes the vertex only. The triangle has no corner array of its own, so its corner 2 must
  // read this value.
  mesh.GetVertices()[2].u = 0.5f;
  mesh.GetQuads()[0].pCornerTexCoords = new CZVector2[4];
  // The quad gets its own coordinates, and corner 3 differs from its vertex, which shows that the
  // corner array takes precedence.
  mesh.GetQuads()[0].pCornerTexCoords[3].Set(0.25f, 0.75f);
  mesh.GetParamVct2AtSub(kZParamCornerTexCoord, 0, 2, 0, uv);
  EXPECT_EQ(uv[0], 0.5f);
  // Face 1 is the quad, since the single triangle takes index 0.
  mesh.GetParamVct2AtSub(kZParamCornerTexCoord, 1, 3, 0, uv);
  EXPECT_EQ(uv[1], 0.75f);
  // Face 2 does not exist. The variable still holds 0.75 from the read before, so the zero shows
  // that the call wrote it.
  mesh.GetParamVct2AtSub(kZParamCornerTexCoord, 2, 0, 0, uv);
  EXPECT_EQ(uv[1], 0.0f);
  EXPECT_EQ(mesh.GetParamElemCount(kZParamCornerTexCoord), 2);
  EXPECT_EQ(mesh.GetParamElemCountAt(kZParamCornerTexCoord, 0), 3);
  EXPECT_EQ(mesh.GetParamElemCountAt(kZParamCornerTexCoord, 1), 4);
  EXPECT_FALSE(mesh.GetParamBoolAt(kZParamHasCornerTexCoords, 0));
  EXPECT_TRUE(mesh.GetParamBoolAt(kZParamHasCornerTexCoords, 1));
}

TEST(CZMeshSurfaceTest, CopyGivesEqualFacesListsAndEdges) {
  CZPlainMesh source;
  ZBuildCube(source);
  source.SetColorMode(1);
  source.SetParamColorAt(kZParamFaceColor, 2, 0, CZColor(0.0f, 1.0f, 0.0f, 1.0f));
  // Reading the count builds the source's edges, so the copy can take them over ready-made instead
  // of starting with stale ones.
  source.GetParamLong(kZParamEdgeCount, 0);
  CZPlainMesh copy;
  copy.CopyFrom(&source);
  EXPECT_EQ(Corners(copy), Corners(source));
  EXPECT_EQ(ZVertexQuadLists(copy), ZVertexQuadLists(source));
  EXPECT_FALSE(copy.AreEdgesDirty());
  EXPECT_EQ(copy.GetEdgeCount(), 12);
  CZColor color;
  copy.GetParamColorAt(kZParamFaceColor, 2, 0, color);
  EXPECT_TRUE(color.Equals(CZColor(0.0f, 1.0f, 0.0f, 1.0f)));
  // The colours must be equal but stored separately, or painting a face of one mesh would change
  // the other.
  EXPECT_NE(copy.GetQuads()[2].pColor, source.GetQuads()[2].pColor);
  // Assigning over a mesh that already has content must replace it: the counts stay at 8 and 6
  // instead of doubling.
  copy.AssignFrom(&source);
  EXPECT_EQ(copy.GetVertexCount(), 8);
  EXPECT_EQ(copy.GetQuadCount(), 6);
}

TEST(CZMeshSurfaceTest, AddingFacesShiftsFaceColourLinks) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}}, {{0, 1, 2, 3}});
  SZEntityAddr quadLink;
  // With one triangle in front of it, the first quad has face index 1.
  quadLink.Link(&mesh, kZParamFaceColor, 1);
  mesh.AddTriangles(2);
  // Two more triangles push the quad from index 1 to 3, and the link has to follow. Quads added
  // later go behind it and move nothing.
  EXPECT_EQ(quadLink.m_nIndex, 3);
  mesh.AddQuads(1);
  EXPECT_EQ(quadLink.m_nIndex, 3);
  quadLink.Unlink();
}

TEST(CZMeshSurfaceTest, ClearAndResetFreeEverything) {
  CZPlainMesh mesh;
  ZBuildCube(mesh);
  // Corner normals and face colours give the faces arrays of their own, so clearing has more to
  // release than the plain cube.
  mesh.SetNormalMode(2);
  mesh.SetColorMode(1);
  mesh.Clear();
  EXPECT_EQ(mesh.GetVertexCount(), 0);
  EXPECT_EQ(mesh.GetFaceCount(), 0);
  EXPECT_EQ(mesh.GetEdgeCount(), 0);
  // Filling the mesh again also shows that a cleared mesh can be reused.
  ZBuildCube(mesh);
  mesh.Reset();
  EXPECT_EQ(mesh.GetFaceCount(), 0);
}

}  // namespace

namespace {

// A revolution mesh stand-in: generated, but rebuilt only from its profile.
class CZTestRevolution : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshRevolution, CZMeshSurface)
 public:
  bool IsGenerated() const override { return true; }
  // Only counts the calls, so the test can show that ordinary reads never end up here.
  void Generate() override { ++m_nGenerateCalls; }
  void GenerateFromProfile(CZObject*, CZObject*) override {
    ++m_nProfileCalls;
    // Everything from clearing to setting corners happens inside one write access, so the mesh is
    // told once that both positions and topology changed.
    BeginAccess(0x8100);
    Clear();
    // The vertices have to exist before the corners that name them are set.
    InsertVertices(3, 0);
    AddTriangles(1);
    // Passing the reversed state keeps the orientation through a rebuild; otherwise a reversed
    // mesh would come back facing the other way.
    ZSetTriangleCorners(this, 0, 0, 1, 2, IsReversed());
    EndAccess();
  }
  int m_nGenerateCalls = 0;
  int m_nProfileCalls = 0;
};

TEST(CZMeshSurfaceTest, RevolutionMeshRebuildsOnlyFromItsProfileAndIsStoredWithoutAGenerator) {
  CZTestRevolution mesh;
  // An access and a bounding box query would both be occasions to regenerate; neither may call the
  // generator of this mesh.
  mesh.BeginAccess(0x20000000);
  mesh.EndAccess();
  mesh.GetBoundingBox();
  EXPECT_EQ(mesh.m_nGenerateCalls, 0);
  // Null profiles will do here because the override above ignores its arguments.
  mesh.RegenerateFromProfile(nullptr, nullptr);
  EXPECT_EQ(mesh.m_nProfileCalls, 1);
  EXPECT_EQ(mesh.GetRegenCount(), 1);
  // Without a generator processor writing it, it cannot be unfrozen and its
  // data goes into the stream as if frozen.
  mesh.SetParamBool(kZParamFrozen, true);
  mesh.SetParamBool(kZParamFrozen, false);
  EXPECT_TRUE(mesh.IsFrozen());
  // The direct setter is refused in the same way as the parameter.
  mesh.SetFrozen(false);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(mesh.WriteData(out), kZOk);
  EXPECT_EQ(out.GetData()[2], 0x50);  // frozen, vertices stored
  CZIMemoryStream in(out.GetData(), out.GetSize());
  // The reader is set to the version the data was written with, since the stream layout is chosen
  // by it.
  in.SetVersion(5, 0, 94, 0);
  CZTestRevolution back;
  ASSERT_EQ(back.ReadData(in), kZOk);
  EXPECT_EQ(back.GetVertexCount(), 3);
  EXPECT_EQ(back.GetTriangleCount(), 1);
}

TEST(CZMeshSurfaceTest, ReadBitsBuildOnlyTheDerivedDataTheyName) {
  CZPlainMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}}, {{0, 1, 2, 3}});
  // Edges are not built for this access, as none of its bits asks for them.
  mesh.BeginAccess(0x1001);
  mesh.EndAccess();
  EXPECT_TRUE(mesh.AreEdgesDirty());
  EXPECT_EQ(mesh.GetTriangleEdges(), nullptr);
  // This access builds the edge array but not the tables that map a face's sides to edges; those
  // wait for the next one.
  mesh.BeginAccess(0x2001);
  mesh.EndAccess();
  EXPECT_FALSE(mesh.AreEdgesDirty());
  EXPECT_EQ(mesh.GetTriangleEdges(), nullptr);
  mesh.BeginAccess(0x4000);
  mesh.EndAccess();
  ASSERT_NE(mesh.GetTriangleEdges(), nullptr);
  for (int k = 0; k < 3; ++k) {
    const SZMeshEdge& edge = mesh.GetEdges()[mesh.GetTriangleEdges()[k]];
    // Side k runs from corner k to the next one, and the remainder wraps the last side round: for
    // k = 2 it joins corner 2 to corner 0.
    int32_t a = mesh.GetTriangleIndices()[k], b = mesh.GetTriangleIndices()[(k + 1) % 3];
    EXPECT_EQ(edge.nV0, std::min(a, b));
    EXPECT_EQ(edge.nV1, std::max(a, b));
  }
  // Coordinates written by hand win over a due projection.
  mesh.SetTexCoordMode(1);
  EXPECT_TRUE(mesh.IsProjectionDirty());
  // Writing one vertex cancels the projection for the whole mesh; if it stayed due, the next read
  // would replace the value just set.
  mesh.SetParamVct2At(kZParamVertexTexCoord, 0, 0, CZVector2(0.5f, 0.5f));
  EXPECT_FALSE(mesh.IsProjectionDirty());
}

}  // namespace

TEST(CZMeshSurfaceTest, ReadingNormalsComputesThemOnce) {
  CZPlainMesh mesh;
  ZBuildCube(mesh);
  EXPECT_TRUE(mesh.AreFaceNormalsDirty());
  mesh.BeginAccess(kZAccessReadFaceNormals | kZAccessReadVertexNormals);
  mesh.EndAccess();
  EXPECT_FALSE(mesh.AreFaceNormalsDirty());
  // The cube spans 0 to 1 on each axis.
  const CZVector3 centre(0.5f, 0.5f, 0.5f);
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    CZVector3 faceCentre;
    faceCentre.SetZero();
    for (int c = 0; c < 4; ++c) {
      const SZVertex& v = mesh.GetVertices()[mesh.GetQuadIndices()[4 * q + c]];
      faceCentre += CZVector3(v.x, v.y, v.z) * 0.25f;
    }
    CZVector3 outward = faceCentre - centre;
    // The vector from the cube's centre to a face's centre is 0.5 long, so only a unit normal
    // pointing straight out gives 0.5; one pointing inwards would give -0.5. A quad stores two
    // normals, and on a flat face both must agree.
    EXPECT_NEAR(quad.vNormal1.Dot(outward), 0.5f, 1e-5f) << q;
    EXPECT_NEAR(quad.vNormal2.Dot(outward), 0.5f, 1e-5f) << q;
  }
  // Each corner of the cube is shared by three faces: its normal is the diagonal.
  for (int32_t i = 0; i < 8; ++i) {
    const SZVertex& v = mesh.GetVertices()[i];
    CZVector3 diagonal(v.x - 0.5f, v.y - 0.5f, v.z - 0.5f);
    // The half diagonal is 0.5 * sqrt(3), about 0.866, long. The product reaches that value only
    // when the unit normal lies along it.
    EXPECT_NEAR(CZVector3(v.nx, v.ny, v.nz).Dot(diagonal), 0.5f * 1.7320508f, 1e-4f) << i;
  }
}

namespace {

// A bumpy 6 x 6 grid: quads on the left half, triangle pairs on the right.
constexpr int32_t kSide = 6;

// Makes 7 x 7 = 49 points from -1 to 1, numbered row by row, so the point in column i and row j
// has index 7j + i. The sine bends the sheet, so that neighbouring faces have different normals
// and a wrong or stale one shows up.
std::vector<CZVector3> BumpyGrid() {
  std::vector<CZVector3> p;
  for (int32_t j = 0; j <= kSide; ++j)
    for (int32_t i = 0; i <= kSide; ++i) {
      // Multiplying by 2.0f first makes the division a float one; i / kSide alone would give 0 for
      // every column but the last.
      const float x = -1.0f + 2.0f * i / kSide, y = -1.0f + 2.0f * j / kSide;
      p.emplace_back(x, y, 0.2f * std::sin(1.3f * x + 0.7f * y));
    }
  return p;
}

void FillBumpyGrid(CZMeshSurface& mesh, const std::vector<CZVector3>& p) {
  std::vector<std::vector<int32_t>> triangles, quads;
  for (int32_t j = 0; j < kSide; ++j)
    for (int32_t i = 0; i < kSide; ++i) {
      // The corners go round the cell: for i = 2, j = 1 they are 9, 10, 17 and 16. Three quad
      // columns give 18 quads, and the other three give 36 triangles.
      const int32_t a = j * (kSide + 1) + i, b = a + 1, c = a + kSide + 2, d = a + kSide + 1;
      if (i < kSide / 2) {
        quads.push_back({a, b, c, d});
      } else {
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
      }
    }
  ZFillMesh(mesh, p, triangles, quads);
}

// The scoped object opens the access and closes it at the end of the function, which is all that
// is needed to bring the normals up to date.
void ReadNormals(CZMeshSurface& mesh, uint32_t nWord = kZAccessReadVertexNormals | kZAccessReadFaceNormals) {
  CZGeometryAccess access(&mesh, nWord);
}

// Moves the vertices within a write access, so the mesh learns that its positions changed. The
// sideways part makes the faces tilt as well as rise.
void MoveVertices(CZMeshSurface& mesh, const std::vector<int32_t>& vertices, float dz) {
  CZGeometryAccess access(&mesh, kZAccessWritePositions);
  for (int32_t v : vertices) {
    mesh.GetVertices()[v].z += dz;
    mesh.GetVertices()[v].x += 0.5f * dz;
  }
}

std::vector<int32_t> AllBut(int32_t nKeep) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < (kSide + 1) * (kSide + 1); ++i)
    if (i != nKeep) v.push_back(i);
  return v;
}

// Compares without a tolerance: normals mended in place must come out exactly as those computed
// from nothing. The oracle must have the same faces, as the loops run to the mesh's own counts.
void ExpectSameNormals(const CZMeshSurface& mesh, const CZMeshSurface& oracle, const char* sCase) {
  ASSERT_EQ(mesh.GetVertexCount(), oracle.GetVertexCount()) << sCase;
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    EXPECT_EQ(mesh.GetTriangles()[t].vNormal, oracle.GetTriangles()[t].vNormal) << sCase << " triangle " << t;
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
    EXPECT_EQ(mesh.GetQuads()[q].vNormal1, oracle.GetQuads()[q].vNormal1) << sCase << " quad " << q;
    EXPECT_EQ(mesh.GetQuads()[q].vNormal2, oracle.GetQuads()[q].vNormal2) << sCase << " quad " << q;
  }
  for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const SZVertex &a = mesh.GetVertices()[i], &b = oracle.GetVertices()[i];
    EXPECT_EQ(CZVector3(a.nx, a.ny, a.nz), CZVector3(b.nx, b.ny, b.nz)) << sCase << " vertex " << i;
  }
}

// Whatever happened between the normals' last refresh and the restore, the
// normals read afterwards are those of a mesh that never moved; a restore that
// moves few vertices back mends them in place instead of dropping them.
TEST(CZMeshSurfaceTest, NormalsAfterARestoreAreThoseOfTheSavedPositions) {
  struct SZCase {
    const char* sName;
    uint32_t nFirstRead;  // before the move
    std::vector<int32_t> moved;
    bool bReadMoved;     // the moved normals are read before the restore
    int32_t nSavedEdit;  // a saved position changed in place, or -1
    bool bTopology;      // a topology write between
    bool bRepoint;       // a quad corner set straight, with no access
    bool bKeptClean;     // face normals clean straight after the restore
  };
  // The last column separates two outcomes. Moving up to three of the 49 vertices lets the normals
  // be mended during the restore, while moving 48, writing topology or re-pointing a corner leaves
  // them to be computed again at the next read.
  const SZCase cases[] = {
      {"moved, not read", kZAccessReadVertexNormals, {8, 9, 30}, false, -1, false, false, true},
      {"moved and read", kZAccessReadVertexNormals, {8, 9, 30}, true, -1, false, false, true},
      {"a border vertex", kZAccessReadVertexNormals, {0}, true, -1, false, false, true},
      {"only face normals read", kZAccessReadFaceNormals, {8, 40}, false, -1, false, false, true},
      {"nothing moved", kZAccessReadVertexNormals, {}, false, -1, false, false, true},
      {"saved position edited", kZAccessReadVertexNormals, {8}, true, 24, false, false, true},
      {"most moved", kZAccessReadVertexNormals, AllBut(5), true, -1, false, false, false},
      {"topology written", kZAccessReadVertexNormals, {8}, false, -1, true, false, false},
      {"corner re-pointed", kZAccessReadVertexNormals, {8}, false, -1, false, true, false},
  };
  for (const SZCase& c : cases) {
    const std::vector<CZVector3> rest = BumpyGrid();
    CZMeshSurface mesh;
    FillBumpyGrid(mesh, rest);
    // Takes the copy that the restore returns to, so it must come before the vertices move.
    mesh.AllocSeparatePositions();
    ReadNormals(mesh, c.nFirstRead);
    MoveVertices(mesh, c.moved, 0.3f);
    if (c.bReadMoved) ReadNormals(mesh);
    std::vector<CZVector3> saved = rest;
    if (c.nSavedEdit >= 0) {
      // Changes the stored copy and the expected positions alike, so the oracle is built from what
      // the restore really puts back.
      mesh.GetSeparatePositions()[c.nSavedEdit][2] += 0.25f;
      saved[c.nSavedEdit][2] += 0.25f;
    }
    // The temporary opens and closes the access within this one statement; no corner changes, only
    // the notice of a write is given.
    if (c.bTopology) CZGeometryAccess(&mesh, kZAccessWriteTopology);
    // Corner 2 of the first quad goes from vertex 8 to 16. The oracle receives the same change
    // further down.
    if (c.bRepoint) mesh.SetQuadCorner(0, 2, 16);
    mesh.CommitSeparatePositions();
    // Has to be checked before the next read, which would clean the normals in either case.
    EXPECT_EQ(!mesh.AreFaceNormalsDirty(), c.bKeptClean) << c.sName;
    ReadNormals(mesh);

    CZMeshSurface oracle;
    FillBumpyGrid(oracle, saved);
    if (c.bRepoint) oracle.SetQuadCorner(0, 2, 16);
    ReadNormals(oracle);
    ExpectSameNormals(mesh, oracle, c.sName);
  }
}

// Meshes without saved positions keep no copy of the positions.
TEST(CZMeshSurfaceTest, ARestoreWithoutSavedPositionsLeavesTheNormalsAlone) {
  CZMeshSurface mesh;
  FillBumpyGrid(mesh, BumpyGrid());
  ReadNormals(mesh);
  // The stamp shows that the call did not even count as a change to the vertices.
  const int32_t nStamp = mesh.GetVertexStamp();
  mesh.CommitSeparatePositions();
  EXPECT_FALSE(mesh.AreFaceNormalsDirty());
  EXPECT_FALSE(mesh.AreVertexNormalsDirty());
  EXPECT_EQ(mesh.GetVertexStamp(), nStamp);
}

// A mesh keeps only its vertices' marks until a record is asked for: whatever
// was done before, the records then made, the normals and what later edits
// make of the lists are those of a mesh that kept its records throughout.
TEST(CZMeshSurfaceTest, RecordsMadeLateAgreeWithRecordsKeptThroughout) {
  struct SZCase {
    const char* sName;
    // A plain function pointer is enough because none of the edits below captures anything; the
    // same edit can then run on both meshes.
    void (*pEdit)(CZMeshSurface&);
    bool bRecords;  // the edit needs the records
  };
  const SZCase cases[] = {
      {"as filled", [](CZMeshSurface&) {}, false},
      {"faces added after",
       [](CZMeshSurface& m) {
         m.AddTriangles(2);
         // The new triangles are the last two, 36 and 37 after the original 36, and they reach
         // back to vertices of the first quad.
         ZSetTriangleCorners(&m, m.GetTriangleCount() - 2, 0, 8, 1, false);
         ZSetTriangleCorners(&m, m.GetTriangleCount() - 1, 8, 0, 7, false);
       },
       false},
      {"a corner of an early triangle moved", [](CZMeshSurface& m) { m.SetTriangleCorner(1, 2, 48); }, true},
      {"a corner of an early quad moved", [](CZMeshSurface& m) { m.SetQuadCorner(0, 3, 9); }, true},
      {"a corner cleared", [](CZMeshSurface& m) { m.SetTriangleCorner(0, 1, -1); }, false},
      {"faces deleted",
       [](CZMeshSurface& m) {
         CZLongFArray triangles, quads;
         for (int32_t t : {0, 5, 17}) triangles.Append(t);
         quads.Append(4);
         m.DeleteTriangles(triangles);
         m.DeleteQuads(quads);
       },
       false},
      {"vertices deleted",
       [](CZMeshSurface& m) {
         CZLongFArray vertices;
         for (int32_t v : {3, 24, 40}) vertices.Append(v);
         m.DeleteVertices(vertices);
       },
       false},
      {"vertices inserted before others", [](CZMeshSurface& m) { m.InsertVertices(2, 10); }, true},
      {"reversed", [](CZMeshSurface& m) { m.Reverse(); }, false},
      {"edges built, then a vertex deleted",
       [](CZMeshSurface& m) {
         // With the edges built beforehand, deleting a vertex needs the records, unlike the
         // deletion case above.
         CZGeometryAccess(&m, kZAccessReadEdges);
         CZLongFArray vertices;
         vertices.Append(16);
         m.DeleteVertices(vertices);
       },
       true},
      {"subdivided and simplified",
       [](CZMeshSurface& m) {
         CZLongFArray none;
         m.Subdivide(none, 1);
         m.Simplify(none, 0.6f, 0.5f);
       },
       true},
      {"saved positions restored around a moved vertex",
       [](CZMeshSurface& m) {
         // The order matters: positions are saved, normals read, vertices moved, normals read
         // again, and only then is the restore made, so it has current normals to mend.
         m.AllocSeparatePositions();
         ReadNormals(m);
         MoveVertices(m, {8, 30}, 0.3f);
         ReadNormals(m);
         m.CommitSeparatePositions();
       },
       false},
  };
  auto edgeLists = [](const CZMeshSurface& m) {
    Lists lists;
    for (int32_t v = 0; v < m.GetVertexCount(); ++v) {
      lists.emplace_back();
      // A vertex without a record still gets an empty list, so the outer index stays the vertex
      // number.
      if (const SZVertexInfo* pInfo = m.GetVertexInfo(v))
        for (int i = 0; i < pInfo->m_Edges.GetCount(); ++i) lists.back().push_back(pInfo->m_Edges.GetAt(i));
    }
    return lists;
  };
  auto bits = [](const CZMeshSurface& m) {
    std::vector<uint32_t> out(3 * static_cast<size_t>(m.GetVertexCount()));
    for (int32_t v = 0; v < m.GetVertexCount(); ++v)
      std::memcpy(&out[3 * static_cast<size_t>(v)], &m.GetVertices()[v].nx, 3 * sizeof(float));
    return out;
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.sName);
    CZPlainMesh kept, late;
    FillBumpyGrid(kept, BumpyGrid());
    FillBumpyGrid(late, BumpyGrid());
    // Asking for one vertex's record makes the records of the whole mesh, which is the only
    // difference between the two meshes before the edit.
    ASSERT_NE(kept.GetVertexInfo(0), nullptr);
    EXPECT_TRUE(kept.HasVertexRecords());
    EXPECT_FALSE(late.HasVertexRecords());
    c.pEdit(kept);
    c.pEdit(late);
    // Must come before any list is read, since reading the lists makes the records and would hide
    // whether the edit did.
    EXPECT_EQ(late.HasVertexRecords(), c.bRecords);
    EXPECT_EQ(Corners(late), Corners(kept));
    ReadNormals(kept);
    ReadNormals(late);
    EXPECT_EQ(bits(late), bits(kept));
    // The records made now carry the lists kept ones have.
    EXPECT_EQ(ZVertexTriangleLists(late), ZVertexTriangleLists(kept));
    EXPECT_EQ(ZVertexQuadLists(late), ZVertexQuadLists(kept));
    EXPECT_EQ(edgeLists(late), edgeLists(kept));
    // And an edit after that keeps both in step.
    kept.SetTriangleCorner(2, 0, 12);
    late.SetTriangleCorner(2, 0, 12);
    EXPECT_EQ(ZVertexTriangleLists(late), ZVertexTriangleLists(kept));
  }
}

// A copy of a mesh that implies its lists implies them too, with the lists a
// copy of a mesh with records gets; edges gone stale are copied as records.
TEST(CZMeshSurfaceTest, ACopyOfAMeshWithoutRecordsGetsTheListsOfACopyWithRecords) {
  struct SZCase {
    const char* sName;
    uint32_t nRead;     // read before the copy
    bool bStale;        // a topology write after the read
    bool bCopyRecords;  // the copy of the mesh without records makes them
  } cases[] = {
      {"faces only", 0, false, false},
      {"edges built", kZAccessReadEdges, false, false},
      {"edges gone stale", kZAccessReadEdges, true, true},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.sName);
    CZPlainMesh kept, late;
    FillBumpyGrid(kept, BumpyGrid());
    FillBumpyGrid(late, BumpyGrid());
    // Gives only the first mesh its records; the other goes into the copy without them.
    ASSERT_NE(kept.GetVertexInfo(0), nullptr);
    for (CZMeshSurface* pMesh : {static_cast<CZMeshSurface*>(&kept), static_cast<CZMeshSurface*>(&late)}) {
      if (c.nRead) CZGeometryAccess(pMesh, c.nRead);
      // Done after the read, so the edges exist but are out of date when the copy is taken.
      if (c.bStale) CZGeometryAccess(pMesh, kZAccessWriteTopology);
    }
    CZPlainMesh keptCopy, lateCopy;
    keptCopy.CopyFrom(&kept);
    lateCopy.CopyFrom(&late);
    EXPECT_EQ(lateCopy.HasVertexRecords(), c.bCopyRecords);
    // With stale edges the source gains records too, as a result of being copied.
    EXPECT_EQ(late.HasVertexRecords(), c.bCopyRecords);
    ReadNormals(keptCopy);
    ReadNormals(lateCopy);
    // Compares the bytes of each vertex up to its record pointer, which naturally differs between
    // two meshes.
    for (int32_t v = 0; v < keptCopy.GetVertexCount(); ++v)
      EXPECT_EQ(
          std::memcmp(&keptCopy.GetVertices()[v], &lateCopy.GetVertices()[v], offsetof(SZVertex, pInfo)), 0)
          << v;
    EXPECT_EQ(ZVertexTriangleLists(lateCopy), ZVertexTriangleLists(keptCopy));
    EXPECT_EQ(ZVertexQuadLists(lateCopy), ZVertexQuadLists(keptCopy));
    for (int32_t v = 0; v < keptCopy.GetVertexCount(); ++v) {
      // The list reads above have made the records of both copies, so the pointers can be used
      // directly.
      const CZLongFArray &a = keptCopy.GetVertexInfo(v)->m_Edges, &b = lateCopy.GetVertexInfo(v)->m_Edges;
      // Stops on unequal counts, because the loop below reads both lists up to the first one's
      // count.
      ASSERT_EQ(a.GetCount(), b.GetCount()) << v;
      for (int i = 0; i < a.GetCount(); ++i) EXPECT_EQ(a.GetAt(i), b.GetAt(i)) << v;
    }
  }
}

}  // namespace
