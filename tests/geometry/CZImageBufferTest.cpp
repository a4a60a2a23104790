#include "CZImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZPixelFormat.h"

namespace {
// Values count up from nStart and would wrap past 255. The longest ramp used here has 64 bytes, so
// no value repeats within one image.
std::vector<uint8_t> Ramp(size_t n, uint8_t nStart = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(nStart + i);
  return v;
}

// Only the call count is reset by CZEncoderScope. The two seen values keep the arguments of the
// latest call.
int g_nEncoderCalls = 0;
int32_t g_nSeenQuality = -1;
int32_t g_nSeenRowBytes = -1;
int CountingEncoder(const uint8_t*, int32_t, int32_t, int32_t nRowBytes, int32_t nQuality, uint8_t** ppBytes,
                    int32_t* pSize) {
  // Produces one byte without looking at the pixels. The array comes from ZNewBytes and must be
  // given back with ZDeleteBytes by whoever asked for the encoding.
  ++g_nEncoderCalls;
  g_nSeenQuality = nQuality;
  g_nSeenRowBytes = nRowBytes;
  ZNewBytes(ppBytes, 1);
  *pSize = 1;
  // EncodeJpeg is expected to hand this result through unchanged.
  return 7;
}

// Installs the counting encoder for one test and restores the previous one.
class CZEncoderScope {
 public:
  CZEncoderScope() : m_pfnPrevious(ZSetJpegEncoder(&CountingEncoder)) { g_nEncoderCalls = 0; }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
  ~CZEncoderScope() { ZSetJpegEncoder(m_pfnPrevious); }

 private:
  ZJpegEncoderFn m_pfnPrevious;
};
}  // namespace

TEST(ZPixelFormatTest, TableColumns) {
  struct Row {
    uint32_t nCode;
    int32_t nBytes;
    bool bAlpha;
    // A -1 means that there is no such value. Codes 4 to 6 have a transfer format but no internal
    // one. Bytes and components are separate facts: code 1 takes three bytes for one component,
    // and code 10 takes three bytes with none listed.
    int32_t nInternal, nFormat, nComponents;
  };
  const Row rows[] = {
      {0, -1, false, -1, -1, 0},          {1, 3, false, -1, 0x1900, 1},    {2, 3, false, 0x1907, 0x1907, 3},
      {3, 4, true, 0x1908, 0x1908, 4},    {4, 1, false, -1, 0x1903, 1},    {5, 1, false, -1, 0x1904, 1},
      {6, 1, false, -1, 0x1905, 1},       {7, 1, true, 0x1906, 0x1906, 1}, {8, 1, false, 0x1909, 0x1909, 1},
      {9, 2, true, 0x190A, 0x190A, 2},    {10, 3, false, -1, -1, 0},       {11, -1, false, -1, -1, 0},
      {0xFFFFFFFFu, -1, false, -1, -1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.nCode);
    EXPECT_EQ(ZPixelFormatBytes(r.nCode), r.nBytes);
    EXPECT_EQ(ZPixelFormatHasAlpha(r.nCode), r.bAlpha);
    EXPECT_EQ(ZPixelFormatToGLInternal(r.nCode), r.nInternal);
    EXPECT_EQ(ZPixelFormatToGLFormat(r.nCode), r.nFormat);
    EXPECT_EQ(ZPixelFormatComponents(r.nCode), r.nComponents);
  }
}

