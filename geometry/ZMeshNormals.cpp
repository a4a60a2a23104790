/*
 * Computes the face, vertex and corner normals of a mesh, classifies its hard edges, and splits
 * polygons and quads into triangles. Data flows one way: vertex positions give face normals, the
 * stored face normals are summed into vertex normals and compared across edges, and the hard marks
 * then decide how each corner normal is blended. Face normals therefore have to be current before
 * vertex normals or hard edges are computed, and the hard marks before corner normals. The
 * triangulators write into triangle slots that start at an index the caller passes, through one
 * shared emitter for polygons and directly for quads.
 */
#include "ZMeshNormals.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "CZMeshSurface.h"
#include "CZRandom.h"
#include "SZVertex.h"
#include "ZPolygonHelpers.h"

namespace {

CZVector3 Position(const CZMeshSurface& mesh, int32_t v) {
  const SZVertex& vertex = mesh.GetVertices()[v];
  return CZVector3(vertex.x, vertex.y, vertex.z);
}

// Position indexes the vertex array without a check, so callers run this first. When it fails
// during a recompute, the face keeps the normal it had.
bool CornersValid(const CZMeshSurface& mesh, const int32_t* pCorners, int n) {
  for (int k = 0; k < n; ++k)
    if (pCorners[k] < 0 || pCorners[k] >= mesh.GetVertexCount()) return false;
  return true;
}

// u x v normalised, step for step as CZVector3::SetCross and Normalize
// compute it (the same bits), written out so that the face loops keep it
// inline: out of line, the calls cost the loops several times the arithmetic.
inline CZVector3 UnitCross(const CZVector3& u, const CZVector3& v) {
  float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // The squares are summed in double, which keeps very small or very large float components from
  // vanishing or overflowing.
  const double dLen2 =
      static_cast<double>(n[0]) * n[0] + static_cast<double>(n[1]) * n[1] + static_cast<double>(n[2]) * n[2];
  // A squared length within 1e-5 of 1 is left unscaled, and a zero vector from a degenerate face
  // stays zero instead of being divided by 0.
  if (std::fabs(dLen2 - 1.0) >= 1e-5 && dLen2 > 0.0) {
    const double dLen = std::sqrt(dLen2);
    for (float& f : n) f = static_cast<float>(f / dLen);
  }
  // A NaN component stays NaN.
  for (float& f : n) f = f > 1.0f ? 1.0f : (f < -1.0f ? -1.0f : f);
  return CZVector3(n[0], n[1], n[2]);
}

// normalise((c - b) x (a - b)).
CZVector3 CornerNormal(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
  // Corners that run counter-clockwise seen from +z give +z: (0,0,0), (1,0,0), (1,1,0) make
  // (0,1,0) x (-1,0,0) = (0,0,1).
  return UnitCross(c - b, a - b);
}

// The stored normal of a face in the face index space (a quad's first half).
const CZVector3* StoredFaceNormal(CZMeshSurface& mesh, int32_t nFace) {
  // Face numbers run through the triangles first and then the quads: with 10 triangles, face 12 is
  // quad 2.
  int32_t nT = mesh.GetTriangleCount();
  if (nFace >= 0 && nFace < nT) return &mesh.GetTriangles()[nFace].vNormal;
  if (nFace >= nT && nFace < nT + mesh.GetQuadCount()) return &mesh.GetQuads()[nFace - nT].vNormal1;
  return nullptr;
}

// A reference must bind to something, so a vertex without marks yields the caller's spare byte.
// With a spare of 0 such a vertex reads as not hard.
uint8_t& VertexMarks(CZMeshSurface& mesh, int32_t v, uint8_t& spare) {
  SZVertexMarks* pMarks = mesh.GetVertexMarks(v);
  return pMarks ? pMarks->nMarks : spare;
}

// The early return on a set bit makes a vertex count once however many hard edges meet in it. The
// face total adds the lengths of its two face lists.
void MarkHardVertex(CZMeshSurface& mesh, int32_t v, SZHardEdgeStats& stats) {
  SZVertexInfo* pInfo = mesh.GetVertexInfo(v);
  if (!pInfo || (pInfo->nMarks & kZVertexHardEdge)) return;
  pInfo->nMarks |= kZVertexHardEdge;
  stats.m_nHardVertices++;
  stats.m_nHardVertexFaces += pInfo->m_Triangles.GetCount() + pInfo->m_Quads.GetCount();
}

}  // namespace

