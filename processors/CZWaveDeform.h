// Lays a travelling sine wave over a shape's geometry, driven by the universe
// clock: a mesh surface moves along its vertex normals, any other geometry
// takes the wave as its z.
#pragma once

#include "CZGeomModifier.h"

class CZClock;

constexpr int32_t kZClassWaveDeform = 110;
constexpr int32_t kZParamWaveAmplitude = 40502000;
constexpr int32_t kZParamWaveFrequency = 40502001;
constexpr int32_t kZParamWaveLength = 40502002;

class CZWaveDeform : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassWaveDeform, CZGeomModifier)

 public:
  CZWaveDeform() = default;
  ~CZWaveDeform() override;
  CZWaveDeform(const CZWaveDeform&) = delete;
  CZWaveDeform& operator=(const CZWaveDeform&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10402; }
  int GetChunkVersion() const override { return 10403; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its shape: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  bool IsDeformer() const override { return true; }
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;

  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }
  // Binding in code (what reading the references does).
  void Bind(CZShape* pShape, CZClock* pClock);

 private:
  void Unbind();

  CZShape* m_pShape = nullptr;  // none owned
  CZGeometry* m_pGeometry = nullptr;
  CZClock* m_pClock = nullptr;
  float m_fAmplitude = 0.35f;
  float m_fFrequency = 0.2f;
  float m_fWavelength = 5.0f;
};