TEST(CZImageBufferTest, CopyPixelsTable) {
  // 3 x 2 RGB: rows of 9 bytes, 12 when padded.
  std::vector<uint8_t> source = Ramp(18);
  struct Case {
    bool bFlip, bPad;
    // Nine bytes of pixels per row are rounded up to the next multiple of four, 12, when padding
    // is asked for.
    int32_t nRowBytes;
  };
  for (const Case& c :
       {Case{false, false, 9}, Case{true, false, 9}, Case{false, true, 12}, Case{true, true, 12}}) {
    SCOPED_TRACE(testing::Message() << "flip " << c.bFlip << " pad " << c.bPad);
    CZImageBuffer buffer;
    buffer.CopyPixels(source.data(), 3, 2, kZPixelRGB, c.bFlip, c.bPad);
    ASSERT_NE(buffer.GetPixels(), nullptr);
    EXPECT_TRUE(buffer.OwnsPixels());
    EXPECT_EQ(buffer.GetWidth(), 3);
    EXPECT_EQ(buffer.GetHeight(), 2);
    EXPECT_EQ(buffer.GetFormat(), kZPixelRGB);
    EXPECT_EQ(buffer.GetRowBytes(), c.nRowBytes);
    for (int row = 0; row < 2; ++row) {
      int nFrom = c.bFlip ? 1 - row : row;
      // The source is packed in all four cases, so its rows are 9 bytes apart whatever the target
      // uses. Only the pixel bytes are compared, not the padding.
      EXPECT_EQ(0, std::memcmp(buffer.GetPixels() + row * c.nRowBytes, source.data() + nFrom * 9, 9));
    }
  }
}

TEST(CZImageBufferTest, CopyReusesAnOwnedArrayThatIsLargeEnoughAndReplacesASmallerOne) {
  // The sizes are 64 and 12 bytes. The small ramp starts at 100, so none of its bytes can be
  // mistaken for leftovers of the big one.
  std::vector<uint8_t> big = Ramp(4 * 4 * 4), small = Ramp(2 * 2 * 3, 100);
  CZImageBuffer buffer;
  buffer.CopyPixels(big.data(), 4, 4, kZPixelRGBA, false, false);
  uint8_t* pFirst = buffer.GetPixels();
  buffer.CopyPixels(small.data(), 2, 2, kZPixelRGB, false, false);
  EXPECT_EQ(buffer.GetPixels(), pFirst);
  EXPECT_EQ(0, std::memcmp(buffer.GetPixels(), small.data(), small.size()));
  EXPECT_EQ(buffer.GetFormat(), kZPixelRGB);
  // Now 2 x 2 x 3 = 12 bytes are on record: 4 x 4 x 4 needs a new array.
  buffer.CopyPixels(big.data(), 4, 4, kZPixelRGBA, true, false);
  EXPECT_EQ(buffer.GetWidth(), 4);
  // The copy is flipped, so its first row must be the last source row, which starts at byte 3 * 16
  // = 48.
  EXPECT_EQ(0, std::memcmp(buffer.GetPixels(), big.data() + 3 * 16, 16));
}

TEST(CZImageBufferTest, BadArgumentsLeaveTheBufferAlone) {
  std::vector<uint8_t> source = Ramp(64);
  CZImageBuffer buffer;
  // Gives the buffer a known good state; each refused call below must leave its pixels, width and
  // format as they are.
  buffer.CopyPixels(source.data(), 2, 2, kZPixelLuminance, false, false);
  uint8_t* pPixels = buffer.GetPixels();
  struct Case {
    const uint8_t* pSource;
    int32_t w, h;
    uint32_t nFormat;
  };
  const Case cases[] = {
      {nullptr, 2, 2, 2},           {source.data(), 0, 2, 2},     {source.data(), 2, -1, 2},
      {source.data(), 2, 2, 0},     {source.data(), 2, 2, 1},     {source.data(), 2, 2, 11},
      {source.data(), 16385, 1, 8}, {source.data(), 1, 16385, 8}, {source.data(), INT32_MAX, INT32_MAX, 3}};
  // The table covers a null source, sizes below 1, formats that cannot be copied, each side one
  // past the limit of 16384, and sizes whose product would overflow 32 bits.
  for (const Case& c : cases) {
    buffer.CopyPixels(c.pSource, c.w, c.h, c.nFormat, false, false);
    EXPECT_EQ(buffer.GetPixels(), pPixels);
    EXPECT_EQ(buffer.GetWidth(), 2);
    EXPECT_EQ(buffer.GetFormat(), kZPixelLuminance);
  }
  // At the limits the largest image is 2^30 bytes, so 64-bit sizes never wrap.
  EXPECT_EQ(ZImageRowBytes(16384, 16384, kZPixelRGBA, true), 65536);
  EXPECT_EQ(ZImageRowBytes(16384, 8192, kZPixelRGB, false), 16384 * 3);

  CZImageBuffer empty;
  uint8_t* pArray = new uint8_t[4];
  empty.AttachPixels(pArray, 2, 2, kZPixelColorIndex3);
  // The refused array still belongs to the test, so it can be offered again with a valid format.
  EXPECT_EQ(empty.GetPixels(), nullptr);
  empty.AttachPixels(pArray, 2, 2, kZPixelLuminance);
  EXPECT_EQ(empty.GetPixels(), pArray);
  // From here on the array belongs to the buffer, which is why the test has no delete of its own.
  EXPECT_TRUE(empty.OwnsPixels());
  empty.ReleasePixels();
  EXPECT_EQ(empty.GetPixels(), nullptr);
  // The OR is zero only if width, height and format have all been reset.
  EXPECT_EQ(empty.GetWidth() | empty.GetHeight() | static_cast<int32_t>(empty.GetFormat()), 0);
  EXPECT_FALSE(empty.OwnsPixels());
}

