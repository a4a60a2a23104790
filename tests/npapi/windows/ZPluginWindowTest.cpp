// The player's plug-in DLL with a windowed element in a window server: the example
// arrives in the pieces the plug-in asks for, and its frames are drawn on the child
// window the browser gave.
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CZNPStepScript.h"
#include "CZNPWindowsLoader.h"

namespace {

// The command-line player's example, written by the native build (the Windows check
// names it in QV_EXAMPLE_STREAM). Empty when not named.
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

// The thread's messages (the frame loop's timers and the window's paints) for about the
// time given.
void RunMessages(int32_t nMilliseconds) {
  for (int32_t i = 0; i < nMilliseconds / 10; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
}

// The window's drawing buffer as top-down RGBA rows, read through a context of this
// program on the window the plug-in draws on (GDI cannot read a GL window back here).
// The plug-in's current context is restored afterwards.
bool ReadWindowFrame(HWND hwnd, int32_t nWidth, int32_t nHeight, std::vector<uint8_t>* pRGBA) {
  HDC hOldDC = wglGetCurrentDC();
  HGLRC hOldContext = wglGetCurrentContext();
  HDC hdc = GetDC(hwnd);
  HGLRC hContext = hdc ? wglCreateContext(hdc) : nullptr;
  bool bRead = false;
  if (hContext && wglMakeCurrent(hdc, hContext)) {
    std::vector<uint8_t> rows(size_t(nWidth) * size_t(nHeight) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, nWidth, nHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    bRead = glGetError() == GL_NO_ERROR;
    pRGBA->resize(rows.size());
    const size_t nRow = size_t(nWidth) * 4;
    for (int32_t y = 0; y < nHeight; ++y)
      std::copy(&rows[size_t(nHeight - 1 - y) * nRow], &rows[size_t(nHeight - y) * nRow],
                &(*pRGBA)[y * nRow]);
  }
  wglMakeCurrent(hOldDC, hOldContext);
  if (hContext) wglDeleteContext(hContext);
  if (hdc) ReleaseDC(hwnd, hdc);
  return bRead;
}

}  // namespace

// The whole windowed road through the loaded DLL: the example is fed to a child window's
// element, the plug-in subclasses the window and draws its frames there: the camera's
// background at the corners, the box's orange at the centre.
TEST(ZPluginWindowTest, ExamplePlaysInTheBrowsersWindow) {
  std::string why;
  std::vector<uint8_t> example = ExampleStream(&why);
  if (example.empty() && why.find(" names no ") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(example.empty()) << why;
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_PLAYER_PLUGIN)) << loader.Error();
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, loader.Entries());
  const int32_t kW = 96, kH = 72;
  ASSERT_TRUE(script.Run("load\nnew\nwindow child 0 0 96 72\n")) << script.Error();
  const NPWindow* pRecord = host.WindowRecord(script.Element());
  ASSERT_NE(nullptr, pRecord);
  HWND hwnd = static_cast<HWND>(pRecord->window);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_NE(nullptr, GetPropA(hwnd, "QuarvelPlayer"));
  SZNPStreamFeed source;
  source.bytes = example;
  source.nMaxPiece = 1u << 30;  // the plug-in's WriteReady sizes the pieces
  SZNPStreamResult result = host.FeedStream(script.Element(), source);
  ASSERT_EQ(example.size(), result.nDelivered);
  ASSERT_FALSE(result.bRefused);
  std::vector<uint8_t> rgba;
  auto At = [&](int32_t x, int32_t y) { return &rgba[(size_t(y) * kW + x) * 4]; };
  auto IsOrange = [](const uint8_t* p) { return p[0] > 120 && int(p[0]) > int(p[2]) + 60 && p[0] > p[1]; };
  for (int i = 0; i < 150; ++i) {
    RunMessages(20);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(ReadWindowFrame(hwnd, kW, kH, &rgba));
    if (IsOrange(At(kW / 2, kH / 2))) break;
  }
  // The camera's background (0.1, 0.15, 0.35).
  for (const auto& corner : {std::pair<int, int>{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
    const uint8_t* p = At(corner.first, corner.second);
    EXPECT_NEAR(26, int(p[0]), 4) << corner.first << "," << corner.second;
    EXPECT_NEAR(38, int(p[1]), 4) << corner.first << "," << corner.second;
    EXPECT_NEAR(89, int(p[2]), 4) << corner.first << "," << corner.second;
  }
  const uint8_t* pCentre = At(kW / 2, kH / 2);
  EXPECT_TRUE(IsOrange(pCentre)) << int(pCentre[0]) << " " << int(pCentre[1]) << " " << int(pCentre[2]);
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  // Destroyed: the browser's window is given back as it was.
  if (IsWindow(hwnd)) {
    EXPECT_EQ(nullptr, GetPropA(hwnd, "QuarvelPlayer"));
  }
  EXPECT_EQ(0, host.LiveAllocations());
}
