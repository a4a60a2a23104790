// The mesh's own ray queries through its face tree, its sampling and area
// services through a kinematic state, its outline drawing and its projection
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "CZFullKS.h"
#include "CZMeshSurface.h"
#include "CZRandom.h"
#include "ZGeometryTestTypes.h"

namespace {

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

void SetPositions(CZMeshSurface& mesh, const std::vector<CZVector3>& positions) {
  mesh.BeginAccess(kZAccessWritePositions);
  for (size_t i = 0; i < positions.size(); ++i) {
    SZVertex& v = mesh.GetVertices()[i];
    v.x = positions[i][0];
    v.y = positions[i][1];
    v.z = positions[i][2];
  }
  mesh.EndAccess();
}

struct SZTreeFixture {
  SZKdTreeBuildParams m_Params;
  SZKdTreeBuildBuffers m_Buffers;
  SZKdTreeTraversal m_Traversal;
  SZTreeFixture() {
    m_Params.SetMeshDefaults();
    m_Traversal.m_FaceStack.Reserve(64);
  }
  // Hands the mesh the parameters and builds its tree now.
  void GiveTree(CZMeshSurface& mesh) {
    ASSERT_TRUE(m_Buffers.Reserve(nullptr, static_cast<uint32_t>(ZMeshItemCount(mesh)), 0));
    mesh.SetKdTreeParams(true, &m_Params, &m_Buffers, nullptr);
    ASSERT_NE(mesh.GetKdTree().GetCurrentTree(mesh), nullptr);
  }
};

SZRay DownRay(float x, float y, float z) {
  SZRay ray;
  ray.Set(CZVector3(x, y, z), CZVector3(0, 0, -1), 0.0f, 100.0f);
  return ray;
}

// Two horizontal squares, each as two triangles: the upper (triangles 0, 1) at
// z = 1, the lower (triangles 2, 3) at z = 0, all facing +z; then a quad (0)
// at z = -1 facing +z. Nine items: the mesh gets a tree by default.
void BuildStack(CZMeshSurface& mesh) {
  ZBuildMesh(mesh, 12, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}, {{8, 9, 10, 11}});
  std::vector<CZVector3> p;
  for (float z : {1.0f, 0.0f, -1.0f}) {
    p.push_back(CZVector3(-1, -1, z));
    p.push_back(CZVector3(1, -1, z));
    p.push_back(CZVector3(1, 1, z));
    p.push_back(CZVector3(-1, 1, z));
  }
  SetPositions(mesh, p);
}

}  // namespace

TEST(CZMeshSurfaceQuery, CullingModesAnswerTheSameWithAndWithoutATree) {
  for (int nSided = 0; nSided < 2; ++nSided) {
    CZRandom r;
    r.Seed(5, 7, 11);
    CZMeshSurface withTree, without;
    CZRandom copy = r;
    ZBuildRandomMesh(withTree, r, 200, 80, false);
    ZBuildRandomMesh(without, copy, 200, 80, false);
    withTree.SetParamBool(kZParamSingleSided, nSided == 0);
    without.SetParamBool(kZParamSingleSided, nSided == 0);
    SZTreeFixture fx;
    fx.GiveTree(withTree);
    EXPECT_FALSE(without.GetKdTree().HasParams());
    int nHits[4] = {0, 0, 0, 0};
    for (int i = 0; i < 600; ++i) {
      SZRay base = ZRandomRay(r);
      base.m_nCullMode = i % 3 + 1;  // 1 none, 2 front faces, 3 back faces
      SZRay a = base, b = base;
      SZRayHit ha = {}, hb = {};
      bool bTree = withTree.IntersectRay(a, fx.m_Traversal, &ha);
      ASSERT_EQ(bTree, without.IntersectRay(b, fx.m_Traversal, &hb)) << i;
      if (bTree) {
        ++nHits[base.m_nCullMode];
        EXPECT_EQ(ha.m_nFace, hb.m_nFace) << i;
        EXPECT_EQ(a.m_fNearest, b.m_fNearest) << i;
        EXPECT_TRUE(withTree.IntersectFace(base, ha));
      }
      SZRay c = base, d = base;
      EXPECT_EQ(withTree.IntersectRayFirst(c, fx.m_Traversal, nullptr),
                without.IntersectRayFirst(d, fx.m_Traversal, nullptr))
          << i;
      EXPECT_EQ(withTree.IntersectRayFirst(c, fx.m_Traversal, nullptr), bTree) << i;
    }
    for (int nMode = 1; nMode <= 3; ++nMode) EXPECT_GT(nHits[nMode], 20) << nSided << " " << nMode;
    // Still the tree the mesh built: the queries did not drop it.
    EXPECT_NE(withTree.GetKdTree().GetCurrentTree(withTree), nullptr);
  }
}

