#include "ZPictureDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "CZImageBuffer.h"
#include "ZPixelFormat.h"
#include "ZResult.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

bool IsPng(const uint8_t* p, int32_t n) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

bool IsJpeg(const uint8_t* p, int32_t n) {
  return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

bool SizeAccepted(uint32_t nWidth, uint32_t nHeight, uint32_t nFormat) {
  if (nWidth == 0 || nHeight == 0 || nWidth > static_cast<uint32_t>(kZImageMaxDimension) ||
      nHeight > static_cast<uint32_t>(kZImageMaxDimension))
    return false;
  int64_t nRow = ZImageRowBytes(static_cast<int32_t>(nWidth), static_cast<int32_t>(nHeight), nFormat, false);
  // A picture file holds no more pixels than a pixel block may.
  return nRow >= 0 && nRow * nHeight <= kZPictureMaxDecodedBytes;
}

int DecodePng(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
              uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, pBytes, static_cast<size_t>(nSize))) return -1;
  bool bAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  uint32_t nFormat = bAlpha ? kZPixelRGBA : kZPixelRGB;
  // Eight-bit output of the simplified reader is sRGB with straight alpha.
  image.format = bAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (!SizeAccepted(image.width, image.height, nFormat)) {
    png_image_free(&image);
    return -1;
  }
  int32_t nRow = static_cast<int32_t>(PNG_IMAGE_ROW_STRIDE(image));
  size_t nBytes = static_cast<size_t>(nRow) * image.height;
  uint8_t* pPixels = new uint8_t[nBytes];
  // A negative stride stores the top row last: bottom row first.
  if (!png_image_finish_read(&image, nullptr, pPixels, -nRow, nullptr)) {
    png_image_free(&image);
    delete[] pPixels;
    return -1;
  }
  *ppPixels = pPixels;
  *pWidth = static_cast<int32_t>(image.width);
  *pHeight = static_cast<int32_t>(image.height);
  *pFormat = nFormat;
  if (bAlpha) {
    uint8_t nMin = 255, nMax = 0;
    for (size_t i = 3; i < nBytes; i += 4) {
      if (pPixels[i] < nMin) nMin = pPixels[i];
      if (pPixels[i] > nMax) nMax = pPixels[i];
    }
    *pMinAlpha = nMin / 255.0f;
    *pMaxAlpha = nMax / 255.0f;
  }
  return kZOk;
}

struct SZJpegDecodeError {
  jpeg_error_mgr m_Manager;
  jmp_buf m_Return;
};

void ExitToDecoder(j_common_ptr pInfo) {
  std::longjmp(reinterpret_cast<SZJpegDecodeError*>(pInfo->err)->m_Return, 1);
}

// Damaged pictures from the network are expected: no messages.
void QuietMessage(j_common_ptr) {}

int DecodeJpeg(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
               uint32_t* pFormat) {
  jpeg_decompress_struct info;
  SZJpegDecodeError error;
  info.err = jpeg_std_error(&error.m_Manager);
  error.m_Manager.error_exit = &ExitToDecoder;
  error.m_Manager.output_message = &QuietMessage;
  uint8_t* volatile pPixels = nullptr;
  if (setjmp(error.m_Return)) {
    jpeg_destroy_decompress(&info);
    delete[] pPixels;
    return -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, pBytes, static_cast<unsigned long>(nSize));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !SizeAccepted(info.image_width, info.image_height, kZPixelRGB)) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || !SizeAccepted(info.output_width, info.output_height, kZPixelRGB)) {
    jpeg_destroy_decompress(&info);
    return -1;
  }
  size_t nRow = static_cast<size_t>(info.output_width) * 3;
  pPixels = new uint8_t[nRow * info.output_height];
  while (info.output_scanline < info.output_height) {
    // Scanline 0 is the top row: it goes last.
    JSAMPROW pRow = pPixels + nRow * (info.output_height - 1 - info.output_scanline);
    jpeg_read_scanlines(&info, &pRow, 1);
  }
  jpeg_finish_decompress(&info);
  *pWidth = static_cast<int32_t>(info.output_width);
  *pHeight = static_cast<int32_t>(info.output_height);
  jpeg_destroy_decompress(&info);
  *ppPixels = pPixels;
  *pFormat = kZPixelRGB;
  return kZOk;
}

}  // namespace

int ZDecodePicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                   int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  if (!pBytes || nSize <= 0 || !ppPixels || !pWidth || !pHeight || !pFormat || !pMinAlpha || !pMaxAlpha)
    return kZReadError;
  *ppPixels = nullptr;
  if (IsPng(pBytes, nSize))
    return DecodePng(pBytes, nSize, ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
  if (IsJpeg(pBytes, nSize)) return DecodeJpeg(pBytes, nSize, ppPixels, pWidth, pHeight, pFormat);
  return kZReadError;
}
