// The windowed OpenGL port on real windows (run in Xvfb, where Wine offers
// accelerated double-buffered window formats): it draws on a child window, swaps
// the frame to the front and reads it back; its format comes from the chooser's
// cache the second time and falls back as far as the window's own format.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "CZGraphPortWnded_OGL.h"
#include "CZPixelFormatCache.h"
#include "CZWGLContextProvider.h"

namespace {

// Records each candidate request; refuses the accelerated ones, or every window
// request, when asked to.
class CZRecordingCache : public CZPixelFormatCache {
 public:
  struct SRequest {
    bool bWindowed, bHardware;
    int32_t nMin, nMax;
  };
  enum { kRefuseNone, kRefuseAccelerated, kRefuseWindows } m_nRefuse = kRefuseNone;
  std::vector<SRequest> m_Requests;

 protected:
  void ListCandidates(bool bUseARB, bool bWindowed, bool bHardware, int32_t nMin, int32_t nMax,
                      std::vector<int32_t>& out) override {
    m_Requests.push_back({bWindowed, bHardware, nMin, nMax});
    if ((m_nRefuse == kRefuseAccelerated && bHardware) || (m_nRefuse == kRefuseWindows && bWindowed)) {
      out.clear();
      return;
    }
    CZPixelFormatCache::ListCandidates(bUseARB, bWindowed, bHardware, nMin, nMax, out);
  }
};

LRESULT CALLBACK OnTestWindow(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hWnd, nMessage, wParam, lParam);
}

const char* TestWindowClass() {
  static bool s_bRegistered = false;
  if (!s_bRegistered) {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = OnTestWindow;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZGLWindowPortTest";
    s_bRegistered = RegisterClassA(&wc) != 0;
  }
  return "ZGLWindowPortTest";
}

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

class CZWGLWindowPortTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_Provider.Init(), 7);
    m_pPrevious = ZSetGLContextProvider(&m_Provider);
    m_hParent = CreateWindowExA(0, TestWindowClass(), "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240, 180,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(m_hParent, nullptr);
  }
  void TearDown() override {
    for (HWND h : m_Children) DestroyWindow(h);
    if (m_hParent) DestroyWindow(m_hParent);
    ZSetGLContextProvider(m_pPrevious);
  }
  HWND AddChild(int32_t x, int32_t y, int32_t w, int32_t h) {
    HWND hChild = CreateWindowExA(0, TestWindowClass(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, w,
                                  h, m_hParent, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (hChild) m_Children.push_back(hChild);
    // The window is shown once its messages have run.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return hChild;
  }
  CZRecordingCache m_Cache;
  CZWGLContextProvider m_Provider{&m_Cache};
  IZGLContextProvider* m_pPrevious = nullptr;
  HWND m_hParent = nullptr;
  std::vector<HWND> m_Children;
};

TEST_F(CZWGLWindowPortTest, AWindowedPortOnAChildWindowSwapsAFrameThatReadsBack) {
  HWND hChild = AddChild(10, 10, 64, 48);
  ASSERT_NE(hChild, nullptr);
  CZGraphPortWnded_OGL port;
  port.SetContextProvider(&m_Provider);
  port.SetAccumulationPreference(2);
  ASSERT_EQ(port.Init(hChild, 64, 48, true, false, 0, 0, nullptr, nullptr), 7);
  EXPECT_EQ(port.GetHostWindow(), hChild);
  EXPECT_TRUE(port.IsOnWindow());
  EXPECT_TRUE(port.IsAccelerated());
  EXPECT_EQ(port.GetWidth(), 64);
  EXPECT_EQ(m_Cache.GetProbeCount(), 1);
  // One list from the probe's ARB entries: the probe's choice is a format of the window too.
  EXPECT_EQ(m_Cache.m_Requests.size(), 1u);
  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.BeginFrame(nullptr, false);
  DrawRedQuad(port);
  port.EndFrame(true);
  // The swapped frame, read from the window's drawing buffer (Wine's window front
  // buffer does not read back under Xvfb); swapping again answers 7.
  uint8_t centre[4] = {}, corner[4] = {};
  ASSERT_EQ(port.MakeCurrent(), 7);
  port.GL().ReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  port.GL().ReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[2], 255);
  EXPECT_EQ(m_Provider.SwapBuffers(port.GetDrawable()), 7);
  EXPECT_EQ(port.Resize(64, 48), 5555);
  EXPECT_EQ(port.Resize(32, 24), 7);
  EXPECT_EQ(port.GetHeight(), 24);

  // A second port of the same settings, sharing with the first, takes the cached format.
  HWND hOther = AddChild(100, 10, 32, 32);
  ASSERT_NE(hOther, nullptr);
  CZGraphPortWnded_OGL second;
  second.SetContextProvider(&m_Provider);
  second.SetAccumulationPreference(2);
  ASSERT_EQ(second.Init(hOther, 32, 32, true, false, 0, 0, &port, nullptr), 7);
  EXPECT_EQ(m_Cache.GetProbeCount(), 1);
  EXPECT_EQ(second.GetHostWindow(), hOther);
  second.Shutdown();
  EXPECT_EQ(second.GetHostWindow(), nullptr);
  EXPECT_EQ(second.GetContext(), nullptr);
}

