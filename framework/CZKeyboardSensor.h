// The interface the framework uses of keyboard sensors; the firing rules
// belong to the behaviours.
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassKeyboardSensor = 202;

class CZKeyboardSensor : public CZSensor {
 public:
  static constexpr int32_t kClassID = kZClassKeyboardSensor;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassKeyboardSensor || CZSensor::IsKindOf(nClassID);
  }
  // Engine key code (Windows virtual-key numbering); answers whether it fired.
  virtual bool FireKey(int32_t /*nKey*/, bool /*bDown*/) { return false; }
};
