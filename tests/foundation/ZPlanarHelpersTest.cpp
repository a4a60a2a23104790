/*
 * Checks the polygon normal and the two point-in-triangle tests, flat and in space. The spatial
 * test projects the triangle along an axis picked from the plane's normal and returns the weights
 * of corners b and c. Edges count as inside, while degenerate triangles and NaN input must be
 * refused. Outputs are preset to values that a correct result would not have, so a write or its
 * absence shows.
 */
#include "ZPlanarHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CZPlane.h"
#include "CZVector2.h"
#include "CZVector3.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(ZNewellNormalTest, Polygons) {
  const CZVector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  CZVector3 n;
  ASSERT_TRUE(ZNewellNormal(4, square, n));
  ExpectVec(n, 0, 0, 1);
  // The same square in reverse order: the winding decides the side the normal points to.
  const CZVector3 clockwise[4] = {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};
  ASSERT_TRUE(ZNewellNormal(4, clockwise, n));
  ExpectVec(n, 0, 0, -1);
  // These corners lie on x + y + z = 1, so the three components are equal.
  const CZVector3 tilted[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ASSERT_TRUE(ZNewellNormal(3, tilted, n));
  float k = 1.0f / std::sqrt(3.0f);
  ExpectVec(n, k, k, k);

  const CZVector3 collinear[3] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
  // On failure the output is still written, with the fallback (0, 0, 1); the 5s prove that it
  // doesn't just keep an old value.
  n.Set(5, 5, 5);
  EXPECT_FALSE(ZNewellNormal(3, collinear, n));
  ExpectVec(n, 0, 0, 1, 0);
  n.Set(5, 5, 5);
  EXPECT_FALSE(ZNewellNormal(0, square, n));
  ExpectVec(n, 0, 0, 1, 0);
  n.Set(5, 5, 5);
  // The count is signed, so a negative one must be refused as well.
  EXPECT_FALSE(ZNewellNormal(-2, square, n));
  ExpectVec(n, 0, 0, 1, 0);
}

TEST(ZPointInTriangle2DTest, EdgesAndCornersAreInside) {
  // Inside means x >= 0, y >= 0 and x + y <= 4: (2, 2) lies on the slanted edge, (2.1, 2) just
  // beyond it.
  const CZVector2 a(0, 0), b(4, 0), c(0, 4);
  struct Case {
    CZVector2 p;
    bool bInside;
  } cases[] = {
      {{1, 1}, true},  {{0, 0}, true},     {{4, 0}, true},     {{0, 4}, true},      {{2, 0}, true},
      {{2, 2}, true},  {{0, 3}, true},     {{2.1f, 2}, false}, {{-0.1f, 1}, false}, {{1, -0.1f}, false},
      {{5, 0}, false}, {{kNaN, 1}, false}, {{1, kNaN}, false},
  };
  // Each point is tried with both windings, which must agree.
  for (const Case& t : cases) {
    EXPECT_EQ(ZPointInTriangle2D(t.p, a, b, c), t.bInside) << t.p[0] << " " << t.p[1];
    // The case with b - a vertical takes the second branch.
    EXPECT_EQ(ZPointInTriangle2D(t.p, a, c, b), t.bInside) << t.p[0] << " " << t.p[1] << " (swapped)";
  }
}

// Each point lies on the line or point the triangle collapses to, so only the missing area can
// exclude it.
TEST(ZPointInTriangle2DTest, DegenerateTrianglesContainNothing) {
  const CZVector2 o(0, 0);
  EXPECT_FALSE(ZPointInTriangle2D(o, o, o, o));
  EXPECT_FALSE(ZPointInTriangle2D(CZVector2(1, 0), o, CZVector2(2, 0), o));                // c = a
  EXPECT_FALSE(ZPointInTriangle2D(CZVector2(1, 1), o, CZVector2(2, 2), CZVector2(3, 3)));  // collinear
  EXPECT_FALSE(ZPointInTriangle2D(CZVector2(0, 1), o, CZVector2(0, 2), CZVector2(0, 3)));  // all on x = 0
  EXPECT_FALSE(ZPointInTriangle2D(CZVector2(0, 0), o, o, CZVector2(1, 0)));                // b = a
}

class ZPointInTriangle3DTest : public ::testing::Test {
 protected:
  // a + u (b - a) + v (c - a) for the right triangle with legs 2 along each axis.
  static bool Test(const CZVector3& p, const CZVector3& normal, int nDrop, float& u, float& v) {
    CZVector3 a, b, c;
    // The two remaining axes in cyclic order: dropping 1 leaves 2 and 0.
    int i1 = (nDrop + 1) % 3, i2 = (nDrop + 2) % 3;
    b[i1] = 2;
    c[i2] = 2;
    // Moves the triangle off the origin along the dropped axis.
    a[nDrop] = b[nDrop] = c[nDrop] = 0.5f;
    CZPlane plane;
    plane.SetPointNormal(a, normal, false);
    return ZPointInTriangle3D(p, a, b, c, plane, u, v);
  }
};

