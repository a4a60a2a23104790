// A test outline font over the font engine that reads one font file by path:
// the glyph tests need real outlines without the render library.
#pragma once

#include <cstdint>

#include "IZOutlineFont.h"

class CZFreeTypeTestFont : public IZOutlineFont {
 public:
  explicit CZFreeTypeTestFont(const char* szPath) : m_szPath(szPath) {}
  ~CZFreeTypeTestFont() override { Close(); }
  int Open(const char* szFamily, int32_t nStyle, int32_t nSize) override;
  int Close() override;
  void GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) override;

 private:
  const char* m_szPath;
  void* m_pLibrary = nullptr;
  void* m_pFace = nullptr;
  int32_t m_nSize = 0;
};

// The DejaVu Sans file of this machine, or null.
const char* ZDejaVuSansPath();
