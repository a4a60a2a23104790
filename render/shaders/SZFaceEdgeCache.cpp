/*
 * Keeps two results for a mesh: a signed facing value per face, and a vertex buffer of silhouette
 * and crease lines. Both are rebuilt only while their stale flag is set, and a build that gives up
 * early leaves the flag set so that a later call tries again. BuildEdgeLines sorts edges by the
 * facing of their two faces, so it runs ComputeFacing first when those values are stale or their
 * number does not match the mesh. Init has to come before anything else, since the buffers are raw
 * pointers that are reallocated and freed here.
 */
#include "SZFaceEdgeCache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZOri.h"
#include "CZShader.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "ZMeshNormals.h"

namespace {

// The corner of a face that holds a vertex; -1 when none does.
int32_t FindCorner(const CZMeshSurface& mesh, int32_t nFace, int32_t nVertex) {
  int32_t nTriangles = mesh.GetTriangleCount();
  // Face numbers run through the triangles first and then the quads: with 10 triangles, face 12 is
  // quad 2 and its indices start at 8.
  if (nFace < nTriangles) {
    const int32_t* p = mesh.GetTriangleIndices() + nFace * 3;
    for (int32_t k = 0; k < 3; ++k)
      if (p[k] == nVertex) return k;
    return -1;
  }
  const int32_t* p = mesh.GetQuadIndices() + (nFace - nTriangles) * 4;
  for (int32_t k = 0; k < 4; ++k)
    if (p[k] == nVertex) return k;
  return -1;
}

// A quad is represented by its first normal alone, even when its two halves differ.
void FaceNormal(const CZMeshSurface& mesh, int32_t nFace, CZVector3& out) {
  int32_t nTriangles = mesh.GetTriangleCount();
  out =
      nFace < nTriangles ? mesh.GetTriangles()[nFace].vNormal : mesh.GetQuads()[nFace - nTriangles].vNormal1;
}

// The result is tested for null by BuildEdgeLines before it is indexed.
const CZVector3* CornerNormals(const CZMeshSurface& mesh, int32_t nFace) {
  int32_t nTriangles = mesh.GetTriangleCount();
  return nFace < nTriangles ? mesh.GetTriangles()[nFace].pCornerNormals
                            : mesh.GetQuads()[nFace - nTriangles].pCornerNormals;
}

const CZVector2* CornerTexCoords(const CZMeshSurface& mesh, int32_t nFace) {
  int32_t nTriangles = mesh.GetTriangleCount();
  return nFace < nTriangles ? mesh.GetTriangles()[nFace].pCornerTexCoords
                            : mesh.GetQuads()[nFace - nTriangles].pCornerTexCoords;
}

// Grows to nWanted elements (never shrinks); false when that is too many.
bool GrowBuffer(void*& p, int32_t& nCapacity, int64_t nWanted, size_t nElemSize) {
  if (nWanted <= nCapacity) return true;
  // Keeps the size in bytes within 32 bits, so offsets into the buffer fit an int32_t.
  if (nWanted > INT32_MAX / static_cast<int64_t>(nElemSize)) return false;
  // When realloc fails the old block is still valid, so pointer and capacity are left unchanged
  // and still agree.
  void* pNew = std::realloc(p, static_cast<size_t>(nWanted) * nElemSize);
  if (!pNew) return false;
  p = pNew;
  nCapacity = static_cast<int32_t>(nWanted);
  return true;
}

}  // namespace

void tagSZFaceEdgeCache::Init() {
  // Overwrites the pointers without freeing them, so buffers already held must go through Free
  // first.
  m_bEnabled = 1;
  m_bCulling = 0;
  m_bCullingToggled = 0;
  m_pFacing = nullptr;
  m_nFacingCapacity = 0;
  m_nFacingCount = 0;
  m_nFrontTriangles = 0;
  m_nFrontQuads = 0;
  m_bFacingStale = 0;
  m_pEdges = nullptr;
  m_nEdgeCapacity = 0;
  m_nCreaseOffset = 0;
  m_nSilhouettes = 0;
  m_nCreases = 0;
  m_bEdgesStale = 0;
  m_bEdgeNormals = 0;
  m_bEdgeUVs = 0;
}

// The stale and format flags keep their values; only the buffers, their capacities and the counts
// are reset.
void tagSZFaceEdgeCache::Free() {
  std::free(m_pFacing);
  m_pFacing = nullptr;
  m_nFacingCapacity = m_nFacingCount = 0;
  m_nFrontTriangles = m_nFrontQuads = 0;
  std::free(m_pEdges);
  m_pEdges = nullptr;
  m_nEdgeCapacity = 0;
  m_nCreaseOffset = 0;
  m_nSilhouettes = m_nCreases = 0;
}

