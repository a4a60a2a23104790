// The frame loop of one framework: each timer tick flushes deferred deletions,
// pumps downloads, advances the universe clock, evaluates the update graph (in
// sub-steps when a simulation limits its step), dispatches input and universe
// events, lets the viewers draw at a cadence that depends on whether anything
// moves, services media and runs the clock under automatic clock control. It
// also owns the timer's interval: the smallest redraw interval of its viewers,
// lowered when the machine cannot keep up and the adaptive switch is on.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"
#include "CZRealTimeTimer.h"

class CZClock;
class CZFramework;
class CZIStream;
class CZOStream;
class CZProcessor;
class CZUpdateGraph;
class CZViewer;
class IZFrameServices;

class CZUpdateScheduler : public IZRealTimeTimerTarget {
 public:
  static constexpr float kNoInterval = 3.4028235e38f;
  // However small a simulation's step, a tick makes at most this many passes.
  static constexpr int kMaxSubSteps = 1000;

  CZUpdateScheduler();
  ~CZUpdateScheduler() override;
  CZUpdateScheduler(const CZUpdateScheduler&) = delete;
  CZUpdateScheduler& operator=(const CZUpdateScheduler&) = delete;

  void Bind(CZFramework* pFramework);
  // Removes the timer and returns every field to its construction value.
  void Stop();

  // One tick.
  void OnTimer(float fSeconds, bool bFromTimer) override;
  void Evaluate();
  int ForceUpdate(bool bForce);
  void RequestUpdate() { m_bUpdatePending = true; }
  void RequestRedraw() { m_bRedrawAll = true; }
  void SetSelectionDrag(bool bDrag) { m_bSelectionDrag = bDrag; }
  void EnableAutoClockControl() { m_bAutoClockControl = true; }
  void DisableAutoClockControl();
  void AddTimerTarget(IZRealTimeTimerTarget* pTarget) { m_TimerTargets.Append(pTarget); }
  void RemoveTimerTarget(IZRealTimeTimerTarget* pTarget) { m_TimerTargets.Remove(pTarget); }

  // Suspensions nest: the timer runs again only when every Suspend was resumed.
  void Suspend();
  void Resume();
  void PauseViewers();
  void ResumeViewers();
  void AddViewer(CZViewer* pViewer);
  void RemoveViewer(CZViewer* pViewer);
  void RecomputeFrameInterval();
  // Nothing while suspended; the largest float removes the timer.
  void SetTimerInterval(float fInterval);
  void RestartTimer() { SetTimerInterval(m_fFrameInterval); }
  void RestartRateMeasure();
  void SetFrameInterval(float fInterval) { m_fFrameInterval = fInterval; }

  // The update graph.
  void AddProcessor(CZProcessor* pProcessor, bool bEnable);
  void RemoveProcessor(CZProcessor* pProcessor);
  void EnableProcessor(CZProcessor* pProcessor);
  void DisableProcessor(CZProcessor* pProcessor);
  void ResortProcessor(CZProcessor* pProcessor);
  void DeleteEditDrivers();
  bool HasActiveManipulator() const { return GetActiveManipulator() != nullptr; }
  CZProcessor* GetActiveManipulator() const;
  int ReadEvaluationOrder(CZIStream& stream);
  int WriteEvaluationOrder(CZOStream& stream);
  void SetStoreEvaluationOrder(bool bStore);
  bool GetStoreEvaluationOrder() const;
  void SetRestoringOrder(bool bRestoring);
  bool IsRestoringOrder() const;
  bool CanWriteEvaluationOrder(int32_t nStreamMode) const;
  bool CanRestoreEvaluationOrder(int32_t nStreamMode) const;
  void SuspendManipulation();
  void ResumeManipulation();
  bool IsManipulationSuspended() const;
  // The count of enabled processors that need the clock to run.
  void AddClockUsers(int32_t nDelta);
  int32_t GetClockUsers() const;
  CZUpdateGraph* GetUpdateGraph() const { return m_pGraph; }

  // The tick's steps, also reached on their own.
  void MeasureRate();
  void AdaptRate(float fSeconds);
  void Poll(float fSeconds);
  void ProcessInput(float fSeconds);
  void DrawViewers(float fSeconds);

  void SetAdaptiveRate(bool bOn) { m_bAdaptiveRate = bOn; }
  bool IsAdaptiveRate() const { return m_bAdaptiveRate; }
  bool IsAutoClockControl() const { return m_bAutoClockControl; }
  bool IsBound() const { return m_pFramework != nullptr; }
  int32_t GetSuspendCount() const { return m_nSuspendCount; }
  bool AreViewersPaused() const { return m_bViewersPaused; }
  bool IsTimerRunning() const { return m_pTimer && m_pTimer->IsRunning(); }
  float GetTimerInterval() const { return m_pTimer ? m_pTimer->GetInterval() : kNoInterval; }
  CZRealTimeTimer* GetTimer() const { return m_pTimer; }
  float GetFrameInterval() const { return m_fFrameInterval; }
  float GetTargetRate() const { return m_fTargetRate; }
  float GetMeasuredRate() const { return m_fMeasuredRate; }
  void SetMeasuredRate(float fRate) { m_fMeasuredRate = fRate; }
  void SetTargetRate(float fRate) { m_fTargetRate = fRate; }
  float GetSmallestStep() const { return m_fSmallestStep; }
  int32_t GetFrameCounter() const { return m_nFrameCounter; }
  bool IsRedrawAllPending() const { return m_bRedrawAll; }
  bool IsUpdatePending() const { return m_bUpdatePending; }
  int GetViewerCount() const { return m_Viewers.GetCount(); }
  int GetProcessorCount() const;
  int GetSteppedCount() const { return m_Stepped.GetCount(); }

 private:
  void StartTimer(float fInterval);
  void RemoveTimer();
  void Tick(float fSeconds, bool bFromTimer);
  bool IsOnDemand() const;
  CZViewer* GetPrimaryViewer() const;

  CZTimerTargetFArray m_TimerTargets;  // not owned
  CZFramework* m_pFramework;           // not owned
  CZClock* m_pClock;                   // not owned
  CZUpdateGraph* m_pGraph;
  CZPtrArray<CZProcessor> m_Stepped;  // enabled simulations
  CZPtrArray<CZViewer> m_Viewers;     // not owned
  CZRealTimeTimer* m_pTimer;
  int32_t m_nSuspendCount;
  bool m_bViewersPaused;
  int32_t m_nFrameCounter;
  bool m_bInTick;
  bool m_bRedrawAll;
  bool m_bUpdatePending;
  bool m_bSelectionDrag;
  bool m_bAutoClockControl;
  float m_fFrameInterval;
  float m_fLastEvaluatedTime;
  float m_fSmallestStep;
  float m_fPollAccumulator;
  float m_fPollInterval;
  float m_fHoverAccumulator;
  float m_fHoverInterval;
  float m_fRateAccumulator;
  float m_fRateMeasureTime;
  float m_fMeasuredRate;
  float m_fTargetRate;
  bool m_bAdaptiveRate;
};
