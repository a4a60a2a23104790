// The event entry of one framework: pointer and key events from the platform
// layer go to the host's hook first and then to the interaction manager; it
// keeps the button and key state, picks the object under the resting pointer
// and carries universe events from entities to their handlers.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"
#include "SZEntityAddr.h"
#include "SZMacEvents.h"

class CZEntity;
class CZFramework;
class CZInteractionMgr;
class CZMouseState;
class CZObject;
class IZHostEventHook;
class IZUniverseEventHandler;
class IZUniverseMgr;

// An event an entity posted about itself.
class CZUniverseEventInfo {
 public:
  SZEntityAddr m_Entity;
  int32_t m_nClassID = 0;
};

// (character | Mac key code << 8) -> engine key code; the Mac layer installs it.
typedef int32_t (*ZMacKeyTranslator)(int32_t nMacKey);

class CZEventMgr {
 public:
  CZEventMgr();
  ~CZEventMgr();
  CZEventMgr(const CZEventMgr&) = delete;
  CZEventMgr& operator=(const CZEventMgr&) = delete;

  // The hook is the authoring host's IZHostEventHook (none in the player).
  void Bind(CZFramework* pFramework, void* pEventHook);
  void Bind(IZUniverseMgr* pUniverseMgr, CZInteractionMgr* pInteractionMgr, IZHostEventHook* pHook);
  void Unbind();
  bool IsBound() const { return m_bBound; }
  bool IsHostHookActive() const { return m_bHostHookActive; }
  // The host turns its hook on and off.
  void SetHostHookActive(bool bActive) { m_bHostHookActive = bActive && m_pHook; }
  void SetMacKeyTranslator(ZMacKeyTranslator pTranslator) { m_pKeyTranslator = pTranslator; }

  // Pointer and key entry; each answers whether the event was handled.
  bool OnButton(int nButton, bool bDown, bool bDoubleClick);
  bool OnKey(int32_t nKey, bool bDown);
  bool OnWheel(float fDelta);
  bool OnHover(CZObject* pObject, bool bEntering);
  // Host entries: an exception escaping an event shows the out-of-memory alert; false then.
  bool OnCarbonEvent(const SZMacCarbonEvent& event);
  bool OnCocoaEvent(const SZMacCocoaEvent& event);
  // A button flagged pressed whose down flag the platform cleared is released.
  void ReleaseStuckButtons();
  // Every 0.2 s: the object under the resting pointer.
  void HoverPick();
  void LeaveHover(bool bNotify);

  // Registers the handler once; answers its index.
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler);
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler);
  void PostUniverseEvent(CZEntity* pEntity);
  // Hands each queued event whose entity is alive to the handlers, newest first.
  void DispatchUniverseEvents();
  void DropEvents();
  // Teardown: drops the queued events, tells every handler with a null entity
  // that it is being dropped, and forgets the pressed keys.
  void Shutdown();
  // The next hover pick starts afresh.
  void OnCameraChanged() { m_bCameraChanged = true; }

  int GetHandlerCount() const { return m_Handlers.GetCount(); }
  int GetQueuedEventCount() const { return m_Events.GetCount(); }
  bool HasCameraChanged() const { return m_bCameraChanged; }
  int32_t GetPressedButtonCount() const { return m_nPressedButtons; }
  bool IsButtonPressed(int nButton) const;
  int32_t GetCurrentButton() const { return m_nCurrentButton; }
  CZEntity* GetHoveredObject() const { return m_Hovered.m_pEntity; }
  bool IsPointerInView() const { return m_bPointerInView; }
  bool IsOverObject() const { return m_bOverObject; }
  const CZKeyboardKeyIDFArray& GetPressedKeys() const { return m_PressedKeys; }

 private:
  bool HandleCarbonEvent(const SZMacCarbonEvent& event);
  bool HandleCocoaEvent(const SZMacCocoaEvent& event);
  void SetButtonPressed(int nButton, bool bPressed);
  void ReleasePressedButtons();
  bool PressKey(int32_t nMacKey);
  int32_t TranslateKey(int32_t nMacKey) const;
  void SetPointer(double fX, double fY);

  CZFramework* m_pFramework;  // not owned
  IZUniverseMgr* m_pUniverseMgr;
  CZInteractionMgr* m_pInteractionMgr;  // not owned
  CZMouseState* m_pCursorState;         // the framework's
  int32_t* m_pKeyModifiers;             // the framework's word
  IZHostEventHook* m_pHook;             // not owned
  ZMacKeyTranslator m_pKeyTranslator;
  CZPtrArray<IZUniverseEventHandler> m_Handlers;  // not owned
  CZUniverseEventInfoPtrFArray m_Events;          // owned records
  bool m_bBound;
  bool m_bHostHookActive;
  int32_t m_nPressedButtons;
  bool m_bLeftPressed;
  bool m_bRightPressed;
  bool m_bMiddlePressed;
  SZEntityAddr m_Hovered;
  bool m_bPointerInView;
  bool m_bOverObject;
  bool m_bCameraChanged;
  int32_t m_nCurrentButton;
  CZKeyboardKeyIDFArray m_PressedKeys;
};
