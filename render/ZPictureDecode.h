// The picture decoder service that texture buffers reach: PNG through libpng,
// JPEG through libjpeg. Installed by ZStartRenderServices.
#pragma once

#include <cstdint>

// Fills a new[] array of code 2 or 3 (straight alpha), bottom row first.
// 7; -1 when a recognised picture is damaged or too large; -4 for bytes that
// are no picture.
int ZDecodePicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                   int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);
