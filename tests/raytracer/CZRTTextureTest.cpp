/*
 * Checks the path from picture bytes to filtered colour: a buffer's bytes become linear floats on
 * a chain of mip levels, and lookups read those levels. The first tests call the mip data
 * directly, so a wrong weight or index shows there before the textures built on it are tested.
 * MakeBuffer supplies pictures whose texels are known by formula, and Linear gives the expected
 * colour of a byte. Mip data must be built before it is read, and textures are prepared before
 * they are sampled. Each test gives back the references it holds.
 */
#include "CZRTTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZMaterial.h"
#include "CZTextureBuffer.h"
#include "SZTextureLayer.h"
#include "ZPixelFormat.h"

namespace {

// A new buffer, its one reference the caller's, pixels from a function.
template <typename Fn>
CZTextureBuffer* MakeBuffer(int32_t w, int32_t h, uint32_t nFormat, Fn fn) {
  // One byte per channel, so the bytes of a pixel are also its channel count and the range of k
  // passed to fn.
  const int32_t c = ZPixelFormatBytes(nFormat);
  uint8_t* pPixels = new uint8_t[size_t(w) * h * c];
  // Rows are packed without padding and channels interleaved: in an RGB picture 4 wide, channel 0
  // of texel (1, 2) is byte (2 * 4 + 1) * 3 = 27.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < c; ++k) pPixels[(size_t(y) * w + x) * c + k] = fn(x, y, k);
  CZTextureBuffer* pBuffer = new CZTextureBuffer();  // its first reference is the caller's
  pBuffer->SetPixels("t", pPixels, w, h, nFormat, 1.0f, 1.0f);
  return pBuffer;
}

// Colour bytes are expected with a 2.2 gamma removed, so 128 gives about 0.22. Alpha is compared
// with b / 255 instead, where 128 gives about 0.50.
float Linear(uint8_t b) {
  return float(std::pow(b / 255.0, 2.2));
}

}  // namespace

// Each side halves rounding down and stops at 1, and the chain ends when both sides are 1. The
// longer side therefore sets the count: 300 x 7 reaches height 1 at level 2 but needs nine levels
// for its width.
TEST(CZRTTextureTest, LevelCountsAndSizes) {
  struct {
    int32_t w, h, nLevels;
    std::vector<int32_t> widths, heights;
  } cases[] = {
      {1, 1, 1, {1}, {1}},
      {300, 7, 9, {300, 150, 75, 37, 18, 9, 4, 2, 1}, {7, 3, 1, 1, 1, 1, 1, 1, 1}},
      {4, 16, 5, {4, 2, 1, 1, 1}, {16, 8, 4, 2, 1}},
  };
  for (const auto& c : cases) {
    CZTextureBuffer* pBuffer = MakeBuffer(c.w, c.h, kZPixelRGB, [](int, int, int) { return uint8_t(100); });
    CZRTMipData mip;
    ASSERT_TRUE(mip.Build(*pBuffer));
    EXPECT_EQ(mip.GetLevelCount(), c.nLevels) << c.w << "x" << c.h;
    EXPECT_EQ(mip.GetFirstLevel(), 0);
    for (int32_t i = 0; i < c.nLevels; ++i) {
      const SZRTMipLevel* pLevel = mip.GetLevel(i);
      ASSERT_NE(pLevel, nullptr);
      EXPECT_EQ(pLevel->m_nWidth, c.widths[i]) << i;
      EXPECT_EQ(pLevel->m_nHeight, c.heights[i]) << i;
      // The offset counts floats, not bytes or texels: level 0 of the 300 x 7 picture has its last
      // row at 6 * 300 * 3 = 5400.
      EXPECT_EQ(pLevel->m_nLastRow, int64_t(pLevel->m_nHeight - 1) * pLevel->m_nWidth * 3);
      // A uniform picture stays uniform on every level: the taps of each
      // halving, odd sides included, sum to 1.
      for (float f : pLevel->m_Floats) EXPECT_NEAR(f, Linear(100), 1e-5f);
    }
    pBuffer->Release();
  }
}

