// The Windows player on a real child window (run in Xvfb): subclassing, the messages it
// answers itself, the viewer's size, the placeholder and logo, and a failed allocation
// inside a window message; the example stream played and painted in the window, on the
// window's drawable and through memory surfaces.
// Before the system headers, which name RegisterClass as a macro.
#include "CZEntityFactory.h"
#include "CZWebBrowserNP.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CZViewer3D.h"
#include "CZWGLContextProvider.h"
#include "CZWindowsPlatformServices.h"
#include "IZGLContextProvider.h"

#include "ZNPBrowserCalls.h"
#include "ZNPStreams.h"
#include "ZPixelFormat.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"
#include "ZStartWindowsServices.h"

#undef RegisterClass

// Allocations of the test's thread fail while the count is above 0, one each (the
// runtime's own delete frees with free, as this new takes with malloc). Other
// threads of the process (the task pool's, the GL driver's) allocate as usual, or a
// failure there would show a second box.
namespace {
int g_nFailNext = 0;
DWORD g_nFailThread = 0;
}  // namespace

void* operator new(size_t nSize) {
  if (g_nFailNext > 0 && GetCurrentThreadId() == g_nFailThread) {
    --g_nFailNext;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(nSize ? nSize : 1)) return p;
  throw std::bad_alloc();
}

namespace {

// The WGL provider of a system without window drawables: windowed ports draw into
// memory surfaces that the player copies into the window (and a resize makes a new
// drawable, which allocates).
class CZMemoryWGLProvider : public CZWGLContextProvider {
 public:
  int CreateWindowDrawable(void*, const SZGLWindowRequest&, void**, bool&) override { return 0; }
};

LRESULT CALLBACK BrowserProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, nMessage, wParam, lParam);
}

// What the last message box showed; its hook presses OK.
std::string g_BoxText, g_BoxTitle;
int g_nBoxes = 0;
HHOOK g_hHook = nullptr;
HWND g_hAnswered = nullptr;

void CALLBACK OnBoxShown(HWND hBox, UINT, UINT_PTR nID, DWORD) {
  KillTimer(hBox, nID);
  if (hBox == g_hAnswered) return;
  g_hAnswered = hBox;
  char sz[1024] = {};
  GetDlgItemTextA(hBox, 0xFFFF, sz, sizeof sz);
  g_BoxText = sz;
  GetWindowTextA(hBox, sz, sizeof sz);
  g_BoxTitle = sz;
  ++g_nBoxes;
  PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

LRESULT CALLBACK OnBox(int nCode, WPARAM wParam, LPARAM lParam) {
  HWND hBox = reinterpret_cast<HWND>(wParam);
  if (nCode == HCBT_ACTIVATE && hBox != g_hAnswered) SetTimer(hBox, 1, 10, OnBoxShown);
  if (nCode == HCBT_DESTROYWND && hBox == g_hAnswered) g_hAnswered = nullptr;
  return CallNextHookEx(g_hHook, nCode, wParam, lParam);
}

class CZWebBrowserNPWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ZStartWindowsServices();
    ZStartWebServices();
    ZStartViewerServices();
    ASSERT_EQ(7, m_Provider.Init());
    m_pOldProvider = ZSetGLContextProvider(&m_Provider);
    std::memset(&m_Table, 0, sizeof m_Table);
    m_Table.size = sizeof m_Table;
    m_Table.version = 19;
    ZNPSetBrowserFuncs(&m_Table, kZNPTableBytesThroughSetException, 14);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BrowserProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QvPlayerTestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&wc);
    m_hTop = CreateWindowExA(0, "QvPlayerTestWindow", "page", WS_OVERLAPPEDWINDOW, 0, 0, 240, 200, nullptr,
                             nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, m_hTop);
    m_hChild = CreateWindowExA(0, "QvPlayerTestWindow", "", WS_CHILD | WS_VISIBLE, 4, 4, 160, 120, m_hTop,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, m_hChild);
    ShowWindow(m_hTop, SW_SHOWNOACTIVATE);
    m_Record = {m_hChild, 0, 0, 160, 120, {0, 0, 120, 160}, NPWindowTypeWindow};
    m_pPlayer = new CZWebBrowserNP(&m_Instance, NP_EMBED, nullptr);
    ASSERT_EQ(7, m_pPlayer->Initialize());
  }
  void TearDown() override {
    g_nFailNext = 0;
    if (m_pPlayer) {
      m_pPlayer->Teardown();
      CZWebBrowserNPBase::Destroy(m_pPlayer);
    }
    if (g_hHook) UnhookWindowsHookEx(g_hHook);
    g_hHook = nullptr;
    DestroyWindow(m_hTop);
    ZNPSetBrowserFuncs(nullptr, 0, 14);
    ZSetGLContextProvider(m_pOldProvider);
    ZStopViewerServices();
    ZStopWebServices();
    ZStopWindowsServices();
  }
  void AttachViewer() {
    m_pPlayer->SubclassWindow(&m_Record);
    ASSERT_GE(m_pPlayer->CreateViewer(), 0);
    ASSERT_TRUE(m_pPlayer->IsViewerAttached());
  }
  WNDPROC Procedure() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hChild, GWLP_WNDPROC)); }
  LONG_PTR ClassStyle() const { return static_cast<LONG_PTR>(GetClassLongPtrA(m_hChild, GCL_STYLE)); }

  CZMemoryWGLProvider m_Provider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  NPNetscapeFuncs m_Table;
  _NPP m_Instance = {nullptr, nullptr};
  HWND m_hTop = nullptr;
  HWND m_hChild = nullptr;
  NPWindow m_Record;
  CZWebBrowserNP* m_pPlayer = nullptr;
};

}  // namespace

