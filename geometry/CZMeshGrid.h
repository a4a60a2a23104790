// The grid generator: a flat 10 x 10 grid of quads centred on the origin in
// one of three axis planes (plane 3 leaves the mesh as it is).
#pragma once

#include "CZMeshSurface.h"

class CZKinematicStateBase;

constexpr int32_t kZClassMeshGrid = 27;

constexpr int32_t kZParamGridColumns = 10306000;
constexpr int32_t kZParamGridRows = 10306001;

// Planes: xy facing +z, xz facing +y, yz facing +x, and "keep what is there".
constexpr int32_t kZGridPlaneXY = 0;
constexpr int32_t kZGridPlaneXZ = 1;
constexpr int32_t kZGridPlaneYZ = 2;
constexpr int32_t kZGridPlaneKeep = 3;

class CZMeshGrid : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshGrid, CZMeshSurface)

 public:
  CZMeshGrid();
  ~CZMeshGrid() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20214; }
  int GetChunkVersion() const override { return 20215; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;
  // Always planar: the normal is the first quad's first face normal carried to
  // global space by the state (none: the grid's own frame) and normalised; a
  // grid without quads answers the normal its plane would give.
  bool IsPlanar(const CZKinematicStateBase* pState, CZVector3& normal) override;

  // The texture projector's plane, built now.
  void PrepareProjectionShape();

  int32_t GetColumns() const { return m_nColumns; }
  int32_t GetRows() const { return m_nRows; }
  int32_t GetPlane() const { return m_nPlane; }
  // Code and stream only; not a parameter. Values outside 0..3 are ignored.
  void SetPlane(int32_t nPlane);

 private:
  void CopyParams(const CZEntity* pSource);

  int32_t m_nColumns;
  int32_t m_nRows;
  int32_t m_nPlane;
};
