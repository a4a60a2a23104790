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

 protected:
  // The enter/leave pattern: the flag follows the condition, and only its edges
  // fire, port 0 on entering and port 1 on leaving (the flag is set first).
  void FireEnterLeave(bool bCondition, bool& bInside) {
    if (bCondition == bInside) return;
    bInside = bCondition;
    FireEvent(bCondition ? 0 : 1, true, 0.0f);
  }
};
