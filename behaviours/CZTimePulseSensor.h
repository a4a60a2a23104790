// Watches a window of the universe clock: a start event when the clock enters
// it, a pulse every period inside it and an end event when the clock leaves,
// only while the clock runs forward. Port 0 fires before every other event.
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"

constexpr int32_t kZClassTimePulseSensor = 211;
constexpr uint16_t kZChunkTimePulseSensor = 40508;

constexpr int32_t kZParamPulseStart = 60006000;
constexpr int32_t kZParamPulseEnd = 60006001;
constexpr int32_t kZParamPulsePeriod = 60006002;
constexpr int32_t kZParamPulseSingleStep = 60006003;

class CZTimePulseSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassTimePulseSensor, CZUniverseSensor)

 public:
  static constexpr float kMinPeriod = 0.1f;
  // One evaluation fires at most this many pulses (the count still moves on).
  static constexpr int32_t kMaxPulsesPerEvaluation = 1000;

  CZTimePulseSensor();

  int GetChunkTag() const override { return kZChunkTimePulseSensor; }
  int GetChunkVersion() const override { return kZChunkTimePulseSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // Each keeps the window a whole number of periods long.
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  void Evaluate() override;

  float GetWindowStart() const { return m_fStart; }
  float GetWindowEnd() const { return m_fEnd; }
  float GetPeriod() const { return m_fPeriod; }
  bool IsSingleStep() const { return m_bSingleStep; }
  bool IsInside() const { return m_bInside; }
  int32_t GetPulseCount() const { return m_nPulseCount; }

 private:
  void FirePair(int nPort);
  // The period a stream may have stored below the floor counts as the floor.
  float GetEffectivePeriod() const { return m_fPeriod >= kMinPeriod ? m_fPeriod : kMinPeriod; }

  float m_fStart;
  float m_fEnd;  // exclusive
  float m_fPeriod;
  bool m_bSingleStep;
  bool m_bInside;
  int32_t m_nPulseCount;
};