TEST_F(CZWebBrowserNPWindowTest, SubclassedOnceAndRestoredByTeardown) {
  const LONG_PTR nStyle = ClassStyle();
  ASSERT_FALSE(nStyle & CS_DBLCLKS);
  m_pPlayer->SubclassWindow(&m_Record);
  m_pPlayer->SubclassWindow(&m_Record);
  EXPECT_EQ(&ZPluginWindowProc, Procedure());
  EXPECT_EQ(&BrowserProc, m_pPlayer->GetSavedWindowProc());
  EXPECT_EQ(static_cast<HANDLE>(m_pPlayer), GetPropA(m_hChild, "QuarvelPlayer"));
  EXPECT_TRUE(ClassStyle() & CS_DBLCLKS);
  // Without a viewer only the erase is answered here; the rest goes to the browser.
  EXPECT_EQ(1, SendMessageA(m_hChild, WM_ERASEBKGND, 0, 0));
  EXPECT_EQ(0, SendMessageA(m_hChild, WM_GETDLGCODE, 0, 0));
  m_pPlayer->Teardown();
  EXPECT_EQ(&BrowserProc, Procedure());
  EXPECT_EQ(nStyle, ClassStyle());
  EXPECT_EQ(nullptr, GetPropA(m_hChild, "QuarvelPlayer"));
  EXPECT_EQ(nullptr, m_pPlayer->GetPluginWindow());
}

TEST_F(CZWebBrowserNPWindowTest, MessagesWithAViewerAndSizes) {
  AttachViewer();
  EXPECT_EQ(5, SendMessageA(m_hChild, WM_GETDLGCODE, 0, 0));
  EXPECT_EQ(1, SendMessageA(m_hChild, WM_ERASEBKGND, 0, 0));
  CZViewer3D* pViewer = m_pPlayer->GetViewer();
  int32_t w = 0, h = 0;
  pViewer->GetSize(w, h);
  EXPECT_EQ(160, w);
  EXPECT_EQ(120, h);
  struct Case {
    int32_t nWidth, nHeight, nExpectW, nExpectH;
  } cases[] = {{0, 0, 160, 120}, {100, 80, 100, 80}, {0, 50, 100, 80}, {70, 0, 100, 80}, {90, 60, 90, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, SendMessageA(m_hChild, WM_SIZE, 0, MAKELPARAM(c.nWidth, c.nHeight)));
    pViewer->GetSize(w, h);
    EXPECT_EQ(c.nExpectW, w) << c.nWidth << "x" << c.nHeight;
    EXPECT_EQ(c.nExpectH, h) << c.nWidth << "x" << c.nHeight;
  }
  // A window record of 0 x 0 is copied but leaves the viewer's size.
  NPWindow collapsed = m_Record;
  collapsed.width = collapsed.height = 0;
  m_pPlayer->SubclassWindow(&collapsed);
  pViewer->GetSize(w, h);
  EXPECT_EQ(90, w);
  EXPECT_EQ(60, h);
  NPWindow bigger = m_Record;
  bigger.width = 120;
  bigger.height = 100;
  m_pPlayer->SubclassWindow(&bigger);
  pViewer->GetSize(w, h);
  EXPECT_EQ(120, w);
  EXPECT_EQ(100, h);
}

