// The pixel block's row filter against libpng: libpng's Paeth rows are undone by
// ours, and rows filtered by ours are read back by libpng, for 1 to 4 bytes a pixel.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "ZPngPaeth.h"

namespace {

// Indexed directly by bytes a pixel, so the entry at 0 only pads the table and bpp must stay
// within 1 to 4. Both directions use it: the writer hands it to libpng, and the hand-built IHDR
// stores it as a byte.
const int kColorType[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                          PNG_COLOR_TYPE_RGB_ALPHA};

// Deterministic for a given seed, so a failing size can be run again with the same bytes. Of every
// seven bytes three are noise and four follow a ramp that rises by one every three pixels.
std::vector<uint8_t> Noise(int w, int h, int bpp, uint32_t seed) {
  std::vector<uint8_t> p(size_t(w) * h * bpp);
  for (size_t i = 0; i < p.size(); ++i) {
    // The 32-bit arithmetic wraps on purpose. The top byte is the one used.
    seed = seed * 1664525u + 1013904223u;
    // Smooth ramps with noise, so that every predictor is chosen somewhere.
    p[i] = uint8_t((i % 7 < 3 ? (seed >> 24) : (i / (bpp * 3)) & 0xFF));
  }
  return p;
}

void Append(std::vector<uint8_t>* p, png_structp png, png_bytep data, png_size_t n) {
  (void)png;
  p->insert(p->end(), data, data + n);
}

// libpng writes the picture with Paeth on every row; the inflated IDAT data.
std::vector<uint8_t> LibpngPaethRows(const std::vector<uint8_t>& pixels, int w, int h, int bpp) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back here, not by returning. The empty result then
  // fails the caller's size assertion, which ends the test.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write";
    return {};
  }
  // The address of file travels as libpng's io pointer, because a lambda without captures is
  // needed to convert to a plain function pointer.
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep d, png_size_t n) {
        Append(static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p)), p, d, n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, kColorType[bpp], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Restricts libpng to one filter. This has to be set before the first row is written.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + size_t(y) * w * bpp));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);

  std::vector<uint8_t> idat;
  // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte CRC, so 12 bytes surround the data: the 13-byte IHDR at 8 puts the next chunk at 33.
  // The data of several IDAT chunks is joined, since they form one zlib stream.
  for (size_t pos = 8; pos + 12 <= file.size();) {
    uint32_t n = (uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
      idat.insert(idat.end(), &file[pos + 8], &file[pos + 8 + n]);
    pos += 12 + n;
  }
  // Each row carries one filter-type byte before its pixels: 33x17 at 4 bytes a pixel gives 17 *
  // (1 + 132) = 2261 bytes.
  std::vector<uint8_t> rows(size_t(h) * (1 + size_t(w) * bpp));
  // Holds the capacity going in and the number of bytes written coming out, so the second check
  // catches a stream that is too short.
  uLongf nOut = uLongf(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &nOut, idat.data(), uLong(idat.size())), Z_OK);
  EXPECT_EQ(nOut, rows.size());
  return rows;
}

// Lengths and CRCs are stored high byte first, as PNG requires.
void PutChunk(std::vector<uint8_t>* p, const char* szType, const std::vector<uint8_t>& data) {
  uint32_t n = uint32_t(data.size());
  uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  p->insert(p->end(), len, len + 4);
  // Marks the type field, because the CRC covers type and data but not the length. An offset is
  // kept since the inserts below may move the buffer.
  size_t nStart = p->size();
  p->insert(p->end(), szType, szType + 4);
  p->insert(p->end(), data.begin(), data.end());
  uint32_t crc = uint32_t(crc32(0, p->data() + nStart, uInt(4 + data.size())));
  uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  p->insert(p->end(), c, c + 4);
}

// Read position in a file held in memory. The vector is borrowed and must outlive the decoding.
struct SZReader {
  const std::vector<uint8_t>* pFile;
  size_t nPos;
};

