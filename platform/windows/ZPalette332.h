// The 3-3-2 palette of formats that need one: 3 bits of red, 3 of green and 2 of blue.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

// The colour of entry 0..255.
PALETTEENTRY ZPalette332Entry(int32_t nIndex);
// The 256-entry palette, or null.
HPALETTE ZCreatePalette332();
// Creates the palette, selects it into the DC and realises it; the replaced palette
// goes to *pOld. Null on failure (nothing left selected).
HPALETTE ZRealizePalette332(HDC hDC, HPALETTE* pOld);
