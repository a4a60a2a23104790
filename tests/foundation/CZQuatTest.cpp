/*
 * Checks quaternion arithmetic against hand-worked values and against plain double-precision
 * matrices from zoracle. Components are given in the order w, x, y, z, and a rotation by an angle
 * carries the cosine and sine of half that angle. ExpectQuat compares the four components, so the
 * sign of the whole quaternion counts; ExpectRotation goes through GetMatrix, where q and -q pass
 * alike, and serves wherever a method is free to return either sign. Each test builds its own
 * values and shares no state with the others.
 */
#include "CZQuat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZOStream.h"
#include "CZVector3.h"
#include "ZMathsOracle.h"

namespace {

constexpr double kPi = 3.141592653589793;

void ExpectQuat(const CZQuat& q, double w, double x, double y, double z, double tol = 1e-6) {
  EXPECT_NEAR(q.m_fW, w, tol);
  EXPECT_NEAR(q.m_fX, x, tol);
  EXPECT_NEAR(q.m_fY, y, tol);
  EXPECT_NEAR(q.m_fZ, z, tol);
}

void ExpectMatrix(const CZMatrix3& m, const double r[3][3], double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m_fM[i][j], r[i][j], tol) << i << "," << j;
}

// The rotation a quaternion stands for, compared as a matrix (q and -q agree).
void ExpectRotation(const CZQuat& q, const double r[3][3], double tol) {
  CZMatrix3 m;
  q.GetMatrix(m);
  ExpectMatrix(m, r, tol);
}

TEST(CZQuatTest, HamiltonProduct) {
  double out[4];
  ZQuatProduct(0, 1, 0, 0, 0, 0, 1, 0, out);  // i j = k
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[3], 1.0);
  ZQuatProduct(0, 0, 1, 0, 0, 1, 0, 0, out);  // j i = -k
  EXPECT_EQ(out[3], -1.0);
  // Worked by hand: w = 5 - 12 - 21 - 32 = -60 and x = 6 + 10 + 24 - 28 = 12. With every component
  // non-zero, one wrong sign in any term shows.
  ZQuatProduct(1, 2, 3, 4, 5, 6, 7, 8, out);
  EXPECT_EQ(out[0], -60.0);
  EXPECT_EQ(out[1], 12.0);
  EXPECT_EQ(out[2], 30.0);
  EXPECT_EQ(out[3], 24.0);
}

TEST(CZQuatTest, Normalize) {
  CZQuat a(0.6f, 0.8f, 0, 0);
  a.Normalize();
  EXPECT_TRUE(a.Equals(CZQuat(0.6f, 0.8f, 0, 0)));
  CZQuat b(0, 2, 0, 0);
  b.Normalize();
  EXPECT_TRUE(b.Equals(CZQuat(0, 1, 0, 0)));
  // A zero quaternion has no direction to keep, so it becomes the identity instead of being
  // divided by a zero length.
  CZQuat c(0, 0, 0, 0);
  c.Normalize();
  EXPECT_TRUE(c.IsIdentity());
  // The literal is the float just above 1, and the result is compared exactly: an error of one
  // rounding step in the length must still be corrected.
  CZQuat d(1.0000001f, 0, 0, 0);
  d.Normalize();
  EXPECT_EQ(d.m_fW, 1.0f);
}

// The zero-length fallback must not swallow bad input. NaN fails every ordered comparison, so a
// check written as "length above zero, else identity" would turn it into a valid-looking rotation.
TEST(CZQuatTest, NormalizeKeepsNaNComponentsNaN) {
  const float fNaN = std::nanf("");
  CZQuat w(fNaN, 0, 0, 0);
  w.Normalize();
  EXPECT_TRUE(std::isnan(w.m_fW));
  CZQuat x(0.5f, fNaN, 0, 0);
  x.Normalize();
  EXPECT_TRUE(std::isnan(x.m_fX));
}

