// Pictures through GDI+: BMP, GIF and TIFF chosen by their signature, the rest
// left to the portable decoder, and damaged or oversized pictures refused with
// the outputs untouched.
#include "ZGdiplusImage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CZFileSpec.h"
#include "CZTextureBuffer.h"
#include "CZWindowsFrameworkPlatform.h"
#include "ZGifFixture.h"
#include "ZPictureDecode.h"
#include "ZPngEncode.h"
#include "ZStartWindowsServices.h"

namespace {

// Builds small BMP and TIFF files byte by byte, takes GIF and PNG data from helpers, and passes
// them to ZDecodeWindowsPicture or to the entries for files, memory and textures. SDecoded carries
// the outputs of one decode, preset to odd values so that a refused picture can be shown to have
// written nothing. The fixture holds one GDI+ token for its whole suite, because GDI+ must be
// started before it decodes. The token test at the end takes its own tokens instead.
typedef std::vector<uint8_t> Bytes;

// Low byte first, as both file formats here need: 24 becomes 18 00 in hex.
void PutU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP; the pixels are RGB, the file's first row the bottom one.
Bytes MakeBmp(int32_t nWidth, int32_t nHeight, const Bytes& rgbBottomUp) {
  // BMP rows are padded to a multiple of four bytes. Width 2 gives (6 + 3) & ~3 = 8, so two bytes
  // of padding; width 1 gives 4, so one.
  const uint32_t nRow = (static_cast<uint32_t>(nWidth) * 3 + 3) & ~3u;
  const uint32_t nImage = nRow * static_cast<uint32_t>(nHeight);
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  // The headers take 54 bytes, 14 for the file and 40 for the picture. The total size comes first
  // here, and the same 54 is then the offset of the pixels.
  PutU32(b, 54 + nImage);
  PutU32(b, 0);
  PutU32(b, 54);
  PutU32(b, 40);
  PutU32(b, static_cast<uint32_t>(nWidth));
  // A positive height tells a reader that the rows run from the bottom up.
  PutU32(b, static_cast<uint32_t>(nHeight));
  PutU16(b, 1);
  PutU16(b, 24);
  PutU32(b, 0);
  PutU32(b, nImage);
  PutU32(b, 2835);
  PutU32(b, 2835);
  PutU32(b, 0);
  PutU32(b, 0);
  for (int32_t y = 0; y < nHeight; ++y) {
    for (int32_t x = 0; x < nWidth; ++x) {
      const uint8_t* p = &rgbBottomUp[(static_cast<size_t>(y) * nWidth + x) * 3];
      // BMP stores blue, green, red, so each RGB triple is written backwards.
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    for (uint32_t i = static_cast<uint32_t>(nWidth) * 3; i < nRow; ++i) b.push_back(0);
  }
  return b;
}

// An uncompressed RGB TIFF of one row, little-endian.
Bytes MakeTiffRow(const Bytes& rgb) {
  // The byte count must be a multiple of three; the width follows from it.
  const uint32_t nWidth = static_cast<uint32_t>(rgb.size() / 3);
  // Offsets from the start of the file: 8 bytes of header, 2 for the entry count, 120 for ten
  // entries and 4 for the next-directory link put the bit counts at 134 and the pixels at 140.
  // Adding an entry means changing kEntries as well, or both offsets point wrong.
  const uint32_t kEntries = 10, kBitsAt = 8 + 2 + kEntries * 12 + 4, kPixelsAt = kBitsAt + 6;
  Bytes b = {'I', 'I', 42, 0};
  PutU32(b, 8);
  PutU16(b, kEntries);
  // Writes one 12-byte directory entry. Type 3 is a 16-bit value and type 4 a 32-bit one. TIFF
  // wants the entries in ascending order of tag, so the calls below must keep their order.
  auto Entry = [&b](uint16_t nTag, uint16_t nType, uint32_t nCount, uint32_t nValue) {
    PutU16(b, nTag);
    PutU16(b, nType);
    PutU32(b, nCount);
    PutU32(b, nValue);  // short values sit in the low half, little-endian
  };
  Entry(256, 4, 1, nWidth);     // width
  Entry(257, 4, 1, 1);          // height
  // Three 16-bit counts take six bytes and do not fit the four-byte value field, so the field
  // holds their offset instead.
  Entry(258, 3, 3, kBitsAt);    // 8 bits a sample, the three counts elsewhere
  Entry(259, 3, 1, 1);          // no compression
  Entry(262, 3, 1, 2);          // RGB
  Entry(273, 4, 1, kPixelsAt);  // the strip
  Entry(277, 3, 1, 3);          // samples a pixel
  Entry(278, 4, 1, 1);          // rows a strip
  Entry(279, 4, 1, static_cast<uint32_t>(rgb.size()));
  Entry(284, 3, 1, 1);  // chunky
  // A next-directory offset of zero ends the list: the file has one picture.
  PutU32(b, 0);
  for (int i = 0; i < 3; ++i) PutU16(b, 8);
  b.insert(b.end(), rgb.begin(), rgb.end());
  return b;
}

// The decoder's outputs, preset so that an untouched output shows.
struct SDecoded {
  // The address 1 stands for "not written". Null would not do, since a decoder that cleared the
  // pointer on failure would then go unnoticed.
  uint8_t* m_pPixels = reinterpret_cast<uint8_t*>(1);
  int32_t m_nWidth = -7, m_nHeight = -7;
  uint32_t m_nFormat = 99;
  float m_fMin = -7.0f, m_fMax = -7.0f;
  ~SDecoded() {
    // The pixels belong to the caller and are freed with delete[], unless the preset address is
    // still there.
    if (m_pPixels != reinterpret_cast<uint8_t*>(1)) delete[] m_pPixels;
  }
  bool Untouched() const {
    return m_pPixels == reinterpret_cast<uint8_t*>(1) && m_nWidth == -7 && m_nHeight == -7 &&
           m_nFormat == 99 && m_fMin == -7.0f && m_fMax == -7.0f;
  }
  // Use a new SDecoded for each decode: a second success on the same one would overwrite the
  // pointer to the first buffer and leak it.
  int Decode(const Bytes& b) {
    return ZDecodeWindowsPicture(b.data(), static_cast<int32_t>(b.size()), &m_pPixels, &m_nWidth, &m_nHeight,
                                 &m_nFormat, &m_fMin, &m_fMax);
  }
  // Valid only after a successful decode, and nBytes must not exceed the buffer.
  Bytes Pixels(size_t nBytes) const { return Bytes(m_pPixels, m_pPixels + nBytes); }
};

class ZGdiplusImageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_nToken = ZAcquireGdiplusToken(); }
  static void TearDownTestSuite() { ZReleaseGdiplusToken(s_nToken); }
  // Checked before each test, because a zero token means GDI+ did not start and the decodes would
  // fail for that reason alone.
  void SetUp() override { ASSERT_NE(s_nToken, 0); }
  static int32_t s_nToken;
};
int32_t ZGdiplusImageTest::s_nToken = 0;