TEST(CZImageBufferTest, RescaleResultsAndResampling) {
  CZImageBuffer none;
  EXPECT_EQ(none.Rescale(4, 4, false), -1);
  // The target size is checked before the pixels: an empty buffer answers -81 to a bad size and -1
  // only to a good one.
  EXPECT_EQ(none.Rescale(0, 10, false), -81);

  std::vector<uint8_t> source = Ramp(2 * 2 * 3);
  CZImageBuffer buffer;
  buffer.CopyPixels(source.data(), 2, 2, kZPixelRGB, false, false);
  uint8_t* pPixels = buffer.GetPixels();
  EXPECT_EQ(buffer.Rescale(2, 2, true), 7);
  // Asking for the current size succeeds without any resampling, and the pixel array stays the
  // same one.
  EXPECT_EQ(buffer.GetPixels(), pPixels);
  EXPECT_EQ(buffer.Rescale(0, 10, false), -81);
  EXPECT_EQ(buffer.Rescale(16385, 10, false), -81);
  EXPECT_EQ(buffer.GetPixels(), pPixels);

  // A constant image stays constant at any size; a horizontal ramp stays monotonic.
  std::vector<uint8_t> flat(5 * 3 * 4, 77);
  CZImageBuffer constant;
  constant.CopyPixels(flat.data(), 5, 3, kZPixelRGBA, false, false);
  ASSERT_EQ(constant.Rescale(13, 7, false), 7);
  EXPECT_EQ(constant.GetWidth(), 13);
  EXPECT_EQ(constant.GetHeight(), 7);
  // ASSERT stops at the first wrong byte and so avoids hundreds of repeated failures.
  for (int i = 0; i < 13 * 7 * 4; ++i) ASSERT_EQ(constant.GetPixels()[i], 77);

  std::vector<uint8_t> ramp(8);
  for (int x = 0; x < 8; ++x) ramp[x] = static_cast<uint8_t>(x * 32);
  CZImageBuffer grey;
  grey.CopyPixels(ramp.data(), 8, 1, kZPixelLuminance, false, false);
  ASSERT_EQ(grey.Rescale(4, 1, false), 7);
  // Halving samples midway between source pixels: (0+32)/2, (64+96)/2, ...
  const uint8_t expected[4] = {16, 80, 144, 208};
  // Target x is sampled at source position 2x + 0.5. For x = 3 that is 6.5, halfway between 192
  // and 224, which gives 208.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(grey.GetPixels()[x], expected[x]);

  // A padded source is read by its row bytes.
  std::vector<uint8_t> odd = {10, 20, 30, 40, 50, 60};  // 1 x 2 RGB
  CZImageBuffer padded;
  padded.CopyPixels(odd.data(), 1, 2, kZPixelRGB, false, true);
  ASSERT_EQ(padded.Rescale(1, 1, false), 7);
  // The second row starts at byte 4 because of the padding, so the first channel is (10 + 40) / 2
  // = 25. Reading at byte 3 would pick up a padding byte instead.
  EXPECT_EQ(padded.GetPixels()[0], 25);
  // The result is packed even though the source was padded.
  EXPECT_EQ(padded.GetRowBytes(), 3);
}

