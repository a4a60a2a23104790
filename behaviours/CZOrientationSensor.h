// Fires when a kinematic state's own rotation comes within an angle of a
// rotation (port 0) and when it turns away from it again (port 1).
#pragma once

#include <cstdint>

#include "CZOri.h"
#include "CZUniverseSensor.h"

class CZFullKS;

constexpr int32_t kZClassOrientationSensor = 208;
constexpr uint16_t kZChunkOrientationSensor = 40404;
constexpr int32_t kZParamOrientationRotation = 60003000;
constexpr int32_t kZParamOrientationTolerance = 60003001;

class CZOrientationSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassOrientationSensor, CZUniverseSensor)

 public:
  // One degree, in radians.
  static constexpr float kDefaultTolerance = 0.017453292f;
  static constexpr float kPi = 3.1415927f;

  CZOrientationSensor() : m_pState(nullptr), m_fTolerance(kDefaultTolerance), m_bInside(false) {}

  void Reset() override;
  int GetChunkTag() const override { return kZChunkOrientationSensor; }
  int GetChunkVersion() const override { return kZChunkOrientationSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // The tolerance is kept within [0, pi].
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  int GetWatchedCount() override { return m_pState ? 1 : 0; }
  CZEntity* GetWatched(int i) override;
  void Evaluate() override;

  void SetState(CZFullKS* pState);
  // Written only with its state: the reader refuses it without.
  bool IsPersistent() const override { return m_pState != nullptr; }
  CZFullKS* GetState() const { return m_pState; }
  float GetTolerance() const { return m_fTolerance; }
  bool IsInside() const { return m_bInside; }

 private:
  CZFullKS* m_pState;  // not owned
  CZOri m_Rotation;
  float m_fTolerance;
  bool m_bInside;
};
