#include "CZWebBrowserNP.h"

#include <cstring>
#include <new>
#include <vector>

#include "CZArguments.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZRegistryUpgradeSettings.h"
#include "CZUpdateScheduler.h"
#include "CZUpgradeChecker.h"
#include "CZViewer3D.h"
#include "CZViewerInteractionHost.h"
#include "IZGLContextProvider.h"
#include "ZNPBrowserCalls.h"
#include "ZOnWindowMessage.h"
#include "ZPlatformServices.h"
#include "ZResult.h"
#include "ZWindowsModule.h"

namespace {

SZWindowRect ToWindowRect(const RECT& r) {
  SZWindowRect out;
  out.m_nTop = static_cast<int16_t>(r.top);
  out.m_nLeft = static_cast<int16_t>(r.left);
  out.m_nBottom = static_cast<int16_t>(r.bottom);
  out.m_nRight = static_cast<int16_t>(r.right);
  return out;
}

uint16_t NonNegative(int32_t n) {
  if (n < 0) return 0;
  return n > 0xFFFF ? uint16_t(0xFFFF) : static_cast<uint16_t>(n);
}

// The top-level ancestor: GetParent until null or the desktop.
HWND TopAncestor(HWND hwnd) {
  HWND hDesktop = GetDesktopWindow();
  while (hwnd) {
    HWND hParent = GetParent(hwnd);
    if (!hParent || hParent == hDesktop) break;
    hwnd = hParent;
  }
  return hwnd;
}

}  // namespace

CZWebBrowserNP::CZWebBrowserNP(NPP instance, uint16_t nMode, const CZArguments* pArguments)
    : CZWebBrowserNPBase(instance, nMode) {
  std::memset(&m_Window, 0, sizeof m_Window);
  if (pArguments) ZApplyEmbedArguments(*pArguments, this, &m_bWindowless);
}

CZWebBrowserNP::~CZWebBrowserNP() {
  if (m_pInteractionHost) {
    CZFramework* pFramework = GetFramework();
    if (pFramework && pFramework->GetInteractionMgr()) pFramework->GetInteractionMgr()->SetHost(nullptr);
    delete m_pInteractionHost;
  }
  RestoreWindow();
}

int CZWebBrowserNP::Initialize() {
  NPP instance = GetInstance();
  if (ZNPBrowserMinorVersion() == 12) {
    m_hTopWindow = GetForegroundWindow();
  } else {
    HWND hwnd = nullptr;
    if (NPN_GetValue(instance, NPNVnetscapeWindow, &hwnd) == NPERR_NO_ERROR) m_hTopWindow = hwnd;
  }
  if (GetFramework()) return kZFail;
  CreateFramework();
  return kZOk;
}

void CZWebBrowserNP::Teardown() {
  CZWebBrowserNPBase::Teardown();
  m_bViewerAttached = false;
  std::memset(&m_Window, 0, sizeof m_Window);
  RestoreWindow();
  m_hTopWindow = nullptr;
}

void CZWebBrowserNP::RestoreWindow() {
  HWND hwnd = m_hPluginWindow;
  if (!hwnd) return;
  if (m_pSavedWindowProc &&
      reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) == &ZPluginWindowProc)
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pSavedWindowProc));
  if (m_bClassStyleSaved) SetClassLongPtrA(hwnd, GCL_STYLE, m_nSavedClassStyle);
  if (GetPropA(hwnd, kWindowProperty)) RemovePropA(hwnd, kWindowProperty);
  m_hPluginWindow = nullptr;
  m_pSavedWindowProc = nullptr;
  m_bClassStyleSaved = false;
}

