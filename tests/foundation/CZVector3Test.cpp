/*
 * Exercises the three-float vector: normalizing, comparing, snapping, angles, products and stream
 * transfer. Where the arithmetic is exact in float the results are compared with ==, elsewhere
 * through ExpectVec or a stated tolerance. The matrix tests share a fixture whose two matrices
 * have the same upper 3x3 block, so the results of the 3x3 and 4x4 products can be checked against
 * each other.
 */
#include "CZVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZMatrix4.h"
#include "CZOStream.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute and applies to each component; passing 0 demands equal values.
void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(CZVector3Test, NormalizeSkipsNearUnitAndZeroAndClamps) {
  // The squares sum to 1 only up to float rounding, so a needless rescale could alter the last
  // bit.
  CZVector3 a(0.6f, 0.8f, 0.0f);
  a.Normalize();
  EXPECT_EQ(a, CZVector3(0.6f, 0.8f, 0.0f));  // bitwise untouched
  CZVector3 b(3.0f, 4.0f, 0.0f);
  b.Normalize();
  ExpectVec(b, 0.6f, 0.8f, 0.0f);
  // A zero vector has no direction, and dividing by its length would produce NaN.
  CZVector3 c;
  c.Normalize();
  EXPECT_EQ(c, CZVector3(0.0f, 0.0f, 0.0f));
  // Within 1e-5 of unit length: not rescaled, but still clamped to [-1, 1].
  CZVector3 d(1.000002f, 0.0f, 0.0f);
  d.Normalize();
  EXPECT_EQ(d[0], 1.0f);
}

TEST(CZVector3Test, NormalizeKeepsNaNComponentsNaN) {
  const float fNaN = std::nanf("");
  for (int i = 0; i < 3; ++i) {
    // One component at a time becomes NaN. Comparisons with NaN are false, so a clamp written the
    // wrong way round would turn it into -1 or 1 and hide the bad input.
    CZVector3 v(0.5f, 0.25f, 2.0f);
    v[i] = fNaN;
    v.Normalize();
    EXPECT_TRUE(std::isnan(v[i])) << "component " << i;
  }
}

TEST(CZVector3Test, SetLengthIgnoresSignAndKeepsZero) {
  CZVector3 a(3.0f, 4.0f, 0.0f);
  // Length 5 becomes 10, a factor of 2; a negative length must not flip the direction.
  ExpectVec(a.SetLength(-10.0f), 6.0f, 8.0f, 0.0f, 1e-5f);
  CZVector3 z;
  EXPECT_EQ(z.SetLength(5.0f), CZVector3());
}

TEST(CZVector3Test, TolerantComparisonsAreStrict) {
  // The bound applies per component: this vector's length is about 0.127, above the tolerance, yet
  // it passes.
  EXPECT_TRUE(CZVector3(0.09f, -0.09f, 0.0f).IsNearlyZero(0.1f));
  // 0.5 is exact in float, so this hits the bound itself, which is excluded.
  EXPECT_FALSE(CZVector3(0.5f, 0.0f, 0.0f).IsNearlyZero(0.5f));
  EXPECT_TRUE(CZVector3(1, 2, 3).IsNearlyEqual(CZVector3(1.2f, 2, 3), 0.25f));
  EXPECT_FALSE(CZVector3(1, 2, 3).IsNearlyEqual(CZVector3(1, 2, 3.5f), 0.5f));

  // The figures beside the checks are squared distance over squared length, held against the
  // squared tolerance: 0.5² / 100² = 2.5e-5 against 0.01² = 1e-4. An offset across the vector
  // counts like one along it.
  CZVector3 base(100.0f, 0.0f, 0.0f);
  EXPECT_TRUE(base.IsRelativelyEqual(CZVector3(100.5f, 0.0f, 0.0f), 0.01f));   // 2.5e-5 < 1e-4
  EXPECT_FALSE(base.IsRelativelyEqual(CZVector3(102.0f, 0.0f, 0.0f), 0.01f));  // 4e-4
  EXPECT_FALSE(base.IsRelativelyEqual(CZVector3(100.0f, 2.0f, 0.0f), 0.01f));
  // A zero reference has no scale: it equals only itself.
  EXPECT_TRUE(CZVector3().IsRelativelyEqual(CZVector3(), 0.01f));
  EXPECT_FALSE(CZVector3().IsRelativelyEqual(CZVector3(1e-9f, 0.0f, 0.0f), 0.01f));
}

TEST(CZVector3Test, CompareByExactnessThenLength) {
  EXPECT_EQ(CZVector3(1, 2, 3).Compare(CZVector3(1, 2, 3)), 0);
  EXPECT_EQ(CZVector3(1, 0, 0).Compare(CZVector3(2, 0, 0)), -1);
  EXPECT_EQ(CZVector3(2, 0, 0).Compare(CZVector3(0, 1, 0)), 1);
  // A result of 0 therefore doesn't prove equality; use == for that.
  EXPECT_EQ(CZVector3(1, 0, 0).Compare(CZVector3(0, -1, 0)), 0);  // different but equally long
}

