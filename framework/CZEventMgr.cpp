/*
 * Turns Mac pointer, key and wheel events into engine buttons, key codes and pixels, and offers
 * buttons, keys, wheel turns and hover changes to the host's hook first, then to the interaction
 * manager if the hook did not take them. The cursor state and the modifier word belong to the
 * framework and are borrowed between Bind and Unbind. Handled presses set the flags and the count
 * that decide when mouse capture ends. HoverPick compares the object under the resting pointer
 * with the linked one and reports leaving before entering. Universe events wait in a queue, linked
 * to their entities, until DispatchUniverseEvents hands them out.
 */
#include "CZEventMgr.h"

#include <cmath>

#include "CZEntity.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "IZHostEventHook.h"
#include "IZInteractionHost.h"
#include "IZUniverseEventHandler.h"
#include "ZOutOfMemory.h"

namespace {

constexpr int kLeft = 0;
constexpr int kMiddle = 1;
constexpr int kRight = 2;

// A plug-in coordinate as a pixel, clamped so that the conversion is defined.
int32_t ToPixel(double f) {
  // A NaN is the one value that differs from itself; it passes both range tests below, so it has
  // to be caught first.
  if (!(f == f)) return 0;
  if (f <= -2147483648.0) return INT32_MIN;
  if (f >= 2147483647.0) return INT32_MAX;
  // Rounds down rather than towards zero: -0.5 becomes pixel -1, not 0, so a point just outside
  // the left or top edge does not count as the first pixel.
  return static_cast<int32_t>(std::floor(f));
}

}  // namespace

CZEventMgr::CZEventMgr()
    : m_pFramework(nullptr),
      m_pUniverseMgr(nullptr),
      m_pInteractionMgr(nullptr),
      m_pCursorState(nullptr),
      m_pKeyModifiers(nullptr),
      m_pHook(nullptr),
      m_pKeyTranslator(nullptr),
      m_bBound(false),
      m_bHostHookActive(false),
      m_nPressedButtons(0),
      m_bLeftPressed(false),
      m_bRightPressed(false),
      m_bMiddlePressed(false),
      m_bPointerInView(false),
      m_bOverObject(false),
      m_bCameraChanged(false),
      m_nCurrentButton(kLeft) {}

CZEventMgr::~CZEventMgr() {
  DropEvents();
  m_Hovered.Unlink();
}

void CZEventMgr::Bind(CZFramework* pFramework, void* pEventHook) {
  Bind(static_cast<IZUniverseMgr*>(pFramework), pFramework ? pFramework->GetInteractionMgr() : nullptr,
       static_cast<IZHostEventHook*>(pEventHook));
  // Set last, because the other Bind clears it. Bound through the interface alone, the manager has
  // no framework and HoverPick takes host mode as off.
  m_pFramework = pFramework;
}

void CZEventMgr::Bind(IZUniverseMgr* pUniverseMgr, CZInteractionMgr* pInteractionMgr,
                      IZHostEventHook* pHook) {
  m_pFramework = nullptr;
  m_pUniverseMgr = pUniverseMgr;
  m_pInteractionMgr = pInteractionMgr;
  m_pHook = pHook;
  m_pCursorState = pUniverseMgr ? pUniverseMgr->GetCursorState() : nullptr;
  m_pKeyModifiers = pUniverseMgr ? pUniverseMgr->GetKeyModifiers() : nullptr;
  m_bBound = pUniverseMgr != nullptr;
  // Each binding starts with the hook switched off; SetHostHookActive turns it on, and only when a
  // hook was given.
  m_bHostHookActive = false;
}

// Lets go of everything borrowed from the framework, without any hover or button notice. The
// modifier word is zeroed through its pointer, so the framework must call this before it frees
// that word. Handlers and queued events are left alone; Shutdown and the destructor deal with
// those.
void CZEventMgr::Unbind() {
  m_Hovered.Unlink();
  if (m_pKeyModifiers) *m_pKeyModifiers = 0;
  m_pFramework = nullptr;
  m_pUniverseMgr = nullptr;
  m_pInteractionMgr = nullptr;
  m_pCursorState = nullptr;
  m_pKeyModifiers = nullptr;
  m_pHook = nullptr;
  m_nPressedButtons = 0;
  m_bLeftPressed = m_bRightPressed = m_bMiddlePressed = false;
  m_bBound = m_bHostHookActive = m_bPointerInView = m_bOverObject = m_bCameraChanged = false;
}

