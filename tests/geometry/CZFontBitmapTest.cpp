/*
 * Drives the text bitmaps with a fake rasterizer whose font fills fixed cells, so sizes and ink
 * can be worked out by hand. The fixture installs the rasterizer for its tests and puts the old
 * one back. Rendering opens a font from it, measures the text and draws into a byte-per-pixel
 * surface, which ends up as packed rows counted from the bottom. The tests cover layout, failure
 * codes, character conversion, quarter turns, a bitmap that reuses its buffers, and the copying of
 * an interface font's name.
 */
#include "CZFontBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rows are padded to whole 32-bit words and the leftmost pixel is the top bit of its byte: x = 10
// is in byte 1 under mask 0x80 >> 2 = 0x20.
bool Ink(const CZFontBitmap& b, int x, int y) {
  const int nRowBytes = ZFontBitmapRowBytes(b.m_nWidth);
  return (b.m_pBits[y * nRowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// A font of fixed cells: every character is 'advance' pixels wide, ink fills the cell from
// one pixel below the baseline to the ascent, except spaces.
class CZBoxFont : public IZTextFont {
 public:
  explicit CZBoxFont(float fAdvance) : m_fAdvance(fAdvance) {}
  // Only the count matters: the height comes to 5 + 2 = 7 whatever the text, the 7 that successful
  // renders return below.
  bool Measure(const uint32_t*, int32_t nCount, SZTextBounds& out) override {
    out.m_fBefore = 0.0f;
    out.m_fAfter = m_fAdvance * static_cast<float>(nCount);
    out.m_fAscent = 5.0f;
    out.m_fDescent = 2.0f;
    return true;
  }
  // y is the baseline, counted from the bottom row. With y = 2 the ink covers rows 1 to 6 and row
  // 0 stays blank; pixels outside the surface are skipped.
  bool Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface, int32_t nWidth,
            int32_t nHeight) override {
    m_LastChars.assign(pChars, pChars + nCount);
    for (int32_t i = 0; i < nCount; ++i) {
      if (pChars[i] == ' ') continue;
      for (int32_t sy = static_cast<int32_t>(y) - 1; sy < static_cast<int32_t>(y) + 5; ++sy)
        for (int32_t sx = static_cast<int32_t>(x + m_fAdvance * i);
             sx < static_cast<int32_t>(x + m_fAdvance * (i + 1)); ++sx)
          if (sx >= 0 && sx < nWidth && sy >= 0 && sy < nHeight) pSurface[sy * nWidth + sx] = 1;
    }
    return true;
  }
  float m_fAdvance;
  // Static because OpenFont hands a new font to the caller and the test keeps no pointer to it.
  static std::vector<uint32_t> m_LastChars;
};
std::vector<uint32_t> CZBoxFont::m_LastChars;

class CZBoxRasterizer : public IZTextRasterizer {
 public:
  // Records the request before it can fail. The new font goes to the caller and takes the advance
  // of this moment; later changes of m_fAdvance do not reach it.
  IZTextFont* OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) override {
    m_Family = pFamily;
    m_bBold = bBold;
    m_bItalic = bItalic;
    m_fPixels = fPixels;
    if (m_Family == "Missing") return nullptr;
    return new CZBoxFont(m_fAdvance);
  }
  bool GetInterfaceFont(char* pFamily, int32_t nSize, float& fPoints, int32_t& nStyle) override {
    std::strncpy(pFamily, "Box Sans", static_cast<size_t>(nSize));
    fPoints = 13.0f;
    nStyle = 2;
    return true;
  }
  std::string m_Family;
  bool m_bBold = false, m_bItalic = false;
  float m_fPixels = 0.0f;
  float m_fAdvance = 3.0f;
};

class CZFontBitmapTest : public ::testing::Test {
 protected:
  // The old rasterizer is global state, so it is kept here and restored in TearDown, even after a
  // test has installed null.
  void SetUp() override { m_pOld = ZSetTextRasterizer(&m_Rasterizer); }
  void TearDown() override { ZSetTextRasterizer(m_pOld); }
  CZBoxRasterizer m_Rasterizer;
  IZTextRasterizer* m_pOld = nullptr;
};

}  // namespace

