// The picture decoder service over libpng and libjpeg, through texture buffers.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "CZImageBuffer.h"
#include "CZTextureBuffer.h"
#include "ZPictureDecode.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"

// The largest array allocation while watched: a refused picture allocates no pixels.
std::atomic<bool> g_bWatchArrays{false};
// Bytes of the largest single request, not a sum; the test sets it back to zero before each
// watched call.
std::atomic<size_t> g_nLargestArray{0};

// This replaces array new for the whole test program. A request for zero bytes must still give a
// non-null pointer, which malloc(0) does not promise, hence the minimum of one.
void* operator new[](size_t n) {
  if (g_bWatchArrays && n > g_nLargestArray) g_nLargestArray = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow form is counted too, or an allocation made through it would escape the watch; it
// answers null on failure where the other throws.
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  if (g_bWatchArrays && n > g_nLargestArray) g_nLargestArray = n;
  return std::malloc(n ? n : 1);
}
// Memory from the replaced new[] comes from malloc, so each form of delete[] here must hand it
// back to free.
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

// A w x h PNG (top row first in the file) of RGBA pixels.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int w, int h, bool bAlpha) {
  // The simplified libpng interface needs the structure zeroed before its version and sizes are
  // set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = bAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> src;
  // The input always has four bytes a pixel; without alpha the fourth is dropped, so 2 pixels give
  // 6 bytes in place of 8.
  for (size_t i = 0; i < rgba.size(); i += 4)
    for (int k = 0; k < (bAlpha ? 4 : 3); ++k) src.push_back(rgba[i + k]);
  png_alloc_size_t n = 0;
  // With a null destination the call only puts the needed size in n. The second call writes and
  // sets n to the bytes used. A row stride of 0 means packed rows.
  png_image_write_to_memory(&image, nullptr, &n, 0, src.data(), 0, nullptr);
  std::vector<uint8_t> out(n);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &n, 0, src.data(), 0, nullptr));
  out.resize(n);
  return out;
}

class PictureDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ZStartRenderServices(); }
  void TearDown() override { ZStopRenderServices(); }
};

}  // namespace

TEST_F(PictureDecodeTest, PartlyTransparentPngKeepsStraightAlphaBottomRowFirst) {
  // Top row: opaque red, transparent green; bottom row: half-transparent blue twice.
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 0, 0, 255, 128};
  std::vector<uint8_t> png = EncodePng(px, 2, 2, true);
  CZTextureBuffer* p = new CZTextureBuffer();
  ASSERT_EQ(p->LoadData("t", static_cast<int32_t>(png.size()), png.data(), true), 7);
  EXPECT_EQ(p->GetFormat(), static_cast<uint32_t>(kZPixelRGBA));
  // The transparent green pixel gives the minimum of 0 and the opaque red one the maximum of 1.
  EXPECT_EQ(p->GetMinAlpha(), 0.0f);
  EXPECT_EQ(p->GetMaxAlpha(), 1.0f);
  // A row is 2 * 4 = 8 bytes, so index 8 + 4 + 1 below is the green byte of the second pixel in
  // the picture's top row.
  const uint8_t* q = p->GetPixels();
  // Row 0 is the picture's bottom row: blue, not darkened by its alpha.
  EXPECT_EQ(q[2], 255);
  EXPECT_EQ(q[3], 128);
  // The transparent green keeps its colour.
  EXPECT_EQ(q[8 + 4 + 1], 255);
  // The average follows from straight values: green (0 + 255) / 4.
  EXPECT_NEAR(p->GetAverageColor()[1], 0.25f, 1e-4f);
  // The buffer was loaded with its last argument true, and it still answers with an encoded copy
  // as long as the PNG.
  int32_t n = 0;
  const uint8_t* pCopy = nullptr;
  EXPECT_TRUE(p->GetEncodedCopy(&n, &pCopy));
  EXPECT_EQ(n, static_cast<int32_t>(png.size()));
  p->Release();
}

