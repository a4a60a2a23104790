/*
 * Answers questions about a pixel format code by reading one column of a constant table. The
 * column lookups go through Row, so an unknown code answers like none: code 11 gives -1 bytes, no
 * alpha and 0 components. Callers need to test for -1 before using a result as a size.
 */
#include "ZPixelFormat.h"

namespace {
struct SZFormatRow {
  int32_t nBytes;
  bool bAlpha;
  int32_t nGLInternal;
  int32_t nGLFormat;
  int32_t nComponents;
};

// OpenGL's values of the formats named in the table.
constexpr int32_t kGLColorIndex = 0x1900;
constexpr int32_t kGLRed = 0x1903;
constexpr int32_t kGLGreen = 0x1904;
constexpr int32_t kGLBlue = 0x1905;
constexpr int32_t kGLAlpha = 0x1906;
constexpr int32_t kGLRGB = 0x1907;
constexpr int32_t kGLRGBA = 0x1908;
constexpr int32_t kGLLuminance = 0x1909;
constexpr int32_t kGLLuminanceAlpha = 0x190A;

// Rows are found by position, so their order must match EZPixelFormat; a code added without a row
// would read zeros instead of -1.
constexpr SZFormatRow kRows[kZPixelFormatCount] = {
    {-1, false, -1, -1, 0},                              // 0 none
    {3, false, -1, kGLColorIndex, 1},                    // 1 colour index
    {3, false, kGLRGB, kGLRGB, 3},                       // 2
    {4, true, kGLRGBA, kGLRGBA, 4},                      // 3
    {1, false, -1, kGLRed, 1},                           // 4
    {1, false, -1, kGLGreen, 1},                         // 5
    {1, false, -1, kGLBlue, 1},                          // 6
    {1, true, kGLAlpha, kGLAlpha, 1},                    // 7
    {1, false, kGLLuminance, kGLLuminance, 1},           // 8
    {2, true, kGLLuminanceAlpha, kGLLuminanceAlpha, 2},  // 9
    {3, false, -1, -1, 0},                               // 10 three bytes
};

const SZFormatRow& Row(uint32_t nFormat) {
  return kRows[nFormat < kZPixelFormatCount ? nFormat : 0];
}
}  // namespace

int32_t ZPixelFormatBytes(uint32_t nFormat) {
  return Row(nFormat).nBytes;
}
bool ZPixelFormatHasAlpha(uint32_t nFormat) {
  return Row(nFormat).bAlpha;
}
int32_t ZPixelFormatToGLInternal(uint32_t nFormat) {
  return Row(nFormat).nGLInternal;
}
int32_t ZPixelFormatToGLFormat(uint32_t nFormat) {
  return Row(nFormat).nGLFormat;
}
int32_t ZPixelFormatComponents(uint32_t nFormat) {
  return Row(nFormat).nComponents;
}

// Code 10 passes although its OpenGL columns are -1, so acceptance here does not promise a usable
// OpenGL format.
bool ZIsImageBufferFormat(uint32_t nFormat) {
  return nFormat != kZPixelNone && nFormat != kZPixelColorIndex3 && nFormat < kZPixelFormatCount;
}