// A PNG whose rows are ours, each marked as Paeth-filtered, decoded by libpng.
std::vector<uint8_t> LibpngDecodesOurRows(const std::vector<uint8_t>& filtered, int w, int h, int bpp) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    // Filter type 4 is Paeth; libpng reads this byte to choose how to undo the row.
    raw.push_back(4);
    raw.insert(raw.end(), filtered.begin() + size_t(y) * w * bpp, filtered.begin() + size_t(y + 1) * w * bpp);
  }
  // The worst-case compressed size; compress2 replaces it with the real one, and the buffer is cut
  // to that so no padding ends up in IDAT.
  uLongf nZ = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(nZ);
  EXPECT_EQ(compress2(z.data(), &nZ, raw.data(), uLong(raw.size()), 9), Z_OK);
  z.resize(nZ);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height, high byte first, then bit depth 8, the colour type, and zeros for
  // compression, filter method and no interlacing.
  std::vector<uint8_t> ihdr = {uint8_t(w >> 24),
                               uint8_t(w >> 16),
                               uint8_t(w >> 8),
                               uint8_t(w),
                               uint8_t(h >> 24),
                               uint8_t(h >> 16),
                               uint8_t(h >> 8),
                               uint8_t(h),
                               8,
                               uint8_t(kColorType[bpp]),
                               0,
                               0,
                               0};
  PutChunk(&file, "IHDR", ihdr);
  PutChunk(&file, "IDAT", z);
  PutChunk(&file, "IEND", {});

  std::vector<uint8_t> out(size_t(w) * h * bpp);
  SZReader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read";
    return {};
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep d, png_size_t n) {
    auto* r = static_cast<SZReader*>(png_get_io_ptr(p));
    // png_error does not return: it jumps to the setjmp above, so the copy below never runs past
    // the end of the file.
    if (r->nPos + n > r->pFile->size()) png_error(p, "short");
    std::memcpy(d, r->pFile->data() + r->nPos, n);
    r->nPos += n;
  });
  png_read_info(png, info);
  for (int y = 0; y < h; ++y) png_read_row(png, out.data() + size_t(y) * w * bpp, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Runs each size at each pixel width in both directions. The seed depends on size and width, so
// the cases get different pixels.
TEST(ZPngPaethLibpngTest, OurRowFilterAndLibpngsUndoEachOther) {
  struct {
    int w, h;
  } const sizes[] = {{1, 1}, {1, 9}, {9, 1}, {33, 17}, {64, 64}};
  for (int bpp = 1; bpp <= 4; ++bpp)
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " bpp " + std::to_string(bpp));
      std::vector<uint8_t> pixels = Noise(s.w, s.h, bpp, uint32_t(s.w * 131 + s.h * 7 + bpp));
      // libpng's filter, our reversal.
      std::vector<uint8_t> rows = LibpngPaethRows(pixels, s.w, s.h, bpp);
      ASSERT_EQ(rows.size(), size_t(s.h) * (1 + size_t(s.w) * bpp));
      // libpng leaves a single row or column unfiltered; the other direction still holds there.
      bool bLibpngFilters = s.w > 1 && s.h > 1;
      std::vector<uint8_t> ours;
      for (int y = 0; y < s.h; ++y) {
        const uint8_t* pRow = rows.data() + size_t(y) * (1 + size_t(s.w) * bpp);
        ASSERT_EQ(pRow[0], bLibpngFilters ? 4 : 0) << "row " << y;
        ours.insert(ours.end(), pRow + 1, pRow + 1 + size_t(s.w) * bpp);
      }
      // The filter works in place, so it gets a copy and pixels stays intact as the expected
      // result.
      std::vector<uint8_t> filtered = pixels;
      ZPngFilterPaeth(filtered.data(), s.w, s.h, bpp);
      if (bLibpngFilters) {
        // Both filters give the same bytes, and ours undoes libpng's.
        EXPECT_EQ(filtered, ours);
        // Overwrites ours in place, so the comparison with the filtered bytes has to come first.
        ZPngUnfilterPaeth(ours.data(), s.w, s.h, bpp);
        EXPECT_EQ(ours, pixels);
      }
      // libpng undoes ours.
      EXPECT_EQ(LibpngDecodesOurRows(filtered, s.w, s.h, bpp), pixels);
    }
}

}  // namespace
