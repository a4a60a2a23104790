// Drags one 3-vector or 2-vector parameter of an entity directly from the
// pointer, without a pose mixer: a 3-vector follows the pointer's world point
// (mapped by a scale and an offset into the parameter's space), a 2-vector
// the pointer's travel across the port, one unit per port width and height.
// A run-time processor: made by class id, never streamed. Set up as the
// camera controllers are: Setup names the target, Start takes the press.
#pragma once

#include <cstdint>

#include "CZProcessor.h"
#include "CZVector2.h"
#include "CZVector3.h"

constexpr int32_t kZClassPosParamManipulator = 103;

class CZPosParamManipulator : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassPosParamManipulator, CZProcessor)

 public:
  CZPosParamManipulator();
  ~CZPosParamManipulator() override;
  CZPosParamManipulator(const CZPosParamManipulator&) = delete;
  CZPosParamManipulator& operator=(const CZPosParamManipulator&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }
  bool IsManipulator() const override { return true; }
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  // 7 written; 5555 without a target, camera or usable port.
  int Evaluate() override;

  // Set-up: the parameter (element) to drag; the manipulator becomes its writer.
  void Setup(CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex);
  // World points map into the parameter's space as p x scale + offset.
  void SetMapping(float fScale, const CZVector3& offset);
  void SetGridStep(float fStep) { m_fGridStep = fStep >= 0.0f ? fStep : m_fGridStep; }
  // The press: the pointer position and point and the parameter's value now.
  void Start();

  CZIOEntity* GetTarget() const { return m_pTarget; }

 private:
  void Forget();
  bool IsVector3() const;
  bool GetMappedPointer(CZVector3& out);

  CZIOEntity* m_pTarget;  // not owned; the manipulator is one of its writers
  int32_t m_nParamID;
  int32_t m_nIndex;
  CZVector3 m_vStart3;
  CZVector2 m_vStart2;
  int32_t m_nPressX;
  int32_t m_nPressY;
  CZVector3 m_vStartPoint;
  float m_fScale;
  CZVector3 m_vOffset;
  float m_fGridStep;
};