TEST(CZVector3Test, Distances) {
  CZVector3 a(1, 2, 3), b(4, 6, 3);
  EXPECT_FLOAT_EQ(a.DistanceSquaredTo(b), 25.0f);
  EXPECT_FLOAT_EQ(a.DistanceTo(b), 5.0f);
}

TEST(CZVector3Test, SnapToGridRoundsHalvesAwayFromZero) {
  struct Case {
    float fIn, fStep, fOut;
  } cases[] = {{0.75f, 0.5f, 1.0f},   {-0.75f, 0.5f, -1.0f}, {0.2f, 0.5f, 0.0f}, {0.25f, 0.5f, 0.5f},
               {-0.25f, 0.5f, -0.5f}, {-0.2f, 0.5f, 0.0f},   {7.4f, 2.0f, 8.0f}, {6.9f, 2.0f, 6.0f}};
  // The value is rounded in units of the step: 0.75 / 0.5 = 1.5 goes to 2 steps, hence 1.0, while
  // 6.9 / 2 = 3.45 goes to 3 steps, hence 6.
  for (const Case& c : cases) {
    CZVector3 v(c.fIn, c.fIn, c.fIn);
    v.SnapToGrid(c.fStep);
    EXPECT_FLOAT_EQ(v[0], c.fOut) << c.fIn << " step " << c.fStep;
    EXPECT_FLOAT_EQ(v[2], c.fOut);
  }
}

