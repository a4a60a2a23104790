/*
 * Builds the 256-colour palette from the bits of each index and selects it into a device context.
 */
#include "ZPalette332.h"

#include <vector>

PALETTEENTRY ZPalette332Entry(int32_t nIndex) {
  // Integer forms of i / 7 × 255 and i / 3 × 255, truncated: 7 gives 255 exactly.
  PALETTEENTRY e = {};
  // Index 173 is binary 10 101 101: red 5 and green 5 give 182, blue 2 gives 170.
  e.peRed = static_cast<BYTE>((nIndex & 7) * 255 / 7);
  e.peGreen = static_cast<BYTE>(((nIndex >> 3) & 7) * 255 / 7);
  e.peBlue = static_cast<BYTE>(((nIndex >> 6) & 3) * 255 / 3);
  e.peFlags = 0;
  return e;
}

HPALETTE ZCreatePalette332() {
  std::vector<BYTE> storage(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  LOGPALETTE* pLog = reinterpret_cast<LOGPALETTE*>(storage.data());
  pLog->palVersion = 0x300;
  pLog->palNumEntries = 256;
  PALETTEENTRY* pEntries = pLog->palPalEntry;
  for (int32_t i = 0; i < 256; ++i) pEntries[i] = ZPalette332Entry(i);
  return CreatePalette(pLog);
}

// The caller owns the returned palette, and should select *pOld back before deleting it.
HPALETTE ZRealizePalette332(HDC hDC, HPALETTE* pOld) {
  HPALETTE hPalette = ZCreatePalette332();
  if (!hPalette) return nullptr;
  HPALETTE hOld = SelectPalette(hDC, hPalette, FALSE);
  if (!hOld) {
    DeleteObject(hPalette);
    return nullptr;
  }
  RealizePalette(hDC);
  if (pOld) *pOld = hOld;
  return hPalette;
}
