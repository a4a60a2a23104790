// Base of all actions. Only what the IO entities call of it is here so far.
#pragma once

#include "CZIOEntity.h"

constexpr int32_t kZClassAction = 173;

class CZAction : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassAction;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassAction || CZIOEntity::IsKindOf(nClassID);
  }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return true; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }

  // Told that a parameter (or one element) of an entity the action uses is going away.
  virtual void OnIndexedParamRemoved(SZEntityAddr& /*addr*/, bool /*bWholeParam*/) {}
};
