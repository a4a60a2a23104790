// The PNG Paeth row filter (type 4) over every row, rows without filter-type bytes;
// arithmetic modulo 256. Image data maps filter their pixels before compressing them.
#pragma once

#include <cstdint>

void ZPngFilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel);
void ZPngUnfilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel);
// Reverses rows nFirst to nFirst + nCount - 1 of a block whose rows above nFirst are
// already reversed, so that a block can be reversed while it is being inflated.
void ZPngUnfilterPaethRows(uint8_t* pRows, int32_t nWidth, int32_t nFirst, int32_t nCount,
                           int32_t nBytesPerPixel);
