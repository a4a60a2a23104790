/*
 * Checks small numeric helpers: relative comparison, angle arithmetic, blending curves, direction
 * sampling and building an orthonormal basis. Most tests are tables of inputs and expected
 * results; the basis test instead carries its array and count from one call to the next, so its
 * order matters.
 */
#include "ZScalarHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CZVector3.h"

namespace {

TEST(ZScalarHelpersTest, CompareRelative) {
  // The result is the sign of a - b, or 0 within the tolerance. 1000 and 1001 differ by about
  // 0.001 of their size, below 0.01. The pair 0 and 1e-4 also counts as equal, which a purely
  // relative measure would reject.
  struct Case {
    double a, b, dTol;
    int nExpected;
  } cases[] = {
      {100, 101, 0.001, -1}, {101, 100, 0.02, 0}, {-100, -101, 0.001, 1}, {-101, -100, 0.001, -1},
      {0, 1e-4, 0.001, 0},   {-1, 1, 0.5, -1},    {2, 2, 1e-9, 0},        {1000, 1001, 0.01, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZCompareRelative(c.a, c.b, c.dTol), c.nExpected) << c.a << " vs " << c.b;
}

TEST(ZScalarHelpersTest, AngleDelta) {
  // The result is the shorter signed way round: from 3 to -3 the plain difference is -6, and
  // adding 2 pi gives 0.283.
  struct Case {
    float fFrom, fTo, fExpected;
  } cases[] = {
      {3.0f, -3.0f, 0.2831855f}, {-3.0f, 3.0f, -0.2831855f}, {1.0f, 2.0f, 1.0f},   {-1.0f, -2.0f, -1.0f},
      {0.5f, -0.5f, -1.0f},      {-0.5f, 0.5f, 1.0f},        {0.0f, -3.0f, -3.0f}, {0.0f, 3.0f, 3.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ZAngleDelta(c.fFrom, c.fTo), c.fExpected, 1e-6) << c.fFrom << " " << c.fTo;
}

TEST(ZScalarHelpersTest, IsAngleBetween) {
  // The range runs from fFrom towards increasing angles, across the wrap if need be. From -0.5 to
  // -1 it covers nearly the whole circle, up to -1 + 2 pi = 5.28, so 0.2 is inside and -0.7 falls
  // in the gap.
  struct Case {
    float a, fFrom, fTo;
    bool bExpected;
  } cases[] = {
      {0.1f, 6.0f, 0.5f, true},     {3.0f, 6.0f, 0.5f, false},   {-0.1f, 6.0f, 0.5f, true},
      {1.0f, 0.5f, 2.0f, true},     {3.0f, 0.5f, 2.0f, false},   {0.2f, -0.5f, -1.0f, true},
      {-0.7f, -0.5f, -1.0f, false}, {-0.3f, -0.5f, -1.0f, true}, {-0.7f, -1.0f, -0.5f, true},
      {0.0f, -1.0f, 1.0f, true},    {1.5f, -1.0f, 1.0f, false},  {2.0f, 1.0f, -1.0f, true},
      {0.5f, 1.0f, -1.0f, false},   {-2.0f, 1.0f, -1.0f, true},  {-0.5f, 1.0f, -1.0f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZIsAngleBetween(c.a, c.fFrom, c.fTo), c.bExpected) << c.a << " in " << c.fFrom << ".." << c.fTo;
}

TEST(ZScalarHelpersTest, CubicBernstein) {
  float b0, b1, b2, b3;
  ZCubicBernstein(0.5f, b0, b1, b2, b3);
  EXPECT_FLOAT_EQ(b0, 0.125f);
  EXPECT_FLOAT_EQ(b1, 0.375f);
  EXPECT_FLOAT_EQ(b2, 0.375f);
  EXPECT_FLOAT_EQ(b3, 0.125f);
  // 0.7³ = 0.343, 3 * 0.3 * 0.49 = 0.441, 3 * 0.09 * 0.7 = 0.189 and 0.3³ = 0.027.
  ZCubicBernstein(0.3f, b0, b1, b2, b3);
  EXPECT_NEAR(b0, 0.343f, 1e-6);
  EXPECT_NEAR(b1, 0.441f, 1e-6);
  EXPECT_NEAR(b2, 0.189f, 1e-6);
  EXPECT_NEAR(b3, 0.027f, 1e-6);
  ZCubicBernstein(0.0f, b0, b1, b2, b3);
  EXPECT_EQ(b0, 1.0f);
  EXPECT_EQ(b3, 0.0f);
}

TEST(ZScalarHelpersTest, EaseCurve) {
  // Input outside 0 to 1 is clamped. The ends are exact, though the logistic term in the sum below
  // only approaches its limits.
  EXPECT_EQ(ZEaseCurve(-1.0f), 0.0f);
  EXPECT_EQ(ZEaseCurve(0.0f), 0.0f);
  EXPECT_EQ(ZEaseCurve(1.0f), 1.0f);
  EXPECT_EQ(ZEaseCurve(2.0f), 1.0f);
  EXPECT_NEAR(ZEaseCurve(0.5f), 0.5f, 1e-7);
  // 0.3 (1 - cos 45 degrees) / 2 + 0.7 / (1 + e^3)
  EXPECT_NEAR(ZEaseCurve(0.25f), 0.0771321f, 1e-6);
}

TEST(ZScalarHelpersTest, SampleSphericalCap) {
  CZVector3 out;
  // A quarter turn at height 0.5 puts the whole radius, sqrt(1 - 0.25) = 0.866, on y.
  ZSampleSphericalCap(0.0f, 0.25f, 0.5f, out);
  EXPECT_NEAR(out[0], 0.0f, 1e-6);
  EXPECT_NEAR(out[1], 0.8660254f, 1e-6);
  EXPECT_NEAR(out[2], 0.5f, 1e-7);
  // With a lower bound of 1 the cap shrinks to the pole, whatever the two samples are.
  ZSampleSphericalCap(1.0f, 0.7f, 0.3f, out);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_NEAR(out.Length(), 1.0f, 1e-6);
  // 0.125 is exact in float, so both loops reach 1.0 itself.
  for (float u = 0.0f; u <= 1.0f; u += 0.125f)
    for (float v = 0.0f; v <= 1.0f; v += 0.125f) {
      ZSampleSphericalCap(0.5f, u, v, out);
      EXPECT_NEAR(out.Length(), 1.0f, 1e-6);
      // No tolerance: rounding must not push a sample below the cap.
      EXPECT_GE(out[2], 0.5f);
    }
}

TEST(ZScalarHelpersTest, AxisVector) {
  // The numbering matches GetDominantAxis: positive axes first, then negative.
  const CZVector3 expected[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) {
    CZVector3 v(9, 9, 9);
    ZAxisVector(i, v);
    EXPECT_EQ(v, expected[i]) << i;
  }
  CZVector3 v(9, 9, 9);
  // An index out of range leaves the vector as it was.
  ZAxisVector(6, v);
  ZAxisVector(-1, v);
  EXPECT_EQ(v, CZVector3(9, 9, 9));
}

TEST(ZScalarHelpersTest, AppendOrthonormal) {
  CZVector3 basis[3];
  int nCount = 0;
  ASSERT_TRUE(ZAppendOrthonormal(CZVector3(2, 0, 0), basis, nCount));
  EXPECT_EQ(nCount, 1);
  EXPECT_EQ(basis[0], CZVector3(1, 0, 0));
  EXPECT_FALSE(ZAppendOrthonormal(CZVector3(-3, 0, 0), basis, nCount));  // parallel
  EXPECT_EQ(nCount, 1);
  // The part along basis[0] is subtracted and the rest normalized, leaving (0, 1, 0).
  ASSERT_TRUE(ZAppendOrthonormal(CZVector3(1, 1, 0), basis, nCount));
  EXPECT_NEAR(basis[1][0], 0.0f, 1e-6);
  EXPECT_NEAR(basis[1][1], 1.0f, 1e-6);
  EXPECT_FALSE(ZAppendOrthonormal(CZVector3(1, 1, 0), basis, nCount));  // in the span
  ASSERT_TRUE(ZAppendOrthonormal(CZVector3(1, 1, 1), basis, nCount));
  EXPECT_EQ(nCount, 3);
  EXPECT_NEAR(basis[2][2], 1.0f, 1e-6);
  // A full basis refuses more; a fourth vector would be written past the array.
  EXPECT_FALSE(ZAppendOrthonormal(CZVector3(0, 0, 1), basis, nCount));  // full
  EXPECT_EQ(nCount, 3);
}

}  // namespace
