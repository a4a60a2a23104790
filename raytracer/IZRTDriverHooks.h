// What the ray tracer's driver asks of its surroundings besides the framework:
// the present time for its slice deadlines, and word of each stage it enters.
// Without hooks it reads the platform's clock, tells no one and does every
// tile's work.
#pragma once

#include <cstdint>

class CZTimeStamp;

class IZRTDriverHooks {
 public:
  virtual ~IZRTDriverHooks() {}
  virtual void GetNow(CZTimeStamp* pNow) = 0;
  // After every stage change, with the new stage (0..10, -2 done).
  virtual void OnStageEntered(int32_t /*nStage*/) {}
  // Whether the loops' bodies do their tiles' work; read once per chunk. A
  // yardstick of the loops' own cost answers false.
  virtual bool RunsTileWork() { return true; }
};
