// PNG bytes of an RGBA picture in memory (rows top first): the command-line
// player's pictures and the tests that keep a reference picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 7 with the bytes in *pOut, -1 for an empty or oversized picture or a failed encoding.
int ZEncodePNG(const uint8_t* pRGBA, int32_t nWidth, int32_t nHeight, int32_t nRowBytes,
               std::vector<uint8_t>* pOut);
// 7 with RGBA rows (top first, width x 4 bytes each) in *pOut, or -1.
int ZDecodePNG(const uint8_t* pBytes, size_t nCount, int32_t* pWidth, int32_t* pHeight,
               std::vector<uint8_t>* pOut);