// An allocation that fails inside a window message goes to the alert, not into the
// system's dispatcher; every later message goes to the browser's procedure.
TEST_F(CZWebBrowserNPWindowTest, FailedAllocationInAWindowMessage) {
  AttachViewer();
  g_hHook = SetWindowsHookExA(WH_CBT, OnBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, g_hHook);
  g_nFailThread = GetCurrentThreadId();
  g_nFailNext = 1;
  EXPECT_EQ(0, SendMessageA(m_hChild, WM_SIZE, 0, MAKELPARAM(150, 110)));
  g_nFailNext = 0;
  EXPECT_TRUE(m_pPlayer->IsOutOfMemory());
  EXPECT_EQ(1, g_nBoxes);
  EXPECT_EQ(ZMessageBoxText(CZWebBrowserNP::kOutOfMemoryText), g_BoxText);
  EXPECT_EQ("Quarvel 3D Viewer", g_BoxTitle);
  EXPECT_EQ(0, SendMessageA(m_hChild, WM_GETDLGCODE, 0, 0));
  EXPECT_EQ(&ZPluginWindowProc, Procedure());
}

namespace {

// A memory DC over a top-down 32-bit DIB of the size, filled with a grey no drawing uses.
struct SZDib {
  SZDib(int32_t w, int32_t h) : nWidth(w), nHeight(h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    hdc = CreateCompatibleDC(nullptr);
    hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pBits), nullptr, 0);
    hOld = SelectObject(hdc, hBitmap);
    for (int32_t i = 0; i < w * h; ++i) pBits[i] = 0x00575757;
  }
  ~SZDib() {
    SelectObject(hdc, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hdc);
  }
  uint32_t At(int32_t x, int32_t y) const {
    GdiFlush();
    return pBits[y * nWidth + x] & 0xFFFFFF;
  }
  int32_t nWidth, nHeight;
  HDC hdc;
  HBITMAP hBitmap;
  HGDIOBJ hOld;
  uint32_t* pBits = nullptr;
};

}  // namespace

TEST_F(CZWebBrowserNPWindowTest, PlaceholderAndLogoReadBack) {
  m_pPlayer->SubclassWindow(&m_Record);
  struct Case {
    const char* szURL;
    bool bDrawn;
  } cases[] = {{"http://test.invalid/scene.qvx", true}, {"http://test.invalid/Loader.qvx", false}};
  for (const Case& c : cases) {
    ASSERT_EQ(7, m_pPlayer->SetStreamURL(c.szURL));
    SZDib dib(160, 120);
    SelectObject(dib.hdc, GetStockObject(WHITE_BRUSH));
    m_pPlayer->PaintPlaceholder(m_hChild, dib.hdc);
    if (!c.bDrawn) {
      for (int32_t y = 0; y < 120; y += 7)
        for (int32_t x = 0; x < 160; x += 7)
          ASSERT_EQ(0x575757u, dib.At(x, y)) << c.szURL << " " << x << "," << y;
      continue;
    }
    // The frame in black, the brush inside, the strip and the logo's own top-left pixel.
    EXPECT_EQ(0x000000u, dib.At(0, 0));
    EXPECT_EQ(0x000000u, dib.At(159, 60));
    EXPECT_EQ(0x000000u, dib.At(80, 119));
    EXPECT_EQ(0xFFFFFFu, dib.At(80, 40));
    const int32_t nStripTop = 120 - 1 - kZLogoHeight;
    EXPECT_EQ(0xF2F2F2u, dib.At(150, nStripTop + 3));
    EXPECT_EQ(0xF2F2F2u, dib.At(158, 118));
    EXPECT_EQ(0x203060u, dib.At(1, nStripTop));  // (32, 48, 96)
    EXPECT_NE(0xF2F2F2u, dib.At(1 + kZLogoWidth - 1, nStripTop + kZLogoHeight - 1));
    EXPECT_EQ(0xF2F2F2u, dib.At(1 + kZLogoWidth, nStripTop + 5));
  }
}

class CZWebBrowserNPExampleTest : public CZWebBrowserNPWindowTest,
                                  public testing::WithParamInterface<bool> {};

