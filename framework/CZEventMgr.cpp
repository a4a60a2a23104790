#include "CZEventMgr.h"

#include "CZEntity.h"
#include "IZUniverseEventHandler.h"
#include "SZEntityAddr.h"

CZEventMgr::CZEventMgr() : m_pFramework(nullptr), m_bHostHookActive(false), m_bCameraChanged(false) {}

CZEventMgr::~CZEventMgr() {
  DropEvents();
}

void CZEventMgr::Bind(CZFramework* pFramework, void* pEventHook) {
  m_pFramework = pFramework;
  m_bHostHookActive = pEventHook != nullptr;
}

void CZEventMgr::Unbind() {
  m_pFramework = nullptr;
  m_bHostHookActive = false;
}

int CZEventMgr::AddUniverseEventHandler(IZUniverseEventHandler* pHandler) {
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
  SZEntityAddr* pAddr = new SZEntityAddr();
  pAddr->InitForEntity(pEntity);
  m_Events.Append(pAddr);
}

void CZEventMgr::DispatchUniverseEvents() {
  // Handlers may post further events: those wait for the next dispatch.
  int nCount = m_Events.GetCount();
  for (int i = 0; i < nCount; ++i) {
    SZEntityAddr* pAddr = m_Events.GetAt(i);
    for (int h = m_Handlers.GetCount() - 1; h >= 0 && pAddr->m_pEntity; --h) {
      if (h >= m_Handlers.GetCount()) continue;
      m_Handlers.GetAt(h)->OnUniverseEvent(pAddr->m_pEntity);
    }
    pAddr->Unlink();
    delete pAddr;
  }
  for (int i = 0; i < nCount; ++i) m_Events.RemoveAt(0);
}

void CZEventMgr::DropEvents() {
  for (int i = 0; i < m_Events.GetCount(); ++i) {
    SZEntityAddr* pAddr = m_Events.GetAt(i);
    pAddr->Unlink();
    delete pAddr;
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
    i = m_Handlers.GetCount() < nBefore ? 0 : i + 1;
  }
  m_PressedKeys.FreeBuffer();
}
