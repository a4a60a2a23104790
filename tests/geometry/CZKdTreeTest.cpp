#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZKdTree.h"
#include "CZRandom.h"
#include "CZScriptedPlatformServices.h"

namespace {

// A face soup in plain arrays, viewed by the tree the way a mesh is.
struct SZSoup {
  std::vector<CZVector3> m_Positions;
  std::vector<int32_t> m_Tris;
  std::vector<CZVector3> m_TriNormals;
  std::vector<int32_t> m_Quads;
  std::vector<CZVector3> m_QuadNormals;  // two per quad
  bool m_bTwoSided = false;

  int32_t AddVertex(const CZVector3& p) {
    m_Positions.push_back(p);
    return static_cast<int32_t>(m_Positions.size()) - 1;
  }
  static CZVector3 Normal(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    CZVector3 n;
    n.SetCross(b - a, c - a);
    n.Normalize();
    return n;
  }
  void AddTriangle(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    m_Tris.push_back(AddVertex(a));
    m_Tris.push_back(AddVertex(b));
    m_Tris.push_back(AddVertex(c));
    m_TriNormals.push_back(Normal(a, b, c));
  }
  void AddQuad(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d) {
    for (const CZVector3* p : {&a, &b, &c, &d}) m_Quads.push_back(AddVertex(*p));
    m_QuadNormals.push_back(Normal(a, b, c));
    m_QuadNormals.push_back(Normal(a, c, d));
  }
  SZKdTreeFaces View() const {
    SZKdTreeFaces f = {};
    f.m_pPositions = reinterpret_cast<const uint8_t*>(m_Positions.data());
    f.m_nPositionStride = sizeof(CZVector3);
    f.m_nVertices = static_cast<int32_t>(m_Positions.size());
    f.m_nTriangles = static_cast<int32_t>(m_TriNormals.size());
    f.m_pTriCorners = m_Tris.data();
    f.m_pTriNormals = reinterpret_cast<const uint8_t*>(m_TriNormals.data());
    f.m_nTriNormalStride = sizeof(CZVector3);
    f.m_nQuads = static_cast<int32_t>(m_QuadNormals.size() / 2);
    f.m_pQuadCorners = m_Quads.data();
    f.m_pQuadNormals1 = reinterpret_cast<const uint8_t*>(m_QuadNormals.data());
    f.m_pQuadNormals2 = reinterpret_cast<const uint8_t*>(m_QuadNormals.data() + 1);
    f.m_nQuadNormalStride = 2 * sizeof(CZVector3);
    f.m_bTwoSided = m_bTwoSided;
    return f;
  }
};

float Uniform(CZRandom& r) {
  return static_cast<float>(r.Next() >> 8) * (1.0f / 16777216.0f);
}

CZVector3 RandomPoint(CZRandom& r, float fScale) {
  return CZVector3((Uniform(r) - 0.5f) * fScale, (Uniform(r) - 0.5f) * fScale, (Uniform(r) - 0.5f) * fScale);
}

// Small random triangles and quads in a box of side 10, with some planar ones on
// shared axis-aligned planes (the planar events of the build).
void FillRandom(SZSoup& soup, CZRandom& r, int nTris, int nQuads) {
  for (int i = 0; i < nTris; ++i) {
    CZVector3 c = RandomPoint(r, 10.0f);
    if (i % 7 == 0) {
      float z = std::floor(c[2]);
      soup.AddTriangle(CZVector3(c[0], c[1], z), CZVector3(c[0] + 0.8f * Uniform(r), c[1], z),
                       CZVector3(c[0], c[1] + 0.8f * Uniform(r) + 0.1f, z));
    } else {
      soup.AddTriangle(c + RandomPoint(r, 1.5f), c + RandomPoint(r, 1.5f), c + RandomPoint(r, 1.5f));
    }
  }
  for (int i = 0; i < nQuads; ++i) {
    CZVector3 c = RandomPoint(r, 10.0f), u = RandomPoint(r, 1.0f), v = RandomPoint(r, 1.0f);
    soup.AddQuad(c, c + u, c + u + v + RandomPoint(r, 0.2f), c + v);
  }
}

SZRay RandomRay(CZRandom& r) {
  SZRay ray;
  CZVector3 o = RandomPoint(r, 16.0f), target = RandomPoint(r, 8.0f);
  ray.Set(o, (target - o) * (0.5f + Uniform(r)), 0.0f, 1e30f);
  return ray;
}

// The oracle: every face in order, with the tree's own face test.
bool BruteNearest(const SZKdTreeFaces& faces, SZRay& ray, SZRayHit& hit) {
  bool bHit = false;
  for (int32_t t = 0; t < faces.m_nTriangles; ++t)
    bHit |= CZKdTree::TestFace(faces, uint32_t(t) | kZFaceTriangleBit, ray, &hit);
  for (int32_t q = 0; q < faces.m_nQuads; ++q) {
    bHit |= CZKdTree::TestFace(faces, uint32_t(q), ray, &hit);
    bHit |= CZKdTree::TestFace(faces, uint32_t(q) | kZFaceSecondHalfBit, ray, &hit);
  }
  return bHit;
}

struct SZTreeFixture {
  SZKdTreeBuildParams m_Params;
  SZKdTreeBuildBuffers m_Buffers;
  SZKdTreeBuildStats m_Stats;
  SZKdTreeTraversal m_Traversal;
  CZKdTree m_Tree;

