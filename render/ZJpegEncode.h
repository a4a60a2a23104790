// JPEG encoding into memory through libjpeg's compression API.
#pragma once

#include <cstdint>

// Encodes rows of width x 3 bytes (red, green, blue) at the given row step,
// row 0 first, at a quality of 0 to 100 with baseline tables. 7 with a new[]
// array of the JPEG bytes that the caller deletes with ZDeleteBytes; -1 for bad
// arguments or any libjpeg error, with nothing returned.
int ZJpegEncode(const uint8_t* pRows, int32_t nWidth, int32_t nHeight, int32_t nRowBytes, int32_t nQuality,
                uint8_t** ppBytes, int32_t* pSize);
