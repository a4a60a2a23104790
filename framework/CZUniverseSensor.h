// The interface the framework uses of universe-level sensors: the per-tick
// evaluation, and for the time sensor the times of its ports (ascending).
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassUniverseSensor = 200;
constexpr int32_t kZClassTimeSensor = 203;
constexpr int32_t kZClassBrowserSensor = 204;

class CZUniverseSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassUniverseSensor, CZSensor)

 public:
  virtual void Evaluate() {}
};

class CZTimeSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassTimeSensor, CZUniverseSensor)

 public:
  // Universe-clock seconds of the port; ports come in ascending order of time.
  virtual float GetPortTime(int /*nPort*/) const { return 0.0f; }
};
