// The WGL context provider under Wine: real contexts on bitmap device contexts
// (headless Wine renders them in software), drawn through the portable ports and
// read back from host device contexts.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "CZGraphPortMem_OGL.h"
#include "CZGraphPortPicking_OGL.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZPixelFormatCache.h"
#include "CZWGLContextProvider.h"
#include "ZPixelFormat.h"

namespace {

// A caller-owned target for the provider's Present. The surface points into m_Pixels, so it is
// good only while this object lives, and a copy would still point at the original's bytes. Rows
// are packed at 4 bytes a pixel: at width 8, At(7, 3) starts at byte (3 * 8 + 7) * 4 = 124.
struct SHost {
  SHost(int32_t w, int32_t h, uint8_t fill) : m_Pixels(static_cast<size_t>(w) * h * 4, fill) {
    m_Surface.m_pPixels = m_Pixels.data();
    m_Surface.m_nWidth = w;
    m_Surface.m_nHeight = h;
    m_Surface.m_nRowBytes = 4 * w;
  }
  const uint8_t* At(int x, int y) const {
    return &m_Pixels[(static_cast<size_t>(y) * m_Surface.m_nWidth + x) * 4];
  }
  std::vector<uint8_t> m_Pixels;
  SZGLHostSurface m_Surface;
};

// A host device context holding a page pattern: a 32-bit top-down DIB section.
struct SHostDIB {
  SHostDIB(int32_t w, int32_t h) : m_nWidth(w), m_nHeight(h) {
    m_hDC = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // The negative height puts the top row first in memory. Together with 32-bit pixels, whose
    // rows need no padding, this makes m_pBits[y * w + x] the pixel that GDI calls (x, y).
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    m_hBitmap = CreateDIBSection(m_hDC, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    m_pBits = static_cast<uint32_t*>(pBits);
    m_hOld = SelectObject(m_hDC, m_hBitmap);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) m_pBits[y * w + x] = Pattern(x, y);
  }
  ~SHostDIB() {
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(m_hDC, m_hOld);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
  }
  // Blue and yellow squares of 4: neither is the scene's red nor its background.
  static uint32_t Pattern(int32_t x, int32_t y) { return ((x / 4 + y / 4) & 1) ? 0x00C8C800u : 0x002828C8u; }
  // 0x00RRGGBB.
  uint32_t At(int32_t x, int32_t y) const {
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    return m_pBits[y * m_nWidth + x] & 0x00FFFFFFu;
  }
  int32_t m_nWidth, m_nHeight;
  HDC m_hDC = nullptr;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOld = nullptr;
  uint32_t* m_pBits = nullptr;
};

// A red quad over the middle half of the port.
void DrawRedQuad(CZGraphPort_OGL& port) {
  // With both matrices at identity the vertices are already in the -1 to 1 range of the viewport.
  // On a 32-pixel side, -0.5 lands on (-0.5 + 1) / 2 * 32 = 8 and 0.5 on 24, which fills pixels 8
  // to 23.
  port.SelectProjectionMatrix();
  port.LoadIdentity();
  port.SelectModelViewMatrix();
  port.LoadIdentity();
  // Lighting would shade the colour, and the tests compare the quad with exact red.
  port.DisableLighting();
  port.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
  port.BeginQuads();
  port.AddVertex(-0.5f, -0.5f, 0);
  port.AddVertex(0.5f, -0.5f, 0);
  port.AddVertex(0.5f, 0.5f, 0);
  port.AddVertex(-0.5f, 0.5f, 0);
  port.End();
}

// Gives each test its own cache and provider, installs the provider globally and puts the previous
// one back afterwards. m_Cache must stay declared before m_Provider, which takes its address: it
// is then built first and destroyed last. The tests also hand the provider to each port before
// Init, and expect 7 from calls that succeed and -1 from refused ones.
class CZWGLContextProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_Provider.Init(), 7);
    m_pPrevious = ZSetGLContextProvider(&m_Provider);
  }
  void TearDown() override { ZSetGLContextProvider(m_pPrevious); }
  CZPixelFormatCache m_Cache;
  CZWGLContextProvider m_Provider{&m_Cache};
  IZGLContextProvider* m_pPrevious = nullptr;
};