namespace {

// The command-line player's built-in example, written by the native build; the Windows
// check names it in QV_EXAMPLE_STREAM.
std::vector<uint8_t> ExampleStream(std::string* pWhy) {
  const char* szPath = std::getenv("QV_EXAMPLE_STREAM");
  if (!szPath || !*szPath) {
    *pWhy = "QV_EXAMPLE_STREAM names no example stream (scripts/check-windows.sh sets it)";
    return {};
  }
  std::vector<uint8_t> bytes;
  if (std::FILE* pFile = std::fopen(szPath, "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(pFile);
  }
  if (bytes.empty()) *pWhy = std::string("cannot read ") + szPath;
  return bytes;
}

}  // namespace

// The example through the stream callbacks' bodies, in the pieces the player asks for;
// the system's paint of the subclassed window draws its first frame: the background at
// the corners, the box's orange at the centre, read back from the window.
TEST_P(CZWebBrowserNPExampleTest, ExamplePlaysInTheWindow) {
  // On the window: the system's provider; in memory: the fixture's.
  if (GetParam()) ZSetGLContextProvider(m_pOldProvider);
  std::string why;
  std::vector<uint8_t> example = ExampleStream(&why);
  if (example.empty() && why.compare(0, 17, "QV_EXAMPLE_STREAM") == 0) GTEST_SKIP() << why;
  ASSERT_FALSE(example.empty()) << why;
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
  m_pPlayer->SubclassWindow(&m_Record);
  NPStream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.url = "http://test.invalid/example.qvx";
  stream.end = static_cast<uint32_t>(example.size());
  uint16_t nType = 0;
  ASSERT_EQ(NPERR_NO_ERROR, ZNPNewStream(m_pPlayer, &stream, &nType));
  EXPECT_EQ(NP_NORMAL, nType);
  size_t nOffset = 0;
  for (int nSteps = 0; nOffset < example.size() && nSteps < 100000; ++nSteps) {
    const int32_t nReady = ZNPWriteReady(m_pPlayer, &stream);
    ASSERT_GT(nReady, 0);
    const int32_t nPiece = static_cast<int32_t>(std::min<size_t>(size_t(nReady), example.size() - nOffset));
    const int32_t nTaken = ZNPWrite(m_pPlayer, &stream, int32_t(nOffset), nPiece, &example[nOffset]);
    ASSERT_GE(nTaken, 0);
    nOffset += size_t(nTaken);
  }
  ASSERT_EQ(example.size(), nOffset);
  ASSERT_EQ(NPERR_NO_ERROR, ZNPDestroyStream(m_pPlayer, &stream, NPRES_DONE));
  ASSERT_TRUE(m_pPlayer->IsViewerAttached());
  IZGraphPort3D* pPort = m_pPlayer->GetViewer()->GetPort();
  ASSERT_NE(nullptr, pPort);
  EXPECT_EQ(GetParam(), pPort->GetHostWindow() == m_hChild);
  RedrawWindow(m_hChild, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // 0xRRGGBB of a point, y from the top: from the window's drawable on the window, else
  // from the window's own pixels.
  SZDib dib(160, 120);
  if (!GetParam()) {
    HDC hWindow = GetDC(m_hChild);
    ASSERT_TRUE(BitBlt(dib.hdc, 0, 0, 160, 120, hWindow, 0, 0, SRCCOPY));
    ReleaseDC(m_hChild, hWindow);
  }
  auto At = [&](int32_t x, int32_t y) -> uint32_t {
    if (!GetParam()) return dib.At(x, y);
    uint8_t rgba[4] = {};
    if (pPort->MakeCurrent() != 7 || !pPort->ReadPixels(x, 119 - y, 1, 1, kZPixelRGBA, rgba))
      return 0xFFFFFFFFu;
    return (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
  };
  // The camera's background (0.1, 0.15, 0.35) as 0xRRGGBB.
  for (const auto& corner : {std::pair<int, int>{0, 0}, {159, 0}, {0, 119}, {159, 119}}) {
    const uint32_t c = At(corner.first, corner.second);
    EXPECT_NEAR(26, int(c >> 16), 4) << corner.first << "," << corner.second << " " << std::hex << c;
    EXPECT_NEAR(38, int((c >> 8) & 0xFF), 4) << corner.first << "," << corner.second;
    EXPECT_NEAR(89, int(c & 0xFF), 4) << corner.first << "," << corner.second;
  }
  const uint32_t centre = At(80, 60);
  EXPECT_GT(int(centre >> 16), 120) << std::hex << centre;
  EXPECT_GT(int(centre >> 16), int(centre & 0xFF) + 60) << std::hex << centre;
  // Printed: rendered offscreen at no more than 512 a side and stretched to the paper.
  SZDib paper(1000, 500);
  m_pPlayer->PrintToDC(paper.hdc, 0, 0, 1000, 500);
  for (const auto& corner : {std::pair<int, int>{2, 2}, {997, 2}, {2, 497}, {997, 497}}) {
    const uint32_t c = paper.At(corner.first, corner.second);
    EXPECT_NEAR(26, int(c >> 16), 4) << "print " << corner.first << "," << corner.second << " " << std::hex
                                     << c;
    EXPECT_NEAR(89, int(c & 0xFF), 4) << "print " << corner.first << "," << corner.second;
  }
  const uint32_t printed = paper.At(500, 250);
  EXPECT_GT(int(printed >> 16), int(printed & 0xFF) + 60) << std::hex << printed;
}

INSTANTIATE_TEST_SUITE_P(Ports, CZWebBrowserNPExampleTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnTheWindow" : "InMemory";
                         });
