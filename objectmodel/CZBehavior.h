// Groups sensors and actions into one unit that is switched on and off as a
// whole; a sensor may trigger only the actions of its own behaviour.
#pragma once

#include "CZFlexArray.h"
#include "CZIOEntity.h"

constexpr int32_t kZClassBehavior = 11;

constexpr int32_t kZParamBehaviorEnabled = 70001000;

class CZBehavior : public CZIOEntity {
  ZDECLARE_CLASS_ID(kZClassBehavior, CZIOEntity)

 public:
  CZBehavior();
  ~CZBehavior() override;

  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return true; }
  // The framework's default behaviour writes no name.
  bool HasPersistentName() const override { return !m_bDefault; }
  int GetChunkTag() const override { return 41000; }
  int GetChunkVersion() const override { return 41001; }
  // Lets go of every sensor and action, then the IO entity's reset.
  void Reset() override;

  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  // Switching the behaviour switches each of its sensors the same way.
  void SetParamBool(int32_t nParamID, bool bValue) override;

  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Each answers whether the list changed.
  bool AddSensor(CZSensor* pSensor);
  bool RemoveSensor(CZSensor* pSensor);
  bool AddAction(CZAction* pAction);
  bool RemoveAction(CZAction* pAction);
  // As AddAction and RemoveAction, and for a composite action the same for the
  // action of every trigger it owns, recursively; the result is the first action's.
  bool AddActionTree(CZAction* pAction);
  bool RemoveActionTree(CZAction* pAction);
  // Appends every action of the behaviour that no composite action contains.
  void CollectTopLevelActions(CZActionPtrFArray& actions) const;
  void InitAsDefault(bool bDefault);

  const CZSensorPtrFArray& GetSensors() const { return m_Sensors; }
  const CZActionPtrFArray& GetActions() const { return m_Actions; }
  bool IsEnabled() const { return m_bEnabled; }
  bool IsDefault() const { return m_bDefault; }

 private:
  // The tree walk; composites already walked are skipped, so a composite that
  // contains itself cannot recurse without end.
  bool WalkActionTree(CZAction* pAction, bool bAdd, CZActionPtrFArray& walked);

  CZSensorPtrFArray m_Sensors;  // not owned; each sensor points back here
  CZActionPtrFArray m_Actions;  // not owned; each action lists this behaviour
  bool m_bEnabled;
  bool m_bDefault;
};
