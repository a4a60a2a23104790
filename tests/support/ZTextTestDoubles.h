// Text rasterizers for tests that need text drawn but not real glyphs (the
// machine's fonts are not there under every platform).
// - Box: each character but the space is a filled box of its advance, 6 pixels
//   high; every family opens and it installs itself for its lifetime.
// - Cell: every character is a 4 x 6 block of ink standing on the baseline,
//   below which the layout reserves a chosen descent; only the family "Cell"
//   exists, and on request it is also the interface font.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "CZFontBitmap.h"

class CZBoxTextFont : public IZTextFont {
 public:
  bool Measure(const uint32_t* pChars, int32_t nCount, SZTextBounds& out) override {
    if (!pChars || nCount <= 0) return false;
    out.m_fBefore = 0.0f;
    out.m_fAfter = kAdvance * static_cast<float>(nCount);
    out.m_fAscent = 5.0f;
    out.m_fDescent = 2.0f;
    return true;
  }
  bool Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface, int32_t nWidth,
            int32_t nHeight) override {
    if (!pChars || nCount <= 0 || !pSurface) return false;
    for (int32_t i = 0; i < nCount; ++i) {
      if (pChars[i] == ' ') continue;
      for (int32_t sy = static_cast<int32_t>(y) - 1; sy < static_cast<int32_t>(y) + 5; ++sy)
        for (int32_t sx = static_cast<int32_t>(x + kAdvance * i);
             sx < static_cast<int32_t>(x + kAdvance * (i + 1)); ++sx)
          if (sx >= 0 && sx < nWidth && sy >= 0 && sy < nHeight) pSurface[sy * nWidth + sx] = 1;
    }
    return true;
  }
  static constexpr float kAdvance = 4.0f;
};

// Installs itself for its lifetime; every family opens.
class CZBoxTextRasterizer : public IZTextRasterizer {
 public:
  CZBoxTextRasterizer() { m_pOld = ZSetTextRasterizer(this); }
  ~CZBoxTextRasterizer() override { ZSetTextRasterizer(m_pOld); }
  CZBoxTextRasterizer(const CZBoxTextRasterizer&) = delete;
  CZBoxTextRasterizer& operator=(const CZBoxTextRasterizer&) = delete;
  IZTextFont* OpenFont(const char*, bool, bool, float) override { return new CZBoxTextFont(); }
  bool GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints, int32_t& nStyleBits) override {
    if (!pFamily || nFamilySize < 9) return false;
    std::strcpy(pFamily, "Box Sans");
    fPoints = 12.0f;
    nStyleBits = 0;
    return true;
  }

 private:
  IZTextRasterizer* m_pOld;
};

class CZCellFont : public IZTextFont {
 public:
  explicit CZCellFont(float fDescent = 0.0f) : m_fDescent(fDescent) {}
  bool Measure(const uint32_t*, int32_t nCount, SZTextBounds& out) override {
    out.m_fBefore = 0.0f;
    out.m_fAfter = 4.0f * static_cast<float>(nCount);
    out.m_fAscent = 6.0f;
    out.m_fDescent = m_fDescent;
    return true;
  }
  bool Draw(const uint32_t*, int32_t nCount, float x, float y, uint8_t* pSurface, int32_t nWidth,
            int32_t nHeight) override {
    for (int32_t row = 0; row < 6; ++row)
      for (int32_t col = 0; col < 4 * nCount; ++col) {
        const int32_t px = static_cast<int32_t>(x) + col;
        const int32_t py = static_cast<int32_t>(y) + row;
        if (px >= 0 && px < nWidth && py >= 0 && py < nHeight) pSurface[py * nWidth + px] = 1;
      }
    return true;
  }

 private:
  float m_fDescent;
};

class CZCellRasterizer : public IZTextRasterizer {
 public:
  IZTextFont* OpenFont(const char* pFamily, bool, bool, float fPixels) override {
    m_fLastPixels = fPixels;
    ++m_nOpens;
    if (std::string(pFamily ? pFamily : "") != "Cell") return nullptr;
    return new CZCellFont(m_fDescent);
  }
  bool GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints, int32_t& nStyleBits) override {
    if (!m_bInterfaceFont || nFamilySize < 5) return false;
    std::string("Cell").copy(pFamily, 4);
    pFamily[4] = 0;
    fPoints = 12.0f;
    nStyleBits = 0;
    return true;
  }
  float m_fLastPixels = 0.0f;
  int m_nOpens = 0;
  bool m_bInterfaceFont = false;  // "Cell" is the interface font
  float m_fDescent = 0.0f;        // of the fonts opened from now on
};