namespace {

void ComputeTriangleNormal(CZMeshSurface& mesh, int32_t t) {
  const int32_t* c = mesh.GetTriangleIndices() + 3 * static_cast<size_t>(t);
  if (!CornersValid(mesh, c, 3)) return;
  mesh.GetTriangles()[t].vNormal =
      CornerNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
}

void ComputeQuadNormals(CZMeshSurface& mesh, int32_t q, bool bGenerated) {
  const int32_t* c = mesh.GetQuadIndices() + 4 * static_cast<size_t>(q);
  if (!CornersValid(mesh, c, 4)) return;
  CZVector3 p0 = Position(mesh, c[0]), p1 = Position(mesh, c[1]), p2 = Position(mesh, c[2]),
            p3 = Position(mesh, c[3]);
  SZMeshQuad& quad = mesh.GetQuads()[q];
  // The halves are the triangles 0, 1, 2 and 0, 2, 3, the same diagonal that ZMeshSplitQuad cuts
  // along. In a mesh with generated faces the second half takes the first one's normal without its
  // own cross product.
  quad.vNormal1 = UnitCross(p1 - p0, p2 - p0);
  quad.vNormal2 = bGenerated ? quad.vNormal1 : UnitCross(p2 - p0, p3 - p0);
}

// Whether a face has a corner marked moved; marks its valid corners as
// needing their vertex normal when it has.
bool TouchFace(uint8_t* pMarks, int32_t nVertices, const int32_t* c, int n) {
  bool bMoved = false;
  for (int k = 0; k < n; ++k)
    if (c[k] >= 0 && c[k] < nVertices && (pMarks[c[k]] & kZNormalsMoved)) bMoved = true;
  if (!bMoved) return false;
  // The test above looks only at the moved bit, so the bit set here does not spread from face to
  // face as the scan goes on. Only faces that hold a moved corner are touched.
  for (int k = 0; k < n; ++k)
    if (c[k] >= 0 && c[k] < nVertices) pMarks[c[k]] |= kZNormalsAround;
  return true;
}

// The normals of the vertices that pMarks names as moved or around moved ones
// (all without marks), for a mesh without vertex records: a vertex's list is
// then the faces that name it in ascending order, so one pass over the faces
// adds the same normals in the same order as the lists would.
void SumVertexNormalsOverFaces(CZMeshSurface& mesh, const uint8_t* pMarks) {
  const int32_t nVertices = mesh.GetVertexCount();
  SZVertex* pVertices = mesh.GetVertices();
  auto wanted = [&](int32_t v) { return !pMarks || (pMarks[v] & (kZNormalsMoved | kZNormalsAround)) != 0; };
  std::vector<uint8_t> faced(static_cast<size_t>(nVertices), 0);
  // The normal fields themselves serve as the running sums, so they must start at zero. Vertices
  // that are not wanted keep their normals.
  for (int32_t v = 0; v < nVertices; ++v)
    if (wanted(v)) pVertices[v].nx = pVertices[v].ny = pVertices[v].nz = 0.0f;
  auto add = [&](const int32_t* c, int n, const CZVector3& normal) {
    for (int k = 0; k < n; ++k) {
      const int32_t v = c[k];
      // A vertex with a null pInfo collects nothing and ends with the (0, 0, 1) fallback below.
      if (v < 0 || v >= nVertices || !pVertices[v].pInfo || !wanted(v)) continue;
      SZVertex& vertex = pVertices[v];
      vertex.nx += normal[0];
      vertex.ny += normal[1];
      vertex.nz += normal[2];
      // Kept apart from the sum because opposite normals can cancel to zero: such a vertex has
      // faces and is normalised, while one without faces gets the fallback.
      faced[static_cast<size_t>(v)] = 1;
    }
  };
  const int32_t* pTri = mesh.GetTriangleIndices();
  const SZMeshTriangle* pTriangles = mesh.GetTriangles();
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    add(pTri + 3 * static_cast<size_t>(t), 3, pTriangles[t].vNormal);
  const int32_t* pQuad = mesh.GetQuadIndices();
  const SZMeshQuad* pQuads = mesh.GetQuads();
  // All four corners of a quad receive the normal of its first half; the second half's normal is
  // not part of any vertex sum.
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
    add(pQuad + 4 * static_cast<size_t>(q), 4, pQuads[q].vNormal1);
  for (int32_t v = 0; v < nVertices; ++v) {
    if (!wanted(v)) continue;
    SZVertex& vertex = pVertices[v];
    CZVector3 sum(vertex.nx, vertex.ny, vertex.nz);
    if (faced[static_cast<size_t>(v)])
      sum.Normalize();
    else
      sum.Set(0.0f, 0.0f, 1.0f);
    vertex.nx = sum[0];
    vertex.ny = sum[1];
    vertex.nz = sum[2];
  }
}

}  // namespace

