/*
 * Checks that JPEG encoding through CZImageBuffer yields, byte for byte, what libjpeg yields when
 * called directly with the same pixels and quality. Noise makes a repeatable picture, the buffer
 * and DirectEncode both encode it, and the two byte vectors are compared. Bytes returned by
 * EncodeJpeg belong to the test until ZDeleteBytes. Bad arguments go straight to ZJpegEncode.
 */
#include "ZJpegEncode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "CZImageBuffer.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"

extern "C" {
#include <jpeglib.h>
}

namespace {
// libjpeg called directly, as an oracle: the same settings into its own memory destination.
std::vector<uint8_t> DirectEncode(const std::vector<uint8_t>& rgb, int w, int h, int nQuality) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* pOut = nullptr;
  unsigned long nOut = 0;
  // With a null start pointer libjpeg allocates the output itself and grows it; pOut and nOut are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &pOut, &nOut);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space and also set a quality, so this comes after the first
  // and before jpeg_set_quality.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, nQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows are packed, w * 3 bytes each; jpeg_write_scanlines advances next_scanline, which ends
    // the loop.
    JSAMPROW pRow = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(w) * 3 * info.next_scanline);
    jpeg_write_scanlines(&info, &pRow, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(pOut, pOut + nOut);
  // Destroying the compressor leaves the memory destination's buffer to the caller, to be released
  // with free.
  free(pOut);
  return bytes;
}

std::vector<uint8_t> Noise(int w, int h) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 99;
  for (size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // i / 3 % 7 is equal for a pixel's three channels; the largest value is 6 * 30 + 15 = 195, so
    // the byte cannot wrap.
    v[i] = static_cast<uint8_t>((i / 3 % 7) * 30 + (seed >> 28));
  }
  return v;
}

class ZJpegEncodeTest : public testing::Test {
 protected:
  void SetUp() override { ZStartRenderServices(); }
  void TearDown() override { ZStopRenderServices(); }
};
}  // namespace

TEST_F(ZJpegEncodeTest, BytesEqualADirectLibjpegEncodeAtTheMappedQuality) {
  struct Case {
    int w, h, nMode, nQuality;
  };
  // 1 x 1 fits one 4096-byte block; 400 x 300 spans many, joined in order.
  for (const Case& c : {Case{1, 1, 0, 100}, Case{1, 1, 2, 85}, Case{17, 9, 3, 75}, Case{400, 300, 1, 95},
                        Case{400, 300, 7, 85}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.nMode);
    std::vector<uint8_t> rgb = Noise(c.w, c.h);
    CZImageBuffer buffer;
    buffer.CopyPixels(rgb.data(), c.w, c.h, kZPixelRGB, false, false);
    uint8_t* pBytes = nullptr;
    int32_t nSize = 0;
    ASSERT_EQ(buffer.EncodeJpeg(c.nMode, &pBytes, &nSize), 7);
    std::vector<uint8_t> direct = DirectEncode(rgb, c.w, c.h, c.nQuality);
    ASSERT_EQ(static_cast<size_t>(nSize), direct.size());
    EXPECT_EQ(std::vector<uint8_t>(pBytes, pBytes + nSize), direct);
    if (c.w == 1) {
      EXPECT_LT(nSize, 4096);
    }
    if (c.w == 400) {
      EXPECT_GT(nSize, 3 * 4096);
    }
    ZDeleteBytes(&pBytes);
  }
}

TEST_F(ZJpegEncodeTest, PaddedRowsAreReadByTheirStep) {
  std::vector<uint8_t> rgb = Noise(5, 4);
  CZImageBuffer padded;
  padded.CopyPixels(rgb.data(), 5, 4, kZPixelRGB, false, true);
  // 5 * 3 = 15 bytes are padded to 16; the direct encode reads packed rows, so a padding byte
  // taken for a pixel would change the result.
  ASSERT_EQ(padded.GetRowBytes(), 16);
  uint8_t* pBytes = nullptr;
  int32_t nSize = 0;
  ASSERT_EQ(padded.EncodeJpeg(2, &pBytes, &nSize), 7);
  EXPECT_EQ(std::vector<uint8_t>(pBytes, pBytes + nSize), DirectEncode(rgb, 5, 4, 85));
  ZDeleteBytes(&pBytes);
}

TEST_F(ZJpegEncodeTest, BadArgumentsAnswerMinusOneWithNothingReturned) {
  std::vector<uint8_t> rgb = Noise(4, 4);
  // Both outputs start non-empty, so the checks below show that the refusal resets them.
  uint8_t* pBytes = rgb.data();
  int32_t nSize = 3;
  EXPECT_EQ(ZJpegEncode(nullptr, 4, 4, 12, 85, &pBytes, &nSize), -1);
  EXPECT_EQ(pBytes, nullptr);
  EXPECT_EQ(nSize, 0);
  // A row of 4 RGB pixels needs 12 bytes; 11 is one short.
  EXPECT_EQ(ZJpegEncode(rgb.data(), 4, 4, 11, 85, &pBytes, &nSize), -1);
  EXPECT_EQ(ZJpegEncode(rgb.data(), 0, 4, 12, 85, &pBytes, &nSize), -1);
  // The row size fits the width here, so only the side of 16385 is at fault.
  EXPECT_EQ(ZJpegEncode(rgb.data(), 16385, 1, 3 * 16385, 85, &pBytes, &nSize), -1);
  EXPECT_EQ(pBytes, nullptr);
}
