// Pixel-format codes of images and textures, shared across the engine, and the
// columns of their table. The OpenGL values are plain numbers here so that the
// table needs no OpenGL header; -1 stands for none.
#pragma once

#include <cstdint>

enum EZPixelFormat : uint32_t {
  kZPixelNone = 0,
  kZPixelColorIndex3 = 1,  // three bytes, colour index format
  kZPixelRGB = 2,
  kZPixelRGBA = 3,
  kZPixelRed = 4,
  kZPixelGreen = 5,
  kZPixelBlue = 6,
  kZPixelAlpha = 7,
  kZPixelLuminance = 8,
  kZPixelLuminanceAlpha = 9,
  kZPixelThreeBytes = 10,
  kZPixelFormatCount = 11  // this and above: none
};

// Bytes per pixel; -1 for none.
int32_t ZPixelFormatBytes(uint32_t nFormat);
bool ZPixelFormatHasAlpha(uint32_t nFormat);
// OpenGL internal format and format; -1 for none.
int32_t ZPixelFormatToGLInternal(uint32_t nFormat);
int32_t ZPixelFormatToGLFormat(uint32_t nFormat);
int32_t ZPixelFormatComponents(uint32_t nFormat);
// The codes that image buffers accept (not 0, 1 or 11 and above).
bool ZIsImageBufferFormat(uint32_t nFormat);
