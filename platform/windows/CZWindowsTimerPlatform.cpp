/*
 * Drives real-time timers with system timers that have no window. StartTimer lists a timer and
 * arms it; the system then calls ZTimerProc, which finds the installed platform and passes the
 * tick to OnTimerMessage, and that fires the timer with the seconds elapsed. m_Lock guards the
 * list, and a listed entry holds one BeginPeriod until its removal calls EndPeriod.
 */
#include "CZWindowsTimerPlatform.h"

#include <mmsystem.h>

CZWindowsTimerPlatform::CZWindowsTimerPlatform() {}

CZWindowsTimerPlatform::~CZWindowsTimerPlatform() {
  // A platform uninstalled with timers still listed gives them up.
  std::vector<SEntry> timers;
  {
    CZCriticalSectionGuard guard(m_Lock);
    timers.swap(m_Timers);
  }
  for (const SEntry& entry : timers) {
    if (entry.m_nID) KillSystemTimer(entry.m_nID);
    EndPeriod();
  }
}

int CZWindowsTimerPlatform::FindLocked(const CZRealTimeTimer* pTimer) const {
  for (size_t i = 0; i < m_Timers.size(); ++i)
    if (m_Timers[i].m_pTimer == pTimer) return static_cast<int>(i);
  return -1;
}

void CZWindowsTimerPlatform::StartTimer(CZRealTimeTimer* pTimer, float fInterval) {
  if (!pTimer) return;
  // USER_TIMER_MAXIMUM is the longest interval the system takes.
  double fMilliseconds = static_cast<double>(fInterval) * 1000.0;
  // Negated so that NaN, which fails every comparison, becomes 0 like a negative interval.
  if (!(fMilliseconds >= 0.0)) fMilliseconds = 0.0;
  if (fMilliseconds > static_cast<double>(USER_TIMER_MAXIMUM)) fMilliseconds = USER_TIMER_MAXIMUM;
  const UINT nMilliseconds = static_cast<UINT>(fMilliseconds);

  CZCriticalSectionGuard guard(m_Lock);
  int i = FindLocked(pTimer);
  if (i < 0) {
    BeginPeriod();
    m_Timers.push_back({pTimer, 0, 0});
    i = static_cast<int>(m_Timers.size()) - 1;
  } else if (m_Timers[i].m_nID) {
    // Without a window, SetTimer would add a second timer under a new id and leave the old one
    // ticking.
    KillSystemTimer(m_Timers[i].m_nID);
    m_Timers[i].m_nID = 0;
  }
  // On failure the id is 0: the entry stays listed and keeps its period until StopTimer.
  m_Timers[i].m_nID = SetSystemTimer(nMilliseconds);
  m_Timers[i].m_nLastTick = GetSystemTime();
}

void CZWindowsTimerPlatform::StopTimer(CZRealTimeTimer* pTimer) {
  CZCriticalSectionGuard guard(m_Lock);
  const int i = FindLocked(pTimer);
  if (i < 0) return;
  if (m_Timers[i].m_nID) KillSystemTimer(m_Timers[i].m_nID);
  m_Timers.erase(m_Timers.begin() + i);
  EndPeriod();
}

void CZWindowsTimerPlatform::OnTimerMessage(UINT_PTR nID, DWORD nTime) {
  // Zero would match an entry whose system timer could not be set.
  if (!nID) return;
  CZRealTimeTimer* pTimer = nullptr;
  DWORD nElapsed = 0;
  {
    CZCriticalSectionGuard guard(m_Lock);
    for (SEntry& entry : m_Timers) {
      if (entry.m_nID != nID) continue;
      // Later across the wrap of the millisecond count too.
      const DWORD nStep = nTime - entry.m_nLastTick;
      // From 0xFFFFFFF0 to 0x10 the step is 32 ms; a tick stamped 10 ms before the last reads as
      // -10 and does not fire.
      if (static_cast<LONG>(nStep) > 0) {
        pTimer = entry.m_pTimer;
        nElapsed = nStep;
      }
      entry.m_nLastTick = nTime;
      break;
    }
  }
  // Called after the lock is released, so other threads need not wait for the callback; 32 ms
  // arrives as 0.032.
  if (pTimer) pTimer->Fire(static_cast<float>(nElapsed * 0.001));
}

int CZWindowsTimerPlatform::GetTimerCount() {
  CZCriticalSectionGuard guard(m_Lock);
  return static_cast<int>(m_Timers.size());
}

UINT_PTR CZWindowsTimerPlatform::GetSystemID(const CZRealTimeTimer* pTimer) {
  CZCriticalSectionGuard guard(m_Lock);
  const int i = FindLocked(pTimer);
  return i < 0 ? 0 : m_Timers[i].m_nID;
}

// Ticks arrive through the calling thread's message queue, so that thread must dispatch messages.
UINT_PTR CZWindowsTimerPlatform::SetSystemTimer(UINT nMilliseconds) {
  // No window: the system chooses the id.
  return SetTimer(nullptr, 1, nMilliseconds, ZTimerProc);
}

bool CZWindowsTimerPlatform::KillSystemTimer(UINT_PTR nID) {
  return KillTimer(nullptr, nID) != 0;
}

DWORD CZWindowsTimerPlatform::GetSystemTime() {
  return timeGetTime();
}

void CZWindowsTimerPlatform::BeginPeriod() {
  timeBeginPeriod(1);
}

void CZWindowsTimerPlatform::EndPeriod() {
  timeEndPeriod(1);
}

void CALLBACK ZTimerProc(HWND /*hWnd*/, UINT /*nMessage*/, UINT_PTR nID, DWORD nTime) {
  // The callback carries no context pointer; with no platform of this type installed, the tick is
  // dropped.
  CZWindowsTimerPlatform* pPlatform = dynamic_cast<CZWindowsTimerPlatform*>(ZGetRealTimeTimerPlatform());
  if (pPlatform) pPlatform->OnTimerMessage(nID, nTime);
}
