/*
 * Writes texture coordinates by dropping one axis of each position and scaling the other two.
 * ZMeshProjectTexCoords picks a projection by kind: the planar one writes u and v into the
 * vertices, while the two box ones only choose axis pairs and leave the per-corner writing to
 * ZMeshProjectFacesByNormal. ZProjectPlanarUVs and ZProjectBoxUVs work in the local frame of a
 * kinematic state instead. Writing happens between BeginAccess and EndAccess, so an early return
 * has to come before the bracket opens.
 */
#include "ZMeshTexProjection.h"

#include <cmath>

#include "CZBox3D.h"
#include "CZKinematicStateBase.h"
#include "CZMeshSurface.h"
#include "CZOri.h"
#include "SZVertex.h"

namespace {

// Per-axis factors: 1/s, or 1/extent (0 for an empty extent).
void AxisScales(const CZBox3D& box, float fScale, float out[3]) {
  for (int a = 0; a < 3; ++a) {
    float fExtent = box.m_Max[a] - box.m_Min[a];
    out[a] = fScale > 0.0f ? 1.0f / fScale : (fExtent > 0.0f ? 1.0f / fExtent : 0.0f);
  }
}

// Ties go to x, then y: a normal with absolute parts (5, 5, 1) gives 0 here, whereas BoxAxis below
// gives 2, so the two are not interchangeable.
int DominantAxis(const CZVector3& n) {
  float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  if (ax >= ay && ax >= az) return 0;
  return ay >= az ? 1 : 2;
}

}  // namespace

// The values must agree with the modes ZMeshProjectTexCoords sets for the same kinds: 1 for
// per-vertex, 2 for per-corner coordinates.
int32_t ZTexProjectionMode(int32_t nKind) {
  switch (nKind) {
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    default:
      return 0;
  }
}

bool ZMeshProjectTexCoords(CZMeshSurface& mesh, int32_t nKind, int32_t nVariant, float fScale) {
  switch (nKind) {
    case 1:
      mesh.SetTexCoordMode(1);
      ZMeshProjectPlanar(mesh, fScale);
      return true;
    case 2:
      mesh.SetTexCoordMode(2);
      ZMeshProjectBoxRanked(mesh, nVariant, fScale);
      return true;
    case 3:
      mesh.SetTexCoordMode(2);
      ZMeshProjectBoxFixed(mesh, nVariant, fScale);
      return true;
    default:
      return false;
  }
}

void ZMeshProjectPlanar(CZMeshSurface& mesh, float fScale) {
  mesh.BeginAccess(kZAccessWriteTexCoords | kZAccessReadPositions);
  const CZBox3D box = mesh.GetBoundingBox();
  float dx = box.m_Max[0] - box.m_Min[0], dy = box.m_Max[1] - box.m_Min[1], dz = box.m_Max[2] - box.m_Min[2];
  // Weights favour x over y and y over z when extents are close.
  float wx = 1.2f * dx, wy = 1.1f * dy;
  int nU, nV;
  // With extents 10, 10 and 10.5 the weights are wx = 12 and wy = 11, so dz beats neither and the
  // last branch picks u = x, v = y.
  if (dz > wx && dz > wy) {
    nU = 2;
    nV = wy > wx ? 1 : 0;
  } else if (wy > wx && wy > dz) {
    nU = 1;
    nV = dz > wx ? 2 : 0;
  } else {
    nU = 0;
    nV = dz > wy ? 2 : 1;
  }
  float scales[3];
  AxisScales(box, fScale, scales);
  if (mesh.AreTexCoordsPublished()) {
    SZVertex* pVertices = mesh.GetVertices();
    for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
      const float p[3] = {pVertices[i].x, pVertices[i].y, pVertices[i].z};
      pVertices[i].u = (p[nU] - box.m_Min[nU]) * scales[nU];
      pVertices[i].v = (p[nV] - box.m_Min[nV]) * scales[nV];
    }
  }
  mesh.EndAccess();
}