TEST(CZImageBufferTest, JpegModesFormatsAndFileForm) {
  CZEncoderScope scope;
  std::vector<uint8_t> rgb = Ramp(4 * 2 * 3), rgba = Ramp(4 * 2 * 4);
  CZImageBuffer buffer;
  buffer.CopyPixels(rgb.data(), 4, 2, kZPixelRGB, false, false);
  // Modes 0 to 3 choose the quality; the values tried outside that range, 7 and -1, get 85 like
  // mode 2.
  const int32_t modes[][2] = {{0, 100}, {1, 95}, {2, 85}, {3, 75}, {7, 85}, {-1, 85}};
  for (const auto& m : modes) {
    uint8_t* pBytes = nullptr;
    int32_t nSize = 0;
    EXPECT_EQ(buffer.EncodeJpeg(m[0], &pBytes, &nSize), 7);
    EXPECT_EQ(g_nSeenQuality, m[1]) << "mode " << m[0];
    EXPECT_EQ(nSize, 1);
    ZDeleteBytes(&pBytes);
    EXPECT_EQ(pBytes, nullptr);
  }
  buffer.CopyPixels(rgb.data(), 3, 2, kZPixelRGB, false, true);
  uint8_t* pBytes = nullptr;
  int32_t nSize = 0;
  EXPECT_EQ(buffer.EncodeJpeg(2, &pBytes, &nSize), 7);
  // The encoder must be told the padded row length, 12 for three pixels of three bytes, or it
  // would read the second row from the wrong place.
  EXPECT_EQ(g_nSeenRowBytes, 12);
  ZDeleteBytes(&pBytes);

  // Not three bytes per pixel: refused before the encoder reads a row.
  int nCalls = g_nEncoderCalls;
  CZImageBuffer alpha;
  alpha.CopyPixels(rgba.data(), 4, 2, kZPixelRGBA, false, false);
  // Both outputs start with misleading values on purpose. A refusal has to reset them to null and
  // 0, so that a caller never frees or reads something left over. The pointer is only compared,
  // not followed.
  pBytes = reinterpret_cast<uint8_t*>(&nSize);
  nSize = 5;
  EXPECT_EQ(alpha.EncodeJpeg(2, &pBytes, &nSize), -1);
  EXPECT_EQ(pBytes, nullptr);
  EXPECT_EQ(nSize, 0);
  CZImageBuffer empty;
  EXPECT_EQ(empty.EncodeJpeg(2, &pBytes, &nSize), -1);
  EXPECT_EQ(ZEncodeJpegToMemory(nullptr, 2, &pBytes, &nSize), -1);
  // None of the refusals may have reached the encoder, so the count is unchanged.
  EXPECT_EQ(g_nEncoderCalls, nCalls);

  // The buffer holds valid RGB pixels at this point, so the -1 is not caused by its contents. The
  // count check afterwards shows that no path led to an encoder call.
  for (const char* pPath : {"a.jpg", "A.JPG", "b.Jpg", "c.png", "nodot", "d.jpgx", ".jpg"})
    EXPECT_EQ(buffer.EncodeJpegFile(pPath, 2), -1) << pPath;
  EXPECT_EQ(buffer.EncodeJpegFile(nullptr, 2), -1);
  EXPECT_EQ(g_nEncoderCalls, nCalls);
}

TEST(CZImageBufferTest, WithoutAnEncoderJpegAnswersMinusOne) {
  // The previous encoder is kept and put back at the end. The check in between is an EXPECT, which
  // does not leave the function, so the restoring line is reached even when it fails.
  ZJpegEncoderFn pfnPrevious = ZSetJpegEncoder(nullptr);
  std::vector<uint8_t> rgb = Ramp(12);
  CZImageBuffer buffer;
  buffer.CopyPixels(rgb.data(), 2, 2, kZPixelRGB, false, false);
  uint8_t* pBytes = nullptr;
  int32_t nSize = 0;
  EXPECT_EQ(buffer.EncodeJpeg(0, &pBytes, &nSize), -1);
  ZSetJpegEncoder(pfnPrevious);
}
