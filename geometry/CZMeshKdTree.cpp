#include "CZMeshKdTree.h"

#include <cstddef>

#include "CZMeshSurface.h"
#include "SZVertex.h"

void ZGetMeshKdTreeFaces(const CZMeshSurface& mesh, SZKdTreeFaces& faces) {
  faces = SZKdTreeFaces();
  const SZVertex* pVertices = mesh.GetVertices();
  faces.m_pPositions =
      pVertices ? reinterpret_cast<const uint8_t*>(pVertices) + kZVertexPositionOffset : nullptr;
  faces.m_nPositionStride = sizeof(SZVertex);
  faces.m_nVertices = pVertices ? mesh.GetVertexCount() : 0;
  const SZMeshTriangle* pTris = mesh.GetTriangles();
  faces.m_nTriangles = pTris && mesh.GetTriangleIndices() ? mesh.GetTriangleCount() : 0;
  faces.m_pTriCorners = mesh.GetTriangleIndices();
  faces.m_pTriNormals = pTris ? reinterpret_cast<const uint8_t*>(&pTris[0].vNormal) : nullptr;
  faces.m_nTriNormalStride = sizeof(SZMeshTriangle);
  const SZMeshQuad* pQuads = mesh.GetQuads();
  faces.m_nQuads = pQuads && mesh.GetQuadIndices() ? mesh.GetQuadCount() : 0;
  faces.m_pQuadCorners = mesh.GetQuadIndices();
  faces.m_pQuadNormals1 = pQuads ? reinterpret_cast<const uint8_t*>(&pQuads[0].vNormal1) : nullptr;
  faces.m_pQuadNormals2 = pQuads ? reinterpret_cast<const uint8_t*>(&pQuads[0].vNormal2) : nullptr;
  faces.m_nQuadNormalStride = sizeof(SZMeshQuad);
  faces.m_bTwoSided = !mesh.IsSingleSided();
}

bool ZSameKdTreeFaces(const SZKdTreeFaces& a, const SZKdTreeFaces& b) {
  return a.m_pPositions == b.m_pPositions && a.m_nVertices == b.m_nVertices &&
         a.m_nTriangles == b.m_nTriangles && a.m_pTriCorners == b.m_pTriCorners &&
         a.m_pTriNormals == b.m_pTriNormals && a.m_nQuads == b.m_nQuads &&
         a.m_pQuadCorners == b.m_pQuadCorners && a.m_pQuadNormals1 == b.m_pQuadNormals1 &&
         a.m_bTwoSided == b.m_bTwoSided;
}

uint64_t ZMeshItemCount(const CZMeshSurface& mesh) {
  int32_t nT = mesh.GetTriangleCount(), nQ = mesh.GetQuadCount();
  return uint64_t(nT > 0 ? nT : 0) + 2 * uint64_t(nQ > 0 ? nQ : 0);
}

bool ZMeshIntersectAllFaces(CZMeshSurface& mesh, SZRay& ray, bool bNearest, SZRayHit* pHit,
                            uint64_t* pTests) {
  SZKdTreeFaces faces;
  ZGetMeshKdTreeFaces(mesh, faces);
  // The nearest walk shortens the ray, which needs a record to write to.
  SZRayHit scratch = {};
  if (bNearest && !pHit) pHit = &scratch;
  uint64_t nTests = 0;
  bool bHit = false;
  for (int32_t t = 0; t < faces.m_nTriangles && (bNearest || !bHit); ++t)
    bHit |= CZKdTree::TestFace(faces, uint32_t(t) | kZFaceTriangleBit, ray, pHit, &nTests);
  for (int32_t q = 0; q < faces.m_nQuads && (bNearest || !bHit); ++q) {
    bHit |= CZKdTree::TestFace(faces, uint32_t(q), ray, pHit, &nTests);
    if (bNearest || !bHit)
      bHit |= CZKdTree::TestFace(faces, uint32_t(q) | kZFaceSecondHalfBit, ray, pHit, &nTests);
  }
  if (pTests) *pTests += nTests;
  return bHit;
}

bool ZMeshIntersectFace(CZMeshSurface& mesh, const SZRay& ray, const SZRayHit& hit) {
  SZKdTreeFaces faces;
  ZGetMeshKdTreeFaces(mesh, faces);
  SZRay copy = ray;
  copy.m_nLeaveFace = -1;  // the named face is tested even when the ray leaves it
  return CZKdTree::TestFace(faces, hit.m_nFace, copy, nullptr);
}

CZMeshKdTree::CZMeshKdTree()
    : m_pTree(nullptr),
      m_Params(),
      m_bHasParams(false),
      m_bBuildFailed(false),
      m_nVertexStamp(0),
      m_nTopologyStamp(0),
      m_Faces(),
      m_Owner(std::this_thread::get_id()),
      m_Allocator(CZAllocator::kKindCacheAligned) {
  m_Params.SetMeshDefaults();
}

CZMeshKdTree::~CZMeshKdTree() {
  Free();
}

