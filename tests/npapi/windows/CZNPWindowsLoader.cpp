/*
 * Loads a plug-in DLL by its exported names, and makes the real windows, bitmaps and message-box
 * answers a test gives the plug-in. What is drawn into a pixel context lands in DIB memory, which
 * ReadPixels later turns into RGBA. Answers are queued before a box opens, and a hook on the same
 * thread takes one as a box is activated. The queue and the counters are statics shared by all
 * platform objects, while windows and contexts belong to the platform that made them.
 */
#include "CZNPWindowsLoader.h"

#include <windows.h>

#include <deque>

namespace {

// The hook's answers and its count: one test thread at a time.
std::deque<int32_t> s_answers;
int32_t s_nAnswered = 0;
// Counts WM_PAINT for each window of the test class, parent or child, and runs on from one
// platform object to the next.
int32_t s_nChildPaints = 0;

LRESULT CALLBACK AnswerHook(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode == HCBT_ACTIVATE) {
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    char szClass[16] = "";
    GetClassNameA(hwnd, szClass, sizeof szClass);
    // Message boxes are dialogs of the system's dialog class.
    if (lstrcmpA(szClass, "#32770") == 0 && !s_answers.empty()) {
      // An answer is the id of the button to press: IDYES, 6, gives a command with 6 in the low
      // word. With an empty queue the box stays open for a person.
      int32_t nAnswer = s_answers.front();
      s_answers.pop_front();
      ++s_nAnswered;
      // Posted, not sent, because the box is still being activated; its own message loop picks the
      // click up afterwards.
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(nAnswer, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hwnd, nAnswer)));
    }
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint validates the update region; without it Windows would keep producing WM_PAINT.
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    ++s_nChildPaints;
    return 0;
  }
  return DefWindowProcA(hwnd, nMessage, wParam, lParam);
}

const char* TestWindowClass() {
  static bool s_bRegistered = false;
  // A class name can be registered only once per module, so a success is remembered and a failure
  // is tried again on the next call.
  if (!s_bRegistered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QvTestBrowserWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    s_bRegistered = RegisterClassA(&wc) != 0;
  }
  return "QvTestBrowserWindow";
}

// An export as the function type it has (the system's answer is typed for none).
template <typename T>
T Export(HMODULE hModule, const char* szName) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
}

}  // namespace

CZNPWindowsLoader::~CZNPWindowsLoader() {
  if (m_pLibrary) FreeLibrary(static_cast<HMODULE>(m_pLibrary));
}

bool CZNPWindowsLoader::Open(const char* szPath) {
  HMODULE hModule = LoadLibraryA(szPath);
  if (!hModule) {
    m_error = "LoadLibraryA failed with " + std::to_string(GetLastError());
    return false;
  }
  // Kept before the exports are checked, so the destructor frees the DLL even when Open returns
  // false.
  m_pLibrary = hModule;
  m_entries.pGetEntryPoints = Export<NP_GetEntryPointsFunc>(hModule, "NP_GetEntryPoints");
  m_entries.pInitialize = Export<NP_InitializeFunc>(hModule, "NP_Initialize");
  m_entries.pShutdown = Export<NP_ShutdownFunc>(hModule, "NP_Shutdown");
  m_pLog = Export<const char* (*)()>(hModule, "ZDummyPluginLog");
  m_pClearLog = Export<void (*)()>(hModule, "ZDummyPluginClearLog");
  if (!m_entries.pGetEntryPoints || !m_entries.pInitialize || !m_entries.pShutdown) {
    m_error = "an entry point is not exported by its plain name";
    return false;
  }
  return true;
}

bool CZNPWindowsLoader::Exports(const char* szName) const {
  // The name must match exactly, including case and decoration; before a successful load the
  // answer is false.
  return m_pLibrary && GetProcAddress(static_cast<HMODULE>(m_pLibrary), szName);
}

std::string CZNPWindowsLoader::PluginLog() const {
  return m_pLog ? m_pLog() : "";
}

void CZNPWindowsLoader::ClearPluginLog() const {
  if (m_pClearLog) m_pClearLog();
}

