// Rebuilds a revolution or extrusion mesh from a profile shape and an optional
// path shape whenever the profile, the path, their placements or the mesh's
// own generation parameters change.
#pragma once

#include "CZGeomModifier.h"
#include "CZGeometry.h"

class CZKinematicStateBase;

class CZGeometryGenerator : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassGeometryGenerator, CZGeomModifier)

 public:
  CZGeometryGenerator() = default;
  ~CZGeometryGenerator() override;
  CZGeometryGenerator(const CZGeometryGenerator&) = delete;
  CZGeometryGenerator& operator=(const CZGeometryGenerator&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10408; }
  int GetChunkVersion() const override { return 10409; }
  int WriteReferences(CZOStream& stream) override;
  // Written only with its target and profile: the reader refuses it without.
  bool IsPersistent() const override { return m_pTargetShape && m_pProfileShape; }
  int ReadReferences(CZIStream& stream) override;

  int GetNbInputs() override { return 5; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 1000; }
  int GetInputPriority(int i) override { return i == 4 ? GetPriority() - 1 : 1000000; }
  int Evaluate() override;

  CZGeometry* GetTargetGeometry() override { return m_pTargetGeometry; }
  // Binding in code (what reading the references does); the path may be null.
  void Bind(CZShape* pTarget, CZShape* pProfile, CZShape* pPath);
  CZShape* GetPathShape() const { return m_pPathShape; }

 private:
  void Unbind();

  CZShape* m_pTargetShape = nullptr;  // none owned
  CZShape* m_pProfileShape = nullptr;
  CZShape* m_pPathShape = nullptr;
  CZGeometry* m_pTargetGeometry = nullptr;
  CZGeometry* m_pProfileGeometry = nullptr;
  CZGeometry* m_pPathGeometry = nullptr;
  CZKinematicStateBase* m_pProfileState = nullptr;
  CZKinematicStateBase* m_pPathState = nullptr;
  int32_t m_nSeenGeneration = 0;
  int32_t m_nSeenProfileVertices = 0;
  int32_t m_nSeenProfileTopology = 0;
  int32_t m_nSeenProfilePlacement = 0;
  int32_t m_nSeenPathVertices = 0;
  int32_t m_nSeenPathTopology = 0;
  int32_t m_nSeenPathPlacement = 0;
};
