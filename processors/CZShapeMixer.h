// Blends the geometries of two morph-target shapes into a third: each target
// vertex becomes weight A x the vertex of A + weight B x the vertex of B. The
// weights come from the single mix parameter, or every evaluation from how
// near the target shape is to each of the two.
#pragma once

#include "CZGeomModifier.h"

class CZFullKS;

constexpr int32_t kZClassShapeMixer = 121;

class CZShapeMixer : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassShapeMixer, CZGeomModifier)

 public:
  CZShapeMixer() = default;
  ~CZShapeMixer() override;
  CZShapeMixer(const CZShapeMixer&) = delete;
  CZShapeMixer& operator=(const CZShapeMixer&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10502; }
  int GetChunkVersion() const override { return 10503; }
  // Every id is the mix weight: -1 deactivates, any other value activates and
  // sets weight A (clamped into [0, 1]) and weight B = 1 - weight A.
  uint32_t GetParamType(int32_t /*nParamID*/) override { return 2; }
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its three shapes: the reader refuses it without.
  bool IsPersistent() const override { return m_pShapeA && m_pShapeB && m_pTarget; }
  int ReadReferences(CZIStream& stream) override;

  int GetNbInputs() override { return 6; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;
  CZGeometry* GetTargetGeometry() override { return m_pTargetGeometry; }

  // Binding in code (what reading the references does); all three or none.
  void Bind(CZShape* pShapeA, CZShape* pShapeB, CZShape* pTarget);
  void SetAutomaticWeights(bool bAutomatic) { m_bAutomatic = bAutomatic; }
  bool IsAutomatic() const { return m_bAutomatic; }
  bool IsMixActive() const { return m_bActive; }
  float GetWeightA() const { return m_fWeightA; }
  float GetWeightB() const { return m_fWeightB; }

 private:
  void Unbind();

  CZShape* m_pShapeA = nullptr;  // none owned
  CZShape* m_pShapeB = nullptr;
  CZShape* m_pTarget = nullptr;
  CZGeometry* m_pGeometryA = nullptr;
  CZGeometry* m_pGeometryB = nullptr;
  CZGeometry* m_pTargetGeometry = nullptr;
  CZFullKS* m_pStateA = nullptr;
  CZFullKS* m_pStateB = nullptr;
  CZFullKS* m_pTargetState = nullptr;
  bool m_bAutomatic = true;
  bool m_bActive = true;
  float m_fWeightA = 0.5f;
  float m_fWeightB = 0.5f;
};
