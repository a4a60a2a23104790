// Face facing and edge lines: front faces of a cube seen from a corner, its
// silhouette hexagon against a brute-force count, open edges, creases of
// sharp edges, culled back edges and the grazing-face normal rule.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZShader.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "SZFaceEdgeCache.h"
#include "ZMeshFixture.h"

namespace {

// A shape over a mesh and a perspective camera at a point.
struct SScene {
  CZMeshSurface mesh;
  CZFullKS state;
  CZShape shape;
  CZFullKS cameraState;
  CZCamera camera;
  SZFaceEdgeCache cache;

  explicit SScene(const CZVector3& eye) {
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
    cameraState.SetPosition(eye);
    camera.SetKinematicState(&cameraState);
    camera.SetOrthographic(false);
  }
  void Facing() {
    cache.m_bFacingStale = 1;
    cache.ComputeFacing(&shape, &camera);
  }
  void Edges(bool bSilhouettes, bool bCreases) {
    cache.m_bEdgesStale = 1;
    cache.BuildEdgeLines(&shape, &camera, bSilhouettes, bCreases);
  }
  // The edges of a block as vertex-position pairs.
  std::set<std::pair<int, int>> Lines(const uint8_t* pBlock, int32_t nLines) {
    std::set<std::pair<int, int>> out;
    int32_t nStride = cache.GetEdgeStride();
    int32_t nOffset = ZGetVertexFormatSize(cache.GetEdgeFormat()) - 12;
    for (int32_t i = 0; i < nLines; ++i) {
      int id[2];
      for (int k = 0; k < 2; ++k) {
        float xyz[3];
        std::memcpy(xyz, pBlock + (2 * i + k) * nStride + nOffset, sizeof(xyz));
        id[k] = FindVertex(xyz);
      }
      out.insert({std::min(id[0], id[1]), std::max(id[0], id[1])});
    }
    return out;
  }
  int FindVertex(const float* xyz) {
    for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
      const SZVertex& v = mesh.GetVertices()[i];
      if (v.x == xyz[0] && v.y == xyz[1] && v.z == xyz[2]) return i;
    }
    return -1;
  }
};

}  // namespace

TEST(SZFaceEdgeCacheTest, CubeSeenFromACornerHasThreeFrontQuadsAndASilhouetteHexagon) {
  SScene s(CZVector3(5, 4, 3));
  ZFillCube(s.mesh, 1.0f);
  s.Facing();
  EXPECT_EQ(s.cache.m_nFrontQuads, 3);
  EXPECT_EQ(s.cache.m_nFrontTriangles, 0);
  // The three faces towards +x, +y, +z are the front ones.
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadFaceNormals);
    for (int32_t q = 0; q < 6; ++q) {
      const CZVector3& n = s.mesh.GetQuads()[q].vNormal1;
      EXPECT_EQ(s.cache.GetFacing(q) > 0.0f, n[0] + n[1] + n[2] > 0.0f) << q;
    }
  }
  s.Edges(true, false);
  EXPECT_EQ(s.cache.m_nSilhouettes, 6);
  EXPECT_EQ(s.cache.m_nCreases, 0);
  // Brute force: an edge between a front and a back face.
  std::set<std::pair<int, int>> expected;
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadEdges);
    for (int32_t e = 0; e < s.mesh.GetEdgeCount(); ++e) {
      const SZMeshEdge& edge = s.mesh.GetEdges()[e];
      if ((s.cache.GetFacing(edge.nFace0) > 0) != (s.cache.GetFacing(edge.nFace1) > 0))
        expected.insert({edge.nV0, edge.nV1});
    }
  }
  EXPECT_EQ(s.Lines(s.cache.GetSilhouetteBlock(), s.cache.m_nSilhouettes), expected);
}

TEST(SZFaceEdgeCacheTest, OpenEdgesAreAlwaysSilhouettesAndSharpEdgesCreases) {
  SScene s(CZVector3(0.3f, 0.2f, 4));
  ZFillGrid(s.mesh, 2, 1.0f);  // 4 front quads: 8 border edges, 4 inner ones
  s.Facing();
  EXPECT_EQ(s.cache.m_nFrontQuads, 4);
  s.Edges(true, true);
  EXPECT_EQ(s.cache.m_nSilhouettes, 8);
  EXPECT_EQ(s.cache.m_nCreases, 0);  // coplanar inner edges give no line
  // The sharp bit of one inner edge makes it a crease, written at the end.
  int32_t nInner = -1;
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadEdges | kZAccessReadHardEdges);
    for (int32_t e = 0; e < s.mesh.GetEdgeCount() && nInner < 0; ++e)
      if (s.mesh.GetEdges()[e].nFace1 >= 0) nInner = e;
    ASSERT_GE(nInner, 0);
    s.mesh.GetEdges()[nInner].nFlags |= 1;
  }
  s.Edges(true, true);
  EXPECT_EQ(s.cache.m_nSilhouettes, 8);
  ASSERT_EQ(s.cache.m_nCreases, 1);
  EXPECT_EQ(s.cache.GetCreaseBlock(), s.cache.GetSilhouetteBlock() + (2 * s.mesh.GetEdgeCount() - 2) * 32);
  const SZMeshEdge& edge = s.mesh.GetEdges()[nInner];
  EXPECT_EQ(s.Lines(s.cache.GetCreaseBlock(), 1), (std::set<std::pair<int, int>>{{edge.nV0, edge.nV1}}));
  // Creases alone: open edges count as creases too.
  s.Edges(false, true);
  EXPECT_EQ(s.cache.m_nSilhouettes, 0);
  EXPECT_EQ(s.cache.m_nCreases, 9);
}