TEST(CZRTTextureTest, OddSideTapsAndAlphaChannel) {
  // Five texels in a row become two: texel 0 weighs 0, 1, 2 by 2/5, 2/5, 1/5
  // and texel 1 weighs 2, 3, 4 by 1/5, 2/5, 2/5. Alpha stays linear in bytes.
  const uint8_t values[5] = {0, 51, 102, 153, 255};
  // Both channels hold the same bytes, so any difference between them on level 1 comes from the
  // colour conversion alone.
  CZTextureBuffer* pBuffer = MakeBuffer(5, 1, kZPixelLuminanceAlpha,
                                        [&](int x, int, int k) { return k == 0 ? values[x] : values[x]; });
  CZRTMipData mip;
  ASSERT_TRUE(mip.Build(*pBuffer));
  EXPECT_TRUE(mip.HasAlpha());
  const SZRTMipLevel* p1 = mip.GetLevel(1);
  ASSERT_NE(p1, nullptr);
  ASSERT_EQ(p1->m_nWidth, 2);
  auto lum = [&](int i) { return Linear(values[i]); };
  auto alpha = [&](int i) { return values[i] / 255.0f; };
  // Channels stay interleaved, so even indices are luminance and odd ones alpha. Luminance is made
  // linear before it is averaged; averaging bytes first would give other values. Alpha of texel 0
  // is 0.4 * 0 + 0.4 * 0.2 + 0.2 * 0.4 = 0.16.
  EXPECT_NEAR(p1->m_Floats[0], 0.4f * lum(0) + 0.4f * lum(1) + 0.2f * lum(2), 1e-6f);
  EXPECT_NEAR(p1->m_Floats[1], 0.4f * alpha(0) + 0.4f * alpha(1) + 0.2f * alpha(2), 1e-6f);
  EXPECT_NEAR(p1->m_Floats[2], 0.2f * lum(2) + 0.4f * lum(3) + 0.4f * lum(4), 1e-6f);
  EXPECT_NEAR(p1->m_Floats[3], 0.2f * alpha(2) + 0.4f * alpha(3) + 0.4f * alpha(4), 1e-6f);
  pBuffer->Release();
}

TEST(CZRTTextureTest, ByteCapDropsFinerLevelsWithTheSameCoarseLevels) {
  auto fn = [](int x, int y, int k) { return uint8_t((x * 37 + y * 11 + k * 90) & 255); };
  CZTextureBuffer* pBuffer = MakeBuffer(37, 21, kZPixelRGBA, fn);
  CZRTMipData full, capped;
  ASSERT_TRUE(full.Build(*pBuffer));
  // Room for level 2 (9 x 5) and coarser, not for level 1 (18 x 10).
  ASSERT_TRUE(capped.Build(*pBuffer, 9 * 5 * 4 * 4 + 600));
  // Dropped levels still count and the rest keep their numbers: the cap is 720 + 600 = 1320 bytes,
  // levels 2 to 5 take 720 + 128 + 32 + 16 = 896, and level 1 alone would take 2880.
  EXPECT_EQ(capped.GetLevelCount(), full.GetLevelCount());
  EXPECT_EQ(capped.GetFirstLevel(), 2);
  EXPECT_EQ(capped.GetLevel(1), nullptr);
  for (int32_t i = 2; i < full.GetLevelCount(); ++i) {
    const SZRTMipLevel* a = full.GetLevel(i);
    const SZRTMipLevel* b = capped.GetLevel(i);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->m_Floats.size(), b->m_Floats.size());
    for (size_t j = 0; j < a->m_Floats.size(); ++j) EXPECT_NEAR(a->m_Floats[j], b->m_Floats[j], 1e-5f);
  }
  // Lookups read the first kept level.
  float out[4];
  capped.Nearest(0.0f, 0.0f, false, false, out);
  EXPECT_NEAR(out[0], capped.GetLevel(2)->m_Floats[0], 1e-6f);
  pBuffer->Release();
}