// ---- Buttons, keys, wheel, hover ----

bool CZEventMgr::IsButtonPressed(int nButton) const {
  switch (nButton) {
    case kLeft:
      return m_bLeftPressed;
    case kMiddle:
      return m_bMiddlePressed;
    case kRight:
      return m_bRightPressed;
    default:
      return false;
  }
}

void CZEventMgr::SetButtonPressed(int nButton, bool bPressed) {
  switch (nButton) {
    case kLeft:
      m_bLeftPressed = bPressed;
      break;
    case kMiddle:
      m_bMiddlePressed = bPressed;
      break;
    case kRight:
      m_bRightPressed = bPressed;
      break;
    default:
      break;
  }
}

// A release updates the flag and the count before anyone is told, so a handler already sees the
// button as up; a press is recorded only after someone handled it. With left then right pressed
// and handled the count is 2; the first release leaves 1 and the capture stays, the second leaves
// 0 and ends it.
bool CZEventMgr::OnButton(int nButton, bool bDown, bool bDoubleClick) {
  IZInteractionHost* pHost = m_pInteractionMgr ? m_pInteractionMgr->GetHost() : nullptr;
  if (bDown) {
    if (pHost) pHost->SetKeyboardFocus(true);
  } else {
    SetButtonPressed(nButton, false);
    // The capture ends with the last held button, and with a release that
    // follows no handled press.
    if (--m_nPressedButtons <= 0) {
      m_nPressedButtons = 0;
      if (pHost) pHost->SetMouseCapture(false);
    }
  }
  // The hook is asked only while switched on, and a true answer keeps the event from the
  // interaction manager. OnKey, OnWheel and OnHover use the same order.
  bool bHandled = m_bHostHookActive && m_pHook && m_pHook->OnButton(nButton, bDown, bDoubleClick);
  if (!bHandled && m_bBound && m_pInteractionMgr) bHandled = m_pInteractionMgr->OnButton(nButton, bDown);
  if (bDown && bHandled) {
    if (pHost) pHost->SetMouseCapture(true);
    SetButtonPressed(nButton, true);
    ++m_nPressedButtons;
  }
  return bHandled;
}

bool CZEventMgr::OnKey(int32_t nKey, bool bDown) {
  bool bHandled = m_bHostHookActive && m_pHook && m_pHook->OnKey(nKey, bDown);
  if (!bHandled && m_bBound && m_pInteractionMgr) bHandled = m_pInteractionMgr->OnKey(nKey, bDown);
  return bHandled;
}

bool CZEventMgr::OnWheel(float fDelta) {
  bool bHandled = m_bHostHookActive && m_pHook && m_pHook->OnWheel(fDelta);
  if (!bHandled && m_bBound && m_pInteractionMgr) bHandled = m_pInteractionMgr->OnWheel(fDelta);
  return bHandled;
}

bool CZEventMgr::OnHover(CZObject* pObject, bool bEntering) {
  bool bHandled = m_bHostHookActive && m_pHook && m_pHook->OnHover(pObject, bEntering);
  if (!bHandled && m_bBound && m_pInteractionMgr) bHandled = m_pInteractionMgr->OnHover(pObject, bEntering);
  return bHandled;
}

// Compares two records: the flags of handled presses here, and the down flags the platform keeps
// in the cursor state. A button held in the first but not in the second gets an ordinary release
// through OnButton, so handlers and the capture count follow.
void CZEventMgr::ReleaseStuckButtons() {
  if (!m_pCursorState) return;
  const int order[3] = {kLeft, kRight, kMiddle};
  for (int nButton : order) {
    if (IsButtonPressed(nButton) && !m_pCursorState->IsButtonDown(nButton)) OnButton(nButton, false, false);
  }
}

