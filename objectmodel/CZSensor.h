// Base of all sensors. Only what the IO entities call of it is here so far.
#pragma once

#include "CZIOEntity.h"

constexpr int32_t kZClassSensor = 199;

class CZSensor : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassSensor;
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

  // Told by watched IO entities that a parameter (or one element) is going away.
  virtual void OnIndexedParamRemoved(SZEntityAddr& /*addr*/, bool /*bWholeParam*/) {}
};