TEST(CZQuatTest, AxisAngle) {
  CZQuat q;
  // The axis has length 2 on purpose: it must be normalised first, or the z component would not
  // come out as sin(45 degrees) = 0.7071.
  q.SetAxisAngle(CZVector3(0, 0, 2), static_cast<float>(kPi / 2));
  ExpectQuat(q, std::cos(kPi / 4), 0, 0, std::sin(kPi / 4));
  CZVector3 axis;
  float fAngle;
  q.GetAxisAngle(axis, fAngle);
  EXPECT_NEAR(fAngle, kPi / 2, 1e-6);
  EXPECT_TRUE(axis.IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
  // A zero axis gives the identity whatever the angle. Reading the identity back gives a zero axis
  // and angle 0, both exact, as no axis can be recovered from it.
  q.SetAxisAngleXYZ(0, 0, 0, 1.0f);
  EXPECT_TRUE(q.IsIdentity());
  q.GetAxisAngle(axis, fAngle);
  EXPECT_EQ(axis, CZVector3());
  EXPECT_EQ(fAngle, 0.0f);
}

TEST(CZQuatTest, EulerAndMatrixAgainstElementaryRotations) {
  // The fixed seed makes the 200 angle triples the same on every run, so a failure can be
  // repeated.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> angle(-3.14f, 3.14f);
  for (int i = 0; i < 200; ++i) {
    float x = angle(rng), y = angle(rng), z = angle(rng);
    double r[3][3];
    zoracle::EulerMatrix(x, y, z, r);
    CZQuat q;
    q.SetEuler(x, y, z);
    ExpectRotation(q, r, 1e-6);
    CZMatrix3 m;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) m.m_fM[a][b] = static_cast<float>(r[a][b]);
    CZQuat fromMatrix;
    fromMatrix.SetMatrix(m);
    // SetMatrix may return either of the two quaternions for this rotation, so the result is
    // compared as a matrix and not with q.
    ExpectRotation(fromMatrix, r, 1e-6);
  }
}

TEST(CZQuatTest, SetMatrixHalfTurnsTakeTheirBranches) {
  struct Case {
    float d[3];
    double w, x, y, z;
  } cases[] = {
      {{1, -1, -1}, 0, 1, 0, 0},
      {{-1, 1, -1}, 0, 0, 1, 0},
      {{-1, -1, 1}, 0, 0, 0, 1},
      {{1, 1, 1}, 1, 0, 0, 0},
  };
  // For the three half turns the trace is -1, so w = sqrt(trace + 1) / 2 = 0 and the other
  // components cannot be found by dividing by w. Each case needs the branch of its largest
  // diagonal entry. Only the diagonal is set here, so the test relies on a new CZMatrix3 having
  // zeros elsewhere.
  for (const Case& c : cases) {
    CZMatrix3 m;
    for (int i = 0; i < 3; ++i) m.m_fM[i][i] = c.d[i];
    CZQuat q;
    q.SetMatrix(m);
    ExpectQuat(q, c.w, c.x, c.y, c.z, 0.0);
  }
}

TEST(CZQuatTest, GetMatrixAndRotateVector) {
  CZQuat q;
  q.SetAxisAngleXYZ(0, 0, 1, static_cast<float>(kPi / 2));
  CZMatrix3 m;
  q.GetMatrix(m);
  const double r[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  ExpectMatrix(m, r, 1e-6);
  CZVector3 v;
  q.RotateVector(CZVector3(1, 2, 3), v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(-2, 1, 3), 1e-6f));
  // A second quarter turn about +Z takes (x, y) to (-y, x) again: (-2, 1) becomes (-1, -2). Source
  // and target are one vector, so no component may be overwritten while it is still needed.
  q.RotateVectorInPlace(v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(-1, -2, 3), 1e-6f));
  // The quaternion as stored: a non-unit one scales by its squared length.
  CZQuat(2, 0, 0, 0).RotateVector(CZVector3(1, 0, 0), v);
  EXPECT_EQ(v, CZVector3(4, 0, 0));
}

