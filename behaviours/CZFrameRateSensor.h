// Fires when the frame rate measured on the primary viewer rises above a
// threshold (port 0) or falls below it (port 1), with one frame per second of
// hysteresis on either side. The first measured rate only sets the state.
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"

constexpr int32_t kZClassFrameRateSensor = 212;
constexpr uint16_t kZChunkFrameRateSensor = 40510;
constexpr int32_t kZParamFrameRateThreshold = 60005000;

class CZFrameRateSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassFrameRateSensor, CZUniverseSensor)

 public:
  static constexpr float kDefaultThreshold = 20.0f;
  static constexpr float kHysteresis = 1.0f;

  CZFrameRateSensor() : m_fThreshold(kDefaultThreshold), m_bAbove(false), m_bFirstEvaluation(true) {}

  int GetChunkTag() const override { return kZChunkFrameRateSensor; }
  int GetChunkVersion() const override { return kZChunkFrameRateSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // A negative threshold, or one that is not a number, is ignored.
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  void Evaluate() override;

  float GetThreshold() const { return m_fThreshold; }
  bool IsAbove() const { return m_bAbove; }

 private:
  float m_fThreshold;
  bool m_bAbove;
  bool m_bFirstEvaluation;
};
