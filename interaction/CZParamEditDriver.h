// Applies recorded typed values to entity parameters: each entry names an
// entity, a parameter and an element index, and its value is written once, at
// the next evaluation, then emptied. An entry whose entity has gone is dropped
// unwritten. A run-time processor, never streamed; the scheduler runs it as a
// manipulator.
#pragma once

#include <memory>
#include <vector>

#include "CZTypedValue.h"
#include "IZKSEditDriver.h"
#include "SZEntityAddr.h"

class CZParamEditDriver : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassParamEditDriver, CZProcessor)
 public:
  CZParamEditDriver();
  ~CZParamEditDriver() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  bool IsEditDriver() const override { return true; }
  // Drops the dead entries first.
  int GetNbOutputs() override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  // An addressed entity that goes takes only its own entries, at the next evaluation.
  bool IsOutput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override { return false; }
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  // 7 when a value was written, else 5555.
  int Evaluate() override;

  // One more entry: the value goes to element nIndex of the entity's parameter.
  // An IO entity gains the driver as a writer. The new entry's index, -1 without an entity.
  int32_t AddEntry(CZEntity* pEntity, int32_t nParamID, int32_t nIndex, const CZTypedValue& value);
  // Records a new value for an entry, applied at the next evaluation.
  void SetValue(int32_t i, const CZTypedValue& value);
  int32_t GetCount() const { return static_cast<int32_t>(m_Addresses.size()); }
  const SZEntityAddr* GetAddress(int32_t i) const;
  // Empty (type 0) once applied.
  const CZTypedValue* GetValue(int32_t i) const;

 private:
  void DropDeadEntries();

  std::vector<std::unique_ptr<SZEntityAddr>> m_Addresses;  // linked into their targets
  std::vector<std::unique_ptr<CZTypedValue>> m_Values;     // parallel to the addresses
};