void ZMeshComputeFaceNormals(CZMeshSurface& mesh) {
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) ComputeTriangleNormal(mesh, t);
  const bool bGenerated = mesh.HasGeneratedFaces();
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) ComputeQuadNormals(mesh, q, bGenerated);
}

// Scans all faces once, which needs no vertex records. The mark array must hold one byte per
// vertex, with the moved ones marked on entry; the around bits added here are still set on return.
void ZMeshRefreshNormalsAround(CZMeshSurface& mesh, uint8_t* pMarks, bool bVertexNormals) {
  const int32_t nVertices = mesh.GetVertexCount();
  const int32_t* pTri = mesh.GetTriangleIndices();
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    if (TouchFace(pMarks, nVertices, pTri + 3 * static_cast<size_t>(t), 3)) ComputeTriangleNormal(mesh, t);
  const int32_t* pQuad = mesh.GetQuadIndices();
  const bool bGenerated = mesh.HasGeneratedFaces();
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
    if (TouchFace(pMarks, nVertices, pQuad + 4 * static_cast<size_t>(q), 4))
      ComputeQuadNormals(mesh, q, bGenerated);
  // The face normals are up to date at this point and the around bits tell the caller which vertex
  // normals are not.
  if (!bVertexNormals) return;
  if (!mesh.HasVertexRecords()) return SumVertexNormalsOverFaces(mesh, pMarks);
  for (int32_t v = 0; v < nVertices; ++v)
    if (pMarks[v] & (kZNormalsMoved | kZNormalsAround)) ZMeshComputeVertexNormal(mesh, v);
}

// Reaches the affected faces through the records of the moved vertices instead of scanning the
// mesh, so the cost follows the number moved. The moved vertices should carry a nonzero mark on
// entry, or they also land in the around list. Neither the marks nor the list is cleared here, and
// entries already in the list are recomputed too.
void ZMeshRefreshNormalsNear(CZMeshSurface& mesh, const int32_t* pMoved, int32_t nMoved, uint8_t* pMarks,
                             std::vector<int32_t>& around) {
  const int32_t nVertices = mesh.GetVertexCount();
  const bool bGenerated = mesh.HasGeneratedFaces();
  auto markCorners = [&](const int32_t* c, int n) {
    for (int k = 0; k < n; ++k)
      if (c[k] >= 0 && c[k] < nVertices && pMarks[c[k]] == 0) {
        pMarks[c[k]] = kZNormalsAround;
        around.push_back(c[k]);
      }
  };
  // A face shared by two moved vertices is computed twice, to the same result.
  for (int32_t m = 0; m < nMoved; ++m) {
    const SZVertexInfo* pInfo = mesh.GetVertexInfo(pMoved[m]);
    if (!pInfo) continue;
    for (int i = 0; i < pInfo->m_Triangles.GetCount(); ++i) {
      const int32_t t = pInfo->m_Triangles.GetAt(i);
      if (t < 0 || t >= mesh.GetTriangleCount()) continue;
      ComputeTriangleNormal(mesh, t);
      markCorners(mesh.GetTriangleIndices() + 3 * static_cast<size_t>(t), 3);
    }
    for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) {
      const int32_t q = pInfo->m_Quads.GetAt(i);
      if (q < 0 || q >= mesh.GetQuadCount()) continue;
      ComputeQuadNormals(mesh, q, bGenerated);
      markCorners(mesh.GetQuadIndices() + 4 * static_cast<size_t>(q), 4);
    }
  }
  // Vertex normals wait until all the face loops are done, because a neighbour may border faces of
  // several moved vertices and would otherwise sum a stale normal.
  for (int32_t m = 0; m < nMoved; ++m) ZMeshComputeVertexNormal(mesh, pMoved[m]);
  for (int32_t v : around) ZMeshComputeVertexNormal(mesh, v);
}

// Adds the stored unit normals without weighting by area, so a small face counts as much as a
// large one. Two faces with normals (1,0,0) and (0,1,0) give about (0.707, 0.707, 0). A vertex
// that no valid face names gets (0, 0, 1).
void ZMeshComputeVertexNormal(CZMeshSurface& mesh, int32_t nVertex) {
  if (nVertex < 0 || nVertex >= mesh.GetVertexCount()) return;
  CZVector3 sum;
  bool bAny = false;
  if (const SZVertexInfo* pInfo = mesh.GetVertexInfo(nVertex)) {
    for (int i = 0; i < pInfo->m_Triangles.GetCount(); ++i) {
      int32_t t = pInfo->m_Triangles.GetAt(i);
      // List entries outside the current face range are skipped and do not count as a face for the
      // fallback.
      if (t < 0 || t >= mesh.GetTriangleCount()) continue;
      sum += mesh.GetTriangles()[t].vNormal;
      bAny = true;
    }
    for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) {
      int32_t q = pInfo->m_Quads.GetAt(i);
      if (q < 0 || q >= mesh.GetQuadCount()) continue;
      sum += mesh.GetQuads()[q].vNormal1;
      bAny = true;
    }
  }
  if (bAny)
    sum.Normalize();
  else
    sum.Set(0.0f, 0.0f, 1.0f);
  SZVertex& vertex = mesh.GetVertices()[nVertex];
  vertex.nx = sum[0];
  vertex.ny = sum[1];
  vertex.nz = sum[2];
}

