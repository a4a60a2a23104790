// The ray tracer's light-weight scene: one record per traced mesh shape,
// grouped into one record per distinct mesh geometry, and the surface data
// of a hit.
#pragma once

#include <cstdint>
#include <vector>

#include "CZBox3D.h"
#include "CZKdTree.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZKinematicStateBase;
class CZMaterial;
class CZMeshSurface;
class CZRTMaterial;
class CZRayTracer;
class CZShape;

// The surface at one traced sample.
typedef struct tagSZRTSurface {
  CZVector3 m_Position;
  CZVector3 m_ShadingNormal;
  CZVector3 m_GeometricNormal;
  float m_fU;
  float m_fV;
  CZVector3 m_dPdu;
  CZVector3 m_dPdv;
  CZVector3 m_dPdx;
  CZVector3 m_dPdy;
  float m_fDuDx;
  float m_fDvDx;
  float m_fDuDy;
  float m_fDvDy;
  bool m_bNoDifferentials;

  tagSZRTSurface();
} SZRTSurface;

class CZRTShape {
 public:
  // Links the scene shape, which learns the record's index, and takes the
  // shared material of the shape's material (or of the default one).
  CZRTShape(CZRayTracer& rayTracer, CZShape* pShape, int32_t nIndex, CZMaterial* pDefaultMaterial);
  // Drops the material and unlinks the shape.
  ~CZRTShape();
  CZRTShape(const CZRTShape&) = delete;
  CZRTShape& operator=(const CZRTShape&) = delete;

  // Null once the scene shape has gone.
  CZShape* GetShape() const;
  // The shape's mesh geometry, or null.
  CZMeshSurface* GetMesh() const;
  CZKinematicStateBase* GetState() const;
  // Moves the record to another index of the list; the shape learns it.
  void SetIndex(int32_t nIndex);
  // Replaces the shared material (one reference taken over).
  void SetMaterial(CZRTMaterial* pMaterial);
  // The colour at a hit, from the material and, when the shape is textured,
  // its texture; returns the coverage.
  float SurfaceColour(const SZRTSurface& surface, float out[3]) const;

  SZEntityAddr m_Shape;
  CZRTMaterial* m_pMaterial;
  int32_t m_nStateCount;
  int32_t m_nMaterialStamp;
  bool m_bWasTextured;
  bool m_bTextured;
  bool m_bNeedsDerivatives;
  bool m_bClassified;
};

// Geometric growth: a stream sets how many shapes there are.
typedef std::vector<CZRTShape*> CZRTShapeList;

class CZRTMesh {
 public:
  explicit CZRTMesh(CZMeshSurface* pMesh) : m_pMesh(pMesh) {}

  // The access word of the reads around the sample stages.
  uint32_t GetAccessWord() const;
  // Faces a tree build over the mesh holds: quads twice, and the triangles.
  uint32_t GetBuildItemCount() const;

  CZMeshSurface* m_pMesh;
  CZRTShapeList m_Shapes;
};

// What the scene tree asks of the traced shapes: their boxes, whether they
// cast shadows, and the ray carried into a shape's frame against its mesh.
// The tree's items name shapes by their index in the list (index + 1 as the
// item's object), so a scene shape deleted while the tree stands is found
// gone through its record's link instead of being read.
class CZRTSceneHost : public IZKdTreeItemHost {
 public:
  explicit CZRTSceneHost(const CZRTShapeList* pShapes) : m_pShapes(pShapes) {}
  static CZObject* ItemOf(size_t nShape) {
    return reinterpret_cast<CZObject*>(static_cast<uintptr_t>(nShape) + 1);
  }
  // The live scene shape of an item, or null.
  CZShape* ShapeOf(CZObject* pItem) const;

  const CZBox3D* GetItemBox(CZObject* pItem) override;
  void GetItemWorldBox(CZObject* pItem, CZBox3D& out) override;
  bool IsOccluder(CZObject* pItem) override;
  bool IntersectItem(CZObject* pItem, SZRay& ray, bool bNearest, SZKdTreeTraversal& traversal,
                     SZRayHit* pHit) override;

 private:
  const CZRTShapeList* m_pShapes;
  CZBox3D m_Empty;
};

// The derivatives at a hit from its two offset rays (origin and direction
// each); with texture coordinates also du/dx ... dv/dy.
void ZComputeRayDifferentials(SZRTSurface& surface, const CZVector3& originX, const CZVector3& directionX,
                              const CZVector3& originY, const CZVector3& directionY, bool bTexCoords);