TEST_F(CZWGLContextProviderTest, AWindowlessPortDrawsARedQuadThatReadsBack) {
  CZGraphPortWndless_OGL port;
  port.SetContextProvider(&m_Provider);
  ASSERT_EQ(port.Init(32, 32, nullptr, 0), 7);
  EXPECT_FALSE(port.IsAccelerated());
  // The chooser gave the bitmap format: one probe.
  EXPECT_EQ(m_Cache.GetProbeCount(), 1);
  port.SetClearColor(0.5f, 0.5f, 0.5f);
  port.BeginFrame(nullptr, false);
  DrawRedQuad(port);
  port.EndFrame(true);
  SHostDIB host(32, 32);
  // The host context arrives after the frame has ended, so this call has to bring the finished
  // frame to the page; nothing is drawn again in between.
  port.SetHostContext(host.m_hDC, SZWindowRect{0, 0, 32, 32});
  EXPECT_EQ(host.At(16, 16), 0xFF0000u);
  // The clear's grey, read back at the frame's start, is the colour the mask leaves out.
  EXPECT_NEAR(port.GetBackgroundPixel()[0], 128, 1);
  EXPECT_EQ(host.At(1, 1), SHostDIB::Pattern(1, 1));

  // A second port of the same settings takes its format from the cache and shares.
  CZGraphPortWndless_OGL second;
  second.SetContextProvider(&m_Provider);
  // Passing the first port asks for sharing with it. The probe count staying at 1 shows that the
  // format was not searched for again.
  ASSERT_EQ(second.Init(16, 16, &port, 0), 7);
  EXPECT_EQ(m_Cache.GetProbeCount(), 1);
  // A thread has one current context at a time, so making the first port current takes that place
  // from the second, whatever they share.
  EXPECT_EQ(port.MakeCurrent(), 7);
  EXPECT_TRUE(port.IsCurrent());
  EXPECT_FALSE(second.IsCurrent());
}

// The page shows where the scene shows background, the quad where it is drawn, at
// the element rectangle (stretched when it has another size); the rest of the page
// is untouched.
TEST_F(CZWGLContextProviderTest, AWindowlessFrameKeepsThePageWhereItsBackgroundShows) {
  // The largest rectangle is 64 pixels a side from (4, 2) and ends at 68 and 66, inside the
  // 80-pixel page. Every case therefore leaves some page outside the element to check.
  struct {
    const char* pName;
    float fBackground;
    bool bUseMask;
    int32_t nLeft, nTop, nScale;
  } const kCases[] = {
      {"grey", 0.5f, true, 0, 0, 1},          {"black", 0.0f, true, 0, 0, 1},
      {"offset", 0.5f, true, 5, 3, 1},        {"doubled", 0.5f, true, 4, 2, 2},
      {"black doubled", 0.0f, true, 0, 0, 2},
  };
  constexpr int32_t kSide = 32;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pName);
    CZGraphPortWndless_OGL port;
    port.SetContextProvider(&m_Provider);
    port.SetUseMask(c.bUseMask);
    ASSERT_EQ(port.Init(kSide, kSide, nullptr, 0), 7);
    port.SetClearColor(c.fBackground, c.fBackground, c.fBackground);
    port.BeginFrame(nullptr, false);
    DrawRedQuad(port);
    port.EndFrame(true);
    SHostDIB host(80, 80);
    const int32_t nSide = kSide * c.nScale;
    // The rectangle's order is top, left, bottom, right, so the vertical offset comes first.
    port.SetHostContext(host.m_hDC, SZWindowRect{static_cast<int16_t>(c.nTop), static_cast<int16_t>(c.nLeft),
                                                 static_cast<int16_t>(c.nTop + nSide),
                                                 static_cast<int16_t>(c.nLeft + nSide)});
    int nWrong = 0;
    for (int32_t y = 0; y < host.m_nHeight; ++y)
      for (int32_t x = 0; x < host.m_nWidth; ++x) {
        const int32_t px = x - c.nLeft, py = y - c.nTop;
        const bool bInside = px >= 0 && py >= 0 && px < nSide && py < nSide;
        // The quad covers port pixels 8..23; its edge pixels are left out.
        const int32_t qx = px / c.nScale, qy = py / c.nScale;
        const bool bQuad = bInside && qx >= 9 && qx <= 22 && qy >= 9 && qy <= 22;
        // Port pixels 7, 8, 23 and 24 belong to neither group, because stretching and rasterising
        // may move the quad's edge by a pixel.
        const bool bBackground = !bInside || qx <= 6 || qx >= 25 || qy <= 6 || qy >= 25;
        const uint32_t nWant = bQuad ? 0xFF0000u : SHostDIB::Pattern(x, y);
        // The count rises only for a real mismatch, since it comes last in the condition. The
        // first three are printed and the total is checked after the loop.
        if ((bQuad || bBackground) && host.At(x, y) != nWant && ++nWrong <= 3)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << host.At(x, y) << " not " << nWant;
      }
    EXPECT_EQ(nWrong, 0);
    // The page receives clicks over the background; the quad's pixels are the scene's.
    EXPECT_FALSE(port.ContainsPoint(1, 1));
    // Points are in port pixels, not host pixels, so the same ones hold for every offset and scale
    // in the table.
    EXPECT_FALSE(port.ContainsPoint(30, 16));
    EXPECT_TRUE(port.ContainsPoint(16, 16));
    EXPECT_TRUE(port.ContainsPoint(10, 21));
    // Points outside the port are not contained: -1 lies before the first column, and 32 is one
    // past the last row.
    EXPECT_FALSE(port.ContainsPoint(-1, 16));
    EXPECT_FALSE(port.ContainsPoint(16, kSide));
  }
}

