#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ZPolygonHelpers.h"

namespace {

const CZVector3 kSquare[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};

TEST(ZPolygonHelpers, PointInPolygonClassifiesInsideOutsideAndBoundary) {
  struct Case {
    CZVector3 p;
    int nExpected;
  } cases[] = {
      {{1, 1, 0}, 0}, {{3, 1, 0}, 1}, {{-1, 1, 0}, 1}, {{1, 3, 0}, 1}, {{2, 2, 0}, 2},  // a vertex
      {{1, 0, 0}, 2},  // interior of a horizontal edge
      {{2, 1, 0}, 2},  // interior of a vertical edge
      {{1, 1, 9}, 0},  // z is ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZPointInPolygon2D(c.p, kSquare, 4), c.nExpected) << c.p[0] << "," << c.p[1];
  EXPECT_EQ(ZPointInPolygon2D(CZVector3(0, 0, 0), kSquare, 0), 3);
}

TEST(ZPolygonHelpers, PointInConcavePolygon) {
  // L shape: the notch (1.5, 1.5) is outside.
  const CZVector3 l[6] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  EXPECT_EQ(ZPointInPolygon2D(CZVector3(1.5f, 1.5f, 0), l, 6), 1);
  EXPECT_EQ(ZPointInPolygon2D(CZVector3(0.5f, 1.5f, 0), l, 6), 0);
  EXPECT_EQ(ZPointInPolygon2D(CZVector3(1.5f, 0.5f, 0), l, 6), 0);
}

TEST(ZPolygonHelpers, ReflexCornerFollowsOrientation) {
  CZVector2 a(0, 0), p(1, 0), b(1, 1);  // a left turn at p
  EXPECT_FALSE(ZIsReflexCorner2D(p, a, b, false));
  EXPECT_TRUE(ZIsReflexCorner2D(p, a, b, true));
  EXPECT_TRUE(ZIsReflexCorner2D(p, a, CZVector2(2, 0), false));  // straight: degenerate
}

TEST(ZPolygonHelpers, RaySegmentCrossingAndCollinearCases) {
  double t, s;
  // Crossing: ray from origin along +x hits the vertical segment x = 2 at its middle.
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(2, 0, 0), CZVector3(4, -1, 0),
                                   CZVector3(4, 1, 0), t, s),
            1);
  EXPECT_DOUBLE_EQ(t, 2.0);  // in units of the direction
  EXPECT_DOUBLE_EQ(s, 0.5);
  // Collinear, ahead: t at the nearer end; s names that end.
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(5, 0, 0),
                                   CZVector3(3, 0, 0), t, s),
            2);
  EXPECT_DOUBLE_EQ(t, 3.0);
  EXPECT_DOUBLE_EQ(s, 1.0);
  // Collinear, origin inside: t = 0 and s where the origin lies.
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(1, 0, 0), CZVector3(1, 0, 0), CZVector3(0, 0, 0),
                                   CZVector3(4, 0, 0), t, s),
            2);
  EXPECT_DOUBLE_EQ(t, 0.0);
  EXPECT_DOUBLE_EQ(s, 0.25);
  // Collinear, behind.
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(-5, 0, 0),
                                   CZVector3(-3, 0, 0), t, s),
            1);
  EXPECT_DOUBLE_EQ(t, -3.0);
  // Parallel and off the line; zero direction; degenerate segment.
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(0, 1, 0),
                                   CZVector3(3, 1, 0), t, s),
            0);
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(0, 0, 0), CZVector3(0, 1, 0),
                                   CZVector3(3, 1, 0), t, s),
            0);
  EXPECT_EQ(ZIntersectRaySegment2D(CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(3, 1, 0),
                                   CZVector3(3, 1, 0), t, s),
            0);
}

TEST(ZPolygonHelpers, SegmentsCrossInsideBothRanges) {
  double s = -1, t = -1;
  EXPECT_EQ(ZIntersectSegments2D(CZVector3(0, 0, 0), CZVector3(4, 0, 0), CZVector3(1, -1, 0),
                                 CZVector3(1, 3, 0), s, t),
            1);
  EXPECT_DOUBLE_EQ(s, 0.25);
  EXPECT_DOUBLE_EQ(t, 0.25);
  EXPECT_EQ(ZIntersectSegments2D(CZVector3(0, 0, 0), CZVector3(4, 0, 0), CZVector3(5, -1, 0),
                                 CZVector3(5, 3, 0), s, t),
            0);
  EXPECT_EQ(ZIntersectSegments2D(CZVector3(0, 0, 0), CZVector3(4, 0, 0), CZVector3(0, 0, 0),
                                 CZVector3(4, 0, 0), s, t),
            0);  // parallel
}

