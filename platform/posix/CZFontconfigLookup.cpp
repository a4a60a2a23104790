/*
 * Turns a family name and two style flags into a font file path and a face index. The constructor
 * loads a configuration, each search builds and frees its own patterns against it, and the
 * destructor gives it back. Without a configuration every search answers false.
 */
#include "CZFontconfigLookup.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

CZFontconfigLookup::CZFontconfigLookup() : m_pConfig(FcInitLoadConfigAndFonts()) {}

CZFontconfigLookup::~CZFontconfigLookup() {
  // The start-up's lookup is a static: nothing may ask it after it is gone.
  if (ZGetFontLookup() == this) ZSetFontLookup(nullptr);
  if (m_pConfig) FcConfigDestroy(static_cast<FcConfig*>(m_pConfig));
}

bool CZFontconfigLookup::FindFont(const char* szFamily, bool bBold, bool bItalic, char* pPath,
                                  int32_t nPathSize, int32_t* pFaceIndex) {
  if (!m_pConfig || !szFamily || !*szFamily || !pPath || nPathSize <= 1 || !pFaceIndex) return false;
  FcConfig* pConfig = static_cast<FcConfig*>(m_pConfig);
  // The name is only a pattern value: no path from a stream or a page reaches the file system.
  FcPattern* pPattern = FcPatternCreate();
  if (!pPattern) return false;
  FcPatternAddString(pPattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(szFamily));
  FcPatternAddInteger(pPattern, FC_WEIGHT, bBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pPattern, FC_SLANT, bItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pPattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match: FcFontMatch expects a pattern already completed
  // by the configuration's rules and the defaults.
  FcConfigSubstitute(pConfig, pPattern, FcMatchPattern);
  FcDefaultSubstitute(pPattern);
  FcResult result = FcResultNoMatch;
  FcPattern* pMatch = FcFontMatch(pConfig, pPattern, &result);
  FcPatternDestroy(pPattern);
  if (!pMatch) return false;
  FcChar8* pFile = nullptr;
  int nIndex = 0;
  // The string belongs to pMatch, so it has to be copied out before that pattern is destroyed.
  bool bFound = FcPatternGetString(pMatch, FC_FILE, 0, &pFile) == FcResultMatch && pFile;
  if (bFound) {
    const size_t nLength = std::strlen(reinterpret_cast<const char*>(pFile));
    // The strict comparison leaves room for the closing zero: a size of 256 takes at most 255
    // bytes. A longer path fails instead of being cut.
    bFound = nLength < static_cast<size_t>(nPathSize);
    if (bFound) {
      std::memcpy(pPath, pFile, nLength + 1);
      if (FcPatternGetInteger(pMatch, FC_INDEX, 0, &nIndex) != FcResultMatch || nIndex < 0) nIndex = 0;
      *pFaceIndex = nIndex;
    }
  }
  FcPatternDestroy(pMatch);
  return bFound;
}