void ZMeshComputeVertexNormals(CZMeshSurface& mesh) {
  // Without records there are no face lists to walk, so a pass over the faces does the summing;
  // null marks select all vertices.
  if (!mesh.HasVertexRecords()) return SumVertexNormalsOverFaces(mesh, nullptr);
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) ZMeshComputeVertexNormal(mesh, v);
}

// Three outcomes are possible: edges judged one by one by the smoothing angle, all edges hard, or
// all edges soft. The statistics are reset first and stay at zero in the all-soft case.
void ZMeshClassifyHardEdges(CZMeshSurface& mesh, SZHardEdgeStats& stats) {
  stats = SZHardEdgeStats{0, 0, 0};
  // The edge records belong to the mesh; only their hard bit is written here.
  SZMeshEdge* pEdges = mesh.GetEdges();
  int32_t nEdges = pEdges ? mesh.GetEdgeCount() : 0;
  float fAngle = mesh.GetSmoothingAngle();
  bool bSmooth = mesh.IsSmooth(), bUseAngle = mesh.UsesSmoothingAngle();
  // Old hard bits must go before marking starts, since MarkHardVertex skips, and does not count, a
  // vertex that already has the bit.
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v)
    if (SZVertexMarks* pMarks = mesh.GetVertexMarks(v))
      pMarks->nMarks &= static_cast<uint8_t>(~kZVertexHardEdge);

  if (bSmooth && bUseAngle && fAngle > 0.0f && fAngle < kZMeshPi) {
    float c = std::cos(fAngle);
    for (int32_t e = 0; e < nEdges; ++e) {
      SZMeshEdge& edge = pEdges[e];
      const CZVector3* n0 = StoredFaceNormal(mesh, edge.nFace0);
      // An edge with one face has no second normal to compare and ends up soft in this branch.
      const CZVector3* n1 = edge.nFace1 >= 0 ? StoredFaceNormal(mesh, edge.nFace1) : nullptr;
      // A smaller cosine means a wider angle. With a smoothing angle of 60 degrees c is 0.5: faces
      // 90 degrees apart have a dot product of 0 and make a hard edge, faces 30 degrees apart have
      // 0.87 and make a soft one.
      if (n0 && n1 && c >= n0->Dot(*n1)) {
        edge.nFlags |= 1;
        stats.m_nHardEdges++;
        MarkHardVertex(mesh, edge.nV0, stats);
        MarkHardVertex(mesh, edge.nV1, stats);
      } else {
        edge.nFlags &= static_cast<uint8_t>(~1);
      }
    }
    return;
  }
  // Smoothing switched off, or an angle in use that is exactly 0, makes all edges hard. A smooth
  // mesh that ignores the angle, or whose angle is pi or more, comes out all soft.
  bool bAllHard = !bSmooth || (bUseAngle && fAngle == 0.0f);
  for (int32_t e = 0; e < nEdges; ++e) {
    if (bAllHard)
      pEdges[e].nFlags |= 1;
    else
      pEdges[e].nFlags &= static_cast<uint8_t>(~1);
  }
  if (!bAllHard) return;
  stats.m_nHardEdges = nEdges;
  // Goes over the vertices rather than the edge ends, so vertices that no edge touches are marked
  // as well.
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) MarkHardVertex(mesh, v, stats);
}

