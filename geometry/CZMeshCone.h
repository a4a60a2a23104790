// The cone generator: an apex at +height / 2 over rings down to the base ring
// at -height / 2, closed by a strip-triangulated base.
#pragma once

#include "CZMeshSurface.h"

// The cone and the cylinder have separate class ids, 30 and 29, although both are described by the
// same four sizes and counts.
constexpr int32_t kZClassMeshCone = 30;

constexpr int32_t kZParamConeHeight = 10309000;
constexpr int32_t kZParamConeDiameter = 10309001;
constexpr int32_t kZParamConeSegments = 10309002;
constexpr int32_t kZParamConeRows = 10309003;

// The four fields have no initialisers here, so the constructor has to set them all before a
// getter or a rebuild reads them.
class CZMeshCone : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshCone, CZMeshSurface)

 public:
  CZMeshCone();
  ~CZMeshCone() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  // A generator has its own tag and a second number one higher: 20222 and 20223 here, 20220 and
  // 20221 for the cylinder.
  int GetChunkTag() const override { return 20222; }
  int GetChunkVersion() const override { return 20223; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;

  int32_t GetSegments() const { return m_nSegments; }
  int32_t GetRows() const { return m_nRows; }
  float GetHeight() const { return m_fHeight; }
  float GetDiameter() const { return m_fDiameter; }

 private:
  void CopyParams(const CZEntity* pSource);

  // Counts are integers and sizes are floats, which decides whether a parameter goes through the
  // Long or the Float accessors.
  int32_t m_nSegments;
  int32_t m_nRows;
  float m_fHeight;
  float m_fDiameter;
};
