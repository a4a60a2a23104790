// The Windows player of one embedded element: it keeps the browser's window record,
// subclasses the plug-in's child window so that paint, size and input reach the
// player, paints the 3D frame (or a placeholder and the logo while no scene runs),
// prints, and does the viewer owner's work with USER and GDI. Window-less elements
// get their messages through the browser's event callback instead.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CZWebBrowserNPBase.h"

class CZArguments;
class CZViewerInteractionHost;

class CZWebBrowserNP : public CZWebBrowserNPBase {
 public:
  // The window property that finds the player from its window.
  static constexpr const char* kWindowProperty = "QuarvelPlayer";
  static constexpr const char* kOutOfMemoryText =
      "The Quarvel 3D Viewer has run out of memory.&&Please increase the memory allocation for your browser "
      "or "
      "close other applications and try again.";
  static constexpr const char* kAlertTitle = "Quarvel 3D Viewer";
  // The largest side a windowed element is rendered at for printing.
  static constexpr int32_t kMaxPrintSide = 512;

  // The embed settings apply now; the arguments are not kept.
  CZWebBrowserNP(NPP instance, uint16_t nMode, const CZArguments* pArguments);

  // The browser's top window, then the framework: 7, or -1 when one exists already.
  int Initialize();
  void Teardown() override;
  // NPP_SetWindow's body.
  void SubclassWindow(const NPWindow* pWindow);
  // handled is false when the browser's own procedure should have the message.
  LRESULT HandleWindowMessage(UINT nMessage, WPARAM wParam, LPARAM lParam, bool* pHandled);
  void Paint();
  void PaintPlaceholder(HWND hwnd, HDC hdc);
  void PrintToDC(HDC hdc, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight);
  void OnOutOfMemory() override;

  // IZWebBrowser.
  void SetKeyboardFocus(bool bTake) override;
  int AttachViewer() override;
  void DetachViewer() override;
  bool CheckForUpgrade() override;

  // IZViewer3DOwner.
  void SetMouseCapture(bool bCapture) override;
  void InvalidateView(const SZWindowRect* pRect, bool bNow) override;
  void GetViewScreenRect(SZWindowRect& out) override;
  void GetViewRect(SZWindowRect& out) override;
  int GetCursorPosition(int16_t& x, int16_t& y) override;

  bool IsWindowless() const { return m_bWindowless; }
  bool IsViewerAttached() const { return m_bViewerAttached; }
  HWND GetPluginWindow() const { return m_hPluginWindow; }
  HWND GetTopWindow() const { return m_hTopWindow; }
  const NPWindow& GetWindowRecord() const { return m_Window; }
  WNDPROC GetSavedWindowProc() const { return m_pSavedWindowProc; }

 protected:
  ~CZWebBrowserNP() override;

 private:
  // A windowed port that draws into memory surfaces (no window drawables): a frame of
  // the dirty rectangle (client coordinates) drawn and copied into hdc.
  bool DrawFrameThroughSurface(HDC hdc, const RECT& dirty);
  void RestoreWindow();

  NPWindow m_Window;
  bool m_bWindowless = false;
  bool m_bViewerAttached = false;
  HWND m_hPluginWindow = nullptr;
  WNDPROC m_pSavedWindowProc = nullptr;
  bool m_bClassStyleSaved = false;
  LONG_PTR m_nSavedClassStyle = 0;
  HWND m_hTopWindow = nullptr;
  // Picking and redraw requests of the framework's input, while a viewer is attached.
  CZViewerInteractionHost* m_pInteractionHost = nullptr;
};

// The subclassed window's procedure: the player's messages, the rest to the procedure
// the window had. A failed allocation inside goes to the out-of-memory path and answers 0.
LRESULT CALLBACK ZPluginWindowProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

// The logo (bitmap 402 of the module, 128 x 25) at the bottom left of the client area,
// on a strip of 0xF2F2F2; nothing without the bitmap.
void ZDrawLogo(HWND hwnd, HDC hdc);
constexpr int kZLogoBitmapID = 402;
constexpr int32_t kZLogoWidth = 128;
constexpr int32_t kZLogoHeight = 25;
constexpr COLORREF kZLogoStripColor = RGB(0xF2, 0xF2, 0xF2);

// The bitmap a windowed element is printed through: the target shrunk by 0.9 (both
// sides together) until neither side exceeds nMaxSide, then + 0.1 and truncated.
void ZPrintBitmapSize(int32_t nWidth, int32_t nHeight, int32_t nMaxSide, int32_t* pWidth, int32_t* pHeight);

// Renders the viewer's current view offscreen and draws it into (0, 0, width, height)
// of hdc; the render status, or -1.
int ZRenderViewerToDC(CZViewer3D* pViewer, HDC hdc, int32_t nWidth, int32_t nHeight, bool bHostMode);