TEST_F(CZWGLContextProviderTest, WithoutTheMaskTheFrameCoversThePageAndEveryPointIsContained) {
  CZGraphPortWndless_OGL port;
  port.SetContextProvider(&m_Provider);
  // Set before Init, as in the masked cases. The blue clear colour then counts as part of the
  // scene and must reach the page.
  port.SetUseMask(false);
  ASSERT_EQ(port.Init(16, 16, nullptr, 0), 7);
  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.BeginFrame(nullptr, false);
  DrawRedQuad(port);
  port.EndFrame(true);
  SHostDIB host(16, 16);
  port.SetHostContext(host.m_hDC, SZWindowRect{0, 0, 16, 16});
  EXPECT_EQ(host.At(1, 1), 0x0000FFu);
  // On a 16-pixel side the quad covers pixels 4 to 11, so (8, 8) is red and (1, 1) is clear
  // colour.
  EXPECT_EQ(host.At(8, 8), 0xFF0000u);
  EXPECT_TRUE(port.ContainsPoint(1, 1));
}

TEST_F(CZWGLContextProviderTest, NothingReachesTheHostBeforeTheFirstPresentedFrame) {
  CZGraphPortWndless_OGL port;
  port.SetContextProvider(&m_Provider);
  ASSERT_EQ(port.Init(16, 16, nullptr, 0), 7);
  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.BeginFrame(nullptr, false);
  // Ending with false draws the frame without presenting it, so the page must keep its pattern
  // when the host context is set.
  port.EndFrame(false);
  SHostDIB host(16, 16);
  port.SetHostContext(host.m_hDC, SZWindowRect{0, 0, 16, 16});
  EXPECT_EQ(host.At(3, 3), SHostDIB::Pattern(3, 3));
  // A frame after a resize is drawn at the new size, the port at the buffer's lower left.
  ASSERT_EQ(port.Resize(24, 12), 7);
  port.SetClearColor(0.5f, 0.5f, 0.5f);
  port.BeginFrame(nullptr, false);
  DrawRedQuad(port);
  port.EndFrame(true);
  SHostDIB other(24, 12);
  port.SetHostContext(other.m_hDC, SZWindowRect{0, 0, 12, 24});
  // At 24 by 12 the quad covers columns 6 to 17 and rows 3 to 8. The two background samples sit
  // near opposite corners, so a frame still laid out for 16 by 16 would be noticed.
  EXPECT_EQ(other.At(12, 6), 0xFF0000u);
  EXPECT_EQ(other.At(1, 1), SHostDIB::Pattern(1, 1));
  EXPECT_EQ(other.At(22, 10), SHostDIB::Pattern(22, 10));
  EXPECT_TRUE(port.ContainsPoint(12, 6));
  EXPECT_FALSE(port.ContainsPoint(22, 10));
}

