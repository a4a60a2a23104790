/*
 * Checks a Hammersley set: after Init(n), x steps evenly from 1/n up to exactly 1, while y stays
 * strictly between 0 and 1.
 */
#include "CZHammersleySampler.h"

#include <gtest/gtest.h>

namespace {

TEST(CZHammersleySamplerTest, SamplesOfASetOfFour) {
  CZHammersleySampler s;
  s.Init(4);
  // x is (i + 1) / 4, so the first sample is 0.25, not 0.
  const float kX[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const double kY[2] = {5.0 / 6.0, 1.0 / 12.0};  // base-2 closed forms for indices 1 and 2
  for (int i = 0; i < 4; ++i) {
    float x, y;
    s.Next(x, y);
    EXPECT_EQ(x, kX[i]);
    if (i < 2) {
      EXPECT_FLOAT_EQ(y, static_cast<float>(kY[i]));
    }
    EXPECT_GT(y, 0.0f);
    EXPECT_LT(y, 1.0f);
    EXPECT_EQ(s.GetIndex(), i + 1);
    EXPECT_EQ(s.GetDimension(), 1);
  }
  s.Init(2);  // a new set starts again
  float x, y;
  s.Next(x, y);
  EXPECT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 5.0f / 6.0f);
  EXPECT_EQ(s.GetCount(), 2);
}

}  // namespace
