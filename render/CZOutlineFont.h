// The outline fonts of 3D text, over FreeType: a face found by family name
// through the platform's font lookup, its glyphs decomposed into outlines.
// Each font holds its own FreeType library, so fonts are independent.
#pragma once

#include <cstdint>

#include "IZOutlineFont.h"

// Outer orientation of a face.
constexpr int32_t kZOrientationUnknown = 0;
constexpr int32_t kZOrientationNonNegative = 1;  // outer contours counterclockwise, y up
constexpr int32_t kZOrientationNegative = 2;

// The largest size, in pixels per em, a font is set to.
constexpr int32_t kZOutlineFontMaxSize = 16384;

class CZOutlineFont : public IZOutlineFont {
 public:
  CZOutlineFont();
  ~CZOutlineFont() override;
  CZOutlineFont(const CZOutlineFont&) = delete;
  CZOutlineFont& operator=(const CZOutlineFont&) = delete;

  // Style codes: 1 italic, 2 bold, 3 bold italic, others plain. 7, or -1.
  int Open(const char* szFamily, int32_t nStyle, int32_t nSize) override;
  int Close() override;
  // Which way the face's outer contours turn, from its letter I.
  int32_t DetectOrientation();
  void GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) override;

  bool IsOpen() const { return m_pFace != nullptr; }
  int32_t GetOrientation() const { return m_nOrientation; }
  int32_t GetSize() const { return m_nSize; }

 private:
  bool SetSize();

  void* m_pLibrary;  // FT_Library
  void* m_pFace;     // FT_Face
  int32_t m_nOrientation;
  int32_t m_nSize;
};

// The service that ZStartRenderServices installs for the geometry library.
class CZOutlineFontService : public IZOutlineFontService {
 public:
  IZOutlineFont* CreateOutlineFont() override;
};