// Works only in normal mode 2 and relies on the hard marks of ZMeshClassifyHardEdges and on
// current face normals. Faces without a corner array are passed over.
void ZMeshComputeCornerNormals(CZMeshSurface& mesh, bool bVertexNormalsDirty, int32_t nHardVertices) {
  if (mesh.GetNormalMode() != 2) return;
  float fAngle = mesh.GetSmoothingAngle();
  float c = std::cos(fAngle);
  int32_t nVertices = mesh.GetVertexCount();
  uint8_t spare = 0;
  // Only corners at vertices that are not hard read the vertex normal, so hard vertices are left
  // out, and the loop is skipped when the hard count reaches the vertex count.
  if (bVertexNormalsDirty && nHardVertices < nVertices)
    for (int32_t v = 0; v < nVertices; ++v)
      if (!(VertexMarks(mesh, v, spare) & kZVertexHardEdge)) ZMeshComputeVertexNormal(mesh, v);

  int32_t nT = mesh.GetTriangleCount(), nFaces = mesh.GetFaceCount();
  for (int32_t f = 0; f < nFaces; ++f) {
    bool bTriangle = f < nT;
    int nCorners = bTriangle ? 3 : 4;
    const int32_t* pCorners = bTriangle ? mesh.GetTriangleIndices() + 3 * static_cast<size_t>(f)
                                        : mesh.GetQuadIndices() + 4 * static_cast<size_t>(f - nT);
    CZVector3* pOut =
        bTriangle ? mesh.GetTriangles()[f].pCornerNormals : mesh.GetQuads()[f - nT].pCornerNormals;
    if (!pOut || !CornersValid(mesh, pCorners, nCorners)) continue;
    const CZVector3 faceNormal = *StoredFaceNormal(mesh, f);
    for (int k = 0; k < nCorners; ++k) {
      int32_t v = pCorners[k];
      CZVector3 n;
      if (fAngle == 0.0f) {
        // With a smoothing angle of 0 nothing is blended and the face looks flat.
        n = faceNormal;
      } else if (!(VertexMarks(mesh, v, spare) & kZVertexHardEdge)) {
        const SZVertex& vertex = std::as_const(mesh).GetVertices()[v];
        n.Set(vertex.nx, vertex.ny, vertex.nz);
      } else {
        // A hard corner starts from its own face and adds the faces around the vertex that lie
        // within the smoothing angle. On a cube with an angle of 60 degrees the neighbours have a
        // dot product of 0, not above 0.5, so the corner keeps the plain face normal.
        n = faceNormal;
        const SZVertexInfo* pInfo = mesh.GetVertexInfo(v);
        for (int i = 0; i < pInfo->m_Triangles.GetCount(); ++i) {
          int32_t t = pInfo->m_Triangles.GetAt(i);
          // The face itself is already in the sum and would count twice.
          if (t == f || t < 0 || t >= nT) continue;
          const CZVector3& other = mesh.GetTriangles()[t].vNormal;
          if (other.Dot(faceNormal) > c) n += other;
        }
        for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) {
          int32_t q = pInfo->m_Quads.GetAt(i);
          // The list holds quad numbers, while f counts triangles first, so the triangle count is
          // added before the two are compared.
          if (nT + q == f || q < 0 || q >= mesh.GetQuadCount()) continue;
          const CZVector3& other = mesh.GetQuads()[q].vNormal1;
          if (other.Dot(faceNormal) > c) n += other;
        }
      }
      n.Normalize();
      pOut[k] = n;
    }
  }
}

// Answers without storing anything: clean normals are read, dirty ones are worked out from the
// current positions. An index out of range, or a bad corner among the first three, gives (0, 0,
// 1).
void ZMeshGetFaceNormal(CZMeshSurface& mesh, int32_t nFace, CZVector3& out) {
  int32_t nT = mesh.GetTriangleCount();
  if (nFace < 0 || nFace >= mesh.GetFaceCount()) {
    out.Set(0.0f, 0.0f, 1.0f);
    return;
  }
  if (!mesh.AreFaceNormalsDirty()) {
    out = *StoredFaceNormal(mesh, nFace);
    return;
  }
  const int32_t* c = nFace < nT ? mesh.GetTriangleIndices() + 3 * static_cast<size_t>(nFace)
                                : mesh.GetQuadIndices() + 4 * static_cast<size_t>(nFace - nT);
  // Three corners are enough for a quad too, since they span the first half, whose normal is the
  // stored one.
  if (!CornersValid(mesh, c, 3)) {
    out.Set(0.0f, 0.0f, 1.0f);
    return;
  }
  out = CornerNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
}

// While the vertex normals are dirty, the sum is built from ZMeshGetFaceNormal, which itself copes
// with dirty face normals, so a caller gets a current answer and the mesh's stored normals stay
// untouched.
void ZMeshGetVertexNormal(CZMeshSurface& mesh, int32_t nVertex, bool bVertexNormalsDirty, CZVector3& out) {
  out.Set(0.0f, 0.0f, 1.0f);
  if (nVertex < 0 || nVertex >= mesh.GetVertexCount()) return;
  if (!bVertexNormalsDirty) {
    const SZVertex& vertex = std::as_const(mesh).GetVertices()[nVertex];
    out.Set(vertex.nx, vertex.ny, vertex.nz);
    return;
  }
  const SZVertexInfo* pInfo = mesh.GetVertexInfo(nVertex);
  if (!pInfo || pInfo->m_Triangles.GetCount() + pInfo->m_Quads.GetCount() == 0) return;
  CZVector3 sum, n;
  for (int i = 0; i < pInfo->m_Triangles.GetCount(); ++i) {
    ZMeshGetFaceNormal(mesh, pInfo->m_Triangles.GetAt(i), n);
    sum += n;
  }
  for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) {
    // The record's quad number is shifted past the triangles to make the face number that
    // ZMeshGetFaceNormal takes.
    ZMeshGetFaceNormal(mesh, mesh.GetTriangleCount() + pInfo->m_Quads.GetAt(i), n);
    sum += n;
  }
  sum.Normalize();
  out = sum;
}

