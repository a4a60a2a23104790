// The event entry of one framework. Only the binding, the universe-event
// handlers and their queue are here so far; pointer and key entry come later.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"

class CZEntity;
class CZFramework;
class IZUniverseEventHandler;

class CZEventMgr {
 public:
  CZEventMgr();
  ~CZEventMgr();
  CZEventMgr(const CZEventMgr&) = delete;
  CZEventMgr& operator=(const CZEventMgr&) = delete;

  // The hook is the authoring host's event hook (none in the player).
  void Bind(CZFramework* pFramework, void* pEventHook);
  void Unbind();
  bool IsBound() const { return m_pFramework != nullptr; }
  bool IsHostHookActive() const { return m_bHostHookActive; }

  // Registers the handler once; answers its index.
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler);
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler);
  void PostUniverseEvent(CZEntity* pEntity);
  // Hands each queued event whose entity is alive to the handlers, newest first.
  void DispatchUniverseEvents();
  // Teardown: drops the queued events, tells every handler with a null entity
  // that it is being dropped, and forgets the pressed keys.
  void Shutdown();
  // The next hover pick starts afresh.
  void OnCameraChanged() { m_bCameraChanged = true; }

  int GetHandlerCount() const { return m_Handlers.GetCount(); }
  int GetQueuedEventCount() const { return m_Events.GetCount(); }
  bool HasCameraChanged() const { return m_bCameraChanged; }

 private:
  void DropEvents();

  CZFramework* m_pFramework;  // not owned
  bool m_bHostHookActive;
  bool m_bCameraChanged;
  CZPtrArray<IZUniverseEventHandler> m_Handlers;  // not owned
  CZEntityAddrPtrFArray m_Events;                 // owned records
  CZKeyboardKeyIDFArray m_PressedKeys;
};
