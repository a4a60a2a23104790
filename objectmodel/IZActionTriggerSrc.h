// Everything that owns action triggers: a sensor's event ports and composite
// actions. A trigger keeps its source so that whoever drops the trigger's
// action can ask the owner to remove and delete it.
#pragma once

class CZActionTrigger;
class CZCompositeAction;
class CZSensor;

class IZActionTriggerSrc {
 public:
  // The trigger's position in the owner's list, -1 when absent.
  virtual int IndexOfTrigger(const CZActionTrigger* pTrigger) const = 0;
  // Removes the trigger from the list, resets and deletes it; a trigger the
  // owner does not list is left alone.
  virtual void RemoveTrigger(CZActionTrigger* pTrigger) = 0;
  virtual bool IsEventPort() const = 0;
  // The port's position in its sensor's port list (-1 when not found); 0 for composites.
  virtual int GetEventIndex() const = 0;
  virtual CZSensor* GetSensor() const = 0;
  virtual CZCompositeAction* GetCompositeAction() { return nullptr; }

 protected:
  // Owners are never deleted through the interface.
  ~IZActionTriggerSrc() {}
};
