// One kind of event a sensor reports (a button going down, a key, a time):
// it owns the triggers bound to that event and fires them in order.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZIdentifiedClass.h"
#include "CZString.h"
#include "IZActionTriggerSrc.h"

class CZAction;
class CZIStream;
class CZOStream;
class IZUniverseMgr;

constexpr int32_t kZClassSensorEventPort = 210;

class CZSensorEventPort : public CZIdentifiedClass, public IZActionTriggerSrc {
  ZDECLARE_CLASS_ID(kZClassSensorEventPort, CZIdentifiedClass)

 public:
  CZSensorEventPort();
  // Resets and deletes the triggers it still owns.
  ~CZSensorEventPort() override;
  CZSensorEventPort(const CZSensorEventPort&) = delete;
  CZSensorEventPort& operator=(const CZSensorEventPort&) = delete;

  // IZActionTriggerSrc.
  int IndexOfTrigger(const CZActionTrigger* pTrigger) const override;
  void RemoveTrigger(CZActionTrigger* pTrigger) override;
  bool IsEventPort() const override { return true; }
  int GetEventIndex() const override;
  CZSensor* GetSensor() const override { return m_pSensor; }

  int GetTriggerCount() const { return m_Triggers.GetCount(); }
  CZActionTrigger* GetTriggerAt(int nIndex) const;

  void Init(CZSensor* pSensor, const char* szName);
  // Forgets the sensor and empties the name.
  void Detach();

  // Null when a trigger of this port already targets the action.
  CZActionTrigger* CreateTrigger(CZAction* pAction);
  void ClearTriggers();
  // Deletes the port, or, while it fires (an action it started removes it), once
  // the outermost walk is done.
  void DeleteWhenIdle();
  void RemoveTriggerOf(CZAction* pAction);
  CZActionTrigger* FindTriggerOf(const CZAction* pAction) const;

  // True when at least one trigger fired (or was scheduled).
  bool FireAll(bool bOn, float fLateness, IZUniverseMgr* pUniverseMgr);
  // Only the triggers whose filter value is the event value.
  bool FireFiltered(bool bOn, int32_t nValue, float fLateness, IZUniverseMgr* pUniverseMgr);
  bool FireTrigger(CZActionTrigger* pTrigger, bool bOn, float fLateness, IZUniverseMgr* pUniverseMgr);

  int Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr);
  int Read(CZIStream& stream, CZSensor* pSensor, IZUniverseMgr* pUniverseMgr);

  const char* GetName() const { return m_Name.GetText(); }
  bool IsChanged() const { return m_bChanged; }
  void SetChanged(bool bChanged) { m_bChanged = bChanged; }
  bool IsActive() const { return m_bActive; }

 private:
  bool FireMatching(bool bOn, bool bFiltered, int32_t nValue, float fLateness, IZUniverseMgr* pUniverseMgr);
  void DropEmptySlots();

  CZPtrArray<CZActionTrigger> m_Triggers;  // owned, in firing order
  CZString m_Name;
  CZSensor* m_pSensor;  // the owner
  bool m_bChanged;
  // Set by an on event that fired a trigger; cleared by any other event.
  bool m_bActive;
  // Walks of the trigger list under way (firing may nest through the actions).
  int32_t m_nFiringDepth;
  bool m_bDeletePending;
};
