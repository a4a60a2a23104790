// Fires when two kinematic states come closer than a distance (port 0) and
// when they move apart again (port 1); their own positions are compared.
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"

class CZFullKS;

constexpr int32_t kZClassProximitySensor = 205;
constexpr uint16_t kZChunkProximitySensor = 40400;
constexpr int32_t kZParamProximityDistance = 60001000;

class CZProximitySensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassProximitySensor, CZUniverseSensor)

 public:
  CZProximitySensor() : m_pFirst(nullptr), m_pSecond(nullptr), m_fDistance(0.0f), m_bInside(false) {}

  // Detaches from both states and restores the defaults.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkProximitySensor; }
  int GetChunkVersion() const override { return kZChunkProximitySensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // Only a distance above 0 is kept; anything else stores 0 (never inside).
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  int GetWatchedCount() override { return m_pFirst && m_pSecond ? 2 : 0; }
  CZEntity* GetWatched(int i) override;
  void Evaluate() override;

  // Watches the two states (attached), for sensors built in code.
  void SetStates(CZFullKS* pFirst, CZFullKS* pSecond);
  // Written only with its two states: the reader refuses it without.
  bool IsPersistent() const override { return m_pFirst && m_pSecond; }
  CZFullKS* GetFirstState() const { return m_pFirst; }
  CZFullKS* GetSecondState() const { return m_pSecond; }
  float GetDistance() const { return m_fDistance; }
  bool IsInside() const { return m_bInside; }
  // The condition alone: strictly closer than the distance.
  bool IsWithin() const;

 private:
  CZFullKS* m_pFirst;   // not owned
  CZFullKS* m_pSecond;  // not owned
  float m_fDistance;
  bool m_bInside;
};
