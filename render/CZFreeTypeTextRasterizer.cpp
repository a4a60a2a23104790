/*
 * Opens fonts through FreeType and measures or draws their text without grey levels. Each font
 * owns a library and a face of its own; the rasterizer's library only shows OpenFont that FreeType
 * could start. Measure and Draw move a pen in 1/64 pixel by the advances of glyphs loaded for
 * monochrome output. Each load replaces the face's single glyph slot, so one font must not serve
 * two threads at once.
 */
#include "CZFreeTypeTextRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "IZFontLookup.h"

namespace {

constexpr const char* kInterfaceFamily = "DejaVu Sans";
constexpr float kInterfacePoints = 12.0f;  // 9 points after the conversion, 12 pixels

// One face at one size; it owns its library so that it may outlive the rasterizer.
class CZFreeTypeFont : public IZTextFont {
 public:
  CZFreeTypeFont(FT_Library library, FT_Face face) : m_Library(library), m_Face(face) {}
  ~CZFreeTypeFont() override {
    // The face goes first, because closing the library destroys the faces it still holds.
    FT_Done_Face(m_Face);
    FT_Done_FreeType(m_Library);
  }

  bool Measure(const uint32_t* pChars, int32_t nCount, SZTextBounds& out) override {
    if (!pChars || nCount <= 0) return false;
    FT_Pos pen = 0, minX = 0, maxX = 0;
    for (int32_t i = 0; i < nCount; ++i) {
      if (FT_Load_Char(m_Face, pChars[i], FT_LOAD_TARGET_MONO) != 0) return false;
      const FT_Glyph_Metrics& m = m_Face->glyph->metrics;
      // Blank glyphs such as spaces only move the pen. The pen's final position counts below, so
      // trailing spaces still widen the text.
      if (m.width > 0) {
        minX = std::min(minX, pen + m.horiBearingX);
        maxX = std::max(maxX, pen + m.horiBearingX + m.width);
      }
      pen += m_Face->glyph->advance.x;
    }
    maxX = std::max(maxX, pen);
    // minX starts at 0, so this is never negative: ink reaching 96 units left of the origin gives
    // 1.5 pixels.
    out.m_fBefore = static_cast<float>(-minX) / 64.0f;
    out.m_fAfter = static_cast<float>(maxX) / 64.0f;
    out.m_fAscent = static_cast<float>(m_Face->size->metrics.ascender) / 64.0f;
    out.m_fDescent = static_cast<float>(-m_Face->size->metrics.descender) / 64.0f;
    return true;
  }

  bool Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface, int32_t nWidth,
            int32_t nHeight) override {
    if (!pChars || nCount <= 0 || !pSurface || nWidth <= 0 || nHeight <= 0 || !std::isfinite(x) ||
        !std::isfinite(y))
      return false;
    FT_Pos pen = static_cast<FT_Pos>(std::lround(x * 64.0f));
    const int32_t nBaseline = static_cast<int32_t>(std::lround(y));
    for (int32_t i = 0; i < nCount; ++i) {
      if (FT_Load_Char(m_Face, pChars[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return false;
      const FT_GlyphSlot g = m_Face->glyph;
      const FT_Bitmap& bm = g->bitmap;
      // The shift rounds the pen down to a whole pixel, also left of the surface, where the column
      // test below clips it.
      const int32_t nLeft = static_cast<int32_t>(pen >> 6) + g->bitmap_left;
      for (unsigned r = 0; r < bm.rows; ++r) {
        // With the baseline at 10 and bitmap_top 7, bitmap row 0 lands on surface row 16 and row 7
        // on row 9.
        const int32_t sy = nBaseline + g->bitmap_top - 1 - static_cast<int32_t>(r);  // surface rows rise
        if (sy < 0 || sy >= nHeight) continue;
        const unsigned char* pRow = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) {
          // Monochrome rows pack eight pixels to a byte, leftmost in the high bit: column 10 is
          // bit 0x20 of byte 1. Ink is only ever added, so overlapping glyphs do not erase each
          // other.
          const bool bInk =
              bm.pixel_mode == FT_PIXEL_MODE_MONO ? (pRow[c >> 3] & (0x80 >> (c & 7))) != 0 : pRow[c] >= 128;
          const int32_t sx = nLeft + static_cast<int32_t>(c);
          if (bInk && sx >= 0 && sx < nWidth) pSurface[static_cast<size_t>(sy) * nWidth + sx] = 255;
        }
      }
      pen += g->advance.x;
    }
    return true;
  }

 private:
  FT_Library m_Library;
  FT_Face m_Face;
};

}  // namespace

CZFreeTypeTextRasterizer::CZFreeTypeTextRasterizer() : m_pLibrary(nullptr) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) m_pLibrary = library;
}

CZFreeTypeTextRasterizer::~CZFreeTypeTextRasterizer() {
  if (!m_pLibrary) return;
  FT_Done_FreeType(static_cast<FT_Library>(m_pLibrary));
}

IZTextFont* CZFreeTypeTextRasterizer::OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) {
  // Written as a negated range so that NaN is refused too.
  if (!m_pLibrary || !(fPixels >= 1.0f && fPixels <= 4096.0f)) return nullptr;
  char szFile[kZFontPathSize];
  int32_t nIndex = 0;
  if (!ZFindFontFile(pFamily, bBold, bItalic, szFile, kZFontPathSize, &nIndex)) return nullptr;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  // At 72 dots per inch a point is a pixel, and the size is in 1/64: 12 pixels are passed as 768.
  if (FT_New_Face(library, szFile, nIndex, &face) != 0 ||
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(fPixels * 64.0f)), 72, 72) != 0) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  // A face without a Unicode map keeps its own (symbol fonts).
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  CZFreeTypeFont* pFont = new (std::nothrow) CZFreeTypeFont(library, face);
  // Without a font object nobody owns the face and library, so they are released here.
  if (!pFont) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  return pFont;
}

bool CZFreeTypeTextRasterizer::GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints,
                                                int32_t& nStyleBits) {
  return ZAnswerInterfaceFont(kInterfaceFamily, kInterfacePoints, pFamily, nFamilySize, fPoints, nStyleBits);
}
