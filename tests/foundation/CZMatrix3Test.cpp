/*
 * Checks 3x3 products, transposes, column access and comparison on small integer matrices, whose
 * results are exact in float and so can be compared without a tolerance.
 */
#include "CZMatrix3.h"

#include <gtest/gtest.h>

#include "CZVector3.h"

namespace {

CZMatrix3 Make(const float v[3][3]) {
  CZMatrix3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m_fM[r][c] = v[r][c];
  return m;
}

const float kA[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
const float kB[3][3] = {{0, 1, 0}, {-1, 0, 2}, {3, 0, 1}};

TEST(CZMatrix3Test, MultiplyIsThisTimesOther) {
  CZMatrix3 a = Make(kA);
  a.Multiply(Make(kB));
  // The first element is 1*0 + 2*(-1) + 3*3 = 7; the opposite order, kB times kA, would give 4
  // there.
  const float kAB[3][3] = {{7, 1, 7}, {13, 4, 16}, {22, 7, 26}};
  EXPECT_TRUE(a.Equals(Make(kAB)));
}

TEST(CZMatrix3Test, TransposeFormsAndColumns) {
  CZMatrix3 a = Make(kA), t;
  a.GetTransposed(t);
  EXPECT_EQ(t.m_fM[0][2], 7.0f);
  EXPECT_EQ(t.m_fM[2][0], 3.0f);
  CZMatrix3 u;
  u.SetTransposed(a);
  EXPECT_TRUE(u.Equals(t));
  u.Transpose();
  EXPECT_TRUE(u.Equals(a));
  u.SetTransposed(u);  // aliasing
  EXPECT_TRUE(u.Equals(t));

  CZVector3 col;
  a.GetColumn(1, col);
  EXPECT_EQ(col, CZVector3(2, 5, 8));
  a.SetColumn(2, CZVector3(-1, -2, -3));
  EXPECT_EQ(a.m_fM[0][2], -1.0f);
  EXPECT_EQ(a.m_fM[2][2], -3.0f);
}

TEST(CZMatrix3Test, ScaledIdentityAndEquality) {
  CZMatrix3 m;
  EXPECT_TRUE(m.IsIdentity());
  m.SetScaled(Make(kA), 2.0f);
  EXPECT_EQ(m.m_fM[2][2], 20.0f);
  EXPECT_FALSE(m.IsIdentity());
  CZMatrix3 n;
  n.Assign(m);
  EXPECT_TRUE(n.Equals(m));
  // The element is 10 here, where floats lie about 9.5e-7 apart, so this moves it by one step:
  // Equals has no tolerance.
  n.m_fM[1][1] += 1e-6f;
  EXPECT_FALSE(n.Equals(m));
  n.SetIdentity();
  EXPECT_TRUE(n.IsIdentity());
}

}  // namespace