// Red, green, blue and white. In a 2 by 2 BMP red and green form the bottom row.
const Bytes kFourColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

TEST_F(ZGdiplusImageTest, ABmpOfFourColoursDecodesBottomUpInRgbOrder) {
  SDecoded d;
  ASSERT_EQ(d.Decode(MakeBmp(2, 2, kFourColours)), 7);
  EXPECT_EQ(d.m_nWidth, 2);
  EXPECT_EQ(d.m_nHeight, 2);
  EXPECT_EQ(d.m_nFormat, 2u);
  EXPECT_FLOAT_EQ(d.m_fMin, 1.0f);
  EXPECT_FLOAT_EQ(d.m_fMax, 1.0f);
  // The pixels come back in the file's row order, bottom row first, as RGB and without padding: 12
  // bytes, where the file holds 16.
  EXPECT_EQ(d.Pixels(12), kFourColours);
}

TEST_F(ZGdiplusImageTest, ATiffIsChosenByItsSignature) {
  const Bytes rgb = {200, 10, 20, 30, 40, 250};
  const Bytes tiff = MakeTiffRow(rgb);
  ASSERT_TRUE(ZIsGdiplusPicture(tiff.data(), static_cast<int32_t>(tiff.size())));
  SDecoded d;
  ASSERT_EQ(d.Decode(tiff), 7);
  EXPECT_EQ(d.m_nWidth, 2);
  EXPECT_EQ(d.m_nHeight, 1);
  EXPECT_EQ(d.m_nFormat, 2u);
  EXPECT_EQ(d.Pixels(6), rgb);
}