void tagSZFaceEdgeCache::UpdateCulling(const CZMeshSurface* pMesh) {
  // The toggle flag describes this call alone: it is set when culling switches on or off and
  // cleared again by the next call.
  m_bCullingToggled = 0;
  if (pMesh && pMesh->IsSingleSided() && m_bEnabled) {
    if (!m_bCulling) {
      m_bCulling = 1;
      m_bCullingToggled = 1;
      // Culling drops edges by facing, so switching it on asks for fresh values; switching it off
      // needs none.
      m_bFacingStale = 1;
    }
  } else if (m_bCulling) {
    m_bCulling = 0;
    m_bCullingToggled = 1;
  }
}

int32_t tagSZFaceEdgeCache::GetEdgeFormat() const {
  return m_bEdgeUVs ? (m_bEdgeNormals ? kZVertexT2F_N3F_V3F : kZVertexT2F_V3F)
                    : (m_bEdgeNormals ? kZVertexN3F_V3F : kZVertexV3F);
}

int32_t tagSZFaceEdgeCache::GetEdgeStride() const {
  return ZGetVertexFormatStride(GetEdgeFormat());
}

void tagSZFaceEdgeCache::ComputeFacing(CZShape* pShape, CZCamera* pCamera) {
  if (!m_bFacingStale || !pShape || !pCamera) return;
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pShape->GetGeometry());
  if (!pMesh) return;
  const CZFullKS* pCameraState = ZKindCast<CZFullKS>(pCamera->GetKinematicState());
  const CZFullKS* pState = ZKindCast<CZFullKS>(pShape->GetKinematicState());
  CZVector3 eye;
  CZVector3 axis(0.0f, 0.0f, 1.0f);
  if (pCameraState) {
    eye = pCameraState->GetPosition();
    pCameraState->GetRotationRef().GetZAxis(axis);
  }
  // Bringing the eye and view axis into the shape's own space lets the stored normals and
  // positions be used untransformed.
  if (pState) {
    pState->GlobalToLocalPointInPlace(eye);
    pState->GlobalToLocalVectorInPlace(axis);
  }
  bool bOrtho = pCamera->IsOrthographic();
  CZGeometryAccess access(pMesh, kZAccessReadFaces | kZAccessReadFaceNormals | kZAccessReadPositions);
  int32_t nTriangles = pMesh->GetTriangleCount();
  int32_t nQuads = pMesh->GetQuadCount();
  int64_t nFaces = static_cast<int64_t>(nTriangles) + nQuads;
  void* p = m_pFacing;
  if (!GrowBuffer(p, m_nFacingCapacity, nFaces, sizeof(float))) return;
  m_pFacing = static_cast<float*>(p);
  const SZVertex* pVertices = pMesh->GetVertices();
  int32_t nVertices = pMesh->GetVertexCount();
  // A positive value means the face looks at the camera. For normal (0,0,1) and a vertex at z = 1,
  // an eye at z = 5 gives 4, and one at z = -5 gives -6. An orthographic camera has one direction
  // for all faces, so no vertex is needed. A bad vertex index gives 0, which counts as facing
  // away.
  auto value = [&](const CZVector3& n, int32_t nFirstVertex) {
    if (bOrtho) return n.Dot(axis);
    if (nFirstVertex < 0 || nFirstVertex >= nVertices) return 0.0f;
    const SZVertex& v = pVertices[nFirstVertex];
    return n.Dot(eye - CZVector3(v.x, v.y, v.z));
  };
  m_nFrontTriangles = m_nFrontQuads = 0;
  const int32_t* pTri = pMesh->GetTriangleIndices();
  for (int32_t t = 0; t < nTriangles; ++t) {
    float f = value(pMesh->GetTriangles()[t].vNormal, pTri[t * 3]);
    m_pFacing[t] = f;
    if (f > 0.0f) ++m_nFrontTriangles;
  }
  const int32_t* pQuad = pMesh->GetQuadIndices();
  bool bPlanarQuads = pMesh->HasGeneratedFaces();
  for (int32_t q = 0; q < nQuads; ++q) {
    const SZMeshQuad& quad = pMesh->GetQuads()[q];
    float f = value(quad.vNormal1, pQuad[q * 4]);
    // A quad with two separate normals takes the larger value, so it counts as front when either
    // half does: -0.2 and 0.3 give 0.3.
    if (!bPlanarQuads) {
      float g = value(quad.vNormal2, pQuad[q * 4]);
      if (g > f) f = g;
    }
    m_pFacing[nTriangles + q] = f;
    if (f > 0.0f) ++m_nFrontQuads;
  }
  m_nFacingCount = static_cast<int32_t>(nFaces);
  m_bFacingStale = 0;
}

