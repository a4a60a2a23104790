// The WGL context provider under Wine: real contexts on bitmap device contexts
// (headless Wine renders them in software), drawn through the portable ports and
// read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "CZGraphPortMem_OGL.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZPixelFormatCache.h"
#include "CZWGLContextProvider.h"
#include "ZPixelFormat.h"

namespace {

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

// A red quad over the middle half of the port.
void DrawRedQuad(CZGraphPort_OGL& port) {
  port.SelectProjectionMatrix();
  port.LoadIdentity();
  port.SelectModelViewMatrix();
  port.LoadIdentity();
  port.DisableLighting();
  port.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
  port.BeginQuads();
  port.AddVertex(-0.5f, -0.5f, 0);
  port.AddVertex(0.5f, -0.5f, 0);
  port.AddVertex(0.5f, 0.5f, 0);
  port.AddVertex(-0.5f, 0.5f, 0);
  port.End();
}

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
  SHost host(32, 32, 7);
  port.SetHostContext(&host.m_Surface, SZWindowRect{0, 0, 32, 32});
  const uint8_t* pCentre = host.At(16, 16);
  EXPECT_EQ(pCentre[0], 255);
  EXPECT_EQ(pCentre[1], 0);
  EXPECT_EQ(pCentre[2], 0);
  const uint8_t* pCorner = host.At(1, 1);
  EXPECT_NEAR(pCorner[0], 128, 1);
  EXPECT_NEAR(pCorner[1], 128, 1);
  EXPECT_NEAR(pCorner[2], 128, 1);

  // A second port of the same settings takes its format from the cache and shares.
  CZGraphPortWndless_OGL second;
  second.SetContextProvider(&m_Provider);
  ASSERT_EQ(second.Init(16, 16, &port, 0), 7);
  EXPECT_EQ(m_Cache.GetProbeCount(), 1);
  EXPECT_EQ(port.MakeCurrent(), 7);
  EXPECT_TRUE(port.IsCurrent());
  EXPECT_FALSE(second.IsCurrent());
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
  pFinish();
  SHost host(8, 4, 7);
  ASSERT_EQ(m_Provider.Present(pContext, pDrawable, host.m_Surface), 7);
  EXPECT_EQ(host.At(0, 0)[2], 255);
  EXPECT_EQ(host.At(7, 3)[0], 0);
  EXPECT_EQ(m_Provider.ReleaseCurrent(), 7);
  EXPECT_FALSE(m_Provider.IsCurrent(pContext));
  m_Provider.DestroyDrawable(pDrawable);
  m_Provider.DestroyContext(pContext);
}

TEST_F(CZWGLContextProviderTest, SizesOutOfRangeAreRefusedWithNothingLeft) {
  int32_t nFormat = -1;
  ASSERT_EQ(m_Provider.ChoosePixelFormat(false, 2, 0, 0, nFormat), 7);
  const int32_t kSizes[][2] = {{16385, 1}, {1, 16385}, {0, 4}, {4, -1}};
  for (const auto& s : kSizes) {
    void* pDrawable = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_Provider.CreateDrawable(nFormat, s[0], s[1], &pDrawable), -1) << s[0] << " x " << s[1];
    EXPECT_EQ(pDrawable, nullptr);
  }
  const DWORD nObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  void* pDrawable = nullptr;
  EXPECT_EQ(m_Provider.CreateDrawable(-1, 4, 4, &pDrawable), -1);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), nObjects);
  CZGraphPortWndless_OGL port;
  port.SetContextProvider(&m_Provider);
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
  EXPECT_EQ(px[(12 * 24 + 12) * 4 + 0], 255);
  EXPECT_EQ(px[(12 * 24 + 12) * 4 + 1], 0);
  EXPECT_EQ(px[(1 * 24 + 1) * 4 + 1], 255);
  EXPECT_EQ(px[(1 * 24 + 1) * 4 + 0], 0);
}

}  // namespace
