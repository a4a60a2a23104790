// Fills a mesh shape with one flat colour and draws its silhouette and crease
// lines from the face and edge cache: the viewer draws the fill (stage 0) and
// then the outlines (stage 1). The variant of type 8 fills white and outlines
// black whatever the material's colours. Only positions are kept, unpadded.
#pragma once

#include <cstdint>

#include "CZShader.h"
#include "SZFaceEdgeCache.h"

class CZFlatToonShader : public CZShader {
  ZDECLARE_CLASS_ID(kZClassFlatToonShader, CZShader)

 public:
  explicit CZFlatToonShader(bool bWhiteFill);
  ~CZFlatToonShader() override;

  void ReleaseResources() override;
  int32_t GetShadingType() const override { return m_bWhiteFill ? kZShaderFlatToonWhite : kZShaderFlatToon; }
  bool SupportsShadingType(int32_t nType) const override { return nType == GetShadingType(); }
  void Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  void CheckCaches(CZShape* pShape, tagSZDisplayOptions* pOptions);
  void BuildFaceArrays();

  bool IsWhiteFill() const { return m_bWhiteFill != 0; }
  bool IsOutlineOn() const { return m_bOutline != 0; }
  int32_t GetTriangleCount() const { return m_nTriangleCount; }
  int32_t GetQuadCount() const { return m_nQuadCount; }
  const SZFaceEdgeCache& GetFaceEdgeCache() const { return m_Cache; }

 private:
  int32_t m_bWhiteFill;
  SZFaceEdgeCache m_Cache;
  int32_t m_nTopologyKey;
  int32_t m_nVertexKey;
  uint8_t m_bOutline;
  uint8_t m_bSilhouettes;
  int32_t m_nNormalMode;
  float m_fSmoothingAngle;
  int32_t m_nChangeKey;
  float* m_pTriangles;
  int32_t m_nTriangleCapacity;  // floats
  int32_t m_nTriangleCount;
  float* m_pQuads;
  int32_t m_nQuadCapacity;  // floats
  int32_t m_nQuadCount;
  uint8_t m_bRebuildPending;
  uint8_t m_bArraysDirty;
};