void ZMeshProjectFacesByNormal(CZMeshSurface& mesh, int zu, int zv, int yu, int yv, int xu, int xv,
                               float fScale) {
  mesh.BeginAccess(kZAccessWriteTexCoords | kZAccessReadFaces | kZAccessReadFaceNormals |
                   kZAccessReadPositions);
  const CZBox3D box = mesh.GetBoundingBox();
  float scales[3];
  AxisScales(box, fScale, scales);
  // The arguments arrive in z, y, x order, but the table is indexed by the dominant axis with 0
  // for x, so the rows are reversed here.
  const int pairs[3][2] = {{xu, xv}, {yu, yv}, {zu, zv}};
  const SZVertex* pVertices = mesh.GetVertices();
  int32_t nVertices = mesh.GetVertexCount();
  auto project = [&](int32_t v, int nAxis, CZVector2& out) {
    // A corner index outside the vertex array gets (0, 0) instead of reading past the array.
    if (v < 0 || v >= nVertices) {
      out.SetZero();
      return;
    }
    const float p[3] = {pVertices[v].x, pVertices[v].y, pVertices[v].z};
    int u = pairs[nAxis][0], w = pairs[nAxis][1];
    out.Set((p[u] - box.m_Min[u]) * scales[u], (p[w] - box.m_Min[w]) * scales[w]);
  };
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
    SZMeshTriangle& triangle = mesh.GetTriangles()[t];
    int nAxis = DominantAxis(triangle.vNormal);
    // The array is allocated once, kept by the face and overwritten by later projections; a
    // triangle needs 3 entries, a quad 4.
    if (!triangle.pCornerTexCoords) triangle.pCornerTexCoords = new CZVector2[3];
    const int32_t* c = mesh.GetTriangleIndices() + 3 * static_cast<size_t>(t);
    for (int k = 0; k < 3; ++k) project(c[k], nAxis, triangle.pCornerTexCoords[k]);
  }
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
    SZMeshQuad& quad = mesh.GetQuads()[q];
    // Only the first normal decides, so all four corners of a bent quad share one projection
    // plane.
    int nAxis = DominantAxis(quad.vNormal1);
    if (!quad.pCornerTexCoords) quad.pCornerTexCoords = new CZVector2[4];
    const int32_t* c = mesh.GetQuadIndices() + 4 * static_cast<size_t>(q);
    for (int k = 0; k < 4; ++k) project(c[k], nAxis, quad.pCornerTexCoords[k]);
  }
  mesh.EndAccess();
}

void ZMeshProjectBoxRanked(CZMeshSurface& mesh, int32_t nVariant, float fScale) {
  const CZBox3D box = mesh.GetBoundingBox();
  float ex = box.m_Max[0] - box.m_Min[0], ey = box.m_Max[1] - box.m_Min[1], ez = box.m_Max[2] - box.m_Min[2];
  int rank[3];  // axes, highest ranked first
  if (ex > ey && ex > ez) {
    rank[0] = 0;
    rank[1] = ey <= ez ? 2 : 1;
  } else if (ey > ex && ey > ez) {
    rank[0] = 1;
    rank[1] = ex <= ez ? 2 : 0;
  } else {
    rank[0] = 2;
    rank[1] = ex <= ey ? 1 : 0;
  }
  rank[2] = 3 - rank[0] - rank[1];
  int order[3];  // rank of each axis
  for (int r = 0; r < 3; ++r) order[rank[r]] = r;
  int pairs[3][2];
  for (int k = 0; k < 3; ++k) {
    int a = (k + 1) % 3, b = (k + 2) % 3;
    // The higher ranked axis becomes u. Extents (4, 2, 3) rank x, z, y, so order is {0, 2, 1}; for
    // faces facing x, a = 1 and b = 2, and z outranks y, giving u = z, v = y.
    int u = order[a] < order[b] ? a : b, v = u == a ? b : a;
    // Variant bits follow rank, not axis: bit 0 swaps u and v on faces facing the highest ranked
    // axis, which is x for those extents.
    if (nVariant & (1 << order[k])) {
      int s = u;
      u = v;
      v = s;
    }
    pairs[k][0] = u;
    pairs[k][1] = v;
  }
  ZMeshProjectFacesByNormal(mesh, pairs[2][0], pairs[2][1], pairs[1][0], pairs[1][1], pairs[0][0],
                            pairs[0][1], fScale);
}

void ZMeshProjectBoxFixed(CZMeshSurface& mesh, int32_t nVariant, float fScale) {
  int zu = 0, zv = 1, yu = 0, yv = 2, xu = 2, xv = 1;
  // Here the bits are tied to axes. Variant 5, for example, gives faces facing z the pair (y, x)
  // and faces facing x the pair (y, z), and leaves faces facing y at (x, z).
  if (nVariant & 4) {
    zu = 1;
    zv = 0;
  }
  if (nVariant & 2) {
    yu = 2;
    yv = 0;
  }
  if (nVariant & 1) {
    xu = 1;
    xv = 2;
  }
  ZMeshProjectFacesByNormal(mesh, zu, zv, yu, yv, xu, xv, fScale);
}