void CZEventMgr::ReleasePressedButtons() {
  const int order[3] = {kLeft, kRight, kMiddle};
  for (int nButton : order) {
    if (IsButtonPressed(nButton)) OnButton(nButton, false, false);
  }
}

// ---- Hover pick ----

void CZEventMgr::HoverPick() {
  // After a camera change the old hover says nothing about the new view, so it is left with a
  // notice before the pick below looks again.
  if (m_bCameraChanged) {
    LeaveHover(true);
    m_bCameraChanged = false;
  }
  IZInteractionHost* pHost = m_pInteractionMgr ? m_pInteractionMgr->GetHost() : nullptr;
  if (!pHost || !pHost->IsPrimaryViewerReady() || !m_pCursorState) return;
  // No pick while a button is down: the hovered object stays as it was for the whole drag.
  if (m_pCursorState->IsButtonDown(kLeft) || m_pCursorState->IsButtonDown(kRight) ||
      m_pCursorState->IsButtonDown(kMiddle))
    return;

  CZObject* pObject = nullptr;
  bool bJustLeft = false;
  if (pHost->IsCursorInView()) {
    if (!m_bPointerInView) {
      m_bPointerInView = true;
      m_pInteractionMgr->ComputeCursor();
    }
    // Without a mouse sensor nothing is picked; pObject stays null, and an object hovered until
    // now is left below.
    if (m_pInteractionMgr->GetMouseSensorCount() > 0) {
      bool bHostMode = m_pFramework && m_pFramework->IsHostMode();
      pHost->PickAt(bHostMode, m_bHostHookActive, 1, m_pCursorState->GetX(), m_pCursorState->GetY(), 4, 4);
      pObject = pHost->GetPickedObject();
    }
    m_bOverObject = pObject != nullptr;
  } else {
    bJustLeft = m_bPointerInView;
    m_bPointerInView = false;
    m_bOverObject = false;
  }

  CZEntity* pOld = m_Hovered.m_pEntity;
  // The link moves to the new object before either notice goes out, so a handler that asks for the
  // hovered object gets the new one. If the old object was deleted meanwhile, its link reads null
  // and no leaving notice is sent.
  if (pObject != pOld) {
    m_Hovered.Unlink();
    if (pObject) m_Hovered.InitForEntity(pObject);
    if (pOld) OnHover(static_cast<CZObject*>(pOld), false);
    if (pObject) OnHover(pObject, true);
  }
  if (bJustLeft) m_pInteractionMgr->ResetCursor();
}

// Clearing the in-view flag makes the next pick inside the view count as an arrival, which
// computes the cursor again. Without bNotify the hover is dropped silently and the cursor is left
// as it is.
void CZEventMgr::LeaveHover(bool bNotify) {
  if (bNotify) {
    CZEntity* pOld = m_Hovered.m_pEntity;
    m_Hovered.Unlink();
    if (pOld) OnHover(static_cast<CZObject*>(pOld), false);
    if (m_bPointerInView && m_pInteractionMgr) m_pInteractionMgr->ResetCursor();
  } else {
    m_Hovered.Unlink();
  }
  m_bOverObject = false;
  m_bPointerInView = false;
}

// ---- Mac events ----

int32_t CZEventMgr::TranslateKey(int32_t nMacKey) const {
  return m_pKeyTranslator ? m_pKeyTranslator(nMacKey) : nMacKey;
}

bool CZEventMgr::PressKey(int32_t nMacKey) {
  int32_t nKey = TranslateKey(nMacKey);
  // Auto-repeat presses the same key many times: the list keeps it once, while OnKey still gets
  // each repeat.
  if (m_PressedKeys.FindInt(nKey) < 0) m_PressedKeys.AppendInt(nKey);
  return OnKey(nKey, true);
}

void CZEventMgr::SetPointer(double fX, double fY) {
  if (m_pCursorState) m_pCursorState->SetPosition(ToPixel(fX), ToPixel(fY), nullptr);
}