TEST(SZFaceEdgeCacheTest, CullingDropsEdgesBetweenBackFaces) {
  SScene s(CZVector3(5, 4, 3));
  ZFillCube(s.mesh, 1.0f);
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadEdges | kZAccessReadHardEdges);
    for (int32_t e = 0; e < s.mesh.GetEdgeCount(); ++e) s.mesh.GetEdges()[e].nFlags |= 1;
  }
  s.Facing();
  s.Edges(true, true);
  EXPECT_EQ(s.cache.m_nSilhouettes, 6);
  EXPECT_EQ(s.cache.m_nCreases, 6);  // 3 between front faces, 3 between back faces
  s.cache.UpdateCulling(&s.mesh);    // single-sided: culling on
  ASSERT_EQ(s.cache.m_bCulling, 1);
  EXPECT_EQ(s.cache.m_bCullingToggled, 1);
  s.Edges(true, true);
  EXPECT_EQ(s.cache.m_nSilhouettes, 6);
  EXPECT_EQ(s.cache.m_nCreases, 3);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.cache.UpdateCulling(&s.mesh);
  EXPECT_EQ(s.cache.m_bCulling, 0);
  EXPECT_EQ(s.cache.m_bCullingToggled, 1);
  s.cache.UpdateCulling(&s.mesh);
  EXPECT_EQ(s.cache.m_bCullingToggled, 0);
}

TEST(SZFaceEdgeCacheTest, AGrazingFaceLendsItsEdgeTheNeighboursNormal) {
  // Two triangles share the edge v0-v1: triangle 0 stands almost edge-on to
  // the camera (facing value just above 0), triangle 1 faces it squarely.
  SScene s(CZVector3(0, 0, 1000));
  ZFillMesh(s.mesh, {{-1, 0, 0}, {1, 0, 0}, {0, -0.000001f, 1}, {0, 1, 0}}, {{1, 0, 2}, {0, 1, 3}}, {});
  s.mesh.SetNormalMode(0);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.cache.m_bEdgeNormals = 1;
  s.Facing();
  ASSERT_GT(s.cache.GetFacing(0), 0.0f);
  ASSERT_LT(s.cache.GetFacing(0), 0.005f);
  ASSERT_GT(s.cache.GetFacing(1), 1.0f);
  int32_t nShared = -1;
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadEdges | kZAccessReadHardEdges);
    for (int32_t e = 0; e < s.mesh.GetEdgeCount(); ++e)
      if (s.mesh.GetEdges()[e].nFace1 >= 0) nShared = e;
    ASSERT_GE(nShared, 0);
    ASSERT_EQ(s.mesh.GetEdges()[nShared].nFace0, 0);
    s.mesh.GetEdges()[nShared].nFlags |= 1;
  }
  s.Edges(false, true);
  ASSERT_EQ(s.cache.m_nCreases, 5);  // the sharp shared edge and the four open ones
  EXPECT_EQ(s.cache.GetEdgeFormat(), kZVertexN3F_V3F);
  int nFound = 0;
  for (int32_t i = 0; i < 5; ++i) {
    const uint8_t* p = s.cache.GetCreaseBlock() + 2 * i * 32;
    float n[3], xyz[3];
    std::memcpy(n, p, sizeof(n));
    std::memcpy(xyz, p + 12, sizeof(xyz));
    if (xyz[1] != 0.0f || xyz[2] != 0.0f) continue;
    float xyz1[3];
    std::memcpy(xyz1, p + 32 + 12, sizeof(xyz1));
    if (xyz1[1] != 0.0f || xyz1[2] != 0.0f) continue;
    ++nFound;  // the shared edge: triangle 1's normal, not the grazing one's
    EXPECT_NEAR(n[2], 1.0f, 1e-5f);
    EXPECT_NEAR(n[1], 0.0f, 1e-5f);
  }
  EXPECT_EQ(nFound, 1);
}

TEST(SZFaceEdgeCacheTest, FreeAndRegrowKeepCountsConsistent) {
  SScene s(CZVector3(5, 4, 3));
  ZFillCube(s.mesh, 1.0f);
  s.Facing();
  s.Edges(true, true);
  int32_t nCapacity = s.cache.m_nEdgeCapacity;
  s.Edges(true, true);
  EXPECT_EQ(s.cache.m_nEdgeCapacity, nCapacity);  // reused, not regrown
  s.cache.Free();
  EXPECT_EQ(s.cache.m_nSilhouettes, 0);
  EXPECT_EQ(s.cache.m_nFacingCapacity, 0);
  EXPECT_EQ(s.cache.GetFacing(0), 1.0f);  // no values: every face counts as facing
  s.Edges(true, false);                   // computes the missing facing values itself
  EXPECT_EQ(s.cache.m_nSilhouettes, 6);
}