TEST_F(PictureDecodeTest, OpaquePngAndJpegGiveRgb) {
  std::vector<uint8_t> px(4 * 3 * 2, 255);
  for (size_t i = 1; i < px.size(); i += 4) px[i] = px[i + 1] = 0;  // red
  // The file is written without an alpha channel, so the decoder must answer RGB and report a
  // minimum alpha of 1.
  std::vector<uint8_t> png = EncodePng(px, 3, 2, false);
  CZTextureBuffer* p = new CZTextureBuffer();
  ASSERT_EQ(p->LoadData("r", static_cast<int32_t>(png.size()), png.data(), false), 7);
  EXPECT_EQ(p->GetFormat(), static_cast<uint32_t>(kZPixelRGB));
  EXPECT_EQ(p->GetMinAlpha(), 1.0f);
  EXPECT_NEAR(p->GetAverageColor()[0], 1.0f, 1e-5f);
  EXPECT_NEAR(p->GetAverageColor()[1], 0.0f, 1e-5f);

  // A JPEG made by our own encoder decodes to the same size.
  CZImageBuffer image;
  std::vector<uint8_t> rgb(16 * 8 * 3, 200);
  image.CopyPixels(rgb.data(), 16, 8, kZPixelRGB, false, false);
  uint8_t* pJpeg = nullptr;
  int32_t nJpeg = 0;
  ASSERT_EQ(image.EncodeJpeg(0, &pJpeg, &nJpeg), 7);
  // The same texture buffer is loaded a second time, so its size, average and name must now be
  // those of the JPEG.
  EXPECT_EQ(p->LoadData("j", nJpeg, pJpeg, false), 7);
  EXPECT_EQ(p->GetWidth(), 16);
  EXPECT_EQ(p->GetHeight(), 8);
  // JPEG is lossy, so the average may differ by 0.02, about 5 levels of 255.
  EXPECT_NEAR(p->GetAverageColor()[0], 200.0f / 255.0f, 0.02f);
  // A truncated JPEG is a damaged picture: -1, buffer unchanged.
  EXPECT_EQ(p->LoadData("k", nJpeg / 2, pJpeg, false), -1);
  EXPECT_STREQ(p->GetName(), "j");
  // The encoded bytes are needed until the truncated load above has run.
  ZDeleteBytes(&pJpeg);
  p->Release();
}

