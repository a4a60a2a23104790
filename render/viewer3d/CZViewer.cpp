/*
 * Measures a viewer's frame rate and its clock's speed against real time, once per block of
 * counted frames after StartStatistics.
 */
#include "CZViewer.h"

#include "CZClock.h"
#include "ZPlatformServices.h"

void CZViewer::StartStatistics(CZClock* pClock) {
  m_pClock = pClock;
  // While statistics run, another start only swaps the clock.
  if (m_bStatisticsRunning) return;
  m_nFrameCount = 0;
  m_fSampleTime = ZTimeNowSeconds();
  m_fSampleClockTime = m_pClock ? m_pClock->GetTime() : 0.0f;
  m_fFrameRate = 0.0f;
  m_fClockRate = 0.0f;
  m_bStatisticsRunning = true;
}

void CZViewer::CountFrame() {
  if (!m_bStatisticsRunning) return;
  ++m_nFrameCount;
  if (m_nFrameCount % kStatisticsFrames != 0) return;
  const float fNow = ZTimeNowSeconds();
  const float fClock = m_pClock ? m_pClock->GetTime() : 0.0f;
  const float dt = fNow - m_fSampleTime;
  // Twenty frames within one clock step give no rate: keep the last one.
  if (dt > 0.0f) {
    // Twenty frames in 0.5 s give 40; a clock that advanced 0.25 meanwhile gives a rate of 0.5.
    m_fFrameRate = static_cast<float>(kStatisticsFrames) / dt;
    m_fClockRate = (fClock - m_fSampleClockTime) / dt;
  }
  m_fSampleTime = fNow;
  m_fSampleClockTime = fClock;
}
