// The UV sphere generator: poles on the y axis at +-radius, meridians of
// segments and parallels of rings, capped by triangle fans at the poles.
#pragma once

#include "CZMeshSurface.h"

constexpr int32_t kZClassMeshSphere = 31;

constexpr int32_t kZParamSphereRadius = 10310000;
constexpr int32_t kZParamSphereSegments = 10310001;
constexpr int32_t kZParamSphereRings = 10310002;

// Sets out only the sphere's own parameters and overrides; the face storage, normals, edges and
// streaming of the result come from CZMeshSurface.
class CZMeshSphere : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshSphere, CZMeshSurface)

 public:
  CZMeshSphere();
  ~CZMeshSphere() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20224; }
  int GetChunkVersion() const override { return 20225; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  // Because this is true, CZMeshSurface::WriteFaces stores the faces only when the mesh counts as
  // frozen for the stream, and choosing a nonzero colour or texture coordinate mode freezes the
  // mesh.
  bool IsGenerated() const override { return true; }
  void Generate() override;

  // These three getters return the stored members directly and open no access, so calling them
  // does not bring the mesh itself up to date.
  int32_t GetSegments() const { return m_nSegments; }
  int32_t GetRings() const { return m_nRings; }
  float GetRadius() const { return m_fRadius; }

 private:
  void CopyParams(const CZEntity* pSource);

  int32_t m_nSegments;
  int32_t m_nRings;
  float m_fRadius;
};