void ZProjectPlanarUVs(CZGeometry* pGeometry, const CZKinematicStateBase* pState, int32_t nAxis, float su,
                       float sv) {
  if (!pGeometry || !pState) return;
  if (nAxis == 7) {
    const CZBox3D& box = pGeometry->GetBoundingBox();
    const CZVector3 s = box.m_Max - box.m_Min;
    // For a 4 by 2 by 3 box, z is not below both others and x exceeds y, so axis 1 is chosen. z
    // must be strictly smallest to win, and x wins a tie with y.
    nAxis = s[2] < std::fmin(s[0], s[1]) ? 2 : (s[0] <= s[1] ? 0 : 1);
  }
  if (nAxis < 0 || nAxis > 2) return;
  pGeometry->BeginAccess(kZAccessWriteTexCoords | kZAccessReadPositions);
  if (CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pGeometry)) {
    pMesh->FreeCornerTexCoords();
    pMesh->SetTexCoordMode(1);
  }
  if (pGeometry->AreTexCoordsPublished()) {
    // (a, b) per axis: (y, z), (z, x), (x, y).
    const int a = (nAxis + 1) % 3, b = (nAxis + 2) % 3;
    SZVertex* pVertices = pGeometry->GetVertices();
    for (int32_t i = 0; i < pGeometry->GetVertexCount(); ++i) {
      CZVector3 p;
      pState->GlobalToLocalPoint(CZVector3(pVertices[i].x, pVertices[i].y, pVertices[i].z), p);
      pVertices[i].u = su * p[a] - 0.5f;
      pVertices[i].v = sv * p[b] - 0.5f;
    }
  }
  pGeometry->EndAccess();
}

namespace {
// x when |n.x| leads both, y when |n.y| leads both, else z (ties go to z).
int BoxAxis(const CZVector3& n) {
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  if (ax > ay && ax > az) return 0;
  if (ay > az && ax < ay) return 1;
  return 2;
}
}  // namespace

void ZProjectBoxUVs(CZMeshSurface* pMesh, const CZKinematicStateBase* pState, float su, float sv) {
  if (!pMesh || !pState) return;
  pMesh->BeginAccess(kZAccessWriteTexCoords | kZAccessReadFaces | kZAccessReadFaceNormals |
                     kZAccessReadPositions);
  pMesh->FreeCornerTexCoords();
  pMesh->SetTexCoordMode(2);
  CZVector3 o;
  // The minimum is taken in the geometry's space and then moved into the frame, so under a rotated
  // frame other points can lie below it and give negative differences.
  pState->GlobalToLocalPoint(pMesh->GetBoundingBox().m_Min, o);
  CZOri rotation;
  pState->GetRotation(rotation);
  const SZVertex* pVertices = pMesh->GetVertices();
  const int32_t nVertices = pMesh->GetVertexCount();
  // (u, v) axes for faces facing x, y and z.
  static const int kPairs[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  auto corners = [&](const int32_t* pCorners, int nCorners, const CZVector3& normal, float* pUVs) {
    CZVector3 n;
    rotation.InverseRotate(normal, n);
    const int nAxis = BoxAxis(n);
    for (int k = 0; k < nCorners; ++k) {
      const int32_t v = pCorners[k];
      // Starting from o makes an invalid corner index come out as (0, 0) after the subtraction
      // below.
      CZVector3 p = o;
      if (v >= 0 && v < nVertices)
        pState->GlobalToLocalPoint(CZVector3(pVertices[v].x, pVertices[v].y, pVertices[v].z), p);
      pUVs[2 * k] = su * (p[kPairs[nAxis][0]] - o[kPairs[nAxis][0]]);
      pUVs[2 * k + 1] = sv * (p[kPairs[nAxis][1]] - o[kPairs[nAxis][1]]);
    }
  };
  float uvs[8];
  for (int32_t t = 0; t < pMesh->GetTriangleCount(); ++t) {
    corners(pMesh->GetTriangleIndices() + 3 * static_cast<size_t>(t), 3, pMesh->GetTriangles()[t].vNormal,
            uvs);
    pMesh->SetTriangleCornerUVs(t, uvs, false);
  }
  for (int32_t q = 0; q < pMesh->GetQuadCount(); ++q) {
    corners(pMesh->GetQuadIndices() + 4 * static_cast<size_t>(q), 4, pMesh->GetQuads()[q].vNormal1, uvs);
    pMesh->SetQuadCornerUVs(q, uvs);
  }
  pMesh->EndAccess();
}
