// The image: shared buffers and textures by name, downloads through the browser,
// colour lookup, cube maps, its parameters, and its stream layouts with the
// pixel block, the thumbnail and the phase-2 pixels.
#include "CZImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZTextureBuffer.h"
#include "CZTextureUniverseMgr.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "ZPixelFormat.h"
#include "ZPngPaeth.h"

// The largest single allocation while a test watches, so that hostile sizes are
// shown to be refused before memory is taken for them.
namespace {
// Both are atomic because the replaced operators below serve the whole program, whatever thread
// allocates.
std::atomic<bool> g_bWatch{false};
std::atomic<size_t> g_nLargest{0};
// Records the size before memory is taken, so a huge request is noticed even if it fails. Asking
// for at least one byte matters because malloc(0) may return null, which would wrongly turn into
// bad_alloc.
void* Allocate(size_t n) {
  if (g_bWatch && n > g_nLargest) g_nLargest = n;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace
// Replacing the global operator lets the test see allocations made deep inside the image code
// without any hook there.
void* operator new(size_t n) {
  return Allocate(n);
}
void* operator new[](size_t n) {
  return Allocate(n);
}
// The nothrow forms repeat the bookkeeping instead of calling Allocate: a throw out of a noexcept
// function would end the program, and their callers expect null on failure.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_bWatch && n > g_nLargest) g_nLargest = n;
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  if (g_bWatch && n > g_nLargest) g_nLargest = n;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
// Memory from the operators above came from malloc, so each form of delete has to hand it to free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
// Compilers may call these sized forms when they know the object's size. They must match the
// replaced new as well.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace {

// A picture file of this test's own: "TPIC", width, height, format, then the pixels.
int DecodeTestPicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                      int32_t* pHeight, uint32_t* pFormat, float*, float*) {
  // The length is tested first, so the comparison and the three header bytes after it never read
  // past the end.
  if (nSize < 7 || std::memcmp(pBytes, "TPIC", 4) != 0) return -4;
  // Each side is a single byte, so even 255 x 255 with 4 bytes a pixel makes 260100, far inside an
  // int.
  int32_t w = pBytes[4], h = pBytes[5];
  uint32_t f = pBytes[6];
  int32_t n = w * h * ZPixelFormatBytes(f);
  // Catches a zero side, a format without bytes, and a file that is not exactly header plus
  // pixels. A 2 x 1 RGB picture must have 7 + 6 = 13 bytes.
  if (n <= 0 || nSize != 7 + n) return -1;
  *ppPixels = new uint8_t[n];
  // The array passes to the caller, who becomes its owner. The output arguments are set only on
  // this successful path.
  std::memcpy(*ppPixels, pBytes + 7, n);
  *pWidth = w;
  *pHeight = h;
  *pFormat = f;
  // This is the success code that the pixel block functions return too, and not the header length,
  // although both are 7.
  return 7;
}

// Builds a file that DecodeTestPicture accepts. The bytes climb by 7 from the seed and wrap at
// 256, so seed 40 starts with 40, 47, 54.
std::vector<uint8_t> TestPicture(int w, int h, uint32_t f, uint8_t seed) {
  std::vector<uint8_t> b = {'T', 'P', 'I', 'C', uint8_t(w), uint8_t(h), uint8_t(f)};
  for (int i = 0; i < w * h * ZPixelFormatBytes(f); ++i) b.push_back(uint8_t(seed + i * 7));
  return b;
}

// Swaps in the test decoder for the guard's lifetime and puts the earlier one back, even when a
// failed ASSERT leaves the test early.
class CZDecoderGuard {
 public:
  CZDecoderGuard() : m_pOld(ZSetPictureDecoder(&DecodeTestPicture)) {}
  ~CZDecoderGuard() { ZSetPictureDecoder(m_pOld); }

