// Where samples go: the antialiasing tables, the multipass pass table and its
// per-pixel rotation, and the sample counts of a pass.
#include "ZRTSampling.h"

#include "ZRadicalInverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(ZRTSamplingTest, TheAntialiasingTablesHoldTheExtraPositionsOfEachCount) {
  struct SZRow {
    int32_t nSamples;
    int32_t nExtra;
    float fFirst[2];
    float fLast[2];
  };
  // The table leaves out one sample, so a count of 5 yields 4 positions. A count without a table,
  // such as 7, yields 0, and its pointer is not read.
  const SZRow rows[] = {
      {1, 0, {0, 0}, {0, 0}},
      {5, 4, {0.3f, 0.1f}, {0.1f, 0.7f}},
      {9, 8, {5.0f / 18, 17.0f / 18}, {13.0f / 18, 1.0f / 18}},
      {16, 15, {0.625f, 0.0625f}, {0.625f, 0.8125f}},
      // Hammersley points i = 2..256 of 256.
      {256, 255, {2.0f / 256, ZRadicalInverse(2, 2)}, {1.0f, ZRadicalInverse(256, 2)}},
      {7, 0, {0, 0}, {0, 0}},
  };
  for (const SZRow& row : rows) {
    SCOPED_TRACE(row.nSamples);
    const float(*p)[2] = nullptr;
    ASSERT_EQ(ZRTGetAAPositions(row.nSamples, &p), row.nExtra);
    if (!row.nExtra) continue;
    EXPECT_FLOAT_EQ(p[0][0], row.fFirst[0]);
    EXPECT_FLOAT_EQ(p[0][1], row.fFirst[1]);
    EXPECT_FLOAT_EQ(p[row.nExtra - 1][0], row.fLast[0]);
    EXPECT_FLOAT_EQ(p[row.nExtra - 1][1], row.fLast[1]);
    for (int32_t i = 0; i < row.nExtra; ++i) {
      // The ranges are open at opposite ends: the last Hammersley point has x = 256/256 = 1, while
      // a radical inverse can be 0 but stays below 1.
      EXPECT_GT(p[i][0], 0.0f);
      EXPECT_LE(p[i][0], 1.0f);
      EXPECT_GE(p[i][1], 0.0f);
      EXPECT_LT(p[i][1], 1.0f);
    }
  }
  const float(*p)[2] = nullptr;
  ZRTGetAAPositions(9, &p);
  EXPECT_FLOAT_EQ(p[2][0], 0.5666667f);  // not 11/18
  ZRTGetAAPositions(256, &p);
  // Entry i holds point i + 2, so the 255 entries end at point 256, whose base 2 inverse is 1/512.
  for (int32_t i = 0; i < 255; ++i) EXPECT_FLOAT_EQ(p[i][1], ZRadicalInverse(i + 2, 2));
}

TEST(ZRTSamplingTest, PassTableEntriesAreHaltonPointsFromIndexOne) {
  std::vector<SZRTPassEntry> table;
  ZRTBuildPassTable(&table, 40);
  ASSERT_EQ(table.size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // Entry 0 uses index 1 and so holds 1/2, 1/3, 1/5 and 1/7. Index 0 would give 0 in every base.
    EXPECT_FLOAT_EQ(table[i].m_fBase2, ZRadicalInverse(static_cast<int32_t>(i) + 1, 2));
    EXPECT_FLOAT_EQ(table[i].m_fBase3, ZRadicalInverse(static_cast<int32_t>(i) + 1, 3));
    EXPECT_FLOAT_EQ(table[i].m_fBase5, ZRadicalInverse(static_cast<int32_t>(i) + 1, 5));
    EXPECT_FLOAT_EQ(table[i].m_fBase7, ZRadicalInverse(static_cast<int32_t>(i) + 1, 7));
  }
}