bool CZEventMgr::OnCarbonEvent(const SZMacCarbonEvent& event) {
  bool bHandled = false;
  ZRunHostEntry([&] { bHandled = HandleCarbonEvent(event); });
  return bHandled;
}

bool CZEventMgr::OnCocoaEvent(const SZMacCocoaEvent& event) {
  bool bHandled = false;
  ZRunHostEntry([&] { bHandled = HandleCocoaEvent(event); });
  return bHandled;
}

bool CZEventMgr::HandleCarbonEvent(const SZMacCarbonEvent& event) {
  switch (event.m_nWhat) {
    case kZCarbonMouseDown: {
      SetPointer(event.m_nWhereH, event.m_nWhereV);
      int nButton = kLeft;
      // Control wins over Option when both are held: the press is a right click, not a middle one.
      if (event.m_nModifiers & kZCarbonControlKey)
        nButton = kRight;
      else if (event.m_nModifiers & kZCarbonOptionKey)
        nButton = kMiddle;
      if (m_pCursorState) m_pCursorState->SetButtonDown(nButton, true);
      m_nCurrentButton = nButton;
      // Whatever is still flagged as pressed gets its release before the new press, so no two
      // presses are held at once on this path.
      ReleasePressedButtons();
      return OnButton(m_nCurrentButton, true, false);
    }
    case kZCarbonMouseUp:
      SetPointer(event.m_nWhereH, event.m_nWhereV);
      // The release uses the button remembered from the press, so letting go of Control before the
      // mouse button still releases the right button.
      if (m_pCursorState) m_pCursorState->SetButtonDown(m_nCurrentButton, false);
      return OnButton(m_nCurrentButton, false, false);
    case kZCarbonAutoKey:
      if (!m_bBound) return false;
      return PressKey(static_cast<int32_t>(event.m_nMessage & 0xFFFF));
    case kZCarbonKeyDown:
      return PressKey(static_cast<int32_t>(event.m_nMessage & 0xFFFF));
    case kZCarbonOSEvent:
      // The kind of an OS event sits in the top byte of the message: 0x05000001 has kind 5. Only
      // mouse moves are used, and they answer unhandled.
      if (((event.m_nMessage >> 24) & 0xFF) != kZCarbonMouseMovedMessage) return false;
      SetPointer(event.m_nWhereH, event.m_nWhereV);
      return false;
    default:
      return false;
  }
}

bool CZEventMgr::HandleCocoaEvent(const SZMacCocoaEvent& event) {
  const SZMacCocoaMouse& mouse = event.m_Mouse;
  switch (event.m_nType) {
    case kZCocoaMouseDown: {
      SetPointer(mouse.m_fPluginX, mouse.m_fPluginY);
      int nButton = kLeft;
      // The platform counts right as 1 and middle as 2, the reverse of kMiddle and kRight here.
      // Any other number falls back to left.
      if (mouse.m_nButtonNumber == 1)
        nButton = kRight;
      else if (mouse.m_nButtonNumber == 2)
        nButton = kMiddle;
      if (m_pCursorState) m_pCursorState->SetButtonDown(nButton, true);
      m_nCurrentButton = nButton;
      ReleasePressedButtons();
      // Only a count of exactly 2 is a double click; the third click of a quick series is a plain
      // press again.
      return OnButton(m_nCurrentButton, true, mouse.m_nClickCount == 2);
    }
    case kZCocoaMouseUp:
      SetPointer(mouse.m_fPluginX, mouse.m_fPluginY);
      if (m_pCursorState) m_pCursorState->SetButtonDown(m_nCurrentButton, false);
      return OnButton(m_nCurrentButton, false, false);
    case kZCocoaMouseMoved:
    case kZCocoaMouseDragged:
      SetPointer(mouse.m_fPluginX, mouse.m_fPluginY);
      // Answers from the last HoverPick, not from a pick at the new position.
      return m_bOverObject;
    case kZCocoaKeyDown:
    case kZCocoaKeyUp: {
      const SZMacCocoaKey& key = event.m_Key;
      bool bDown = event.m_nType == kZCocoaKeyDown;
      if (bDown && !m_bBound && key.m_bIsARepeat) return false;
      // Only the first byte of the text is used, packed the way Carbon packs its message:
      // character 65 with key code 2 gives 65 + 512 = 577, so one translator serves both event
      // kinds.
      uint8_t nChar = key.m_szCharacters ? static_cast<uint8_t>(key.m_szCharacters[0]) : 0;
      int32_t nMacKey = static_cast<int32_t>(nChar) | (static_cast<int32_t>(key.m_nKeyCode) << 8);
      if (bDown) return PressKey(nMacKey);
      // The key stays in the pressed list.
      return OnKey(TranslateKey(nMacKey), false);
    }
    case kZCocoaScrollWheel: {
      SetPointer(mouse.m_fPluginX, mouse.m_fPluginY);
      // The wheel's lines are small: ten times the delta makes one notch count.
      return OnWheel(static_cast<float>(10.0 * mouse.m_fDeltaY));
    }
    default:
      return false;
  }
}