CZNPWindowsPlatform::~CZNPWindowsPlatform() {
  if (m_hHook) UnhookWindowsHookEx(static_cast<HHOOK>(m_hHook));
  // Unused answers must not reach the boxes of a later platform.
  s_answers.clear();
  for (const SZContext& c : m_contexts) {
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(static_cast<HDC>(c.hdc), static_cast<HGDIOBJ>(c.hOldBitmap));
    DeleteObject(static_cast<HGDIOBJ>(c.hBitmap));
    DeleteDC(static_cast<HDC>(c.hdc));
  }
  // Children go before their parents, since destroying a parent destroys its children and would
  // leave stale handles in the list.
  for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) DestroyWindow(static_cast<HWND>(*it));
}

void* CZNPWindowsPlatform::CreateChildWindow(int32_t nWidth, int32_t nHeight) {
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  // A 100 by 50 child gets a 164 by 114 parent; the spare pixels hold the frame, the title bar and
  // the child's offset of 8.
  HWND hParent = CreateWindowExA(0, TestWindowClass(), "test page", WS_OVERLAPPEDWINDOW, 0, 0, nWidth + 64,
                                 nHeight + 64, nullptr, nullptr, hInstance, nullptr);
  if (!hParent) return nullptr;
  m_windows.push_back(hParent);
  HWND hChild = CreateWindowExA(0, TestWindowClass(), "", WS_CHILD | WS_VISIBLE, 8, 8, nWidth, nHeight,
                                hParent, nullptr, hInstance, nullptr);
  // The parent is already listed, so the destructor still destroys it.
  if (!hChild) return nullptr;
  m_windows.push_back(hChild);
  ShowWindow(hParent, SW_SHOWNOACTIVATE);
  return hChild;
}

void* CZNPWindowsPlatform::CreatePixelContext(int32_t nWidth, int32_t nHeight) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = nWidth;
  info.bmiHeader.biHeight = -nHeight;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  // At four bytes a pixel the rows need no padding, which lets ReadPixels walk the memory as one
  // flat array.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC hdc = CreateCompatibleDC(nullptr);
  if (!hdc) return nullptr;
  void* pBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (!hBitmap || !pBits) {
    if (hBitmap) DeleteObject(hBitmap);
    DeleteDC(hdc);
    return nullptr;
  }
  HGDIOBJ hOld = SelectObject(hdc, hBitmap);
  m_contexts.push_back({hdc, hBitmap, hOld, pBits, nWidth, nHeight});
  return hdc;
}

bool CZNPWindowsPlatform::ReadPixels(void* pContext, std::vector<uint8_t>* pRGBA) {
  // GDI may batch its drawing, so it must be finished before the bitmap's memory is read directly.
  GdiFlush();
  for (const SZContext& c : m_contexts) {
    if (c.hdc != pContext) continue;
    const uint8_t* pBGRA = static_cast<const uint8_t*>(c.pBits);
    size_t nPixels = size_t(c.nWidth) * size_t(c.nHeight);
    pRGBA->resize(nPixels * 4);
    // Swaps blue and red and makes the pixel opaque, as GDI drawing does not keep a useful fourth
    // byte: 40 A0 20 00 becomes 20 A0 40 FF.
    for (size_t i = 0; i < nPixels; ++i) {
      (*pRGBA)[i * 4 + 0] = pBGRA[i * 4 + 2];
      (*pRGBA)[i * 4 + 1] = pBGRA[i * 4 + 1];
      (*pRGBA)[i * 4 + 2] = pBGRA[i * 4 + 0];
      (*pRGBA)[i * 4 + 3] = 255;
    }
    return true;
  }
  return false;
}

void CZNPWindowsPlatform::AnswerMessageBoxes(const std::vector<int32_t>& answers) {
  s_answers.assign(answers.begin(), answers.end());
  s_nAnswered = 0;
  // The hook covers only the calling thread, so this must be called on the thread that will open
  // the boxes.
  if (!m_hHook) m_hHook = SetWindowsHookExA(WH_CBT, AnswerHook, nullptr, GetCurrentThreadId());
}

int32_t CZNPWindowsPlatform::MessageBoxesAnswered() const {
  return s_nAnswered;
}

int32_t CZNPWindowsPlatform::ChildPaints() const {
  return s_nChildPaints;
}

void CZNPWindowsPlatform::PaintWindow(void* pWindow) {
  HWND hwnd = static_cast<HWND>(pWindow);
  // RDW_UPDATENOW delivers WM_PAINT before the call returns, so the paint count is current
  // straight afterwards.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}
