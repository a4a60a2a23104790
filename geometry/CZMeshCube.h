// The box generator: six quads spanning +-size / 2 on each axis, rebuilt from
// its three sizes whenever a reading access finds them changed.
#pragma once

#include "CZMeshSurface.h"

constexpr int32_t kZClassMeshCube = 26;

constexpr int32_t kZParamCubeSizeX = 10307001;
constexpr int32_t kZParamCubeSizeY = 10307002;
constexpr int32_t kZParamCubeSizeZ = 10307003;

class CZMeshCube : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshCube, CZMeshSurface)

 public:
  CZMeshCube();
  ~CZMeshCube() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20212; }
  int GetChunkVersion() const override { return 20213; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;

  // The texture projector's box: face normals, built now.
  void PrepareProjectionShape();

  float GetSizeX() const { return m_fSizeX; }
  float GetSizeY() const { return m_fSizeY; }
  float GetSizeZ() const { return m_fSizeZ; }

 private:
  void CopyParams(const CZEntity* pSource);
  float* FindSize(int32_t nParamID);

  float m_fSizeX;
  float m_fSizeY;
  float m_fSizeZ;
};
