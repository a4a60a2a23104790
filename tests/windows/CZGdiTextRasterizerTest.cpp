// The GDI text rasterizer behind the font bitmaps: the fonts it asks GDI for, and
// texts whose bits match GDI's own drawing of them into a monochrome bitmap.
#include "CZGdiTextRasterizer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CZGdiOutlineFont.h"
#include "CZLabelBitmap.h"
#include "IZOutlineFont.h"
#include "ZStartWindowsServices.h"

namespace {

// Checks the rasterizer in two ways: by reading back the LOGFONT of the fonts it creates, and by
// comparing rendered text with DrawWithGdi, which draws the same text by plain GDI calls. The
// fixture installs its own rasterizer as the process-wide one before each test and restores the
// former one afterwards, so the static CZFontBitmap and CZLabelBitmap calls reach it. The start-up
// test stands outside the fixture because it watches those services being installed and removed.
class CZGdiTextRasterizerTest : public testing::Test {
 protected:
  void SetUp() override { m_pOld = ZSetTextRasterizer(&m_Rasterizer); }
  void TearDown() override { ZSetTextRasterizer(m_pOld); }

  // The font a bitmap of that name, style and size asks GDI for.
  static LOGFONTA AskedFont(IZTextFont* pFont) {
    LOGFONTA lf = {};
    CZGdiTextFont* pGdi = dynamic_cast<CZGdiTextFont*>(pFont);
    EXPECT_NE(pGdi, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so a font of another class is
    // reported above and a zeroed LOGFONT goes back.
    if (pGdi) {
      EXPECT_EQ(GetObjectA(pGdi->GetFont(), sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    }
    return lf;
  }

  CZGdiTextRasterizer m_Rasterizer;
  IZTextRasterizer* m_pOld = nullptr;
};

TEST_F(CZGdiTextRasterizerTest, TheInterfaceFontIsMsSansSerifAt8Points) {
  IZTextFont* pFont = nullptr;
  ASSERT_EQ(CZFontBitmap::UseInterfaceFont(&pFont), 7);
  // Wine substitutes the face: what is asked for is tested, not the cell.
  const LOGFONTA lf = AskedFont(pFont);
  // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The minus sign asks GDI for
  // a character height instead of a cell height.
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(lf.lfItalic, 0);
  delete pFont;
  CZFontBitmap b;
  for (int32_t nKind = 0; nKind <= 5; ++nKind) {
    b.FreeBits();
    EXPECT_EQ(b.RenderTextWithStandardFont(nKind, "Hi"), 7) << nKind;
  }
  // Kinds 0 to 5 are the whole range; the values just outside it give an error code and no
  // substitute font.
  for (int32_t nKind : {-1, 6}) EXPECT_EQ(b.RenderTextWithStandardFont(nKind, "Hi"), -9999) << nKind;
}

TEST_F(CZGdiTextRasterizerTest, NamedFontsAskForTheirStyleAndPixelsAt96Dpi) {
  // Heights are points * 96 / 72, rounded and negated: 10 points are 13.33, so -13, and 72 points
  // are -96. Style 7 comes out as plain upright text, weight 400 without italics.
  struct {
    int32_t m_nStyle;
    float m_fPoints;
    LONG m_nHeight;
    LONG m_nWeight;
    BYTE m_nItalic;
  } cases[] = {{kZFontPlain, 8, -11, 400, 0},
               {kZFontItalic, 9, -12, 400, 1},
               {kZFontBold, 12, -16, 700, 0},
               {kZFontBoldItalic, 10, -13, 700, 1},
               {7, 72, -96, 400, 0}};
  for (const auto& c : cases) {
    IZTextFont* pFont = nullptr;
    ASSERT_EQ(CZFontBitmap::UseNamedFont("Arial", c.m_nStyle, c.m_fPoints, &pFont), 7) << c.m_fPoints;
    const LOGFONTA lf = AskedFont(pFont);
    EXPECT_EQ(lf.lfHeight, c.m_nHeight) << c.m_fPoints;
    EXPECT_EQ(lf.lfWeight, c.m_nWeight) << c.m_fPoints;
    EXPECT_EQ(lf.lfItalic, c.m_nItalic) << c.m_fPoints;
    EXPECT_EQ(lf.lfOutPrecision, OUT_TT_PRECIS);
    EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x36);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    delete pFont;
  }
}

TEST_F(CZGdiTextRasterizerTest, AFaceNameIsCutTo31CharactersNeverOverrun) {
  // lfFaceName is the last field of LOGFONTA, so a name written past its 32 bytes would run into
  // m_Guard.
  struct SGuarded {
    LOGFONTA m_Font;
    char m_Guard[16];
  };
  const std::string sLong(200, 'F');
  // A null m_szWant marks the 200-character name, whose expected result of 31 letters is built in
  // the loop. A null name has to give the same empty face as "".
  struct {
    const char* m_szName;
    const char* m_szWant;
  } cases[] = {{nullptr, ""}, {"", ""}, {"Tahoma", "Tahoma"}, {sLong.c_str(), nullptr}};
  for (const auto& c : cases) {
    SGuarded g;
    // With no zero byte left in the struct, the face name reads back correctly only if FillLogFont
    // writes the terminator itself.
    std::memset(&g, 0x5A, sizeof(g));
    CZGdiOutlineFont::FillLogFont(c.m_szName, 0, 11, g.m_Font);
    const std::string sWant = c.m_szWant ? c.m_szWant : std::string(31, 'F');
    EXPECT_EQ(std::string(g.m_Font.lfFaceName), sWant);
    for (char ch : g.m_Guard) EXPECT_EQ(ch, 0x5A);
  }
}

// GDI's own drawing of the text: TextOutA at (0, 0) in white over black into a
// monochrome bitmap of the text's extent, read back as a bottom-up DIB.
struct SGdiReference {
  int32_t m_nWidth = 0, m_nHeight = 0, m_nAscent = 0, m_nDescent = 0;
  // One bit per pixel, lowest row first, each row padded to 4 bytes; a set bit is ink.
  std::vector<uint8_t> m_Rows;
};

// Takes the height as positive pixels and negates it for GDI. Quality, precision and pitch are the
// values the named-font test expects of the rasterizer, so both sides ask for the same font. The
// GDI objects made here are freed before the return.
SGdiReference DrawWithGdi(const char* szFace, int nHeight, const char* szText) {
  SGdiReference ref;
  HDC hDC = CreateCompatibleDC(nullptr);
  LOGFONTA lf = {};
  lf.lfHeight = -nHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = 0x36;
  // lfFaceName holds 32 bytes, so the face may have at most 31 characters.
  std::strcpy(lf.lfFaceName, szFace);
  HFONT hFont = CreateFontIndirectA(&lf);
  // The extent and the metrics below are those of the selected font, so this has to come before
  // measuring.
  HGDIOBJ hOldFont = SelectObject(hDC, hFont);
  const int n = static_cast<int>(std::strlen(szText));
  SIZE size = {};
  TEXTMETRICA tm = {};
  GetTextExtentPoint32A(hDC, szText, n, &size);
  GetTextMetricsA(hDC, &tm);
  ref.m_nWidth = size.cx;
  ref.m_nHeight = size.cy;
  ref.m_nAscent = tm.tmAscent;
  ref.m_nDescent = tm.tmDescent;
  HBITMAP hBitmap = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
  HGDIOBJ hOldBitmap = SelectObject(hDC, hBitmap);
  RECT r = {0, 0, size.cx, size.cy};
  // A bitmap created without bits has undefined contents; without this fill, pixels outside the
  // text cells could read as ink.
  FillRect(hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetBkColor(hDC, RGB(0, 0, 0));
  SetTextColor(hDC, RGB(255, 255, 255));
  TextOutA(hDC, 0, 0, szText, n);
  // GetDIBits requires that the bitmap is not selected into a device context.
  SelectObject(hDC, hOldBitmap);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } info = {};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = size.cx;
  // A positive height asks for bottom-up rows, the order in which CZFontBitmap keeps its bits.
  info.h.biHeight = size.cy;
  info.h.biPlanes = 1;
  info.h.biBitCount = 1;
  const int nRowBytes = ((size.cx + 31) / 32) * 4;
  // The rows are sized before the call because GetDIBits writes straight into them. It also fills
  // the two colour entries of info, which tell below whether a set bit means white or black.
  ref.m_Rows.assign(static_cast<size_t>(nRowBytes) * size.cy, 0);
  GetDIBits(hDC, hBitmap, 0, size.cy, ref.m_Rows.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  // Ink is the white entry's index.
  if ((info.c[1].rgbRed | info.c[1].rgbGreen | info.c[1].rgbBlue) == 0)
    for (uint8_t& b : ref.m_Rows) b = static_cast<uint8_t>(~b);
  // The font is deselected first, since GDI does not delete an object that a device context still
  // holds.
  SelectObject(hDC, hOldFont);
  DeleteObject(hBitmap);
  DeleteObject(hFont);
  DeleteDC(hDC);
  return ref;
}

TEST_F(CZGdiTextRasterizerTest, TextBitsAreThoseOfGdisOwnTextOut) {
  // m_nPixels is the pixel height for m_fPoints: 12 points are 16, 10 points are 13.33, so 13.
  // DrawWithGdi takes pixels while RenderTextWithFont takes points, so a wrong conversion would
  // show as differing sizes.
  struct {
    const char* m_szFace;
    float m_fPoints;
    int m_nPixels;
    const char* m_szText;
  } cases[] = {{"MS Sans Serif", 8, 11, "Hi"},
               {"Tahoma", 12, 16, "Quarvel 3D"},
               {"Tahoma", 10, 13, "\xE9t\xE9 \x80"}};  // above 127: code-page-1252 bytes
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_szText);
    const SGdiReference ref = DrawWithGdi(c.m_szFace, c.m_nPixels, c.m_szText);
    CZFontBitmap b;
    ASSERT_EQ(b.RenderTextWithFont(c.m_szFace, kZFontPlain, c.m_fPoints, c.m_szText), 7);
    ASSERT_NE(b.m_pBits, nullptr);
    EXPECT_EQ(b.m_nWidth, ref.m_nWidth);
    EXPECT_EQ(b.m_nHeight, ref.m_nHeight);
    EXPECT_EQ(b.m_nXOrigin, 0);
    // Rows count from the bottom, so the baseline lies as many rows up as the font descends.
    EXPECT_EQ(b.m_nYOrigin, ref.m_nDescent);
    EXPECT_EQ(b.m_nAscent, ref.m_nAscent);
    // Gives the same stride as DrawWithGdi's formula, so one index serves both bitmaps: a width of
    // 33 is 5 bytes padded to 8 here, and (33 + 31) / 32 * 4 = 8 there.
    const int32_t nRowBytes = ((b.m_nWidth + 7) / 8 + 3) & ~3;
    int nInk = 0;
    for (int32_t y = 0; y < b.m_nHeight; ++y) {
      for (int32_t x = 0; x < b.m_nWidth; ++x) {
        const uint8_t nBit = static_cast<uint8_t>(0x80 >> (x & 7));
        const bool bGot = (b.m_pBits[y * nRowBytes + (x >> 3)] & nBit) != 0;
        const bool bWant = (ref.m_Rows[static_cast<size_t>(y) * nRowBytes + (x >> 3)] & nBit) != 0;
        EXPECT_EQ(bGot, bWant) << "pixel " << x << ", " << y;
        nInk += bGot ? 1 : 0;
      }
    }
    EXPECT_GT(nInk, 4);
  }
}

TEST_F(CZGdiTextRasterizerTest, RowsArePaddedTo4Bytes) {
  // Widths of 13 and 33 pixels: rows of 4 and 8 bytes.
  EXPECT_EQ(ZFontBitmapRowBytes(13), 4);
  EXPECT_EQ(ZFontBitmapRowBytes(33), 8);
  CZFontBitmap b;
  // Empty and null text share a result code of their own, neither the 7 of success nor the -9999
  // of a bad kind, and no bits are allocated.
  EXPECT_EQ(b.RenderTextWithFont("Tahoma", kZFontPlain, 8, ""), 5555);
  EXPECT_EQ(b.RenderTextWithFont("Tahoma", kZFontPlain, 8, nullptr), 5555);
  EXPECT_EQ(b.m_pBits, nullptr);
}

TEST_F(CZGdiTextRasterizerTest, CodePointsGoBackToTheirBytes) {
  // 0xE9 has the same value in both sets, the euro sign 0x20AC moves to 0x80, and a character the
  // code page lacks becomes a question mark.
  struct {
    uint32_t m_nCode;
    uint8_t m_nByte;
  } cases[] = {{'A', 'A'}, {0xE9, 0xE9}, {0x20AC, 0x80}, {0x2122, 0x99}, {0x0178, 0x9F}, {0x4E2D, '?'}};
  for (const auto& c : cases) EXPECT_EQ(ZUnicodeToCp1252(c.m_nCode), c.m_nByte) << c.m_nCode;
}

TEST_F(CZGdiTextRasterizerTest, ALabelRendersWithTheInterfaceFont) {
  IZLabelBitmap* pLabel = CZLabelBitmap::Render("Label");
  ASSERT_NE(pLabel, nullptr);
  const CZFontBitmap* pBitmap = pLabel->GetBitmap();
  ASSERT_NE(pBitmap, nullptr);
  // 11 pixels is the interface font's height, 8 points at 96 dpi. Only the size is compared with
  // this drawing; of the bits, just their presence is checked.
  const SGdiReference ref = DrawWithGdi("MS Sans Serif", 11, "Label");
  EXPECT_EQ(pBitmap->m_nWidth, ref.m_nWidth);
  EXPECT_EQ(pBitmap->m_nHeight, ref.m_nHeight);
  EXPECT_NE(pBitmap->m_pBits, nullptr);
  delete pLabel;
}

TEST(ZStartWindowsServicesTest, TheStartUpInstallsTheGdiTextAndOutlineServices) {
  // Both services are emptied first, so what is found after the start can only have been installed
  // by it.
  IZTextRasterizer* pOldText = ZSetTextRasterizer(nullptr);
  IZOutlineFontService* pOldOutlines = ZSetOutlineFontService(nullptr);
  ASSERT_EQ(ZStartWindowsServices(), 0);
  EXPECT_NE(dynamic_cast<CZGdiTextRasterizer*>(ZGetTextRasterizer()), nullptr);
  EXPECT_NE(dynamic_cast<CZGdiOutlineFontService*>(ZGetOutlineFontService()), nullptr);
  ZStopWindowsServices();
  // Stopping leaves no service installed and does not bring earlier ones back, so the test
  // restores them itself.
  EXPECT_EQ(ZGetTextRasterizer(), nullptr);
  EXPECT_EQ(ZGetOutlineFontService(), nullptr);
  ZSetTextRasterizer(pOldText);
  ZSetOutlineFontService(pOldOutlines);
}

}  // namespace