// A PNG whose header declares w x h pixels of the colour type, with a small body.
std::vector<uint8_t> PngDeclaring(uint32_t w, uint32_t h, uint8_t nColorType) {
  // The chunks are put together by hand because only the header has to claim the large size; no
  // pixels of that size ever exist in the test.
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A chunk is its data length, four type letters, the data and a CRC. The CRC covers type and
  // data but not the length, so nStart is taken after the length is written.
  auto Chunk = [&](const char* szType, const std::vector<uint8_t>& data) {
    // PNG numbers are stored high byte first: 8193 becomes 00 00 20 01.
    auto Put32 = [&](uint32_t n) {
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
    };
    Put32(static_cast<uint32_t>(data.size()));
    size_t nStart = out.size();
    out.insert(out.end(), szType, szType + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(static_cast<uint32_t>(crc32(0, out.data() + nStart, static_cast<uInt>(out.size() - nStart))));
  };
  std::vector<uint8_t> header;
  for (uint32_t n : {w, h})
    for (int k = 3; k >= 0; --k) header.push_back(static_cast<uint8_t>(n >> (8 * k)));
  // After width and height come bit depth 8, the colour type, then compression, filter and
  // interlace methods, all 0; this makes the 13 bytes of an IHDR.
  header.insert(header.end(), {8, nColorType, 0, 0, 0});
  Chunk("IHDR", header);
  // A 64 x 64 RGBA picture needs 64 * (1 + 256) = 16448 bytes with the filter byte of each row, so
  // 4096 run out before the picture is complete.
  std::vector<uint8_t> rows(4096, 0);
  // compressBound gives an upper limit for the buffer; compress then replaces nPacked with the
  // real length, and the vector is cut to it.
  uLongf nPacked = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(nPacked);
  compress(packed.data(), &nPacked, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(nPacked);
  Chunk("IDAT", packed);
  Chunk("IEND", {});
  return out;
}

// A picture file declaring more pixels than a pixel block may hold (256 MiB) is
// refused from its header, before its pixels are allocated.
TEST_F(PictureDecodeTest, PicturesPastTheCapAreRefusedBeforeAllocating) {
  // 8192 x 8193 x 4 is 268468224 bytes, one row of 32768 above the 268435456 of 256 MiB. A nonzero
  // nLargestAtLeast is an array size the decoder must have asked for; zero means that no array of
  // 1 MiB or more may be asked for.
  struct {
    const char* szCase;
    uint32_t w, h;
    uint8_t nColorType;
    int nResult;
    size_t nLargestAtLeast;
  } const cases[] = {
      {"small RGBA", 64, 64, 6, -1, 64 * 64 * 4},  // body too short, but its pixels were allocated
      {"RGBA one row past 256 MiB", 8192, 8193, 6, -1, 0},
      {"RGB 16384 square", 16384, 16384, 2, -1, 0},
      {"gray widened to RGB past the cap", 16384, 16384, 0, -1, 0},
      {"side past the largest", 16385, 1, 6, -1, 0},
      {"2^31-1 tall", 1, 0x7FFFFFFF, 2, -1, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> png = PngDeclaring(c.w, c.h, c.nColorType);
    uint8_t* pPixels = nullptr;
    int32_t w = 0, h = 0;
    uint32_t nFormat = 0;
    float fMin = 0, fMax = 0;
    g_nLargestArray = 0;
    // The watch covers only the decode call. The vectors of the test allocate through plain new
    // and would not be counted in any case.
    g_bWatchArrays = true;
    int n = ZDecodePicture(png.data(), static_cast<int32_t>(png.size()), &pPixels, &w, &h, &nFormat, &fMin,
                           &fMax);
    // Switched off before the checks, whose failure messages may allocate.
    g_bWatchArrays = false;
    EXPECT_EQ(n, c.nResult) << c.szCase;
    EXPECT_EQ(pPixels, nullptr) << c.szCase;
    // The small picture proves that the watch sees the pixel block, 64 * 64 * 4 = 16384 bytes;
    // without it the refused cases could pass with a watch that sees nothing.
    if (c.nLargestAtLeast)
      EXPECT_GE(g_nLargestArray.load(), c.nLargestAtLeast) << c.szCase;
    else
      EXPECT_LT(g_nLargestArray.load(), size_t(1) << 20) << c.szCase;
  }
}

TEST_F(PictureDecodeTest, GarbageAnswersMinusFourAndLeavesTheBuffer) {
  std::vector<uint8_t> px = {1, 2, 3, 255};
  std::vector<uint8_t> png = EncodePng(px, 1, 1, true);
  CZTextureBuffer* p = new CZTextureBuffer();
  ASSERT_EQ(p->LoadData("a", static_cast<int32_t>(png.size()), png.data(), false), 7);
  // These bytes begin neither a PNG nor a JPEG. An unknown kind of file answers -4, while a known
  // kind with a damaged body answers -1.
  const uint8_t garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_EQ(p->LoadData("b", sizeof(garbage), garbage, true), -4);
  EXPECT_STREQ(p->GetName(), "a");
  EXPECT_EQ(p->GetWidth(), 1);
  // A PNG with a damaged body: -1.
  std::vector<uint8_t> bad = png;
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the CRC of the image data
  // and its last 4 bytes.
  bad.resize(bad.size() - 20);
  EXPECT_EQ(p->LoadData("c", static_cast<int32_t>(bad.size()), bad.data(), false), -1);
  // A failed load leaves the earlier name in place, as after the garbage above.
  EXPECT_STREQ(p->GetName(), "a");
  p->Release();
}

TEST_F(PictureDecodeTest, LoadFileDecodesAndAMissingFileChangesNothing) {
  std::vector<uint8_t> px = {0, 0, 255, 255, 0, 0, 255, 255};
  std::vector<uint8_t> png = EncodePng(px, 2, 1, false);
  std::string path = ::testing::TempDir() + "qv_texture_load.png";
  {
    // The inner scope closes the stream, which flushes the file before LoadFile opens it.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  CZTextureBuffer* p = new CZTextureBuffer();
  ASSERT_EQ(p->LoadFile("blue", path.c_str()), 7);
  EXPECT_STREQ(p->GetName(), "blue");
  EXPECT_NEAR(p->GetAverageColor()[2], 1.0f, 1e-6f);
  // A buffer filled by LoadFile has no encoded copy to give, and the null outputs are accepted
  // here.
  EXPECT_FALSE(p->GetEncodedCopy(nullptr, nullptr));
  // Only the sign is checked for a missing file, not a particular code.
  EXPECT_LT(p->LoadFile("none", (path + ".missing").c_str()), 0);
  EXPECT_STREQ(p->GetName(), "blue");
  std::remove(path.c_str());
  p->Release();
}

namespace {

// A libpng write callback: the io pointer is the vector handed to png_set_write_fn, so each piece
// of the file is appended in order.
void AppendPngBytes(png_structp pPng, png_bytep pData, png_size_t n) {
  auto* pOut = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(pPng));
  pOut->insert(pOut->end(), pData, pData + n);
}
// A vector has nothing to flush. With a null flush function libpng would use its stdio one, which
// takes the io pointer for a FILE.
void FlushNothing(png_structp) {}

// A PNG written by libpng's own writer: one row of samples of the given depth
// and colour type, with a gamma chunk when asked (the file's gamma is stored, never applied).
std::vector<uint8_t> WriteRawPng(int nColorType, int nDepth, const std::vector<uint16_t>& samples, int w,
                                 double fGamma) {
  std::vector<uint8_t> out;
  png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pInfo = png_create_info_struct(pPng);
  // libpng reports an error by jumping back here. The empty result then fails the caller's check
  // that the PNG is not empty.
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_write_struct(&pPng, &pInfo);
    return {};
  }
  png_set_write_fn(pPng, &out, &AppendPngBytes, &FlushNothing);
  png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(w), 1, nDepth, nColorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The gamma must be set before png_write_info, which writes the chunks that precede the image
  // data; 0.0 leaves the file untagged.
  if (fGamma > 0.0) png_set_gAMA(pPng, pInfo, fGamma);
  png_write_info(pPng, pInfo);
  std::vector<uint8_t> row;
  for (uint16_t v : samples) {
    // 16-bit samples go high byte first: 257 * 10 is 0x0A0A and is written as 0A 0A.
    if (nDepth == 16) row.push_back(static_cast<uint8_t>(v >> 8));
    row.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  png_write_row(pPng, row.data());
  png_write_end(pPng, nullptr);
  png_destroy_write_struct(&pPng, &pInfo);
  return out;
}

}  // namespace

// Untagged 16-bit and gamma-tagged pictures decode to their stored values (16-bit
// scaled to 8), as pixel blocks do: no conversion to or from linear light.
TEST_F(PictureDecodeTest, PngsDecodeToTheirStoredValues) {
  // 16-bit samples are multiples of 257, which scale to 8 bits without rounding: 257 * 128 gives
  // 128 and 65535 = 257 * 255 gives 255. Gray is repeated into three channels. If a gamma of 1.0
  // were applied on the way to sRGB, 50 would come out near 122.
  struct {
    const char* szName;
    int nColorType, nDepth;
    double fGamma;
    std::vector<uint16_t> samples;
    int nWidth;
    uint32_t nFormat;
    std::vector<uint8_t> expected;
  } const cases[] = {
      {"gray16",
       PNG_COLOR_TYPE_GRAY,
       16,
       0.0,
       {0, 257 * 10, 257 * 128, 65535},
       4,
       kZPixelRGB,
       {0, 0, 0, 10, 10, 10, 128, 128, 128, 255, 255, 255}},
      {"rgb8 gamma 0.45",
       PNG_COLOR_TYPE_RGB,
       8,
       0.45455,
       {1, 50, 200, 30, 128, 254},
       2,
       kZPixelRGB,
       {1, 50, 200, 30, 128, 254}},
      {"rgb8 gamma 1.0",
       PNG_COLOR_TYPE_RGB,
       8,
       1.0,
       {1, 50, 200, 30, 128, 254},
       2,
       kZPixelRGB,
       {1, 50, 200, 30, 128, 254}},
      {"rgba16 gamma 1.0",
       PNG_COLOR_TYPE_RGB_ALPHA,
       16,
       1.0,
       {257 * 3, 257 * 60, 257 * 90, 257 * 128},
       1,
       kZPixelRGBA,
       {3, 60, 90, 128}},
      {"gray-alpha8 gamma 2.2",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       1.0 / 2.2,
       {77, 200},
       1,
       kZPixelRGBA,
       {77, 77, 77, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    std::vector<uint8_t> png = WriteRawPng(c.nColorType, c.nDepth, c.samples, c.nWidth, c.fGamma);
    ASSERT_FALSE(png.empty());
    uint8_t* pPixels = nullptr;
    int32_t w = 0, h = 0;
    uint32_t nFormat = 0;
    float fMin = 1.0f, fMax = 1.0f;
    ASSERT_EQ(ZDecodePicture(png.data(), static_cast<int32_t>(png.size()), &pPixels, &w, &h, &nFormat, &fMin,
                             &fMax),
              7);
    EXPECT_EQ(w, c.nWidth);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(nFormat, c.nFormat);
    // The picture is one row high, so the expected bytes are compared from the start without
    // regard to row padding.
    EXPECT_EQ(std::vector<uint8_t>(pPixels, pPixels + c.expected.size()), c.expected);
    // A successful decode hands the pixel array to the caller, who releases it with delete[].
    delete[] pPixels;
  }
}