 private:
  ZPictureDecoderFn m_pOld;
};

// Pixels whose bytes tell their row, column and channel.
std::vector<uint8_t> Pattern(int w, int h, int bpp) {
  std::vector<uint8_t> p(size_t(w) * h * bpp);
  // Sums wrap at 256. In a picture 5 wide with 4 channels, row 1, column 2, channel 1 holds 31 +
  // 14 + 101 = 146 at index (1 * 5 + 2) * 4 + 1 = 29, so swapped rows or channels show at once.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) p[(size_t(y) * w + x) * bpp + c] = uint8_t(y * 31 + x * 7 + c * 101);
  return p;
}

// A pixel block as plain fields. The count is kept apart from the data so that a test can claim
// more or fewer bytes than it supplies.
struct SZBlock {
  int32_t w, h;
  uint8_t kind;
  uint32_t count;
  std::vector<uint8_t> data;
};

// Lays the block out as the reader expects it: width at byte 0, height at 4, kind at 8, count at 9
// and the data from 13. Later tests index into written blocks with these offsets.
std::vector<uint8_t> BlockBytes(const SZBlock& b) {
  CZOMemoryStream out;
  out.WriteInt32(b.w);
  out.WriteInt32(b.h);
  out.WriteIndex(5, b.kind);
  out.WriteUInt32(b.count);
  // An empty vector may have a null data pointer, so it is not passed on.
  if (!b.data.empty()) out.WriteBytes(b.data.data(), int32_t(b.data.size()));
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  // compressBound gives a size that is enough in the worst case. compress2 then lowers n to the
  // bytes it used, and the vector is cut to that.
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  // Level 9 matters: one test compares this output byte for byte with what the image writes.
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

// An honest kind 3 block, whose count is the true size of the packed data. Hostile tests change
// single fields of such a block.
SZBlock Kind3(int w, int h, int bpp, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> packed;
  EXPECT_EQ(ZEncodePixelBlock(pixels.data(), w, h, bpp, &packed), 7);
  return {w, h, 3, uint32_t(packed.size()), packed};
}

// Runs the reader over exactly these bytes, so a block that claims more hits the end of the
// stream. The default range of 1 to 1 stands for an opaque picture.
int ReadBlock(CZImage& image, const std::vector<uint8_t>& bytes, uint32_t nFormat, float fMin = 1.0f,
              float fMax = 1.0f) {
  CZIMemoryStream in(bytes.data(), int32_t(bytes.size()));
  return image.ReadPixelBlock(in, nFormat, fMin, fMax);
}

// Owns the images and the manager they share. Images of one test therefore meet in the same table
// of buffers, and a test that needs a reader without earlier pictures makes a manager of its own.
class CZImageTest : public ::testing::Test {
 protected:
  // The returned pointer stays owned by m_Images and is valid until TearDown. The heap object does
  // not move when the vector grows.
  CZImage* NewImage(const char* szName) {
    m_Images.emplace_back(new CZImage());
    CZImage* p = m_Images.back().get();
    p->SetUniverseMgr(&m_Mgr);
    p->SetName(szName);
    return p;
  }
  // The name is set before the pixels are read, because buffers are shared by name. A name already
  // in use gives the earlier picture back and ignores the pattern made here.
  CZImage* WithPixels(const char* szName, int w, int h, uint32_t f, float fMin = 1.0f, float fMax = 1.0f) {
    CZImage* p = NewImage(szName);
    EXPECT_EQ(
        ReadBlock(*p, BlockBytes(Kind3(w, h, ZPixelFormatBytes(f), Pattern(w, h, ZPixelFormatBytes(f)))), f,
                  fMin, fMax),
        7);
    return p;
  }
  void TearDown() override {
    // Destroying the images first makes the count below meaningful: a buffer that remains then has
    // no image left to release it.
    m_Images.clear();
    EXPECT_EQ(m_Mgr.BufferCount(), 0) << "every buffer goes with its last image";
  }

  // Declared first and so destroyed last, the guard keeps the test decoder in place while the
  // images go away.
  CZDecoderGuard m_Decoder;
  CZTextureUniverseMgr m_Mgr;
  std::vector<std::unique_ptr<CZImage>> m_Images;
};

// ---- shared buffers and textures --------------------------------------------------------

TEST_F(CZImageTest, TwoImagesOfOneNameShareABufferAndATextureThatOnlyTheLastUserDeletes) {
  CZImage* a = WithPixels("wood.png", 4, 2, kZPixelRGB);
  CZImage* b = NewImage("wood.png");
  // The second read finds the first picture by name and drops its own bytes.
  ASSERT_EQ(ReadBlock(*b, BlockBytes(Kind3(1, 1, 3, {9, 9, 9})), kZPixelRGB), 7);
  ASSERT_NE(a->GetTextureBuffer(), nullptr);
  EXPECT_EQ(a->GetTextureBuffer(), b->GetTextureBuffer());
  // The width is 4 and not the 1 of its own block, which shows that b took over the first picture.
  EXPECT_EQ(b->GetWidth(), 4);
  EXPECT_EQ(m_Mgr.BufferCount(), 1);

  CZRecordingGraphPort port;
  // Accelerated ports use a different creation call from software ports, and their textures are
  // deleted through a separate list.
  port.m_bAccelerated = true;
  for (bool bMip : {true, false}) {
    ASSERT_TRUE(a->BindTexture(&port, bMip));
    ASSERT_TRUE(b->BindTexture(&port, bMip));
  }
  int nMade = 0;
  for (const std::string& s : port.m_Calls) nMade += s.rfind("CreateMipmappedTexture ", 0) == 0;
  // Four binds lead to two creations: the first image makes the texture for a setting and the
  // second finds it in the shared buffer.
  EXPECT_EQ(nMade, 2) << "one texture per mip-map setting, shared by both images";
  EXPECT_EQ(a->GetCachedTexture(true, true), b->GetCachedTexture(true, true));
  EXPECT_EQ(a->GetTextureBuffer()->GetTextureUseCount(true, true), 2);

  // This lowers each use count from 2 to 1, so nothing is deleted until b lets go as well.
  a->ReleaseCachedTextures();
  EXPECT_TRUE(m_Mgr.m_Deleted.empty()) << "b still uses them";
  EXPECT_EQ(a->GetCachedTexture(true, true), -1);
  b->Unload();
  // One texture with mip-maps and one without reach a count of zero together.
  EXPECT_EQ(m_Mgr.m_Deleted.size(), 2u);
  EXPECT_TRUE(m_Mgr.m_DeletedSw.empty());
  EXPECT_NE(a->GetTextureBuffer(), nullptr) << "a keeps its picture";
}

TEST_F(CZImageTest, BindingCachesPerPortKindRetriesAFailedPortAndSetsTheBorderColour) {
  CZImage* image = WithPixels("a.png", 2, 2, kZPixelRGBA);
  // Software, accelerated and picking ports each stand for their own case of the cache: what one
  // port made must not be handed to another kind.
  CZRecordingGraphPort soft, fast, picking;
  fast.m_bAccelerated = true;
  picking.m_nPortKind = kZPortKindPicking;
  ASSERT_TRUE(image->BindTexture(&soft, false));
  ASSERT_TRUE(image->BindTexture(&fast, false));
  // The numbers are the size, the format, the bytes per pixel and the mip-map switch: 2 x 2,
  // format 3 for RGBA, 4 bytes, no mip-maps.
  EXPECT_EQ(soft.m_Calls[0], "CreateMipmappedTextureSw 2x2 3 4 0");
  EXPECT_EQ(fast.m_Calls[0], "CreateMipmappedTexture 2x2 3 4 0");
  EXPECT_EQ(fast.m_Calls[2].rfind("BorderColor ", 0), 0u);
  // A port that cannot make it leaves nothing cached and is asked again.
  EXPECT_FALSE(image->BindTexture(&picking, true));
  EXPECT_FALSE(image->BindTexture(&picking, true));
  // Two attempts made two calls, so the failure was not remembered as if it were a texture.
  EXPECT_EQ(picking.m_Calls.size(), 2u);
  image->UnbindTexture(&soft, false);
  EXPECT_EQ(soft.m_Calls.back(), "UnbindTexture");
  image->Unload();
  // One deletion of each kind, and none for the picking port, which never got a texture.
  EXPECT_EQ(m_Mgr.m_DeletedSw.size(), 1u);
  EXPECT_EQ(m_Mgr.m_Deleted.size(), 1u);
  EXPECT_FALSE(image->BindTexture(&soft, false));
}

TEST_F(CZImageTest, CubeMapsOnlyForSixSquareFacesStacked) {
  CZRecordingGraphPort port;
  port.m_bAccelerated = true;
  // Six faces of 2 x 2 stacked on each other give 2 x 12. The height must be six times the width.
  CZImage* cube = WithPixels("sky.png", 2, 12, kZPixelRGB);
  EXPECT_TRUE(cube->PrepareCubeMap(&port, true));
  ASSERT_EQ(port.m_Calls.size(), 1u);
  EXPECT_EQ(port.m_Calls[0], "CreateCubeMap 2 2 3 1");
  EXPECT_NE(cube->GetCachedTexture(true, true), -1);
  EXPECT_TRUE(cube->PrepareCubeMap(&port, true));
  EXPECT_EQ(port.m_Calls.size(), 1u) << "prepared once";
  // A height of 10 would be five faces, so the image refuses.
  CZImage* flat = WithPixels("flat.png", 2, 10, kZPixelRGB);
  EXPECT_FALSE(flat->PrepareCubeMap(&port, true));
  EXPECT_FALSE(NewImage("none")->PrepareCubeMap(&port, true));
}

TEST_F(CZImageTest, TheMaterialsTextureStageBindsARealImage) {
  CZImage* image = WithPixels("tex.png", 2, 2, kZPixelRGB);
  CZMaterial material;
  material.SetUniverseMgr(&m_Mgr);
  material.SetTextureMap(image);
  CZRecordingGraphPort port;
  ASSERT_TRUE(material.BindTexture(&port));
  // The port is not accelerated here, hence the software call. The format is 2 for RGB, with 3
  // bytes a pixel.
  EXPECT_EQ(port.m_Calls[0].rfind("CreateMipmappedTextureSw 2x2 2 3", 0), 0u);
  EXPECT_EQ(port.m_Calls[1].rfind("BindTexture ", 0), 0u);
  material.UnbindTexture(&port);
  // Resetting the image lets the material go.
  image->Reset();
  EXPECT_EQ(material.GetTextureMap(), nullptr);
  EXPECT_EQ(image->GetOwnerCount(), 0);
  EXPECT_FALSE(image->HasPixels());
}

// ---- colours ---------------------------------------------------------------------------------

TEST_F(CZImageTest, SampleColorAtTheRightEdgeClampsOrWraps) {
  CZImage* image = NewImage("row.png");
  // Three columns: red, green, blue.
  std::vector<uint8_t> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  ASSERT_EQ(ReadBlock(*image, BlockBytes(Kind3(3, 1, 3, pixels)), kZPixelRGB), 7);
  // The column is u times the width of 3. At 0.5 that gives 1.5 and so column 1. At 1.0 it gives
  // 3, one past the end: clamping makes it 2 and repeating makes it 0. At 1.25 with repeat, 0.25 *
  // 3 = 0.75 falls in column 0. A NaN ends in column 0 instead of becoming a wild index.
  struct {
    float u;
    bool bRepeat;
    int nChannel;  // the one at 1
  } const cases[] = {{1.0f, false, 2},
                     {1.0f, true, 0},
                     {0.0f, false, 0},
                     {0.5f, false, 1},
                     {1.25f, true, 0},
                     {-0.1f, false, 0},
                     {std::numeric_limits<float>::quiet_NaN(), true, 0}};
  for (const auto& c : cases) {
    CZColor out(0, 0, 0, 0);
    // Starts as true so that the false below proves the call wrote it for a picture without alpha.
    bool bAlpha = true;
    image->SampleColor(c.u, 0.5f, c.bRepeat, c.bRepeat, false, out, bAlpha);
    SCOPED_TRACE(std::to_string(c.u) + (c.bRepeat ? " repeat" : " clamp"));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], k == c.nChannel ? 1.0f : 0.0f);
    EXPECT_FALSE(bAlpha);
  }
  // An odd grey that no lookup would yield, so a stray write cannot go unnoticed.
  CZColor untouched(0.25f, 0.25f, 0.25f, 0.25f);
  bool bAlpha = true;
  NewImage("none")->SampleColor(0.5f, 0.5f, false, false, false, untouched, bAlpha);
  EXPECT_EQ(untouched[0], 0.25f) << "nothing written without a picture";
}

