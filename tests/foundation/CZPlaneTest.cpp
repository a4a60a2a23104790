/*
 * Checks a plane stored as a normal and an offset m_fD, where points on the plane satisfy
 * dot(normal, p) + m_fD = 0. Projections and intersections are worked out from these two. A line
 * is met on either side of its starting point, a ray only ahead of it.
 */
#include "CZPlane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(CZPlaneTest, SetPointNormal) {
  CZPlane p;
  p.SetPointNormal(CZVector3(1, 1, 2), CZVector3(0, 0, 5), true);
  ExpectVec(p.m_Normal, 0, 0, 1, 0);
  // The offset is -dot(normal, point), so it scales with the normal: -2 for the unit normal, -10
  // for (0, 0, 5).
  EXPECT_EQ(p.m_fD, -2.0f);
  p.SetPointNormal(CZVector3(1, 1, 2), CZVector3(0, 0, 5), false);
  ExpectVec(p.m_Normal, 0, 0, 5, 0);
  EXPECT_EQ(p.m_fD, -10.0f);
}

TEST(CZPlaneTest, Projections) {
  CZPlane p;
  p.SetPointNormal(CZVector3(0, 0, 2), CZVector3(0, 0, 1), false);
  CZVector3 out;
  p.ProjectPoint(CZVector3(3, 4, 7), out);
  ExpectVec(out, 3, 4, 2);
  p.ProjectVector(CZVector3(1, 2, 3), out);
  ExpectVec(out, 1, 2, 0);
  // A tilted plane through the origin: x + y = 0.
  CZPlane t;
  t.SetPointNormal(CZVector3(), CZVector3(1, 1, 0), true);
  // The point lies sqrt(2) from the plane; stepping back along the unit normal subtracts (1, 1,
  // 0).
  t.ProjectPoint(CZVector3(2, 0, 5), out);
  ExpectVec(out, 1, -1, 5);
}

TEST(CZPlaneTest, IntersectLine) {
  CZPlane p;
  p.SetPointNormal(CZVector3(0, 0, 2), CZVector3(0, 0, 1), false);
  // These values must survive the parallel case, since a miss leaves the output untouched.
  CZVector3 out(9, 9, 9);
  EXPECT_FALSE(p.IntersectLine(CZVector3(0, 0, 0), CZVector3(1, 1, 0), out));
  ExpectVec(out, 9, 9, 9, 0);
  ASSERT_TRUE(p.IntersectLine(CZVector3(1, 0, 5), CZVector3(1, 0, 1), out));  // behind the point too
  // From z = 5 with a step of 1 in z, the plane z = 2 is reached at t = -3, so x = 1 - 3.
  ExpectVec(out, -2, 0, 2);
}

TEST(CZPlaneTest, IntersectRayOnlyTowardsThePlane) {
  CZPlane p;  // z = 0
  p.SetPointNormal(CZVector3(), CZVector3(0, 0, 1), false);
  CZVector3 hit;
  float fAngle = -1.0f;
  // From above at 30 degrees to the plane.
  ASSERT_TRUE(p.IntersectRay(CZVector3(0, 0, 3), CZVector3(std::sqrt(3.0f), 0, -1), hit, &fAngle));
  ExpectVec(hit, 3 * std::sqrt(3.0f), 0, 0, 1e-5f);
  EXPECT_NEAR(fAngle, kPi / 6, 1e-6);
  // From below, moving up.
  ASSERT_TRUE(p.IntersectRay(CZVector3(1, 1, -2), CZVector3(0, 1, 1), hit, &fAngle));
  ExpectVec(hit, 1, 3, 0);
  EXPECT_NEAR(fAngle, kPi / 4, 1e-6);
  // Without an angle output.
  ASSERT_TRUE(p.IntersectRay(CZVector3(0, 0, 1), CZVector3(0, 0, -2), hit));
  ExpectVec(hit, 0, 0, 0);

  // Moving away, or parallel: false and angle 0.
  struct Case {
    CZVector3 o, v;
  } misses[] = {
      {{0, 0, 3}, {0, 0, 1}}, {{0, 0, -3}, {1, 0, -1}}, {{0, 0, 3}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}};
  for (const Case& c : misses) {
    // Any nonzero start will do: it shows that a miss writes 0 to the angle.
    fAngle = 5.0f;
    EXPECT_FALSE(p.IntersectRay(c.o, c.v, hit, &fAngle));
    EXPECT_EQ(fAngle, 0.0f);
  }
  // An origin on the plane moving off it hits at once.
  ASSERT_TRUE(p.IntersectRay(CZVector3(2, 0, 0), CZVector3(1, 0, 1), hit, &fAngle));
  ExpectVec(hit, 2, 0, 0);
}

}  // namespace