void CZWebBrowserNP::SubclassWindow(const NPWindow* pWindow) {
  if (!pWindow || !pWindow->window) {
    if (GetViewer()) Teardown();
    return;
  }
  // A side of 0 (a hidden or collapsed element) would leave the viewer without a frame.
  if (m_bViewerAttached && GetViewer() && pWindow->width != 0 && pWindow->height != 0 &&
      (pWindow->width != m_Window.width || pWindow->height != m_Window.height))
    GetViewer()->Resize(static_cast<int32_t>(pWindow->width), static_cast<int32_t>(pWindow->height));
  m_Window = *pWindow;
  if (m_bWindowless) return;
  HWND hwnd = static_cast<HWND>(m_Window.window);
  // Another window than before: the first one gets back what it had.
  if (m_hPluginWindow && m_hPluginWindow != hwnd) RestoreWindow();
  m_hPluginWindow = hwnd;
  WNDPROC pCurrent = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
  if (pCurrent != &ZPluginWindowProc) {
    WNDPROC pPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ZPluginWindowProc)));
    if (!m_pSavedWindowProc) m_pSavedWindowProc = pPrevious;
  }
  HANDLE hProperty = GetPropA(hwnd, kWindowProperty);
  if (hProperty && hProperty != static_cast<HANDLE>(this)) RemovePropA(hwnd, kWindowProperty);
  SetPropA(hwnd, kWindowProperty, static_cast<HANDLE>(this));
  const LONG_PTR nStyle = static_cast<LONG_PTR>(GetClassLongPtrA(hwnd, GCL_STYLE));
  if (!(nStyle & CS_DBLCLKS)) {
    if (!m_bClassStyleSaved) {
      m_nSavedClassStyle = nStyle;
      m_bClassStyleSaved = true;
    }
    SetClassLongPtrA(hwnd, GCL_STYLE, nStyle | CS_DBLCLKS);
  }
}

LRESULT CZWebBrowserNP::HandleWindowMessage(UINT nMessage, WPARAM wParam, LPARAM lParam, bool* pHandled) {
  *pHandled = true;
  if ((!m_bViewerAttached && nMessage != WM_PAINT && nMessage != WM_ERASEBKGND) || IsOutOfMemory()) {
    *pHandled = false;
    return 0;
  }
  switch (nMessage) {
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE: {
      const int32_t nWidth = LOWORD(lParam), nHeight = HIWORD(lParam);
      // As NPP_SetWindow: a side of 0 leaves the viewer's size.
      if (GetViewer() && nWidth > 0 && nHeight > 0) GetViewer()->Resize(nWidth, nHeight);
      return 0;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_LBUTTONDBLCLK:
      if (m_bWindowless) return 0;
      break;
    default:
      break;
  }
  CZFramework* pFramework = GetFramework();
  if (!pFramework) return 0;
  if (ZOnWindowMessage(pFramework, m_bWindowless ? nullptr : m_hPluginWindow, nMessage, wParam, lParam) == 1)
    return 0;
  *pHandled = false;
  return 1;
}

// ---- Painting ----

bool CZWebBrowserNP::DrawFrameThroughSurface(HDC hdc, const RECT& dirty) {
  CZViewer3D* pViewer = GetViewer();
  IZGraphPort3D* pPort = pViewer ? pViewer->GetPort() : nullptr;
  const int32_t nWidth = pPort ? pPort->GetWidth() : 0, nHeight = pPort ? pPort->GetHeight() : 0;
  if (!pPort || !hdc || nWidth <= 0 || nHeight <= 0 || nWidth > 16384 || nHeight > 16384) return false;
  RECT r = dirty;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > nWidth) r.right = nWidth;
  if (r.bottom > nHeight) r.bottom = nHeight;
  if (r.right <= r.left || r.bottom <= r.top) return false;
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4u, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  SZGLHostSurface surface;
  surface.m_pPixels = pixels.data();
  surface.m_nWidth = nWidth;
  surface.m_nHeight = nHeight;
  surface.m_nRowBytes = nWidth * 4;
  SZWindowRect rect = ToWindowRect(r);
  pViewer->DrawFrame(GetFramework() && GetFramework()->IsHostMode(), false, &surface, &rect);
  // The port must not keep the surface past this paint.
  pPort->SetHostContext(nullptr, rect);
  // The surface's RGBA rows become the device's BGR(A) rows.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const uint8_t red = pixels[i];
    pixels[i] = pixels[i + 2];
    pixels[i + 2] = red;
    pixels[i + 3] = 0;
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = nWidth;
  info.bmiHeader.biHeight = -nHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return StretchDIBits(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, nHeight - r.bottom,
                       r.right - r.left, r.bottom - r.top, pixels.data(), &info, DIB_RGB_COLORS,
                       SRCCOPY) != 0;
}

