#pragma once

#include <cstdint>

#include "IZGLContextProvider.h"

// The formats an offscreen RGBA provider offers, by index: 24-bit colour with
// 8-bit alpha and these depth, stencil and accumulation sizes.
struct tagSZRGBAFormat {
  int32_t nDepth;
  int32_t nStencil;
  int32_t nAccum;  // bits per channel
};
typedef tagSZRGBAFormat SZRGBAFormat;

int32_t ZRGBAFormatCount();
// The sizes of format nFormat, null when there is no such format.
const SZRGBAFormat* ZRGBAFormat(int32_t nFormat);
// Fills out for format nFormat (software renderer, every drawable kind); false
// when there is no such format.
bool ZDescribeRGBAFormat(int32_t nFormat, SZPixelFormatDesc& out);