void CZMeshKdTree::SetParams(CZMeshSurface& mesh, bool bBuildNow, const SZKdTreeBuildParams* pParams,
                             SZKdTreeBuildBuffers* pBuffers, SZKdTreeBuildStats* pStats) {
  uint64_t n = ZMeshItemCount(mesh);
  m_bHasParams = pParams && (mesh.HasGeneratedFaces() || n >= pParams->m_nMinItems);
  if (m_bHasParams) m_Params = *pParams;  // a copy: the caller's record may change or go
  m_bBuildFailed = false;
  // A tree of an older state of the mesh, or one left empty by small buffers,
  // counts as none.
  if (bBuildNow && !GetCurrentTree(mesh) && m_bHasParams && pBuffers && n >= m_Params.m_nMinItems &&
      n <= kZFaceIndexMask)
    Build(mesh, *pBuffers, pStats);
}

void CZMeshKdTree::Forget() {
  Free();
  m_bHasParams = false;
  m_bBuildFailed = false;
  m_Params.SetMeshDefaults();
}

void CZMeshKdTree::Build(CZMeshSurface& mesh, SZKdTreeBuildBuffers& buffers, SZKdTreeBuildStats* pStats) {
  Free();
  // Culling reads the face normals: the owning thread brings them up to date
  // first. A worker (the ray tracer's build tasks) never pushes access words,
  // which could regenerate the mesh under the other readers: it reads the mesh
  // as it stands, which its caller has brought up to date.
  if (IsOwnerThread()) {
    mesh.BeginAccess(kZAccessReadPositions | kZAccessReadFaces | kZAccessReadFaceNormals);
    mesh.EndAccess();
  }
  SZKdTreeFaces faces;
  ZGetMeshKdTreeFaces(mesh, faces);
  m_pTree = new CZKdTree();
  m_pTree->InitForFaces(&m_Allocator, faces, &mesh);
  m_pTree->BuildMeshTree(m_Params, buffers, pStats);
  m_nVertexStamp = mesh.GetVertexStamp();
  m_nTopologyStamp = mesh.GetTopologyStamp();
  m_Faces = faces;
}

void CZMeshKdTree::Free() {
  if (!m_pTree) return;
  m_pTree->Release();
  m_pTree->FreeStorage();
  delete m_pTree;
  m_pTree = nullptr;
}

bool CZMeshKdTree::IsBuiltFrom(const CZMeshSurface& mesh) const {
  if (mesh.GetVertexStamp() != m_nVertexStamp || mesh.GetTopologyStamp() != m_nTopologyStamp) return false;
  // Arrays moved or resized, or the sidedness changed, without the counters
  // moving yet (inside an open write access, or outside the protocol).
  SZKdTreeFaces now;
  ZGetMeshKdTreeFaces(mesh, now);
  return ZSameKdTreeFaces(now, m_Faces);
}

const CZKdTree* CZMeshKdTree::GetCurrentTree(const CZMeshSurface& mesh) const {
  if (!m_pTree || m_pTree->IsEmpty() || !IsBuiltFrom(mesh)) return nullptr;
  return m_pTree;
}

const CZKdTree* CZMeshKdTree::Prepare(CZMeshSurface& mesh) {
  if (const CZKdTree* pTree = GetCurrentTree(mesh)) return pTree;
  // Other threads only read: they never build, free or touch the mesh.
  if (!IsOwnerThread()) return nullptr;
  bool bCurrent = IsBuiltFrom(mesh);
  if (m_pTree && !bCurrent) Free();
  if (!bCurrent) m_bBuildFailed = false;
  if (m_bBuildFailed) return nullptr;
  uint64_t n = ZMeshItemCount(mesh);
  if (!m_bHasParams || n < m_Params.m_nMinItems || n > kZFaceIndexMask) return nullptr;
  SZKdTreeBuildBuffers buffers;
  if (buffers.Reserve(&m_Allocator, static_cast<uint32_t>(n), m_Params.m_nMaxDepth))
    Build(mesh, buffers, nullptr);
  buffers.Free();
  const CZKdTree* pTree = GetCurrentTree(mesh);
  if (!pTree) {
    // Not tried again until the mesh changes.
    m_bBuildFailed = true;
    m_nVertexStamp = mesh.GetVertexStamp();
    m_nTopologyStamp = mesh.GetTopologyStamp();
    ZGetMeshKdTreeFaces(mesh, m_Faces);
  }
  return pTree;
}

bool CZMeshKdTree::IntersectRay(CZMeshSurface& mesh, SZRay& ray, SZKdTreeTraversal& traversal,
                                SZRayHit* pHit) {
  if (const CZKdTree* pTree = Prepare(mesh)) return pTree->IntersectNearest(ray, false, traversal, pHit);
  return ZMeshIntersectAllFaces(mesh, ray, true, pHit, nullptr);
}

bool CZMeshKdTree::IntersectRayFirst(CZMeshSurface& mesh, SZRay& ray, SZKdTreeTraversal& traversal,
                                     SZRayHit* pHit) {
  if (const CZKdTree* pTree = Prepare(mesh)) return pTree->IntersectFirstFace(ray, traversal, pHit);
  return ZMeshIntersectAllFaces(mesh, ray, false, pHit, nullptr);
}
