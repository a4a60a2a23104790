// Watches one parameter element of any entity and fires port 0 whenever its
// value has moved more than a tolerance away from the value last reported.
#pragma once

#include <cstdint>

#include "CZTypedValue.h"
#include "CZUniverseSensor.h"
#include "SZEntityAddr.h"

constexpr int32_t kZClassParamChangeSensor = 213;
constexpr uint16_t kZChunkParamChangeSensor = 40408;
constexpr int32_t kZParamChangeTolerance = 60007000;

class CZParamChangeSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassParamChangeSensor, CZUniverseSensor)

 public:
  CZParamChangeSensor() : m_fTolerance(0.0f), m_bFirstEvaluation(true) {}
  ~CZParamChangeSensor() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkParamChangeSensor; }
  int GetChunkVersion() const override { return kZChunkParamChangeSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // A negative tolerance, or one that is not a number, stores 0.
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // A sensor that watches nothing is left out of a written stream.
  bool IsPersistent() const override { return m_Watched.m_pEntity != nullptr; }
  int GetWatchedCount() override { return m_Watched.m_pEntity ? 1 : 0; }
  CZEntity* GetWatched(int /*i*/) override { return m_Watched.m_pEntity; }
  bool IsValid() override { return m_Watched.m_pEntity != nullptr; }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  void Evaluate() override;

  // Watches the element (attached), for sensors built in code.
  void Watch(CZEntity* pEntity, int32_t nParamID, int32_t nIndex);
  const SZEntityAddr& GetWatchedAddr() const { return m_Watched; }
  const CZTypedValue& GetReportedValue() const { return m_Reported; }

 private:
  void LetGo();

  SZEntityAddr m_Watched;  // linked
  float m_fTolerance;
  CZTypedValue m_Reported;
  bool m_bFirstEvaluation;
};