TEST_F(ZGdiplusImageTest, ARowOfOnePixelIsThreeBytes) {
  // At width 1 each file row is four bytes but each decoded row three, so a decoder that kept the
  // padding would shift the second and third pixels.
  const Bytes column = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  SDecoded d;
  ASSERT_EQ(d.Decode(MakeBmp(1, 3, column)), 7);
  EXPECT_EQ(d.Pixels(9), column);
}

TEST_F(ZGdiplusImageTest, AFileDecodesAsItsBytesDo) {
  char szDir[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, szDir), 0u);
  const std::string sPath = std::string(szDir) + "qv-gdiplus-test.bin";  // no picture extension
  const Bytes bmp = MakeBmp(2, 2, kFourColours);
  FILE* f = std::fopen(sPath.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);
  CZFileSpec spec;
  spec.SetPath(sPath.c_str());
  SDecoded d;
  EXPECT_EQ(
      ZDecodeImageFile(spec, &d.m_pPixels, &d.m_nWidth, &d.m_nHeight, &d.m_nFormat, &d.m_fMin, &d.m_fMax), 7);
  EXPECT_EQ(d.Pixels(12), kFourColours);
  DeleteFileA(sPath.c_str());
  SDecoded missing;
  // A path that does not exist answers -1 and writes no output.
  spec.SetPath((sPath + ".gone").c_str());
  EXPECT_EQ(ZDecodeImageFile(spec, &missing.m_pPixels, &missing.m_nWidth, &missing.m_nHeight,
                             &missing.m_nFormat, &missing.m_fMin, &missing.m_fMax),
            -1);
  EXPECT_TRUE(missing.Untouched());
}

TEST_F(ZGdiplusImageTest, AnOpaqueGifStillIsRgbWithFullAlpha) {
  // The two GIFs in this test differ only in the seventh value, -1 here and 1 below, which decides
  // whether an index is transparent.
  const Bytes gif = ZMakeGif(2, 1, {{0, 0, 2, 1, 0, 0, -1, 1}});
  SDecoded d;
  ASSERT_EQ(d.Decode(gif), 7);
  EXPECT_EQ(d.m_nFormat, 2u);
  EXPECT_FLOAT_EQ(d.m_fMin, 1.0f);
  EXPECT_FLOAT_EQ(d.m_fMax, 1.0f);
  EXPECT_EQ(d.Pixels(6), (Bytes{255, 0, 0, 255, 0, 0}));
  // A transparent index keeps the alpha channel and its range.
  SDecoded clear;
  ASSERT_EQ(clear.Decode(ZMakeGif(2, 1, {{0, 0, 2, 1, 0, 0, 1, 1}})), 7);
  EXPECT_EQ(clear.m_nFormat, 3u);
  EXPECT_FLOAT_EQ(clear.m_fMin, 0.0f);
  // The highest alpha is 0 too, so no pixel of this picture is visible.
  EXPECT_FLOAT_EQ(clear.m_fMax, 0.0f);
}

TEST_F(ZGdiplusImageTest, PngStaysWithThePortableDecoder) {
  const Bytes rgba = {10, 20, 30, 128, 40, 50, 60, 255};
  std::vector<uint8_t> png;
  ASSERT_EQ(ZEncodePNG(rgba.data(), 2, 1, 8, &png), 7);
  EXPECT_FALSE(ZIsGdiplusPicture(png.data(), static_cast<int32_t>(png.size())));
  SDecoded ours, portable;
  ASSERT_EQ(ours.Decode(png), 7);
  ASSERT_EQ(
      ZDecodePicture(png.data(), static_cast<int32_t>(png.size()), &portable.m_pPixels, &portable.m_nWidth,
                     &portable.m_nHeight, &portable.m_nFormat, &portable.m_fMin, &portable.m_fMax),
      7);
  EXPECT_EQ(ours.m_nFormat, 3u);
  // Both routes must give the same eight bytes, four a pixel. The lowest alpha is the first
  // pixel's 128, hence 128 / 255 below.
  EXPECT_EQ(ours.Pixels(8), portable.Pixels(8));
  EXPECT_FLOAT_EQ(ours.m_fMin, 128.0f / 255.0f);
}

