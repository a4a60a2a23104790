// Base of all sensors: an ordered list of event ports, one per kind of event
// the sensor reports, each owning the triggers bound to it; the sensor's
// behaviour decides which actions it may trigger.
#pragma once

#include "CZArray.h"
#include "CZIOEntity.h"

class CZAction;
class CZActionTrigger;
class CZSensorEventPort;

constexpr int32_t kZClassSensor = 199;

// The event-port list (an indexed parameter without a value type), and enabled.
constexpr int32_t kZParamSensorEventPorts = 60000002;
constexpr int32_t kZParamSensorEnabled = 60000003;

class CZSensor : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassSensor;
  CZSensor();
  ~CZSensor() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassSensor || CZIOEntity::IsKindOf(nClassID);
  }
  bool IsSensor() const override { return true; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  // Clears every event port with its triggers, then the IO entity's reset.
  void Reset() override;

  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  // For the port list the flags are the ports' own, by index.
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;

  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // The entities the sensor watches. Every sensor class answers them; the
  // base watches nothing so that a bare sensor stays usable.
  virtual int GetWatchedCount() { return 0; }
  virtual CZEntity* GetWatched(int /*i*/) { return nullptr; }
  virtual bool IsValid() { return true; }
  // Told by watched IO entities that a parameter (or one element) is going away.
  virtual void OnIndexedParamRemoved(SZEntityAddr& /*addr*/, bool /*bWholeParam*/) {}
  virtual bool ReferencesParam(CZEntity* /*pEntity*/, int32_t nParamID) { return nParamID == kZParamAll; }
  virtual void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) {}
  // Both do nothing for an index outside the port list, and answer whether
  // any port still holds a trigger.
  virtual bool UnbindAction(CZAction* pAction, int nPort);
  virtual bool ClearEventTriggers(int nPort);

  // Event ports.
  int AddEventPort(const char* szName);
  // An index outside [0, count] inserts nothing.
  void InsertEventPort(const char* szName, int nIndex);
  void RemoveEventPort(int nIndex);
  void MoveEventPort(int nFrom, int nTo);
  void ClearEventPorts();
  int GetEventPortCount() const { return m_Ports.GetCount(); }
  // "InvalidEvent" for an index outside the list.
  const char* GetEventPortName(int nIndex) const;
  CZSensorEventPort* GetEventPort(int nIndex) const;
  int IndexOfEventPort(const CZSensorEventPort* pPort) const { return m_Ports.FindPtr(pPort); }

  // Triggers by port. Indices may come from streams: every one is checked.
  CZActionTrigger* FindTrigger(const CZAction* pAction, int nPort) const;
  CZActionTrigger* GetTrigger(int nTrigger, int nPort) const;
  CZAction* GetTriggerAction(int nTrigger, int nPort) const;
  int GetTriggerCount(int nPort) const;
  bool HasTriggers() const;
  // Null for an action of another behaviour, one inside a composite action,
  // one the port already triggers, or an index outside the list.
  CZActionTrigger* BindAction(CZAction* pAction, int nPort);

  // True when at least one trigger fired; an index outside the list fires nothing.
  bool FireEvent(int nPort, bool bOn, float fLateness);
  bool FireEventFiltered(int nPort, bool bOn, int32_t nValue, float fLateness);

  void AttachToEntity(CZIOEntity* pEntity);
  void DetachFromEntity(CZIOEntity* pEntity);

  bool IsEnabled() const { return m_bEnabled; }
  CZBehavior* GetBehavior() const { return m_pBehavior; }
  // The behaviour keeps this pointer (it adds, removes and reads its sensors).
  void SetBehavior(CZBehavior* pBehavior) { m_pBehavior = pBehavior; }

 private:
  void DeletePort(CZSensorEventPort* pPort);

  bool m_bEnabled;
  CZPtrArray<CZSensorEventPort> m_Ports;  // owned, in order
  CZBehavior* m_pBehavior;                // the owning behaviour
};
