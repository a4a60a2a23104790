// Pictures decoded by GDI+ on Windows: the kinds the portable decoder does not
// read (BMP, GIF, TIFF), chosen by the bytes' signature and never by a name.
// PNG and JPEG keep the portable decoder, so their pixels are the same on
// every build. GDI+ is started once per framework, through the framework
// platform's token.
#pragma once

#include <windows.h>

#include <cstdint>

class CZFileSpec;

// GDI+ start-up and shut-down; the token is 0 when the start-up failed.
ULONG_PTR ZStartGdiplus();
void ZStopGdiplus(ULONG_PTR nToken);

// The framework's token: a small number standing for one start-up (0 when it
// failed); releasing it shuts that start-up down. Unknown numbers are ignored.
int32_t ZAcquireGdiplusToken();
void ZReleaseGdiplusToken(int32_t nToken);

// 7 with a new[] block of width x height pixels, bottom row first, code 2 (RGB)
// or 3 (RGBA), and the alpha range (1, 1 without alpha); -1 for any failure,
// the outputs then unset. Pictures past the image-buffer limits are refused
// before anything is allocated.
int ZDecodeImageFile(const CZFileSpec& file, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                     uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);
int ZDecodeImageMemory(int32_t nSize, const uint8_t* pBytes, uint8_t** ppPixels, int32_t* pWidth,
                       int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);
// The common second half of both, on a GDI+ bitmap (GpBitmap*).
int ZReadBitmapPixels(void* pBitmap, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight, uint32_t* pFormat,
                      float* pMinAlpha, float* pMaxAlpha);

// True for the signatures GDI+ decodes here.
bool ZIsGdiplusPicture(const uint8_t* pBytes, int32_t nSize);

// The picture decoder ZStartWindowsServices installs: BMP, GIF and TIFF
// through GDI+, everything else through the portable decoder.
int ZDecodeWindowsPicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                          int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);