TEST_F(ZGdiplusImageTest, SignaturesChooseTheDecoderNeverANames) {
  struct {
    Bytes m_Bytes;
    // GIF88a shows that the version digits count, not just the first letters. The bare two-byte BM
    // is refused although the same letters followed by two more bytes are accepted.
    bool m_bGdiplus;
  } cases[] = {{{'B', 'M', 0, 0}, true},
               {{'G', 'I', 'F', '8', '9', 'a'}, true},
               {{'G', 'I', 'F', '8', '7', 'a'}, true},
               {{'G', 'I', 'F', '8', '8', 'a'}, false},
               {{'I', 'I', '*', 0}, true},
               {{'M', 'M', 0, '*'}, true},
               {{0xFF, 0xD8, 0xFF, 0xE0}, false},
               {{0x89, 'P', 'N', 'G'}, false},
               {{'B', 'M'}, false}};
  // The first byte labels a failure as a number, so no case may be empty.
  for (const auto& c : cases)
    EXPECT_EQ(ZIsGdiplusPicture(c.m_Bytes.data(), static_cast<int32_t>(c.m_Bytes.size())), c.m_bGdiplus)
        << static_cast<int>(c.m_Bytes[0]);
}

TEST_F(ZGdiplusImageTest, DamagedAndOversizedPicturesLeaveTheOutputsUnset) {
  Bytes damaged = MakeBmp(2, 2, kFourColours);
  // Twenty bytes end in the middle of the width field, which covers bytes 18 to 21.
  damaged.resize(20);
  Bytes lying = MakeBmp(2, 2, kFourColours);
  lying[18] = 0xFF;  // a width of 16 777 215 over 12 bytes of pixels
  lying[19] = 0xFF;
  lying[20] = 0xFF;
  // Wider than an image buffer may be, with every byte present.
  const Bytes wide = MakeBmp(16385, 1, Bytes(16385 * 3, 7));
  const Bytes cases[] = {damaged, lying, wide};
  for (const Bytes& b : cases) {
    SDecoded d;
    // The size in the message tells the cases apart: 20, 70 and 49210 bytes.
    EXPECT_EQ(d.Decode(b), -1) << b.size();
    EXPECT_TRUE(d.Untouched()) << b.size();
  }
  // Bytes that are no picture at all: the portable decoder's answer.
  const Bytes garbage = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  SDecoded portable;
  // The portable decoder's -4 comes through unchanged here, while ZDecodeImageMemory below answers
  // -1 for the same bytes.
  EXPECT_EQ(portable.Decode(garbage), -4);
  SDecoded d;
  EXPECT_EQ(ZDecodeImageMemory(static_cast<int32_t>(garbage.size()), garbage.data(), &d.m_pPixels,
                               &d.m_nWidth, &d.m_nHeight, &d.m_nFormat, &d.m_fMin, &d.m_fMax),
            -1);
  EXPECT_TRUE(d.Untouched());
}

TEST_F(ZGdiplusImageTest, TheStartUpGivesTextureBuffersTheWindowsDecoder) {
  // Setting null returns the decoder in use, which is put back at the end, and leaves the slot
  // empty so the start-up has to fill it.
  ZPictureDecoderFn pfnOld = ZSetPictureDecoder(nullptr);
  ASSERT_EQ(ZStartWindowsServices(), 0);
  EXPECT_EQ(ZGetPictureDecoder(), &ZDecodeWindowsPicture);
  const Bytes bmp = MakeBmp(2, 2, kFourColours);
  CZTextureBuffer* pTexture = new CZTextureBuffer();
  ASSERT_EQ(pTexture->LoadData("four", static_cast<int32_t>(bmp.size()), bmp.data(), false), 7);
  ASSERT_NE(pTexture->GetPixels(), nullptr);
  EXPECT_EQ(Bytes(pTexture->GetPixels(), pTexture->GetPixels() + 12), kFourColours);
  pTexture->Release();
  ZStopWindowsServices();
  // Stopping the services also takes the decoder out again.
  EXPECT_EQ(ZGetPictureDecoder(), nullptr);
  ZSetPictureDecoder(pfnOld);
}

TEST(ZGdiplusTokenTest, EachFrameworkHoldsItsOwnStartUp) {
  CZWindowsFrameworkPlatform platform;
  int32_t a = 0, b = 0;
  platform.AcquirePlatformToken(&a);
  platform.AcquirePlatformToken(&b);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  // This test does not use the fixture's token, so from here on b is the only start-up it holds.
  platform.ReleasePlatformToken(a);
  // The other start-up still decodes.
  SDecoded d;
  EXPECT_EQ(d.Decode(MakeBmp(2, 2, kFourColours)), 7);
  platform.ReleasePlatformToken(b);
  platform.ReleasePlatformToken(b);  // unknown now: ignored
  platform.ReleasePlatformToken(12345);
}

}  // namespace
