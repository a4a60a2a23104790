// The cylinder generator: rings from +height / 2 (ring 0) down to -height / 2,
// joined by bands of quads, with optional strip-triangulated caps.
#pragma once

#include "CZMeshSurface.h"

constexpr int32_t kZClassMeshCylinder = 29;

// Keep these six ids consecutive: IsParamWritable tests the range from height to bottom cap, and
// an id outside it would fall through to the base class.
constexpr int32_t kZParamCylinderHeight = 10308000;
constexpr int32_t kZParamCylinderDiameter = 10308001;
constexpr int32_t kZParamCylinderSegments = 10308002;
constexpr int32_t kZParamCylinderRows = 10308003;
constexpr int32_t kZParamCylinderTopCap = 10308004;
constexpr int32_t kZParamCylinderBottomCap = 10308005;

// The fields are plain values with no pointers, so copying them one by one is enough to duplicate
// the shape settings.
class CZMeshCylinder : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshCylinder, CZMeshSurface)

 public:
  CZMeshCylinder();
  ~CZMeshCylinder() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20220; }
  int GetChunkVersion() const override { return 20221; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;

  // The texture projector's cylinder: both caps, smoothing by angle, built now.
  void PrepareProjectionShape();

  int32_t GetSegments() const { return m_nSegments; }
  int32_t GetRows() const { return m_nRows; }
  float GetHeight() const { return m_fHeight; }
  float GetDiameter() const { return m_fDiameter; }
  // Reports the setting, not the geometry: with two segments this can be true although no cap
  // triangles are built.
  bool HasTopCap() const { return m_bTopCap; }
  bool HasBottomCap() const { return m_bBottomCap; }

 private:
  void CopyParams(const CZEntity* pSource);

  // Setters and ReadData apply a minimum of 2 segments and 1 row. Generate divides the height by
  // the rows, so a zero must not get that far.
  int32_t m_nSegments;
  int32_t m_nRows;
  float m_fHeight;
  // Generate halves this to get the radius, so the default 2 gives a radius of 1.
  float m_fDiameter;
  bool m_bTopCap;
  bool m_bBottomCap;
};
