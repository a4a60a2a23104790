// Base of everything placed in a scene. Only what the links need of it is here so far.
#pragma once

#include "CZIOEntity.h"

class CZProperty;

constexpr int32_t kZClassObject = 6;

class CZObject : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassObject;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassObject || CZIOEntity::IsKindOf(nClassID);
  }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return true; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }

  // The object's material (a property), or null.
  virtual CZProperty* GetMaterial() { return nullptr; }
};
