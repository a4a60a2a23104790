/*
 * Exercises the four-float vector: comparison, scaling, the row-vector matrix product and stream
 * transfer. The inputs are chosen to be exact in float, so results are compared without a
 * tolerance.
 */
#include "CZVector4.h"

#include <gtest/gtest.h>

#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"

namespace {

TEST(CZVector4Test, EqualityAndCompare) {
  CZVector4 a(0, 0, 0, 0.5f), b(0, 0, 0, 0.75f);
  EXPECT_TRUE(a.Equals(a));
  EXPECT_FALSE(a.Equals(b));
  EXPECT_FALSE(a.EqualsWithin(b, 0.0f));  // 0 means exact
  // The difference is exactly 0.25, and equality with the bound is accepted, unlike in the
  // three-component tests.
  EXPECT_TRUE(a.EqualsWithin(b, 0.25f));  // inclusive bound
  EXPECT_FALSE(a.EqualsWithin(b, 0.2f));
  EXPECT_EQ(a.Compare(a), 0);
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  // Different vectors of equal length compare as 0.
  EXPECT_EQ(CZVector4(1, 0, 0, 0).Compare(CZVector4(0, 0, 0, -1)), 0);
}

TEST(CZVector4Test, SetLengthAndTransform) {
  CZVector4 v(2, 0, 0, 0);
  // The sign of the length is ignored.
  v.SetLength(-3.0f);
  EXPECT_TRUE(v.Equals(CZVector4(3, 0, 0, 0)));
  CZVector4 z;
  EXPECT_TRUE(z.SetLength(1.0f).Equals(CZVector4()));

  CZMatrix4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m_fM[r][c] = static_cast<float>(r * 4 + c);
  CZVector4 out;
  out.SetTransformed(CZVector4(1, 2, 3, 4), m);
  // Column j: sum over i of (i + 1) (4 i + j) = 80 + 10 j.
  EXPECT_TRUE(out.Equals(CZVector4(80, 90, 100, 110)));
}

TEST(CZVector4Test, StreamRoundTripAndTruncation) {
  CZOMemoryStream out;
  ASSERT_EQ(CZVector4(1, 2, 3, 4).Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 16);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZVector4 v;
  ASSERT_EQ(v.Read(in), kZOk);
  EXPECT_TRUE(v.Equals(CZVector4(1, 2, 3, 4)));
  // One byte short of the 16 needed.
  CZIMemoryStream shortIn(out.GetData(), 15);
  EXPECT_EQ(v.Read(shortIn), kZReadError);
}

}  // namespace