TEST_F(CZImageTest, MeanColourAndTransparencyRange) {
  CZImage* none = NewImage("");
  CZColor c;
  none->GetMeanColor(false, c);
  // Without pixels the mean is white.
  EXPECT_EQ(c[0], 1.0f);
  CZVector2 range;
  none->GetParamVct2(kZParamImageAlphaRange, 0, range);
  EXPECT_EQ(range.m_fXY[0], 0.0f);
  // The stored smallest alpha of a picture without pixels is 1, yet the parameter above answers 0.
  // The two ways of asking differ for pictures without transparency.
  EXPECT_EQ(none->GetMinAlpha(), 1.0f);

  CZImage* opaque = WithPixels("o.png", 2, 2, kZPixelRGB);
  opaque->GetParamVct2(kZParamImageAlphaRange, 0, range);
  EXPECT_EQ(range.m_fXY[0], 0.0f);
  EXPECT_EQ(range.m_fXY[1], 0.0f);
  CZImage* clear = WithPixels("c.png", 2, 2, kZPixelRGBA, 0.25f, 0.75f);
  // With an alpha channel the parameter passes the stored range on as it is, from 0.25 to 0.75.
  clear->GetParamVct2(kZParamImageAlphaRange, 0, range);
  EXPECT_FLOAT_EQ(range.m_fXY[0], 0.25f);
  EXPECT_FLOAT_EQ(range.m_fXY[1], 0.75f);
  EXPECT_EQ(clear->GetParamLong(kZParamImagePixelFormat, 0), 3);
  EXPECT_EQ(clear->GetParamLong(kZParamImageWidth, 0), 2);
}

// ---- sources ---------------------------------------------------------------------------------

TEST_F(CZImageTest, DownloadsGoThroughTheBrowserOnceAndAFailureIsNotRetried) {
  // Relative addresses are resolved against the folder of this stream address, as the request
  // checked below shows.
  m_Mgr.m_StreamURL = "http://example.com/w/main.qvx";
  CZImage* image = NewImage("");
  image->SetParamString(kZParamImageURL, 0, "http://example.com/x.png");
  EXPECT_STREQ(image->GetURL().GetText(), "") << "ignored while not from URL";
  // The switch decides which source can be set: the URL parameter takes effect only with it on,
  // the name parameter only with it off.
  image->SetFromURL(true);
  image->SetURL("pics/logo.png");
  EXPECT_STREQ(image->GetName(), "logo.png");
  image->SetParamString(kZParamImageName, 0, "other.png");
  EXPECT_STREQ(image->GetName(), "logo.png") << "ignored while from URL";
  EXPECT_FALSE(image->SupportsLoadPhase(2));

  // In this class's load states, 2 means still to be loaded, 1 loaded and 0 failed. It stays at 2
  // while the download runs.
  EXPECT_EQ(image->GetLoadState(), 2);
  image->Load();
  ASSERT_EQ(m_Mgr.m_DataRequests.size(), 1u);
  EXPECT_EQ(m_Mgr.m_DataRequests[0], "http://example.com/w/pics/logo.png");
  EXPECT_EQ(m_Mgr.m_pLastRequester, static_cast<IZDownloadRequester*>(image));
  EXPECT_TRUE(image->IsDownloading());
  EXPECT_EQ(image->GetLoadState(), 2);
  // A second start during a running download gives -8 and leaves the first request alone.
  EXPECT_EQ(image->StartDownload(), -8);
  EXPECT_EQ(m_Mgr.m_DataRequests.size(), 1u);

  // The value 4 reports a failed download, while the next test reports success with 3.
  image->OnDownloadFinished(4);
  EXPECT_EQ(image->GetLoadState(), 0);
  image->Load();
  CZColor mean;
  image->GetMeanColor(true, mean);
  EXPECT_EQ(m_Mgr.m_DataRequests.size(), 1u) << "a failed download is not retried";
  // A new source is fetched again.
  image->ChangeURL("http://example.com/b.png");
  image->Load();
  EXPECT_EQ(m_Mgr.m_DataRequests.size(), 2u);
  // Unloading during the second download cancels it and returns the download state to idle.
  image->Unload();
  ASSERT_EQ(m_Mgr.m_Cancelled.size(), 1u);
  EXPECT_EQ(image->GetDownloadState(), 0);
}