void CZWebBrowserNP::Paint() {
  HWND hwnd = m_bWindowless ? nullptr : m_hPluginWindow;
  PAINTSTRUCT ps;
  std::memset(&ps, 0, sizeof ps);
  HDC hPaintDC = hwnd ? BeginPaint(hwnd, &ps) : nullptr;
  HDC hdc = m_bWindowless ? static_cast<HDC>(m_Window.window) : hPaintDC;
  if (!m_bViewerAttached) {
    PaintPlaceholder(hwnd, hdc);
  } else if (hdc && GetViewer()) {
    CZViewer3D* pViewer = GetViewer();
    const int32_t x = m_bWindowless ? m_Window.x : 0, y = m_bWindowless ? m_Window.y : 0;
    const int32_t nWidth = static_cast<int32_t>(m_Window.width),
                  nHeight = static_cast<int32_t>(m_Window.height);
    RECT clip;
    const int nRegion = GetClipBox(hdc, &clip);
    if (nRegion == ERROR) clip = {x, y, x + nWidth, y + nHeight};
    if (nRegion != NULLREGION) {
      if (m_bWindowless) {
        // The port draws its dirty part at the element's place; the device clips to the update.
        RECT element = {x, y, x + nWidth, y + nHeight};
        pViewer->PaintWindowless(hdc, ToWindowRect(element));
      } else {
        IZGraphPort3D* pPort = pViewer->GetPort();
        SZWindowRect rect = ToWindowRect(clip);
        if (pPort && pPort->GetHostWindow())
          pViewer->DrawFrame(GetFramework() && GetFramework()->IsHostMode(), false, nullptr, &rect);
        else
          DrawFrameThroughSurface(hdc, clip);
      }
    }
  }
  if (hwnd) EndPaint(hwnd, &ps);
}

void CZWebBrowserNP::PaintPlaceholder(HWND hwnd, HDC hdc) {
  if (hwnd && hdc && !IsProgressRepaint() && !std::strstr(GetStreamURL(), "Loader")) {
    RECT client;
    if (GetClientRect(hwnd, &client)) {
      HPEN hPen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
      HGDIOBJ hOld = hPen ? SelectObject(hdc, hPen) : nullptr;
      Rectangle(hdc, client.left, client.top, client.right, client.bottom);
      if (hOld) SelectObject(hdc, hOld);
      if (hPen) DeleteObject(hPen);
      ZDrawLogo(hwnd, hdc);
    }
  }
  ClearProgressRepaint();
}

void ZDrawLogo(HWND hwnd, HDC hdc) {
  if (!hwnd || !hdc) return;
  HBITMAP hLogo = static_cast<HBITMAP>(
      LoadImageA(ZGetWindowsModule(), MAKEINTRESOURCEA(kZLogoBitmapID), IMAGE_BITMAP, 0, 0, LR_SHARED));
  if (!hLogo) return;
  HDC hMemory = CreateCompatibleDC(hdc);
  if (!hMemory) return;
  RECT client;
  GetClientRect(hwnd, &client);
  RECT strip = {1, client.bottom - 1 - kZLogoHeight, client.right - 1, client.bottom - 1};
  HBRUSH hBrush = CreateSolidBrush(kZLogoStripColor);
  if (hBrush) {
    FillRect(hdc, &strip, hBrush);
    DeleteObject(hBrush);
  }
  HGDIOBJ hOld = SelectObject(hMemory, hLogo);
  BitBlt(hdc, strip.left, strip.top, kZLogoWidth, kZLogoHeight, hMemory, 0, 0, SRCCOPY);
  SelectObject(hMemory, hOld);
  DeleteDC(hMemory);
}

// ---- Printing ----

void ZPrintBitmapSize(int32_t nWidth, int32_t nHeight, int32_t nMaxSide, int32_t* pWidth, int32_t* pHeight) {
  double w = nWidth > 0 ? nWidth : 0, h = nHeight > 0 ? nHeight : 0;
  while (w > nMaxSide || h > nMaxSide) {
    w *= 0.9;
    h *= 0.9;
  }
  *pWidth = static_cast<int32_t>(w + 0.1);
  *pHeight = static_cast<int32_t>(h + 0.1);
}

