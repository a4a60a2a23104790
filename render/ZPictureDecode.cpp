/*
 * Recognises a PNG or JPEG by its first bytes and decodes it into 8-bit RGB or RGBA pixels, bottom
 * row first. Both decoders check the picture's size before they allocate pixels, and a library
 * error jumps back to a setjmp that frees what was allocated so far. The caller's outputs are
 * filled in once the whole picture has been read. The alpha range is written just for a PNG with
 * transparency; otherwise the caller's two values stay as they were.
 */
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

// The length is tested first, so a short input is never read past its end.
bool IsPng(const uint8_t* p, int32_t n) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

// A JPEG opens with the start marker FF D8, and the next marker begins with FF again.
bool IsJpeg(const uint8_t* p, int32_t n) {
  return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

bool SizeAccepted(uint32_t nWidth, uint32_t nHeight, uint32_t nFormat) {
  if (nWidth == 0 || nHeight == 0 || nWidth > static_cast<uint32_t>(kZImageMaxDimension) ||
      nHeight > static_cast<uint32_t>(kZImageMaxDimension))
    return false;
  // A negative row size means the picture is refused. The product is taken in 64 bits, so large
  // sides cannot overflow it.
  int64_t nRow = ZImageRowBytes(static_cast<int32_t>(nWidth), static_cast<int32_t>(nHeight), nFormat, false);
  // A picture file holds no more pixels than a pixel block may.
  return nRow >= 0 && nRow * nHeight <= kZPictureMaxDecodedBytes;
}

// A read position over the caller's bytes, handed to libpng as its I/O pointer.
struct SZPngSource {
  const uint8_t* m_pBytes;
  size_t m_nSize;
  size_t m_nPos;
};

void ReadPngBytes(png_structp pPng, png_bytep pOut, png_size_t nCount) {
  auto* pSource = static_cast<SZPngSource*>(png_get_io_ptr(pPng));
  // m_nPos never passes m_nSize, so the subtraction cannot wrap. png_error does not return, so the
  // copy runs only when enough bytes are left.
  if (nCount > pSource->m_nSize - pSource->m_nPos) png_error(pPng, "truncated");
  std::memcpy(pOut, pSource->m_pBytes + pSource->m_nPos, nCount);
  pSource->m_nPos += nCount;
}

// Damaged pictures from the network are expected: no messages.
void QuietPngWarning(png_structp, png_const_charp) {}
// libpng does not allow an error handler to return; this one jumps to the setjmp in DecodePng
// without printing.
void PngErrorExit(png_structp pPng, png_const_charp) {
  png_longjmp(pPng, 1);
}

// The stored values, eight bits a channel, as a pixel block holds them: no gamma
// or colour-space conversion whatever the file's chunks say; 16-bit channels are
// scaled to 8 bits, palettes and gray expanded, transparency becomes alpha.
int DecodePng(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
              uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngErrorExit, &QuietPngWarning);
  if (!pPng) return -1;
  png_infop pInfo = png_create_info_struct(pPng);
  if (!pInfo) {
    png_destroy_read_struct(&pPng, nullptr, nullptr);
    return -1;
  }
  SZPngSource source = {pBytes, static_cast<size_t>(nSize), 0};
  // Both pointers change after setjmp. Without volatile their values would be indeterminate after
  // the jump, and the cleanup could delete the wrong address or leak.
  uint8_t* volatile pPixels = nullptr;
  png_bytep* volatile pRows = nullptr;
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_read_struct(&pPng, &pInfo, nullptr);
    delete[] pPixels;
    delete[] pRows;
    return -1;
  }
  png_set_read_fn(pPng, &source, &ReadPngBytes);
  png_read_info(pPng, pInfo);
  png_uint_32 nWidth = png_get_image_width(pPng, pInfo);
  png_uint_32 nHeight = png_get_image_height(pPng, pInfo);
  int nColorType = png_get_color_type(pPng, pInfo);
  // A tRNS chunk gives alpha to a palette, gray or RGB picture that has no alpha channel of its
  // own; png_set_expand turns it into one.
  bool bAlpha = (nColorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(pPng, pInfo, PNG_INFO_tRNS) != 0;
  uint32_t nFormat = bAlpha ? kZPixelRGBA : kZPixelRGB;
  // Done on the header's size, before the pixel memory is allocated.
  if (!SizeAccepted(nWidth, nHeight, nFormat)) {
    png_destroy_read_struct(&pPng, &pInfo, nullptr);
    return -1;
  }
  png_set_expand(pPng);
  png_set_scale_16(pPng);
  png_set_gray_to_rgb(pPng);
  png_set_interlace_handling(pPng);
  // Applies the transformations requested above, so the row size read next is that of the
  // converted pixels.
  png_read_update_info(pPng, pInfo);
  size_t nRow = png_get_rowbytes(pPng, pInfo);
  // The row size has to match the format reported to the caller; the alpha scan below also relies
  // on 4 bytes a pixel.
  if (nRow != static_cast<size_t>(nWidth) * (bAlpha ? 4 : 3)) png_error(pPng, "unexpected layout");
  size_t nBytes = nRow * nHeight;
  pPixels = new uint8_t[nBytes];
  pRows = new png_bytep[nHeight];
  // The top row goes last: bottom row first.
  for (png_uint_32 y = 0; y < nHeight; ++y) pRows[y] = pPixels + nRow * (nHeight - 1 - y);
  png_read_image(pPng, pRows);
  // Reads the chunks after the pixels; an error there still fails the picture.
  png_read_end(pPng, nullptr);
  png_destroy_read_struct(&pPng, &pInfo, nullptr);
  delete[] pRows;
  *ppPixels = pPixels;
  *pWidth = static_cast<int32_t>(nWidth);
  *pHeight = static_cast<int32_t>(nHeight);
  *pFormat = nFormat;
  if (bAlpha) {
    // Starting from the opposite ends lets the first pixel set both. Alpha bytes from 51 to 255
    // give 0.2 and 1.0.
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

// The manager must be the first member, because ExitToDecoder casts libjpeg's err pointer to this
// struct.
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
  // Volatile for the same reason as in DecodePng: it is assigned after setjmp and deleted after a
  // jump.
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
  // Set after jpeg_read_header, which fills in a default, and before decompression starts. A
  // source that libjpeg cannot convert to RGB ends in the error exit.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // Checked again on the output size, because that is what sizes the buffer and the rows.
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
  // Comes after the output size has been copied out of info.
  jpeg_destroy_decompress(&info);
  *ppPixels = pPixels;
  *pFormat = kZPixelRGB;
  return kZOk;
}

}  // namespace

int ZDecodePicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                   int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  // With every pointer checked here, the decoders write through them without further tests.
  if (!pBytes || nSize <= 0 || !ppPixels || !pWidth || !pHeight || !pFormat || !pMinAlpha || !pMaxAlpha)
    return kZReadError;
  *ppPixels = nullptr;
  if (IsPng(pBytes, nSize))
    return DecodePng(pBytes, nSize, ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
  if (IsJpeg(pBytes, nSize)) return DecodeJpeg(pBytes, nSize, ppPixels, pWidth, pHeight, pFormat);
  return kZReadError;
}