// Sets exactly one flag for modes 0, 1 and 2 and none for other modes. Mode 2 is settled by the
// angle alone at its limits, and between them by how many edges carry the hard bit.
void ZMeshGetNormalKinds(CZMeshSurface& mesh, bool& bVertex, bool& bFace, bool& bCorner) {
  bVertex = bFace = bCorner = false;
  switch (mesh.GetNormalMode()) {
    case 1:
      bVertex = true;
      return;
    case 0:
      bFace = true;
      return;
    case 2:
      break;
    default:
      return;
  }
  float fAngle = mesh.GetSmoothingAngle();
  if (fAngle >= kZMeshPi) {
    bVertex = true;
    return;
  }
  if (fAngle <= 0.0f) {
    bFace = true;
    return;
  }
  // The access is opened before the edges are read and closed once the count is known, so the
  // choice below works on local numbers.
  mesh.BeginAccess(0x2010);
  int32_t nHard = 0, nEdges = mesh.GetEdges() ? mesh.GetEdgeCount() : 0;
  for (int32_t e = 0; e < nEdges; ++e)
    if (mesh.GetEdges()[e].nFlags & 1) ++nHard;
  mesh.EndAccess();
  // Of 12 edges, 0 hard means vertex normals, 12 face normals and 5 corner normals. Testing for
  // zero first makes a mesh without edges report vertex normals.
  if (nHard == 0)
    bVertex = true;
  else if (nHard == nEdges)
    bFace = true;
  else
    bCorner = true;
}

// ---------------------------------------------------------------------------
// Triangulation.

const int32_t* ZEarTable() {
  struct STable {
    int32_t m_nValues[100];
    STable() {
      CZRandom random;
      // Fixed seeds fill the table with the same values on each run, so a given polygon is cut the
      // same way every time. The mask keeps the values in 0..15.
      random.Seed(12345, 67890, 13579);
      for (int32_t& n : m_nValues) n = static_cast<int32_t>(random.Next() & 15);
    }
  };
  static const STable s_Table;  // filled once, on first use, thread-safely
  return s_Table.m_nValues;
}

void ZMeshSetCornerTexCoords(CZMeshSurface& mesh, int32_t nTriangle, const CZVector2& t0, const CZVector2& t1,
                             const CZVector2& t2, bool bReverse) {
  if (nTriangle < 0 || nTriangle >= mesh.GetTriangleCount()) return;
  SZMeshTriangle& triangle = mesh.GetTriangles()[nTriangle];
  // The array of three is allocated on first use and overwritten by later calls for the same
  // triangle.
  if (!triangle.pCornerTexCoords) triangle.pCornerTexCoords = new CZVector2[3];
  triangle.pCornerTexCoords[0] = t0;
  // Reversing swaps the last two corners and keeps the first, which turns the order t0, t1, t2
  // into t0, t2, t1.
  triangle.pCornerTexCoords[1] = bReverse ? t2 : t1;
  triangle.pCornerTexCoords[2] = bReverse ? t1 : t2;
}

namespace {

// Turns positions within the polygon into mesh vertices and writes them to consecutive triangle
// slots. The arguments of Emit index the polygon and the texture coordinates alike, so both stay
// matched; null texture coordinates are simply not written.
struct SZEmitter {
  CZMeshSurface& m_Mesh;
  const int32_t* m_pPolygon;
  const CZVector2* m_pTexCoords;
  bool m_bReverse;
  int32_t m_nNext;

  void Emit(int32_t a, int32_t b, int32_t c) {
    int32_t t = m_nNext++;
    ZSetTriangleCorners(&m_Mesh, t, m_pPolygon[a], m_pPolygon[b], m_pPolygon[c], m_bReverse);
    if (m_pTexCoords)
      ZMeshSetCornerTexCoords(m_Mesh, t, m_pTexCoords[a], m_pTexCoords[b], m_pTexCoords[c], m_bReverse);
  }
};

void FanFallback(SZEmitter& emitter, SZPolygonNode* pStart, int32_t nLeft) {
  SZPolygonNode* c = pStart;
  for (int32_t i = 0; i < nLeft - 2; ++i, c = c->m_pNext)
    emitter.Emit(c->m_nIndex, c->m_pNext->m_nIndex, c->m_pPrev->m_nIndex);
}

}  // namespace