// Axes 0 to 2 are +x, +y, +z and 3 to 5 their negatives. The largest magnitude wins and ties go to
// the earlier axis: (0, -2, 2) gives 4, which is -y. A zero vector gives 0.
TEST(CZVector3Test, DominantAxis) {
  struct Case {
    CZVector3 v;
    int nAxis;
  } cases[] = {{{1, -1, 1}, 0},    {{0, -2, 2}, 4},   {{0, 0, -0.0f}, 0},   {{0, 0, -3}, 5},
               {{-1, 0.5f, 0}, 3}, {{1, 1, 1.5f}, 2}, {{0.5f, 1, -0.5f}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.v.GetDominantAxis(), c.nAxis) << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

TEST(CZVector3Test, UnsignedAngle) {
  // The inputs needn't be unit length.
  EXPECT_NEAR(CZVector3(1, 0, 0).GetAngle(CZVector3(0, 3, 0)), kPi / 2, 1e-6);
  EXPECT_NEAR(CZVector3(1, 0, 0).GetAngle(CZVector3(-2, 0, 0)), kPi, 1e-6);
  EXPECT_NEAR(CZVector3(1, 1, 0).GetAngle(CZVector3(1, 0, 0)), kPi / 4, 1e-6);
  EXPECT_EQ(CZVector3().GetAngle(CZVector3(1, 0, 0)), 0.0f);
  // Nearly parallel: the cosine never exceeds 1, so no NaN.
  float f = CZVector3(1, 1e-4f, 0).GetAngle(CZVector3(1, 1e-4f, 0));
  EXPECT_FALSE(std::isnan(f));
  // The arc cosine is steep near 1: a cosine just 6e-8 too small already gives an angle of about
  // 3.5e-4, hence the wide tolerance.
  EXPECT_NEAR(f, 0.0f, 1e-3);
}

// The sign is that of the cross product's dot product with the reference vector. Here x cross y is
// (0, 0, 1), so a reference along -z makes the angle negative; the length of the reference has no
// influence.
TEST(CZVector3Test, SignedAngle) {
  CZVector3 x(1, 0, 0), y(0, 1, 0);
  EXPECT_NEAR(x.GetSignedAngle(y, CZVector3(0, 0, -1)), -kPi / 2, 1e-6);
  EXPECT_NEAR(x.GetSignedAngle(y, CZVector3(0, 0, 2)), kPi / 2, 1e-6);
  EXPECT_NEAR(CZVector3(2, 0, 0).GetSignedAngle(CZVector3(1, -1, 0), CZVector3(0, 0, 1)), -kPi / 4, 1e-6);
  EXPECT_EQ(x.GetSignedAngle(y, CZVector3(1, 0, 0)), 0.0f);  // reference perpendicular to x * y
  // Below a sine of 1e-6 the angle stays unsigned.
  EXPECT_NEAR(x.GetSignedAngle(CZVector3(-3, 0, 0), CZVector3(0, 0, -1)), kPi, 1e-6);
  EXPECT_NEAR(x.GetSignedAngle(x, CZVector3(0, 0, -1)), 0.0f, 1e-6);
  EXPECT_EQ(CZVector3().GetSignedAngle(x, CZVector3(0, 0, 1)), 0.0f);
}

TEST(CZVector3Test, Perpendicular) {
  CZVector3 out;
  // The part of the argument along the normal is removed and the rest normalized: (1, 0, 1) loses
  // (0, 0, 1) and leaves (1, 0, 0).
  CZVector3(0, 0, 2).GetPerpendicular(CZVector3(1, 0, 1), out);
  ExpectVec(out, 1, 0, 0);
  CZVector3(0, 0, 1).GetPerpendicular(CZVector3(0, 3, 0), out);
  ExpectVec(out, 0, 1, 0);
  // Nothing remains of a vector parallel to the normal, so the output is exactly zero.
  CZVector3(0, 0, 1).GetPerpendicular(CZVector3(0, 0, 5), out);
  ExpectVec(out, 0, 0, 0, 0.0f);
  CZVector3 n(0, 0, 2);
  n.GetPerpendicular(CZVector3(0, 1, 1), out);
  EXPECT_EQ(n, CZVector3(0, 0, 2));  // the normal itself is not changed
}

TEST(CZVector3Test, CrossAndTripleProduct) {
  CZVector3 c;
  c.SetCross(CZVector3(1, 2, 3), CZVector3(4, 5, 6));
  EXPECT_EQ(c, CZVector3(-3, 6, -3));
  CZVector3 a(1, 0, 0);
  // Writing x before the inputs are fully read would zero a[0] and give (0, 0, 0).
  a.SetCross(a, CZVector3(0, 1, 0));  // aliasing the output
  EXPECT_EQ(a, CZVector3(0, 0, 1));
  CZVector3 x(1, 0, 0), y(0, 1, 0);
  EXPECT_TRUE(x.IsTripleProductPositive(y, CZVector3(0, 0, 1)));
  EXPECT_FALSE(x.IsTripleProductPositive(y, CZVector3(0, 0, -1)));
  // A coplanar third vector gives 0, which doesn't count as positive.
  EXPECT_FALSE(x.IsTripleProductPositive(y, CZVector3(1, 1, 0)));
}

class CZVector3MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float m3[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_M3.m_fM[r][c] = m3[r][c];
    // The last row is the translation for row vectors. The last column is filled too, so a product
    // that picks up the wrong one shows.
    const float m4[4][4] = {{1, 2, 3, 0.5f}, {4, 5, 6, -1}, {7, 8, 10, 2}, {10, 20, 30, 1}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_M4.m_fM[r][c] = m4[r][c];
  }
  CZMatrix3 m_M3;
  CZMatrix4 m_M4;
  CZVector3 m_V{1, -1, 2};
};

TEST_F(CZVector3MatrixTest, ColumnVectorProducts) {
  CZVector3 out;
  // Rows times vector, first component 1 - 2 + 6 = 5. The transposed form uses columns: 1 - 4 + 14
  // = 11.
  out.SetMul(m_M3, m_V);
  EXPECT_EQ(out, CZVector3(5, 11, 19));
  out.SetMulTransposed(m_V, m_M3);
  EXPECT_EQ(out, CZVector3(11, 13, 17));
  CZVector3 v = m_V;
  // All components must be read before one is written: with x already 5, y would come out as 27
  // instead of 11.
  v.MulInPlace(m_M3);
  EXPECT_EQ(v, CZVector3(5, 11, 19));
  v = m_V;
  v.MulTransposedInPlace(m_M3);
  EXPECT_EQ(v, CZVector3(11, 13, 17));
}

TEST_F(CZVector3MatrixTest, RowVectorProducts) {
  CZVector3 out;
  // Adds the last row to the direction result: 11 + 10 = 21. The last column would give a w of
  // 6.5, but no division by it takes place.
  out.SetTransformedPoint(m_V, m_M4);
  EXPECT_EQ(out, CZVector3(21, 33, 47));
  out.SetTransformedDirection(m_V, m_M4);
  EXPECT_EQ(out, CZVector3(11, 13, 17));
  // Multiplies by the transposed block, which inverts only a pure rotation; this matrix isn't one,
  // so just the arithmetic is checked.
  out.SetInverseRotated(m_M4, m_V);
  EXPECT_EQ(out, CZVector3(5, 11, 19));
  // Here the translation comes from the last column: 5 + 0.5, 11 - 1, 19 + 2.
  out.SetTransformedColumnMajor(m_M4, m_V);
  EXPECT_EQ(out, CZVector3(5.5f, 10, 21));
  CZVector3 v = m_V;
  v.TransformPointInPlace(m_M4);
  EXPECT_EQ(v, CZVector3(21, 33, 47));
  v = m_V;
  v.TransformDirectionInPlace(m_M4);
  EXPECT_EQ(v, CZVector3(11, 13, 17));
  v = m_V;
  v.InverseRotateInPlace(m_M4);
  EXPECT_EQ(v, CZVector3(5, 11, 19));
}

TEST(CZVector3Test, StreamRoundTripAndTruncation) {
  CZOMemoryStream out;
  ASSERT_EQ(CZVector3(1.5f, -2.0f, 3.25f).Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 12);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZVector3 v;
  ASSERT_EQ(v.Read(in), kZOk);
  EXPECT_EQ(v, CZVector3(1.5f, -2.0f, 3.25f));
  // Two whole floats are available, yet a failed read must leave all three components as they
  // were.
  CZIMemoryStream shortIn(out.GetData(), 8);
  CZVector3 cut(7, 7, 7);
  EXPECT_EQ(cut.Read(shortIn), kZReadError);
  EXPECT_EQ(cut, CZVector3(7, 7, 7));
}

}  // namespace
