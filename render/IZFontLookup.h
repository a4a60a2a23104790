// Finding the font file of a family name is the operating system's business
// (its font configuration); the platform layer installs the lookup at start-up.
// Without one, no font is found and text that needs a font is not drawn.
#pragma once

#include <cstdint>

// Room for the path of a font file, terminator included.
constexpr int32_t kZFontPathSize = 4096;

class IZFontLookup {
 public:
  virtual ~IZFontLookup() {}
  // The file and face index of the installed font that best matches a family
  // name and style, the path written (terminated) into pPath of nPathSize bytes.
  // False when nothing matches, the path does not fit, or the name is not a plain
  // family name. The name is only ever matched, never opened as a path.
  virtual bool FindFont(const char* szFamily, bool bBold, bool bItalic, char* pPath, int32_t nPathSize,
                        int32_t* pFaceIndex) = 0;
};

// Installs the lookup (null uninstalls); returns the previous one.
IZFontLookup* ZSetFontLookup(IZFontLookup* pLookup);
IZFontLookup* ZGetFontLookup();

// The installed lookup's answer, with the name checked first (null, empty or
// longer than 255 bytes finds nothing); false when no lookup is installed.
bool ZFindFontFile(const char* szFamily, bool bBold, bool bItalic, char* pPath, int32_t nPathSize,
                   int32_t* pFaceIndex);