TEST(CZQuatTest, ProductsComposeLikeMatrices) {
  double ra[3][3], rb[3][3], rab[3][3], rabt[3][3], rbt[3][3];
  zoracle::AxisAngleMatrix(1, 0, 0, 0.7, ra);
  zoracle::AxisAngleMatrix(0, 0.6, 0.8, -1.2, rb);
  zoracle::Mul3(ra, rb, rab);
  // Turning back by the same angle about the same axis is the inverse, so rabt is ra times the
  // inverse of rb.
  zoracle::AxisAngleMatrix(0, 0.6, 0.8, 1.2, rbt);
  zoracle::Mul3(ra, rbt, rabt);
  CZQuat a, b;
  a.SetAxisAngleXYZ(1, 0, 0, 0.7f);
  b.SetAxisAngleXYZ(0, 0.6f, 0.8f, -1.2f);
  CZQuat q;
  q.SetProduct(a, b);
  ExpectRotation(q, rab, 1e-6);
  q = a;
  q.Multiply(b);
  ExpectRotation(q, rab, 1e-6);
  // PreMultiply puts its argument on the left, so starting from b gives the same a b that Multiply
  // gives starting from a.
  q = b;
  q.PreMultiply(a);
  ExpectRotation(q, rab, 1e-6);
  q.SetProductInverse(a, b);
  ExpectRotation(q, rabt, 1e-6);
  q = a;
  q.MultiplyInverse(b);
  ExpectRotation(q, rabt, 1e-6);
}

TEST(CZQuatTest, EqualityAndCompare) {
  CZQuat a(1, 0, 0, 0), b(0.9f, 0.1f, 0, 0);
  EXPECT_FALSE(a.EqualsWithin(b, 0.0f));
  // The tolerance applies to each component: w and x both differ by 0.1 and pass at 0.11, though
  // the straight-line distance is about 0.141.
  EXPECT_TRUE(a.EqualsWithin(b, 0.11f));
  EXPECT_FALSE(a.EqualsWithin(b, 0.05f));
  EXPECT_EQ(a.Compare(b), -1);  // both w positive: the larger w sorts first
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_EQ(CZQuat(0.9f, 0.2f, 0, 0).Compare(CZQuat(0.9f, 0.3f, 0, 0)), -1);  // then x in plain order
  // No component pair of one sign: compare magnitudes.
  EXPECT_EQ(CZQuat(0.5f, 0, 0, 0).Compare(CZQuat(-0.7f, 0, 0, 0)), 1);
  EXPECT_EQ(CZQuat(0, 0.5f, 0, 0).Compare(CZQuat(0, -0.3f, 0, 0)), 1);
}

TEST(CZQuatTest, PowerExpAndLog) {
  CZQuat q, p;
  q.SetAxisAngleXYZ(0, 0, 1, static_cast<float>(kPi / 2));
  // The power scales the angle: 90 degrees to the power 0.5 is 45 degrees, which stores the cosine
  // and sine of pi / 8.
  p.SetPower(q, 0.5f);
  ExpectQuat(p, std::cos(kPi / 8), 0, 0, std::sin(kPi / 8));
  p.SetPower(q, 2.0f);
  ExpectQuat(p, 0, 0, 0, 1);
  p.SetPower(CZQuat(), 0.3f);
  EXPECT_TRUE(p.IsIdentity());

  CZQuat l;
  l.SetLog(q);  // (0, axis angle / 2)
  ExpectQuat(l, 0, 0, 0, kPi / 4);
  CZQuat e;
  e.SetExp(l);
  EXPECT_TRUE(e.EqualsWithin(q, 1e-6f));
  // The two ends where the sine is 0: the identity has no axis, so its logarithm is all zeros, and
  // the exponential of all zeros must lead back to the identity without a division by zero.
  l.SetLog(CZQuat());
  EXPECT_TRUE(l.Equals(CZQuat(0, 0, 0, 0)));
  e.SetExp(CZQuat(0, 0, 0, 0));
  EXPECT_TRUE(e.IsIdentity());
}

TEST(CZQuatTest, SlerpHalfway) {
  CZQuat q0, q1, q;
  q1.SetAxisAngleXYZ(0, 0, 1, static_cast<float>(kPi / 2));
  q.SetSlerp(q0, q1, 0.5f, true);
  ExpectQuat(q, std::cos(kPi / 8), 0, 0, std::sin(kPi / 8));
  q.SetSlerp(q0, q1, 0.0f, true);
  EXPECT_TRUE(q.EqualsWithin(q0, 1e-6f));
  q.SetSlerp(q0, q1, 1.0f, true);
  EXPECT_TRUE(q.EqualsWithin(q1, 1e-6f));
}

