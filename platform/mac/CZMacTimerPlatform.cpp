/*
 * Ties CZRealTimeTimer objects to event-loop timers through one list of entries. StartTimer
 * installs an event-loop timer and adds an entry, and StopTimer removes both. The static callback
 * gets the platform object as its user data, and OnTimer then finds the entry by the event-loop
 * timer that fired.
 */
#include "CZMacTimerPlatform.h"

#include "CZMacPlatformServices.h"

CZMacTimerPlatform::~CZMacTimerPlatform() {
  for (const SEntry& e : m_Timers) RemoveEventLoopTimer(e.m_Loop);
}

int CZMacTimerPlatform::Find(const CZRealTimeTimer* pTimer) const {
  for (size_t i = 0; i < m_Timers.size(); ++i)
    if (m_Timers[i].m_pTimer == pTimer) return static_cast<int>(i);
  return -1;
}

EventLoopTimerRef CZMacTimerPlatform::GetEventLoopTimer(const CZRealTimeTimer* pTimer) const {
  const int i = Find(pTimer);
  return i < 0 ? nullptr : m_Timers[size_t(i)].m_Loop;
}

void CZMacTimerPlatform::StartTimer(CZRealTimeTimer* pTimer, float fInterval) {
  if (!pTimer) return;
  // Stopping first keeps one entry per timer; Find returns the first match, so a second entry
  // would keep firing unnoticed.
  StopTimer(pTimer);
  EventLoopTimerRef loopTimer = nullptr;
  if (InstallEventLoopTimer(GetMainEventLoop(), 0, fInterval * kEventDurationSecond,
                            NewEventLoopTimerUPP(&CZMacTimerPlatform::OnEventLoopTimer), this,
                            &loopTimer) != noErr ||
      !loopTimer)
    return;
  m_Timers.push_back({pTimer, loopTimer, ZMilliseconds()});
}

void CZMacTimerPlatform::StopTimer(CZRealTimeTimer* pTimer) {
  const int i = Find(pTimer);
  if (i < 0) return;
  RemoveEventLoopTimer(m_Timers[size_t(i)].m_Loop);
  m_Timers.erase(m_Timers.begin() + i);
}

void CZMacTimerPlatform::OnEventLoopTimer(EventLoopTimerRef timer, void* pUserData) {
  static_cast<CZMacTimerPlatform*>(pUserData)->OnTimer(timer);
}

void CZMacTimerPlatform::OnTimer(EventLoopTimerRef timer) {
  for (SEntry& e : m_Timers) {
    if (e.m_Loop != timer) continue;
    const uint32_t nNow = ZMilliseconds();
    // The unsigned difference survives a clock wrap: from 0xFFFFFFF0 to 0x10 it is 32 ms, so 0.032
    // s.
    const float fSeconds = static_cast<float>(nNow - e.m_nLastTick) * 0.001f;
    e.m_nLastTick = nNow;
    // The tick may stop, start or destroy timers: nothing of the list is used after it.
    e.m_pTimer->Fire(fSeconds);
    return;
  }
}
