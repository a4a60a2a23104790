// The frame loop's timers on Windows: one system timer with no window per running
// CZRealTimeTimer (SetTimer, KillTimer), the system's timer resolution raised to
// 1 ms while any runs. All running timers of the process are in one list, guarded
// by its own critical section; a timer message looks its timer up under the lock
// and ticks it outside, so a tick may start, stop or destroy timers.
//
// The step handed to a tick is measured between timer messages: a late message
// gives a larger step, a message whose time is not later than the last tick none.
#pragma once

#include <windows.h>

#include <vector>

#include "CZCriticalSection.h"
#include "CZRealTimeTimer.h"

class CZWindowsTimerPlatform : public IZRealTimeTimerPlatform {
 public:
  CZWindowsTimerPlatform();
  ~CZWindowsTimerPlatform() override;
  CZWindowsTimerPlatform(const CZWindowsTimerPlatform&) = delete;
  CZWindowsTimerPlatform& operator=(const CZWindowsTimerPlatform&) = delete;

  // The interval in whole milliseconds (truncated); a running system timer is
  // killed first.
  void StartTimer(CZRealTimeTimer* pTimer, float fInterval) override;
  void StopTimer(CZRealTimeTimer* pTimer) override;

  // A timer message: the first listed timer with that system id ticks with the
  // milliseconds since its last tick (an unsigned difference).
  void OnTimerMessage(UINT_PTR nID, DWORD nTime);

  int GetTimerCount();
  // The system id of a listed timer; 0 when it is not running.
  UINT_PTR GetSystemID(const CZRealTimeTimer* pTimer);

 protected:
  // The system calls, apart so that tests can watch what is asked.
  virtual UINT_PTR SetSystemTimer(UINT nMilliseconds);
  virtual bool KillSystemTimer(UINT_PTR nID);
  virtual DWORD GetSystemTime();
  virtual void BeginPeriod();
  virtual void EndPeriod();

 private:
  struct SEntry {
    CZRealTimeTimer* m_pTimer;  // not owned
    UINT_PTR m_nID;             // 0 when the system refused the timer
    DWORD m_nLastTick;          // ms
  };
  int FindLocked(const CZRealTimeTimer* pTimer) const;

  CZCriticalSection m_Lock;
  std::vector<SEntry> m_Timers;
};

// The timer procedure of the system timers: it passes each message to the installed
// platform (ZStartWindowsServices installs one).
void CALLBACK ZTimerProc(HWND hWnd, UINT nMessage, UINT_PTR nID, DWORD nTime);
