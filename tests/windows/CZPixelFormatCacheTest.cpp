// The pixel-format chooser: qualification and ranking over a table of formats,
// the cache and its key, and a real choice on a bitmap device context.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "CZPixelFormatCache.h"
#include "ZPalette332.h"

namespace {

SZPixelFormatInfo Format(int32_t nAcceleration, bool bWindowed, int32_t nSamples, int32_t nAccum,
                         int32_t nDepth) {
  SZPixelFormatInfo f;
  f.bSupportsOpenGL = true;
  f.bWindowDoubleBuffer = bWindowed;
  f.bBitmapGDI = !bWindowed;
  f.bRGBA = true;
  f.nAcceleration = nAcceleration;
  f.nColorBits = 32;
  f.nAlphaBits = 8;
  f.nAccumBits = nAccum;
  f.nDepthBits = nDepth;
  f.bSampleBuffers = nSamples > 0;
  f.nSamples = nSamples;
  return f;
}

// Formats from a table (index 1 is the first); counts the probes it opens.
class CZTableCache : public CZPixelFormatCache {
 public:
  std::vector<SZPixelFormatInfo> m_Formats;
  int32_t m_nOpened = 0;
  int32_t m_nARBLists = 0, m_nPlainLists = 0;
  bool m_bARBEmpty = false;
  // When set, the target DC's own formats (numbered apart from the probe's), queried
  // once the probe is closed.
  std::vector<SZPixelFormatInfo> m_TargetFormats;
  bool m_bOpen = false;