TEST_F(CZFontBitmapTest, RowBytesAndLayoutFromTheBounds) {
  EXPECT_EQ(ZFontBitmapRowBytes(1), 4);
  EXPECT_EQ(ZFontBitmapRowBytes(9), 4);
  EXPECT_EQ(ZFontBitmapRowBytes(32), 4);
  EXPECT_EQ(ZFontBitmapRowBytes(33), 8);
  struct SCase {
    float fAdvance;
    const char* pText;
    int32_t nWidth;
  } cases[] = {{3.0f, "abc", 9}, {11.0f, "abc", 33}, {2.5f, "ab", 5}};
  // The widths are 3 x 3 = 9, then 33, which needs rows of 8 bytes, and 2.5 x 2 = 5 from a
  // fractional advance.
  for (const SCase& c : cases) {
    m_Rasterizer.m_fAdvance = c.fAdvance;
    CZFontBitmap b;
    ASSERT_EQ(b.RenderTextWithFont("Box", kZFontPlain, 12.0f, c.pText), 7);
    EXPECT_EQ(b.m_nWidth, c.nWidth);
    EXPECT_EQ(b.m_nHeight, 7);
    EXPECT_EQ(b.m_nYOrigin, 2);
    EXPECT_EQ(b.m_nAscent, 5);
    // Ink rows 1..6 from the bottom (one below the baseline at 2, up to the ascent).
    for (int y = 0; y < 7; ++y) EXPECT_EQ(Ink(b, 0, y), y >= 1) << y;
    EXPECT_TRUE(Ink(b, c.nWidth - 1, 3));
    b.FreeBits();
  }
}

TEST_F(CZFontBitmapTest, SizesStylesAndFailures) {
  CZFontBitmap b;
  // Empty and null text give 5555, neither a height nor the -1 of a failure, and make no bitmap.
  EXPECT_EQ(b.RenderTextWithFont("Box", kZFontBoldItalic, 12.0f, ""), 5555);
  EXPECT_EQ(b.RenderTextWithFont("Box", kZFontBoldItalic, 12.0f, nullptr), 5555);
  EXPECT_EQ(b.m_pBits, nullptr);
  ASSERT_EQ(b.RenderTextWithFont("Box", kZFontBoldItalic, 12.0f, "x"), 7);
  EXPECT_TRUE(m_Rasterizer.m_bBold && m_Rasterizer.m_bItalic);
  EXPECT_FLOAT_EQ(m_Rasterizer.m_fPixels, 16.0f);  // 12 points x 4/3
  ASSERT_EQ(b.RenderTextWithStandardFont(5, "x"), 7);
  EXPECT_EQ(m_Rasterizer.m_Family, "Box Sans");
  EXPECT_TRUE(m_Rasterizer.m_bItalic);  // style bit 1
  EXPECT_FALSE(m_Rasterizer.m_bBold);
  EXPECT_FLOAT_EQ(m_Rasterizer.m_fPixels, 12.0f);  // (int)(13 x 72 / 96) = 9 points, then x 4/3
  for (int32_t nKind : {6, -1, INT32_MIN})
    EXPECT_EQ(b.RenderTextWithStandardFont(nKind, "x"), -9999) << nKind;
  EXPECT_NE(b.m_pBits, nullptr);  // kinds out of range render nothing and leave the bitmap
  // A font that cannot be opened drops the earlier bitmap, unlike a kind out of range.
  EXPECT_EQ(b.RenderTextWithFont("Missing", kZFontPlain, 12.0f, "x"), -1);
  EXPECT_EQ(b.m_pBits, nullptr);
  // NaN fails every ordered comparison, so a check for size <= 0 alone would let it through.
  const float kBadSizes[] = {0.0f, -3.0f, static_cast<float>(std::nan("")), 1.0e9f};
  for (float f : kBadSizes) EXPECT_EQ(b.RenderTextWithFont("Box", kZFontPlain, f, "x"), -1) << f;
  ZSetTextRasterizer(nullptr);
  EXPECT_EQ(b.RenderTextWithFont("Box", kZFontPlain, 12.0f, "x"), -1);
  EXPECT_EQ(b.RenderTextWithStandardFont(0, "x"), -1);
}

