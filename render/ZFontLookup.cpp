#include "IZFontLookup.h"

#include <cstddef>

namespace {
IZFontLookup* s_pFontLookup = nullptr;
constexpr size_t kMaxFamilyLength = 255;

// Whether the name ends within the bound, reading no further than its terminator.
bool EndsWithin(const char* sz, size_t nMax) {
  for (size_t i = 0; i <= nMax; ++i)
    if (!sz[i]) return true;
  return false;
}
}  // namespace

IZFontLookup* ZSetFontLookup(IZFontLookup* pLookup) {
  IZFontLookup* pOld = s_pFontLookup;
  s_pFontLookup = pLookup;
  return pOld;
}

IZFontLookup* ZGetFontLookup() {
  return s_pFontLookup;
}

bool ZFindFontFile(const char* szFamily, bool bBold, bool bItalic, char* pPath, int32_t nPathSize,
                   int32_t* pFaceIndex) {
  if (pPath && nPathSize > 0) *pPath = 0;
  if (pFaceIndex) *pFaceIndex = 0;
  if (!s_pFontLookup || !szFamily || !*szFamily || !pPath || nPathSize <= 1 || !pFaceIndex) return false;
  if (!EndsWithin(szFamily, kMaxFamilyLength)) return false;
  if (!s_pFontLookup->FindFont(szFamily, bBold, bItalic, pPath, nPathSize, pFaceIndex)) {
    *pPath = 0;
    return false;
  }
  // A lookup that wrote no terminated path or a negative index found nothing usable.
  if (!EndsWithin(pPath, static_cast<size_t>(nPathSize) - 1) || !*pPath || *pFaceIndex < 0) {
    *pPath = 0;
    *pFaceIndex = 0;
    return false;
  }
  return true;
}
