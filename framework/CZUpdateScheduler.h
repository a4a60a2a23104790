// The frame loop of one framework. Only the suspension, timer interval, viewer
// list and processor bookkeeping that the framework calls are here so far.
#pragma once

#include <cstdint>

#include "CZArray.h"

class CZFramework;
class CZProcessor;
class CZViewer;

class CZUpdateScheduler {
 public:
  static constexpr float kNoInterval = 3.4028235e38f;

  CZUpdateScheduler();
  ~CZUpdateScheduler();
  CZUpdateScheduler(const CZUpdateScheduler&) = delete;
  CZUpdateScheduler& operator=(const CZUpdateScheduler&) = delete;

  void Bind(CZFramework* pFramework);
  // Removes the timer and returns every field to its construction value.
  void Stop();

  // Suspensions nest: the timer runs again only when every Suspend was resumed.
  void Suspend();
  void Resume();
  void PauseViewers() { m_bViewersPaused = true; }
  void ResumeViewers() { m_bViewersPaused = false; }
  void AddViewer(CZViewer* pViewer);
  void RemoveViewer(CZViewer* pViewer);
  // Nothing while suspended; the largest float removes the timer.
  void SetTimerInterval(float fInterval);
  void RestartTimer() { SetTimerInterval(m_fFrameInterval); }
  void SetFrameInterval(float fInterval) { m_fFrameInterval = fInterval; }

  void AddProcessor(CZProcessor* pProcessor, bool bEnable);
  void RemoveProcessor(CZProcessor* pProcessor);
  void EnableProcessor(CZProcessor* pProcessor);
  void DisableProcessor(CZProcessor* pProcessor);
  void ResortProcessor(CZProcessor* /*pProcessor*/) { m_bUpdatePending = true; }
  void DeleteEditDrivers() {}
  bool IsRestoringOrder() const { return false; }
  // The count of enabled processors that need the clock to run.
  void AddClockUsers(int32_t nDelta) { m_nClockUsers += nDelta; }
  int32_t GetClockUsers() const { return m_nClockUsers; }

  void SetAdaptiveRate(bool bOn) { m_bAdaptiveRate = bOn; }
  bool IsAdaptiveRate() const { return m_bAdaptiveRate; }
  bool IsBound() const { return m_pFramework != nullptr; }
  int32_t GetSuspendCount() const { return m_nSuspendCount; }
  bool AreViewersPaused() const { return m_bViewersPaused; }
  bool IsTimerRunning() const { return m_bTimerRunning; }
  float GetTimerInterval() const { return m_fTimerInterval; }
  float GetFrameInterval() const { return m_fFrameInterval; }
  float GetTargetRate() const { return m_fTargetRate; }
  int GetViewerCount() const { return m_Viewers.GetCount(); }
  int GetProcessorCount() const { return m_Processors.GetCount(); }
  int GetSteppedCount() const { return m_Stepped.GetCount(); }

 private:
  void StartTimer(float fInterval);
  void RemoveTimer();

  CZFramework* m_pFramework;             // not owned
  CZPtrArray<CZProcessor> m_Processors;  // the update graph's nodes, not owned
  CZPtrArray<CZProcessor> m_Stepped;     // enabled simulations
  CZPtrArray<CZViewer> m_Viewers;        // not owned
  int32_t m_nSuspendCount;
  bool m_bViewersPaused;
  bool m_bUpdatePending;
  bool m_bAdaptiveRate;
  bool m_bTimerRunning;
  float m_fTimerInterval;
  float m_fFrameInterval;
  float m_fTargetRate;
  int32_t m_nClockUsers;
};