// ---- Universe events ----

int CZEventMgr::AddUniverseEventHandler(IZUniverseEventHandler* pHandler) {
  // Null answers -1, and a handler already in the list answers its existing index instead of being
  // added twice.
  if (!pHandler) return -1;
  int i = m_Handlers.Find(pHandler);
  if (i >= 0) return i;
  m_Handlers.Append(pHandler, &i);
  return i;
}

void CZEventMgr::RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) {
  int i = m_Handlers.Find(pHandler);
  if (i >= 0) m_Handlers.RemoveAt(i);
}

void CZEventMgr::PostUniverseEvent(CZEntity* pEntity) {
  if (!pEntity) return;
  CZUniverseEventInfo* pInfo = new CZUniverseEventInfo();
  pInfo->m_Entity.InitForEntity(pEntity);
  pInfo->m_nClassID = pEntity->GetClassID();
  m_Events.Append(pInfo);
}

void CZEventMgr::DispatchUniverseEvents() {
  // The queue is taken whole: events posted by the handlers (and a drop
  // asked for meanwhile) concern the next dispatch, and none is lost.
  int nCount = m_Events.GetCount();
  if (nCount == 0) return;
  CZPtrFArray<CZUniverseEventInfo> batch;
  batch.Reserve(nCount);
  for (int i = 0; i < nCount; ++i) batch.Append(m_Events.GetAt(i));
  m_Events.RemoveAll();
  for (int i = 0; i < nCount; ++i) {
    CZUniverseEventInfo* pInfo = batch.GetAt(i);
    // A handler that deleted the entity cut the link: older handlers are spared.
    for (int h = m_Handlers.GetCount() - 1; h >= 0 && pInfo->m_Entity.m_pEntity; --h) {
      // A handler may unregister several at once. With three handlers, if the one at 2 removes
      // two, index 1 is past the end and is skipped, then index 0 is called.
      if (h >= m_Handlers.GetCount()) continue;
      m_Handlers.GetAt(h)->OnUniverseEvent(pInfo->m_Entity.m_pEntity);
    }
    pInfo->m_Entity.Unlink();
    delete pInfo;
  }
}

// The records are owned here, so each is unlinked from its entity and freed; no handler hears of
// the dropped events.
void CZEventMgr::DropEvents() {
  for (int i = 0; i < m_Events.GetCount(); ++i) {
    CZUniverseEventInfo* pInfo = m_Events.GetAt(i);
    pInfo->m_Entity.Unlink();
    delete pInfo;
  }
  m_Events.FreeBuffer();
}

void CZEventMgr::Shutdown() {
  DropEvents();
  // A handler may unregister itself (or others) when told: start again from
  // the first whenever the list shrank.
  int i = 0;
  while (i < m_Handlers.GetCount()) {
    int nBefore = m_Handlers.GetCount();
    m_Handlers.GetAt(i)->OnUniverseEvent(nullptr);
    // Starting again means a handler may be told more than once: with A, B and C, if B removes
    // itself, A is told a second time before C. Handlers must bear a repeated null.
    i = m_Handlers.GetCount() < nBefore ? 0 : i + 1;
  }
  m_PressedKeys.FreeBuffer();
}