// Flattens the polygon to 2D along the normal, links its corners in a ring and cuts off one ear
// after another. The reflex corners are kept in a second ring, which is handed to each ear test.
// An n-sided polygon fills n - 2 triangles from nFirst on, and the caller provides those slots.
void ZMeshEarClipPolygon(CZMeshSurface& mesh, int32_t nFirst, const int32_t* pPolygon, int32_t n,
                         const CZVector3& normal, bool bReverse, const CZVector2* pTexCoords) {
  if (n < 3 || !pPolygon) return;
  mesh.BeginAccess(0x208001);
  std::vector<CZVector3> points(static_cast<size_t>(n));
  const CZVector3* pSeparate = mesh.UsesSeparatePositions() ? mesh.GetSeparatePositions() : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = pPolygon[i];
    // One bad index abandons the whole polygon before any triangle is written; the access opened
    // above has to be closed on this path too.
    if (v < 0 || v >= mesh.GetVertexCount()) {
      mesh.EndAccess();
      return;
    }
    points[static_cast<size_t>(i)] = pSeparate ? pSeparate[v] : Position(mesh, v);
  }
  std::vector<CZVector2> q(static_cast<size_t>(n));
  bool bClockwise;
  ZFlattenPolygon(n, points.data(), normal, q.data(), bClockwise);

  // Sized once and never grown, because the ring pointers point into these arrays and a
  // reallocation would leave them dangling.
  std::vector<SZPolygonNode> nodes(static_cast<size_t>(n)), reflex(static_cast<size_t>(n));
  std::vector<bool> isReflex(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < n; ++i) {
    nodes[i] = {i, &nodes[static_cast<size_t>((i + n - 1) % n)], &nodes[static_cast<size_t>((i + 1) % n)]};
    isReflex[i] = ZIsReflexCorner2D(q[i], q[(i + n - 1) % n], q[(i + 1) % n], bClockwise);
  }
  // The reflex corners as their own circular list.
  SZPolygonNode* pReflex = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (!isReflex[i]) continue;
    SZPolygonNode* r = &reflex[i];
    r->m_nIndex = i;
    if (!pReflex) {
      r->m_pPrev = r->m_pNext = r;
      pReflex = r;
    } else {
      // Inserts just before the head, which is the tail of the circular list, so the reflex
      // corners stay in polygon order.
      r->m_pNext = pReflex;
      r->m_pPrev = pReflex->m_pPrev;
      pReflex->m_pPrev->m_pNext = r;
      pReflex->m_pPrev = r;
    }
  }
  auto removeReflex = [&](int32_t i) {
    // The flag guards against unlinking a corner twice, which would damage the ring.
    if (!isReflex[i]) return;
    isReflex[i] = false;
    SZPolygonNode* r = &reflex[i];
    if (r->m_pNext == r) {
      pReflex = nullptr;
      return;
    }
    r->m_pPrev->m_pNext = r->m_pNext;
    r->m_pNext->m_pPrev = r->m_pPrev;
    // The head must move on when it is the node removed, or later ear tests would start from an
    // unlinked corner.
    if (pReflex == r) pReflex = r->m_pNext;
  };
  // Cutting an ear takes a piece off its neighbours' angles, so a reflex corner may become convex
  // but a convex one does not become reflex. Removal is therefore the only update needed.
  auto updateReflex = [&](SZPolygonNode* p) {
    if (isReflex[p->m_nIndex] &&
        !ZIsReflexCorner2D(q[p->m_nIndex], q[p->m_pPrev->m_nIndex], q[p->m_pNext->m_nIndex], bClockwise))
      removeReflex(p->m_nIndex);
  };

  const int32_t* pSteps = ZEarTable();
  SZEmitter emitter = {mesh, pPolygon, pTexCoords, bReverse, nFirst};
  // The candidate is the corner before the current one, so starting at 2 tests corner 1 first; n
  // is at least 3 here, so node 2 exists.
  SZPolygonNode* pCurrent = &nodes[2];
  int32_t nLeft = n, nMisses = 0;
  while (nLeft > 2) {
    if (nLeft == 3) {
      emitter.Emit(pCurrent->m_nIndex, pCurrent->m_pNext->m_nIndex, pCurrent->m_pPrev->m_nIndex);
      break;
    }
    SZPolygonNode* p = pCurrent->m_pPrev;
    if (!ZIsEar2D(q.data(), p, pReflex, bClockwise)) {
      // A full round without an ear means no corner can be cut, as can happen with a self-crossing
      // outline. The fallback emits nLeft - 2 triangles, so the total is still n - 2 and the loop
      // ends.
      if (nMisses + 1 == nLeft) {
        FanFallback(emitter, pCurrent, nLeft);
        break;
      }
      ++nMisses;
      pCurrent = pCurrent->m_pNext;
      continue;
    }
    // Current, previous, ear is a rotation of previous, ear, current, so the triangle keeps the
    // polygon's direction. The first possible cut of a polygon is 2, 0, 1.
    emitter.Emit(pCurrent->m_nIndex, p->m_pPrev->m_nIndex, p->m_nIndex);
    p->m_pPrev->m_pNext = pCurrent;
    pCurrent->m_pPrev = p->m_pPrev;
    removeReflex(p->m_nIndex);
    --nLeft;
    // The two neighbours are retested only after the ear is unlinked, because the test reads their
    // new links.
    updateReflex(pCurrent);
    updateReflex(pCurrent->m_pPrev);
    // Moves on by a varying number of corners so that the ears do not all come from one place and
    // form a fan. The first remainder stays inside the table of 100, the second below one round: a
    // value of 13 with 5 corners left gives 3 steps.
    int32_t nSteps = pSteps[nLeft % 100] % nLeft;
    for (int32_t i = 0; i < nSteps; ++i) pCurrent = pCurrent->m_pNext;
    nMisses = 0;
  }
  mesh.EndAccess();
}

