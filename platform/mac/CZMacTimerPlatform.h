// The frame loop's timers on the Mac: one repeating timer on the main event loop per
// running CZRealTimeTimer (first fire at once, then every interval). Each fire ticks
// its timer with the time since its last tick, from the microsecond clock.
#pragma once

#include <cstdint>
#include <vector>

#include "CZRealTimeTimer.h"
#include "ZMacFrameworks.h"

class CZMacTimerPlatform : public IZRealTimeTimerPlatform {
 public:
  CZMacTimerPlatform() = default;
  ~CZMacTimerPlatform() override;
  CZMacTimerPlatform(const CZMacTimerPlatform&) = delete;
  CZMacTimerPlatform& operator=(const CZMacTimerPlatform&) = delete;

  // A running event-loop timer is removed first; the last tick becomes now.
  void StartTimer(CZRealTimeTimer* pTimer, float fInterval) override;
  void StopTimer(CZRealTimeTimer* pTimer) override;

  int GetTimerCount() const { return static_cast<int>(m_Timers.size()); }
  // The event-loop timer of a running timer, null otherwise.
  EventLoopTimerRef GetEventLoopTimer(const CZRealTimeTimer* pTimer) const;

 private:
  struct SEntry {
    CZRealTimeTimer* m_pTimer;  // not owned
    EventLoopTimerRef m_Loop;
    uint32_t m_nLastTick;  // ms
  };
  static void OnEventLoopTimer(EventLoopTimerRef timer, void* pUserData);
  void OnTimer(EventLoopTimerRef timer);
  int Find(const CZRealTimeTimer* pTimer) const;

  std::vector<SEntry> m_Timers;
};