TEST_F(CZFontBitmapTest, TextIsCodePage1252) {
  EXPECT_EQ(ZCp1252ToUnicode(0x41), 0x41u);
  EXPECT_EQ(ZCp1252ToUnicode(0xB0), 0xB0u);  // the degree sign
  EXPECT_EQ(ZCp1252ToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(ZCp1252ToUnicode(0x9F), 0x178u);
  EXPECT_EQ(ZCp1252ToUnicode(0xFF), 0xFFu);
  CZFontBitmap b;
  // The font receives code points, not bytes. Bytes from 0x80 up must be taken as unsigned, or
  // 0xB0 would widen to 0xFFFFFFB0 where char is signed.
  ASSERT_EQ(b.RenderTextWithFont("Box", kZFontPlain, 12.0f, "1\xB0\x85"), 7);
  EXPECT_EQ(CZBoxFont::m_LastChars, (std::vector<uint32_t>{'1', 0xB0, 0x2026}));
}

TEST_F(CZFontBitmapTest, QuarterTurns) {
  // 20 x 10 with ink at the bottom-left corner and at (5, 2); origin (3, 4).
  auto make = [](CZFontBitmap& b) {
    b.FreeBits();
    b.m_nWidth = 20;
    b.m_nHeight = 10;
    b.m_nXOrigin = 3;
    b.m_nYOrigin = 4;
    // Width 20 pads to 4 bytes a row; the () clears the bits so that only the two set below are
    // ink.
    b.m_pBits = new uint8_t[10 * 4]();
    b.m_pBits[0] = 0x80;
    b.m_pBits[2 * 4] = 0x04;  // x = 5, y = 2
  };
  CZFontBitmap b;
  make(b);
  // true turns clockwise: (5, 2) goes to (2, 20 - 1 - 5) = (2, 14).
  b.Rotate90(true);
  EXPECT_EQ(b.m_nWidth, 10);
  EXPECT_EQ(b.m_nHeight, 20);
  EXPECT_TRUE(Ink(b, 0, 19));  // the old bottom-left is the new top-left
  EXPECT_TRUE(Ink(b, 2, 14));  // (x, y) -> (y, w - 1 - x)
  EXPECT_EQ(b.m_nXOrigin, 4);
  EXPECT_EQ(b.m_nYOrigin, 16);  // w - 1 - x0
  int nInk = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) nInk += Ink(b, x, y);
  EXPECT_EQ(nInk, 2);

  make(b);
  b.Rotate90(false);
  EXPECT_TRUE(Ink(b, 9, 0));  // (x, y) -> (h - 1 - y, x)
  EXPECT_TRUE(Ink(b, 7, 5));
  EXPECT_EQ(b.m_nXOrigin, 5);  // h - 1 - y0
  EXPECT_EQ(b.m_nYOrigin, 3);  // x0
  // Turned back the other way, the bitmap is what it was.
  b.Rotate90(true);
  EXPECT_EQ(b.m_nWidth, 20);
  EXPECT_TRUE(Ink(b, 0, 0));
  EXPECT_TRUE(Ink(b, 5, 2));
  EXPECT_EQ(b.m_nXOrigin, 3);
  EXPECT_EQ(b.m_nYOrigin, 4);
  b.FreeBits();
  b.Rotate90(true);  // no bits: nothing
  EXPECT_EQ(b.m_nWidth, 20);
  // 33 rows become rows of 8 bytes.
  b.m_nWidth = 1;
  b.m_nHeight = 33;
  b.m_pBits = new uint8_t[33 * 4]();
  // Ink in the top row, y = 32, lands at x = 33 - 1 - 32 = 0.
  b.m_pBits[32 * 4] = 0x80;
  b.Rotate90(false);
  EXPECT_EQ(b.m_nWidth, 33);
  EXPECT_TRUE(Ink(b, 0, 0));
}