TEST_F(CZImageTest, ADownloadedFileBecomesTheBufferOfTheRequestedURL) {
  std::string path = ::testing::TempDir() + "qv_image_download.tpic";
  std::vector<uint8_t> file = TestPicture(2, 1, kZPixelRGB, 40);
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the image opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  CZImage* image = NewImage("");
  image->SetFromURL(true);
  image->SetURL("https://example.com/p.png");
  image->Load();
  CZFileSpec spec;
  spec.SetPath(path.c_str());
  // The file arrives first and the end of the download is reported afterwards. The pixels are
  // taken from the file in the order shown here.
  image->OnDataDownloaded(spec);
  image->OnDownloadFinished(3);
  ASSERT_TRUE(image->HasPixels());
  // The buffer is listed under the full address and not under the temporary file, which is what
  // lets the next image find it.
  EXPECT_STREQ(image->GetTextureBuffer()->GetName(), "https://example.com/p.png");
  EXPECT_TRUE(image->IsReady());
  EXPECT_EQ(image->GetLoadState(), 1);
  // Another image of that URL takes the shared buffer without a download.
  CZImage* again = NewImage("");
  again->SetFromURL(true);
  again->SetURL("https://example.com/p.png");
  again->Load();
  EXPECT_EQ(again->GetTextureBuffer(), image->GetTextureBuffer());
  EXPECT_EQ(m_Mgr.m_DataRequests.size(), 1u);
  // A late file for an image that no longer waits is ignored.
  again->OnDataDownloaded(spec);
  std::remove(path.c_str());
}

TEST_F(CZImageTest, RefusedAddressesAreNeverRequested) {
  m_Mgr.m_StreamURL = "http://example.com/w/main.qvx";
  // Each entry breaks one rule while looking right otherwise: a script scheme with a picture
  // ending, a good scheme with a program ending, no address at all, and a data scheme.
  const char* const refused[] = {"javascript:alert(1).png", "http://example.com/run.exe", "", "data:x.png"};
  for (const char* sz : refused) {
    CZImage* image = NewImage("");
    image->SetFromURL(true);
    image->SetURL(sz);
    EXPECT_LT(image->StartDownload(), 0) << sz;
    EXPECT_EQ(image->GetDownloadState(), 0) << sz;
  }
  EXPECT_TRUE(m_Mgr.m_DataRequests.empty());
  // A refused request returns the state to idle.
  m_Mgr.m_nDataRequestResult = -1;
  CZImage* image = NewImage("");
  image->SetFromURL(true);
  image->SetURL("http://example.com/fine.png");
  EXPECT_EQ(image->StartDownload(), -1);
  EXPECT_EQ(image->GetDownloadState(), 0);
}

TEST_F(CZImageTest, LocalFilesOnlyInsideTheFolderOfALocalStream) {
  std::string dir = ::testing::TempDir();
  std::vector<uint8_t> file = TestPicture(1, 1, kZPixelRGB, 1);
  std::ofstream(dir + "qv_local.tpic", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), file.size());
  // A local file is read only when the stream itself came from a file. The same file name under a
  // web stream or an empty stream address leaves the image without pixels.
  struct {
    const char* szStream;
    const char* szName;
    bool bLoads;
  } const cases[] = {
      {"file://", "qv_local.tpic", true},
      {"file://", "../../qv_local.tpic", true},  // only its file name is used
      {"file://", "missing.tpic", false},
      {"http://example.com/w/", "qv_local.tpic", false},
      {"", "qv_local.tpic", false},
  };
  // The folder as a URL path and as the path the image opens ("C:\\x\\" becomes "/C:/x/").
  std::string slashed = dir;
  // On a platform whose temporary folder uses backslashes, the comparison needs the slash form.
  for (char& ch : slashed)
    if (ch == '\\') ch = '/';
  const std::string urlPath = slashed[0] == '/' ? slashed : "/" + slashed;
  for (const auto& c : cases) {
    m_Mgr.m_StreamURL = std::string(c.szStream) + (c.szStream[0] == 'f' ? urlPath : "") + "main.qvx";
    CZImage* image = NewImage("");
    image->SetNameAndReload(c.szName);
    image->Load();
    EXPECT_EQ(image->HasPixels(), c.bLoads) << c.szStream << " " << c.szName;
    // Holds for the failures too: a load that found nothing is not tried again each time.
    EXPECT_FALSE(image->NeedsLoad());
    if (c.bLoads && image->GetTextureBuffer()) {
      // The buffer carries the full path, so files of one name in two folders would not be
      // confused.
      EXPECT_EQ(image->GetTextureBuffer()->GetName(), slashed + "qv_local.tpic");
    }
  }
  std::remove((dir + "qv_local.tpic").c_str());
}

// ---- parameters --------------------------------------------------------------------------------

TEST_F(CZImageTest, ParametersAnswerAsTheTableSays) {
  CZImage* image = NewImage("n.png");
  // A match is more than equal ids: the name matches the width, while the width does not match the
  // height.
  EXPECT_TRUE(image->ParamIDsMatch(kZParamImageName, kZParamImageWidth));
  EXPECT_TRUE(image->ParamIDsMatch(kZParamImageAlphaRange, kZParamImageURL));
  EXPECT_TRUE(image->ParamIDsMatch(-2, kZParamImageOption));
  EXPECT_FALSE(image->ParamIDsMatch(kZParamImageWidth, kZParamImageHeight));
  EXPECT_FALSE(image->ParamIDsMatch(kZParamImageName, kZParamImageOption));
  EXPECT_TRUE(image->IsParamWritable(kZParamImageName));
  // The image is not from a URL yet, so its address is read-only and its name can be written.
  EXPECT_FALSE(image->IsParamWritable(kZParamImageURL));
  EXPECT_FALSE(image->IsParamWritable(kZParamImageWidth));
  EXPECT_FALSE(image->IsParamAnimatable(kZParamImagePhased));
  EXPECT_EQ(image->GetParamType(kZParamImageMeanColor), uint32_t(kZValueColor));
  EXPECT_EQ(image->GetParamType(10200010), uint32_t(kZValueFloat));
  CZVector2 v;
  image->GetParamVct2(10200011, 0, v);
  EXPECT_EQ(v.m_fXY[0], 1.0f);

  image->SetParamBool(kZParamImagePhased, true);
  EXPECT_TRUE(image->GetParamBool(kZParamImagePhased));
  // The phased switch is what makes the image take part in load phase 2.
  EXPECT_TRUE(image->SupportsLoadPhase(2));
  image->SetParamBool(kZParamImagePhased, false);
  EXPECT_FALSE(image->SupportsLoadPhase(2));

  int32_t n = image->GetChangeCounter();
  EXPECT_TRUE(image->GetParamBool(kZParamImageOption));
  // Writing the value it already has must not count as a change, or whoever watches the counter
  // would redo work for nothing.
  image->SetParamBool(kZParamImageOption, true);
  EXPECT_EQ(image->GetChangeCounter(), n);
  image->SetParamBool(kZParamImageOption, false);
  EXPECT_EQ(image->GetChangeCounter(), n + 1);

  // The from-URL switch renames the image after the URL's last part, or to nothing.
  image->SetFromURL(true);
  EXPECT_STREQ(image->GetName(), "");
  // The switch is turned off before the address is set, so the new name below can come only from
  // turning it on again.
  image->SetFromURL(false);
  // Slash, backslash and colon all end a part here, which leaves d.png.
  image->SetURL("http://h/a/b\\c:d.png");
  image->SetFromURL(true);
  EXPECT_STREQ(image->GetName(), "d.png");
  image->SetParamLong(kZParamImagePriority, 0, 2);
  EXPECT_EQ(image->GetParamLong(kZParamImagePriority, 0), 2);
}

// ---- pixel blocks --------------------------------------------------------------------------------