  // bKdSplitsOnly: walked by the kd splits, as when no wide nodes can be built.
  void Build(const SZSoup& soup, uint32_t nMaxDepth = 0, bool bKdSplitsOnly = false) {
    m_Params.SetMeshDefaults();
    m_Params.m_nMaxDepth = nMaxDepth;
    SZKdTreeFaces faces = soup.View();
    ASSERT_TRUE(m_Buffers.Reserve(nullptr, faces.GetItemCount(), 0));
    m_Buffers.m_bKdSplitsOnly = bKdSplitsOnly;
    m_Tree.InitForFaces(nullptr, faces, nullptr);
    m_Tree.BuildMeshTree(m_Params, m_Buffers, &m_Stats);
    m_Traversal.m_FaceStack.Reserve(static_cast<uint32_t>(m_Tree.GetDepth()) + 1);
  }
};

TEST(CZKdTree, AutoDepthTable) {
  struct {
    uint32_t n, nDepth;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {1000, 13}, {1000000, 26}};
  for (auto& c : cases) EXPECT_EQ(ZKdTreeAutoDepth(c.n), c.nDepth) << c.n;
}

TEST(CZKdTree, EventsOrderEndPlanarStartAtOnePosition) {
  std::vector<SZKdTreeEvent> events = {{1.0f, 0, kZKdEventStart}, {1.0f, 1, kZKdEventPlanar},
                                       {1.0f, 2, kZKdEventEnd},   {0.5f, 3, kZKdEventStart},
                                       {NAN, 4, kZKdEventEnd},    {2.0f, 5, kZKdEventEnd}};
  std::sort(events.begin(), events.end(), ZCompareKdTreeEvents);
  int order[6] = {3, 2, 1, 0, 5, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(events[i].m_nItem, order[i]);
}

TEST(CZKdTree, AgreesWithBruteForceOnRandomMeshes) {
  CZRandom r;
  r.Seed(11, 22, 33);
  // Both walks: the wide nodes, and the kd splits that stand in for them; the
  // fifth mesh is large enough for parts cut over bins.
  for (int nMesh = 0; nMesh < 10; ++nMesh) {
    SZSoup soup;
    int nKind = nMesh % 5;
    FillRandom(soup, r, nKind == 4 ? 6000 : 150 + 200 * nKind, 40 * nKind);
    soup.m_bTwoSided = nMesh % 2 == 1;
    SZTreeFixture fx;
    fx.Build(soup, 0, nMesh >= 5);
    ASSERT_FALSE(fx.m_Tree.IsEmpty());
    SZKdTreeFaces faces = soup.View();
    int nHits = 0;
    for (int i = 0; i < 400; ++i) {
      SZRay base = RandomRay(r);
      base.m_nCullMode = (i % 3 == 0) ? kZCullNone : (i % 3 == 1 ? kZCullFront : kZCullBack);
      // Nearest: same face and distance as every face tested in turn.
      SZRay a = base, b = base;
      SZRayHit ha = {}, hb = {};
      bool bTree = fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &ha);
      bool bBrute = BruteNearest(faces, b, hb);
      ASSERT_EQ(bTree, bBrute) << "mesh " << nMesh << " ray " << i;
      if (bTree) {
        ++nHits;
        EXPECT_EQ(ha.m_nFace, hb.m_nFace);
        EXPECT_EQ(a.m_fNearest, b.m_fNearest);
        EXPECT_EQ(ha.m_nExtra[0], -1);
      }
      // First hit: hits exactly when something is hit, and what it reports is a hit.
      SZRay c = base;
      SZRayHit hc = {};
      ASSERT_EQ(fx.m_Tree.IntersectFirstFace(c, fx.m_Traversal, &hc), bBrute);
      if (bBrute) {
        SZRay d = base;
        EXPECT_TRUE(CZKdTree::TestFace(faces, hc.m_nFace, d, nullptr));
        EXPECT_GE(c.m_fNearest, b.m_fNearest);
      }
      // Without a hit record the first-hit query leaves the ray alone.
      SZRay e = base;
      EXPECT_EQ(fx.m_Tree.IntersectFirstFace(e, fx.m_Traversal, nullptr), bBrute);
      EXPECT_EQ(e.m_fNearest, base.m_fNearest);
    }
    EXPECT_GT(nHits, 40);
  }
}

TEST(CZKdTree, PacketsOfFourAnswerAsFourSingleQueries) {
  CZRandom r;
  r.Seed(21, 22, 23);
  SZSoup soup;
  FillRandom(soup, r, 800, 100);
  SZTreeFixture fx;
  fx.Build(soup);
  ASSERT_FALSE(fx.m_Tree.IsEmpty());
  int nHits = 0;
  for (int nPacket = 0; nPacket < 300; ++nPacket) {
    // Camera-like packets (one origin, nearby directions in one octant), and
    // every third one mixed (other origins or octants: answered one by one).
    CZVector3 o = RandomPoint(r, 16.0f), d = RandomPoint(r, 8.0f) - o;
    SZRay rays[4], singles[4];
    for (int k = 0; k < 4; ++k) {
      CZVector3 dk = d + RandomPoint(r, 0.5f);
      CZVector3 ok = o;
      if (nPacket % 3 == 2 && k == 3) ok += CZVector3(0.25f, 0, 0);
      if (nPacket % 6 == 5 && k == 2) dk = -dk;
      rays[k].Set(ok, dk, 0.0f, 1e30f);
      rays[k].m_nCullMode = (nPacket % 4 == 0) ? kZCullFront : kZCullNone;
      singles[k] = rays[k];
    }
    SZRayHit hits[4] = {}, single[4] = {};
    int nMask = fx.m_Tree.IntersectNearestFaces4(rays, fx.m_Traversal, hits);
    for (int k = 0; k < 4; ++k) {
      bool bSingle = fx.m_Tree.IntersectNearestFace(singles[k], fx.m_Traversal, &single[k]);
      ASSERT_EQ((nMask >> k) & 1, bSingle ? 1 : 0) << nPacket << " " << k;
      EXPECT_EQ(rays[k].m_fNearest, singles[k].m_fNearest);
      if (!bSingle) continue;
      ++nHits;
      EXPECT_EQ(hits[k].m_nFace, single[k].m_nFace);
      EXPECT_EQ(hits[k].m_fU, single[k].m_fU);
      EXPECT_EQ(hits[k].m_fV, single[k].m_fV);
    }
  }
  EXPECT_GT(nHits, 200);
}

TEST(CZKdTree, SmallStackAndClampedDepthStayCorrect) {
  CZRandom r;
  r.Seed(5, 6, 7);
  SZSoup soup;
  FillRandom(soup, r, 600, 0);
  SZKdTreeFaces faces = soup.View();
  SZKdTreeBuildParams params;
  params.SetMeshDefaults();
  params.m_nMaxDepth = 200;  // far beyond what the buffers hold
  SZKdTreeBuildBuffers buffers;
  ASSERT_TRUE(buffers.Reserve(nullptr, faces.GetItemCount(), 6));
  buffers.m_bKdSplitsOnly = true;  // the kd walk's stack
  CZKdTree tree;
  tree.InitForFaces(nullptr, faces, nullptr);
  tree.BuildMeshTree(params, buffers, nullptr);
  ASSERT_FALSE(tree.IsEmpty());
  EXPECT_LE(tree.GetDepth(), 6);
  SZKdTreeTraversal traversal;
  traversal.m_FaceStack.Reserve(1);  // too small: the query must still answer right
  for (int i = 0; i < 300; ++i) {
    SZRay a = RandomRay(r), b = a;
    SZRayHit ha = {}, hb = {};
    ASSERT_EQ(tree.IntersectNearestFace(a, traversal, &ha), BruteNearest(faces, b, hb));
    EXPECT_EQ(a.m_fNearest, b.m_fNearest);
  }
}

// Rays along the axes and the planes between them (infinite reciprocals, 0 x inf
// at the box's faces), from the box's faces, edges and centre and from outside:
// clipping to the box must keep every ray that a face test would hit.
TEST(CZKdTree, AxisParallelRaysFromTheBoxFacesAgreeWithBruteForce) {
  CZRandom r;
  r.Seed(3, 1, 4);
  SZSoup soup;
  FillRandom(soup, r, 400, 40);
  soup.m_bTwoSided = true;
  SZTreeFixture fx;
  fx.Build(soup);
  ASSERT_FALSE(fx.m_Tree.IsEmpty());
  SZKdTreeFaces faces = soup.View();
  // The box rays are clipped to: the tree's box grown as the tree grows it.
  CZBox3D box;
  box.SetInflated(fx.m_Tree.GetBox(), 1e-6f);
  const CZVector3 kDirections[] = {CZVector3(1, 0, 0),  CZVector3(-1, 0, 0), CZVector3(0, 1, 0),
                                   CZVector3(0, -1, 0), CZVector3(0, 0, 1),  CZVector3(0, 0, -1),
                                   CZVector3(1, 1, 0),  CZVector3(0, -1, 1), CZVector3(-1, 0, -1)};
  int nHits = 0, nRays = 0;
  for (int i = 0; i < 200; ++i) {
    CZVector3 o;
    for (int a = 0; a < 3; ++a) {
      float lo = box.m_Min[a], hi = box.m_Max[a];
      // Coordinates on the box's planes, inside it and beyond it.
      const float kAt[] = {lo, hi, 0.5f * (lo + hi), lo + (hi - lo) * Uniform(r), hi + 1.0f, lo - 1.0f};
      o.m_fXYZ[a] = kAt[(i / (a == 0 ? 1 : (a == 1 ? 6 : 36))) % 6];
    }
    for (const CZVector3& d : kDirections) {
      SZRay a, b;
      a.Set(o, d, 0.0f, 1e30f);
      a.m_nCullMode = kZCullNone;
      b = a;
      SZRayHit ha = {}, hb = {};
      bool bTree = fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &ha);
      ASSERT_EQ(bTree, BruteNearest(faces, b, hb)) << i << " " << d[0] << d[1] << d[2];
      EXPECT_EQ(a.m_fNearest, b.m_fNearest);
      nHits += bTree;
      ++nRays;
    }
  }
  EXPECT_GT(nHits, 40);
}