TEST(CZQuatTest, SlerpShortestPathFlipsTheOtherHemisphere) {
  CZQuat q0, q1;
  q1.SetAxisAngleXYZ(0, 0, 1, static_cast<float>(kPi / 2));
  q1.Set(-q1.m_fW, -q1.m_fX, -q1.m_fY, -q1.m_fZ);  // the same rotation, the far sign
  CZQuat q;
  CZVector3 v;
  q.SetSlerp(q0, q1, 0.5f, true);
  q.RotateVector(CZVector3(1, 0, 0), v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(0.70710678f, 0.70710678f, 0), 1e-6f));  // +45 degrees
  // Without the flip the two lie 135 degrees apart as four-component vectors. Halfway is 67.5
  // degrees, and as a quaternion holds half the angle, the vector turns by 135.
  q.SetSlerp(q0, q1, 0.5f, false);
  q.RotateVector(CZVector3(1, 0, 0), v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(-0.70710678f, -0.70710678f, 0), 1e-6f));  // the long way: -135
}

TEST(CZQuatTest, SlerpFallsBackToLinearBlend) {
  CZQuat q0;
  q0.SetAxisAngleXYZ(1, 2, 3, 0.8f);
  CZQuat q;
  q.SetSlerp(q0, q0, 0.3f, true);
  EXPECT_TRUE(q.EqualsWithin(q0, 1e-7f));
  // Nearly equal: sin of the angle below 1e-5, the blend q0 (1 - t) + q1 t.
  CZQuat a(1, 0, 0, 0), b;
  b.SetAxisAngleXYZ(0, 0, 1, 2e-6f);
  q.SetSlerp(a, b, 0.5f, true);
  EXPECT_FALSE(std::isnan(q.m_fW));
  // The tight tolerance matters: with the default 1e-6 a z of 0 would pass as well as the expected
  // 0.5e-6.
  ExpectQuat(q, 1.0, 0, 0, 0.5e-6, 1e-9);
  // Opposite signs without the shortest path: the angle is pi (sine 0), the blend
  // at t = 0.25 is q0 / 2, normalised back to q0; at 0.5 it vanishes and gives the identity.
  CZQuat half(0, 1, 0, 0), neg(0, -1, 0, 0);
  q.SetSlerp(half, neg, 0.25f, false);
  EXPECT_TRUE(q.Equals(half));
  q.SetSlerp(half, neg, 0.5f, false);
  EXPECT_TRUE(q.IsIdentity());
}

TEST(CZQuatTest, Squad) {
  CZQuat q0, q1;
  q1.SetAxisAngleXYZ(0, 1, 0, 1.0f);
  CZQuat q;
  // The first and last quaternions are the ends and the middle two the inner points that shape the
  // curve. At t = 0 and t = 1 only the ends may count.
  q.SetSquad(q0, q0, q1, q1, 0.0f);
  EXPECT_TRUE(q.EqualsWithin(q0, 1e-6f));
  q.SetSquad(q0, q0, q1, q1, 1.0f);
  EXPECT_TRUE(q.EqualsWithin(q1, 1e-6f));
  q.SetSquad(q0, q0, q1, q1, 0.5f);  // inner points on the arc: the midpoint
  // q1 turns 1 radian about +Y, so the midpoint turns 0.5 and stores the cosine and sine of 0.25.
  ExpectQuat(q, std::cos(0.25), 0, std::sin(0.25), 0);
  // Inner quaternions of the far sign are brought to the near one.
  CZQuat b(-q1.m_fW, -q1.m_fX, -q1.m_fY, -q1.m_fZ);
  q.SetSquad(q0, q0, b, q1, 0.5f);
  ExpectQuat(q, std::cos(0.25), 0, std::sin(0.25), 0);
}

TEST(CZQuatTest, StreamRoundTripAndTruncation) {
  CZOMemoryStream out;
  ASSERT_EQ(CZQuat(0.5f, -0.5f, 0.5f, -0.5f).Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 16);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZQuat q(0, 0, 0, 0);
  ASSERT_EQ(q.Read(in), kZOk);
  EXPECT_TRUE(q.Equals(CZQuat(0.5f, -0.5f, 0.5f, -0.5f)));
  // Twelve bytes hold three of the four floats, so the read fails on the last one after the others
  // were there to be taken.
  CZIMemoryStream shortIn(out.GetData(), 12);
  CZQuat r;
  EXPECT_EQ(r.Read(shortIn), kZReadError);
  EXPECT_TRUE(r.IsIdentity());  // a truncated record leaves the value alone
}

}  // namespace
