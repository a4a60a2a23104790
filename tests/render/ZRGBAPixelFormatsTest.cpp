/*
 * Checks the four RGBA pixel formats by index: each describes its sizes, and an index outside 0 to
 * 3 is refused.
 */
#include "ZRGBAPixelFormats.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ZRGBAPixelFormatsTest, EachFormatDescribesItsSizesAndOthersAreRefused) {
  struct {
    int32_t nDepth, nStencil, nAccumPerChannel;
  } const kExpected[] = {{24, 8, 0}, {24, 0, 0}, {16, 0, 0}, {24, 8, 16}};
  ASSERT_EQ(ZRGBAFormatCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    SZPixelFormatDesc desc;
    ASSERT_TRUE(ZDescribeRGBAFormat(i, desc)) << i;
    EXPECT_EQ(desc.m_nColorBits, 24) << i;
    EXPECT_EQ(desc.m_nAlphaBits, 8) << i;
    EXPECT_EQ(desc.m_nDepthBits, kExpected[i].nDepth) << i;
    EXPECT_EQ(desc.m_nStencilBits, kExpected[i].nStencil) << i;
    // The total counts three channels: format 3 has 16 bits in each, so 48.
    EXPECT_EQ(desc.m_nAccumBits, 3 * kExpected[i].nAccumPerChannel) << i;
    EXPECT_EQ(desc.m_nRendererKind, 0) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(desc.m_bFlags[k], 1) << i;
    ASSERT_NE(ZRGBAFormat(i), nullptr);
    EXPECT_EQ(ZRGBAFormat(i)->nAccum, kExpected[i].nAccumPerChannel);
  }
  for (int32_t n : {-1, 4, INT32_MIN, INT32_MAX}) {
    SZPixelFormatDesc desc;
    // A marker that survives only if the refused call leaves the descriptor unwritten.
    desc.m_nDepthBits = 99;
    EXPECT_FALSE(ZDescribeRGBAFormat(n, desc)) << n;
    EXPECT_EQ(desc.m_nDepthBits, 99) << n;
    EXPECT_EQ(ZRGBAFormat(n), nullptr) << n;
  }
}