TEST(ZRTSamplingTest, PixelRotationMixesTheCoordinatesIn64Bits) {
  // The last pixel is the one that tells 64 bits from 32: 100000 * 319993 is about 3.2e10, while
  // the products of the other pixels fit in 32 bits.
  const int32_t pixels[][2] = {{0, 0}, {1, 0}, {0, 1}, {17, 4}, {639, 479}, {1919, 1079}, {100000, 3}};
  for (const auto& xy : pixels) {
    SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1]);
    uint64_t x = static_cast<uint64_t>(xy[0]), y = static_cast<uint64_t>(xy[1]);
    float ox = 0, oy = 0;
    ZRTPixelRotation(xy[0], xy[1], &ox, &oy);
    // The remainder is at most 210, so the offset stays below 1. For pixel (1, 0) it is 319993 %
    // 211 = 117, giving 117 / 211 = 0.555. The y offset has its own factors and modulus: 999331 %
    // 281 = 95, giving 0.338.
    EXPECT_FLOAT_EQ(ox, static_cast<float>(((x * 319993ull) ^ (y * 919393ull)) % 211ull) / 211.0f);
    EXPECT_FLOAT_EQ(oy, static_cast<float>(((x * 999331ull) ^ (y * 393919ull)) % 281ull) / 281.0f);
    EXPECT_GE(ox, 0.0f);
    EXPECT_LT(oy, 1.0f);
  }
  EXPECT_FLOAT_EQ(ZRTRotate(0.75f, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(ZRTRotate(0.25f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(ZRTRotate(0.5f, 0.5f), 1.0f);  // only a result above 1 wraps
}

TEST(ZRTSamplingTest, PassCountsShareTheTotalsAmongLightsAndPasses) {
  struct SZRow {
    bool bMulti;
    int32_t nPasses, nLights, nLightTotal, nOcclusionTotal, nGlossy;
    SZRTPassCounts expect;
  };
  // Each expected row lists light samples per pass and in all, occlusion rays per pass and in all,
  // then table entries. The table holds the largest of the two totals, the glossy total and passes
  // + 1, which is why 4 passes with few samples still need 5 entries. In the second row 1 / 8
  // would round to 0 and is raised to 1. Without multipass everything is 0.
  const SZRow rows[] = {
      // 20 / (2 x 4) = 2.5, rounded up.
      {true, 4, 2, 20, 0, 0, {3, 12, 0, 0, 12}},
      // A nonzero total gives every light a sample.
      {true, 4, 2, 1, 0, 0, {1, 4, 0, 0, 5}},
      {true, 4, 2, 0, 0, 0, {0, 0, 0, 0, 5}},
      // No light counts as one; 10 / 5 = 2 occlusion rays, over P + 2 = 6 in all.
      {true, 4, 0, 6, 10, 0, {2, 8, 2, 12, 12}},
      // 7 / 3 = 2.33 rounds down; the glossy total bounds the table.
      {true, 2, 1, 3, 7, 40, {2, 4, 2, 8, 40}},
      {false, 4, 2, 20, 10, 40, {0, 0, 0, 0, 0}},
  };
  for (const SZRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.nPasses << " passes " << row.nLights << " lights "
                                    << row.nLightTotal);
    SZRTPassCounts c = ZRTComputePassCounts(row.bMulti, row.nPasses, row.nLights, row.nLightTotal,
                                            row.nOcclusionTotal, row.nGlossy);
    EXPECT_EQ(c.m_nLightSamplesPerPass, row.expect.m_nLightSamplesPerPass);
    EXPECT_EQ(c.m_nLightSamplesAll, row.expect.m_nLightSamplesAll);
    EXPECT_EQ(c.m_nOcclusionRaysPerPass, row.expect.m_nOcclusionRaysPerPass);
    EXPECT_EQ(c.m_nOcclusionRaysAll, row.expect.m_nOcclusionRaysAll);
    EXPECT_EQ(c.m_nTableEntries, row.expect.m_nTableEntries);
  }
}
