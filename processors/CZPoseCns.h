// A free-standing pose link at level 2000: the constrained state follows the
// reference with its captured offsets. The attach and snap operations make
// generated ones, deleted when the user starts to move their object.
#pragma once

#include <cstdint>

#include "CZBasePoseCns.h"

class CZObject;

class CZPoseCns : public CZBasePoseCns {
  ZDECLARE_CLASS_ID(kZClassPoseCns, CZBasePoseCns)

 public:
  // Entity.
  int GetChunkTag() const override { return 10208; }
  int GetChunkVersion() const override { return 10209; }
  bool IsParamWritable(int32_t nParamID) override;
  int GetParamManipKind(int32_t nParamID) override;
  void GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) override;
  void SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) override;

  // Processor.
  bool IsParamManipulable(int32_t /*nParamID*/) override { return true; }
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int GetPriority() override { return 2000; }

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void Recapture() override { CaptureCurrentState(2, kZParamAll); }
  void SuspendForManipulation(bool& bRemove) override { bRemove = true; }
  // The box follows the two states, so it stays stale and is rebuilt on every request.
  void UpdateGizmoBounds() override;

 private:
  CZObject* ConstrainedObject() const;
};