// One tree rebuilt in place at depths that make more, then fewer, then more
// leaf groups (their storage grows, is reused, shrinks and grows again): each
// build answers as every face tested in turn, culling included.
TEST(CZKdTree, RebuildsInPlaceAtOtherDepthsAnswerAlike) {
  CZRandom r;
  r.Seed(8, 9, 10);
  SZSoup soup;
  FillRandom(soup, r, 700, 60);
  SZKdTreeFaces faces = soup.View();
  SZKdTreeBuildBuffers buffers;
  ASSERT_TRUE(buffers.Reserve(nullptr, faces.GetItemCount(), 0));
  CZKdTree tree;
  tree.InitForFaces(nullptr, faces, nullptr);
  SZKdTreeTraversal traversal;
  // Kd splits of growing, shrinking and regrowing depth, with wide builds between.
  for (uint32_t nDepth : {0u, 3u, 1u, 6u, 0u, 1u, 0u}) {
    SZKdTreeBuildParams params;
    params.SetMeshDefaults();
    params.m_nMaxDepth = nDepth;
    buffers.m_bKdSplitsOnly = !buffers.m_bKdSplitsOnly;
    tree.BuildMeshTree(params, buffers, nullptr);
    ASSERT_FALSE(tree.IsEmpty()) << nDepth;
    traversal.m_FaceStack.Reserve(static_cast<uint32_t>(tree.GetDepth()) + 1);
    for (int i = 0; i < 150; ++i) {
      SZRay a = RandomRay(r);
      a.m_nCullMode = i % 3 == 0 ? kZCullNone : (i % 3 == 1 ? kZCullFront : kZCullBack);
      SZRay b = a;
      SZRayHit ha = {}, hb = {};
      ASSERT_EQ(tree.IntersectNearestFace(a, traversal, &ha), BruteNearest(faces, b, hb))
          << nDepth << " " << i;
      EXPECT_EQ(a.m_fNearest, b.m_fNearest);
      EXPECT_EQ(ha.m_nFace, hb.m_nFace);
    }
  }
}

TEST(CZKdTree, StatisticsDescribeTheTree) {
  CZRandom r;
  r.Seed(1, 2, 3);
  SZSoup soup;
  FillRandom(soup, r, 500, 50);
  for (bool bKdSplitsOnly : {false, true}) {
    SCOPED_TRACE(bKdSplitsOnly ? "kd splits" : "wide nodes");
    SZTreeFixture fx;
    fx.Build(soup, 0, bKdSplitsOnly);
    const SZKdTreeBuildStats& s = fx.m_Stats;
    EXPECT_EQ(s.m_nTrees, 1u);
    uint32_t nLeaves = 0, nFaces = 0;
    for (int k = 0; k < s.m_Histogram.GetCount(); ++k) {
      nLeaves += s.m_Histogram.GetAt(k);
      nFaces += s.m_Histogram.GetAt(k) * static_cast<uint32_t>(k);
    }
    EXPECT_EQ(nLeaves, s.m_nLeaves);
    if (bKdSplitsOnly) {
      // Binary splits, as deep as the tree says.
      EXPECT_EQ(s.m_nLeaves, s.m_nInteriorNodes + 1);
      EXPECT_EQ(s.m_nMaxDepth, static_cast<uint32_t>(fx.m_Tree.GetDepth()));
      EXPECT_GE(nFaces, 600u);
    } else {
      // Nodes of up to eight children over leaves of up to four faces, each face once.
      EXPECT_LE(s.m_nLargestLeaf, 4u);
      EXPECT_EQ(nFaces, 600u);
      EXPECT_GE(s.m_nLeaves, 150u);
      EXPECT_LE(s.m_nLeaves, 7 * s.m_nInteriorNodes + 1);
      EXPECT_GE(s.m_nMaxDepth, 4u);  // 150 leaves need three levels of nodes above them
      EXPECT_LE(s.m_nMaxDepth, 12u);
    }
    EXPECT_GT(s.m_fMeanFill, 0.0f);
    EXPECT_LE(s.m_fMaxFill, 1.0f);
    EXPECT_GT(s.m_nMemory, 600u * 4u);
    // Merging a copy doubles the sums and keeps the means.
    SZKdTreeBuildStats sum;
    sum.Merge(s, true);
    sum.Merge(s, true);
    EXPECT_EQ(sum.m_nTrees, 2u);
    EXPECT_EQ(sum.m_nLeaves, 2 * s.m_nLeaves);
    EXPECT_FLOAT_EQ(sum.m_fMeanDepth, s.m_fMeanDepth);
    EXPECT_FLOAT_EQ(sum.m_fMeanLeafSize, s.m_fMeanLeafSize);
    EXPECT_EQ(sum.m_nLargestLeaf, s.m_nLargestLeaf);
  }
}

