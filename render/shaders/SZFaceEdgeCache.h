// What the Gouraud and flat toon shaders ask of a mesh seen from a camera:
// which faces face the camera (software back-face culling of single-sided
// meshes), and which edges are silhouettes or creases (outline and edge
// lines). One facing value per face and one interleaved line array holding
// both kinds of edges, each rebuilt only when its owner marks it stale.
#pragma once

#include <cstdint>

class CZCamera;
class CZMeshSurface;
class CZShape;

struct tagSZFaceEdgeCache {
  uint8_t m_bEnabled;         // culling may be used (set by the owning shader)
  uint8_t m_bCulling;         // back faces are culled (the mesh is single-sided)
  uint8_t m_bCullingToggled;  // culling changed at the last update
  float* m_pFacing;           // one per face, triangles then quads; > 0 faces the camera
  int32_t m_nFacingCapacity;  // entries allocated
  int32_t m_nFacingCount;     // entries computed (0 before the first computation)
  int32_t m_nFrontTriangles;
  int32_t m_nFrontQuads;
  uint8_t m_bFacingStale;
  uint8_t* m_pEdges;        // two vertices per edge: silhouettes from the start, creases from the end
  int32_t m_nEdgeCapacity;  // bytes allocated
  int32_t m_nCreaseOffset;  // byte offset of the first crease vertex
  int32_t m_nSilhouettes;
  int32_t m_nCreases;
  uint8_t m_bEdgesStale;
  uint8_t m_bEdgeNormals;  // the edge vertices carry normals
  uint8_t m_bEdgeUVs;      // and texture coordinates

  tagSZFaceEdgeCache() { Init(); }
  ~tagSZFaceEdgeCache() { Free(); }
  tagSZFaceEdgeCache(const tagSZFaceEdgeCache&) = delete;
  tagSZFaceEdgeCache& operator=(const tagSZFaceEdgeCache&) = delete;

  // The initial values; forgets (does not free) the arrays.
  void Init();
  // Frees both arrays and zeroes their counts.
  void Free();
  // Culling follows the mesh's single-sided flag while the cache is enabled.
  void UpdateCulling(const CZMeshSurface* pMesh);
  // Recomputes the facing values when stale.
  void ComputeFacing(CZShape* pShape, CZCamera* pCamera);
  // Rebuilds the edge array when stale.
  void BuildEdgeLines(CZShape* pShape, CZCamera* pCamera, bool bSilhouettes, bool bCreases);

  // Interleaved format and stride of the edge vertices.
  int32_t GetEdgeFormat() const;
  int32_t GetEdgeStride() const;
  const uint8_t* GetSilhouetteBlock() const { return m_pEdges; }
  const uint8_t* GetCreaseBlock() const { return m_pEdges ? m_pEdges + m_nCreaseOffset : nullptr; }
  // The facing value of a face; faces never computed count as facing.
  float GetFacing(int32_t nFace) const {
    return nFace >= 0 && nFace < m_nFacingCount ? m_pFacing[nFace] : 1.0f;
  }
};
typedef tagSZFaceEdgeCache SZFaceEdgeCache;