TEST_F(CZWGLWindowPortTest, AFailedChoiceFallsBackWithoutAccelerationThenToTheWindowsOwnFormat) {
  HWND hFresh = AddChild(10, 10, 32, 32);
  HWND hSet = AddChild(60, 10, 32, 32);
  ASSERT_TRUE(hFresh && hSet);
  // Refused with acceleration: once more without it and without samples.
  m_Cache.m_nRefuse = CZRecordingCache::kRefuseAccelerated;
  CZGraphPortWnded_OGL first;
  first.SetContextProvider(&m_Provider);
  ASSERT_EQ(first.Init(hSet, 32, 32, true, false, 2, 4, nullptr, nullptr), 7);
  ASSERT_GE(m_Cache.m_Requests.size(), 2u);
  EXPECT_TRUE(m_Cache.m_Requests.front().bHardware);
  EXPECT_EQ(m_Cache.m_Requests.front().nMin, 2);
  EXPECT_EQ(m_Cache.m_Requests.front().nMax, 4);
  EXPECT_FALSE(m_Cache.m_Requests.back().bHardware);
  EXPECT_EQ(m_Cache.m_Requests.back().nMax, 0);
  EXPECT_TRUE(m_Cache.m_Requests.back().bWindowed);
  first.Shutdown();

  // Every window request refused: a window that has a format keeps a port on it, a
  // fresh one gives none and nothing of it is left. Failures are asked again each time.
  m_Cache.m_nRefuse = CZRecordingCache::kRefuseWindows;
  m_Cache.m_Requests.clear();
  const DWORD nObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  CZGraphPortWnded_OGL fresh;
  fresh.SetContextProvider(&m_Provider);
  // Another preference: the fallback's cached choice does not answer.
  fresh.SetAccumulationPreference(1);
  EXPECT_EQ(fresh.Init(hFresh, 32, 32, true, false, 2, 4, nullptr, nullptr), -1);
  EXPECT_EQ(fresh.GetContext(), nullptr);
  EXPECT_EQ(fresh.GetHostWindow(), nullptr);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), nObjects);
  const size_t nAsked = m_Cache.m_Requests.size();
  EXPECT_GE(nAsked, 2u);

  CZGraphPortWnded_OGL onSet;
  onSet.SetContextProvider(&m_Provider);
  onSet.SetAccumulationPreference(1);
  ASSERT_EQ(onSet.Init(hSet, 32, 32, true, false, 2, 4, nullptr, nullptr), 7);
  EXPECT_GT(m_Cache.m_Requests.size(), nAsked);
  EXPECT_EQ(onSet.GetHostWindow(), hSet);
  onSet.SetClearColor(0.0f, 1.0f, 0.0f);
  onSet.BeginFrame(nullptr, false);
  onSet.EndFrame(true);
  uint8_t px[4] = {};
  ASSERT_EQ(onSet.MakeCurrent(), 7);
  onSet.GL().ReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 255);
}

TEST_F(CZWGLWindowPortTest, ABitmapContextCannotBeMadeCurrentOnAWindowWithoutItsFormat) {
  HWND hChild = AddChild(10, 10, 16, 16);
  ASSERT_NE(hChild, nullptr);
  int32_t nFormat = -1;
  ASSERT_EQ(m_Provider.ChoosePixelFormat(false, 2, 0, 0, nFormat), 7);
  void* pContext = nullptr;
  ASSERT_EQ(m_Provider.CreateContext(nFormat, nullptr, &pContext), 7);
  // The window keeps no format: no request fits it (refused), and it had none.
  m_Cache.m_nRefuse = CZRecordingCache::kRefuseWindows;
  SZGLWindowRequest request;
  request.m_bHardwareAcceleration = true;
  void* pDrawable = nullptr;
  bool bAccelerated = true;
  ASSERT_EQ(m_Provider.CreateWindowDrawable(hChild, request, &pDrawable, bAccelerated), 7);
  EXPECT_FALSE(bAccelerated);
  EXPECT_EQ(GetPixelFormat(GetDC(hChild)), 0);
  EXPECT_EQ(m_Provider.MakeCurrent(pContext, pDrawable), -1);
  void* pWindowContext = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_Provider.CreateWindowContext(pDrawable, nullptr, &pWindowContext), -1);
  EXPECT_EQ(pWindowContext, nullptr);
  // Only window drawables swap.
  EXPECT_EQ(m_Provider.SwapBuffers(nullptr), 0);
  m_Provider.DestroyDrawable(pDrawable);
  m_Provider.DestroyContext(pContext);
  EXPECT_EQ(m_Provider.CreateWindowDrawable(nullptr, request, &pDrawable, bAccelerated), -1);
  EXPECT_EQ(pDrawable, nullptr);
}

}  // namespace
