// Turns an object so that one of its own axes (the aim axis) points at a
// target object, optionally keeping a second axis (the up axis) towards an up
// point or along an up direction. It writes an absolute orientation at its
// level (6000 unless the stream says otherwise) and never moves the object.
#pragma once

#include <cstdint>

#include "CZTwoStateCns.h"

constexpr int32_t kZClassDirectionCns = 75;

constexpr int32_t kZParamDirAimAxis = 40201000;
constexpr int32_t kZParamDirAimAxisCode = 40201003;
constexpr int32_t kZParamDirUpAxis = 40201004;
constexpr int32_t kZParamDirUpAxisCode = 40201005;
constexpr int32_t kZParamDirUpMode = 40201006;
constexpr int32_t kZParamDirUpPoint = 40201007;
constexpr int32_t kZParamDirUpDirection = 40201008;

// Up modes.
constexpr int32_t kZUpModeNone = 0;
constexpr int32_t kZUpModePoint = 1;
constexpr int32_t kZUpModeDirection = 2;

// The axis codes of a direction in an object's own axes: 0..5 = +X, +Y, +Z,
// -X, -Y, -Z; 6 any other vector.
constexpr int32_t kZAxisCodeOther = 6;
int32_t ZAxisCodeOf(const CZVector3& v);
void ZAxisOfCode(int32_t nCode, CZVector3& out);

class CZDirectionCns : public CZTwoStateCns {
  ZDECLARE_CLASS_ID(kZClassDirectionCns, CZTwoStateCns)

 public:
  CZDirectionCns();

  // Entity.
  int GetChunkTag() const override { return 10212; }
  int GetChunkVersion() const override { return 10213; }
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Processor.
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return m_nLevel; }
  int GetInputPriority(int i) override { return i == 2 ? m_nLevel - 1 : 1000000; }
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;

  int EvaluateAim();
  // The stored up mode kept within 0..2.
  void SetUpMode(int32_t nMode);
  int32_t GetUpMode() const { return m_nUpMode; }
  void SetLevel(int32_t nLevel);
  const CZVector3& GetAimAxis() const { return m_AimAxis; }
  const CZVector3& GetUpAxis() const { return m_UpAxis; }

 private:
  int32_t m_nLevel;
  CZVector3 m_AimAxis;
  CZVector3 m_UpAxis;
  int32_t m_nUpMode;
  CZVector3 m_UpPoint;
  CZVector3 m_UpDirection;
};
