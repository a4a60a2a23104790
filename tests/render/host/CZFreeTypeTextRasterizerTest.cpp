/*
 * Renders short strings through the font bitmap classes and measures the black pixels that come
 * out. Single glyphs are held against FreeType called directly on the same font file, by pixel
 * count and by the size of the inked box, so a shift within the bitmap does not matter there.
 * Longer strings are compared with one another bit by bit, to show which face a name led to or
 * that a reused bitmap equals a new one. The fixture needs a working fontconfig lookup, and it is
 * installed for as long as the render services run.
 */
#include "CZFreeTypeTextRasterizer.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "CZFontBitmap.h"
#include "CZFontconfigLookup.h"
#include "IZFontLookup.h"
#include "ZStartRenderServices.h"

namespace {

struct SInk {
  int m_nCount = 0;
  int m_nWidth = 0;  // of the inked box
  int m_nHeight = 0;
};

// A row is a whole number of bytes, and the highest bit of a byte is its leftmost pixel: x = 10 is
// read from byte 1 with mask 0x20.
SInk InkOf(const CZFontBitmap& b) {
  SInk ink;
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  const int nRowBytes = ZFontBitmapRowBytes(b.m_nWidth);
  for (int y = 0; y < b.m_nHeight; ++y)
    for (int x = 0; x < b.m_nWidth; ++x)
      if (b.m_pBits[y * nRowBytes + (x >> 3)] & (0x80 >> (x & 7))) {
        ++ink.m_nCount;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  // Without ink the box limits still hold their start values, so the size stays 0 by 0 instead of
  // being worked out from them.
  if (ink.m_nCount) ink.m_nWidth = x1 - x0 + 1, ink.m_nHeight = y1 - y0 + 1;
  return ink;
}

// FreeType called directly on the interface font's file: the oracle of one glyph.
SInk GlyphInk(uint32_t nCodePoint, float fPixels) {
  SInk ink;
  FT_Library library;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  // The size is given in 64ths of a point, and at 72 dpi a point is a pixel, so 12.0 pixels
  // becomes 768. The zero width means the same as the height.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(fPixels * 64.0f), 72, 72);
  // The mono target gives one bit per pixel, which the loop below relies on.
  EXPECT_EQ(FT_Load_Char(face, nCodePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  // Rows are stepped by the pitch, since FreeType may pad them beyond the width.
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c)
      if (bm.buffer[r * bm.pitch + (c >> 3)] & (0x80 >> (c & 7))) {
        ++ink.m_nCount;
        x0 = std::min<int>(x0, c), x1 = std::max<int>(x1, c), y0 = std::min<int>(y0, r),
        y1 = std::max<int>(y1, r);
      }
  if (ink.m_nCount) ink.m_nWidth = x1 - x0 + 1, ink.m_nHeight = y1 - y0 + 1;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ink;
}

// Copies the rows with their padding bits. The width is not part of the result, so the tests that
// need equal widths compare them separately.
std::vector<uint8_t> Bits(const CZFontBitmap& b) {
  return std::vector<uint8_t>(b.m_pBits, b.m_pBits + ZFontBitmapRowBytes(b.m_nWidth) * b.m_nHeight);
}

class CZFreeTypeTextRasterizerTest : public ::testing::Test {
 protected:
  // The lookup goes in before the services start and comes out after they stop. It is a member of
  // the fixture, so the old one must be back before the fixture is destroyed.
  void SetUp() override {
    ASSERT_TRUE(m_Lookup.IsReady());
    m_pOldLookup = ZSetFontLookup(&m_Lookup);
    ZStartRenderServices();
  }
  void TearDown() override {
    ZStopRenderServices();
    ZSetFontLookup(m_pOldLookup);
  }
  CZFontconfigLookup m_Lookup;
  IZFontLookup* m_pOldLookup = nullptr;
};

}  // namespace

TEST_F(CZFreeTypeTextRasterizerTest, InterfaceFontRendersCodePage1252AsFreeTypeDoes) {
  ASSERT_NE(ZGetTextRasterizer(), nullptr);
  // Pairs a code page 1252 byte with its Unicode code point. Only 0x80, the euro sign, has a
  // different value in the two.
  struct SCase {
    const char* pText;
    uint32_t nCodePoint;
  } cases[] = {{"\xB0", 0xB0}, {"\x80", 0x20AC}, {"A", 'A'}, {"\xE9", 0xE9}};
  for (const SCase& c : cases) {
    CZFontBitmap b;
    ASSERT_EQ(b.RenderTextWithStandardFont(0, c.pText), 7) << c.nCodePoint;
    const SInk ours = InkOf(b), oracle = GlyphInk(c.nCodePoint, 12.0f);  // 9 points x 4/3
    // Two blank glyphs would agree in every comparison below, so some ink is required first.
    EXPECT_GT(ours.m_nCount, 0) << c.nCodePoint;
    EXPECT_EQ(ours.m_nCount, oracle.m_nCount) << c.nCodePoint;
    EXPECT_EQ(ours.m_nWidth, oracle.m_nWidth) << c.nCodePoint;
    EXPECT_EQ(ours.m_nHeight, oracle.m_nHeight) << c.nCodePoint;
    EXPECT_GT(b.m_nAscent, 0);
    EXPECT_GT(b.m_nYOrigin, 0);  // the descent
    EXPECT_EQ(b.m_nHeight, b.m_nAscent + b.m_nYOrigin);
    b.FreeBits();
  }
  // The degree sign sits above the baseline: no ink in the rows of the descent.
  CZFontBitmap degree;
  ASSERT_EQ(degree.RenderTextWithStandardFont(2, "\xB0"), 7);
  const int nRowBytes = ZFontBitmapRowBytes(degree.m_nWidth);
  // Rows are stored from the bottom up, so the first m_nYOrigin rows are the ones under the
  // baseline.
  for (int y = 0; y < degree.m_nYOrigin; ++y)
    for (int i = 0; i < nRowBytes; ++i) EXPECT_EQ(degree.m_pBits[y * nRowBytes + i], 0) << y;
}

TEST_F(CZFreeTypeTextRasterizerTest, FontNamesAreOnlyFamiliesToMatch) {
  CZFontBitmap sans, serif, unknown, path, bold;
  ASSERT_EQ(sans.RenderTextWithFont("DejaVu Sans", kZFontPlain, 18.0f, "Hg"), 7);
  ASSERT_EQ(serif.RenderTextWithFont("DejaVu Serif", kZFontPlain, 18.0f, "Hg"), 7);
  ASSERT_EQ(bold.RenderTextWithFont("DejaVu Sans", kZFontBold, 18.0f, "Hg"), 7);
  ASSERT_EQ(unknown.RenderTextWithFont("No Such Family 1234", kZFontPlain, 18.0f, "Hg"), 7);
  // A path is matched as a family name: it never opens the file it names.
  ASSERT_EQ(
      path.RenderTextWithFont("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", kZFontPlain, 18.0f, "Hg"),
      7);
  EXPECT_NE(Bits(sans), Bits(serif));
  EXPECT_GT(InkOf(bold).m_nCount, InkOf(sans).m_nCount);
  // The unknown family still renders, in a fallback face. The path has to end in that same face,
  // and not in the serif one it points to.
  EXPECT_EQ(path.m_nWidth, unknown.m_nWidth);
  EXPECT_EQ(Bits(path), Bits(unknown));
  EXPECT_NE(Bits(path), Bits(serif));
  CZFontBitmap empty;
  EXPECT_EQ(empty.RenderTextWithFont("", kZFontPlain, 18.0f, "Hg"), -1);
  EXPECT_EQ(empty.RenderTextWithFont(nullptr, kZFontPlain, 18.0f, "Hg"), -1);
  // A name of 300 characters is refused like the empty and the null one, with -1 and not with a
  // fallback face.
  const std::string longName(300, 'a');
  EXPECT_EQ(empty.RenderTextWithFont(longName.c_str(), kZFontPlain, 18.0f, "Hg"), -1);
}

TEST_F(CZFreeTypeTextRasterizerTest, VarBitmapCountsWithoutNewBuffers) {
  CZFontVarBitmap counter;
  // No font name and a size of 0.0 are accepted here, and the result has to equal standard font 5,
  // as the loop below checks.
  ASSERT_EQ(counter.RenderText(nullptr, 0, 0.0f, "100%", true), 7);
  const uint8_t* pSurface = counter.m_pSurface;
  const uint8_t* pBits = counter.m_pBits;
  const int32_t nRowBytes = counter.m_nRowBytes;
  CZFontBitmap fresh;
  for (const char* pText : {"10%", "99%", "5%"}) {
    ASSERT_EQ(counter.UpdateText(pText), 7);
    EXPECT_EQ(counter.m_pSurface, pSurface) << pText;
    // A shorter text can need fewer bytes per row than "100%". The start of the bits is held fixed
    // only while the row size is the same, the surface in every case.
    if (counter.m_nRowBytes == nRowBytes) {
      EXPECT_EQ(counter.m_pBits, pBits) << pText;
    }
    // The same text rendered afresh gives the same bits.
    ASSERT_EQ(fresh.RenderTextWithStandardFont(5, pText), 7);
    EXPECT_EQ(counter.m_nWidth, fresh.m_nWidth) << pText;
    EXPECT_EQ(Bits(counter), Bits(fresh)) << pText;
  }
}
