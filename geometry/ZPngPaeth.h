// The PNG Paeth row filter (type 4) over every row, rows without filter-type bytes;
// arithmetic modulo 256. Image data maps filter their pixels before compressing them.
#pragma once

#include <cstdint>

void ZPngFilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel);
void ZPngUnfilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel);
