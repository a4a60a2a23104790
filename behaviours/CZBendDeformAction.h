// Lets the user bend a shape while the action runs: a bend deformer made for
// the shape follows the pointer, relaxes after Stop and is removed once fully
// released. A shared geometry gets a copy geometry in front of the deformer.
#pragma once

#include <cstdint>

#include "CZDeformAction.h"
#include "CZVector3.h"

constexpr int32_t kZClassBendDeformAction = 178;
constexpr uint16_t kZChunkBendDeformAction = 40122;
constexpr int32_t kZParamBendActionCentre = 50007000;
constexpr int32_t kZParamBendActionAxis = 50007001;
constexpr int32_t kZParamBendActionLength = 50007004;
constexpr int32_t kZParamBendActionAttack = 50007005;
constexpr int32_t kZParamBendActionRelease = 50007006;
constexpr int32_t kZParamBendActionMinAngle = 50007007;
constexpr int32_t kZParamBendActionMaxAngle = 50007008;
constexpr int32_t kZParamBendActionAxisPreset = 50007009;

class CZBendDeformAction : public CZDeformAction {
  ZDECLARE_CLASS_ID(kZClassBendDeformAction, CZDeformAction)

 public:
  CZBendDeformAction();

  int GetChunkTag() const override { return kZChunkBendDeformAction; }
  int GetChunkVersion() const override { return kZChunkBendDeformAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  void Start(float fLateness) override;

 private:
  CZVector3 m_Centre;
  CZVector3 m_Axis;
  float m_fMinAngle;
  float m_fMaxAngle;
  float m_fLength;
  float m_fAttackRate;
};
