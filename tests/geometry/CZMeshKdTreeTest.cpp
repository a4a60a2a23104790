/*
 * Checks the face tree of a mesh against a plain walk over all its faces, and the rules for when
 * that tree is built, ignored or replaced. A test builds a mesh, hands it to SetParams with
 * parameters and reserved buffers, asks GetCurrentTree whether a usable tree exists, and then
 * casts rays. Queries write the hit distance back into the ray, so rays are copied before they are
 * compared or reused. Several tests repeat a query on a worker thread, which must answer correctly
 * without rebuilding anything that belongs to the mesh's own thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CZMeshKdTree.h"
#include "CZMeshSurface.h"
#include "CZRandom.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshNormals.h"

namespace {

class CZQueryMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9104, CZMeshSurface)
 public:
  void SetSingleSided(bool b) { m_bSingleSided = b; }
};

void BuildRandomMesh(CZQueryMesh& mesh, CZRandom& r, int nTris, int nQuads) {
  ZBuildRandomMesh(mesh, r, nTris, nQuads, true);
}
SZRay RandomRay(CZRandom& r) {
  return ZRandomRay(r);
}

// Build parameters, buffers and traversal state for one test. The buffers start without a
// reservation: each test reserves them for its own item count before calling SetParams with a
// build.
struct SZQueryFixture {
  SZKdTreeBuildParams m_Params;
  SZKdTreeBuildBuffers m_Buffers;
  SZKdTreeTraversal m_Traversal;
  SZQueryFixture() {
    m_Params.SetMeshDefaults();
    m_Traversal.m_FaceStack.Reserve(64);
  }
};

TEST(CZMeshKdTree, TreeAndAllFacesAgreeForEveryCullingMode) {
  CZRandom r;
  r.Seed(3, 1, 4);
  for (int nSided = 0; nSided < 2; ++nSided) {
    CZQueryMesh mesh;
    mesh.SetSingleSided(nSided == 0);
    BuildRandomMesh(mesh, r, 300, 100);
    SZQueryFixture fx;
    ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, static_cast<uint32_t>(ZMeshItemCount(mesh)), 0));
    CZMeshKdTree tree;
    tree.SetParams(mesh, true, &fx.m_Params, &fx.m_Buffers, nullptr);
    ASSERT_NE(tree.GetCurrentTree(mesh), nullptr);
    int nHits = 0;
    for (int i = 0; i < 500; ++i) {
      SZRay base = RandomRay(r);
      base.m_nCullMode = i % 3 + 1;  // 1 none, 2 front, 3 back
      // Both searches must start from the same untouched limits, and base has to stay as it was
      // for the single-face test below.
      SZRay a = base, b = base;
      SZRayHit ha = {}, hb = {};
      bool bTree = tree.IntersectRay(mesh, a, fx.m_Traversal, &ha);
      uint64_t nTests = 0;
      bool bAll = ZMeshIntersectAllFaces(mesh, b, true, &hb, &nTests);
      ASSERT_EQ(bTree, bAll) << i;
      EXPECT_GT(nTests, 0u);
      if (bAll) {
        ++nHits;
        EXPECT_EQ(ha.m_nFace, hb.m_nFace);
        EXPECT_EQ(a.m_fNearest, b.m_fNearest);
        // The hit face, tested alone, is hit.
        EXPECT_TRUE(ZMeshIntersectFace(mesh, base, hb));
      }
      SZRay c = base, d = base;
      SZRayHit hc = {}, hd = {};
      // Only the yes or no is compared with the nearest-hit result: a search that stops at the
      // first hit need not name the nearest face.
      EXPECT_EQ(tree.IntersectRayFirst(mesh, c, fx.m_Traversal, &hc), bAll);
      EXPECT_EQ(ZMeshIntersectAllFaces(mesh, d, false, &hd, nullptr), bAll);
    }
    // Keeps the test from passing on rays that nearly all miss, where agreement would prove
    // little.
    EXPECT_GT(nHits, 50);
  }
}

TEST(CZMeshKdTree, MinimumItemCountDecidesTheTree) {
  SZQueryFixture fx;
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 16, 0));
  CZQueryMesh three;
  // Each triangle counts as one item, which makes 3, one short of the default minimum.
  ZBuildMesh(three, 9, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {});
  CZMeshKdTree tree3;
  tree3.SetParams(three, true, &fx.m_Params, &fx.m_Buffers, nullptr);
  EXPECT_FALSE(tree3.HasParams());
  EXPECT_FALSE(tree3.HasTree());
  CZQueryMesh quads;
  // A quad counts as two items, one for each half, so two quads make 4 and are enough.
  ZBuildMesh(quads, 8, {}, {{0, 1, 2, 3}, {4, 5, 6, 7}});
  CZMeshKdTree tree2;
  tree2.SetParams(quads, true, &fx.m_Params, &fx.m_Buffers, nullptr);
  EXPECT_TRUE(tree2.HasParams());
  EXPECT_TRUE(tree2.HasTree());
}

TEST(CZMeshKdTree, KeepsItsOwnCopyOfTheParameters) {
  CZRandom r;
  CZQueryMesh mesh;
  BuildRandomMesh(mesh, r, 20, 0);
  SZKdTreeBuildParams* pParams = new SZKdTreeBuildParams();
  pParams->SetMeshDefaults();
  // With 20 triangles a minimum of 10 is met, and the value differs from the default, so reading
  // it back later shows that it was copied.
  pParams->m_nMinItems = 10;
  CZMeshKdTree tree;
  // Passing false leaves the tree unbuilt for now, and no buffers are supplied.
  tree.SetParams(mesh, false, pParams, nullptr, nullptr);
  delete pParams;  // the ray tracer's record may go away
  EXPECT_TRUE(tree.HasParams());
  EXPECT_EQ(tree.GetParams().m_nMinItems, 10u);
  SZKdTreeTraversal traversal;
  traversal.m_FaceStack.Reserve(64);
  SZRay ray = RandomRay(r);
  SZRayHit hit = {};
  tree.IntersectRay(mesh, ray, traversal, &hit);  // builds on demand from the copy
  EXPECT_NE(tree.GetCurrentTree(mesh), nullptr);
}

TEST(CZMeshKdTree, StaleTreeIsNeverUsed) {
  CZQueryMesh mesh;
  // Two triangles and a far quad.
  ZBuildMesh(mesh, 10, {{0, 1, 2}, {3, 4, 5}}, {{6, 7, 8, 9}});
  float pos[10][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},  {5, 0, 0},  {6, 0, 0},
                      {5, 1, 0}, {9, 0, 0}, {10, 0, 0}, {10, 1, 0}, {9, 1, 0}};
  for (int i = 0; i < 10; ++i) {
    mesh.GetVertices()[i].x = pos[i][0];
    mesh.GetVertices()[i].y = pos[i][1];
    mesh.GetVertices()[i].z = pos[i][2];
  }
  ZMeshComputeFaceNormals(mesh);
  SZQueryFixture fx;
  // Two triangles and a quad counted twice make 4 items, just enough for a tree.
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 4, 0));
  CZMeshKdTree tree;
  tree.SetParams(mesh, true, &fx.m_Params, &fx.m_Buffers, nullptr);
  ASSERT_NE(tree.GetCurrentTree(mesh), nullptr);

  // Deleting the first triangle renumbers the faces: the old tree would name
  // triangle 1, which no longer exists.
  CZLongFArray list;
  list.Append(0);
  mesh.BeginAccess(kZAccessWriteTopology);
  mesh.DeleteTriangles(list);
  mesh.EndAccess();
  EXPECT_EQ(tree.GetCurrentTree(mesh), nullptr);

  SZRay ray;
  // The point (5.2, 0.2) lies inside the second triangle, which is triangle 0 once the first is
  // deleted.
  ray.Set(CZVector3(5.2f, 0.2f, 1), CZVector3(0, 0, -1), 0.0f, 10.0f);
  SZRayHit hit = {};
  // A worker thread neither builds nor uses the stale tree, and still answers.
  bool bWorkerHit = false;
  uint32_t nWorkerFace = 0;
  std::thread worker([&] {
    SZKdTreeTraversal traversal;
    traversal.m_FaceStack.Reserve(64);
    SZRay r2 = ray;
    SZRayHit h2 = {};
    bWorkerHit = tree.IntersectRay(mesh, r2, traversal, &h2);
    nWorkerFace = h2.m_nFace;
  });
  // The join must come before the results are read, since they are plain variables written by the
  // worker.
  worker.join();
  EXPECT_TRUE(bWorkerHit);
  EXPECT_EQ(nWorkerFace, kZFaceTriangleBit | 0u);
  EXPECT_EQ(tree.GetCurrentTree(mesh), nullptr);
  // The mesh's own thread rebuilds (3 items are below the minimum: all faces).
  ASSERT_TRUE(tree.IntersectRay(mesh, ray, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit | 0u);
  EXPECT_FALSE(tree.HasTree());

  // Moving vertices moves the vertex counter: the tree goes too.
  CZQueryMesh big;
  CZRandom r;
  BuildRandomMesh(big, r, 50, 0);
  CZMeshKdTree bigTree;
  // The earlier reservation was for 4 items; this mesh has 50.
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 50, 0));
  bigTree.SetParams(big, true, &fx.m_Params, &fx.m_Buffers, nullptr);
  ASSERT_NE(bigTree.GetCurrentTree(big), nullptr);
  big.BeginAccess(kZAccessWritePositions);
  big.GetVertices()[0].x += 100.0f;
  big.EndAccess();
  EXPECT_EQ(bigTree.GetCurrentTree(big), nullptr);
  SZRay any = RandomRay(r);
  // The answer does not matter here, only that a query on the owning thread builds a new tree.
  bigTree.IntersectRay(big, any, fx.m_Traversal, &hit);
  EXPECT_NE(bigTree.GetCurrentTree(big), nullptr);
}

// Makes the regeneration check public so that a test can call it.
class CZDueGenerator : public CZTestGenerator {
 public:
  using CZTestGenerator::IsRegenerationDue;
};

TEST(CZMeshKdTree, WorkerBuildReadsTheMeshAsItStands) {
  CZDueGenerator gen;
  gen.m_nSides = 12;  // 10 triangles
  gen.SetSize(1.0f);
  // Opening the access is what generates the faces: the call count is 1 afterwards.
  gen.BeginAccess(kZAccessReadFaces | kZAccessReadPositions | kZAccessReadFaceNormals);
  gen.EndAccess();
  ASSERT_EQ(gen.m_nGenerateCalls, 1);
  ASSERT_EQ(gen.GetTriangleCount(), 10);
  // Only marks the change, so the stored faces are still those of size 1.
  gen.SetSize(2.0f);  // regeneration due
  ASSERT_TRUE(gen.IsRegenerationDue());
  SZQueryFixture fx;
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 16, 0));
  // A ray through the unit fan at (0.5, 0.2) and outside it at (1.5, 0).
  SZRay inner, outer;
  inner.Set(CZVector3(0.5f, 0.2f, 1), CZVector3(0, 0, -1), 0.0f, 10.0f);
  // At distance 1.5 from the centre this ray misses the fan of size 1 but hits the one of size 2,
  // so it tells which of them was used.
  outer.Set(CZVector3(1.5f, 0.0f, 1), CZVector3(0, 0, -1), 0.0f, 10.0f);
  inner.m_nCullMode = outer.m_nCullMode = kZCullNone;
  // Each starts at the opposite of its expected value, so the worker returning early for lack of a
  // tree fails the test.
  bool bInner = false, bOuter = true;
  int nDepth = -1;
  std::thread worker([&] {
    gen.SetKdTreeParams(true, &fx.m_Params, &fx.m_Buffers, nullptr);
    nDepth = gen.GetAccessDepth();
    const CZKdTree* pTree = gen.GetKdTree().GetCurrentTree(gen);
    if (!pTree) return;
    SZKdTreeTraversal traversal;
    traversal.m_FaceStack.Reserve(64);
    SZRay a = inner, b = outer;
    SZRayHit hit = {};
    // Asks the tree itself, not the mesh, so the result shows which faces the tree was built from.
    bInner = pTree->IntersectNearestFace(a, traversal, &hit);
    bOuter = pTree->IntersectNearestFace(b, traversal, &hit);
  });
  worker.join();
  // Neither regenerated nor given new normals off its thread, and no word left pushed.
  EXPECT_EQ(gen.m_nGenerateCalls, 1);
  EXPECT_TRUE(gen.IsRegenerationDue());
  EXPECT_EQ(nDepth, 0);
  EXPECT_EQ(gen.GetAccessDepth(), 0);
  // The tree is that of the mesh as it stood: the unit fan.
  EXPECT_TRUE(bInner);
  EXPECT_FALSE(bOuter);
  // The owning thread's query regenerates, and answers for the larger fan.
  SZRay b = outer;
  SZRayHit hit = {};
  EXPECT_TRUE(gen.IntersectRay(b, fx.m_Traversal, &hit));
  EXPECT_EQ(gen.m_nGenerateCalls, 2);
}

TEST(CZMeshKdTree, EmptyTreeFromSmallBuffersCountsAsNone) {
  CZRandom r;
  r.Seed(9, 9, 9);
  CZQueryMesh mesh;
  BuildRandomMesh(mesh, r, 100, 0);
  SZQueryFixture fx;
  ASSERT_TRUE(fx.m_Buffers.Reserve(nullptr, 10, 0));  // too small for 100 items
  CZMeshKdTree tree;
  tree.SetParams(mesh, true, &fx.m_Params, &fx.m_Buffers, nullptr);
  // A tree object exists but holds nothing, so HasTree says yes while GetCurrentTree gives null.
  EXPECT_TRUE(tree.HasTree());
  EXPECT_EQ(tree.GetCurrentTree(mesh), nullptr);
  // From another thread: all faces, same answers as the plain walk.
  std::thread worker([&] {
    SZKdTreeTraversal traversal;
    traversal.m_FaceStack.Reserve(64);
    for (int i = 0; i < 100; ++i) {
      // The worker draws from the shared generator; this is sound because the main thread only
      // waits in join meanwhile.
      SZRay a = RandomRay(r), b = a;
      SZRayHit ha = {}, hb = {};
      EXPECT_EQ(tree.IntersectRay(mesh, a, traversal, &ha),
                ZMeshIntersectAllFaces(mesh, b, true, &hb, nullptr));
      // Compared for misses too, where both rays must end with the same limit.
      EXPECT_EQ(a.m_fNearest, b.m_fNearest);
    }
  });
  worker.join();
  EXPECT_EQ(tree.GetCurrentTree(mesh), nullptr);
}

TEST(CZMeshKdTree, LeavingFacesAndQuadHalves) {
  CZQueryMesh mesh;
  // A triangle over a quad, both facing +z.
  ZBuildMesh(mesh, 7, {{0, 1, 2}}, {{3, 4, 5, 6}});
  float pos[7][3] = {{-2, -2, 1}, {2, -2, 1}, {-2, 2, 1}, {-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
  for (int i = 0; i < 7; ++i) {
    mesh.GetVertices()[i].x = pos[i][0];
    mesh.GetVertices()[i].y = pos[i][1];
    mesh.GetVertices()[i].z = pos[i][2];
  }
  ZMeshComputeFaceNormals(mesh);
  CZMeshKdTree none;  // no parameters: every query walks all faces
  SZKdTreeTraversal traversal;
  SZRay ray;
  // The ray starts in the triangle's own plane and its range opens at -1, so the triangle at
  // distance 0 would be hit if it were not the face being left. Below, (-1, -1) lies on the quad's
  // diagonal, which both halves share, and the first half is expected.
  ray.Set(CZVector3(-1, -1, 1), CZVector3(0, 0, -1), -1.0f, 10.0f);
  ray.m_nLeaveFace = static_cast<int32_t>(kZFaceTriangleBit);
  SZRayHit hit = {};
  ASSERT_TRUE(none.IntersectRay(mesh, ray, traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 0u);  // the quad's first half below
  // Leaving the first half, the second half (0, 2, 3) is still there.
  SZRay up;
  up.Set(CZVector3(-1, 1, -1), CZVector3(0, 0, 1), 0.0f, 10.0f);
  // Seen from below, both faces show their backs, and this is the mode that lets back faces be
  // hit.
  up.m_nCullMode = kZCullBack;
  up.m_nLeaveFace = 0;
  ASSERT_TRUE(none.IntersectRay(mesh, up, traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceSecondHalfBit);
  up.m_nLeaveFace = static_cast<int32_t>(kZFaceSecondHalfBit);
  // The last hit, at z = 0, shortened the ray to distance 1. The triangle at z = 1 is at distance
  // 2 and would be out of reach without this reset.
  up.m_fNearest = up.m_fTMax;
  // At (-1, 1) the ray meets the triangle exactly on its slanted edge, where x + y = 0, so the
  // test also relies on an edge counting as a hit.
  ASSERT_TRUE(none.IntersectRay(mesh, up, traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit);
}

}  // namespace
