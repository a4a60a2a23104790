// What the framework uses of the world's selection: which selected (or
// selectable) macro object owns a picked object, the batch bracket around
// changes, unselecting an object about to be deleted, and the set-up of a new
// selection. The selection itself belongs to the interaction services.
#pragma once

#include <cstdint>

#include "CZUnitObject.h"

class CZProperty;

constexpr int32_t kZClassSelectionInfo = 20;

class CZSelectionInfoBase : public CZUnitObject {
 public:
  static constexpr int32_t kClassID = kZClassSelectionInfo;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassSelectionInfo || CZUnitObject::IsKindOf(nClassID);
  }
  bool IsSelectionInfo() const override { return true; }

  // The nearest selected macro object at or above the object (first parents), or null.
  virtual CZObject* FindSelectedOwner(CZObject* pObject) = 0;
  // The nearest selectable macro object at or above the object, or null.
  virtual CZObject* FindSelectableOwner(CZObject* pObject) = 0;
  // A new selection placed by the state (the framework made it).
  virtual void Init(CZProperty* /*pState*/) {}
  virtual void BeginChanges() {}
  virtual void EndChanges() {}
  virtual void Unselect(CZObject* /*pObject*/) {}
};
