// Keeps an object inside, or outside, the box of a reference object, the box
// oriented with the reference's kinematic state. The object takes part as a
// point, or with its own volume: its bounding sphere inside, its box outside.
// An absolute position at level 4000; rotation and scale are left alone.
#pragma once

#include <cstdint>

#include "CZBoundingVolumeCns.h"
#include "CZBox3D.h"
#include "CZMatrix4.h"

class CZGeometry;
class CZObject;

constexpr int32_t kZClassBoundingBoxCns = 78;

constexpr int32_t kZParamBoxCnsInside = 40209000;
constexpr int32_t kZParamBoxCnsOwnVolume = 40209001;

// The gizmo arrow of the bounding constraints: a line from the start to the
// end and, at its middle, a pyramid turned from +Y onto the line, of size
// 0.3 x fLength.
void ZDrawBoundingArrow(IZGraphPort3D* pPort, const CZVector3& start, const CZVector3& end, float fLength);

class CZBoundingBoxCns : public CZBoundingVolumeCns {
  ZDECLARE_CLASS_ID(kZClassBoundingBoxCns, CZBoundingVolumeCns)

 public:
  CZBoundingBoxCns() : CZBoundingVolumeCns(kZParamBoxCnsInside, kZParamBoxCnsOwnVolume) {}

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10218; }
  int GetChunkVersion() const override { return 10219; }
  int ReadReferences(CZIStream& stream) override;

  // Processor.
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int GetNbInputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int Evaluate() override { return EvaluateBox(); }

  // Constraint.

  void Init(CZFullKS* pConstrained, CZFullKS* pReference, CZPoseMixer* pOutput) override;
  int EvaluateBox();
  // The sphere (c, r) moved inside or outside the box q of the reference; false when it need not move.
  bool FitSphere(const CZBox3D& q, const CZVector3& c, float r, CZVector3& out) const;
  // On a change: joins or leaves the own geometry's readers and re-binds the inputs.
  void SetUseOwnVolume(bool bOn) override;

 private:
  void Bind();
  void UnlinkGeometries();
  bool UsesOwnGeometry() const { return m_pOwnGeometry && m_bUseOwnVolume; }
  int NothingToDo();

  CZObject* m_pObject = nullptr;               // first owner of the constrained state
  CZGeometry* m_pOwnGeometry = nullptr;        // joined as a reader with the own volume
  CZMatrix4 m_InversePose;                     // of the last pose written
  CZObject* m_pReferenceObject = nullptr;      // first owner of the reference state
  CZGeometry* m_pReferenceGeometry = nullptr;  // joined as a reader
};
