// The abstract base of everything that draws a view for a framework: whether
// it may draw (visible, enabled, not paused), its redraw interval and the time
// the scheduler accumulates between two draws, its settings in a world stream
// and the frame-rate statistics of its last frames.
#pragma once

#include <cstdint>

#include "CZIdentifiedClass.h"

class CZClock;
class CZIStream;
class CZOStream;

constexpr int32_t kZClassViewer = 218;

class CZViewer : public CZIdentifiedClass {
 public:
  static constexpr int32_t kClassID = kZClassViewer;
  static constexpr float kNeverDrawn = 3.4028235e38f;
  // Frames between two samples of the statistics.
  static constexpr int32_t kStatisticsFrames = 20;

  CZViewer() = default;
  ~CZViewer() override = default;
  CZViewer(const CZViewer&) = delete;
  CZViewer& operator=(const CZViewer&) = delete;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassViewer || CZIdentifiedClass::IsKindOf(nClassID);
  }

  virtual void DetachOwner() { m_pClock = nullptr; }
  virtual bool CanDraw() const { return m_bVisible && m_bEnabled && m_nPauseCount <= 0; }
  virtual void Pause() { ++m_nPauseCount; }
  // The count after resuming; a viewer that is not paused stays at 0.
  virtual int32_t Resume() {
    if (m_nPauseCount > 0) --m_nPauseCount;
    return m_nPauseCount;
  }
  virtual void Enable() { m_bEnabled = true; }
  virtual void Disable() { m_bEnabled = false; }
  virtual int32_t GetViewerType() const { return 0; }
  virtual int WriteSettings(CZOStream& /*stream*/) { return 7; }
  virtual int ReadSettings(CZIStream& /*stream*/) { return 7; }
  // The scheduler's entry (authoring flag, host-events flag, invalidate at once).
  virtual int Draw(bool bAuthoring, bool bHostEvents, bool bInvalidateNow) = 0;

  void Show() { m_bVisible = true; }
  void Hide() { m_bVisible = false; }
  bool IsVisible() const { return m_bVisible; }
  bool IsEnabled() const { return m_bEnabled; }
  int32_t GetPauseCount() const { return m_nPauseCount; }

  float GetTimeSinceLastDraw() const { return m_fTimeSinceLastDraw; }
  void SetTimeSinceLastDraw(float fSeconds) { m_fTimeSinceLastDraw = fSeconds; }
  float GetRedrawInterval() const { return m_fRedrawInterval; }
  // NaN and negative intervals are refused: the scheduler compares with them.
  void SetRedrawInterval(float fSeconds) {
    if (fSeconds >= 0.0f) m_fRedrawInterval = fSeconds;
  }

  // Statistics on a clock: started once, counted on every scheduler draw.
  void StartStatistics(CZClock* pClock);
  void CountFrame();
  bool IsStatisticsRunning() const { return m_bStatisticsRunning; }
  int32_t GetFrameCount() const { return m_nFrameCount; }
  float GetFrameRate() const { return m_fFrameRate; }
  float GetClockRate() const { return m_fClockRate; }
  CZClock* GetClock() const { return m_pClock; }

 protected:
  CZClock* m_pClock = nullptr;  // not owned
  float m_fTimeSinceLastDraw = kNeverDrawn;
  float m_fRedrawInterval = 0.2f;
  bool m_bVisible = false;
  int32_t m_nPauseCount = 0;
  bool m_bEnabled = true;
  bool m_bStatisticsRunning = false;
  int32_t m_nFrameCount = 0;
  float m_fSampleTime = 0.0f;
  float m_fSampleClockTime = 0.0f;
  float m_fFrameRate = 0.0f;
  float m_fClockRate = 0.0f;
};