TEST(CZRTTextureTest, WrapAndClampAtBothEnds) {
  struct {
    int32_t n, nSize;
    bool bRepeat;
    int32_t nExpected;
  } cases[] = {
      {-1, 4, true, 3},  {4, 4, true, 0},  {-5, 4, true, 3}, {9, 4, true, 1},
      {-1, 4, false, 0}, {4, 4, false, 3}, {2, 4, false, 2}, {7, 1, true, 0},
  };
  // Repeating must give a non-negative index even for negative input: -5 % 4 is -1 in C++, which
  // has to become 3. Clamping stops at 0 and nSize - 1.
  for (const auto& c : cases) {
    EXPECT_EQ(ZRTWrapTexel(c.n, c.nSize, c.bRepeat), c.nExpected)
        << c.n << " " << c.nSize << " " << c.bRepeat;
  }
  // Nearest and bilinear at the edges of a 4 x 1 ramp.
  const uint8_t values[4] = {0, 85, 170, 255};
  CZTextureBuffer* pBuffer = MakeBuffer(4, 1, kZPixelLuminance, [&](int x, int, int) { return values[x]; });
  CZRTMipData mip;
  ASSERT_TRUE(mip.Build(*pBuffer));
  float out[1];
  mip.Nearest(-0.1f, 0.5f, true, false, out);  // truncation toward zero: texel 0
  EXPECT_NEAR(out[0], Linear(0), 1e-6f);
  // -0.3 * 4 = -1.2 truncates to -1, which repeats to texel 3 and clamps to texel 0.
  mip.Nearest(-0.3f, 0.5f, true, false, out);
  EXPECT_NEAR(out[0], Linear(255), 1e-6f);
  mip.Nearest(-0.3f, 0.5f, false, false, out);
  EXPECT_NEAR(out[0], Linear(0), 1e-6f);
  mip.Nearest(1.0f, 0.5f, true, false, out);
  EXPECT_NEAR(out[0], Linear(0), 1e-6f);
  // Between the last and the first texel when repeating; the last one twice when clamped.
  mip.Bilinear(1.0f, 0.5f, true, false, out);
  // Texel centres lie at half coordinates: 1.0 * 4 - 0.5 = 3.5, so texels 3 and 4 weigh half each
  // and 4 wraps to 0.
  EXPECT_NEAR(out[0], 0.5f * (Linear(255) + Linear(0)), 1e-6f);
  mip.Bilinear(1.0f, 0.5f, false, false, out);
  EXPECT_NEAR(out[0], Linear(255), 1e-6f);
  mip.Bilinear(0.375f, 0.5f, false, false, out);  // x = 1: texel 1 exactly
  EXPECT_NEAR(out[0], Linear(85), 1e-6f);
  pBuffer->Release();
}

// The sampled entries agree with exp(-2x) * (1 - x * x) for x = i / 128. Entry 64 has x = 0.5 and
// gives 0.3679 * 0.75 = 0.2759. The second factor brings the weight down to 0 at x = 1, just past
// the last entry.
TEST(CZRTTextureTest, GaussianTable) {
  const float* pTable = ZRTGaussianTable();
  EXPECT_FLOAT_EQ(pTable[0], 1.0f);
  EXPECT_NEAR(pTable[1], 0.98443633f, 1e-7f);
  EXPECT_NEAR(pTable[64], 0.27590957f, 1e-7f);
  EXPECT_NEAR(pTable[127], 0.0021395241f, 1e-9f);
}

TEST(CZRTTextureTest, EllipticalLookup) {
  auto fn = [](int x, int y, int k) { return uint8_t((x * 53 + y * 29 + k * 71) * 7 & 255); };
  CZTextureBuffer* pBuffer = MakeBuffer(64, 64, kZPixelRGB, fn);
  CZRTMipData mip;
  ASSERT_TRUE(mip.Build(*pBuffer));
  // A footprint of 12 x 1 texels is widened to 12 x 2.
  SZRTTexLookup thin, wide;
  // The two lookups differ only in m_fDvDy. Derivatives are in texture coordinates, so 12 / 64
  // spans 12 texels of this picture.
  thin.m_fU = wide.m_fU = 0.4f;
  thin.m_fV = wide.m_fV = 0.55f;
  thin.m_bDifferentials = wide.m_bDifferentials = true;
  thin.m_fDuDx = wide.m_fDuDx = 12.0f / 64;
  thin.m_fDvDy = 1.0f / 64;
  wide.m_fDvDy = 2.0f / 64;
  float a[3], b[3];
  mip.Elliptical(thin, true, true, a);
  mip.Elliptical(wide, true, true, b);
  // Equal results show that the short axis was raised to a sixth of the long one, which leaves
  // both lookups with the same ellipse.
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(a[k], b[k]);
  // A uniform picture filters to its own value at any footprint; a huge one
  // reads the coarsest level; a NaN derivative still gives finite colour.
  CZTextureBuffer* pFlat = MakeBuffer(20, 12, kZPixelRGB, [](int, int, int) { return uint8_t(200); });
  CZRTMipData flat;
  ASSERT_TRUE(flat.Build(*pFlat));
  const float footprints[] = {0.0f, 0.01f, 0.3f, 50.0f, NAN};
  // The footprints run from a single point to 50 * 20 = 1000 texels across. The result must not
  // depend on how many texels were summed, so the weights have to be normalised.
  for (float f : footprints) {
    SZRTTexLookup in;
    in.m_fU = 0.3f;
    in.m_fV = 0.8f;
    in.m_bDifferentials = true;
    in.m_fDuDx = f;
    in.m_fDvDy = f * 0.5f;
    float out[3];
    flat.Elliptical(in, false, true, out);
    // A NaN result fails here too, since its difference is never within the tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], Linear(200), 1e-5f) << f;
  }
  pBuffer->Release();
  pFlat->Release();
}