TEST_F(ZPointInTriangle3DTest, WeightsInEachProjection) {
  // The largest component by magnitude is x, then y, then z, and the second is negative. The first
  // two are not the triangle's true normal; they serve to select the projection.
  const CZVector3 normals[3] = {{3, 1, -1}, {0.5f, -2, 1}, {0, 0, 1}};
  for (int d = 0; d < 3; ++d) {
    int i1 = (d + 1) % 3, i2 = (d + 2) % 3;
    auto point = [&](float s, float t) {
      CZVector3 p;
      p[d] = 0.5f;
      p[i1] = s;
      p[i2] = t;
      return p;
    };
    float u = -1, v = -1;
    // With legs of 2 the weights are 0.5 / 2 = 0.25 and 1 / 2 = 0.5, leaving 0.25 for a.
    ASSERT_TRUE(Test(point(0.5f, 1.0f), normals[d], d, u, v)) << d;
    EXPECT_FLOAT_EQ(u, 0.25f);                            // weight of b
    EXPECT_FLOAT_EQ(v, 0.5f);                             // weight of c
    EXPECT_TRUE(Test(point(0, 0), normals[d], d, u, v));  // corners and edges count
    EXPECT_TRUE(Test(point(2, 0), normals[d], d, u, v));
    // The weights add up to exactly 1 on the slanted edge.
    EXPECT_TRUE(Test(point(1, 1), normals[d], d, u, v));
    u = v = -1;
    // Both weights are in range here, but 0.75 + 0.5 exceeds 1. The next two points each make one
    // weight negative.
    EXPECT_FALSE(Test(point(1.5f, 1.0f), normals[d], d, u, v));
    EXPECT_FALSE(Test(point(-0.5f, 1.0f), normals[d], d, u, v));
    EXPECT_FALSE(Test(point(1.0f, -0.5f), normals[d], d, u, v));
    EXPECT_EQ(u, -1.0f);  // nothing written on a miss
    EXPECT_FALSE(Test(point(kNaN, 1.0f), normals[d], d, u, v));
    EXPECT_FALSE(Test(point(0.5f, kNaN), normals[d], d, u, v));
  }
}

TEST_F(ZPointInTriangle3DTest, DegenerateTrianglesAndZeroNormals) {
  // Selects the projection onto the xy plane.
  CZPlane up;
  up.SetPointNormal(CZVector3(), CZVector3(0, 0, 1), false);
  float u = -1, v = -1;
  // Collinear corners: 0 / 0 for a point on their line must not pass as inside.
  const CZVector3 a(0, 0, 0), b(1, 0, 0), c(2, 0, 0);
  EXPECT_FALSE(ZPointInTriangle3D(CZVector3(5, 0, 0), a, b, c, up, u, v));
  EXPECT_FALSE(ZPointInTriangle3D(CZVector3(1, 0, 0), a, b, c, up, u, v));
  EXPECT_FALSE(ZPointInTriangle3D(a, a, a, a, up, u, v));
  // A triangle standing edge-on in the projection chosen by the normal.
  EXPECT_FALSE(ZPointInTriangle3D(CZVector3(0, 0, 1), a, CZVector3(0, 0, 2), CZVector3(2, 0, 2), up, u, v));
  // The triangle above lies in the plane y = 0, so its projection is a mere segment.
  EXPECT_EQ(u, -1.0f);
  CZPlane zero;
  // The point below is inside its triangle, so the refusal can only come from the normal, which
  // favours no axis.
  zero.m_Normal.SetZero();
  EXPECT_FALSE(
      ZPointInTriangle3D(CZVector3(0.2f, 0.2f, 0), a, CZVector3(1, 0, 0), CZVector3(0, 1, 0), zero, u, v));
  CZPlane nan;
  nan.m_Normal.Set(kNaN, kNaN, kNaN);
  EXPECT_FALSE(
      ZPointInTriangle3D(CZVector3(0.2f, 0.2f, 0), a, CZVector3(1, 0, 0), CZVector3(0, 1, 0), nan, u, v));
  // Now the normal is valid and a corner is NaN.
  EXPECT_FALSE(
      ZPointInTriangle3D(CZVector3(0.2f, 0.2f, 0), a, CZVector3(kNaN, 0, 0), CZVector3(0, 1, 0), up, u, v));
}

}  // namespace