TEST(CZMeshSurfaceQuery, CullingOfAFreshMeshUsesItsFaceNormals) {
  // No access has computed the normals yet: the query does so before culling.
  CZMeshSurface mesh;
  BuildStack(mesh);
  ASSERT_TRUE(mesh.AreFaceNormalsDirty());
  SZTreeFixture fx;
  SZRay down = DownRay(0.5f, -0.5f, 5.0f);
  SZRayHit hit = {};
  ASSERT_TRUE(mesh.IntersectRay(down, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 0u);
  EXPECT_FLOAT_EQ(down.m_fNearest, 4.0f);
  // From below, front faces are culled; back faces are hit.
  SZRay up;
  up.Set(CZVector3(0.5f, -0.5f, -5.0f), CZVector3(0, 0, 1), 0.0f, 100.0f);
  EXPECT_FALSE(mesh.IntersectRay(up, fx.m_Traversal, &hit));
  up.m_nCullMode = kZCullBack;
  ASSERT_TRUE(mesh.IntersectRay(up, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 0u);  // the quad's first half
}

TEST(CZMeshSurfaceQuery, ARayLeavingAFaceSkipsThatFace) {
  struct Case {
    float x, y;
    int32_t nLeave;
    uint32_t nExpected;
  };
  // (0.5, -0.5) lies in triangles 0 and 2 and in the quad's first half;
  // (-0.5, 0.5) in triangles 1 and 3 and in the second half.
  const Case cases[] = {
      {0.5f, -0.5f, -1, kZFaceTriangleBit | 0u},
      {0.5f, -0.5f, static_cast<int32_t>(kZFaceTriangleBit | 0u), kZFaceTriangleBit | 2u},
      {0.5f, -0.5f, static_cast<int32_t>(kZFaceTriangleBit | 1u), kZFaceTriangleBit | 0u},
      {-0.5f, 0.5f, static_cast<int32_t>(kZFaceTriangleBit | 1u), kZFaceTriangleBit | 3u},
  };
  for (int nTree = 0; nTree < 2; ++nTree) {
    CZMeshSurface mesh;
    BuildStack(mesh);
    SZTreeFixture fx;
    if (nTree) fx.GiveTree(mesh);
    for (const Case& c : cases) {
      SZRay ray = DownRay(c.x, c.y, 5.0f);
      ray.m_nLeaveFace = c.nLeave;
      SZRayHit hit = {};
      ASSERT_TRUE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));
      EXPECT_EQ(hit.m_nFace, c.nExpected) << nTree << " " << c.nLeave;
      SZRay first = DownRay(c.x, c.y, 5.0f);
      first.m_nLeaveFace = c.nLeave;
      EXPECT_TRUE(mesh.IntersectRayFirst(first, fx.m_Traversal, &hit));
      EXPECT_NE(static_cast<int32_t>(hit.m_nFace), c.nLeave);
    }
    // From below at (-0.5, 0.5), back faces only: the quad's second half first;
    // leaving it, triangle 3 above; leaving the first half changes nothing.
    const std::pair<int32_t, uint32_t> up[] = {
        {-1, kZFaceSecondHalfBit},
        {static_cast<int32_t>(kZFaceSecondHalfBit), kZFaceTriangleBit | 3u},
        {0, kZFaceSecondHalfBit}};
    for (const auto& c : up) {
      SZRay ray;
      ray.Set(CZVector3(-0.5f, 0.5f, -1.5f), CZVector3(0, 0, 1), 0.0f, 100.0f);
      ray.m_nCullMode = kZCullBack;
      ray.m_nLeaveFace = c.first;
      SZRayHit hit = {};
      ASSERT_TRUE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));
      EXPECT_EQ(hit.m_nFace, c.second) << nTree << " " << c.first;
    }
  }
}