 protected:
  bool OpenProbe(HDC, bool) override {
    ++m_nOpened;
    m_bOpen = true;
    return true;
  }
  void CloseProbe() override { m_bOpen = false; }
  const std::vector<SZPixelFormatInfo>& Queried() const {
    return m_bOpen || m_TargetFormats.empty() ? m_Formats : m_TargetFormats;
  }
  void ListCandidates(bool bUseARB, bool, bool, int32_t, int32_t, std::vector<int32_t>& out) override {
    out.clear();
    ++(bUseARB ? m_nARBLists : m_nPlainLists);
    if (bUseARB && m_bARBEmpty) return;
    for (size_t i = 0; i < Queried().size(); ++i) out.push_back(static_cast<int32_t>(i + 1));
  }
  bool DescribeFormat(int32_t nFormat, SZPixelFormatInfo& out) override {
    if (nFormat < 1 || nFormat > static_cast<int32_t>(Queried().size())) return false;
    out = Queried()[static_cast<size_t>(nFormat - 1)];
    return true;
  }
  int32_t GetScreenBits() override { return 32; }
};

TEST(PixelFormatCacheTest, RankingTable) {
  struct Case {
    const char* pName;
    SZPixelFormatInfo a, b;
    bool bHardware;
    int32_t nAccum, nMin, nMax;
    int nExpected;
  };
  const Case cases[] = {
      {"acceleration: full 4 samples beats generic 8", Format(2, true, 4, 0, 24), Format(1, true, 8, 0, 24),
       true, 0, 2, 8, 1},
      {"no acceleration: unaccelerated beats accelerated", Format(2, true, 4, 0, 32),
       Format(0, true, 0, 0, 16), false, 0, 0, 0, -1},
      {"(2, 4): 4 beats 8", Format(2, true, 4, 0, 24), Format(2, true, 8, 0, 24), true, 0, 2, 4, 1},
      {"(2, 4): 8 beats none", Format(2, true, 0, 0, 24), Format(2, true, 8, 0, 24), true, 0, 2, 4, -1},
      {"(0, 0): none beats some", Format(2, true, 0, 0, 24), Format(2, true, 4, 0, 24), true, 0, 0, 0, 1},
      {"preference 2 ignores accumulation", Format(0, false, 0, 64, 24), Format(0, false, 0, 0, 24), false, 2,
       0, 0, 0},
      {"preference 0: fewer accumulation bits", Format(0, false, 0, 64, 32), Format(0, false, 0, 0, 24),
       false, 0, 0, 0, -1},
      {"then depth", Format(0, false, 0, 0, 16), Format(0, false, 0, 0, 32), false, 2, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CZPixelFormatCache::CompareFormats(c.a, c.b, c.bHardware, c.nAccum, c.nMin, c.nMax),
              c.nExpected)
        << c.pName;
}

// A memory DC may number its formats apart from the probe window's: a choice that is
// no qualifying format of the target is made again among the target's own.
TEST(PixelFormatCacheTest, AProbeChoiceThatIsNoFormatOfTheTargetIsMadeAgainOnTheTarget) {
  struct {
    const char* pName;
    std::vector<SZPixelFormatInfo> target;
    int32_t nExpected;
    int32_t nDepth;
  } const kCases[] = {
      {"index beyond the target's", {Format(0, false, 0, 0, 16), Format(0, false, 0, 0, 24)}, 2, 24},
      {"a window format there",
       {Format(0, false, 0, 0, 16), Format(0, true, 0, 0, 32), Format(0, true, 0, 0, 32)},
       1,
       16},
      {"the same format there",
       {Format(0, false, 0, 0, 16), Format(0, false, 0, 0, 16), Format(0, false, 0, 0, 24)},
       3,
       32},
      {"no format there", {Format(0, true, 0, 0, 16)}, -1, 0},
  };
  for (const auto& c : kCases) {
    CZTableCache cache;
    cache.m_Formats = {Format(2, true, 0, 0, 24), Format(2, true, 0, 0, 24), Format(0, false, 0, 0, 32)};
    cache.m_TargetFormats = c.target;
    SZPixelFormatInfo info;
    EXPECT_EQ(cache.Choose(nullptr, false, false, 2, 0, 0, info), c.nExpected) << c.pName;
    if (c.nExpected > 0) {
      EXPECT_EQ(info.nDepthBits, c.nDepth) << c.pName;
    }
  }
}

TEST(PixelFormatCacheTest, ChoiceQualifiesRanksAndKeepsTheEarlierOfEqualFormats) {
  CZTableCache cache;
  SZPixelFormatInfo stereo = Format(0, false, 0, 0, 32), noAlpha = Format(0, false, 0, 0, 32),
                    wrongBits = Format(0, false, 0, 0, 32), window = Format(0, true, 0, 0, 32),
                    noGL = Format(0, false, 0, 0, 32);
  stereo.bStereo = true;
  noAlpha.nAlphaBits = 0;
  wrongBits.nColorBits = 24;
  noGL.bSupportsOpenGL = false;
  cache.m_Formats = {stereo,
                     noAlpha,
                     wrongBits,
                     window,
                     noGL,
                     Format(0, false, 0, 0, 16),
                     Format(0, false, 0, 16, 24),
                     Format(0, false, 0, 0, 24)};
  SZPixelFormatInfo info;
  // Preference 2: formats 7 and 8 are equal, the earlier stays.
  EXPECT_EQ(cache.Choose(nullptr, false, false, 2, 0, 0, info), 7);
  EXPECT_EQ(info.nAccumBits, 16);
  // Preference 0: the one without accumulation.
  EXPECT_EQ(cache.Choose(nullptr, false, false, 0, 0, 0, info), 8);
  // Nothing qualifies for a window.
  cache.m_Formats = {stereo, noAlpha};
  EXPECT_EQ(cache.Choose(nullptr, true, false, 0, 0, 0, info), -1);
}

TEST(PixelFormatCacheTest, AnEmptyARBListFallsBackToEveryFormatOnlyWithAMaximumAboveZero) {
  CZTableCache cache;
  cache.m_bARBEmpty = true;
  cache.m_Formats = {Format(2, true, 4, 0, 24)};
  SZPixelFormatInfo info;
  EXPECT_EQ(cache.Choose(nullptr, true, true, 0, 0, 0, info), -1);
  EXPECT_EQ(cache.m_nPlainLists, 0);
  EXPECT_EQ(cache.Choose(nullptr, true, true, 0, 2, 4, info), 1);
  EXPECT_EQ(cache.m_nPlainLists, 1);
}

TEST(PixelFormatCacheTest, TheCacheAnswersTheSameRequestWithoutAProbeAndFailuresAreNotKept) {
  CZTableCache cache;
  // Nothing yet: the failure is not cached, so the next request probes again.
  EXPECT_EQ(cache.ChooseFormat(nullptr, true, true, 0, 2, 4), -1);
  EXPECT_EQ(cache.ChooseFormat(nullptr, true, true, 0, 2, 4), -1);
  EXPECT_EQ(cache.m_nOpened, 2);
  EXPECT_TRUE(cache.GetEntries().empty());

  cache.m_Formats = {Format(2, true, 0, 0, 24), Format(2, true, 4, 0, 24)};
  EXPECT_EQ(cache.ChooseFormat(nullptr, true, true, 0, 2, 4), 2);
  EXPECT_EQ(cache.m_nOpened, 3);
  // The same settings (a second port): no probe.
  SZPixelFormatInfo info;
  EXPECT_EQ(cache.ChooseFormat(nullptr, true, true, 0, 2, 4, &info), 2);
  EXPECT_EQ(info.nSamples, 4);
  // A range holding the cached sample count also hits; the device context is no part of the key.
  EXPECT_EQ(cache.ChooseFormat(reinterpret_cast<HDC>(1), true, true, 0, 4, 8), 2);
  EXPECT_EQ(cache.m_nOpened, 3);
  ASSERT_EQ(cache.GetEntries().size(), 1u);
  EXPECT_EQ(cache.GetEntries()[0].nSamples, 4);
  // Another key each: preference, acceleration, windowed, a range without 4.
  cache.ChooseFormat(nullptr, true, true, 2, 2, 4);
  cache.ChooseFormat(nullptr, true, false, 0, 2, 4);
  cache.ChooseFormat(nullptr, false, true, 0, 2, 4);
  cache.ChooseFormat(nullptr, true, true, 0, 8, 16);
  EXPECT_EQ(cache.m_nOpened, 7);
  // A choice outside the range is kept under the minimum; the maximum below the minimum becomes it.
  cache.m_Formats = {Format(0, false, 0, 0, 24)};
  EXPECT_EQ(cache.ChooseFormat(nullptr, false, false, 2, -3, -5), 1);
  EXPECT_EQ(cache.GetEntries().back().nSamples, 0);
  EXPECT_EQ(cache.ChooseFormat(nullptr, false, false, 2, 0, 0), 1);
}

// Headless Wine has bitmap formats only: the probe window has none, so the choice
// falls back to the target's own formats.
TEST(PixelFormatCacheTest, ARealChoiceOnABitmapDeviceContext) {
  HDC hDC = CreateCompatibleDC(nullptr);
  ASSERT_NE(hDC, nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 8;
  bi.bmiHeader.biHeight = 8;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(GetDeviceCaps(hDC, BITSPIXEL));
  void* pBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hDC, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
  ASSERT_NE(hBitmap, nullptr);
  HGDIOBJ hOld = SelectObject(hDC, hBitmap);
  CZPixelFormatCache cache;
  SZPixelFormatInfo info;
  int32_t nFormat = cache.ChooseFormat(hDC, false, false, 2, 0, 0, &info);
  ASSERT_GE(nFormat, 1);
  EXPECT_TRUE(info.bBitmapGDI);
  EXPECT_GE(info.nAlphaBits, 8);
  EXPECT_EQ(info.nAcceleration, 0);
  EXPECT_EQ(cache.ChooseFormat(hDC, false, false, 2, 0, 0), nFormat);
  EXPECT_EQ(cache.GetProbeCount(), 1);
  SelectObject(hDC, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hDC);
}

TEST(Palette332Test, EntriesSpreadThreeThreeTwoBits) {
  PALETTEENTRY e = ZPalette332Entry(73);
  EXPECT_EQ(e.peRed, 36);
  EXPECT_EQ(e.peGreen, 36);
  EXPECT_EQ(e.peBlue, 85);
  e = ZPalette332Entry(7);
  EXPECT_EQ(e.peRed, 255);
  EXPECT_EQ(e.peGreen, 0);
  EXPECT_EQ(e.peBlue, 0);
  e = ZPalette332Entry(255);
  EXPECT_EQ(e.peRed, 255);
  EXPECT_EQ(e.peGreen, 255);
  EXPECT_EQ(e.peBlue, 255);
  HPALETTE hPalette = ZCreatePalette332();
  ASSERT_NE(hPalette, nullptr);
  PALETTEENTRY entries[256] = {};
  EXPECT_EQ(GetPaletteEntries(hPalette, 0, 256, entries), 256u);
  EXPECT_EQ(entries[73].peBlue, 85);
  DeleteObject(hPalette);
}

}  // namespace
