/*
 * Checks that a 2x2 matrix is inverted in place, and that a refused inversion returns false with
 * its elements unchanged.
 */
#include "CZMatrix2.h"

#include <gtest/gtest.h>

namespace {

TEST(CZMatrix2Test, InvertRefusesNearlySingular) {
  // The determinant is about 1e-6: small, but not zero.
  CZMatrix2 m(1, 2, 2, 4.000001f);
  EXPECT_FALSE(m.Invert());
  EXPECT_EQ(m.m_f00, 1.0f);
  EXPECT_EQ(m.m_f01, 2.0f);
  EXPECT_EQ(m.m_f10, 2.0f);
  EXPECT_EQ(m.m_f11, 4.000001f);
}

TEST(CZMatrix2Test, InvertGivesTheInverse) {
  CZMatrix2 m(4, 7, 2, 6);  // det 10
  ASSERT_TRUE(m.Invert());
  EXPECT_NEAR(m.m_f00, 0.6f, 1e-6);
  EXPECT_NEAR(m.m_f01, -0.7f, 1e-6);
  EXPECT_NEAR(m.m_f10, -0.2f, 1e-6);
  EXPECT_NEAR(m.m_f11, 0.4f, 1e-6);
}

}  // namespace