TEST(CZKdTree, OneLargeLeafIsCountedOnce) {
  // 30,000 copies of one triangle: no split separates them, so the kd splits
  // end in a leaf of all of them, and the histogram gains one bucket that far
  // out (bucket by bucket, this took seconds).
  SZSoup soup;
  for (int i = 0; i < 30000; ++i)
    soup.AddTriangle(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(0, 1, 0));
  SZTreeFixture fx;
  fx.Build(soup, 0, true);
  const SZKdTreeBuildStats& s = fx.m_Stats;
  ASSERT_GE(s.m_Histogram.GetCount(), 30001);
  EXPECT_EQ(s.m_Histogram.GetAt(30000), 1u);
  EXPECT_EQ(s.m_nLargestLeaf, 30000u);
  // The wide nodes take the same faces in leaves of four.
  SZTreeFixture wide;
  wide.Build(soup);
  EXPECT_EQ(wide.m_Stats.m_nLargestLeaf, 4u);
  SZRay ray;
  ray.Set(CZVector3(0.25f, 0.25f, 1.0f), CZVector3(0, 0, -1), 0.0f, 10.0f);
  ray.m_nCullMode = kZCullNone;
  SZRayHit hit = {};
  ASSERT_TRUE(wide.m_Tree.IntersectNearestFace(ray, wide.m_Traversal, &hit));
  EXPECT_FLOAT_EQ(ray.m_fNearest, 1.0f);
}

TEST(CZKdTree, SingleFlatItemIsALeafEvenWithoutALeafLimit) {
  SZSoup soup;
  soup.AddTriangle(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(0, 1, 0));
  SZKdTreeBuildParams params;
  params.SetMeshDefaults();
  params.m_nLeafItemLimit = 0;
  SZKdTreeBuildBuffers buffers;
  ASSERT_TRUE(buffers.Reserve(nullptr, 1, 0));
  buffers.m_bKdSplitsOnly = true;
  SZKdTreeBuildStats stats;
  CZKdTree tree;
  tree.InitForFaces(nullptr, soup.View(), nullptr);
  tree.BuildMeshTree(params, buffers, &stats);
  EXPECT_EQ(tree.GetDepth(), 1);
  EXPECT_EQ(stats.m_nLeaves, 1u);
  EXPECT_EQ(stats.m_nInteriorNodes, 0u);
}

