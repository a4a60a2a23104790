// The Mac player of one embedded element: negotiates the drawing and event models
// with the browser, hosts the 3D viewer in a Core Animation layer, a Core Graphics
// context or a QuickDraw port, turns the browser's events into draws and engine input,
// and answers the viewer's questions about its view.
#pragma once

#include <cstdint>

#include "CZWebBrowserNPBase.h"
#include "ZMacFrameworks.h"

class CZArguments;
class CZCAOpenGLLayer;

class CZWebBrowserNP : public CZWebBrowserNPBase {
 public:
  // Negotiates the models and applies the embed arguments (null: none).
  CZWebBrowserNP(NPP instance, uint16_t nMode, const CZArguments* pArguments);

  // The framework, made once: 7, or -1 when one exists.
  int Initialize();
  void Teardown() override;
  void OnOutOfMemory() override;

  void SetWindow(const NPWindow* pWindow);
  bool HandleEvent(void* pEvent);
  bool BeginDrawing();
  void EndDrawing();
  void DrawFrame();
  void Paint();
  // Browser-window coordinates to the element's and back; GlobalToLocal answers false
  // without a browser window.
  bool GlobalToLocal(int16_t& x, int16_t& y);
  void LocalToGlobal(int16_t& x, int16_t& y);
  // The root layer, made once and kept (the browser retains what it takes).
  CZMacLayer* GetCoreAnimationLayer();

  // IZWebBrowser
  void SetKeyboardFocus(bool) override {}
  int AttachViewer() override;
  void DetachViewer() override;
  bool CheckForUpgrade() override;
  // IZViewer3DOwner
  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect* pRect, bool bNow) override;
  void GetViewScreenRect(SZWindowRect& out) override;
  void GetViewRect(SZWindowRect& out) override { out = m_ViewRect; }
  int GetCursorPosition(int16_t& x, int16_t& y) override;

  int32_t GetDrawingModel() const { return m_nDrawingModel; }
  bool SupportsCoreGraphics() const { return m_nCoreGraphics != 0; }
  bool SupportsCoreAnimation() const { return m_nCoreAnimation != 0; }
  bool IsCocoa() const { return m_nCocoa != 0; }
  bool IsWindowless() const { return m_bWindowless; }
  bool IsViewerAttached() const { return m_bViewerAttached; }
  bool HasWindowCopy() const { return m_bHasWindow; }
  const NPWindow& GetWindowCopy() const { return m_Window; }
  CGContextRef GetDrawingContext() const { return m_Context; }
  CGrafPtr GetPort() const { return m_Port; }
  WindowRef GetBrowserWindow() const { return m_BrowserWindow; }
  int32_t GetDrawingNesting() const { return m_nDrawingNesting; }

 protected:
  ~CZWebBrowserNP() override;

 private:
  bool IsCoreAnimation() const { return m_nDrawingModel == NPDrawingModelCoreAnimation; }
  bool IsQuickDraw() const { return m_nDrawingModel == NPDrawingModelQuickDraw; }
  bool HandleCarbonEvent(const ZNPCarbonEvent& event);
  bool HandleCocoaEvent(const NPCocoaEvent& event);
  // Every OpenGL layer among the root layer's sublayers, over a copy of the list.
  template <class F>
  void ForEachOpenGLLayer(F&& f);

  bool m_bHasWindow = false;
  NPWindow m_Window;
  bool m_bWindowless = false;
  bool m_bViewerAttached = false;
  uint8_t m_nCoreGraphics = 0;
  uint8_t m_nCoreAnimation = 0;
  uint8_t m_nCocoa = 0;
  int32_t m_nDrawingModel = NPDrawingModelQuickDraw;  // the model the browser was told
  CGContextRef m_Context = nullptr;
  SZWindowRect m_ViewRect = {0, 0, 0, 0};
  CZMacLayer* m_pRootLayer = nullptr;  // one reference of ours
  WindowRef m_BrowserWindow = nullptr;
  CGrafPtr m_Port = nullptr;
  int32_t m_nDrawingNesting = 0;
};
