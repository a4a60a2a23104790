// Keeps an object inside, or outside, the global bounding sphere of a
// reference object, as a point or with its own bounding sphere. An absolute
// position at level 4000; rotation and scale are left alone.
#pragma once

#include <cstdint>

#include "CZBoundingVolumeCns.h"

class CZObject;

constexpr int32_t kZClassBoundingSphereCns = 77;

constexpr int32_t kZParamSphereCnsInside = 40208000;
constexpr int32_t kZParamSphereCnsOwnVolume = 40208001;

class CZBoundingSphereCns : public CZBoundingVolumeCns {
  ZDECLARE_CLASS_ID(kZClassBoundingSphereCns, CZBoundingVolumeCns)

 public:
  CZBoundingSphereCns() : CZBoundingVolumeCns(kZParamSphereCnsInside, kZParamSphereCnsOwnVolume) {}

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10216; }
  int GetChunkVersion() const override { return 10217; }
  int ReadReferences(CZIStream& stream) override;

  // Processor.
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int GetNbInputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int Evaluate() override { return EvaluateSphere(); }

  // Constraint.

  void Init(CZFullKS* pConstrained, CZFullKS* pReference, CZPoseMixer* pOutput) override;
  int EvaluateSphere();
  // X placed at distance D from Z: out to it when outside, in to it when
  // inside; false when X already lies on the wanted side.
  bool PlaceAgainstSphere(const CZVector3& x, const CZVector3& z, float d, CZVector3& out) const;
  void SetUseOwnVolume(bool bOn) override;

 private:
  void Bind();

  CZObject* m_pObject = nullptr;           // first owner of the constrained state
  CZObject* m_pReferenceObject = nullptr;  // first owner of the reference state
};
