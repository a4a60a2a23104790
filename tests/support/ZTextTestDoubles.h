// A text rasterizer for tests that need text drawn but not real glyphs (the
// machine's fonts are not there under every platform): each character but the
// space is a filled box of its advance, 6 pixels high.
#pragma once

#include <cstring>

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
