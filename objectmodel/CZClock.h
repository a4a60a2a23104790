// The time source of a universe: a processor whose evaluation advances its time
// by the step the update scheduler hands it, times a rate, forward or backward,
// wrapping or clamping at the ends of its range. Times are seconds.
#pragma once

#include <cstdint>

#include "CZProcessor.h"

constexpr int32_t kZClassClock = 59;
constexpr int kZChunkClock = 10000;

constexpr int32_t kZParamClockTime = 40002000;
constexpr int32_t kZParamClockStart = 40002001;
constexpr int32_t kZParamClockEnd = 40002002;
constexpr int32_t kZParamClockRunning = 40002003;
constexpr int32_t kZParamClockForward = 40002004;
constexpr int32_t kZParamClockLoop = 40002005;

// The nearest multiple of 0.1, halves away from zero.
float ZRoundToTenth(float fValue);

class CZClock : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassClock, CZProcessor)

 public:
  CZClock();

  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkClock; }
  int GetChunkVersion() const override { return kZChunkClock + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  // A clock in a world's processor list reads back all that WriteData wrote.
  int ReadData(CZIStream& stream) override { return ReadClockData(stream, false); }
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override { return Tick(); }

  // 7, or 5555 when not running (the pending step is kept then).
  int Tick();
  // Clamped to [start, end] without rounding; the pending step is dropped.
  void SetTime(float fTime);
  // Rounded to the nearest 0.1, then as SetTime.
  void GotoTime(float fTime);
  // The processor data, then the clock fields; a merge keeps time, rate and
  // flags and only widens the range.
  int ReadClockData(CZIStream& stream, bool bMerge);

  float GetTime() const { return m_fTime; }
  float GetStart() const { return m_fStart; }
  float GetEnd() const { return m_fEnd; }
  float GetRate() const { return m_fRate; }
  bool IsRunning() const { return m_bRunning; }
  bool IsForward() const { return m_bForward; }
  bool IsLooping() const { return m_bLoop; }
  float GetPendingStep() const { return m_fPendingStep; }
  // Set by the update scheduler: the elapsed seconds the next tick applies.
  void SetPendingStep(float fStep) { m_fPendingStep = fStep; }

 private:
  float m_fTime;
  float m_fPendingStep;
  float m_fRate;
  bool m_bRunning;
  bool m_bForward;
  bool m_bLoop;
  float m_fStart;
  float m_fEnd;
};