TEST(CZKdTree, EmptyTreeAndMissedBoxLeaveTheHitAlone) {
  SZSoup soup;
  soup.AddTriangle(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(0, 1, 0));
  SZKdTreeTraversal traversal;
  traversal.m_FaceStack.Reserve(4);
  SZRayHit hit = {};
  hit.m_nFace = 1234;
  SZRay ray;
  ray.Set(CZVector3(0.2f, 0.2f, 1), CZVector3(0, 0, -1), 0.0f, 10.0f);

  CZKdTree empty;
  empty.InitForFaces(nullptr, soup.View(), nullptr);
  EXPECT_FALSE(empty.IntersectNearestFace(ray, traversal, &hit));  // never built
  // Buffers smaller than the item count: the tree stays empty.
  SZKdTreeBuildParams params;
  params.SetMeshDefaults();
  SZKdTreeBuildBuffers none;
  empty.BuildMeshTree(params, none, nullptr);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IntersectFirstFace(ray, traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 1234u);

  SZTreeFixture fx;
  fx.Build(soup);
  SZRay miss;
  miss.Set(CZVector3(5, 5, 1), CZVector3(0, 0, -1), 0.0f, 10.0f);
  EXPECT_FALSE(fx.m_Tree.IntersectNearestFace(miss, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 1234u);
  EXPECT_EQ(miss.m_fNearest, 10.0f);
  EXPECT_TRUE(fx.m_Tree.IntersectNearestFace(ray, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceTriangleBit);
}

// Two parallel sheets: a triangle at z = 0 and a quad at z = -1, all facing +z.
SZSoup Sheets() {
  SZSoup soup;
  soup.AddTriangle(CZVector3(-2, -2, 0), CZVector3(2, -2, 0), CZVector3(-2, 2, 0));
  soup.AddQuad(CZVector3(-2, -2, -1), CZVector3(2, -2, -1), CZVector3(2, 2, -1), CZVector3(-2, 2, -1));
  for (int i = 0; i < 4; ++i)  // enough items for a real tree
    soup.AddTriangle(CZVector3(10.0f + i, 0, 0), CZVector3(10.5f + i, 0, 0), CZVector3(10.0f + i, 0.5f, 0));
  return soup;
}

TEST(CZKdTree, LeavingFaceIsSkipped) {
  SZSoup soup = Sheets();
  SZTreeFixture fx;
  fx.Build(soup);
  SZRay ray;
  ray.Set(CZVector3(-1, -1, 0), CZVector3(0, 0, -1), -1.0f, 10.0f);  // starts on the triangle
  ray.m_nCullMode = kZCullNone;
  ray.m_nLeaveFace = static_cast<int32_t>(kZFaceTriangleBit);
  SZRayHit hit = {};
  ASSERT_TRUE(fx.m_Tree.IntersectNearestFace(ray, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, 0u);  // the quad's first half below
  // Leaving the quad's first half, a ray inside the quad plane region of its
  // second half still hits that half.
  SZRay up;
  up.Set(CZVector3(-1, 1, -2), CZVector3(0, 0, 1), 0.0f, 10.0f);
  up.m_nCullMode = kZCullNone;
  up.m_nLeaveFace = 0;
  ASSERT_TRUE(fx.m_Tree.IntersectNearestFace(up, fx.m_Traversal, &hit));
  EXPECT_EQ(hit.m_nFace, kZFaceSecondHalfBit);
}

TEST(CZKdTree, CullingModesOnSingleAndTwoSidedMeshes) {
  SZSoup soup = Sheets();
  struct Case {
    bool bTwoSided;
    int32_t nMode;
    float fDirZ;  // -1 looks at the front faces, +1 at the back faces
    bool bHit;
  } cases[] = {
      {false, kZCullFront, -1, true}, {false, kZCullFront, 1, false}, {false, kZCullBack, -1, false},
      {false, kZCullBack, 1, true},   {false, kZCullNone, 1, true},   {true, kZCullFront, 1, true},
      {true, kZCullBack, -1, true},
  };
  for (const Case& c : cases) {
    soup.m_bTwoSided = c.bTwoSided;
    SZTreeFixture fx;
    fx.Build(soup);
    for (int nQuery = 0; nQuery < 2; ++nQuery) {
      SZRay ray;
      ray.Set(CZVector3(-1, -1, -4 * c.fDirZ), CZVector3(0, 0, c.fDirZ), 0.0f, 10.0f);
      ray.m_nCullMode = c.nMode;
      SZRayHit hit = {};
      bool bHit = nQuery ? fx.m_Tree.IntersectNearestFace(ray, fx.m_Traversal, &hit)
                         : fx.m_Tree.IntersectFirstFace(ray, fx.m_Traversal, &hit);
      EXPECT_EQ(bHit, c.bHit) << c.bTwoSided << " mode " << c.nMode << " dir " << c.fDirZ << " query "
                              << nQuery;
    }
  }
}

// Item trees: each scene item is a unit cube's worth of one triangle sheet at its
// own position, reached through a host that offsets the ray.
struct SZFakeHost : public IZKdTreeItemHost {
  std::vector<CZVector3> m_Offsets;
  std::vector<CZBox3D> m_Boxes;
  std::vector<bool> m_Occluders;
  SZSoup m_Sheet;
  SZTreeFixture m_Mesh;
  int m_nTests = 0;

  SZFakeHost() {
    m_Sheet.AddTriangle(CZVector3(-0.5f, -0.5f, 0), CZVector3(0.5f, -0.5f, 0), CZVector3(-0.5f, 0.5f, 0));
    m_Sheet.AddTriangle(CZVector3(0.5f, -0.5f, 0), CZVector3(0.5f, 0.5f, 0), CZVector3(-0.5f, 0.5f, 0));
    m_Sheet.m_bTwoSided = true;
    m_Mesh.Build(m_Sheet);
  }
  int Index(CZObject* p) const { return static_cast<int>(reinterpret_cast<intptr_t>(p)) - 1; }
  const CZBox3D* GetItemBox(CZObject* p) override { return &m_Boxes[Index(p)]; }
  void GetItemWorldBox(CZObject* p, CZBox3D& out) override {
    out = m_Boxes[Index(p)];
    out.m_Min += m_Offsets[Index(p)];
    out.m_Max += m_Offsets[Index(p)];
  }
  bool IsOccluder(CZObject* p) override { return m_Occluders[Index(p)]; }
  bool IntersectItem(CZObject* p, SZRay& ray, bool bNearest, SZKdTreeTraversal& traversal,
                     SZRayHit* pHit) override {
    ++m_nTests;
    SZRay local = ray;
    local.m_Origin -= m_Offsets[Index(p)];
    bool bHit = bNearest ? m_Mesh.m_Tree.IntersectNearestFace(local, traversal, pHit)
                         : m_Mesh.m_Tree.IntersectFirstFace(local, traversal, pHit);
    ray.m_fNearest = local.m_fNearest;
    return bHit;
  }
};

TEST(CZKdTree, ItemTreeNearestAndAnyHit) {
  SZFakeHost host;
  std::vector<CZObject*> objects;
  for (int i = 0; i < 20; ++i) {
    host.m_Offsets.push_back(
        CZVector3(static_cast<float>(i % 5) * 2.0f, static_cast<float>(i / 5) * 2.0f, static_cast<float>(i)));
    CZBox3D box;
    box.SetFromPoints(CZVector3(-0.5f, -0.5f, 0), CZVector3(0.5f, 0.5f, 0));
    host.m_Boxes.push_back(box);
    host.m_Occluders.push_back(i % 2 == 0);
    objects.push_back(reinterpret_cast<CZObject*>(static_cast<intptr_t>(i + 1)));
  }
  SZKdTreeBuildParams params;
  params.SetItemDefaults(20);
  SZKdTreeBuildBuffers buffers;
  ASSERT_TRUE(buffers.Reserve(nullptr, 20, params.m_nMaxDepth));
  CZKdTree tree;
  tree.InitForItems(nullptr, &host);
  tree.BuildItemTree(objects.data(), 20, params, buffers, nullptr);
  ASSERT_FALSE(tree.IsEmpty());
  SZKdTreeTraversal traversal;
  traversal.m_ItemStack.Reserve(static_cast<uint32_t>(tree.GetDepth()) + 1);
  traversal.m_FaceStack.Reserve(8);

  // Straight down onto item 7 (x 4, y 2, z 7): the nearest is item 7.
  SZRay ray;
  ray.Set(CZVector3(4, 2, 50), CZVector3(0, 0, -1), 0.0f, 100.0f);
  SZRayHit hit = {};
  ASSERT_TRUE(tree.IntersectNearest(ray, false, traversal, &hit));
  EXPECT_EQ(hit.m_nObject, 7u);
  EXPECT_FLOAT_EQ(ray.m_fNearest, 43.0f);
  // Item 7 casts no shadow: occluders only find nothing on that column, and the
  // any-hit query as well.
  ray.Set(CZVector3(4, 2, 50), CZVector3(0, 0, -1), 0.0f, 100.0f);
  EXPECT_FALSE(tree.IntersectNearest(ray, true, traversal, &hit));
  ray.Set(CZVector3(4, 2, 50), CZVector3(0, 0, -1), 0.0f, 100.0f);
  EXPECT_FALSE(tree.IntersectAny(ray, -1, traversal, nullptr));
  // Item 6 (x 2, y 2) is an occluder.
  ray.Set(CZVector3(2, 2, 50), CZVector3(0, 0, -1), 0.0f, 100.0f);
  EXPECT_TRUE(tree.IntersectAny(ray, -1, traversal, nullptr));
  // Not all items are tested for one ray.
  host.m_nTests = 0;
  ray.Set(CZVector3(2, 2, 50), CZVector3(0, 0, -1), 0.0f, 100.0f);
  tree.IntersectNearest(ray, false, traversal, &hit);
  EXPECT_LT(host.m_nTests, 5);
  // Boxes re-read after the records lost them.
  const CZBox3D* pBox7 = tree.GetItemRecords()[7].m_pBox;
  for (uint32_t i = 0; i < tree.GetItemCount(); ++i) tree.GetItemRecords()[i].m_pBox = nullptr;
  tree.RefreshItemBoxes();
  EXPECT_EQ(tree.GetItemRecords()[7].m_pBox, pBox7);
  EXPECT_EQ(tree.GetItemRecords()[7].m_nId, 7u);  // item 7 is no occluder
  EXPECT_EQ(tree.GetItemRecords()[6].m_nId, 6u | kZKdOccluderBit);
  // Without shadow casters every any-hit query answers 0.
  for (size_t i = 0; i < host.m_Occluders.size(); ++i) host.m_Occluders[i] = false;
  tree.BuildItemTree(objects.data(), 20, params, buffers, nullptr);
  for (int i = 0; i < 20; ++i) {
    ray.Set(host.m_Offsets[i] + CZVector3(0, 0, 5), CZVector3(0, 0, -1), 0.0f, 100.0f);
    EXPECT_FALSE(tree.IntersectAny(ray, -1, traversal, nullptr));
  }
}

// A sphere of shared-vertex triangles: 2 x rings x segments of them.
SZSoup FineSphere(int nTriangles, float fRadius) {
  SZSoup soup;
  int nSegments = static_cast<int>(std::sqrt(static_cast<double>(nTriangles)));
  int nRings = nTriangles / (2 * nSegments);
  for (int i = 0; i <= nRings; ++i) {
    double dTheta = 3.141592653589793 * i / nRings;
    for (int j = 0; j < nSegments; ++j) {
      double dPhi = 2.0 * 3.141592653589793 * j / nSegments;
      soup.m_Positions.push_back(CZVector3(static_cast<float>(fRadius * std::sin(dTheta) * std::cos(dPhi)),
                                           static_cast<float>(fRadius * std::sin(dTheta) * std::sin(dPhi)),
                                           static_cast<float>(fRadius * std::cos(dTheta))));
    }
  }
  for (int i = 0; i < nRings; ++i)
    for (int j = 0; j < nSegments; ++j) {
      int32_t a = i * nSegments + j, b = i * nSegments + (j + 1) % nSegments;
      int32_t c = a + nSegments, d = b + nSegments;
      for (int32_t k : {a, c, d, a, d, b}) soup.m_Tris.push_back(k);
      const int32_t* t = &soup.m_Tris[soup.m_Tris.size() - 6];
      for (int h = 0; h < 2; ++h)
        soup.m_TriNormals.push_back(SZSoup::Normal(soup.m_Positions[t[3 * h]], soup.m_Positions[t[3 * h + 1]],
                                                   soup.m_Positions[t[3 * h + 2]]));
    }
  soup.m_bTwoSided = true;
  return soup;
}

// The independent oracle: every triangle in double precision, with no
// tolerance at all. Reports the nearest hit, and whether the ray passes so
// close to an edge, or to a second hit, that float arithmetic may rightly
// answer otherwise.
struct SZOracleHit {
  bool m_bHit = false;
  bool m_bAmbiguous = false;
  int32_t m_nTriangle = -1;
  double m_dT = 0.0;
};

SZOracleHit OracleNearest(const SZSoup& soup, const SZRay& ray) {
  SZOracleHit best;
  double dSecond = HUGE_VAL;
  const double kMargin = 1e-4;
  double o[3], d[3];
  for (int k = 0; k < 3; ++k) {
    o[k] = ray.m_Origin[k];
    d[k] = ray.m_Direction[k];
  }
  auto sub = [](const double* a, const double* b, double* r) {
    for (int k = 0; k < 3; ++k) r[k] = a[k] - b[k];
  };
  auto cross = [](const double* a, const double* b, double* r) {
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  bool bNearMiss = false;
  for (size_t t = 0; t < soup.m_TriNormals.size(); ++t) {
    double c[3][3];
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) c[v][k] = soup.m_Positions[soup.m_Tris[3 * t + v]][k];
    double e1[3], e2[3], p[3], s[3], q[3];
    sub(c[1], c[0], e1);
    sub(c[2], c[0], e2);
    cross(d, e2, p);
    double det = dot(p, e1);
    if (det == 0.0) continue;
    sub(o, c[0], s);
    double u = dot(s, p) / det;
    cross(s, e1, q);
    double v = dot(d, q) / det;
    double tt = dot(e2, q) / det;
    if (!(tt > ray.m_fTMin && tt < ray.m_fTMax)) continue;
    double m = std::min(u, std::min(v, 1.0 - u - v));
    if (m < 0.0) {
      if (m > -kMargin) bNearMiss = true;
      continue;
    }
    if (m < kMargin) bNearMiss = true;
    if (!best.m_bHit || tt < best.m_dT) {
      if (best.m_bHit) dSecond = best.m_dT;
      best.m_bHit = true;
      best.m_nTriangle = static_cast<int32_t>(t);
      best.m_dT = tt;
    } else if (tt < dSecond) {
      dSecond = tt;
    }
  }
  best.m_bAmbiguous = bNearMiss || (best.m_bHit && dSecond - best.m_dT < 1e-5 * best.m_dT);
  return best;
}

TEST(CZKdTree, FineMeshesAgreeWithADoublePrecisionOracle) {
  // Edges of about 5e-3 and 5e-5: a fixed floor on the determinant misses most
  // of these, a floor that follows the triangle's size none.
  for (float fRadius : {0.15f, 0.0015f}) {
    SZSoup soup = FineSphere(20000, fRadius);
    SZTreeFixture fx;
    fx.Build(soup);
    ASSERT_FALSE(fx.m_Tree.IsEmpty());
    CZRandom r;
    r.Seed(4, 5, 6);
    int nChecked = 0, nHits = 0, nAmbiguous = 0;
    const int kRays = 1500;
    for (int i = 0; i < kRays; ++i) {
      // From a shell around the sphere towards points inside its box.
      CZVector3 o = RandomPoint(r, 1.0f), target = RandomPoint(r, 2.0f * fRadius);
      if (o.Length() < 0.01f) o = CZVector3(0.3f, 0.2f, 0.1f);
      o *= 3.0f * fRadius / o.Length();
      SZRay ray;
      ray.Set(o, target - o, 0.0f, 1e30f);
      ray.m_nCullMode = kZCullNone;
      SZOracleHit oracle = OracleNearest(soup, ray);
      if (oracle.m_bAmbiguous) {
        ++nAmbiguous;
        continue;
      }
      ++nChecked;
      SZRay a = ray;
      SZRayHit hit = {};
      bool bTree = fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &hit);
      ASSERT_EQ(bTree, oracle.m_bHit) << "radius " << fRadius << " ray " << i;
      if (!bTree) continue;
      ++nHits;
      EXPECT_EQ(hit.m_nFace, static_cast<uint32_t>(oracle.m_nTriangle) | kZFaceTriangleBit);
      EXPECT_NEAR(a.m_fNearest, oracle.m_dT, 1e-4 * oracle.m_dT);
      // The first-hit query and the walk over all faces agree on the hit.
      SZRay b = ray, c = ray;
      SZRayHit hb = {};
      EXPECT_TRUE(fx.m_Tree.IntersectFirstFace(b, fx.m_Traversal, nullptr));
      EXPECT_TRUE(BruteNearest(soup.View(), c, hb));
      EXPECT_EQ(hb.m_nFace, hit.m_nFace);
    }
    EXPECT_LT(nAmbiguous, kRays / 20);
    EXPECT_GT(nHits, kRays / 3);
    EXPECT_GT(nChecked, kRays / 2);
  }
}

TEST(CZKdTree, FacesThatCannotBeHitStayOutOfTheTree) {
  // A fan of zero-area triangles around one point (the pole of a sphere whose
  // quads close there), faces with NaN corners, and ordinary faces.
  CZRandom r;
  r.Seed(8, 8, 8);
  SZSoup soup;
  FillRandom(soup, r, 120, 20);
  CZVector3 pole(0.5f, 0.5f, 0.5f);
  for (int i = 0; i < 300; ++i) {
    float a = 6.2831853f * static_cast<float>(i) / 300.0f;
    soup.AddTriangle(pole, pole, pole + CZVector3(std::cos(a), std::sin(a), 0.3f));
  }
  for (int i = 0; i < 20; ++i)
    soup.AddTriangle(CZVector3(NAN, 0, 0), RandomPoint(r, 4.0f), RandomPoint(r, 4.0f));
  soup.m_bTwoSided = true;
  SZTreeFixture fx;
  fx.Build(soup);
  ASSERT_FALSE(fx.m_Tree.IsEmpty());
  // Every leaf holding the pole would hold all 300 fan faces.
  EXPECT_LE(fx.m_Stats.m_nLargestLeaf, 160);
  SZKdTreeFaces faces = soup.View();
  for (int i = 0; i < 400; ++i) {
    SZRay base = RandomRay(r);
    if (i % 4 == 0)
      base.Set(pole + CZVector3(0.01f * Uniform(r), 0.01f * Uniform(r), 2), CZVector3(0, 0, -1), 0, 10);
    base.m_nCullMode = kZCullNone;
    SZRay a = base, b = base;
    SZRayHit ha = {}, hb = {};
    bool bTree = fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &ha);
    ASSERT_EQ(bTree, BruteNearest(faces, b, hb)) << i;
    if (!bTree) continue;
    EXPECT_EQ(ha.m_nFace, hb.m_nFace);
    EXPECT_EQ(a.m_fNearest, b.m_fNearest);
    EXPECT_LT(ha.m_nFace & kZFaceIndexMask, 120u);  // never a fan or NaN face
  }
  // Nothing that can be hit: no tree, and no hit.
  SZSoup none;
  for (int i = 0; i < 10; ++i) none.AddTriangle(pole, pole, CZVector3(1, 2, 3));
  SZTreeFixture empty;
  empty.Build(none);
  SZRay ray;
  ray.Set(CZVector3(0.7f, 1.2f, 5), CZVector3(0, 0, -1), 0, 10);
  ray.m_nCullMode = kZCullNone;
  SZRayHit hit = {};
  EXPECT_FALSE(empty.m_Tree.IntersectNearestFace(ray, empty.m_Traversal, &hit));
  EXPECT_FALSE(BruteNearest(none.View(), ray, hit));
}

TEST(CZKdTree, QueryStatisticsAverages) {
  SZKdTreeQueryStats a, b;
  a.m_nCounters[0] = 4;
  a.m_nCounters[1] = 8;
  a.m_nCounters[4] = 2;
  a.m_nCounters[6] = 2;
  a.m_nCounters[8] = 8;
  b.m_nCounters[0] = 0xFFFFFFFFull;  // sums go past 32 bits
  b.m_nCounters[0] += 1;
  a.ComputeAverages();
  EXPECT_FLOAT_EQ(a.m_fAverages[0], 2.0f);
  EXPECT_FLOAT_EQ(a.m_fAverages[1], 0.5f);
  EXPECT_FLOAT_EQ(a.m_fAverages[5], 2.0f);  // counter 8 over counters 4 + 6
  EXPECT_FLOAT_EQ(a.m_fAverages[6], 0.0f);  // counters 5 + 7 are 0
  SZKdTreeQueryStats sum;
  sum.Add(a, true);
  sum.Add(b, true);
  EXPECT_EQ(sum.m_nCounters[0], 4ull + 0x100000000ull);
  SZKdTreeQueryStats none;
  none.m_nCounters[1] = 5;
  none.ComputeAverages();  // no queries: no averages
  EXPECT_EQ(none.m_fAverages[0], 0.0f);
}

// Meshes whose boxes degenerate: a flat grid (boxes of no thickness), a stack
// of one triangle repeated (equal boxes and centres, more than a leaf takes),
// a fan around a pole, and meshes too small to split. Rays at random, and
// rays aimed at the grid's corners and edge midpoints, where two or more faces
// meet: the nearest answer is that of every face tested in turn.
TEST(CZKdTree, DegenerateAndTinyMeshesAgreeWithBruteForce) {
  struct SZCase {
    const char* m_pName;
    SZSoup m_Soup;
    std::vector<CZVector3> m_Targets;
    // Targets where many faces meet, some at grazing angles: there the face
    // test's own rounding spreads the distances of the faces' hits (by up to
    // 1e-4 here), and the nearest of them may lie outside its face's bounds
    // by more than any box is grown; the tree then answers another face that
    // meets the point, at a distance within that spread.
    size_t m_nSharedTargets = 0;  // the last ones
  };
  std::vector<SZCase> cases;
  // A flat grid of n x n unit squares, rays aimed at the corners, diagonal and
  // edge midpoints of every nth cell (boxes with no thickness).
  auto flatGrid = [](const char* pName, int n, int nEvery) {
    SZCase c{pName, {}, {}};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        CZVector3 a(float(i), float(j), 0.0f), b(float(i + 1), float(j), 0.0f),
            d(float(i), float(j + 1), 0.0f), e(float(i + 1), float(j + 1), 0.0f);
        c.m_Soup.AddTriangle(a, b, e);
        c.m_Soup.AddTriangle(a, e, d);
        if ((i + j) % nEvery != 0) continue;
        c.m_Targets.push_back(a);
        c.m_Targets.push_back((a + e) * 0.5f);
        c.m_Targets.push_back((a + b) * 0.5f);
      }
    return c;
  };
  cases.push_back(flatGrid("flat grid", 12, 1));
  // Large enough to be cut in place over bins, with no spread in z.
  cases.push_back(flatGrid("large flat grid", 34, 3));
  {
    SZCase c{"stack of equal faces", {}, {}};
    for (int i = 0; i < 70; ++i)
      c.m_Soup.AddTriangle(CZVector3(0, 0, 1), CZVector3(2, 0, 1), CZVector3(0, 2, 1));
    c.m_Targets = {CZVector3(0.5f, 0.5f, 1), CZVector3(1, 1, 1), CZVector3(0, 0, 1)};
    cases.push_back(c);
  }
  {
    SZCase c{"fan around a pole", {}, {}};
    const int kSegments = 64;
    for (int k = 0; k < kSegments; ++k) {
      float a0 = 6.2831853f * k / kSegments, a1 = 6.2831853f * (k + 1) / kSegments;
      CZVector3 p0(std::cos(a0), std::sin(a0), -0.2f), p1(std::cos(a1), std::sin(a1), -0.2f);
      c.m_Soup.AddTriangle(CZVector3(0, 0, 1), p0, p1);
      c.m_Targets.push_back(p0);
    }
    c.m_Targets.push_back(CZVector3(0, 0, 1));
    c.m_nSharedTargets = 1;
    cases.push_back(c);
  }
  for (int nFaces : {1, 3, 5, 31, 33}) {
    CZRandom r;
    r.Seed(nFaces, 2, 3);
    SZCase c{"tiny", {}, {}};
    FillRandom(c.m_Soup, r, nFaces, 0);
    for (int32_t v : c.m_Soup.m_Tris) c.m_Targets.push_back(c.m_Soup.m_Positions[v]);
    cases.push_back(c);
  }
  CZRandom r;
  r.Seed(4, 5, 6);
  for (SZCase& c : cases) {
    c.m_Soup.m_bTwoSided = true;
    SZTreeFixture fx;
    fx.Build(c.m_Soup);
    ASSERT_FALSE(fx.m_Tree.IsEmpty()) << c.m_pName;
    SZKdTreeFaces faces = c.m_Soup.View();
    int nHits = 0;
    std::vector<SZRay> rays;
    std::vector<bool> shared;
    for (int i = 0; i < 300; ++i) rays.push_back(RandomRay(r));
    shared.resize(rays.size(), false);
    for (size_t t = 0; t < c.m_Targets.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        CZVector3 o = c.m_Targets[t] + RandomPoint(r, 20.0f);
        SZRay ray;
        ray.Set(o, c.m_Targets[t] - o, 0.0f, 1e30f);
        rays.push_back(ray);
        shared.push_back(t + c.m_nSharedTargets >= c.m_Targets.size());
      }
    for (size_t i = 0; i < rays.size(); ++i) {
      SZRay a = rays[i], b = rays[i], f = rays[i];
      a.m_nCullMode = b.m_nCullMode = f.m_nCullMode = kZCullNone;
      SZRayHit ha = {}, hb = {}, hf = {};
      bool bTree = fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &ha);
      ASSERT_EQ(bTree, BruteNearest(faces, b, hb)) << c.m_pName << " ray " << i;
      if (shared[i] && bTree) {
        SZRay g = rays[i];
        g.m_nCullMode = kZCullNone;
        SZRayHit hg = {};
        EXPECT_TRUE(CZKdTree::TestFace(faces, ha.m_nFace, g, &hg)) << c.m_pName << " ray " << i;
        EXPECT_EQ(g.m_fNearest, a.m_fNearest) << c.m_pName << " ray " << i;
        EXPECT_NEAR(a.m_fNearest, b.m_fNearest, 1e-4f * b.m_fNearest) << c.m_pName << " ray " << i;
      } else {
        EXPECT_EQ(a.m_fNearest, b.m_fNearest) << c.m_pName << " ray " << i;
      }
      EXPECT_EQ(fx.m_Tree.IntersectFirstFace(f, fx.m_Traversal, &hf), bTree) << c.m_pName << " ray " << i;
      nHits += bTree;
    }
    EXPECT_GT(nHits, 0) << c.m_pName;
  }
}

