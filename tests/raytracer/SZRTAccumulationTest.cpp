// The accumulation planes: the tent filter's four weights, Set against Add,
// the border that takes the outermost pixels' splats, and reallocation.
#include "SZRTAccumulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

SZRTSampleResult Result(float r, float g, float b, float fOcclusion) {
  SZRTSampleResult result;
  result.Clear();
  result.m_cColour = CZVector3(r, g, b);
  result.m_fOcclusion = fOcclusion;
  return result;
}

double PlaneSum(const SZRTAccumulation& acc, int32_t nChannel) {
  double sum = 0.0;
  for (size_t i = 0; i < acc.m_Weight.size(); ++i)
    sum += nChannel < 0 ? acc.m_Weight[i] : nChannel == 3 ? acc.m_Occlusion[i] : acc.m_Colour[i][nChannel];
  return sum;
}

}  // namespace

TEST(SZRTAccumulationTest, TheTentSplatsFourWeightsThatSumToOne) {
  struct SZRow {
    float a, b;
    int32_t nCells;
  };
  const SZRow rows[] = {{0.0f, 0.0f, 1}, {0.5f, 0.0f, 2},   {-0.25f, 0.0f, 2},  {0.0f, -0.4f, 2},
                        {0.3f, 0.2f, 4}, {-0.5f, -0.5f, 4}, {0.11f, -0.37f, 4}, {-0.49f, 0.01f, 4}};
  for (const SZRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << ", " << row.b);
    SZRTAccumulation acc;
    acc.Resize(5, 4, true);
    acc.Add(2, 1, Result(0.5f, 1.0f, 2.0f, 0.25f), row.a, row.b);
    EXPECT_NEAR(PlaneSum(acc, -1), 1.0, 1e-6);
    EXPECT_NEAR(PlaneSum(acc, 1), 1.0, 1e-6);
    EXPECT_NEAR(PlaneSum(acc, 3), 0.25, 1e-6);
    int32_t nCells = 0;
    for (float w : acc.m_Weight) nCells += w != 0.0f ? 1 : 0;
    EXPECT_EQ(nCells, row.nCells);
    const float fa = std::fabs(row.a), fb = std::fabs(row.b);
    const int32_t sx = row.a > 0 ? 1 : -1, sy = row.b > 0 ? 1 : -1;
    EXPECT_FLOAT_EQ(acc.GetWeight(2, 1), (1 - fa) * (1 - fb));
    // Each neighbour's weight, or 0 when its offset is 0 (then it is not touched).
    EXPECT_FLOAT_EQ(acc.GetWeight(2 + sx, 1), fa * (1 - fb));
    EXPECT_FLOAT_EQ(acc.GetWeight(2 + sx, 1 + sy), fa * fb);
    EXPECT_FLOAT_EQ(acc.GetWeight(2, 1 + sy), (1 - fa) * fb);
    EXPECT_FLOAT_EQ(acc.GetColour(2, 1)[2], 2.0f * acc.GetWeight(2, 1));
  }
}

TEST(SZRTAccumulationTest, SetOverwritesWhatAddSums) {
  for (bool bFilter : {false, true}) {
    SCOPED_TRACE(bFilter);
    SZRTAccumulation acc;
    acc.Resize(3, 3, bFilter);
    acc.Add(1, 1, Result(1, 1, 1, 0.5f), 0.25f, 0.25f);
    acc.Add(1, 1, Result(3, 3, 3, 0.0f), -0.25f, 0.0f);
    // Without the filter every sample weighs 1 in its own pixel.
    if (!bFilter) {
      EXPECT_FLOAT_EQ(acc.GetWeight(1, 1), 2.0f);
      EXPECT_FLOAT_EQ(acc.GetColour(1, 1)[0], 4.0f);
      EXPECT_FLOAT_EQ(acc.GetOcclusion(1, 1), 0.5f);
      EXPECT_FLOAT_EQ(acc.GetWeight(2, 1), 0.0f);
    } else {
      EXPECT_FLOAT_EQ(acc.GetWeight(1, 1), 0.5625f + 0.75f);
      EXPECT_FLOAT_EQ(acc.GetWeight(2, 2), 0.0625f);
    }
    acc.Set(1, 1, Result(2, 2, 2, 0.1f), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(acc.GetWeight(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(acc.GetColour(1, 1)[1], 2.0f);
    EXPECT_FLOAT_EQ(acc.GetOcclusion(1, 1), 0.1f);
  }
}

TEST(SZRTAccumulationTest, TheBorderTakesTheSplatsOfTheOutermostPixels) {
  SZRTAccumulation acc;
  acc.Resize(4, 3, true);
  EXPECT_EQ(acc.m_nStrideWidth, 6);
  EXPECT_EQ(acc.m_nStrideHeight, 5);
  EXPECT_EQ(acc.m_Weight.size(), 30u);
  // Corner pixels splat outward into the border ring, never past it.
  acc.Add(0, 0, Result(1, 1, 1, 0), -0.5f, -0.5f);
  acc.Add(3, 2, Result(1, 1, 1, 0), 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(acc.GetWeight(-1, -1), 0.25f);
  EXPECT_FLOAT_EQ(acc.GetWeight(4, 3), 0.25f);
  EXPECT_NEAR(PlaneSum(acc, -1), 2.0, 1e-6);
  // Pixels outside the image add nothing.
  acc.Add(4, 0, Result(1, 1, 1, 0), 0.0f, 0.0f);
  acc.Add(-1, 0, Result(1, 1, 1, 0), 0.0f, 0.0f);
  EXPECT_NEAR(PlaneSum(acc, -1), 2.0, 1e-6);
  // The same size and filter keep the sums; a change of either zeroes them.
  acc.Resize(4, 3, true);
  EXPECT_NEAR(PlaneSum(acc, -1), 2.0, 1e-6);
  acc.Resize(4, 3, false);
  EXPECT_EQ(acc.m_nBorder, 0);
  EXPECT_EQ(acc.m_Weight.size(), 12u);
  EXPECT_EQ(PlaneSum(acc, -1), 0.0);
  acc.Add(3, 2, Result(1, 1, 1, 0), 0.5f, 0.5f);
  acc.Resize(5, 3, false);
  EXPECT_EQ(PlaneSum(acc, -1), 0.0);
}