TEST(ZPolygonHelpers, SegmentPolygonHonoursEndsAndNearest) {
  CZVector3 point;
  int32_t nCount = 0;
  // Through the square along y = 1: crosses x = 2 and x = 0.
  ASSERT_EQ(ZIntersectSegmentPolygon(CZVector3(3, 1, 5), CZVector3(-1, 1, 5), kSquare, 4, true, false, point,
                                     nCount),
            1);
  EXPECT_EQ(nCount, 2);
  EXPECT_FLOAT_EQ(point[0], 2.0f);
  EXPECT_FLOAT_EQ(point[2], 5.0f);  // A + s (B - A) in 3D
  // Without the nearest flag, the first counted crossing (edge 1 at x = 2) ends the search.
  ASSERT_EQ(ZIntersectSegmentPolygon(CZVector3(-1, 1, 0), CZVector3(3, 1, 0), kSquare, 4, false, false, point,
                                     nCount),
            1);
  EXPECT_EQ(nCount, 1);
  EXPECT_FLOAT_EQ(point[0], 2.0f);
  // Ending exactly on the edge counts only with the ends flag.
  EXPECT_EQ(ZIntersectSegmentPolygon(CZVector3(1, 1, 0), CZVector3(2, 1, 0), kSquare, 4, true, false, point,
                                     nCount),
            0);
  EXPECT_EQ(
      ZIntersectSegmentPolygon(CZVector3(1, 1, 0), CZVector3(2, 1, 0), kSquare, 4, true, true, point, nCount),
      1);
  // Lying along an edge: parallel, ignored.
  EXPECT_EQ(ZIntersectSegmentPolygon(CZVector3(0.5f, 0, 0), CZVector3(1.5f, 0, 0), kSquare, 4, true, true,
                                     point, nCount),
            0);
  EXPECT_EQ(
      ZIntersectSegmentPolygon(CZVector3(0, 0, 0), CZVector3(1, 1, 0), kSquare, 1, true, true, point, nCount),
      0);
}

TEST(ZPolygonHelpers, PolygonsCross) {
  const CZVector3 shifted[4] = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  const CZVector3 inner[4] = {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {0.5f, 1.5f, 0}};
  EXPECT_EQ(ZPolygonsCross2D(kSquare, 4, shifted, 4), 1);
  EXPECT_EQ(ZPolygonsCross2D(kSquare, 4, inner, 4), 0);
  EXPECT_EQ(ZPolygonsCross2D(kSquare, 1, shifted, 4), 0);
}

