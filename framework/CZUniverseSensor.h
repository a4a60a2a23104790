// The interface the framework uses of universe-level sensors: the per-tick
// evaluation, and for the time sensor the times of its ports (ascending).
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassUniverseSensor = 200;
constexpr int32_t kZClassTimeSensor = 203;
constexpr int32_t kZClassBrowserSensor = 204;

class CZUniverseSensor : public CZSensor {
 public:
  static constexpr int32_t kClassID = kZClassUniverseSensor;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassUniverseSensor || CZSensor::IsKindOf(nClassID);
  }
  virtual void Evaluate() {}
};

class CZTimeSensor : public CZUniverseSensor {
 public:
  static constexpr int32_t kClassID = kZClassTimeSensor;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassTimeSensor || CZUniverseSensor::IsKindOf(nClassID);
  }
  // Universe-clock seconds of the port; ports come in ascending order of time.
  virtual float GetPortTime(int /*nPort*/) const { return 0.0f; }
};
