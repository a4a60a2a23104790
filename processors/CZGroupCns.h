// Group membership at level 1000, the lowest level: a member of a composite
// object follows the composite's state in the components that nothing else
// drives. The framework keeps its channels; nothing sets them from outside.
#pragma once

#include <cstdint>

#include "CZBasePoseCns.h"

class CZGroupCns : public CZBasePoseCns {
  ZDECLARE_CLASS_ID(kZClassGroupCns, CZBasePoseCns)

 public:
  // Entity.
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10220; }
  int GetChunkVersion() const override { return 10221; }
  bool IsParamWritable(int32_t nParamID) override;

  // Processor.
  bool IsGroupConstraint() const override { return true; }
  bool IsGizmoVisible() override { return false; }
  int GetPriority() override { return 1000; }

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
};
