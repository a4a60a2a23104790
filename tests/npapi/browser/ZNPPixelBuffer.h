// The test browser's stand-in for a drawing context: RGBA rows in memory. The Mac form
// hands it where a Core Graphics context goes; the dummy plug-in recognises it by its tag.
#pragma once

#include <cstdint>

struct SZNPPixelBuffer {
  uint32_t nTag;
  int32_t nWidth;
  int32_t nHeight;
  int32_t nRowBytes;
  uint8_t* pRGBA;  // rows top first
};

constexpr uint32_t kZNPPixelBufferTag = 0x50584246;  // "PXBF"

// Windows message numbers the test browser sends and the dummy reads.
constexpr uint16_t kZNPWinPaint = 0x000F;
constexpr uint16_t kZNPWinKeyDown = 0x0100;
constexpr uint16_t kZNPWinLButtonDown = 0x0201;
constexpr uint16_t kZNPWinLButtonUp = 0x0202;
constexpr uint16_t kZNPWinMouseMove = 0x0200;

// Carbon event kinds beside null and update.
constexpr uint16_t kZNPCarbonMouseDown = 1;
constexpr uint16_t kZNPCarbonMouseUp = 2;
constexpr uint16_t kZNPCarbonKeyDown = 3;

// The rectangle a window-less paint message points at (the system's rectangle layout).
struct SZNPWinRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