TEST(ZPixelBlockTest, OneRGBPixelIsTheZlibOfItsOwnBytes) {
  CZTextureUniverseMgr mgr;
  CZImage image;
  image.SetUniverseMgr(&mgr);
  image.SetName("dot.png");
  // The first pixel has no neighbours to the left or above, so the filter predicts 0 and leaves
  // 200, 100, 50 as they are. That makes the compressed bytes predictable.
  std::vector<uint8_t> raw = {200, 100, 50};
  ASSERT_EQ(ReadBlock(image, BlockBytes(Kind3(1, 1, 3, raw)), kZPixelRGB), 7);
  CZOMemoryStream out;
  ASSERT_GE(image.WritePixelBlock(out), 0);
  // The count of 0 is a filler: just the first nine bytes, up to the kind, are compared with the
  // output.
  std::vector<uint8_t> expected = BlockBytes({1, 1, 3, 0, {}});
  std::vector<uint8_t> z = Zlib(raw);
  // Width, height, kind 3, the count, then the compressed bytes unchanged by the filter.
  ASSERT_EQ(out.GetSize(), int32_t(13 + z.size()));
  EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + 9),
            std::vector<uint8_t>(expected.begin(), expected.begin() + 9));
  uint32_t nCount = 0;
  // Copied and not read through a cast pointer, because offset 9 is not aligned for a 32-bit
  // number.
  std::memcpy(&nCount, out.GetData() + 9, 4);
  EXPECT_EQ(nCount, z.size());
  EXPECT_EQ(std::vector<uint8_t>(out.GetData() + 13, out.GetData() + out.GetSize()), z);
  image.Unload();
}

TEST(ZPixelBlockTest, WritingLeavesTheSharedPictureAsItWasAndRoundTrips) {
  CZTextureUniverseMgr mgr;
  for (int bpp : {1, 2, 3, 4}) {
    // Indexed by bytes per pixel, so the first slot is just there to let 1 to 4 line up.
    const uint32_t kFormat[] = {0, kZPixelLuminance, kZPixelLuminanceAlpha, kZPixelRGB, kZPixelRGBA};
    // Odd sides of 17 x 9 make rows of uneven length, which would expose a wrong row stride or a
    // wrong neighbour in the filter.
    std::vector<uint8_t> pixels = Pattern(17, 9, bpp);
    // Both images end with each round, so a.png is free again. Otherwise the next round would get
    // this round's picture by name, with the wrong number of channels.
    CZImage a;
    a.SetUniverseMgr(&mgr);
    a.SetName("a.png");
    ASSERT_EQ(ReadBlock(a, BlockBytes(Kind3(17, 9, bpp, pixels)), kFormat[bpp]), 7);
    CZOMemoryStream out;
    ASSERT_GE(a.WritePixelBlock(out), 0);
    // Other images may share this buffer, so the filter must work on a copy and leave these bytes
    // alone.
    EXPECT_EQ(std::vector<uint8_t>(a.GetTextureBuffer()->GetPixels(),
                                   a.GetTextureBuffer()->GetPixels() + pixels.size()),
              pixels);
    CZImage b;
    b.SetUniverseMgr(&mgr);
    // A second name forces real decoding. Under a.png the reader would simply share the buffer and
    // prove nothing.
    b.SetName("b.png");
    CZIMemoryStream in(out.GetData(), out.GetSize());
    ASSERT_EQ(b.ReadPixelBlock(in, kFormat[bpp], 1.0f, 1.0f), 7);
    ASSERT_TRUE(b.HasPixels());
    EXPECT_EQ(std::vector<uint8_t>(b.GetTextureBuffer()->GetPixels(),
                                   b.GetTextureBuffer()->GetPixels() + pixels.size()),
              pixels)
        << bpp;
  }
}

TEST(ZPixelBlockTest, AUniformPictureCompressedAsFarAsZlibGoesStillLoads) {
  // The refusal of blocks that claim more than deflate can expand must never refuse a real one.
  const int32_t kSide = 2048;
  // The picture takes 2048 * 2048 * 4 = 16777216 bytes. Packed more than 1000 to 1, it comes close
  // to deflate's limit of roughly 1032 to 1.
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4, 0);
  std::vector<uint8_t> packed;
  ASSERT_EQ(ZEncodePixelBlock(pixels.data(), kSide, kSide, 4, &packed), 7);
  EXPECT_GT(pixels.size() / packed.size(), size_t(1000)) << "deflate's ratio is near its limit here";
  uint8_t* pOut = nullptr;
  ASSERT_EQ(ZDecodePixelBlock(packed.data(), uint32_t(packed.size()), kSide, kSide, 4, &pOut), 7);
  EXPECT_EQ(pOut[pixels.size() - 1], 0);
  // The decoder allocates with array new and leaves the result to its caller.
  delete[] pOut;
}

TEST(ZPixelBlockTest, JpegSourcesGoBackAsTheBytesReceivedAndOthersFallBackToKind3) {
  CZDecoderGuard decoder;
  CZTextureUniverseMgr mgr;
  mgr.m_bAuthoring = true;  // the encoded bytes are kept only then
  std::vector<uint8_t> file = TestPicture(2, 2, kZPixelRGB, 3);
  struct {
    const char* szName;
    bool bAuthoring;
    int nKind;
  } const cases[] = {
      {"photo.JPG", true, 4}, {"photo.jpg", true, 4}, {"photo.jpg", false, 3}, {"photo.png", true, 3}};
  for (const auto& c : cases) {
    mgr.m_bAuthoring = c.bAuthoring;
    CZImage image;
    image.SetUniverseMgr(&mgr);
    image.SetName(c.szName);
    // A kind 4 block holds a whole picture file, which goes through the test decoder and not
    // through inflate.
    ASSERT_EQ(ReadBlock(image, BlockBytes({2, 2, 4, uint32_t(file.size()), file}), kZPixelRGB), 7);
    ASSERT_TRUE(image.HasPixels());
    CZOMemoryStream out;
    ASSERT_GE(image.WritePixelBlock(out), 0);
    // Byte 8 is the kind, after the two 4-byte sides.
    EXPECT_EQ(out.GetData()[8], c.nKind) << c.szName << " " << c.bAuthoring;
    if (c.nKind == 4) {
      EXPECT_EQ(std::vector<uint8_t>(out.GetData() + 13, out.GetData() + out.GetSize()), file);
    }
  }
}

