// The planar polygon routines against Boost.Geometry on random star-shaped
// (simple) polygons: inside tests, closest boundary points, segment and
// forward-ray crossings, boundary crossings between two polygons and the
// orientation test. Points near a boundary are left out where float and
// double answers may rightly differ.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "ZPolygonHelpers.h"

namespace bg = boost::geometry;

namespace {

typedef bg::model::d2::point_xy<double> BPoint;
// The ring is also closed by default, so the first point must be repeated at its end.
typedef bg::model::polygon<BPoint, false> BPolygon;  // counter-clockwise
typedef bg::model::linestring<BPoint> BLine;

struct SZRandomPolygon {
  std::vector<CZVector3> m_Points;
  BPolygon m_Polygon;
  BLine m_Boundary;  // closed: the first point again at the end
};

// Corners at sorted random angles and random radii around (cx, cy).
SZRandomPolygon MakePolygon(std::mt19937& rng, float cx, float cy, bool bClockwise) {
  std::uniform_int_distribution<int> count(3, 24);
  std::uniform_real_distribution<float> radius(0.5f, 3.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int n = count(rng);
  std::vector<float> angles(n);
  // Sorting the angles makes the corners go round the centre once, which keeps most edges from
  // crossing. The corners need not surround the centre: angles 0.1, 0.5 and 1.0 all lie to one
  // side of it.
  for (float& a : angles) a = unit(rng) * 6.2831853f;
  std::sort(angles.begin(), angles.end());
  SZRandomPolygon out;
  for (int i = 0; i < n; ++i) {
    float r = radius(rng);
    out.m_Points.emplace_back(cx + r * std::cos(angles[i]), cy + r * std::sin(angles[i]), 0.0f);
  }
  if (bClockwise) std::reverse(out.m_Points.begin(), out.m_Points.end());
  for (const CZVector3& p : out.m_Points) {
    bg::append(out.m_Polygon.outer(), BPoint(p[0], p[1]));
    bg::append(out.m_Boundary, BPoint(p[0], p[1]));
  }
  // Only the Boost shapes repeat the first corner. m_Points stays open, as the tested routines get
  // the corner count without a repeat.
  bg::append(out.m_Polygon.outer(), BPoint(out.m_Points[0][0], out.m_Points[0][1]));
  bg::append(out.m_Boundary, BPoint(out.m_Points[0][0], out.m_Points[0][1]));
  return out;
}

BLine LineOf(const CZVector3& a, const CZVector3& b) {
  BLine line;
  bg::append(line, BPoint(a[0], a[1]));
  bg::append(line, BPoint(b[0], b[1]));
  return line;
}

bool IsSimple(const SZRandomPolygon& polygon) {
  // A clockwise ring is not valid for a polygon type declared counter-clockwise, even when no
  // edges cross. The closed boundary line has no such orientation rule, so it decides in that
  // case.
  return bg::is_valid(polygon.m_Polygon) || bg::is_simple(polygon.m_Boundary);
}

class ZPolygonOracleTest : public ::testing::Test {
 protected:
  // Each test gets a new fixture and so starts from the same seed, whichever tests ran before.
  // Adding or removing a draw changes every polygon and point after it in that test.
  std::mt19937 m_Rng{20240611u};
  std::uniform_real_distribution<float> m_Coord{-4.0f, 4.0f};
};

}  // namespace

TEST_F(ZPolygonOracleTest, InsideTestAndClosestBoundaryPoint) {
  int nCompared = 0;
  for (int k = 0; k < 200; ++k) {
    // Odd rounds reverse the corners, so both turning directions are tested.
    SZRandomPolygon polygon = MakePolygon(m_Rng, 0.0f, 0.0f, k % 2 == 1);
    const int32_t n = static_cast<int32_t>(polygon.m_Points.size());
    for (int j = 0; j < 20; ++j) {
      CZVector3 p(m_Coord(m_Rng), m_Coord(m_Rng), 0.0f);
      BPoint b(p[0], p[1]);
      double dDistance = bg::distance(b, polygon.m_Boundary);
      CZVector3 closest;
      ZClosestPointOnPolygon(p, polygon.m_Points.data(), n, closest);
      EXPECT_NEAR(std::sqrt(p.DistanceSquaredTo(closest)), dDistance, 1e-4);
      // The distance alone would also fit a wrong point on the circle around p, so the point
      // itself must lie on the boundary.
      EXPECT_NEAR(bg::distance(BPoint(closest[0], closest[1]), polygon.m_Boundary), 0.0, 1e-4);
      if (dDistance < 1e-3) continue;
      // The routine returns 0 for inside and 1 for outside, the reverse of a truth value.
      EXPECT_EQ(ZPointInPolygon2D(p, polygon.m_Points.data(), n), bg::within(b, polygon.m_Polygon) ? 0 : 1)
          << "polygon " << k << " point " << p[0] << "," << p[1];
      ++nCompared;
    }
  }
  // There are 200 times 20, or 4000, samples. This bound makes sure that the points skipped near a
  // boundary stay few.
  EXPECT_GT(nCompared, 3000);
}

TEST_F(ZPolygonOracleTest, NearestSegmentCrossingAndForwardRay) {
  for (int k = 0; k < 200; ++k) {
    SZRandomPolygon polygon = MakePolygon(m_Rng, 0.0f, 0.0f, false);
    const int32_t n = static_cast<int32_t>(polygon.m_Points.size());
    for (int j = 0; j < 10; ++j) {
      CZVector3 a(m_Coord(m_Rng), m_Coord(m_Rng), 0.0f), b(m_Coord(m_Rng), m_Coord(m_Rng), 0.0f);
      std::vector<BPoint> crossings;
      bg::intersection(LineOf(a, b), polygon.m_Boundary, crossings);
      CZVector3 point;
      int32_t nCount = 0;
      int nFound = ZIntersectSegmentPolygon(a, b, polygon.m_Points.data(), n, true, true, point, nCount);
      // Without a crossing there is no point to compare, so only the return value is checked.
      if (crossings.empty()) {
        EXPECT_EQ(nFound, 0);
        continue;
      }
      double dBest = 1e30;
      // The routine is to give the crossing nearest to a, so Boost's crossings are reduced to
      // their smallest distance from a.
      for (const BPoint& c : crossings) dBest = std::min(dBest, bg::distance(c, BPoint(a[0], a[1])));
      ASSERT_EQ(nFound, 1);
      EXPECT_NEAR(std::sqrt(a.DistanceSquaredTo(point)), dBest, 1e-3);
    }
    // From inside, every forward ray leaves through the nearest boundary crossing ahead.
    for (int j = 0; j < 10; ++j) {
      // The range from -4 to 4 radians is wider than a full turn, so every direction can occur.
      float fAngle = m_Coord(m_Rng);
      CZVector3 origin(0.05f, -0.05f, 0.0f), direction(std::cos(fAngle), std::sin(fAngle), 0.0f);
      // The origin can lie outside when the corners do not surround the centre. A forward ray
      // might then miss the polygon, so the sample is left out.
      if (ZPointInPolygon2D(origin, polygon.m_Points.data(), n) != 0) continue;
      std::vector<BPoint> crossings;
      // Corners are at most 3 from the centre, so a segment of length 100 ends well outside and
      // must cross the boundary. The direction has unit length, which lets the ray parameter be
      // compared with a distance.
      CZVector3 far = origin + direction * 100.0f;
      bg::intersection(LineOf(origin, far), polygon.m_Boundary, crossings);
      ASSERT_FALSE(crossings.empty());
      double dBest = 1e30;
      for (const BPoint& c : crossings)
        dBest = std::min(dBest, bg::distance(c, BPoint(origin[0], origin[1])));
      // Starts at -1 so that an edge index left unset fails the check below.
      int32_t nEdge = -1;
      double dParam = 0.0;
      float t = ZIntersectRayPolygonForward(origin, direction, polygon.m_Points.data(), n, nEdge, dParam);
      ASSERT_GE(nEdge, 0);
      // Hits within 0.1% of one another count as one, the nearer edge's line winning.
      EXPECT_NEAR(t, dBest, 1e-3 * dBest + 1e-4);
    }
  }
}

TEST_F(ZPolygonOracleTest, BoundariesCrossAndOrientation) {
  int nCrossing = 0, nApart = 0;
  for (int k = 0; k < 400; ++k) {
    SZRandomPolygon p = MakePolygon(m_Rng, 0.0f, 0.0f, false);
    // The second centre lies up to 4 away on each axis and the radii reach 3, so some pairs cross
    // and others do not. Every third q is clockwise.
    SZRandomPolygon q = MakePolygon(m_Rng, m_Coord(m_Rng), m_Coord(m_Rng), k % 3 == 0);
    if (!IsSimple(p) || !IsSimple(q)) continue;
    const int32_t np = static_cast<int32_t>(p.m_Points.size());
    const int32_t nq = static_cast<int32_t>(q.m_Points.size());
    // Compares the boundary lines and not the filled polygons: a small polygon wholly inside a
    // larger one touches no edge of it and counts as apart.
    bool bCross = bg::intersects(p.m_Boundary, q.m_Boundary);
    EXPECT_EQ(ZPolygonsCross2D(p.m_Points.data(), np, q.m_Points.data(), nq), bCross ? 1 : 0) << "pair " << k;
    (bCross ? nCrossing : nApart)++;
    // Boost's area is positive for the counter-clockwise ring it was declared with.
    double dArea = bg::area(q.m_Polygon);
    // Near zero area, rounding can decide the sign, so such rings are left out.
    if (std::fabs(dArea) > 1e-3) {
      // A clockwise ring has a negative area, so false is expected for it however large it is.
      EXPECT_EQ(ZPolygonAreaAtLeast(q.m_Points.data(), nq, 1e-5), dArea > 0.0) << "pair " << k;
    }
  }
  // Both outcomes must occur often, or a routine that gives one constant answer could pass.
  EXPECT_GT(nCrossing, 50);
  EXPECT_GT(nApart, 50);
}
