// Base of the sensors the interaction manager evaluates once per tick (after
// the update graph, once user interactions have started): the time sensor in
// its single place first, then the others in registration order, each only
// while enabled. A disabled sensor keeps its state and neither fires nor tracks.
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassUniverseSensor = 200;
constexpr int32_t kZClassTimeSensor = 203;
constexpr int32_t kZClassBrowserSensor = 204;

class CZUniverseSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassUniverseSensor, CZSensor)

 public:
  // Reads the watched state and fires "on" events (lateness 0, except the time sensor).
  virtual void Evaluate() = 0;
};

// What the framework uses of the time sensor: the times of its ports (ascending).
class CZTimeSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassTimeSensor, CZUniverseSensor)

 public:
  void Evaluate() override {}
  // Universe-clock seconds of the port; ports come in ascending order of time.
  virtual float GetPortTime(int /*nPort*/) const { return 0.0f; }
};
