// The texture buffer's statistics, texture-id bookkeeping and texel lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "CZTextureBuffer.h"
#include "ZPixelFormat.h"

namespace {

void ExpectColor(const CZColor& c, float r, float g, float b, float a) {
  EXPECT_NEAR(c[0], r, 1e-5f);
  EXPECT_NEAR(c[1], g, 1e-5f);
  EXPECT_NEAR(c[2], b, 1e-5f);
  EXPECT_NEAR(c[3], a, 1e-5f);
}

// A 4 x 2 luminance image: column x of row y holds 10 x + 100 y.
CZTextureBuffer* Columns() {
  CZTextureBuffer* p = new CZTextureBuffer();
  uint8_t* px = new uint8_t[8];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) px[y * 4 + x] = static_cast<uint8_t>(10 * x + 100 * y);
  p->SetPixels("cols", px, 4, 2, kZPixelLuminance, 1, 1);
  return p;
}

}  // namespace

TEST(CZTextureBufferTest, SolidRedStatisticsAndEmptyBufferIsWhite) {
  CZTextureBuffer* p = new CZTextureBuffer();
  ExpectColor(p->GetAverageColor(), 1, 1, 1, 1);
  uint8_t* px = new uint8_t[3 * 6];
  for (int i = 0; i < 6; ++i) {
    px[3 * i] = 255;
    px[3 * i + 1] = px[3 * i + 2] = 0;
  }
  p->SetPixels("red", px, 3, 2, kZPixelRGB, 1, 1);
  ExpectColor(p->GetAverageColor(), 1, 0, 0, 1);
  ExpectColor(p->GetFirstTexelColor(), 1, 0, 0, 1);
  EXPECT_EQ(p->GetMinAlpha(), 1.0f);
  EXPECT_EQ(p->GetMaxAlpha(), 1.0f);
  EXPECT_STREQ(p->GetName(), "red");
  p->ReleasePixels();
  ExpectColor(p->GetAverageColor(), 1, 1, 1, 1);
  EXPECT_EQ(p->GetPixels(), nullptr);
  EXPECT_EQ(p->Release(), 0);
}

TEST(CZTextureBufferTest, UseCountsKeepThenReleaseTheId) {
  CZTextureBuffer* p = new CZTextureBuffer();
  EXPECT_EQ(p->GetRefCount(), 1);
  EXPECT_FALSE(p->HasTexture(true, false));
  p->SetTexture(true, false, 12);
  p->AddTextureUse(true, false);
  p->AddTextureUse(true, false);
  p->SetTexture(false, true, 5);  // another pair is independent
  EXPECT_EQ(p->ReleaseTextureUse(true, false), 1);
  EXPECT_EQ(p->GetTexture(true, false), 12);
  EXPECT_EQ(p->ReleaseTextureUse(true, false), 0);
  EXPECT_EQ(p->GetTexture(true, false), -1);
  EXPECT_EQ(p->GetTexture(false, true), 5);
  EXPECT_EQ(p->Release(), 0);
}

TEST(CZTextureBufferTest, TexelTable) {
  CZTextureBuffer* p = Columns();
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct {
    float u, v;
    bool bRepeat, bBilinear;
    float fExpected;  // luminance byte
  } cases[] = {
      {1.25f, 0.0f, true, false, 10},   // repeat: as 0.25
      {1.25f, 0.0f, false, false, 30},  // clamp: the last column
      {-0.75f, 0.0f, true, false, 10},  // negative repeat: 0.25
      {0.5f, kNaN, false, false, 20},   // v NaN without repeat: row 0
      {kNaN, 0.0f, true, false, 0},     // u NaN with repeat: column 0
      {kInf, 0.9f, false, false, 100},  // u infinite: column 0, row 1
      {0.99f, 0.99f, false, false, 130},
  };
  for (const auto& c : cases) {
    CZColor out;
    bool bAlpha = true;
    p->SampleTexel(c.u, c.v, c.bRepeat, c.bRepeat, c.bBilinear, out, &bAlpha);
    EXPECT_NEAR(out[0] * 255.0f, c.fExpected, 1e-3f) << c.u << " " << c.v;
    EXPECT_FALSE(bAlpha);
  }
  // Bilinear at u = 0 with repeat, on the row centre line v = 0.25: half
  // column 3 (30), half column 0 (0).
  CZColor out;
  p->SampleTexel(0.0f, 0.25f, true, true, true, out, nullptr);
  EXPECT_NEAR(out[0] * 255.0f, 15.0f, 1e-3f);
  // Without repeat, u = 0 reads column 0 only.
  p->SampleTexel(0.0f, 0.25f, false, false, true, out, nullptr);
  EXPECT_NEAR(out[0] * 255.0f, 0.0f, 1e-3f);
  // At v = 0.5 with clamp the rows mix half and half.
  p->SampleTexel(0.125f, 0.5f, false, false, true, out, nullptr);
  EXPECT_NEAR(out[0] * 255.0f, 50.0f, 1e-3f);
  p->Release();
}

TEST(CZTextureBufferTest, NoDecoderOrGarbageLeavesTheBuffer) {
  CZTextureBuffer* p = Columns();
  ZPictureDecoderFn old = ZSetPictureDecoder(nullptr);
  const uint8_t garbage[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(p->LoadData("x", 5, garbage, true), -4);
  EXPECT_STREQ(p->GetName(), "cols");
  EXPECT_EQ(p->GetWidth(), 4);
  EXPECT_FALSE(p->GetEncodedCopy(nullptr, nullptr));
  ZSetPictureDecoder(old);
  p->Release();
}