TEST_F(CZWGLContextProviderTest, ThePickingPortFindsTheQuadsNameAndRefusesTexturesAndResizing) {
  CZGraphPortPicking_OGL port;
  port.SetContextProvider(&m_Provider);
  ASSERT_EQ(port.Init(nullptr), 7);
  port.SetPickRegion(32, 32);
  EXPECT_EQ(port.GetWidth(), 32);
  const int32_t viewport[4] = {0, 0, 32, 32};
  struct {
    // Each pick is a 2 by 2 area around its point, and the quad spans 8 to 24 both ways. (9, 22)
    // covers 8 to 10 by 21 to 23 and hits near a corner, while (30, 16) starts at 29 and misses.
    double x, y;
    int32_t nHits;
  } const kPicks[] = {{16, 16, 1}, {9, 22, 1}, {2, 2, 0}, {30, 16, 0}};
  for (const auto& pick : kPicks) {
    uint32_t buffer[16] = {};
    port.BeginSelection(16, buffer);
    port.SelectProjectionMatrix();
    port.LoadIdentity();
    // The pick matrix multiplies the current projection, so it must follow LoadIdentity; the other
    // order would wipe it out.
    port.MultPickMatrix(pick.x, pick.y, 2, 2, viewport);
    port.SelectModelViewMatrix();
    port.LoadIdentity();
    port.PushSelectionName(7);
    port.PushSelectionName(42);
    port.BeginQuads();
    port.AddVertex(-0.5f, -0.5f, 0);
    port.AddVertex(0.5f, -0.5f, 0);
    port.AddVertex(0.5f, 0.5f, 0);
    port.AddVertex(-0.5f, 0.5f, 0);
    port.End();
    // OpenGL writes a pending hit record when the name stack changes, using the names held when
    // the quad was drawn. The second pop has no new hit to write, so one quad gives one record.
    port.PopSelectionName();
    port.PopSelectionName();
    ASSERT_EQ(port.EndSelection(), pick.nHits) << pick.x << ", " << pick.y;
    if (pick.nHits) {
      EXPECT_EQ(buffer[0], 2u);  // the name stack held two names
      // A record holds the name count, the nearest and farthest depth, then the names from the
      // bottom of the stack. The names thus start at index 3, and the record takes 5 of the 16
      // entries.
      EXPECT_EQ(buffer[3], 7u);
      EXPECT_EQ(buffer[4], 42u);
    }
  }
  // Sixteen bytes are enough for 2 by 2 pixels of 4 bytes, so the refusals below do not come from
  // short data.
  const uint8_t pixels[16] = {};
  EXPECT_EQ(port.CreateTexture(2, 2, pixels), -1);
  EXPECT_EQ(port.CreateMipmappedTexture(2, 2, pixels, kZPixelRGBA, 4, true), -1);
  EXPECT_EQ(port.Resize(8, 8), -1);
}

TEST_F(CZWGLContextProviderTest, TheProviderPresentsTheDIBIntoAHostSurface) {
  void* pContext = nullptr;
  int32_t nFormat = -1;
  ASSERT_EQ(m_Provider.ChoosePixelFormat(false, 2, 0, 0, nFormat), 7);
  ASSERT_EQ(m_Provider.CreateContext(nFormat, nullptr, &pContext), 7);
  void* pDrawable = nullptr;
  ASSERT_EQ(m_Provider.CreateDrawable(nFormat, 8, 4, &pDrawable), 7);
  ASSERT_EQ(m_Provider.MakeCurrent(pContext, pDrawable), 7);
  EXPECT_TRUE(m_Provider.IsCurrent(pContext));
  // WINAPI must match the convention of the OpenGL entry points; on 32-bit Windows a mismatch
  // would unbalance the stack.
  typedef void(WINAPI * PFNClearColor)(float, float, float, float);
  typedef void(WINAPI * PFNClear)(unsigned);
  typedef void(WINAPI * PFNFinish)();
  auto pClearColor = reinterpret_cast<PFNClearColor>(m_Provider.GetProcAddress("glClearColor"));
  auto pClear = reinterpret_cast<PFNClear>(m_Provider.GetProcAddress("glClear"));
  auto pFinish = reinterpret_cast<PFNFinish>(m_Provider.GetProcAddress("glFinish"));
  ASSERT_TRUE(pClearColor && pClear && pFinish);
  EXPECT_EQ(m_Provider.GetProcAddress("glNoSuchEntry"), nullptr);
  pClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  pClear(0x4000);  // the colour buffer
  // Present reads the bitmap's memory, so the clear has to be complete before it.
  pFinish();
  // The fill of 7 is neither of the values expected below, so a pixel that Present skipped would
  // fail the check. Red is the first byte and blue the third.
  SHost host(8, 4, 7);
  ASSERT_EQ(m_Provider.Present(pContext, pDrawable, host.m_Surface), 7);
  EXPECT_EQ(host.At(0, 0)[2], 255);
  EXPECT_EQ(host.At(7, 3)[0], 0);
  // The context is released before the drawable and the context are destroyed, so neither goes
  // while in use.
  EXPECT_EQ(m_Provider.ReleaseCurrent(), 7);
  EXPECT_FALSE(m_Provider.IsCurrent(pContext));
  m_Provider.DestroyDrawable(pDrawable);
  m_Provider.DestroyContext(pContext);
}