TEST(CZMeshSurfaceQuery, ChangedMeshesNeverUseTheirOldTree) {
  SZTreeFixture fx;
  auto nearest = [&](CZMeshSurface& mesh, float x, float y, SZRayHit& hit) {
    SZRay ray = DownRay(x, y, 5.0f);
    hit = SZRayHit();
    return mesh.IntersectRay(ray, fx.m_Traversal, &hit);
  };
  SZRayHit hit;

  // Deleting the upper square renumbers the lower one's triangles to 0 and 1;
  // directly (outside any access) and through the vertices.
  for (int nWay = 0; nWay < 2; ++nWay) {
    CZMeshSurface mesh;
    BuildStack(mesh);
    fx.GiveTree(mesh);
    ASSERT_TRUE(nearest(mesh, 0.5f, -0.5f, hit));
    EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 0u);
    if (nWay == 0) {
      CZLongFArray list;
      list.Append(0);
      list.Append(1);
      mesh.DeleteTriangles(list);
    } else {
      CZLongFArray list;
      for (int32_t v = 0; v < 4; ++v) list.Append(v);
      mesh.DeleteVertices(list);
    }
    EXPECT_EQ(mesh.GetKdTree().GetCurrentTree(mesh), nullptr);
    ASSERT_TRUE(nearest(mesh, 0.5f, -0.5f, hit));
    EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 0u);
    SZRay ray = DownRay(0.5f, -0.5f, 5.0f);
    mesh.IntersectRay(ray, fx.m_Traversal, &hit);
    EXPECT_FLOAT_EQ(ray.m_fNearest, 5.0f);  // the lower square at z = 0
    // Four items are still enough: the query built a new tree of the mesh as it is.
    EXPECT_NE(mesh.GetKdTree().GetCurrentTree(mesh), nullptr);
  }

  // Moving the upper square away: the old tree would still send the ray there.
  CZMeshSurface moved;
  BuildStack(moved);
  fx.GiveTree(moved);
  moved.BeginAccess(kZAccessWritePositions);
  for (int32_t v = 0; v < 4; ++v) moved.GetVertices()[v].x += 10.0f;
  moved.EndAccess();
  EXPECT_EQ(moved.GetKdTree().GetCurrentTree(moved), nullptr);
  // A worker thread answers from every face and builds nothing.
  bool bWorkerHit = false;
  uint32_t nWorkerFace = 0;
  std::thread worker([&] {
    SZKdTreeTraversal traversal;
    traversal.m_FaceStack.Reserve(64);
    SZRay ray = DownRay(0.5f, -0.5f, 5.0f);
    SZRayHit h = {};
    bWorkerHit = moved.IntersectRay(ray, traversal, &h);
    nWorkerFace = h.m_nFace;
  });
  worker.join();
  EXPECT_TRUE(bWorkerHit);
  EXPECT_EQ(nWorkerFace, kZFaceTriangleBit | 2u);
  EXPECT_EQ(moved.GetKdTree().GetCurrentTree(moved), nullptr);
  ASSERT_TRUE(nearest(moved, 0.5f, -0.5f, hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 2u);
  ASSERT_TRUE(nearest(moved, 10.5f, -0.5f, hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 0u);

  // Turning two-sided changes what culling lets through: from below, front
  // faces only, the lowest face is hit once the mesh has two sides.
  CZMeshSurface sided;
  BuildStack(sided);
  fx.GiveTree(sided);
  SZRay up;
  up.Set(CZVector3(0.5f, -0.5f, -5.0f), CZVector3(0, 0, 1), 0.0f, 100.0f);
  EXPECT_FALSE(sided.IntersectRay(up, fx.m_Traversal, &hit));
  sided.SetParamBool(kZParamSingleSided, false);
  ASSERT_TRUE(sided.IntersectRay(up, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 0u);
}

TEST(CZMeshSurfaceQuery, AGeneratedMeshRegeneratesBeforeItIsQueried) {
  // A fan of 4 sides: 2 triangles, fewer than the minimum item count, and yet
  // the parameters are kept because its faces are generated.
  CZTestGenerator mesh;
  mesh.SetLoaded();
  SZTreeFixture fx;
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 16, 0));
  mesh.SetKdTreeParams(false, &fx.m_Params, &fx.m_Buffers, nullptr);
  EXPECT_TRUE(mesh.GetKdTree().HasParams());
  mesh.m_nSides = 8;
  mesh.SetSize(2.0f);  // only marks the parameters changed
  SZRay ray = DownRay(1.5f, 0.0f, 5.0f);
  SZRayHit hit = {};
  ASSERT_TRUE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));
  EXPECT_EQ(mesh.GetTriangleCount(), 6);
  EXPECT_NE(mesh.GetKdTree().GetCurrentTree(mesh), nullptr);
  EXPECT_EQ(mesh.GetAccessDepth(), 0);
  mesh.SetSize(1.0f);
  ray = DownRay(1.5f, 0.0f, 5.0f);
  EXPECT_FALSE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));
}

