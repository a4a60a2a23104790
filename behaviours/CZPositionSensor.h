// Fires when a kinematic state's own position comes within a radius of a point
// (port 0) and when it leaves that sphere again (port 1).
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"
#include "CZVector3.h"

class CZFullKS;

constexpr int32_t kZClassPositionSensor = 207;
constexpr uint16_t kZChunkPositionSensor = 40402;
constexpr int32_t kZParamPositionCentre = 60002000;
constexpr int32_t kZParamPositionRadius = 60002001;

class CZPositionSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassPositionSensor, CZUniverseSensor)

 public:
  static constexpr float kDefaultRadius = 0.01f;

  CZPositionSensor()
      : m_pState(nullptr), m_Centre(0.0f, 0.0f, 0.0f), m_fRadius(kDefaultRadius), m_bInside(false) {}

  void Reset() override;
  int GetChunkTag() const override { return kZChunkPositionSensor; }
  int GetChunkVersion() const override { return kZChunkPositionSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // Only a radius above 0 is kept; anything else stores 0 (never inside).
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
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
  bool IsInside() const { return m_bInside; }

 private:
  CZFullKS* m_pState;  // not owned
  CZVector3 m_Centre;
  float m_fRadius;
  bool m_bInside;
};
