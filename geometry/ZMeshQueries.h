// Read-only services of a mesh surface for picking, ray tracing, emitters and
// shaders: the surface at a hit, face points, closest face points, area-uniform
// samples, projected area, centroid, planarity and face centres. Faces are
// numbered in the half index space: triangles 0..T-1, then quad q's halves
// T + 2q (corners 0, 1, 2) and T + 2q + 1 (corners 0, 2, 3).
#pragma once

#include <cstdint>

#include "CZVector2.h"
#include "CZVector3.h"
#include "SZRay.h"

class CZMeshSurface;

// The frame of the object that shows the mesh (its kinematic state).
class IZLocalToGlobal {
 public:
  virtual ~IZLocalToGlobal() {}
  virtual void LocalToGlobalPointInPlace(CZVector3& p) const = 0;
  virtual void LocalToGlobalNormalInPlace(CZVector3& n) const = 0;
  virtual void LocalToGlobalVectorInPlace(CZVector3& v) const = 0;
  virtual void GetGlobalPosition(CZVector3& out) const = 0;
};

typedef struct tagSZSurfacePoint {
  CZVector3 m_Position;         // global
  CZVector3 m_ShadingNormal;    // global, unit
  CZVector3 m_GeometricNormal;  // global, unit
  CZVector2 m_TexCoord;
  CZVector3 m_dPdu;  // global
  CZVector3 m_dPdv;  // global
} SZSurfacePoint;

// Number of halves: T + 2Q (0 when it would not fit 31 bits).
int32_t ZMeshHalfCount(const CZMeshSurface& mesh);
// Corners and stored normal of half h; false outside the halves.
bool ZMeshGetHalf(CZMeshSurface& mesh, int32_t nHalf, CZVector3 corners[3], CZVector3& normal);

// facePoint = (half index as a float, u, v); local point.
void ZMeshGetFacePoint(CZMeshSurface& mesh, const CZVector3& facePoint, CZVector3& out);
// The same point and the face's own normal; both zero for a bad face index.
void ZMeshGetFacePointAndNormal(CZMeshSurface& mesh, const CZVector3& facePoint, CZVector3& outPoint,
                                CZVector3& outNormal);
// (half index, u, v); (-1, 0, 0) when there is no face.
void ZMeshFindClosestFacePoint(CZMeshSurface& mesh, const CZVector3& point, CZVector3& out);
void ZMeshComputeHitSurface(CZMeshSurface& mesh, const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                            bool bDerivatives, const IZLocalToGlobal* pFrame, SZSurfacePoint& out);
void ZMeshComputeHitPoint(CZMeshSurface& mesh, const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                          const IZLocalToGlobal* pFrame, SZSurfacePoint& out);
void ZMeshSamplePoint(CZMeshSurface& mesh, int32_t nHalf, float r1, float r2, const IZLocalToGlobal* pFrame,
                      SZSurfacePoint& out);
// Running global areas of the halves divided by their total (ZMeshHalfCount
// entries); answers the total. A mesh without area gives a table of zeros.
float ZMeshComputeAreaTable(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, float* pTable);
// The half a uniform number in [0, 1) picks from the table.
int32_t ZMeshPickHalf(const float* pTable, int32_t nHalves, float r);
float ZMeshComputeWeightedArea(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame,
                               const CZVector3& direction);
void ZMeshGetGlobalCentroid(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, CZVector3& out);
bool ZMeshIsPlanar(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, CZVector3& normal);
// f in the face index space (triangles, then quads).
void ZMeshGetFaceCentre(CZMeshSurface& mesh, int32_t nFace, CZVector3& out);
