// Tells a world about the page's stream loading: port 0 fires when a stream
// download has completed, port 1 when the world block of a replacing stream has
// been loaded. The web integration reaches it through the interaction manager.
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"

constexpr uint16_t kZChunkBrowserSensor = 40506;

class CZBrowserSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassBrowserSensor, CZSensor)

 public:
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkBrowserSensor; }
  int GetChunkVersion() const override { return kZChunkBrowserSensor + 1; }

  // Fires port n "on" when the sensor has it; answers whether a trigger fired.
  bool Fire(int nPort) {
    if (nPort < 0 || nPort >= GetEventPortCount()) return false;
    return FireEvent(nPort, true, 0.0f);
  }
};