int ZRenderViewerToDC(CZViewer3D* pViewer, HDC hdc, int32_t nWidth, int32_t nHeight, bool bHostMode) {
  if (!pViewer || !hdc || nWidth <= 0 || nHeight <= 0) return kZFail;
  const uint8_t* pRGB = nullptr;
  int32_t w = 0, h = 0;
  uint32_t nFormat = 0;
  const int nStatus = pViewer->RenderOffscreen(bHostMode, false, true, 0, &pRGB, &w, &h, &nFormat);
  if (nStatus < 0 || !pRGB || w <= 0 || h <= 0) return nStatus < 0 ? nStatus : kZFail;
  const size_t nRowBytes = (static_cast<size_t>(w) * 3u + 3u) & ~size_t(3);
  std::vector<uint8_t> bgr;
  try {
    bgr.assign(nRowBytes * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return kZFail;
  }
  // The offscreen rows already rise from the bottom, as a bottom-up DIB's do.
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t* pIn = pRGB + static_cast<size_t>(j) * static_cast<size_t>(w) * 3u;
    uint8_t* pOut = bgr.data() + static_cast<size_t>(j) * nRowBytes;
    for (int32_t i = 0; i < w; ++i) {
      pOut[i * 3 + 0] = pIn[i * 3 + 2];
      pOut[i * 3 + 1] = pIn[i * 3 + 1];
      pOut[i * 3 + 2] = pIn[i * 3 + 0];
    }
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  if (StretchDIBits(hdc, 0, 0, nWidth, nHeight, 0, 0, w, h, bgr.data(), &info, DIB_RGB_COLORS, SRCCOPY) == 0)
    return kZFail;
  return nStatus;
}

void CZWebBrowserNP::PrintToDC(HDC hdc, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight) {
  CZViewer3D* pViewer = GetViewer();
  if (!hdc || !pViewer || nWidth <= 0 || nHeight <= 0) return;
  if (m_bWindowless) {
    // The last presented frame, stretched to the printer's rectangle.
    RECT target = {x, y, x + nWidth, y + nHeight};
    pViewer->PaintWindowless(hdc, ToWindowRect(target));
    return;
  }
  int32_t w = 0, h = 0;
  ZPrintBitmapSize(nWidth, nHeight, kMaxPrintSide, &w, &h);
  if (w <= 0 || h <= 0) return;
  HDC hMemory = CreateCompatibleDC(hdc);
  if (!hMemory) return;
  HBITMAP hBitmap = CreateBitmap(w, h, static_cast<UINT>(GetDeviceCaps(hMemory, PLANES)),
                                 static_cast<UINT>(GetDeviceCaps(hMemory, BITSPIXEL)), nullptr);
  if (hBitmap) {
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    if (pViewer->IsEnabled() &&
        ZRenderViewerToDC(pViewer, hMemory, w, h, GetFramework() && GetFramework()->IsHostMode()) >= 0)
      StretchBlt(hdc, x, y, nWidth, nHeight, hMemory, 0, 0, w, h, SRCCOPY);
    SelectObject(hMemory, hOld);
    DeleteObject(hBitmap);
  }
  DeleteDC(hMemory);
}

// ---- Viewer and focus ----

int CZWebBrowserNP::AttachViewer() {
  CZViewer3D* pViewer = GetViewer();
  if (!m_Window.window || !pViewer) return kZFail;
  const int32_t nWidth = static_cast<int32_t>(m_Window.width),
                nHeight = static_cast<int32_t>(m_Window.height);
  int nStatus = kZFail;
  if (m_bWindowless) {
    nStatus = pViewer->CreateWindowlessPort(this, nWidth, nHeight, GetMinHWAASamples());
  } else {
    nStatus = pViewer->AttachWindow(this, m_hPluginWindow, nWidth, nHeight, false, IsHardwareAccel(),
                                    GetMinHWAASamples(), GetMaxHWAASamples());
  }
  if (nStatus < 0) return nStatus;
  TakeAttachedViewerRates(pViewer);
  m_bViewerAttached = true;
  CZFramework* pFramework = GetFramework();
  // The framework's input picks and asks for redraws through the viewer.
  if (pFramework && pFramework->GetInteractionMgr() && !m_pInteractionHost) {
    m_pInteractionHost = new CZViewerInteractionHost(pFramework);
    pFramework->GetInteractionMgr()->SetHost(m_pInteractionHost);
  }
  return nStatus;
}

void CZWebBrowserNP::DetachViewer() {
  if (m_pInteractionHost) {
    CZFramework* pFramework = GetFramework();
    if (pFramework && pFramework->GetInteractionMgr()) pFramework->GetInteractionMgr()->SetHost(nullptr);
    delete m_pInteractionHost;
    m_pInteractionHost = nullptr;
  }
  if (!m_bViewerAttached) return;
  if (CZViewer3D* pViewer = GetViewer()) pViewer->ReleasePort();
  m_bViewerAttached = false;
}

bool CZWebBrowserNP::CheckForUpgrade() {
  if (IsExclusiveDownloadRunning()) return false;
  CZRegistryUpgradeSettings settings;
  return IsUpgradeCheckDue(settings, kZUpgradeRuleWindows);
}

void CZWebBrowserNP::SetKeyboardFocus(bool bTake) {
  if (!m_hPluginWindow) return;
  if (bTake) {
    SetFocus(m_hPluginWindow);
    return;
  }
  HWND hFocus = GetFocus();
  if (hFocus && TopAncestor(hFocus) == TopAncestor(m_hPluginWindow)) SetFocus(m_hPluginWindow);
}

// ---- The viewer owner ----

void CZWebBrowserNP::SetMouseCapture(bool bCapture) {
  if (m_bWindowless || !m_hPluginWindow) return;
  if (bCapture)
    SetCapture(m_hPluginWindow);
  else
    ReleaseCapture();
}

void CZWebBrowserNP::InvalidateView(const SZWindowRect* pRect, bool bNow) {
  NPP instance = GetInstance();
  if (!instance) return;
  NPRect rect = {0, 0, 0, 0};
  if (pRect) {
    rect.top = NonNegative(pRect->m_nTop);
    rect.left = NonNegative(pRect->m_nLeft);
    rect.bottom = NonNegative(pRect->m_nBottom);
    rect.right = NonNegative(pRect->m_nRight);
  } else if (m_Window.window) {
    rect.bottom = NonNegative(static_cast<int32_t>(m_Window.height));
    rect.right = NonNegative(static_cast<int32_t>(m_Window.width));
  }
  NPN_InvalidateRect(instance, &rect);
  if (bNow) NPN_ForceRedraw(instance);
}

void CZWebBrowserNP::GetViewScreenRect(SZWindowRect& out) {
  if (!m_bWindowless) {
    RECT r = {0, 0, 0, 0};
    if (m_hPluginWindow) GetWindowRect(m_hPluginWindow, &r);
    out = ToWindowRect(r);
    return;
  }
  GetViewRect(out);
  POINT origin = {0, 0};
  if (m_hTopWindow) ClientToScreen(m_hTopWindow, &origin);
  const int32_t dx = origin.x + m_Window.x, dy = origin.y + m_Window.y;
  out.m_nLeft = static_cast<int16_t>(out.m_nLeft + dx);
  out.m_nRight = static_cast<int16_t>(out.m_nRight + dx);
  out.m_nTop = static_cast<int16_t>(out.m_nTop + dy);
  out.m_nBottom = static_cast<int16_t>(out.m_nBottom + dy);
}

void CZWebBrowserNP::GetViewRect(SZWindowRect& out) {
  RECT r = {0, 0, 0, 0};
  if (!m_bWindowless) {
    if (m_hPluginWindow) GetClientRect(m_hPluginWindow, &r);
  } else {
    r.right = static_cast<LONG>(m_Window.width);
    r.bottom = static_cast<LONG>(m_Window.height);
  }
  out = ToWindowRect(r);
}

int CZWebBrowserNP::GetCursorPosition(int16_t& x, int16_t& y) {
  POINT p = {0, 0};
  GetCursorPos(&p);
  if (!m_bWindowless) {
    HWND hwnd = m_hPluginWindow;
    if (hwnd) ScreenToClient(hwnd, &p);
  } else {
    if (m_hTopWindow) ScreenToClient(m_hTopWindow, &p);
    p.x -= m_Window.x;
    p.y -= m_Window.y;
  }
  x = static_cast<int16_t>(p.x);
  y = static_cast<int16_t>(p.y);
  return kZOk;
}

// ---- Out of memory ----

void CZWebBrowserNP::OnOutOfMemory() {
  CZWebBrowserNPBase::OnOutOfMemory();
  if (IsPlaying() && GetFramework()) GetFramework()->SuspendTimer();
  // The alert's own messages come back here: they go to the browser's procedure now.
  ZAlert(kZAlertError, kOutOfMemoryText, kAlertTitle);
}

LRESULT CALLBACK ZPluginWindowProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CZWebBrowserNP* pPlayer = static_cast<CZWebBrowserNP*>(GetPropA(hwnd, CZWebBrowserNP::kWindowProperty));
  if (!pPlayer) return 0;
  // Kept first: the player may be torn down inside the message.
  WNDPROC pSaved = pPlayer->GetSavedWindowProc();
  bool bHandled = true;
  LRESULT nResult = 0;
  {
    CZWebBrowserNPBase::CZCallScope scope(pPlayer);
    try {
      nResult = pPlayer->HandleWindowMessage(nMessage, wParam, lParam, &bHandled);
    } catch (...) {
      // Nothing may unwind into the system's dispatcher.
      pPlayer->OnOutOfMemory();
      return 0;
    }
  }
  if (bHandled) return nResult;
  return pSaved ? CallWindowProcA(pSaved, hwnd, nMessage, wParam, lParam)
                : DefWindowProcA(hwnd, nMessage, wParam, lParam);
}
