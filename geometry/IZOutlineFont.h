// The outline fonts that 3D text takes its glyphs from. The render library
// implements them over its font engine, finding fonts by family name (never
// by a path), and installs the service at start-up.
#pragma once

#include <cstdint>

class CZGlyphOutline;

class IZOutlineFont {
 public:
  virtual ~IZOutlineFont() {}
  // Style codes: 1 italic, 2 bold, 3 bold italic. 7, or -1 when the family is not found.
  virtual int Open(const char* szFamily, int32_t nStyle, int32_t nSize) = 0;
  virtual int Close() = 0;
  // The glyph of the character code into a cleared outline, every coordinate
  // times the scale; a glyph that cannot be loaded leaves it empty.
  virtual void GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) = 0;
};

class IZOutlineFontService {
 public:
  virtual ~IZOutlineFontService() {}
  // A new closed font; the caller deletes it.
  virtual IZOutlineFont* CreateOutlineFont() = 0;
};

// Installs the service (null uninstalls); returns the previous one.
IZOutlineFontService* ZSetOutlineFontService(IZOutlineFontService* pService);
IZOutlineFontService* ZGetOutlineFontService();
