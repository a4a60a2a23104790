/*
 * Translates window messages into calls on a framework's event manager and mouse state.
 * ZOnWindowMessage first turns away messages the framework should not act on now, then gathers the
 * managers, the primary viewer and its clip rectangle in an SInput and runs Translate on it. For
 * button, move and wheel messages the mouse state is brought up to date before the event manager
 * is asked, so handlers see the current position.
 */
#include "ZOnWindowMessage.h"

#include <windowsx.h>

#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZViewer3D.h"
#include "IZViewer3DOwner.h"
#include "IZViewerMgr.h"
#include "IZWebIntegrationMgr.h"
#include "ZOutOfMemory.h"

namespace {

// Button numbers shared by the mouse state and the event manager.
constexpr int kLeft = 0;
constexpr int kMiddle = 1;
constexpr int kRight = 2;

// Null when the viewer is not a CZViewer3D or has no port; callers then fall back to the message's
// own window or coordinates.
HWND HostWindowOf(CZViewer* pViewer) {
  CZViewer3D* pViewer3D = ZKindCast<CZViewer3D>(pViewer);
  IZGraphPort3D* pPort = pViewer3D ? pViewer3D->GetPort() : nullptr;
  return pPort ? static_cast<HWND>(pPort->GetHostWindow()) : nullptr;
}

// What one message needs, built afresh for each. The pointers are borrowed; the mouse state and
// the viewer may be null, the event manager may not.
struct SInput {
  CZFramework* m_pFramework;
  CZEventMgr* m_pEvents;
  CZMouseState* m_pMouse;
  CZViewer* m_pViewer;
  bool m_bHasClip;
  int32_t m_Clip[4];  // left, top, right, bottom

