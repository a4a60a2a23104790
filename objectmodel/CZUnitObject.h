// A leaf object: it has no members.
#pragma once

#include "CZObject.h"

constexpr int32_t kZClassUnitObject = 7;

class CZUnitObject : public CZObject {
 public:
  static constexpr int32_t kClassID = kZClassUnitObject;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassUnitObject || CZObject::IsKindOf(nClassID);
  }
  bool IsUnitObject() const override { return true; }
  bool IsComposite() const override { return false; }
  bool IsWorld() const override { return false; }

  // Registers the object as an owner of the property.
  void AttachToProperty(CZProperty* pProperty);
};
