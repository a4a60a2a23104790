// The event-loop timer that drives a frame loop: it calls its target with the
// elapsed seconds at its interval. The platform layer installs the part that
// talks to the event loop at start-up; without one a timer only remembers its
// interval and target, and whoever drives the loop (a test, a tool) calls Fire.
#pragma once

class CZRealTimeTimer;

class IZRealTimeTimerTarget {
 public:
  virtual ~IZRealTimeTimerTarget() {}
  // One tick; bFromTimer is false when another target passes the tick on.
  virtual void OnTimer(float fSeconds, bool bFromTimer) = 0;
};

class IZRealTimeTimerPlatform {
 public:
  virtual ~IZRealTimeTimerPlatform() {}
  // The platform calls CZRealTimeTimer::Fire at the interval until stopped.
  virtual void StartTimer(CZRealTimeTimer* pTimer, float fInterval) = 0;
  virtual void StopTimer(CZRealTimeTimer* pTimer) = 0;
};

// Installs the platform's timer part (null uninstalls); returns the previous one.
IZRealTimeTimerPlatform* ZSetRealTimeTimerPlatform(IZRealTimeTimerPlatform* pPlatform);
IZRealTimeTimerPlatform* ZGetRealTimeTimerPlatform();

class CZRealTimeTimer {
 public:
  static constexpr float kStopped = 3.4028235e38f;

  CZRealTimeTimer() : m_pTarget(nullptr), m_pPlatform(nullptr), m_fInterval(kStopped) {}
  ~CZRealTimeTimer() { Stop(); }
  CZRealTimeTimer(const CZRealTimeTimer&) = delete;
  CZRealTimeTimer& operator=(const CZRealTimeTimer&) = delete;

  // An interval of FLT_MAX (or not a number, or not above 0) means stopped.
  void Start(float fInterval, IZRealTimeTimerTarget* pTarget);
  void Stop();
  // Called by the event loop: one tick of the target. An allocation failure
  // escaping the tick stops the timer and shows the out-of-memory alert.
  void Fire(float fSeconds);

  bool IsRunning() const { return m_fInterval < kStopped; }
  float GetInterval() const { return m_fInterval; }
  IZRealTimeTimerTarget* GetTarget() const { return m_pTarget; }

 private:
  IZRealTimeTimerTarget* m_pTarget;      // not owned
  IZRealTimeTimerPlatform* m_pPlatform;  // the one that was asked to start it
  float m_fInterval;
};