TEST(CZMeshSurfaceQuery, TheTreeGoesWithTheMeshDataAndItsParametersWithReset) {
  SZTreeFixture fx;
  CZMeshSurface mesh;
  BuildStack(mesh);
  fx.GiveTree(mesh);
  mesh.Clear();
  EXPECT_FALSE(mesh.GetKdTree().HasTree());
  EXPECT_TRUE(mesh.GetKdTree().HasParams());

  BuildStack(mesh);
  SZRayHit hit = {};
  SZRay ray = DownRay(0.5f, -0.5f, 5.0f);
  ASSERT_TRUE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));  // rebuilt on demand
  EXPECT_TRUE(mesh.GetKdTree().HasTree());
  mesh.RemoveCustomParams();
  EXPECT_FALSE(mesh.GetKdTree().HasTree());

  BuildStack(mesh);
  fx.GiveTree(mesh);
  mesh.Reset();
  EXPECT_FALSE(mesh.GetKdTree().HasTree());
  EXPECT_FALSE(mesh.GetKdTree().HasParams());

  // Too few items and not generated: no parameters are kept, no tree is built.
  CZMeshSurface small;
  ZBuildMesh(small, 9, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {});
  small.SetKdTreeParams(true, &fx.m_Params, &fx.m_Buffers, nullptr);
  EXPECT_FALSE(small.GetKdTree().HasParams());
  EXPECT_FALSE(small.GetKdTree().HasTree());
}