TEST(CZRTTextureTest, ImageTextureSamplesByFormat) {
  SZTextureLayer layer;
  layer.m_bRepeatU = layer.m_bRepeatV = 1;
  layer.m_bLinearFiltering = 0;
  SZRTTexLookup in;
  in.m_fU = 0.5f;
  in.m_fV = 0.5f;
  // Colour channels the format lacks read 0 and missing alpha reads 1, while luminance fills all
  // three colours. An alpha-only picture is therefore black with its own alpha.
  struct {
    uint32_t nFormat;
    float r, g, b, a;
  } cases[] = {
      {kZPixelColorIndex3, 1, 1, 1, 1},
      {kZPixelRed, Linear(128), 0, 0, 1},
      {kZPixelGreen, 0, Linear(128), 0, 1},
      {kZPixelBlue, 0, 0, Linear(128), 1},
      {kZPixelLuminance, Linear(128), Linear(128), Linear(128), 1},
      {kZPixelLuminanceAlpha, Linear(128), Linear(128), Linear(128), 128 / 255.0f},
      {kZPixelAlpha, 0, 0, 0, 128 / 255.0f},
  };
  for (const auto& c : cases) {
    CZTextureBuffer* pBuffer = MakeBuffer(2, 2, c.nFormat, [](int, int, int) { return uint8_t(128); });
    // The test does not release pBuffer itself: its reference goes with the texture, which gives
    // it back in ReleaseSource.
    CZRTImageTexture* pTexture = new CZRTImageTexture(pBuffer, nullptr);
    pTexture->AddRef();
    EXPECT_TRUE(pTexture->HasSource());
    // Image buffers refuse the colour-index format: no pixels, opaque white.
    EXPECT_EQ(pTexture->HasPixels(), c.nFormat != kZPixelColorIndex3);
    pTexture->Prepare();
    float out[4];
    bool bHasAlpha = false;
    pTexture->Sample(in, layer, out, &bHasAlpha);
    EXPECT_NEAR(out[0], c.r, 1e-5f) << c.nFormat;
    EXPECT_NEAR(out[1], c.g, 1e-5f) << c.nFormat;
    EXPECT_NEAR(out[2], c.b, 1e-5f) << c.nFormat;
    EXPECT_NEAR(out[3], c.a, 1e-5f) << c.nFormat;
    // Releasing the source gives the buffer back and drops the mip data.
    pTexture->ReleaseSource();
    EXPECT_FALSE(pTexture->HasSource());
    EXPECT_FALSE(pTexture->GetMipData().IsBuilt());
    pTexture->Release();
  }
}

TEST(CZRTTextureTest, ConstantTextureAnswersItsMaterial) {
  CZMaterial material;
  CZRTConstantTexture* pTexture = new CZRTConstantTexture(&material);
  pTexture->AddRef();
  EXPECT_TRUE(pTexture->IsForMaterial(&material));
  EXPECT_FALSE(pTexture->IsImageBased());
  EXPECT_FALSE(pTexture->HasPixels());
  material.SetParamFloat(kZParamMatTransparency, 0, 0.0099f);
  float out[4];
  // Starts as true so that the first Sample has to write false; the second must then turn it back.
  bool bHasAlpha = true;
  pTexture->Sample(SZRTTexLookup(), material.GetTextureLayer(), out, &bHasAlpha);
  EXPECT_FALSE(bHasAlpha);
  EXPECT_NEAR(out[0], material.GetDiffuseColor()[0], 1e-6f);
  // The threshold includes 0.01 itself. The material changes after the texture was made, so Sample
  // has to read its current values.
  material.SetParamFloat(kZParamMatTransparency, 0, 0.01f);
  pTexture->Sample(SZRTTexLookup(), material.GetTextureLayer(), out, &bHasAlpha);
  EXPECT_TRUE(bHasAlpha);
  pTexture->ReleaseSource();
  EXPECT_FALSE(pTexture->HasSource());
  // Once the source is released, even the same material no longer matches.
  EXPECT_FALSE(pTexture->IsForMaterial(&material));
  pTexture->Release();
}