  void StorePosition(int32_t nX, int32_t nY) {
    if (m_pMouse) m_pMouse->SetPosition(nX, nY, m_bHasClip ? m_Clip : nullptr);
  }
};

int OnButtonDown(SInput& in, LPARAM lParam, int nButton, bool bDoubleClick) {
  in.StorePosition(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  if (in.m_pMouse) in.m_pMouse->SetButtonDown(nButton, true);
  // The release of a press the window never delivered comes first.
  if (in.m_pEvents->IsButtonPressed(nButton)) in.m_pEvents->OnButton(nButton, false, false);
  return in.m_pEvents->OnButton(nButton, true, bDoubleClick) ? 1 : 0;
}

int OnButtonUp(SInput& in, LPARAM lParam, int nButton) {
  in.StorePosition(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  if (in.m_pMouse) in.m_pMouse->SetButtonDown(nButton, false);
  return in.m_pEvents->OnButton(nButton, false, false) ? 1 : 0;
}

int Translate(SInput& in, HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CZEventMgr& events = *in.m_pEvents;
  switch (nMessage) {
    case WM_SETCURSOR:
      // The low word is the hit-test code: borders and captions keep the system's cursors.
      if (LOWORD(lParam) != HTCLIENT) return 0;
      if (events.IsBound() && in.m_pMouse && in.m_pMouse->GetCursorKind() != CZMouseState::kCursorArrow) {
        in.m_pMouse->RefreshCursor(true);
        // Answering 1 keeps the default procedure from putting the class cursor back.
        return 1;
      }
      // The arrow is the window class's cursor (and the player has no host hook).
      return 0;
    case WM_MOUSEMOVE:
      if (in.m_pMouse) {
        POINT point;
        ZWindowToViewerPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), hWnd, in.m_pViewer, &point);
        in.StorePosition(point.x, point.y);
        // The button mask in wParam corrects the mouse state after a press or release that never
        // arrived; no button event is raised for it.
        in.m_pMouse->SetButtonDown(kLeft, (wParam & MK_LBUTTON) != 0);
        in.m_pMouse->SetButtonDown(kRight, (wParam & MK_RBUTTON) != 0);
        in.m_pMouse->SetButtonDown(kMiddle, (wParam & MK_MBUTTON) != 0);
      }
      return events.IsOverObject() ? 1 : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OnButtonDown(in, lParam, kLeft, nMessage == WM_LBUTTONDBLCLK);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      return OnButtonDown(in, lParam, kMiddle, nMessage == WM_MBUTTONDBLCLK);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      return OnButtonDown(in, lParam, kRight, nMessage == WM_RBUTTONDBLCLK);
    case WM_LBUTTONUP:
      return OnButtonUp(in, lParam, kLeft);
    case WM_MBUTTONUP:
      return OnButtonUp(in, lParam, kMiddle);
    case WM_RBUTTONUP:
      return OnButtonUp(in, lParam, kRight);
    case WM_MOUSEWHEEL: {
      if (!in.m_pMouse || !in.m_pViewer) return 0;
      // The wheel's position is on the screen.
      POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      HWND hView = HostWindowOf(in.m_pViewer);
      // Without a host window the message's window serves. If that is null too, the point stays in
      // screen coordinates.
      if (!hView) hView = hWnd;
      if (hView) ScreenToClient(hView, &point);
      in.StorePosition(point.x, point.y);
      // A delta of -240, two notches towards the user, gives a step of -2.
      const float fDelta = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) * kZWheelStepPerUnit;
      return events.OnWheel(fDelta) ? 1 : 0;
    }
    case WM_KEYDOWN:
      // Bit 30: the key was already down (a repeat).
      if (!events.IsBound() && (lParam & (LPARAM(1) << 30))) return 0;
      return events.OnKey(static_cast<int32_t>(wParam), true) ? 1 : 0;
    case WM_KEYUP:
      return events.OnKey(static_cast<int32_t>(wParam), false) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

// The input point is stored first, so an early return leaves it unchanged. Otherwise it goes
// through screen coordinates, converted in place.
void ZWindowToViewerPoint(int32_t nX, int32_t nY, HWND hMessageWindow, CZViewer* pViewer, POINT* pOut) {
  if (!pOut) return;
  pOut->x = nX;
  pOut->y = nY;
  HWND hView = HostWindowOf(pViewer);
  if (!hView || !hMessageWindow || hView == hMessageWindow) return;
  ClientToScreen(hMessageWindow, pOut);
  ScreenToClient(hView, pOut);
}

int ZOnWindowMessage(CZFramework* pFramework, HWND hMessageWindow, UINT nMessage, WPARAM wParam,
                     LPARAM lParam) {
  if (!pFramework || !pFramework->GetEventMgr()) return 0;
  CZEventMgr* pEvents = pFramework->GetEventMgr();
  // Each of these checks answers 0, which leaves the message to the browser: an on-demand
  // framework, a pending download, or a bound event manager while user interactions are off.
  if (pFramework->IsOnDemand()) return 0;
  IZWebIntegrationMgr* pWeb = pFramework->GetWebIntegrationMgr();
  if (pWeb && pWeb->IsAnyDownloadPending()) return 0;
  CZInteractionMgr* pInteraction = pFramework->GetInteractionMgr();
  if (pEvents->IsBound() && (!pInteraction || !pInteraction->AreUserInteractionsEnabled())) return 0;

  SInput in = {pFramework, pEvents, pFramework->GetCursorState(), nullptr, false, {0, 0, 0, 0}};
  IZViewerMgr* pViewers = pFramework->GetViewerMgr();
  in.m_pViewer = pViewers ? pViewers->GetPrimaryViewer() : nullptr;
  CZViewer3D* pViewer3D = ZKindCast<CZViewer3D>(in.m_pViewer);
  // Without an owner no clip is set, and StorePosition passes null for it.
  if (IZViewer3DOwner* pOwner = pViewer3D ? pViewer3D->GetOwner() : nullptr) {
    SZWindowRect rect = {0, 0, 0, 0};
    pOwner->GetViewRect(rect);
    in.m_Clip[0] = rect.m_nLeft;
    in.m_Clip[1] = rect.m_nTop;
    in.m_Clip[2] = rect.m_nRight;
    in.m_Clip[3] = rect.m_nBottom;
    in.m_bHasClip = true;
  }
  // Stays 0 if Translate is left by an exception.
  int nAnswer = 0;
  // An exception escaping the engine shows the out-of-memory alert; the browser then sees the message.
  ZRunHostEntry([&] { nAnswer = Translate(in, hMessageWindow, nMessage, wParam, lParam); });
  return nAnswer;
}