// Zigzags between the two ends of the outline without looking at the geometry, so it suits convex
// polygons. Six corners give 0 1 2, then 0 2 5, then 5 2 3, then 5 3 4, all in the same direction.
void ZMeshStripTriangulate(CZMeshSurface& mesh, int32_t nFirst, const int32_t* pPolygon, int32_t n,
                           bool bReverse, const CZVector2* pTexCoords) {
  if (n < 3 || !pPolygon) return;
  SZEmitter emitter = {mesh, pPolygon, pTexCoords, bReverse, nFirst};
  int32_t a = 0, b = 1, c = 2;
  bool bToggle = true;
  for (int32_t i = 0; i < n - 2; ++i) {
    emitter.Emit(a, b, c);
    if (bToggle) {
      // Stepping back from corner 0 wraps to the last one; after that the index only counts down.
      int32_t nNewC = a == 0 ? n - 1 : a - 1;
      b = c;
      c = nNewC;
    } else {
      int32_t nNewC = b + 1;
      a = c;
      c = nNewC;
    }
    bToggle = !bToggle;
  }
}

// Cuts along the diagonal from a to c and fills two slots, nTriangle and the one after it.
void ZMeshSplitQuad(CZMeshSurface& mesh, int32_t nTriangle, int32_t a, int32_t b, int32_t c, int32_t d,
                    bool bReverse) {
  ZSetTriangleCorners(&mesh, nTriangle, a, b, c, bReverse);
  ZSetTriangleCorners(&mesh, nTriangle + 1, a, c, d, bReverse);
}

// Null means all quads, while an empty list means none. The new triangles go behind the existing
// ones in list order: with 10 triangles and quads 7 and 2, quad 7 becomes 10 and 11, quad 2
// becomes 12 and 13.
void ZMeshTriangulateQuads(CZMeshSurface& mesh, const CZLongFArray* pQuads) {
  int32_t nQuads = mesh.GetQuadCount();
  std::vector<int32_t> list;
  if (pQuads) {
    for (int i = 0; i < pQuads->GetCount(); ++i) {
      int32_t q = pQuads->GetAt(i);
      // A quad listed twice is split once.
      if (q >= 0 && q < nQuads && std::find(list.begin(), list.end(), q) == list.end()) list.push_back(q);
    }
  } else {
    for (int32_t q = 0; q < nQuads; ++q) list.push_back(q);
  }
  if (list.empty()) return;
  mesh.BeginAccess(0x8100);
  int32_t nFirst = mesh.GetTriangleCount();
  mesh.AddTriangles(static_cast<int32_t>(2 * list.size()));
  // The count shows whether all the triangles were added. If not, nothing is split and the quads
  // stay, so no surface is lost.
  if (mesh.GetTriangleCount() == nFirst + static_cast<int32_t>(2 * list.size())) {
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t* c = mesh.GetQuadIndices() + 4 * static_cast<size_t>(list[i]);
      ZMeshSplitQuad(mesh, nFirst + 2 * static_cast<int32_t>(i), c[0], c[1], c[2], c[3], false);
    }
    // The quads are deleted last, because the split above still reads their corners, and the
    // list's own order has to hold until the triangle slots are assigned.
    std::vector<int32_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    CZLongFArray remove;
    for (int32_t q : sorted) remove.Append(q);
    mesh.DeleteQuads(remove);
  }
  mesh.EndAccess();
}
