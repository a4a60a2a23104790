// The text rasterizer on Windows: GDI fonts opened by face name, texts measured
// with the font's extent and drawn by TextOutA into a monochrome bitmap read
// back as device-independent rows. The interface font is "MS Sans Serif" at
// 8 points (11 pixels), plain.
#pragma once

#include <windows.h>

#include "CZFontBitmap.h"

// One GDI font with the memory device context it is measured and drawn in.
class CZGdiTextFont : public IZTextFont {
 public:
  // Takes both handles.
  CZGdiTextFont(HDC hDC, HFONT hFont) : m_hDC(hDC), m_hFont(hFont) {}
  ~CZGdiTextFont() override;
  CZGdiTextFont(const CZGdiTextFont&) = delete;
  CZGdiTextFont& operator=(const CZGdiTextFont&) = delete;

  // The text's extent from the left edge (nothing before the origin), the
  // descent of the font below the baseline and the rest of the extent above.
  bool Measure(const uint32_t* pChars, int32_t nCount, SZTextBounds& out) override;
  bool Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface, int32_t nWidth,
            int32_t nHeight) override;

  HFONT GetFont() const { return m_hFont; }
  HDC GetDC() const { return m_hDC; }

 private:
  HDC m_hDC;
  HFONT m_hFont;
};

class CZGdiTextRasterizer : public IZTextRasterizer {
 public:
  // Sizes in pixels become the font's points again and then pixels at 96 dots
  // per inch, rounded to nearest, as GDI's own point sizes do.
  IZTextFont* OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) override;
  bool GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints, int32_t& nStyleBits) override;
};

// Code points back to code-page-1252 bytes for the system's single-byte calls;
// characters outside the code page become '?'.
uint8_t ZUnicodeToCp1252(uint32_t nCode);
