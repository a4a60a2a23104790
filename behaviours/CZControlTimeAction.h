// Starts and stops the world: Start resumes the universe clock with every
// action of the current world, Stop pauses them.
#pragma once

#include <cstdint>

#include "CZAction.h"

constexpr int32_t kZClassControlTimeAction = 196;
constexpr uint16_t kZChunkControlTimeAction = 40138;

class CZControlTimeAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassControlTimeAction, CZAction)

 public:
  int GetChunkTag() const override { return kZChunkControlTimeAction; }
  int GetChunkVersion() const override { return kZChunkControlTimeAction + 1; }

  void Start(float fLateness) override;
  void Stop() override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
};
