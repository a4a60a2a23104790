// The player's plug-in DLL with a windowed element in a window server: the example
// arrives in the pieces the plug-in asks for, and its frames are drawn on the child
// window the browser gave.
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The player's own allocations fail while the count is above 0, one each: its import of
// the C runtime's malloc is pointed here while a test needs it.
using ZMallocFn = void*(__cdecl*)(size_t);
ZMallocFn g_pRealMalloc = nullptr;
int g_nFailNext = 0;
void* __cdecl FailingMalloc(size_t nSize) {
  if (g_nFailNext > 0) {
    --g_nFailNext;
    return nullptr;
  }
  return g_pRealMalloc(nSize);
}

// Points the module's import of szName from szDll at pNew; the old target in *ppOld.
bool PatchImport(HMODULE hModule, const char* szDll, const char* szName, void* pNew, void** ppOld) {
  BYTE* pBase = reinterpret_cast<BYTE*>(hModule);
  if (!pBase) return false;
  const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
  const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  for (auto* pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(pBase + dir.VirtualAddress); pImport->Name;
       ++pImport) {
    if (_stricmp(reinterpret_cast<const char*>(pBase + pImport->Name), szDll) != 0) continue;
    auto* pNames = reinterpret_cast<IMAGE_THUNK_DATA*>(
        pBase + (pImport->OriginalFirstThunk ? pImport->OriginalFirstThunk : pImport->FirstThunk));
    auto* pSlots = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pImport->FirstThunk);
    for (; pNames->u1.AddressOfData; ++pNames, ++pSlots) {
      if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal)) continue;
      auto* pByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pNames->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(pByName->Name), szName) != 0) continue;
      DWORD nOld = 0;
      if (!VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, PAGE_READWRITE, &nOld))
        return false;
      if (ppOld) *ppOld = reinterpret_cast<void*>(pSlots->u1.Function);
      pSlots->u1.Function = reinterpret_cast<ULONG_PTR>(pNew);
      VirtualProtect(&pSlots->u1.Function, sizeof pSlots->u1.Function, nOld, &nOld);
      return true;
    }
  }
  return false;
}

// The message boxes shown on this thread: text and title, in order; each is answered
// with Ignore where it offers it, else OK.
std::vector<std::pair<std::string, std::string>> g_Boxes;
HHOOK g_hHook = nullptr;
HWND g_hAnswered = nullptr;

void CALLBACK OnBoxShown(HWND hBox, UINT, UINT_PTR nID, DWORD) {
  KillTimer(hBox, nID);
  if (hBox == g_hAnswered) return;
  g_hAnswered = hBox;
  char szText[1024] = {}, szTitle[256] = {};
  GetDlgItemTextA(hBox, 0xFFFF, szText, sizeof szText);
  GetWindowTextA(hBox, szTitle, sizeof szTitle);
  g_Boxes.emplace_back(szText, szTitle);
  const int nAnswer = GetDlgItem(hBox, IDIGNORE) ? IDIGNORE : IDOK;
  PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(nAnswer, BN_CLICKED), 0);
}

LRESULT CALLBACK OnBox(int nCode, WPARAM wParam, LPARAM lParam) {
  HWND hBox = reinterpret_cast<HWND>(wParam);
  char szClass[16] = {};
  if (nCode == HCBT_ACTIVATE && hBox != g_hAnswered && GetClassNameA(hBox, szClass, sizeof szClass) &&
      std::strcmp(szClass, "#32770") == 0)
    SetTimer(hBox, 1, 10, OnBoxShown);
  if (nCode == HCBT_DESTROYWND && hBox == g_hAnswered) g_hAnswered = nullptr;
  return CallNextHookEx(g_hHook, nCode, wParam, lParam);
}

// Feeds the example to the element in the pieces the plug-in asks for.
bool FeedExample(CZNPBrowserHost& host, int32_t nElement, const std::vector<uint8_t>& example) {
  SZNPStreamFeed source;
  source.bytes = example;
  source.nMaxPiece = 1u << 30;  // the plug-in's WriteReady sizes the pieces
  SZNPStreamResult result = host.FeedStream(nElement, source);
  return result.nDelivered == example.size() && !result.bRefused;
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

// An allocation of the player that fails inside a message of its window: the runtime's
// out-of-memory box (answered Ignore) and then the player's own alert reach the hook,
// nothing unwinds into the system's dispatcher, and every later message goes to the
// browser's procedure.
TEST(ZPluginWindowTest, FailedAllocationInAWindowMessageAlertsAndGivesTheWindowBack) {
  std::string why;
  std::vector<uint8_t> example = ExampleStream(&why);
  if (example.empty() && why.find(" names no ") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(example.empty()) << why;
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_PLAYER_PLUGIN)) << loader.Error();
  HMODULE hPlayer = GetModuleHandleA("NPQuarvelPlayer_WEB.dll");
  ASSERT_NE(nullptr, hPlayer);
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew\nwindow child 0 0 96 72\n")) << script.Error();
  HWND hwnd = static_cast<HWND>(host.WindowRecord(script.Element())->window);
  ASSERT_TRUE(FeedExample(host, script.Element(), example));
  RunMessages(40);
  // The player answers for its window while it plays.
  ASSERT_EQ(DLGC_WANTARROWS | DLGC_WANTALLKEYS, SendMessageA(hwnd, WM_GETDLGCODE, 0, 0));
  g_Boxes.clear();
  g_hHook = SetWindowsHookExA(WH_CBT, OnBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, g_hHook);
  void* pOld = nullptr;
  ASSERT_TRUE(PatchImport(hPlayer, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc), &pOld));
  g_pRealMalloc = reinterpret_cast<ZMallocFn>(pOld);
  // The first of the player's own messages that allocates: a resize, else a paint (input
  // goes through the event layer, which reports its own failures and goes on).
  const UINT messages[] = {WM_SIZE, WM_PAINT};
  for (UINT nMessage : messages) {
    g_nFailNext = 1;
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_EQ(0, SendMessageA(hwnd, nMessage, 0, nMessage == WM_SIZE ? MAKELPARAM(90, 60) : 0)) << nMessage;
    if (g_nFailNext == 0) break;
  }
  const int nLeft = g_nFailNext;
  g_nFailNext = 0;
  ASSERT_TRUE(PatchImport(hPlayer, "msvcrt.dll", "malloc", pOld, nullptr));
  EXPECT_EQ(0, nLeft) << "no message allocated";
  std::string shown;
  for (const auto& box : g_Boxes) shown += box.second + ": " + box.first + "\n";
  ASSERT_EQ(2u, g_Boxes.size()) << shown;
  EXPECT_EQ("Quarvel 3D Viewer - Error", g_Boxes[0].second);
  const std::string& alert = g_Boxes[1].first;
  EXPECT_EQ(0u, alert.find("The Quarvel 3D Viewer has run out of memory.")) << alert;
  EXPECT_NE(std::string::npos, alert.find("close other applications and try again.")) << alert;
  EXPECT_EQ("Quarvel 3D Viewer", g_Boxes[1].second);
  // Given back: the browser's procedure answers now.
  EXPECT_EQ(0, SendMessageA(hwnd, WM_GETDLGCODE, 0, 0));
  RunMessages(40);
  EXPECT_EQ(2u, g_Boxes.size());
  UnhookWindowsHookEx(g_hHook);
  g_hHook = nullptr;
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
}