TEST_F(CZFontBitmapTest, VarBitmapKeepsItsBuffersWhileTheTextFits) {
  CZFontVarBitmap v;
  EXPECT_EQ(v.RenderText("Box", kZFontPlain, 12.0f, nullptr, false), -1);
  EXPECT_EQ(v.UpdateText("x"), -1);  // no font yet
  ASSERT_EQ(v.RenderText("Box", kZFontPlain, 12.0f, "88", false), 7);
  EXPECT_EQ(v.m_nWidth, 6);
  EXPECT_EQ(v.m_nAscent, 0);
  EXPECT_EQ(v.RenderText("Box", kZFontPlain, 12.0f, "88", false), -1);  // already set up
  uint8_t* pSurface = v.m_pSurface;
  uint8_t* pBits = v.m_pBits;
  ASSERT_EQ(v.UpdateText("8"), 7);
  // The same pointers show that the shorter text was drawn into the old buffers.
  EXPECT_EQ(v.m_pSurface, pSurface);
  EXPECT_EQ(v.m_pBits, pBits);
  EXPECT_EQ(v.m_nWidth, 3);
  EXPECT_TRUE(Ink(v, 2, 3));
  // x = 3 lies outside the text but within the 4-byte row, so a leftover pixel would show here.
  EXPECT_FALSE(Ink(v, 3, 3));                   // the old text's ink is gone
  ASSERT_EQ(v.UpdateText("8888888888888"), 7);  // 39 pixels: a wider surface, rows of 8 bytes
  EXPECT_EQ(v.m_nRowBytes, 8);
  EXPECT_EQ(v.m_nSurfaceWidth, 39);
  EXPECT_TRUE(Ink(v, 38, 3));
  EXPECT_EQ(v.UpdateText(""), 7);  // empty: reset
  EXPECT_EQ(v.m_pBits, nullptr);
  EXPECT_EQ(v.m_nWidth, 0);
  ASSERT_EQ(v.UpdateText("8 8"), 7);  // the font stays after a reset
  EXPECT_FALSE(Ink(v, 4, 3));
  EXPECT_TRUE(Ink(v, 7, 3));
  CZFontVarBitmap empty;
  // Empty text counts as success with no bits, where null text fails.
  EXPECT_EQ(empty.RenderText("Box", kZFontPlain, 12.0f, "", false), 7);
  EXPECT_EQ(empty.m_pBits, nullptr);
  CZFontVarBitmap missing;
  EXPECT_EQ(missing.RenderText("Missing", kZFontPlain, 12.0f, "x", false), -1);
}

TEST(ZAnswerInterfaceFontTest, TheFamilyIsCopiedOnlyWhenItAndItsTerminatorFit) {
  struct {
    int32_t nSize;
    bool bAnswer;
  } const kCases[] = {{0, false}, {4, false}, {5, true}, {64, true}, {-1, false}};
  // The name needs 4 + 1 bytes, so 5 is the smallest size that works. The buffer is prefilled so
  // that a write made despite a refusal would show.
  for (const auto& c : kCases) {
    char szFamily[64];
    std::memset(szFamily, 'x', sizeof szFamily);
    float fPoints = -1.0f;
    int32_t nStyle = -1;
    EXPECT_EQ(ZAnswerInterfaceFont("Sans", 9.5f, szFamily, c.nSize, fPoints, nStyle), c.bAnswer) << c.nSize;
    if (c.bAnswer) {
      EXPECT_STREQ(szFamily, "Sans");
      EXPECT_EQ(fPoints, 9.5f);
      EXPECT_EQ(nStyle, 0);
    } else {
      EXPECT_EQ(szFamily[0], 'x') << c.nSize;
      EXPECT_EQ(fPoints, -1.0f);
      EXPECT_EQ(nStyle, -1);
    }
  }
  float fPoints = 0.0f;
  int32_t nStyle = 0;
  EXPECT_FALSE(ZAnswerInterfaceFont("Sans", 9.5f, nullptr, 64, fPoints, nStyle));
}
