/*
 * Checks closest points and squared distances for a segment and for the endless line through the
 * same two points. Set works out the delta, midpoint and squared length that go with the end
 * points, and a query returns the squared distance along with the parameter t, 0 at the first
 * point and 1 at the second. CZLine overrides the queries that differ, so its tests call through a
 * CZSegment reference.
 */
#include "CZSegment.h"

#include <gtest/gtest.h>

namespace {

void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(CZSegmentTest, SetDerivesDeltaMidpointAndLength) {
  CZSegment s(CZVector3(1, 2, 3), CZVector3(3, 2, 7));
  ExpectVec(s.m_Delta, 2, 0, 4, 0);
  ExpectVec(s.m_Mid, 2, 2, 5, 0);
  EXPECT_EQ(s.m_fLengthSquared, 20.0f);
  s.Set(CZVector3(), CZVector3(0, 3, 4));
  EXPECT_EQ(s.m_fLengthSquared, 25.0f);
}

TEST(CZSegmentTest, ClosestPointClampsToTheEnds) {
  CZSegment s(CZVector3(0, 0, 0), CZVector3(4, 0, 0));
  struct Case {
    CZVector3 p;
    float t;
    CZVector3 closest;
    float d2;
  } cases[] = {
      {{-2, 1, 0}, 0.0f, {0, 0, 0}, 5.0f},  // before the start
      {{1, 2, 0}, 0.25f, {1, 0, 0}, 4.0f},  // inside
      {{6, 0, 3}, 1.0f, {4, 0, 0}, 13.0f},  // past the end
      {{4, 1, 0}, 1.0f, {4, 0, 0}, 1.0f},   // level with the end
  };
  for (const Case& c : cases) {
    // Starts outside the expected range, so a parameter that was never written cannot pass.
    float t = -1;
    CZVector3 closest;
    EXPECT_FLOAT_EQ(s.GetClosestPoint(c.p, t, closest), c.d2);
    EXPECT_FLOAT_EQ(t, c.t);
    ExpectVec(closest, c.closest[0], c.closest[1], c.closest[2]);
    EXPECT_FLOAT_EQ(s.GetDistanceSquared(c.p), c.d2);
    CZVector3 only;
    s.GetClosestPointOnly(c.p, only);
    EXPECT_EQ(only, closest);
  }
}

TEST(CZSegmentTest, ZeroLengthSegmentAnswersItsPoint) {
  CZSegment s(CZVector3(1, 1, 1), CZVector3(1, 1, 1));
  float t = -1;
  CZVector3 closest;
  EXPECT_FLOAT_EQ(s.GetClosestPoint(CZVector3(1, 3, 1), t, closest), 4.0f);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(closest, CZVector3(1, 1, 1));
  // Two equal points give a line no direction either. It answers like the segment, with t = 0,
  // where dividing by the squared length would give NaN.
  CZLine l(CZVector3(1, 1, 1), CZVector3(1, 1, 1));
  EXPECT_FLOAT_EQ(l.GetClosestPoint(CZVector3(1, 3, 1), t, closest), 4.0f);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(closest, CZVector3(1, 1, 1));
  EXPECT_FLOAT_EQ(l.GetDistanceSquared(CZVector3(2, 3, 1)), 5.0f);
}

TEST(CZLineTest, UnclampedFootButClampedClosestPointOnly) {
  CZLine line(CZVector3(0, 0, 0), CZVector3(2, 0, 0));
  const CZSegment& asSegment = line;  // the overrides are reached through the base
  float t;
  CZVector3 foot;
  // On the line the foot lies at t = 4 / 2 = 2, beyond the second point, so only the offset of 1
  // in y remains. Clamped to (2, 0, 0) the result would be 5.
  EXPECT_FLOAT_EQ(asSegment.GetClosestPoint(CZVector3(4, 1, 0), t, foot), 1.0f);
  EXPECT_FLOAT_EQ(t, 2.0f);
  ExpectVec(foot, 4, 0, 0);
  EXPECT_FLOAT_EQ(asSegment.GetClosestPoint(CZVector3(-3, 0, 2), t, foot), 4.0f);
  EXPECT_FLOAT_EQ(t, -1.5f);
  // With delta (2, 0, 0) the cross product is (0, -8, 6), and 100 / 4 = 25.
  EXPECT_FLOAT_EQ(asSegment.GetDistanceSquared(CZVector3(5, 3, 4)), 25.0f);  // |delta x q|^2 / |delta|^2
  CZVector3 only;
  asSegment.GetClosestPointOnly(CZVector3(4, 1, 0), only);
  ExpectVec(only, 2, 0, 0);  // between the two points, as on a segment
  asSegment.GetClosestPointOnly(CZVector3(-3, 0, 2), only);
  ExpectVec(only, 0, 0, 0);
}

}  // namespace