// Rays that no face test can hit (a NaN or infinite origin or direction)
// answer no hit and leave the ray's nearest distance alone, as every face
// tested in turn does.
TEST(CZKdTree, RaysWithoutFiniteOriginOrDirectionHitNothing) {
  CZRandom r;
  r.Seed(9, 8, 7);
  SZSoup soup;
  FillRandom(soup, r, 300, 20);
  SZTreeFixture fx;
  fx.Build(soup);
  ASSERT_FALSE(fx.m_Tree.IsEmpty());
  SZKdTreeFaces faces = soup.View();
  const float kBad[] = {NAN, INFINITY, -INFINITY};
  for (float fBad : kBad)
    for (int nField = 0; nField < 6; ++nField) {
      SZRay ray;
      ray.Set(CZVector3(-20, 0.1f, 0.2f), CZVector3(1, 0.01f, 0.02f), 0.0f, 1e30f);
      ray.m_nCullMode = kZCullNone;
      if (nField < 3)
        ray.m_Origin.m_fXYZ[nField] = fBad;
      else
        ray.m_Direction.m_fXYZ[nField - 3] = fBad;
      ray.m_Reciprocal.m_fXYZ[nField % 3] = 1.0f / ray.m_Direction.m_fXYZ[nField % 3];
      SZRay a = ray, b = ray, f = ray;
      SZRayHit ha = {}, hb = {};
      EXPECT_EQ(fx.m_Tree.IntersectNearestFace(a, fx.m_Traversal, &ha), BruteNearest(faces, b, hb))
          << fBad << " " << nField;
      EXPECT_FALSE(fx.m_Tree.IntersectFirstFace(f, fx.m_Traversal, nullptr)) << fBad << " " << nField;
      EXPECT_EQ(a.m_fNearest, ray.m_fNearest);
    }
}

