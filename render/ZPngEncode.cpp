/*
 * Encodes RGBA rows from memory into PNG bytes and decodes PNG bytes back into RGBA rows, top row
 * first both ways. libpng's reading and writing are redirected to memory by small callbacks. An
 * error inside libpng jumps to the setjmp of the running function, which frees the libpng structs,
 * clears the output vector and returns -1.
 */
#include "ZPngEncode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

constexpr int32_t kMaxSide = 16384;

// libpng calls this many times for one picture, so each piece goes to the end of the vector.
void AppendBytes(png_structp pPng, png_bytep pData, png_size_t nCount) {
  auto* pOut = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(pPng));
  pOut->insert(pOut->end(), pData, pData + nCount);
}

// The vector needs no flushing, but with a null flush function libpng would use its default one,
// which treats the I/O pointer as a FILE.
void NoFlush(png_structp) {}

struct SZReadCursor {
  const uint8_t* m_pBytes;
  size_t m_nCount;
  size_t m_nPos;
};

// The position never exceeds the count, so the subtraction cannot wrap; a request beyond the end
// becomes a libpng error.
void ReadBytes(png_structp pPng, png_bytep pData, png_size_t nCount) {
  auto* pCursor = static_cast<SZReadCursor*>(png_get_io_ptr(pPng));
  if (nCount > pCursor->m_nCount - pCursor->m_nPos) png_error(pPng, "truncated");
  std::memcpy(pData, pCursor->m_pBytes + pCursor->m_nPos, nCount);
  pCursor->m_nPos += nCount;
}

}  // namespace

int ZEncodePNG(const uint8_t* pRGBA, int32_t nWidth, int32_t nHeight, int32_t nRowBytes,
               std::vector<uint8_t>* pOut) {
  // The width is bounded before it is multiplied, so 4 * nWidth is at most 65536 and cannot
  // overflow.
  if (!pRGBA || !pOut || nWidth <= 0 || nHeight <= 0 || nWidth > kMaxSide || nHeight > kMaxSide ||
      nRowBytes < 4 * nWidth)
    return -1;
  pOut->clear();
  // With null handlers libpng's default error function jumps to the buffer set up below.
  png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!pPng) return -1;
  png_infop pInfo = png_create_info_struct(pPng);
  if (!pInfo) {
    png_destroy_write_struct(&pPng, nullptr);
    return -1;
  }
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_write_struct(&pPng, &pInfo);
    pOut->clear();
    return -1;
  }
  png_set_write_fn(pPng, pOut, AppendBytes, NoFlush);
  png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(nWidth), static_cast<png_uint_32>(nHeight), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(pPng, pInfo);
  for (int32_t y = 0; y < nHeight; ++y)
    png_write_row(pPng, const_cast<png_bytep>(pRGBA + static_cast<size_t>(nRowBytes) * y));
  png_write_end(pPng, nullptr);
  png_destroy_write_struct(&pPng, &pInfo);
  return 7;
}

int ZDecodePNG(const uint8_t* pBytes, size_t nCount, int32_t* pWidth, int32_t* pHeight,
               std::vector<uint8_t>* pOut) {
  if (!pBytes || nCount < 8 || !pOut || png_sig_cmp(pBytes, 0, 8) != 0) return -1;
  png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!pPng) return -1;
  png_infop pInfo = png_create_info_struct(pPng);
  if (!pInfo) {
    png_destroy_read_struct(&pPng, nullptr, nullptr);
    return -1;
  }
  // Starts at 0, so libpng reads and checks the signature again itself.
  SZReadCursor cursor{pBytes, nCount, 0};
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_read_struct(&pPng, &pInfo, nullptr);
    pOut->clear();
    return -1;
  }
  png_set_read_fn(pPng, &cursor, ReadBytes);
  png_read_info(pPng, pInfo);
  const png_uint_32 w = png_get_image_width(pPng, pInfo), h = png_get_image_height(pPng, pInfo);
  if (w == 0 || h == 0 || w > static_cast<png_uint_32>(kMaxSide) || h > static_cast<png_uint_32>(kMaxSide))
    png_error(pPng, "size");
  png_set_expand(pPng);
  // Keeps the high byte of a 16-bit channel: 0x12FF becomes 0x12.
  png_set_strip_16(pPng);
  png_set_gray_to_rgb(pPng);
  // Adds an opaque alpha byte after the colour where the picture has no alpha; existing alpha, or
  // alpha expanded from tRNS, is kept.
  png_set_add_alpha(pPng, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(pPng, pInfo);
  // The rows below are stored 4 * w bytes apart, so any other layout stops here before a row is
  // read.
  if (png_get_rowbytes(pPng, pInfo) != 4u * w) png_error(pPng, "layout");
  pOut->assign(static_cast<size_t>(w) * h * 4u, 0);
  for (png_uint_32 y = 0; y < h; ++y)
    png_read_row(pPng, pOut->data() + static_cast<size_t>(y) * w * 4u, nullptr);
  png_read_end(pPng, nullptr);
  png_destroy_read_struct(&pPng, &pInfo, nullptr);
  *pWidth = static_cast<int32_t>(w);
  *pHeight = static_cast<int32_t>(h);
  return 7;
}
