#include "CZUpdateScheduler.h"

#include <cmath>

#include "CZProcessor.h"

CZUpdateScheduler::CZUpdateScheduler() : m_pFramework(nullptr) {
  Stop();
}

CZUpdateScheduler::~CZUpdateScheduler() {
  Stop();
}

void CZUpdateScheduler::Bind(CZFramework* pFramework) {
  m_pFramework = pFramework;
  m_fFrameInterval = kNoInterval;
  m_bUpdatePending = true;
}

void CZUpdateScheduler::Stop() {
  RemoveTimer();
  m_pFramework = nullptr;
  m_Processors.Free();
  m_Stepped.Free();
  m_Viewers.Free();
  m_nSuspendCount = 0;
  m_bViewersPaused = false;
  m_bUpdatePending = true;
  m_bAdaptiveRate = false;
  m_bTimerRunning = false;
  m_fTimerInterval = kNoInterval;
  m_fFrameInterval = kNoInterval;
  m_fTargetRate = 0.0f;
  m_nClockUsers = 0;
}

void CZUpdateScheduler::StartTimer(float fInterval) {
  m_bTimerRunning = true;
  m_fTimerInterval = fInterval;
}

void CZUpdateScheduler::RemoveTimer() {
  m_bTimerRunning = false;
  m_fTimerInterval = kNoInterval;
}

void CZUpdateScheduler::Suspend() {
  ++m_nSuspendCount;
  if (m_bTimerRunning) RemoveTimer();
}

void CZUpdateScheduler::Resume() {
  if (m_nSuspendCount > 0) {
    --m_nSuspendCount;
    if (m_nSuspendCount > 0) return;
  }
  if (m_fFrameInterval < kNoInterval) {
    m_fTargetRate = 1.0f / m_fFrameInterval;
    StartTimer(m_fFrameInterval);
  }
}

void CZUpdateScheduler::SetTimerInterval(float fInterval) {
  if (m_nSuspendCount > 0) return;
  if (std::isnan(fInterval) || fInterval >= kNoInterval) {
    if (m_bTimerRunning) {
      m_fTargetRate = 0.0f;
      RemoveTimer();
    }
    return;
  }
  if (m_bTimerRunning) RemoveTimer();
  m_fTargetRate = 1.0f / fInterval;
  StartTimer(fInterval);
}

void CZUpdateScheduler::AddViewer(CZViewer* pViewer) {
  if (pViewer && m_Viewers.Find(pViewer) < 0) m_Viewers.Append(pViewer);
}

void CZUpdateScheduler::RemoveViewer(CZViewer* pViewer) {
  int i = m_Viewers.Find(pViewer);
  if (i >= 0) m_Viewers.RemoveAt(i);
}

void CZUpdateScheduler::AddProcessor(CZProcessor* pProcessor, bool bEnable) {
  if (!pProcessor) return;
  if (m_Processors.Find(pProcessor) < 0) m_Processors.Append(pProcessor);
  if (bEnable) EnableProcessor(pProcessor);
}

void CZUpdateScheduler::RemoveProcessor(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  if (pProcessor->IsEnabled()) DisableProcessor(pProcessor);
  int i = m_Processors.Find(pProcessor);
  if (i >= 0) m_Processors.RemoveAt(i);
}

void CZUpdateScheduler::EnableProcessor(CZProcessor* pProcessor) {
  pProcessor->SetEnabledFlag(true);
  m_bUpdatePending = true;
  if (pProcessor->IsSimulation() && m_Stepped.Find(pProcessor) < 0) m_Stepped.Append(pProcessor);
}

void CZUpdateScheduler::DisableProcessor(CZProcessor* pProcessor) {
  pProcessor->SetEnabledFlag(false);
  m_bUpdatePending = true;
  int i = m_Stepped.Find(pProcessor);
  if (i >= 0) m_Stepped.RemoveAt(i);
}