TEST_F(CZWGLContextProviderTest, SizesOutOfRangeAreRefusedWithNothingLeft) {
  int32_t nFormat = -1;
  ASSERT_EQ(m_Provider.ChoosePixelFormat(false, 2, 0, 0, nFormat), 7);
  const int32_t kSizes[][2] = {{16385, 1}, {1, 16385}, {0, 4}, {4, -1}};
  // Counted after the format is chosen, so anything the chooser leaves allocated is not taken for
  // a leak of the calls below.
  const DWORD nObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (const auto& s : kSizes) {
    // The pointer starts as non-null so that the null checked afterwards must have been written by
    // the failing call.
    void* pDrawable = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_Provider.CreateDrawable(nFormat, s[0], s[1], &pDrawable), -1) << s[0] << " x " << s[1];
    EXPECT_EQ(pDrawable, nullptr);
    pDrawable = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_Provider.CreateMaskedDrawable(nFormat, s[0], s[1], &pDrawable), -1) << s[0] << " x " << s[1];
    EXPECT_EQ(pDrawable, nullptr);
  }
  void* pDrawable = nullptr;
  EXPECT_EQ(m_Provider.CreateDrawable(-1, 4, 4, &pDrawable), -1);
  EXPECT_EQ(m_Provider.CreateMaskedDrawable(-1, 4, 4, &pDrawable), -1);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), nObjects);
  // A masked drawable's four objects all go with it.
  ASSERT_EQ(m_Provider.CreateMaskedDrawable(nFormat, 8, 8, &pDrawable), 7);
  EXPECT_TRUE(m_Provider.HasMask(pDrawable));
  m_Provider.DestroyDrawable(pDrawable);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), nObjects);
  CZGraphPortWndless_OGL port;
  port.SetContextProvider(&m_Provider);
  // The port passes the refusal on and is left without a context.
  EXPECT_EQ(port.Init(16385, 4, nullptr, 0), -1);
  EXPECT_EQ(port.GetContext(), nullptr);
}

TEST_F(CZWGLContextProviderTest, AMemoryPortReadsBackItsFrame) {
  CZGraphPortMem_OGL port;
  port.SetContextProvider(&m_Provider);
  ASSERT_EQ(port.Init(24, 24, nullptr, nullptr), 7);
  port.SetClearColor(0.0f, 1.0f, 0.0f);
  port.BeginFrame(nullptr, false);
  DrawRedQuad(port);
  port.EndFrame(true);
  std::vector<uint8_t> px(24 * 24 * 4);
  ASSERT_TRUE(port.ReadPixels(0, 0, 24, 24, kZPixelRGBA, px.data()));
  // The index is (y * 24 + x) * 4 plus the channel. The quad covers pixels 6 to 17, so (12, 12) is
  // red and (1, 1) the green clear colour. The scene is symmetric, so these checks do not depend
  // on which row comes first.
  EXPECT_EQ(px[(12 * 24 + 12) * 4 + 0], 255);
  EXPECT_EQ(px[(12 * 24 + 12) * 4 + 1], 0);
  EXPECT_EQ(px[(1 * 24 + 1) * 4 + 1], 255);
  EXPECT_EQ(px[(1 * 24 + 1) * 4 + 0], 0);
}

}  // namespace