TEST(ZPixelBlockTest, HostileBlocksGiveTheirCodesWithoutLargeAllocations) {
  // A 4 x 4 RGB picture has 48 bytes, so the 47 and 49 used below miss the right size by one each
  // way.
  std::vector<uint8_t> ok = Pattern(4, 4, 3);
  std::vector<uint8_t> packed = Kind3(4, 4, 3, ok).data;
  std::vector<uint8_t> corrupt = packed;
  // Damages one byte in the middle, so the head stays valid and the fault is found only while
  // inflating.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  std::vector<uint8_t> shortData = Zlib(std::vector<uint8_t>(47, 1));
  std::vector<uint8_t> longData = Zlib(std::vector<uint8_t>(49, 1));
  std::vector<uint8_t> tiny = Zlib(std::vector<uint8_t>(16, 0));
  // Three results recur: -4 when the stream ends too early, -1 when the block is refused, and 7
  // without a picture when the reader carries on past a block it cannot show. The two sizes differ
  // in kind: 16384 x 16384 RGBA is over the total limit, while 8192 x 8192 RGBA is within it but
  // claims far more than so few packed bytes could expand to.
  struct {
    const char* szCase;
    std::vector<uint8_t> bytes;
    uint32_t nFormat;
    int nResult;
    bool bPicture;
  } const cases[] = {
      {"valid", BlockBytes({4, 4, 3, uint32_t(packed.size()), packed}), kZPixelRGB, 7, true},
      {"count zero", BlockBytes({4, 4, 3, 0, {}}), kZPixelRGB, 7, false},
      {"count past the end", BlockBytes({4, 4, 3, uint32_t(packed.size() + 1), packed}), kZPixelRGB, -4,
       false},
      {"count 2^32-1", BlockBytes({4, 4, 3, 0xFFFFFFFFu, packed}), kZPixelRGB, -4, false},
      {"truncated head", {1, 0, 0, 0, 1, 0}, kZPixelRGB, -4, false},
      {"zero width", BlockBytes({0, 4, 3, uint32_t(packed.size()), packed}), kZPixelRGB, 7, false},
      {"negative height", BlockBytes({4, -4, 3, uint32_t(packed.size()), packed}), kZPixelRGB, 7, false},
      {"lowest width", BlockBytes({INT32_MIN, 4, 3, uint32_t(packed.size()), packed}), kZPixelRGB, 7, false},
      {"side over the cap", BlockBytes({16385, 1, 3, uint32_t(tiny.size()), tiny}), kZPixelLuminance, -1,
       false},
      {"2^20 wide", BlockBytes({1 << 20, 1, 3, uint32_t(tiny.size()), tiny}), kZPixelRGB, -1, false},
      {"1 GiB", BlockBytes({16384, 16384, 3, uint32_t(tiny.size()), tiny}), kZPixelRGBA, -1, false},
      {"256 MiB from 20 bytes", BlockBytes({8192, 8192, 3, uint32_t(tiny.size()), tiny}), kZPixelRGBA, -1,
       false},
      {"corrupt zlib", BlockBytes({4, 4, 3, uint32_t(corrupt.size()), corrupt}), kZPixelRGB, -1, false},
      {"inflates short", BlockBytes({4, 4, 3, uint32_t(shortData.size()), shortData}), kZPixelRGB, -1, false},
      {"inflates long", BlockBytes({4, 4, 3, uint32_t(longData.size()), longData}), kZPixelRGB, -1, false},
      {"unknown kind", BlockBytes({4, 4, 2, uint32_t(packed.size()), packed}), kZPixelRGB, -1, false},
      {"kind 200", BlockBytes({4, 4, 200, uint32_t(packed.size()), packed}), kZPixelRGB, -1, false},
      {"format without bytes", BlockBytes({4, 4, 3, uint32_t(packed.size()), packed}), 0, 7, false},
      {"format 200", BlockBytes({4, 4, 3, uint32_t(packed.size()), packed}), 200, 7, false},
      {"undecodable file", BlockBytes({4, 4, 4, 5, {1, 2, 3, 4, 5}}), kZPixelRGB, 7, false},
  };
  CZDecoderGuard decoder;
  for (const auto& c : cases) {
    CZTextureUniverseMgr mgr;
    CZImage image;
    image.SetUniverseMgr(&mgr);
    image.SetName("h.png");
    // Watching covers just the read itself, so the images, names and messages of the test do not
    // count.
    g_nLargest = 0;
    g_bWatch = true;
    int n = ReadBlock(image, c.bytes, c.nFormat);
    g_bWatch = false;
    EXPECT_EQ(n, c.nResult) << c.szCase;
    EXPECT_EQ(image.HasPixels(), c.bPicture) << c.szCase;
    // One mebibyte is far above what a 48-byte picture needs and far below the hostile sizes, so a
    // failure here means the claimed size was allocated before it was checked.
    EXPECT_LT(g_nLargest.load(), size_t(1) << 20) << c.szCase;
  }
  // 8192 * 8192 * 4 is exactly 256 MiB and is still allowed. One more row passes the limit and
  // gives -1.
  EXPECT_EQ(ZPixelBlockSize(8192, 8192, kZPixelRGBA), int64_t(256) << 20);
  EXPECT_EQ(ZPixelBlockSize(8192, 8193, kZPixelRGBA), -1);
  // 16384 is the largest side. At 1 byte a pixel that makes 2^28, again the limit, while 3 bytes a
  // pixel triple it.
  EXPECT_EQ(ZPixelBlockSize(16384, 16384, kZPixelLuminance), int64_t(1) << 28);
  EXPECT_EQ(ZPixelBlockSize(16384, 16384, kZPixelRGB), -1);
}

// ---- the data part --------------------------------------------------------------------------------

struct SZVersion {
  // The three version parts that select a layout. The fourth argument of SetVersion is always 0 in
  // these helpers.
  int16_t a, b, c;
};