TEST(CZMeshSurfaceQuery, AreaTableAndSamplesThroughAKinematicState) {
  // Local areas 1 and 3 (triangles), then a unit quad: halves of 0.5 each.
  CZMeshSurface mesh;
  ZBuildMesh(mesh, 10, {{0, 1, 2}, {3, 4, 5}}, {{6, 7, 8, 9}});
  SetPositions(mesh, {{0, 0, 0},
                      {2, 0, 0},
                      {0, 1, 0},
                      {0, 0, 0},
                      {3, 0, 0},
                      {0, 2, 0},
                      {0, 0, 0},
                      {1, 0, 0},
                      {1, 1, 0},
                      {0, 1, 0}});
  CZFullKS state;
  state.SetPosition(CZVector3(10, 0, 0));
  state.SetScale(CZVector3(2, 2, 2));  // every area four times larger

  float table[4] = {-1, -1, -1, -1};
  EXPECT_FLOAT_EQ(mesh.ComputeAreaTable(&state, table, 4), 20.0f);
  const float expected[4] = {4.0f / 20, 16.0f / 20, 18.0f / 20, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(table[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(mesh.ComputeAreaTable(nullptr, table, 4), 5.0f);  // the mesh's own frame
  EXPECT_FLOAT_EQ(table[0], 0.2f);
  // A table too small for the halves is not overrun.
  float small[3] = {-1, -1, -1};
  EXPECT_EQ(mesh.ComputeAreaTable(&state, small, 3), 0.0f);
  for (float f : small) EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(mesh.GetAccessDepth(), 0);

  // r1 = 1, r2 = 0 gives corner 0 of the half; r1 = 0 corner 1; r1 = 1, r2 = 1 corner 2.
  struct Case {
    int32_t nHalf;
    float r1, r2;
    CZVector3 local;
  };
  const Case cases[] = {
      {1, 1.0f, 0.0f, {0, 0, 0}},          {1, 0.0f, 0.5f, {3, 0, 0}}, {1, 1.0f, 1.0f, {0, 2, 0}},
      {3, 1.0f, 1.0f, {0, 1, 0}},  // the quad's second half: corners 0, 2, 3
      {2, 0.25f, 0.5f, {0.75f, 0.25f, 0}},
  };
  mesh.SetNormalMode(0);
  mesh.BeginAccess(kZAccessReadFaceNormals);
  mesh.EndAccess();
  for (const Case& c : cases) {
    SZSurfacePoint point;
    mesh.SamplePoint(c.nHalf, c.r1, c.r2, &state, point);
    ExpectNear(point.m_Position, c.local * 2.0f + CZVector3(10, 0, 0), 1e-5f);
    ExpectNear(point.m_GeometricNormal, CZVector3(0, 0, 1), 1e-6f);
    ExpectNear(point.m_ShadingNormal, CZVector3(0, 0, 1), 1e-6f);
    EXPECT_EQ(point.m_TexCoord, CZVector2(0.5f, 0.5f));
  }
  // Outside the halves: nothing.
  SZSurfacePoint none;
  mesh.SamplePoint(4, 0.5f, 0.5f, &state, none);
  EXPECT_EQ(none.m_Position, CZVector3(0, 0, 0));

  // A mesh without area gives a table of zeros, never 0 / 0.
  CZMeshSurface flat;
  ZBuildMesh(flat, 3, {{0, 1, 2}}, {});  // three points on a line
  float one[1] = {-1};
  EXPECT_EQ(flat.ComputeAreaTable(&state, one, 1), 0.0f);
  EXPECT_EQ(one[0], 0.0f);
}

TEST(CZMeshSurfaceQuery, PlanarityCentroidAndProjectedAreaThroughAKinematicState) {
  CZMeshSurface square;
  ZBuildMesh(square, 4, {}, {{0, 1, 2, 3}});
  SetPositions(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  CZFullKS state;
  state.SetPosition(CZVector3(0, 0, 5));
  CZOri r;
  r.SetAxisAngle(CZVector3(1, 0, 0), 1.5707964f);  // +z turns to -y
  state.SetRotation(r);
  CZVector3 normal;
  EXPECT_TRUE(square.IsPlanar(&state, normal));  // computes the face normals itself
  ExpectNear(normal, CZVector3(0, -1, 0), 1e-5f);
  CZVector3 centre;
  square.GetGlobalCentroid(&state, centre);
  ExpectNear(centre, CZVector3(0.5f, 0, 5.5f), 1e-5f);
  EXPECT_NEAR(square.ComputeWeightedArea(&state, CZVector3(0, -1, 0)), 1.0f, 1e-5f);
  EXPECT_NEAR(square.ComputeWeightedArea(&state, CZVector3(0, 1, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(square.ComputeWeightedArea(&state, CZVector3(0, -0.6f, 0.8f)), 0.6f, 1e-5f);

  // Bent: no longer planar.
  square.BeginAccess(kZAccessWritePositions);
  square.GetVertices()[2].z = 1.0f;
  square.EndAccess();
  EXPECT_FALSE(square.IsPlanar(nullptr, normal));

  // Without vertices the centroid is the state's position.
  CZMeshSurface empty;
  empty.GetGlobalCentroid(&state, centre);
  EXPECT_EQ(centre, CZVector3(0, 0, 5));
  EXPECT_TRUE(empty.IsPlanar(&state, normal));
}

TEST(CZMeshSurfaceQuery, HitSurfaceThroughAKinematicState) {
  CZMeshSurface mesh;
  BuildStack(mesh);
  CZFullKS state;
  state.SetPosition(CZVector3(0, 0, 10));
  state.SetScale(CZVector3(3, 3, 3));
  SZTreeFixture fx;
  SZRay ray = DownRay(0.5f, -0.5f, 5.0f);
  SZRayHit hit = {};
  ASSERT_TRUE(mesh.IntersectRay(ray, fx.m_Traversal, &hit));
  SZSurfacePoint point;
  mesh.ComputeHitSurface(hit, ray, false, false, &state, point);
  ExpectNear(point.m_Position, CZVector3(1.5f, -1.5f, 13), 1e-5f);
  ExpectNear(point.m_GeometricNormal, CZVector3(0, 0, 1), 1e-6f);
  mesh.ComputeHitPoint(hit, ray, false, &state, point);
  ExpectNear(point.m_Position, CZVector3(1.5f, -1.5f, 13), 1e-5f);
  ExpectNear(point.m_ShadingNormal, CZVector3(0, 0, 1), 1e-6f);
  CZVector3 centre;
  mesh.GetFaceCentre(4, centre);  // the quad
  ExpectNear(centre, CZVector3(0, 0, -1), 1e-6f);
}

TEST(CZMeshSurfaceQuery, DrawRecordsEdgesOrFaceOutlines) {
  // A triangle and a quad sharing the edge 1-2.
  CZMeshSurface mesh;
  ZBuildMesh(mesh, 5, {{0, 1, 2}}, {{2, 1, 3, 4}});
  std::vector<CZVector3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  SetPositions(mesh, p);
  SZDisplayOptions options;
  auto vertexOf = [&](const CZRecordingGraphPort::SPoint& point) {
    for (size_t v = 0; v < p.size(); ++v)
      if (point.fXYZ[0] == p[v][0] && point.fXYZ[1] == p[v][1] && point.fXYZ[2] == p[v][2])
        return static_cast<int>(v);
    return -1;
  };

  CZRecordingGraphPort lines;
  mesh.Draw(&lines, options);
  std::vector<std::string> calls = {"BeginLines"};
  for (int i = 0; i < 12; ++i) calls.push_back("Vertex");
  calls.push_back("End");
  EXPECT_EQ(lines.m_Calls, calls);
  std::set<std::pair<int, int>> edges;
  for (size_t i = 0; i + 1 < lines.m_Points.size(); i += 2) {
    int a = vertexOf(lines.m_Points[i]), b = vertexOf(lines.m_Points[i + 1]);
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  EXPECT_EQ(edges, (std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 2}, {1, 3}, {3, 4}, {2, 4}}));
  EXPECT_EQ(mesh.GetAccessDepth(), 0);

  CZRecordingGraphPort outlines;
  outlines.m_nPortKind = 9;
  mesh.Draw(&outlines, options);
  EXPECT_EQ(outlines.m_Calls,
            (std::vector<std::string>{"Hook 0 1 1", "BeginLineLoop", "Vertex", "Vertex", "Vertex", "End",
                                      "BeginLineLoop", "Vertex", "Vertex", "Vertex", "Vertex", "End"}));
  std::vector<int> corners;
  for (const auto& point : outlines.m_Points) corners.push_back(vertexOf(point));
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 2, 1, 3, 4}));

  CZMeshSurface empty;
  CZRecordingGraphPort none;
  empty.Draw(&none, options);
  EXPECT_TRUE(none.m_Calls.empty());
}

TEST(CZMeshSurfaceQuery, TexProjectionSettingsSetTheModeAndMarkTheProjection) {
  struct Case {
    int32_t nKind, nVariant;
    int32_t nMode;  // expected texture-coordinate mode afterwards
    bool bDue;
  };
  // From a planar projection already made (kind 1, variant 0, mode 1).
  const Case cases[] = {
      {0, 0, 1, false}, {4, 2, 1, false}, {7, 0, 1, false}, {1, 0, 1, false},  // nothing changes
      {1, 3, 1, true},  {2, 3, 2, true},  {3, 5, 2, true},
  };
  for (const Case& c : cases) {
    CZMeshSurface mesh;
    ZBuildCube(mesh);
    mesh.SetTexProjection(1, 0);
    ASSERT_EQ(mesh.GetTexCoordMode(), 1);
    mesh.BeginAccess(kZAccessReadTexCoords);
    mesh.EndAccess();
    ASSERT_FALSE(mesh.IsProjectionDirty());
    mesh.SetTexProjection(c.nKind, c.nVariant);
    EXPECT_EQ(mesh.GetTexCoordMode(), c.nMode) << c.nKind;
    EXPECT_EQ(mesh.IsProjectionDirty(), c.bDue) << c.nKind;
    EXPECT_EQ(mesh.GetProjectionKind(), c.bDue ? c.nKind : 1) << c.nKind;
    EXPECT_EQ(mesh.GetProjectionVariant(), c.bDue ? c.nVariant : 0) << c.nKind;
  }
  // Once projected, the same settings again leave it done; another variant makes it due.
  CZMeshSurface mesh;
  ZBuildCube(mesh);
  mesh.SetTexProjection(2, 1);
  mesh.BeginAccess(kZAccessReadTexCoords);
  mesh.EndAccess();
  EXPECT_FALSE(mesh.IsProjectionDirty());
  ASSERT_NE(mesh.GetQuads()[0].pCornerTexCoords, nullptr);
  mesh.SetTexProjection(2, 1);
  EXPECT_FALSE(mesh.IsProjectionDirty());
  mesh.SetTexProjection(2, 4);
  EXPECT_TRUE(mesh.IsProjectionDirty());
}