void tagSZFaceEdgeCache::BuildEdgeLines(CZShape* pShape, CZCamera* pCamera, bool bSilhouettes,
                                        bool bCreases) {
  if (!m_bEdgesStale || !pShape) return;
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pShape->GetGeometry());
  if (!pMesh) return;
  // Edges are classified by facing: faces never computed for this mesh are computed now.
  {
    CZGeometryAccess faces(pMesh, kZAccessReadFaces);
    if (m_nFacingCount != pMesh->GetFaceCount()) m_bFacingStale = 1;
  }
  if (m_bFacingStale) ComputeFacing(pShape, pCamera);
  int32_t nUVMode = pMesh->GetTexCoordMode();
  bool bUVs = m_bEdgeUVs && nUVMode >= 1 && nUVMode <= 3;
  // Modes 1 and 3 can use the vertex's own coordinates; in mode 2 a corner that is not found
  // leaves zeros.
  bool bVertexUVs = bUVs && (nUVMode == 1 || nUVMode == 3);
  bool bVertexN = false, bFaceN = false, bCornerN = false;
  if (m_bEdgeNormals) ZMeshGetNormalKinds(*pMesh, bVertexN, bFaceN, bCornerN);
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  CZVector3 scale = pState ? pState->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);
  CZVector3 inverse(1.0f / scale[0], 1.0f / scale[1], 1.0f / scale[2]);
  bool bNonUnit = ZIsNonUnitScale(scale);
  uint32_t nWord = kZAccessReadPositions | kZAccessReadHardEdges | kZAccessReadFaces | kZAccessReadEdges;
  if (bUVs) nWord |= kZAccessReadTexCoords;
  if (bVertexN) nWord |= kZAccessReadVertexNormals;
  if (bFaceN) nWord |= kZAccessReadFaceNormals;
  if (bCornerN) nWord |= kZAccessReadCornerNormals;
  CZGeometryAccess access(pMesh, nWord);
  int32_t nEdges = pMesh->GetEdges() ? pMesh->GetEdgeCount() : 0;
  int32_t nStride = GetEdgeStride();
  int32_t nFormat = GetEdgeFormat();
  int32_t nNormalOffset = ZGetVertexFormatOffset(nFormat, kZVertexN3F_V3F);
  int32_t nPositionOffset = ZGetVertexFormatOffset(nFormat, kZVertexV3F);
  m_nSilhouettes = m_nCreases = 0;
  // Room for the worst case, one line of two vertices per edge, computed in 64 bits: 100 edges at
  // a 12-byte stride need 2400 bytes.
  int64_t nBytes = static_cast<int64_t>(nEdges) * 2 * nStride;
  void* p = m_pEdges;
  if (!GrowBuffer(p, m_nEdgeCapacity, nBytes, 1)) {
    m_nCreaseOffset = 0;
    return;
  }
  m_pEdges = static_cast<uint8_t*>(p);
  bool bTwoSided = !pMesh->IsSingleSided();
  int32_t nFaces = pMesh->GetFaceCount();
  int32_t nVertices = pMesh->GetVertexCount();
  const SZVertex* pVertices = pMesh->GetVertices();
  const SZMeshEdge* pEdges = pMesh->GetEdges();
  int32_t nCreaseEnd = nEdges * 2;  // vertex slots, creases fill backwards from here

  for (int32_t e = 0; e < nEdges; ++e) {
    const SZMeshEdge& edge = pEdges[e];
    if (edge.nV0 < 0 || edge.nV0 >= nVertices || edge.nV1 < 0 || edge.nV1 >= nVertices) continue;
    int32_t a = edge.nFace0, b = edge.nFace1;
    if (a < 0 || a >= nFaces) continue;
    // An edge without a valid second face is open; the missing side is given 0, which counts as
    // facing away.
    bool bOpen = b < 0 || b >= nFaces;
    float c = GetFacing(a);
    float t = bOpen ? 0.0f : GetFacing(b);
    // The chosen face supplies the normal and corner data for both ends of the line. It stays the
    // first face unless normals are wanted and the neighbour suits better.
    int32_t nChosen = a;
    bool bBack = c <= 0.0f;
    if (!bOpen && m_bEdgeNormals) {
      if (c > 0.0f) {
        bBack = false;
        // A grazing face lends the edge its clearly facing neighbour's normal.
        if (c < 0.005f && c < t) {
          nChosen = b;
          bBack = t <= 0.0f;
        }
      } else if (t > 0.0f) {
        nChosen = b;
        bBack = false;
      } else {
        bBack = true;
        // With both faces turned away, a nearly edge-on first face yields to the one turned
        // further: -0.002 against -0.3 picks the second.
        if (c > -0.005f && c > t) nChosen = b;
      }
    }
    if (m_bCulling) {
      // With culling, an edge survives if at least one adjoining face looks at the camera.
      bool bKeep = bOpen ? c > 0.0f : (c > 0.0f || t > 0.0f);
      if (!bKeep) continue;
    }
    int32_t nSlot;
    // An edge enters at most one list, so silhouettes filling from the front and creases from the
    // back cannot meet. With 5 edges, silhouettes take slots 0, 2 and so on, creases 8, 6 and so
    // on. An open edge becomes a crease only when silhouettes are not wanted.
    if (bSilhouettes && (bOpen || (c <= 0.0f) != (t <= 0.0f))) {
      nSlot = 2 * m_nSilhouettes++;
    } else if (bCreases && (bOpen || (edge.nFlags & 1))) {
      ++m_nCreases;
      nSlot = nCreaseEnd - 2 * m_nCreases;
    } else {
      continue;
    }
    const CZVector2* pCornerUV = bUVs && nUVMode != 1 ? CornerTexCoords(*pMesh, nChosen) : nullptr;
    const CZVector3* pCornerN = bCornerN ? CornerNormals(*pMesh, nChosen) : nullptr;
    CZVector3 faceN;
    if (bFaceN) FaceNormal(*pMesh, nChosen, faceN);
    for (int32_t k = 0; k < 2; ++k) {
      int32_t nVertex = k == 0 ? edge.nV0 : edge.nV1;
      const SZVertex& v = pVertices[nVertex];
      uint8_t* pOut = m_pEdges + static_cast<size_t>(nSlot + k) * nStride;
      // The format may reserve texture coordinates that the mesh cannot supply; those bytes must
      // not keep old data.
      std::memset(pOut, 0, static_cast<size_t>(nStride));
      int32_t nCorner = pCornerUV || pCornerN ? FindCorner(*pMesh, nChosen, nVertex) : -1;
      if (bUVs) {
        float uv[2] = {0.0f, 0.0f};
        if (pCornerUV && nCorner >= 0) {
          uv[0] = pCornerUV[nCorner][0];
          uv[1] = pCornerUV[nCorner][1];
        } else if (bVertexUVs) {
          uv[0] = v.u;
          uv[1] = v.v;
        }
        std::memcpy(pOut, uv, sizeof(uv));
      }
      if (m_bEdgeNormals) {
        CZVector3 n;
        // Vertex normals win over face normals, and corner normals come last; with none of them
        // usable, n stays as constructed.
        if (bVertexN)
          n = CZVector3(v.nx, v.ny, v.nz);
        else if (bFaceN)
          n = faceN;
        else if (pCornerN && nCorner >= 0)
          n = pCornerN[nCorner];
        CZVector3 out;
        ZPrescaleNormal(bNonUnit, n, scale, inverse, out);
        // On a two-sided mesh the normal of a face seen from behind is reversed to point towards
        // the viewer.
        if (bBack && bTwoSided) out = -out;
        std::memcpy(pOut + nNormalOffset, &out[0], sizeof(float));
        std::memcpy(pOut + nNormalOffset + 4, &out[1], sizeof(float));
        std::memcpy(pOut + nNormalOffset + 8, &out[2], sizeof(float));
      }
      const float xyz[3] = {v.x, v.y, v.z};
      std::memcpy(pOut + nPositionOffset, xyz, sizeof(xyz));
    }
  }
  // Byte offset of the crease written last, as they were stored backwards: 5 edges, 2 creases and
  // a 12-byte stride give (10 - 4) * 12 = 72. Without creases it equals the end of the space for
  // these edges.
  m_nCreaseOffset = (nCreaseEnd - 2 * m_nCreases) * nStride;
  m_bEdgesStale = 0;
}
