// The text rasterizer: faces found by family name (never by a path) through the
// platform's font lookup, rendered by FreeType without antialiasing.
// The interface font is DejaVu Sans.
#pragma once

#include "CZFontBitmap.h"

class CZFreeTypeTextRasterizer : public IZTextRasterizer {
 public:
  CZFreeTypeTextRasterizer();
  ~CZFreeTypeTextRasterizer() override;

  // False when FreeType cannot start.
  bool IsReady() const { return m_pLibrary != nullptr; }
  IZTextFont* OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) override;
  bool GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints, int32_t& nStyleBits) override;

 private:
  void* m_pLibrary;  // FT_Library
};
