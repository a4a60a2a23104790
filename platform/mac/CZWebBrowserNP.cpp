/*
 * Runs one embedded element between the browser and the 3D viewer. The constructor settles the
 * drawing and event models, which later choose the branch taken in nearly every step. SetWindow
 * keeps a copy of the browser's window, and the first draw event supplies the context or port and
 * attaches the viewer. Drawing, and any work that needs a place to draw, runs between BeginDrawing
 * and EndDrawing. Input is repacked into the engine's event structures and handed to the
 * framework's event manager. Teardown drops the window, context, port and layer together.
 */
#include "CZWebBrowserNP.h"

#include <algorithm>
#include <cstring>

#include "CZArguments.h"
#include "CZCAOpenGLLayer.h"
#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZMacUpgradeSettings.h"
#include "CZRealTimeTimer.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "IZGLContextProvider.h"
#include "SZMacEvents.h"
#include "ZMacKeys.h"
#include "ZNPBrowserCalls.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

namespace {

const char* const kOutOfMemoryText =
    "The Quarvel 3D Viewer has run out of memory.&&Please increase the memory allocation for your browser "
    "or close other applications and try again.";

// When the browser cannot answer, the result is false and the caller's value is not touched, so
// the caller's default stands.
bool AskBool(NPP instance, NPNVariable nVariable, uint8_t* pAnswer) {
  NPBool bValue = 0;
  if (NPN_GetValue(instance, nVariable, &bValue) != NPERR_NO_ERROR) return false;
  *pAnswer = bValue ? 1 : 0;
  return true;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// move the point to the other side.
int16_t Clamp16(int32_t n) {
  return static_cast<int16_t>(std::max<int32_t>(-32768, std::min<int32_t>(32767, n)));
}

}  // namespace

CZWebBrowserNP::CZWebBrowserNP(NPP instance, uint16_t nMode, const CZArguments* pArguments)
    : CZWebBrowserNPBase(instance, nMode) {
  std::memset(&m_Window, 0, sizeof m_Window);
  // The drawing model: set only when the browser answers the Core Graphics question.
  AskBool(instance, NPNVsupportsCoreAnimationBool, &m_nCoreAnimation);
  m_nCoreGraphics = 0;
  if (AskBool(instance, NPNVsupportsCoreGraphicsBool, &m_nCoreGraphics)) {
    // Core Animation wins over Core Graphics, and QuickDraw is the fallback. If the Core Graphics
    // question gets no answer at all, the model stays QuickDraw even when Core Animation was
    // reported.
    m_nDrawingModel = m_nCoreAnimation  ? NPDrawingModelCoreAnimation
                      : m_nCoreGraphics ? NPDrawingModelCoreGraphics
                                        : NPDrawingModelQuickDraw;
    NPN_SetValue(instance, NPPVpluginDrawingModel, reinterpret_cast<void*>(intptr_t(m_nDrawingModel)));
  }
  m_nCocoa = 0;
  uint8_t nCocoa = 0;
  // Without an answer no event model is set and m_nCocoa stays 0, so HandleEvent reads events as
  // Carbon records.
  if (AskBool(instance, NPNVsupportsCocoaBool, &nCocoa)) {
    m_nCocoa = nCocoa;
    NPN_SetValue(instance, NPPVpluginEventModel,
                 reinterpret_cast<void*>(intptr_t(nCocoa ? NPEventModelCocoa : NPEventModelCarbon)));
  }
  if (pArguments) ZApplyEmbedArguments(*pArguments, this, &m_bWindowless);
}

CZWebBrowserNP::~CZWebBrowserNP() {
  if (m_pRootLayer) m_pRootLayer->Release();
}

int CZWebBrowserNP::Initialize() {
  if (GetFramework()) return kZFail;
  CreateFramework();
  CZFramework* pFramework = GetFramework();
  if (!pFramework) return kZFail;
  // A framework without an event manager still counts as success; the event handlers then refuse
  // input but go on drawing.
  if (pFramework->GetEventMgr()) pFramework->GetEventMgr()->SetMacKeyTranslator(&ZTranslateMacKey);
  return kZOk;
}

void CZWebBrowserNP::Teardown() {
  // The base class runs first, while the window copy, context and root layer are still in place;
  // they are cleared after it.
  CZWebBrowserNPBase::Teardown();
  m_bHasWindow = false;
  std::memset(&m_Window, 0, sizeof m_Window);
  m_Context = nullptr;
  if (m_pRootLayer) {
    m_pRootLayer->Release();
    m_pRootLayer = nullptr;
  }
  m_BrowserWindow = nullptr;
  m_Port = nullptr;
  m_bViewerAttached = false;
}

void CZWebBrowserNP::OnOutOfMemory() {
  CZWebBrowserNPBase::OnOutOfMemory();
  CZFramework* pFramework = GetFramework();
  // The frame timer is stopped before the alert, which runs modally, so that frames do not go on
  // ticking behind it.
  if (IsPlaying() && pFramework && pFramework->GetScheduler())
    pFramework->GetScheduler()->SetTimerInterval(CZRealTimeTimer::kStopped);
  ZAlert(kZAlertError, kOutOfMemoryText, kZProductName);
}

// ---- Windows ----

void CZWebBrowserNP::SetWindow(const NPWindow* pWindow) {
  // With Cocoa events a null window handle is normal, so there just a null pWindow means that the
  // window is gone.
  if (!pWindow || (!IsCocoa() && !pWindow->window)) {
    // The browser took the window away: the player stops for good.
    if (GetViewer()) Teardown();
    return;
  }
  if (IsCoreAnimation() && m_pRootLayer)
    m_pRootLayer->SetFrame({{0, 0}, {double(pWindow->width), double(pWindow->height)}});
  // The size is compared with the previous copy, so this must come before m_Window is overwritten.
  // A repeated 640 by 480 causes no resize, and a zero width or height is not passed to the
  // viewer, though the copy below keeps it.
  if (m_bViewerAttached && GetViewer() && pWindow->width != 0 && pWindow->height != 0 &&
      (pWindow->width != m_Window.width || pWindow->height != m_Window.height))
    GetViewer()->Resize(int32_t(pWindow->width), int32_t(pWindow->height));
  m_Window = *pWindow;
  m_bHasWindow = true;
}

CZMacLayer* CZWebBrowserNP::GetCoreAnimationLayer() {
  // Until something asks for this layer, BeginDrawing fails in the Core Animation model and
  // AttachViewer has no tree to add its layer to.
  if (!m_pRootLayer) m_pRootLayer = new CZMacLayer();
  return m_pRootLayer;
}

bool CZWebBrowserNP::GlobalToLocal(int16_t& x, int16_t& y) {
  if (!m_bHasWindow || !m_Window.window || !m_BrowserWindow) return false;
  Rect bounds = {0, 0, 0, 0};
  GetWindowBounds(m_BrowserWindow, kWindowStructureRgn, &bounds);
  // Takes off the window's corner on the screen and then the element's offset in the window: with
  // bounds.left 100 and m_Window.x 20, a global x of 150 becomes 30. The bounds are those of the
  // structure region, title bar included, so the element's offset has to count from the same
  // corner.
  x = Clamp16(int32_t(x) - bounds.left - m_Window.x);
  y = Clamp16(int32_t(y) - bounds.top - m_Window.y);
  return true;
}

void CZWebBrowserNP::LocalToGlobal(int16_t& x, int16_t& y) {
  if (!m_bHasWindow || !m_Window.window || !m_BrowserWindow) return;
  Rect bounds = {0, 0, 0, 0};
  GetWindowBounds(m_BrowserWindow, kWindowStructureRgn, &bounds);
  // The exact reverse of GlobalToLocal, short of clamping: 30 goes back to 150 with the same
  // window. Without a window the point is left unchanged.
  x = Clamp16(int32_t(x) + bounds.left + m_Window.x);
  y = Clamp16(int32_t(y) + bounds.top + m_Window.y);
}

// ---- Drawing ----

bool CZWebBrowserNP::BeginDrawing() {
  // With Carbon events the browser window is learned from the first update event, so nothing can
  // be drawn before it. Cocoa events never supply one.
  if (!m_BrowserWindow && !IsCocoa()) return false;
  // For Core Animation and Core Graphics this is just a test for a target; nothing is opened, and
  // EndDrawing does nothing for them.
  if (!IsQuickDraw()) return IsCoreAnimation() ? m_pRootLayer != nullptr : m_Context != nullptr;
  // Nested calls share the context opened by the outermost one. Each successful call needs its own
  // EndDrawing, or the port stays open.
  if (m_nDrawingNesting++ > 0) return true;
  CGContextRef context = nullptr;
  if (!m_Port || QDBeginCGContext(m_Port, &context) != noErr || !context) {
    // The count was already raised; back at 0, the next call tries to open the port again instead
    // of taking it for open.
    m_nDrawingNesting = 0;
    return false;
  }
  m_Context = context;
  CGContextSaveGState(m_Context);
  Rect bounds = {0, 0, 0, 0};
  GetPortBounds(m_Port, &bounds);
  RgnHandle clip = NewRgn();
  GetPortClipRegion(m_Port, clip);
  ClipCGContextToRegion(m_Context, &bounds, clip);
  DisposeRgn(clip);
  // QuickDraw counts y downwards and Core Graphics upwards. Moving by the port's height and then
  // negating y makes them agree: in a port 480 high, y 10 lands at 480 - 10 = 470 from the bottom.
  CGContextTranslateCTM(m_Context, 0, double(bounds.bottom - bounds.top));
  CGContextScaleCTM(m_Context, 1, -1);
  return true;
}

void CZWebBrowserNP::EndDrawing() {
  if (!IsQuickDraw() || !m_Context || m_nDrawingNesting <= 0) return;
  if (--m_nDrawingNesting > 0) return;
  // Undoes the clip and the flip of BeginDrawing while the context is still open, then flushes the
  // drawing before the port is given back.
  CGContextRestoreGState(m_Context);
  CGContextSynchronize(m_Context);
  QDEndCGContext(m_Port, &m_Context);
  m_Context = nullptr;
}

void CZWebBrowserNP::DrawFrame() {
  CZViewer3D* pViewer = GetViewer();
  if (!m_bViewerAttached || !pViewer) return;
  // The view starts at 0, 0 and has the size of the browser's clip, not of the whole element: a
  // clip from top 10 to bottom 310 and left 0 to right 400 gives a bottom of 300 and a right of
  // 400.
  m_ViewRect = {0, 0, int16_t(m_Window.clipRect.bottom - m_Window.clipRect.top),
                int16_t(m_Window.clipRect.right - m_Window.clipRect.left)};
  // The port copies its frame into the bitmap behind the drawing context.
  SZGLHostSurface surface;
  // The data pointer is null when the context is not a bitmap context; pHost is then null, and the
  // windowless branch skips its blit.
  surface.m_pPixels = static_cast<uint8_t*>(CGBitmapContextGetData(m_Context));
  surface.m_nWidth = int32_t(CGBitmapContextGetWidth(m_Context));
  surface.m_nHeight = int32_t(CGBitmapContextGetHeight(m_Context));
  surface.m_nRowBytes = int32_t(CGBitmapContextGetBytesPerRow(m_Context));
  void* pHost = surface.m_pPixels ? &surface : nullptr;
  CZFramework* pFramework = GetFramework();
  const bool bHostMode = pFramework && pFramework->IsHostMode();
  const bool bHostEvents = pFramework && pFramework->IsHostEventHookActive();
  if (m_bWindowless) {
    // The frame is drawn in the port, then blitted into the context at the window's
    // place; a place outside the bitmap shows nothing.
    pViewer->DrawFrame(bHostMode, bHostEvents, nullptr, nullptr);
    if (!pHost || m_Window.x < 0 || m_Window.y < 0 || m_Window.x >= surface.m_nWidth ||
        m_Window.y >= surface.m_nHeight)
      return;
    SZGLHostSurface place = surface;
    // Moves the start to the element's first pixel, at four bytes a pixel: with x 10, y 2 and 4096
    // bytes a row, that is 8192 + 40 = 8232 bytes in. Width and height shrink by the same offset,
    // so that the surface still ends at the bitmap's edge.
    place.m_pPixels += size_t(m_Window.y) * size_t(surface.m_nRowBytes) + size_t(m_Window.x) * 4u;
    place.m_nWidth -= m_Window.x;
    place.m_nHeight -= m_Window.y;
    pViewer->PaintWindowless(&place, m_ViewRect);
  } else {
    pViewer->DrawFrame(bHostMode, bHostEvents, pHost, &m_ViewRect);
  }
}

void CZWebBrowserNP::Paint() {
  // EndDrawing is reached just after a successful BeginDrawing, which keeps the nesting count
  // balanced.
  if (IsOutOfMemory() || !BeginDrawing()) return;
  DrawFrame();
  EndDrawing();
}

// ---- Events ----

bool CZWebBrowserNP::HandleEvent(void* pEvent) {
  if (!pEvent) return false;
  return IsCocoa() ? HandleCocoaEvent(*static_cast<const NPCocoaEvent*>(pEvent))
                   : HandleCarbonEvent(*static_cast<const ZNPCarbonEvent*>(pEvent));
}

// Update events bind the drawing target, attach the viewer and draw, and answer false. Other
// events except null ones go to the event manager with the point in the element's coordinates, and
// its answer is returned.
bool CZWebBrowserNP::HandleCarbonEvent(const ZNPCarbonEvent& event) {
  if (IsOutOfMemory()) return false;
  // QuickTime needs regular calls to keep movies running, so this stands before the return for
  // null events, which then serve as its idle time.
  MoviesTask(nullptr, 0);
  if (event.what == ZNPCarbonNullEvent) return false;
  if (event.what == ZNPCarbonUpdateEvt) {
    // The first update event that brings a context or port fixes it together with the browser
    // window. After that, an update for another context or port is ignored, so the target cannot
    // change until Teardown clears it.
    const bool bKnown = m_BrowserWindow != nullptr;
    if (m_bHasWindow && m_Window.window) {
      if (!IsQuickDraw()) {
        const NP_CGContext* pCG = static_cast<const NP_CGContext*>(m_Window.window);
        CGContextRef context = static_cast<CGContextRef>(pCG->context);
        if (bKnown && context != m_Context) return false;
        if (!bKnown && context != m_Context) {
          m_Context = context;
          m_BrowserWindow = static_cast<WindowRef>(pCG->window);
        }
      } else {
        const NP_Port* pPort = static_cast<const NP_Port*>(m_Window.window);
        CGrafPtr port = static_cast<CGrafPtr>(pPort->port);
        if (bKnown && port != m_Port) return false;
        if (!bKnown && port != m_Port) {
          m_Port = port;
          // A QuickDraw port record names no window, unlike the Core Graphics one, so the window
          // is looked up from the port.
          m_BrowserWindow = GetWindowFromPort(port);
        }
      }
    }
    // Attaching waits for an update event because AttachViewer needs a drawing target. If it
    // fails, the next update tries again.
    if (GetViewer() && !m_bViewerAttached) AttachViewer();
    if (BeginDrawing()) {
      int16_t x = event.where.h, y = event.where.v;
      GlobalToLocal(x, y);
      DrawFrame();
      EndDrawing();
    }
    return false;
  }
  CZFramework* pFramework = GetFramework();
  if (!pFramework || !pFramework->GetEventMgr() || !BeginDrawing()) return false;
  int16_t x = event.where.h, y = event.where.v;
  // BeginDrawing has just shown that a browser window is known. If the conversion still refuses,
  // the point goes on in global coordinates.
  GlobalToLocal(x, y);
  EndDrawing();
  SZMacCarbonEvent mac;
  mac.m_nWhat = int16_t(event.what);
  mac.m_nMessage = uint32_t(event.message);
  mac.m_nWhen = event.when;
  mac.m_nWhereV = y;
  mac.m_nWhereH = x;
  mac.m_nModifiers = event.modifiers;
  return pFramework->GetEventMgr()->OnCarbonEvent(mac);
}

bool CZWebBrowserNP::HandleCocoaEvent(const NPCocoaEvent& event) {
  if (IsOutOfMemory()) return false;
  if (event.type == NPCocoaEventDrawRect) {
    CGContextRef context = static_cast<CGContextRef>(event.data.draw.context);
    // Unlike a Carbon update, a draw with a different context is accepted and replaces the old
    // one. The viewer is attached while no context was held before, right after the new one is
    // stored.
    if (m_Context) {
      if (context != m_Context) m_Context = context;
    } else {
      m_Context = context;
      if (GetViewer() && !m_bViewerAttached) AttachViewer();
    }
    if (!BeginDrawing()) return false;
    DrawFrame();
    EndDrawing();
    return true;
  }
  CZFramework* pFramework = GetFramework();
  // The pair is used as a test that a drawing target exists. No conversion follows, since Cocoa
  // mouse events already carry positions relative to the element.
  if (!pFramework || !pFramework->GetEventMgr() || !BeginDrawing()) return false;
  EndDrawing();
  SZMacCocoaEvent mac;
  // Cleared first, since just one of the key and mouse parts is filled below.
  std::memset(&mac, 0, sizeof mac);
  mac.m_nType = uint32_t(event.type);
  mac.m_nVersion = event.version;
  if (event.type == kZCocoaKeyDown || event.type == kZCocoaKeyUp) {
    mac.m_Key.m_nModifierFlags = event.data.key.modifierFlags;
    mac.m_Key.m_szCharacters = event.data.key.characters;
    mac.m_Key.m_szCharactersIgnoringModifiers = event.data.key.charactersIgnoringModifiers;
    mac.m_Key.m_bIsARepeat = event.data.key.isARepeat != 0;
    mac.m_Key.m_nKeyCode = event.data.key.keyCode;
  } else {
    mac.m_Mouse.m_nModifierFlags = event.data.mouse.modifierFlags;
    mac.m_Mouse.m_fPluginX = event.data.mouse.pluginX;
    mac.m_Mouse.m_fPluginY = event.data.mouse.pluginY;
    mac.m_Mouse.m_nButtonNumber = event.data.mouse.buttonNumber;
    mac.m_Mouse.m_nClickCount = event.data.mouse.clickCount;
    mac.m_Mouse.m_fDeltaX = event.data.mouse.deltaX;
    mac.m_Mouse.m_fDeltaY = event.data.mouse.deltaY;
    mac.m_Mouse.m_fDeltaZ = event.data.mouse.deltaZ;
  }
  return pFramework->GetEventMgr()->OnCocoaEvent(mac);
}

// ---- The viewer ----

template <class F>
void CZWebBrowserNP::ForEachOpenGLLayer(F&& f) {
  if (!m_pRootLayer) return;
  // What a step does to the tree does not disturb the walk.
  std::vector<CZMacLayer*> layers = m_pRootLayer->CopySublayers();
  for (CZMacLayer* pLayer : layers)
    if (pLayer->IsOpenGLLayer()) f(pLayer);
  // The copied list holds a reference to each layer until here, so a layer that f takes out of the
  // tree stays valid during the walk.
  for (CZMacLayer* pLayer : layers) pLayer->Release();
}

// Gives the viewer a windowless port or a window, with an OpenGL layer under the root layer in the
// Core Animation model. It needs a viewer and at least one of browser window, context and root
// layer.
int CZWebBrowserNP::AttachViewer() {
  CZViewer3D* pViewer = GetViewer();
  if (!pViewer) return kZFail;
  if (!m_BrowserWindow && !m_Context && !m_pRootLayer) return kZFail;
  // This answers success although nothing was attached, so callers have to look at
  // IsViewerAttached and not at the result.
  if (!BeginDrawing()) return kZOk;
  int nStatus;
  const int32_t nWidth = int32_t(m_Window.width), nHeight = int32_t(m_Window.height);
  if (m_bWindowless) {
    nStatus = pViewer->CreateWindowlessPort(this, nWidth, nHeight, 0);
  } else {
    CZCAOpenGLLayer* pLayer = nullptr;
    if (IsCoreAnimation() && m_pRootLayer) {
      pLayer = new CZCAOpenGLLayer();
      pLayer->SetPlugin(this);
      // A layer is placed by its centre: for 640 by 480 the position is 320, 240, which puts its
      // corner at the root layer's origin.
      pLayer->SetPosition({nWidth / 2.0, nHeight / 2.0});
      pLayer->SetBounds({{0, 0}, {double(nWidth), double(nHeight)}});
      pLayer->SetAutoresizingMask(kCALayerWidthSizable | kCALayerHeightSizable);
      // The layer redraws when it is marked for display, as InvalidateView does, and not
      // continuously by itself.
      pLayer->SetAsynchronous(false);
      pLayer->SetOpaque(false);
      m_pRootLayer->AddSublayer(pLayer);
      pLayer->Release();  // the root layer holds it
    }
    nStatus = pViewer->AttachWindow(this, pLayer, nWidth, nHeight, false, IsHardwareAccel(),
                                    GetMinHWAASamples(), GetMaxHWAASamples());
  }
  // Closed before the status is examined, so a failed attach does not leave the port open.
  EndDrawing();
  if (nStatus < 0) return nStatus;
  TakeAttachedViewerRates(pViewer);
  m_bViewerAttached = true;
  return nStatus;
}

// Reverses AttachViewer but keeps the root layer, so the viewer can be attached again later. The
// viewer lets go of its window before the OpenGL layers leave the tree.
void CZWebBrowserNP::DetachViewer() {
  CZViewer3D* pViewer = GetViewer();
  if (!m_bViewerAttached || !pViewer) return;
  if (m_bWindowless) {
    pViewer->ReleasePort();
  } else {
    pViewer->DetachWindow();
    if (IsCoreAnimation()) ForEachOpenGLLayer([](CZMacLayer* pLayer) { pLayer->RemoveFromSuperlayer(); });
  }
  m_bViewerAttached = false;
}

bool CZWebBrowserNP::CheckForUpgrade() {
  // While an exclusive download runs the answer is no, and the settings are not read.
  if (IsExclusiveDownloadRunning()) return false;
  CZMacUpgradeSettings settings;
  return IsUpgradeCheckDue(settings, kZUpgradeRuleMac);
}

void CZWebBrowserNP::InvalidateView(const SZWindowRect* pRect, bool bNow) {
  NPRect rect = {0, 0, 0, 0};
  if (pRect) {
    // NPRect is unsigned, so negative edges are cut to 0; a top of -5 would otherwise turn into
    // 65531.
    rect = {uint16_t(std::max<int16_t>(0, pRect->m_nTop)), uint16_t(std::max<int16_t>(0, pRect->m_nLeft)),
            uint16_t(std::max<int16_t>(0, pRect->m_nBottom)),
            uint16_t(std::max<int16_t>(0, pRect->m_nRight))};
  } else if (m_bHasWindow && m_Window.window) {
    rect = {0, 0, uint16_t(m_Window.height), uint16_t(m_Window.width)};
  }
  // Core Animation layers are marked one by one and the rectangle is not used; the other models
  // pass it to the browser.
  if (IsCoreAnimation())
    ForEachOpenGLLayer([](CZMacLayer* pLayer) { pLayer->SetNeedsDisplay(); });
  else
    NPN_InvalidateRect(GetInstance(), &rect);
  if (bNow) NPN_ForceRedraw(GetInstance());
}

void CZWebBrowserNP::GetViewScreenRect(SZWindowRect& out) {
  // When there is no drawing target the caller's rectangle keeps its old contents.
  if (!BeginDrawing()) return;
  int16_t x = 0, y = 0;
  // The element's origin in global coordinates is the shift for all four edges: at x 120, a view
  // from 0 to 400 covers 120 to 520.
  LocalToGlobal(x, y);
  out = {int16_t(m_ViewRect.m_nTop + y), int16_t(m_ViewRect.m_nLeft + x), int16_t(m_ViewRect.m_nBottom + y),
         int16_t(m_ViewRect.m_nRight + x)};
  EndDrawing();
}

int CZWebBrowserNP::GetCursorPosition(int16_t& x, int16_t& y) {
  // Set first, so a caller that overlooks a failure reads 0, 0.
  x = y = 0;
  if (IsCocoa()) {
    CGPoint global = {0, 0};
    HIGetMousePosition(kHICoordSpaceScreenPixel, nullptr, &global);
    double fX = 0, fY = 0;
    // The wrapper answers false when the browser's table does not reach the call.
    if (!NPN_ConvertPoint(GetInstance(), global.x, global.y, NPCoordinateSpaceFlippedScreen, &fX, &fY,
                          NPCoordinateSpacePlugin))
      return kZFail;
    x = Clamp16(int32_t(fX));
    y = Clamp16(int32_t(fY));
    return kZOk;
  }
  if (!BeginDrawing()) return kZFail;
  if (!IsQuickDraw()) {
    CGPoint inWindow = {0, 0};
    HIGetMousePosition(kHICoordSpaceWindow, m_BrowserWindow, &inWindow);
    // The mouse position is already relative to the window, so just the element's offset is taken
    // off; GlobalToLocal would subtract the window's corner a second time.
    x = Clamp16(int32_t(inWindow.x) - m_Window.x);
    y = Clamp16(int32_t(inWindow.y) - m_Window.y);
  } else {
    Point global = {0, 0};
    GetGlobalMouse(&global);
    x = global.h;
    y = global.v;
    GlobalToLocal(x, y);
  }
  EndDrawing();
  return kZOk;
}
