// Watches one parameter element of any entity and fires when its value enters
// (port 0) or leaves (port 1) the range between a minimum and a maximum of the
// same type. The first evaluation only takes the state.
#pragma once

#include <cstdint>

#include "CZTypedValue.h"
#include "CZUniverseSensor.h"
#include "SZEntityAddr.h"

constexpr int32_t kZClassParamRangeSensor = 214;
constexpr uint16_t kZChunkParamRangeSensor = 40410;
constexpr int32_t kZParamRangeMinimum = 60008000;
constexpr int32_t kZParamRangeMaximum = 60008001;

class CZParamRangeSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassParamRangeSensor, CZUniverseSensor)

 public:
  CZParamRangeSensor() : m_bInside(true), m_bFirstEvaluation(true) {}
  ~CZParamRangeSensor() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkParamRangeSensor; }
  int GetChunkVersion() const override { return kZChunkParamRangeSensor + 1; }
  // Both bounds answer the type the minimum holds.
  uint32_t GetParamType(int32_t nParamID) override;
  void GetCustomParamValue(int32_t nParamID, CZTypedValue& value) override;
  void SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only while it watches something between set bounds: an unset bound has no stream form.
  bool IsPersistent() const override {
    return m_Watched.m_pEntity != nullptr && m_Minimum.GetType() != kZValueEmpty &&
           m_Maximum.GetType() != kZValueEmpty;
  }
  int GetWatchedCount() override { return m_Watched.m_pEntity ? 1 : 0; }
  CZEntity* GetWatched(int /*i*/) override { return m_Watched.m_pEntity; }
  bool IsValid() override { return m_Watched.m_pEntity != nullptr; }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  void Evaluate() override;

  void Watch(CZEntity* pEntity, int32_t nParamID, int32_t nIndex);
  const SZEntityAddr& GetWatchedAddr() const { return m_Watched; }
  bool IsInside() const { return m_bInside; }

 private:
  void LetGo();
  bool IsValueInRange() const;

  SZEntityAddr m_Watched;  // linked
  CZTypedValue m_Minimum;
  CZTypedValue m_Maximum;
  bool m_bInside;
  bool m_bFirstEvaluation;
};
