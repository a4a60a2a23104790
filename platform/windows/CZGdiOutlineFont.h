// The outline fonts of 3D text on Windows: a GDI font opened by face name, its
// glyphs read in the system's native outline form and converted portably
// (ZConvertGlyphOutline). The same font opening serves the GDI text bitmaps.
#pragma once

#include <windows.h>

#include <cstdint>

#include "IZOutlineFont.h"

// The largest character height a font is asked for, in pixels.
constexpr int32_t kZGdiFontMaxSize = 16384;

class CZGdiOutlineFont : public IZOutlineFont {
 public:
  CZGdiOutlineFont();
  ~CZGdiOutlineFont() override;
  CZGdiOutlineFont(const CZGdiOutlineFont&) = delete;
  CZGdiOutlineFont& operator=(const CZGdiOutlineFont&) = delete;

  // The font asked for by name (empty when null), style code (1 italic, 2 bold,
  // 3 bold italic, others plain) and character height in pixels. The name is cut
  // to the 31 characters the face name holds.
  static void FillLogFont(const char* szName, int32_t nStyle, int32_t nSize, LOGFONTA& out);

  // 7 when a font handle was made, else -1 (also for a size outside 1..16384).
  int Open(const char* szFamily, int32_t nStyle, int32_t nSize) override;
  int Close() override;
  // 1 when the first contour of the letter I has a non-negative area, 2 when
  // negative, 0 when the letter has no outline (asked again next time).
  int32_t DetectOrientation();
  void GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) override;

  HFONT GetFont() const { return m_hFont; }
  int32_t GetOrientation() const { return m_nOrientation; }
  int32_t GetSize() const { return m_nSize; }

 private:
  HFONT m_hFont;
  GLYPHMETRICS m_Metrics;  // of the last glyph asked for
  int32_t m_nOrientation;
  int32_t m_nSize;
};

// The service ZStartWindowsServices installs for the geometry library.
class CZGdiOutlineFontService : public IZOutlineFontService {
 public:
  IZOutlineFont* CreateOutlineFont() override;
};
