// A sensor that fires on a condition written as a script: port 0 when it
// becomes true, port 1 when it becomes false, port 2 whenever it changes. It
// watches every entity its script reads and owns a share of the script map.
#pragma once

#include <cstdint>

#include "CZTypedValue.h"
#include "CZUniverseSensor.h"
#include "IZScriptMapOwner.h"

class CZScriptMap;

constexpr int32_t kZClassCustomSensor = 215;
constexpr int kZChunkCustomSensor = 40412;

class CZCustomSensor : public CZUniverseSensor, public IZScriptMapOwner {
  ZDECLARE_CLASS_ID(kZClassCustomSensor, CZUniverseSensor)

 public:
  CZCustomSensor() {}
  bool IsReservedKind() const override { return false; }
  // Detaches from the script's entities and leaves the map's owner list.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkCustomSensor; }
  int GetChunkVersion() const override { return kZChunkCustomSensor + 1; }
  bool IsParamWritable(int32_t nParamID) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  int GetWatchedCount() override;
  CZEntity* GetWatched(int i) override;
  bool IsValid() override;
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) override;
  bool ReferencesParam(CZEntity*, int32_t) override { return false; }
  void OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) override;
  void Evaluate() override;

  // IZScriptMapOwner.
  void OnScriptTreeChanging(CZScriptMap* pMap) override;
  void OnScriptTreeChanged(CZScriptMap* pMap) override;
  // The map goes: the sensor answers invalid.
  void OnScriptMapDeleted(CZScriptMap* pMap) override;
  void ReleaseShared(CZEntity* pShared) override;

  // Takes the map (null leaves none): joins its owner list and attaches to its entities.
  void SetScriptMap(CZScriptMap* pMap);
  CZScriptMap* GetScriptMap() const { return m_pScript; }
  bool GetLastValue() const { return m_bLastValue; }
  bool IsValueValid() const { return m_bValid; }
  bool IsFirstEvaluation() const { return m_bFirstEvaluation; }

  void AttachToScriptEntities();
  void DetachFromScriptEntities();

 private:
  void LeaveScriptMap();

  CZScriptMap* m_pScript = nullptr;  // not owned; the sensor is in its owner list
  bool m_bLastValue = false;
  bool m_bValid = false;
  bool m_bFirstEvaluation = true;
  int32_t m_nReadCount = 0;
  CZTypedValue m_Value;  // reused by every evaluation
};
