// Draws a mesh shape as a cartoon with the material's one-dimensional toon
// ramp: every vertex is carried into eye space and lit in software from the
// frame's light descriptions, the light becomes a texture coordinate, and the
// faces are drawn as flat-shaded indexed triangles with silhouette and crease
// lines on top. Faces wholly outside the view are dropped by outcodes.
// Vertex slots are 16-bit: one per mesh vertex, plus copies for faces of the
// other side and for flat or sharp corners, at most 65,534; a mesh with more
// vertices than that is drawn by a flat toon shader instead.
#pragma once

#include <cstdint>

#include "CZShader.h"

class CZCamera;
class CZFlatToonShader;
class CZFullKS;
class CZMeshSurface;
struct tagSZLightDesc;

class CZToonShader : public CZShader {
  ZDECLARE_CLASS_ID(kZClassToonShader, CZShader)

 public:
  static constexpr int32_t kMaxSlots = 65534;

  struct SZVertex {
    float x, y, z;  // eye space
    float s, t;     // toon ramp coordinates
  };
  struct SZLink {
    float n[3];        // eye-space normal
    int32_t nNext;     // -1 free, -2 end of chain, else the next copy
    uint8_t bBack;     // the slot serves faces looking away from the camera
    uint8_t nOutcode;  // view-volume bits of the position
  };

  CZToonShader();
  ~CZToonShader() override;

  void ReleaseResources() override;
  int32_t GetShadingType() const override { return kZShaderToon; }
  bool SupportsShadingType(int32_t nType) const override { return nType == kZShaderToon; }
  void Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  // The steps of Prepare.
  void CheckCaches(CZShape* pShape);
  void BuildGeometry(CZShape* pShape, tagSZDisplayOptions* pOptions);
  void BuildEdgeLists();
  void ComputeToonCoordinates(CZShape* pShape, tagSZDisplayOptions* pOptions);

  // The slot capacity for a mesh: computed in 32 bits, at most kMaxSlots.
  static int32_t ComputeSlotCapacity(CZMeshSurface& mesh, bool bCulling);

  // State, for tests.
  int32_t GetVerticesUsed() const { return m_nVerticesUsed; }
  int32_t GetVertexCapacity() const { return m_nVertexCapacity; }
  int32_t GetTriangleCount() const { return m_nTriangleCount; }
  int32_t GetSilhouetteCount() const { return m_nSilhouettes; }
  int32_t GetCreaseCount() const { return m_nCreases; }
  const SZVertex* GetVertices() const { return m_pVertices; }
  const SZLink* GetLinks() const { return m_pLinks; }
  const uint16_t* GetTriangleIndices() const { return m_pTriangles; }
  // The flat toon shader drawing a mesh too large for 16-bit slots, or null.
  CZFlatToonShader* GetFallback() const { return m_pFallback; }

 private:
  bool AllocBuffers(CZMeshSurface& mesh);
  void TransformVertices(CZMeshSurface& mesh, CZShape* pShape, CZCamera* pCamera);
  void AddTriangles(CZMeshSurface& mesh);
  void AddQuadsPlanar(CZMeshSurface& mesh);
  void AddQuadsSplit(CZMeshSurface& mesh);
  int32_t TakeSlot(CZMeshSurface& mesh, int32_t nVertex, const CZVector3* pCornerNormal, bool bFlat,
                   bool bBack, const CZVector3& flatNormal);
  void AppendTriangle(int32_t a, int32_t b, int32_t c);
  bool UsesFlatNormals(const CZMeshSurface& mesh) const;
  bool QuadInView(const int32_t* pCorners, int32_t nVertices) const;
  int32_t GetVertexSlot(int32_t nVertex, bool bFlat, bool bBack, bool& bFresh);
  void SetVertexNormal(CZMeshSurface& mesh, int32_t nSlot, int32_t nVertex, bool bFlat, bool bBack,
                       const CZVector3& flatNormal, const CZVector3* pCornerNormal);
  void ToEyeNormal(CZVector3& n) const;
  bool IsBackFacing(const CZVector3& eyeNormal, int32_t nFirstVertex) const;
  CZFlatToonShader* Fallback();

  uint16_t m_nVerticesUsed;
  uint16_t m_nVertexCapacity;
  SZVertex* m_pVertices;
  SZLink* m_pLinks;
  int32_t m_nTriangleCount;
  int32_t m_nTriangleCapacity;
  uint16_t* m_pTriangles;
  int32_t m_nSilhouettes;
  int32_t m_nCreases;
  int32_t m_nEdgeCapacity;
  uint16_t* m_pEdges;
  int32_t m_nFaceCount;
  int32_t m_nFaceCapacity;
  uint8_t* m_pFaceSides;
  uint8_t m_bRebuild;
  uint8_t m_bToonDirty;
  uint8_t m_bEdgesDirty;
  uint8_t m_bLights;
  uint8_t m_bCulling;
  int32_t m_nNormalMode;
  int32_t m_nTopologyKey;
  int32_t m_nVertexKey;
  float m_fSmoothingAngle;
  int32_t m_nChangeKey;
  // Per build: the frame of the shape and camera, and the camera's settings.
  const CZFullKS* m_pShapeState;
  const CZFullKS* m_pCameraState;
  bool m_bOrthographic;
  CZFlatToonShader* m_pFallback;  // owned; made on demand
};
