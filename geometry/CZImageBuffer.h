// One raw image in memory: a pixel array, its size and its pixel-format code.
// Rows are bottom row first (OpenGL order) unless a copy asked for a flip. The
// buffer holds no OpenGL and no codec: JPEG encoding is a service that the
// render library installs at start-up.
#pragma once

#include <cstdint>

// Largest width or height, and byte size, that an image buffer accepts.
constexpr int32_t kZImageMaxDimension = 16384;
constexpr int64_t kZImageMaxBytes = 2147483647;
// Largest decoded picture that a picture file (embedded or opened) may give.
constexpr int64_t kZPictureMaxDecodedBytes = int64_t(256) << 20;

class CZImageBuffer {
 public:
  CZImageBuffer();
  virtual ~CZImageBuffer();
  CZImageBuffer(const CZImageBuffer&) = delete;
  CZImageBuffer& operator=(const CZImageBuffer&) = delete;

  // Deletes the pixel array; width, height, format and ownership become 0.
  virtual void ReleasePixels();

  // Takes over an array allocated with new[] of the code's size; nothing for bad
  // arguments. Callers attach only to empty buffers.
  void AttachPixels(uint8_t* pPixels, int32_t nWidth, int32_t nHeight, uint32_t nFormat);
  // Copies a tightly packed source in; with flip, source row i becomes row
  // height - 1 - i; with pad, rows are rounded up to 4 bytes.
  void CopyPixels(const uint8_t* pSource, int32_t nWidth, int32_t nHeight, uint32_t nFormat, bool bFlip,
                  bool bPadRows);
  // 7, -81 for a bad size, -1 for an empty buffer.
  int Rescale(int32_t nWidth, int32_t nHeight, bool bQuality);
  // 7 with a new[] array the caller deletes with ZDeleteBytes, or -1.
  int EncodeJpeg(int32_t nMode, uint8_t** ppBytes, int32_t* pSize);
  // Writing JPEG files is not offered: always -1, after checking the ".jpg" extension.
  int EncodeJpegFile(const char* pPath, int32_t nMode);

  uint8_t* GetPixels() const { return m_pPixels; }
  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }
  uint32_t GetFormat() const { return m_nFormat; }
  bool OwnsPixels() const { return m_bOwnsPixels; }
  // Bytes from one row to the next (padded copies round them up to 4).
  int32_t GetRowBytes() const { return m_nRowBytes; }

 protected:
  uint8_t* m_pPixels;
  int32_t m_nWidth;
  int32_t m_nHeight;
  uint32_t m_nFormat;
  bool m_bOwnsPixels;
  int32_t m_nRowBytes;
};

// Row bytes of an image of that width and code (padded to 4 when asked), or -1
// when the width, the height or the whole size is out of range.
int64_t ZImageRowBytes(int32_t nWidth, int32_t nHeight, uint32_t nFormat, bool bPadRows);

// Bilinear resampling of unsigned bytes, channel by channel: a source of sw x sh
// pixels of bpp bytes at a row step into a tightly packed target of dw x dh.
void ZResamplePixels(const uint8_t* pSource, int32_t nSourceWidth, int32_t nSourceHeight,
                     int32_t nSourceRowBytes, int32_t nBytesPerPixel, uint8_t* pTarget, int32_t nTargetWidth,
                     int32_t nTargetHeight);

// The JPEG encoder service: rows of width x 3 bytes (code 2) at the given row step,
// row 0 first; 7 with a new[] array, or -1.
typedef int (*ZJpegEncoderFn)(const uint8_t* pRows, int32_t nWidth, int32_t nHeight, int32_t nRowBytes,
                              int32_t nQuality, uint8_t** ppBytes, int32_t* pSize);
// Installs the encoder (null uninstalls); returns the previous one.
ZJpegEncoderFn ZSetJpegEncoder(ZJpegEncoderFn pfnEncoder);

// Quality by mode: 0 -> 100, 1 -> 95, 3 -> 75, any other -> 85.
int32_t ZJpegQualityForMode(int32_t nMode);
// Clears the outputs; -1 without a buffer, pixels, an encoder, or for codes other than 2.
int ZEncodeJpegToMemory(const CZImageBuffer* pBuffer, int32_t nMode, uint8_t** ppBytes, int32_t* pSize);

// Allocates size bytes and stores the block into the out pointer.
uint8_t* ZNewBytes(uint8_t** ppOut, int64_t nSize);
// Deletes the block when present and nulls the pointer.
void ZDeleteBytes(uint8_t** ppBlock);
