// The interface the framework uses of keyboard sensors; the firing rules
// belong to the behaviours.
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassKeyboardSensor = 202;

class CZKeyboardSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassKeyboardSensor, CZSensor)

 public:
  // Engine key code (Windows virtual-key numbering); answers whether it fired.
  virtual bool FireKey(int32_t /*nKey*/, bool /*bDown*/) { return false; }
};
