/*
 * Pins the numeric edge cases of CZVector2 with small hand-computed inputs. Most checks use values
 * whose results are exact in float and so compare with EXPECT_EQ, while results that pass through
 * a square root or a rotation get a small tolerance. The tests share no state, so they can run in
 * any order.
 */
#include "CZVector2.h"

#include <gtest/gtest.h>

#include "CZIStream.h"
#include "CZMatrix2.h"
#include "CZMatrix3.h"
#include "CZOStream.h"

namespace {

TEST(CZVector2Test, NormalizeTurnsZeroIntoXAndDoesNotClamp) {
  CZVector2 z;
  z.Normalize();
  EXPECT_EQ(z, CZVector2(1, 0));
  CZVector2 a(3, 4);
  a.Normalize();
  EXPECT_NEAR(a[0], 0.6f, 1e-6);
  EXPECT_NEAR(a[1], 0.8f, 1e-6);
  // Already within a few millionths of unit length, this must come back bit for bit, not pulled
  // down to 1.
  CZVector2 b(1.000002f, 0.0f);
  b.Normalize();
  EXPECT_EQ(b[0], 1.000002f);
}

TEST(CZVector2Test, LengthAndComparisons) {
  CZVector2 a(3, 4);
  // A negative length must not flip the direction: x stays +0.6.
  a.SetLength(-1.0f);
  EXPECT_NEAR(a[0], 0.6f, 1e-6);
  CZVector2 z;
  EXPECT_EQ(z.SetLength(2.0f), CZVector2());
  EXPECT_TRUE(CZVector2(1, 1).IsNearlyEqual(CZVector2(1.05f, 0.95f), 0.1f));
  // The difference equals the tolerance exactly, so the bound is exclusive.
  EXPECT_FALSE(CZVector2(1, 1).IsNearlyEqual(CZVector2(1.5f, 1), 0.5f));
  EXPECT_TRUE(CZVector2(100, 0).IsRelativelyEqual(CZVector2(100.5f, 0), 0.01f));
  EXPECT_FALSE(CZVector2(100, 0).IsRelativelyEqual(CZVector2(100, 2), 0.01f));
  EXPECT_TRUE(CZVector2().IsRelativelyEqual(CZVector2(), 1e-4f));
  EXPECT_EQ(CZVector2(1, 2).Compare(CZVector2(1, 2)), 0);
  // An x-first order would give 1 here and a y-first order -1 on the next line; magnitudes fit
  // both (1 < 2, 3 > 2).
  EXPECT_EQ(CZVector2(1, 0).Compare(CZVector2(0, 2)), -1);
  EXPECT_EQ(CZVector2(3, 0).Compare(CZVector2(0, 2)), 1);
  CZVector2 s(0.75f, -0.75f);
  // Both are halfway cases: 1.5 steps goes to 2 and -1.5 to -2, where floor(x + 0.5) would give
  // -1.
  s.SnapToGrid(0.5f);
  EXPECT_EQ(s, CZVector2(1.0f, -1.0f));
}

TEST(CZVector2Test, MatrixProducts) {
  CZVector2 out;
  // Rows times column: 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39; a transposed product would give (23,
  // 34).
  out.SetProduct(CZMatrix2(1, 2, 3, 4), CZVector2(5, 6));
  EXPECT_EQ(out, CZVector2(17, 39));
  // Scale (2, 3), turn 90 degrees, move by (10, 20): (1, 1) -> (2, 3) -> (-3, 2) -> (7, 22).
  CZMatrix3 m;
  m.Set2DTransform(CZVector2(10, 20), 1.5707963267948966f, CZVector2(2, 3));
  out.SetTransformed(CZVector2(1, 1), m);
  EXPECT_NEAR(out[0], 7.0f, 1e-5);
  EXPECT_NEAR(out[1], 22.0f, 1e-5);
}

TEST(CZVector2Test, ClassifyInAngle) {
  // The sweep runs counterclockwise from a to b; 0 means inside, 1 outside, 2 on a bounding ray.
  struct Case {
    CZVector2 s, a, b;
    int nExpected;
  } cases[] = {
      {{1, 1}, {1, 0}, {0, 1}, 0},    // inside a quarter sweep
      {{-1, -1}, {1, 0}, {0, 1}, 1},  // behind it
      {{1, -1}, {1, 0}, {0, 1}, 1},   // just below a
      {{2, 0}, {1, 0}, {0, 1}, 2},    // on a
      {{0, 3}, {1, 0}, {0, 1}, 2},    // on b
      {{-1, 0}, {1, 0}, {0, -1}, 0},  // inside a three-quarter sweep
      {{1, -1}, {1, 0}, {0, -1}, 1},  // in its gap
      {{0, 1}, {1, 0}, {-1, 0}, 0},   // a half turn: the positive side is inside
      {{0, -1}, {1, 0}, {-1, 0}, 1},  // and the negative side outside
      {{0, 1}, {1, 0}, {2, 0}, 2},    // a degenerate sweep
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.s.ClassifyInAngle(c.a, c.b), c.nExpected)
        << "s (" << c.s[0] << ", " << c.s[1] << ") a (" << c.a[0] << ", " << c.a[1] << ") b (" << c.b[0]
        << ", " << c.b[1] << ")";
}

TEST(CZVector2Test, StreamRoundTripAndTruncation) {
  CZOMemoryStream out;
  ASSERT_EQ(CZVector2(1.5f, -2.0f).Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 8);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZVector2 v;
  ASSERT_EQ(v.Read(in), kZOk);
  EXPECT_EQ(v, CZVector2(1.5f, -2.0f));
  // Five bytes hold one whole float and a single byte of the next, so the read must fail partway.
  CZIMemoryStream shortIn(out.GetData(), 5);
  EXPECT_EQ(v.Read(shortIn), kZReadError);
}

}  // namespace
