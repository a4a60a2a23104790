/*
 * Runs a timer through whichever platform part is installed, holding target and interval between
 * Start and Stop.
 */
#include "CZRealTimeTimer.h"

#include <cmath>
#include <new>

#include "ZOutOfMemory.h"
#include "ZPlatformServices.h"

namespace {
IZRealTimeTimerPlatform* g_pTimerPlatform = nullptr;
}  // namespace

IZRealTimeTimerPlatform* ZSetRealTimeTimerPlatform(IZRealTimeTimerPlatform* pPlatform) {
  IZRealTimeTimerPlatform* pOld = g_pTimerPlatform;
  g_pTimerPlatform = pPlatform;
  return pOld;
}

IZRealTimeTimerPlatform* ZGetRealTimeTimerPlatform() {
  return g_pTimerPlatform;
}

void CZRealTimeTimer::Start(float fInterval, IZRealTimeTimerTarget* pTarget) {
  Stop();
  // The negated test also rejects NaN, which fails every comparison. The old timer is already
  // stopped by then.
  if (!(fInterval > 0.0f) || fInterval >= kStopped || !pTarget) return;
  m_pTarget = pTarget;
  m_fInterval = fInterval;
  // Remembered so that Stop reaches the platform that started the timer, even if another is
  // installed meanwhile.
  m_pPlatform = g_pTimerPlatform;
  if (m_pPlatform) m_pPlatform->StartTimer(this, fInterval);
}

void CZRealTimeTimer::Stop() {
  if (IsRunning() && m_pPlatform) m_pPlatform->StopTimer(this);
  m_pPlatform = nullptr;
  m_pTarget = nullptr;
  m_fInterval = kStopped;
}

void CZRealTimeTimer::Fire(float fSeconds) {
  if (!m_pTarget) return;
  ZResetOutOfMemoryRetries();
  // Whatever escapes a tick stops the timer; a later Start ticks again.
  try {
    m_pTarget->OnTimer(fSeconds, true);
  } catch (...) {
    // Stopped before reporting, so no target is left to tick during the report.
    Stop();
    ZReportOutOfMemory();
  }
}
