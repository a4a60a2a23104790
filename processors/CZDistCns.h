// Keeps an object at a fixed distance from a target object: each evaluation
// moves it along the line from the target to the object until the distance
// is the set value. An absolute position at level 2000.
#pragma once

#include <cstdint>

#include "CZTwoStateCns.h"

constexpr int32_t kZClassDistCns = 67;

constexpr int32_t kZParamDistDistance = 40202000;

class CZDistCns : public CZTwoStateCns {
  ZDECLARE_CLASS_ID(kZClassDistCns, CZTwoStateCns)

 public:
  CZDistCns();

  // Entity.
  int GetChunkTag() const override { return 10200; }
  int GetChunkVersion() const override { return 10201; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Processor.
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int GetInputPriority(int i) override { return i == 2 ? 1999 : 1000000; }
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;

  int EvaluateDistance();
  // Stores values above 0, else 0; NaN is ignored.
  void SetDistance(float fDistance);
  float GetDistance() const { return m_fDistance; }
  const CZVector3& GetLastDirection() const { return m_LastDirection; }

 private:
  float m_fDistance;
  CZVector3 m_LastDirection;  // target to object, not normalised
};