// Mode 2 writes the pixels and mode 1 just the source. The bytes hold no version or mode, so
// ReadImage must be given the same ones.
std::vector<uint8_t> WriteImage(CZImage& image, SZVersion v, int32_t nMode = 2) {
  CZOMemoryStream out;
  out.SetVersion(v.a, v.b, v.c, 0);
  out.SetStreamMode(nMode);
  EXPECT_GE(image.WriteData(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int ReadImage(CZImage& image, const std::vector<uint8_t>& bytes, SZVersion v, int32_t nMode = 2) {
  CZIMemoryStream in(bytes.data(), int32_t(bytes.size()));
  in.SetVersion(v.a, v.b, v.c, 0);
  in.SetStreamMode(nMode);
  int n = image.ReadData(in);
  // Leftover bytes are checked only on success, since a failed read stops wherever it was.
  if (n >= 0) {
    EXPECT_EQ(in.GetBytesLeft(), 0);
  }
  return n;
}

TEST_F(CZImageTest, TheDataPartRoundTripsInEveryLayoutItWrites) {
  // Each version drops something: 3.0.2 the option, 3.0.1 also the largest alpha, and 1.5.110 the
  // name as well.
  const SZVersion versions[] = {{3, 0, 20}, {3, 0, 2}, {3, 0, 1}, {2, 0, 0}, {1, 5, 110}};
  for (const SZVersion& v : versions) {
    SCOPED_TRACE(std::to_string(v.a) + "." + std::to_string(v.b) + "." + std::to_string(v.c));
    CZImage* source = WithPixels("pic.png", 5, 3, kZPixelRGBA, 0.5f, 0.75f);
    // Set away from its default of true, so a layout that stores the option reads false and one
    // that lacks it is recognised by reading true.
    source->SetOption(false);
    std::vector<uint8_t> bytes = WriteImage(*source, v);
    CZTextureUniverseMgr other;  // a player that has not seen the picture yet
    CZImage copy;
    copy.SetUniverseMgr(&other);
    ASSERT_EQ(ReadImage(copy, bytes, v), 7);
    // Before 1.5.116 a stream of pixels carries no name.
    EXPECT_STREQ(copy.GetName(), v.a == 1 ? "" : "pic.png");
    ASSERT_TRUE(copy.HasPixels());
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetPixelFormat(), uint32_t(kZPixelRGBA));
    EXPECT_FLOAT_EQ(copy.GetMinAlpha(), 0.5f);
    // Streams up to 3.0.1 carry no largest alpha.
    EXPECT_FLOAT_EQ(copy.GetMaxAlpha(), v.a == 3 && v.c > 1 ? 0.75f : 1.0f);
    EXPECT_EQ(copy.GetOption(), !(v.a == 3 && v.c >= 15));
    EXPECT_FALSE(copy.NeedsLoad());
    // The copy must hold all 5 * 3 * 4 = 60 bytes unchanged, whichever layout carried them.
    std::vector<uint8_t> expected = Pattern(5, 3, 4);
    EXPECT_EQ(
        std::vector<uint8_t>(copy.GetTextureBuffer()->GetPixels(), copy.GetTextureBuffer()->GetPixels() + 60),
        expected);
    copy.Unload();
  }
}

TEST_F(CZImageTest, URLImagesAndSourceOnlyStreamsCarryTheAddress) {
  CZImage* image = NewImage("");
  image->SetFromURL(true);
  image->SetURL("http://example.com/a/b.png");
  // An image from a URL stores its address in either mode, so both give the same copy.
  for (int32_t nMode : {1, 2}) {
    std::vector<uint8_t> bytes = WriteImage(*image, {3, 0, 20}, nMode);
    CZImage copy;
    copy.SetUniverseMgr(&m_Mgr);
    ASSERT_EQ(ReadImage(copy, bytes, {3, 0, 20}, nMode), 7);
    EXPECT_TRUE(copy.IsFromURL());
    EXPECT_STREQ(copy.GetURL().GetText(), "http://example.com/a/b.png");
    EXPECT_STREQ(copy.GetName(), "b.png");
    // The address is known but nothing has been fetched, so the image still waits to be loaded.
    EXPECT_EQ(copy.GetLoadState(), 2);
  }
  // A named local picture in a source-only stream writes its (empty) URL, not pixels.
  CZImage* local = WithPixels("local.png", 2, 2, kZPixelRGB);
  std::vector<uint8_t> bytes = WriteImage(*local, {3, 0, 20}, 1);
  CZImage copy;
  copy.SetUniverseMgr(&m_Mgr);
  ASSERT_EQ(ReadImage(copy, bytes, {3, 0, 20}, 1), 7);
  // The shared manager already holds local.png, yet reading the name alone does not fetch that
  // buffer.
  EXPECT_FALSE(copy.HasPixels());
  EXPECT_STREQ(copy.GetName(), "local.png");
}

// Unnamed progressive images each show their own small picture: none is
// looked up or listed under the prefix alone.
TEST_F(CZImageTest, UnnamedProgressiveImagesKeepTheirOwnThumbnails) {
  std::vector<std::vector<uint8_t>> streams;
  // Two widths give two different pictures, and the empty name keeps their source buffers apart.
  for (int w : {300, 8}) {
    CZImage* source = WithPixels("", w, 6, kZPixelRGB);
    source->SetParamBool(kZParamImagePhased, true);
    streams.push_back(WriteImage(*source, {3, 0, 20}));
  }
  CZImage* copies[2] = {NewImage(""), NewImage("")};
  for (int i = 0; i < 2; ++i) {
    copies[i]->SetParamBool(kZParamImagePhased, true);
    ASSERT_EQ(ReadImage(*copies[i], streams[static_cast<size_t>(i)], {3, 0, 20}), 7);
    ASSERT_TRUE(copies[i]->HasPixels());
    EXPECT_STREQ(copies[i]->GetTextureBuffer()->GetName(), "");
  }
  // If the bare prefix served as a name, the second image would find the first one's thumbnail
  // here.
  EXPECT_NE(copies[0]->GetTextureBuffer(), copies[1]->GetTextureBuffer());
  EXPECT_EQ(copies[0]->GetTextureBuffer()->GetRefCount(), 1);
}

TEST_F(CZImageTest, AProgressiveImageShowsItsThumbnailUntilThePhaseTwoPixels) {
  CZImage* source = WithPixels("big.png", 300, 200, kZPixelRGB);
  source->SetParamBool(kZParamImagePhased, true);
  std::vector<uint8_t> bytes = WriteImage(*source, {3, 0, 20});
  CZOMemoryStream phase;
  // Starts as false, so the true below comes from the writer asking for compression of the phase 2
  // data.
  bool bCompress = false;
  ASSERT_GE(source->WritePhaseData(phase, 2, 0, 0, &bCompress), 0);
  EXPECT_TRUE(bCompress);
  EXPECT_EQ(source->WritePhaseData(phase, 3, 0, 0, &bCompress), 5555);

  CZImage copy;
  copy.SetUniverseMgr(&m_Mgr);
  // Switched on by hand before reading, as it was on the writer.
  copy.SetParamBool(kZParamImagePhased, true);
  ASSERT_EQ(ReadImage(copy, bytes, {3, 0, 20}), 7);
  ASSERT_TRUE(copy.HasPixels());
  // The thumbnail replaces the 300 x 200 size for now, so width and height speak of the preview
  // until phase 2 arrives.
  EXPECT_EQ(copy.GetWidth(), 4);
  EXPECT_EQ(copy.GetHeight(), 4);
  EXPECT_EQ(std::string(copy.GetTextureBuffer()->GetName()), std::string(kZLowResImagePrefix) + "big.png");
  // Rows 0, 66, 132, 198 and columns 0, 99, 198, 297 of the picture.
  const int rows[] = {0, 66, 132, 198}, columns[] = {0, 99, 198, 297};
  std::vector<uint8_t> full = Pattern(300, 200, 3);
  const uint8_t* p = copy.GetTextureBuffer()->GetPixels();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(p[(i * 4 + j) * 3 + k], full[(size_t(rows[i]) * 300 + columns[j]) * 3 + k])
            << i << " " << j;

  CZIMemoryStream in(phase.GetData(), phase.GetSize());
  // A phase that the image does not use must take nothing from the stream, because the phase 2
  // read that follows starts at the same place.
  EXPECT_EQ(copy.ReadPhaseData(in, 3, 0, 0), 5555);
  ASSERT_EQ(copy.ReadPhaseData(in, 2, 0, 0), 7);
  EXPECT_TRUE(copy.IsLoaded());
  EXPECT_EQ(copy.GetWidth(), 300);
  // The full picture goes by the plain name, without the prefix that kept the preview from being
  // mistaken for it.
  EXPECT_STREQ(copy.GetTextureBuffer()->GetName(), "big.png");
  EXPECT_EQ(copy.GetTextureBuffer(), source->GetTextureBuffer()) << "found by name in the same player";
  copy.Unload();
}

TEST(CZImageThumbnailTest, RowsAndColumnsOfTheSample) {
  // The step is (size - 1) / (count - 1) in whole numbers, so 3 of 7 gives 0, 3, 6. With 4 of 300
  // the last index is 297 and not 299. A count of 1 would divide by zero and has to give index 0
  // by itself.
  struct {
    int32_t nCount, nSize;
    std::vector<int32_t> expected;
  } const cases[] = {{4, 300, {0, 99, 198, 297}},
                     {4, 200, {0, 66, 132, 198}},
                     {1, 50, {0}},
                     {2, 2, {0, 1}},
                     {4, 4, {0, 1, 2, 3}},
                     {3, 7, {0, 3, 6}}};
  for (const auto& c : cases) {
    std::vector<int32_t> got;
    CZImage::ThumbnailIndices(c.nCount, c.nSize, &got);
    EXPECT_EQ(got, c.expected) << c.nCount << " of " << c.nSize;
  }
}

// Writes the thumbnail layout by hand: format, alpha range, sides, count, then bytes. The claimed
// count and the bytes supplied are separate arguments, so they can disagree.
std::vector<uint8_t> ThumbnailPart(uint32_t nFormat, int32_t w, int32_t h, int32_t nCount, size_t nBytes) {
  CZOMemoryStream out;
  out.WriteIndex(11, nFormat);
  out.WriteFloat(1.0f);
  out.WriteFloat(1.0f);
  out.WriteInt32(w);
  out.WriteInt32(h);
  out.WriteInt32(nCount);
  std::vector<uint8_t> pixels(nBytes, 77);
  if (nBytes) out.WriteBytes(pixels.data(), int32_t(nBytes));
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

TEST_F(CZImageTest, ShortOrMissingThumbnails) {
  // A 2 x 2 RGB thumbnail needs 12 bytes. With 11 the read succeeds but shows no preview. If the
  // stream ends before the claimed count, the result is -4. Sides of 2^30 must not wrap round in
  // the multiplication and pass as a small picture.
  struct {
    const char* szCase;
    std::vector<uint8_t> bytes;
    int nResult;
    bool bPreview;
  } const cases[] = {
      {"full", ThumbnailPart(kZPixelRGB, 2, 2, 12, 12), 7, true},
      {"fewer bytes than its size", ThumbnailPart(kZPixelRGB, 2, 2, 11, 11), 7, false},
      {"none", ThumbnailPart(kZPixelRGB, 0, 0, 0, 0), 7, false},
      {"negative count", ThumbnailPart(kZPixelRGB, 2, 2, -5, 0), 7, false},
      {"bytes not in the stream", ThumbnailPart(kZPixelRGB, 2, 2, 12, 6), -4, false},
      {"huge claim", ThumbnailPart(kZPixelRGB, 1 << 30, 1 << 30, 12, 12), 7, false},
      {"format without bytes", ThumbnailPart(0, 2, 2, 12, 12), 7, false},
  };
  for (const auto& c : cases) {
    CZImage* image = NewImage("t.png");
    image->SetParamBool(kZParamImagePhased, true);
    CZIMemoryStream in(c.bytes.data(), int32_t(c.bytes.size()));
    in.SetVersion(3, 0, 20, 0);
    EXPECT_EQ(image->ReadImageData(in), c.nResult) << c.szCase;
    EXPECT_EQ(image->HasPixels(), c.bPreview) << c.szCase;
    // Gives up the buffer before the next round, whose image has the same name and could otherwise
    // find this preview.
    image->Unload();
  }
}

TEST_F(CZImageTest, TheOlderLayoutsRead) {
  std::vector<uint8_t> rgb = Pattern(2, 2, 3);
  SZBlock block = Kind3(2, 2, 3, rgb);
  // 1.0.801 to 1.0.802: bool, format, index of range 25, then a pixel block.
  {
    CZOMemoryStream out;
    out.WriteBool(true);
    out.WriteIndex(11, kZPixelRGB);
    out.WriteIndex(25, 3);
    std::vector<uint8_t> b = BlockBytes(block);
    out.WriteBytes(b.data(), int32_t(b.size()));
    CZImage* image = NewImage("v2.png");
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(1, 0, 802, 0);
    ASSERT_EQ(image->ReadImageData(in), 7);
    ASSERT_TRUE(image->HasPixels());
    EXPECT_EQ(image->GetPixelFormat(), uint32_t(kZPixelRGB));
    // This layout carries no alpha range, so the largest alpha remains 1.
    EXPECT_EQ(image->GetMaxAlpha(), 1.0f);
    image->Unload();
  }
  // Before 1.0.801 a progressive image holds 4-byte pixels of which RGB is kept, under its own name.
  for (int32_t nCount : {16, 15, 17}) {
    CZOMemoryStream out;
    out.WriteBool(false);
    out.WriteIndex(11, kZPixelRGBA);
    out.WriteIndex(25, 0);
    out.WriteInt32(2);
    out.WriteInt32(2);
    out.WriteInt32(nCount);
    for (int i = 0; i < nCount; ++i) out.WriteByte(uint8_t(i));
    CZImage* image = NewImage("v1.png");
    image->SetParamBool(kZParamImagePhased, true);
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(1, 0, 700, 0);
    ASSERT_EQ(image->ReadImageData(in), 7) << nCount;
    ASSERT_EQ(image->HasPixels(), nCount == 16) << "count must be w x h x 4";
    if (nCount != 16) continue;
    EXPECT_EQ(image->GetPixelFormat(), uint32_t(kZPixelRGB));
    EXPECT_STREQ(image->GetTextureBuffer()->GetName(), "v1.png");
    const uint8_t* p = image->GetTextureBuffer()->GetPixels();
    // The bytes run 0, 1, 2, 3, 4 and so on, so dropping every fourth one leaves 0, 1, 2 and then
    // 4, 5, 6.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0, 1, 2, 4, 5, 6}));
    image->Unload();
  }
  // Up to 1.5.110 the image data follows the name part without flags or URL; older
  // than 1.5.116 the name comes only in source-only streams.
  {
    CZImage* source = WithPixels("", 2, 2, kZPixelRGB);
    std::vector<uint8_t> bytes = WriteImage(*source, {1, 5, 100});
    CZImage copy;
    // Reader and source use the same manager on purpose: a lookup under the empty name would find
    // the source's buffer.
    copy.SetUniverseMgr(&m_Mgr);
    ASSERT_EQ(ReadImage(copy, bytes, {1, 5, 100}), 7);
    EXPECT_TRUE(copy.HasPixels());
    EXPECT_NE(copy.GetTextureBuffer(), source->GetTextureBuffer()) << "unnamed pictures are never shared";
    copy.Unload();
  }
}

TEST_F(CZImageTest, ATruncatedDataPartFailsWithTheReadError) {
  CZImage* source = WithPixels("cut.png", 6, 6, kZPixelRGB);
  std::vector<uint8_t> bytes = WriteImage(*source, {3, 0, 20});
  // Tries each length short of the whole. The picture is already known to the manager under this
  // name, and even so a cut stream must report the error. TearDown then checks that the failed
  // reads left no buffer behind.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZImage copy;
    copy.SetUniverseMgr(&m_Mgr);
    EXPECT_EQ(ReadImage(copy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), {3, 0, 20}), -4) << n;
  }
}

}  // namespace