TEST(ZPolygonHelpers, RayPolygonSelection) {
  int32_t nEdge;
  double dParam;
  // From the centre along +x: forward picks the hit ahead (edge 1 at t = 1); the hit
  // behind on edge 3 is t = -1.
  float t = ZIntersectRayPolygonForward(CZVector3(1, 1, 0), CZVector3(1, 0, 0), kSquare, 4, nEdge, dParam);
  EXPECT_EQ(nEdge, 1);
  EXPECT_FLOAT_EQ(t, 1.0f);
  EXPECT_DOUBLE_EQ(dParam, 0.5);
  // From outside to the left, the forward choice is the nearer hit ahead (edge 3).
  t = ZIntersectRayPolygonForward(CZVector3(-1, 1, 0), CZVector3(1, 0, 0), kSquare, 4, nEdge, dParam);
  EXPECT_EQ(nEdge, 3);
  EXPECT_FLOAT_EQ(t, 1.0f);
  // Pointing away: forward keeps the nearest of the hits behind (edge 1, t = -1);
  // nearest in both directions also picks edge 1.
  t = ZIntersectRayPolygonForward(CZVector3(3, 1, 0), CZVector3(1, 0, 0), kSquare, 4, nEdge, dParam);
  EXPECT_EQ(nEdge, 1);
  EXPECT_FLOAT_EQ(t, -1.0f);
  t = ZIntersectRayPolygonNearest(CZVector3(1.5f, 1, 0), CZVector3(1, 0, 0), kSquare, 4, nEdge, dParam);
  EXPECT_EQ(nEdge, 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  t = ZIntersectRayPolygonNearest(CZVector3(0, 0, 0), CZVector3(1, 0, 0), kSquare, 1, nEdge, dParam);
  EXPECT_EQ(nEdge, -1);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(dParam, DBL_MAX);
}

TEST(ZPolygonHelpers, AreaReverseCentroid) {
  // The square's area is 4: four times it is 16 >= x^2 for x <= 4.
  EXPECT_TRUE(ZPolygonAreaAtLeast(kSquare, 4, 4.0));
  EXPECT_FALSE(ZPolygonAreaAtLeast(kSquare, 4, 4.01));
  EXPECT_FALSE(ZPolygonAreaAtLeast(kSquare, 0, 0.0));
  CZVector3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  EXPECT_EQ(ZReversePoints(pts, 5), 2);
  EXPECT_EQ(pts[0][0], 4.0f);
  EXPECT_EQ(pts[2][0], 2.0f);
  EXPECT_EQ(pts[4][0], 0.0f);
  CZVector3 c(9, 9, 9);
  ZComputeCentroid(4, kSquare, c);
  EXPECT_EQ(c, CZVector3(1, 1, 0));
  ZComputeCentroid(0, kSquare, c);
  EXPECT_EQ(c, CZVector3(0, 0, 0));
}

TEST(ZPolygonHelpers, DirectionInCorner) {
  // Corner 0 of the square spans from +x (to point 1) to +y (to point 3).
  EXPECT_TRUE(ZIsDirectionInCorner(kSquare, 4, 0, CZVector2(1, 1)));
  EXPECT_TRUE(ZIsDirectionInCorner(kSquare, 4, 0, CZVector2(1, 0)));
  EXPECT_FALSE(ZIsDirectionInCorner(kSquare, 4, 0, CZVector2(-1, -1)));
  EXPECT_FALSE(ZIsDirectionInCorner(kSquare, 0, 0, CZVector2(1, 1)));
}

TEST(ZPolygonHelpers, ClosestPointOnPolygonAndTriangle) {
  CZVector3 closest;
  ZClosestPointOnPolygon(CZVector3(3, 1, 0), kSquare, 4, closest);
  EXPECT_EQ(closest, CZVector3(2, 1, 0));
  ZClosestPointOnPolygon(CZVector3(3, 1, 0), kSquare, 0, closest);
  EXPECT_EQ(closest, CZVector3(3, 1, 0));
  // One named edge, nearer edges ignored; the last edge closes the polygon.
  struct EdgeCase {
    CZVector3 p;
    int32_t nEdge;
    CZVector3 expected;
  } edges[] = {
      {{3, 1, 0}, 0, {2, 0, 0}},  // beyond the edge's end: its end point
      {{1, -1, 0}, 0, {1, 0, 0}}, {{3, 1, 0}, 1, {2, 1, 0}},
      {{-1, 1, 0}, 3, {0, 1, 0}},  // from point 3 back to point 0
      {{3, 1, 0}, 4, {3, 1, 0}},   // no such edge: the point itself
      {{3, 1, 0}, -1, {3, 1, 0}},
  };
  for (const EdgeCase& c : edges) {
    ZClosestPointOnPolygonEdge(c.p, kSquare, 4, c.nEdge, closest);
    EXPECT_EQ(closest, c.expected) << "edge " << c.nEdge;
  }
  ZClosestPointOnPolygonEdge(CZVector3(3, 1, 0), kSquare, 0, 0, closest);
  EXPECT_EQ(closest, CZVector3(3, 1, 0));

  CZVector3 c0(0, 0, 0), c1(2, 0, 0), c2(0, 2, 0), n(0, 0, 1);
  float u, v;
  // Above the interior: distance is the height, (u, v) from the foot.
  EXPECT_NEAR(ZClosestPointOnTriangle(CZVector3(0.5f, 0.5f, 3), c0, c1, c2, n, u, v), 9.0f, 1e-5f);
  EXPECT_NEAR(u, 0.25f, 1e-6f);
  EXPECT_NEAR(v, 0.25f, 1e-6f);
  // Beyond the hypotenuse: the edge c1-c2 wins, (u, v) = (1 - t, t).
  EXPECT_NEAR(ZClosestPointOnTriangle(CZVector3(2, 2, 0), c0, c1, c2, n, u, v), 2.0f, 1e-5f);
  EXPECT_NEAR(u, 0.5f, 1e-6f);
  EXPECT_NEAR(v, 0.5f, 1e-6f);
  // Below c0's edge c2-c0 side: (0, 1 - t).
  EXPECT_NEAR(ZClosestPointOnTriangle(CZVector3(-1, 1, 0), c0, c1, c2, n, u, v), 1.0f, 1e-5f);
  EXPECT_NEAR(u, 0.0f, 1e-6f);
  EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(ZPolygonHelpers, FlattenGivesOrientationSeenFromTheNormal) {
  // The square lies in the x-z plane; seen from -y (x right, z up) it runs up, right,
  // down: clockwise.
  const CZVector3 pts[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
  CZVector2 out[4];
  bool bClockwise = false;
  ZFlattenPolygon(4, pts, CZVector3(0, -1, 0), out, bClockwise);
  EXPECT_TRUE(bClockwise);
  ZFlattenPolygon(4, pts, CZVector3(0, 1, 0), out, bClockwise);
  EXPECT_FALSE(bClockwise);
  // Flattening keeps distances.
  EXPECT_NEAR((out[2] - out[0]).Length(), std::sqrt(2.0f), 1e-5f);
}

SZRay MakeRay(const CZVector3& o, const CZVector3& d) {
  SZRay ray;
  ray.Set(o, d, 0.0f, 100.0f);
  return ray;
}

TEST(ZPolygonHelpers, RayTriangleMollerTrumbore) {
  CZVector3 c0(0, 0, 0), c1(1, 0, 0), c2(0, 1, 0);
  SZRay ray = MakeRay(CZVector3(0.25f, 0.5f, 2), CZVector3(0, 0, -2));  // not unit length
  SZRayHit hit = {};
  ASSERT_TRUE(ZIntersectRayTriangle(ray, c0, c1, c2, &hit));
  EXPECT_FLOAT_EQ(ray.m_fNearest, 1.0f);  // in units of the direction
  EXPECT_FLOAT_EQ(hit.m_fU, 0.25f);
  EXPECT_FLOAT_EQ(hit.m_fV, 0.5f);
  // A farther triangle no longer hits once the nearest distance shrank.
  EXPECT_FALSE(ZIntersectRayTriangle(ray, c0 - CZVector3(0, 0, 1), c1 - CZVector3(0, 0, 1),
                                     c2 - CZVector3(0, 0, 1), &hit));
  // Without a hit record the ray is left alone.
  SZRay ray2 = MakeRay(CZVector3(0.25f, 0.25f, 2), CZVector3(0, 0, -1));
  EXPECT_TRUE(ZIntersectRayTriangle(ray2, c0, c1, c2, nullptr));
  EXPECT_EQ(ray2.m_fNearest, 100.0f);
  // Outside (u + v > 1), parallel, behind the origin.
  EXPECT_FALSE(ZIntersectRayTriangle(ray2 = MakeRay(CZVector3(0.6f, 0.6f, 2), CZVector3(0, 0, -1)), c0, c1,
                                     c2, nullptr));
  EXPECT_FALSE(ZIntersectRayTriangle(ray2 = MakeRay(CZVector3(0.2f, 0.2f, 2), CZVector3(1, 0, 0)), c0, c1, c2,
                                     nullptr));
  EXPECT_FALSE(ZIntersectRayTriangle(ray2 = MakeRay(CZVector3(0.2f, 0.2f, 2), CZVector3(0, 0, 1)), c0, c1, c2,
                                     nullptr));
}

TEST(ZPolygonHelpers, EarTestRejectsReflexPointInside) {
  // Arrow-head polygon: corner 2 (1, 0.5) is reflex and lies inside triangle (1, 0, 3)? No:
  // corner 0's triangle (3, 0, 1) = ((0, 2), (0, 0), (2, 0)) contains (0.5, 0.5).
  const CZVector2 q[4] = {{0, 0}, {2, 0}, {0.5f, 0.5f}, {0, 2}};
  SZPolygonNode nodes[4];
  for (int i = 0; i < 4; ++i) {
    nodes[i].m_nIndex = i;
    nodes[i].m_pPrev = &nodes[(i + 3) % 4];
    nodes[i].m_pNext = &nodes[(i + 1) % 4];
  }
  SZPolygonNode reflex = {2, &reflex, &reflex};
  ASSERT_TRUE(ZIsReflexCorner2D(q[2], q[1], q[3], false));
  EXPECT_FALSE(ZIsEar2D(q, &nodes[0], &reflex, false));
  EXPECT_TRUE(ZIsEar2D(q, &nodes[1], &reflex, false));   // the reflex vertex is its neighbour
  EXPECT_FALSE(ZIsEar2D(q, &nodes[2], &reflex, false));  // reflex itself
  EXPECT_TRUE(ZIsEar2D(q, &nodes[0], nullptr, false));
}

}  // namespace
