// The first link of a deformer chain: each evaluation writes the geometry's
// saved rest positions back, so that the deformers after it start from the
// rest shape instead of their own previous output.
#pragma once

#include "CZGeomModifier.h"
#include "CZUpdateGraph.h"

class CZCopyGeometry : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassCopyGeometry, CZGeomModifier)

 public:
  CZCopyGeometry() : m_pGeometry(nullptr) {}
  ~CZCopyGeometry() override;
  CZCopyGeometry(const CZCopyGeometry&) = delete;
  CZCopyGeometry& operator=(const CZCopyGeometry&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10406; }
  int GetChunkVersion() const override { return 10407; }
  int WriteReferences(CZOStream& stream) override;
  // Written only with its geometry: the reader refuses it without.
  bool IsPersistent() const override { return m_pGeometry != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  bool NeedsUpdate() override;
  int GetNbInputs() override { return 1; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override { GetInput(i, ppEntity, pParamID); }
  int GetPriority() override { return 1100; }
  int GetInputPriority(int i) override { return i == 0 ? GetPriority() - 1 : 1000000; }
  int Evaluate() override;

  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }
  void Init(CZShape* pShape) override;
  // Binding in code to a geometry (what reading the references does).
  void Bind(CZGeometry* pGeometry);

 private:
  CZGeometry* m_pGeometry;  // not owned
};