// A fine mesh's walked blocks (face groups, wide nodes) reach the platform as
// random-access hints; a small mesh's do not.
TEST(CZKdTree, LargeTreesAdviseThePlatformOfTheirWalkedBlocks) {
  CZScriptedPlatformServices platform;
  auto grid = [](int n) {
    SZSoup soup;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        CZVector3 a(float(i), float(j), 0.0f), b(float(i + 1), float(j), 0.0f),
            c(float(i + 1), float(j + 1), 0.0f), d(float(i), float(j + 1), 0.0f);
        soup.AddTriangle(a, b, c);
        soup.AddTriangle(a, c, d);
      }
    return soup;
  };
  SZSoup small = grid(20);
  SZTreeFixture fxSmall;
  fxSmall.Build(small);
  ASSERT_FALSE(fxSmall.m_Tree.IsEmpty());
  EXPECT_TRUE(platform.GetAdvisedBlocks().empty());
  SZSoup fine = grid(180);
  SZTreeFixture fx;
  fx.Build(fine);
  ASSERT_FALSE(fx.m_Tree.IsEmpty());
  ASSERT_FALSE(platform.GetAdvisedBlocks().empty());
  for (const auto& block : platform.GetAdvisedBlocks()) {
    EXPECT_NE(block.first, nullptr);
    EXPECT_GE(block.second, size_t(2) << 20);
  }
  // The advised tree answers as before.
  SZRay ray;
  ray.Set(CZVector3(90.25f, 17.5f, 5.0f), CZVector3(0, 0, -1), 0.0f, 100.0f);
  ray.m_nCullMode = kZCullNone;
  SZRayHit hit = {};
  ASSERT_TRUE(fx.m_Tree.IntersectNearestFace(ray, fx.m_Traversal, &hit));
  EXPECT_EQ(ray.m_fNearest, 5.0f);
}

}  // namespace
