// Draws a mesh shape with the graph port's fixed-function lighting. The
// mesh's indexed triangles and quads become two flat interleaved arrays in the
// smallest format that carries what the frame needs (texture coordinates,
// colours, normals, positions), rebuilt component by component as their
// sources change; an array in a richer format is drawn as a poorer one through
// the tail offset. The arrays are packed (no padding to the shared stride).
// Single-sided meshes are culled here, face by face, and the
// silhouette and crease edges are drawn as thin lines in the outline pass.
#pragma once

#include <cstdint>

#include "CZShader.h"
#include "SZFaceEdgeCache.h"

class CZMaterial;
class CZMeshSurface;

class CZGouraudShader_HW : public CZShader {
  ZDECLARE_CLASS_ID(kZClassGouraudShader, CZShader)

 public:
  CZGouraudShader_HW();
  ~CZGouraudShader_HW() override;

  void ReleaseResources() override;
  int32_t GetShadingType() const override { return kZShaderGouraud; }
  bool SupportsShadingType(int32_t nType) const override {
    return nType == kZShaderGouraud || nType == kZShaderRayTraced;
  }
  void Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  // The steps of Prepare and DrawShape.
  void CheckCaches(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort);
  void BuildVertexArrays(CZShape* pShape);
  void DrawFaceArrays(IZGraphPort3D* pPort, bool bFull);
  void DrawEdgeLines(IZGraphPort3D* pPort);

  // State, for tests and the benchmark.
  int32_t GetCurrentFormat() const { return m_nCurrentFormat; }
  int32_t GetWantedFormat() const { return m_nWantedFormat; }
  int32_t GetTriangleCount() const { return m_nTriangleCount; }
  int32_t GetQuadCount() const { return m_nQuadCount; }
  const uint8_t* GetTriangleArray() const { return m_pTriangles; }
  const uint8_t* GetQuadArray() const { return m_pQuads; }
  const SZFaceEdgeCache& GetFaceEdgeCache() const { return m_Cache; }
  // How many builds wrote each component (positions, normals, colours, uvs).
  const int32_t* GetWriteCounts() const { return m_nWrites; }
  bool AreEdgesWanted() const { return m_bEdgesWanted != 0; }

 private:
  bool EdgesWanted(CZShape* pShape, tagSZDisplayOptions* pOptions) const;
  // Stores the component keys of the dirty components.
  void RecordKeys(CZMeshSurface* pMesh, CZShape* pShape);

  SZFaceEdgeCache m_Cache;
  uint8_t m_bNormalsBuilt;
  uint8_t m_bColorsBuilt;
  uint8_t m_bUVsBuilt;
  int32_t m_nNormalMode;
  int32_t m_nColorMode;
  int32_t m_nUVMode;
  int32_t m_nTopologyKey;
  int32_t m_nVertexKey;
  int32_t m_nColorKey;
  int32_t m_nUVKey;
  float m_fSmoothingAngle;
  float m_fTransparency;
  int32_t m_nScaleKey;
  int32_t m_nChangeKey;
  uint8_t* m_pTriangles;
  int32_t m_nTriangleCapacity;  // bytes
  int32_t m_nTriangleCount;
  uint8_t* m_pQuads;
  int32_t m_nQuadCapacity;  // bytes
  int32_t m_nQuadCount;
  int32_t m_nCurrentFormat;
  int32_t m_nWantedFormat;
  uint8_t m_bUVDirty;
  uint8_t m_bColorDirty;
  uint8_t m_bNormalDirty;
  uint8_t m_bPositionDirty;
  // This frame's inputs, from CheckCaches.
  uint8_t m_bLighting;
  uint8_t m_bColors;
  uint8_t m_bTextured;
  uint8_t m_bEdgesWanted;
  float m_fFrameTransparency;
  int32_t m_nWrites[4];
};
