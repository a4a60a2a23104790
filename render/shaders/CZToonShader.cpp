/*
 * Draws a mesh in bands of light with outlines, doing the transform, culling and lighting on the
 * CPU. Prepare compares stored keys with the mesh, shape and camera, then rebuilds what is stale:
 * first the eye-space vertices and triangles, then the edge lists, then the ramp coordinate s of
 * each used vertex. These steps share one slot array, whose first entries match the mesh vertices
 * one to one and whose later entries are copies for other sides or normals, chained through nNext.
 * DrawShape sends the finished arrays under an identity model-view matrix. Meshes with more than
 * kMaxSlots vertices go to a flat toon shader owned by this one.
 */
#include "CZToonShader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CZCamera.h"
#include "CZFlatToonShader.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "SZDisplayOptions.h"
#include "SZLightDesc.h"

namespace {

// Values of nNext that are not slot numbers: kFree marks a slot no face has taken, kEnd the last
// slot of a chain. Both are negative, so nNext >= 0 means that another copy follows.
constexpr int32_t kFree = -1;
constexpr int32_t kEnd = -2;
constexpr uint32_t kCheckAccess = kZAccessReadPositions | kZAccessReadFaces;

// The result can still be null when neither the shape nor the options supply a material, so
// callers test it.
CZMaterial* ShapeMaterial(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMaterial* pMaterial = pShape ? pShape->GetShapeMaterial() : nullptr;
  if (!pMaterial && pOptions) pMaterial = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  return pMaterial;
}

// NaN fails the first comparison and comes out as 0.
float Clamp01(float f) {
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// Makes room for n elements without keeping the old contents, since every build writes them anew.
// If malloc fails, the pointer is null and the capacity 0, so the next call tries again; a count
// that is too large leaves the old buffer in place.
template <class T>
bool Grow(T*& p, int32_t& nCapacity, int64_t n) {
  if (n <= nCapacity) return true;
  if (n > INT32_MAX / static_cast<int64_t>(sizeof(T))) return false;
  std::free(p);
  p = static_cast<T*>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
  nCapacity = p ? static_cast<int32_t>(n) : 0;
  return p != nullptr;
}

// A vertex on a hard edge has no single normal to share between its faces, so in normal mode 2
// each corner there takes its own slot.
bool IsSharpVertex(const CZMeshSurface& mesh, int32_t nVertex) {
  const SZVertexMarks* pInfo = mesh.GetVertices()[nVertex].pInfo;
  return pInfo && (pInfo->nMarks & kZVertexHardEdge) != 0;
}

uint32_t NormalAccess(int32_t nMode) {
  return nMode == 1 ? 0x3007u : (nMode == 2 ? 0x301Du : 0x3005u);
}

}  // namespace

// The rebuild flag starts set, so the first Prepare builds everything whatever the keys say.
CZToonShader::CZToonShader()
    : m_nVerticesUsed(0),
      m_nVertexCapacity(0),
      m_pVertices(nullptr),
      m_pLinks(nullptr),
      m_nTriangleCount(0),
      m_nTriangleCapacity(0),
      m_pTriangles(nullptr),
      m_nSilhouettes(0),
      m_nCreases(0),
      m_nEdgeCapacity(0),
      m_pEdges(nullptr),
      m_nFaceCount(0),
      m_nFaceCapacity(0),
      m_pFaceSides(nullptr),
      m_bRebuild(1),
      m_bToonDirty(1),
      m_bEdgesDirty(1),
      m_bLights(1),
      m_bCulling(1),
      m_nNormalMode(3),
      m_nTopologyKey(-1),
      m_nVertexKey(-1),
      m_fSmoothingAngle(-1.0f),
      m_nChangeKey(-1),
      m_pShapeState(nullptr),
      m_pCameraState(nullptr),
      m_bOrthographic(false),
      m_pFallback(nullptr) {}

CZToonShader::~CZToonShader() {
  ReleaseResources();
}

// Pointers, capacities and counts are reset together, so a second call, such as the one from the
// destructor, finds nothing to free. The rebuild flag makes a later Prepare fill the arrays again.
void CZToonShader::ReleaseResources() {
  std::free(m_pVertices);
  std::free(m_pLinks);
  std::free(m_pTriangles);
  std::free(m_pEdges);
  std::free(m_pFaceSides);
  m_pVertices = nullptr;
  m_pLinks = nullptr;
  m_pTriangles = m_pEdges = nullptr;
  m_pFaceSides = nullptr;
  m_nVerticesUsed = m_nVertexCapacity = 0;
  m_nTriangleCount = m_nTriangleCapacity = 0;
  m_nSilhouettes = m_nCreases = m_nEdgeCapacity = 0;
  m_nFaceCount = m_nFaceCapacity = 0;
  m_bRebuild = 1;
  if (m_pFallback) {
    m_pFallback->ReleaseResources();
    delete m_pFallback;
    m_pFallback = nullptr;
  }
}

CZFlatToonShader* CZToonShader::Fallback() {
  if (!m_pFallback) {
    m_pFallback = new CZFlatToonShader(false);
    m_pFallback->SetFramework(m_pFramework);
  }
  // Bound only when the geometry differs, because CZShader::BindToGeometry raises every change
  // flag and would make the cached data look stale on each frame.
  if (m_pFallback->GetGeometry() != m_pGeometry) m_pFallback->BindToGeometry(m_pGeometry);
  return m_pFallback;
}

// ---- preparation ---------------------------------------------------------------

void CZToonShader::Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh || !pShape || !pOptions) return;
  int32_t nVertices;
  {
    // The access object lives only for this count and is gone before the fallback or CheckCaches
    // works on the mesh.
    CZGeometryAccess access(pMesh, kCheckAccess);
    nVertices = pMesh->GetVertexCount();
  }
  if (nVertices > kMaxSlots) {
    // 16-bit indices cannot hold the mesh: the flat toon shader draws it.
    CZFlatToonShader* pFlat = Fallback();
    // The pending flags are handed over before this shader clears its own; otherwise the fallback
    // would not learn of the change.
    pFlat->SetChangeFlags(m_nChangeFlags);
    // The stage is set on a copy, so the caller's options stay as they were.
    SZDisplayOptions fill = *pOptions;
    fill.m_nStage = kZDisplayStageFill;
    pFlat->Prepare(pShape, &fill, pPort);
    ClearChangeFlags();
    return;
  }
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  m_bLights = pOptions->m_nLightCandidates > 0;
  CheckCaches(pShape);
  // The ramp is refreshed on every call, whatever the dirty flags say, and before the coordinates
  // are computed against its thresholds. Descriptions without a light object are left out here.
  if (m_bLights && pMaterial && pOptions->m_pLightDescs) {
    std::vector<CZLight*> lights;
    for (int32_t i = 0; i < pOptions->m_nGLLightCount; ++i)
      if (pOptions->m_pLightDescs[i].m_pLight) lights.push_back(pOptions->m_pLightDescs[i].m_pLight);
    pMaterial->UpdateToonRamp(lights.data(), static_cast<int32_t>(lights.size()));
  }
  // The order matters: the edge lists read the face sides and outcodes of the rebuild, and the
  // coordinates read its slots and normals. Without triangles there is nothing to draw, so both
  // are skipped.
  if (m_bRebuild) BuildGeometry(pShape, pOptions);
  if (m_nTriangleCount > 0) {
    if (m_bEdgesDirty) BuildEdgeLists();
    if (m_bToonDirty) ComputeToonCoordinates(pShape, pOptions);
  }
  ClearChangeFlags();
  m_bRebuild = m_bEdgesDirty = m_bToonDirty = 0;
}

void CZToonShader::CheckCaches(CZShape* pShape) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZGeometryAccess access(pMesh, kCheckAccess);
  // The cached vertices are in eye space, so a moved shape (its change counter) or a moved camera
  // makes them as stale as an edit of the mesh does.
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  bool bCulling = pMesh->IsSingleSided();
  // The smoothing angle counts only while the mesh uses it; a change to an unused angle causes no
  // rebuild.
  bool bAngle = pMesh->IsSmooth() && pMesh->UsesSmoothingAngle();
  if (m_nTopologyKey != pMesh->GetTopologyStamp() || bCulling != (m_bCulling != 0) ||
      m_nNormalMode != pMesh->GetNormalMode() ||
      (bAngle && m_fSmoothingAngle != pMesh->GetSmoothingAngle()) || m_nChangeKey != nChangeKey ||
      m_nVertexKey != pMesh->GetVertexStamp() || (m_nChangeFlags & kZShaderCameraMoved))
    m_bRebuild = 1;
  m_nTopologyKey = pMesh->GetTopologyStamp();
  m_bCulling = bCulling;
  m_nNormalMode = pMesh->GetNormalMode();
  m_fSmoothingAngle = pMesh->GetSmoothingAngle();
  m_nChangeKey = nChangeKey;
  m_nVertexKey = pMesh->GetVertexStamp();
  // A rebuild hands out slots and face sides afresh, so edges and coordinates follow. A light
  // change alone leaves the slots valid and costs only the coordinates.
  if (m_bRebuild) m_bEdgesDirty = m_bToonDirty = 1;
  if (m_nChangeFlags & (kZShaderLightMoved | kZShaderLightSetChanged)) m_bToonDirty = 1;
}

// Finds an upper bound for the slots a build can take, starting from one per face corner. A split
// quad needs 6 when its halves may face different ways, but 4 under culling, where two drawn
// halves face the same way. Isolated vertices are added because the first slots mirror the mesh
// vertices, used or not.
int32_t CZToonShader::ComputeSlotCapacity(CZMeshSurface& mesh, bool bCulling) {
  // 64-bit sums, clamped: the 16-bit slot fields must never wrap.
  int64_t nV = mesh.GetVertexCount();
  int64_t nT = mesh.GetTriangleCount();
  int64_t nQ = mesh.GetQuadCount();
  int64_t k = mesh.HasGeneratedFaces() || bCulling ? 4 : 6;
  int64_t nCap = 3 * nT + k * nQ + mesh.CountIsolatedVertices();
  if (nCap < nV) nCap = nV;
  int32_t nMode = mesh.GetNormalMode();
  // Smooth vertices need one slot per visible side. A cube of 8 vertices and 6 split quads has a
  // corner bound of 36, but without culling mode 1 needs only 2 * 8 = 16.
  if (nMode == 1) {
    nCap = bCulling ? nV : (nCap < 2 * nV ? nCap : 2 * nV);
  } else if (nMode == 2) {
    int64_t nSharp = 0, nSharpCorners = 0;
    for (int32_t v = 0; v < nV; ++v)
      if (IsSharpVertex(mesh, v)) ++nSharp;
    const int32_t* pTri = mesh.GetTriangleIndices();
    for (int64_t i = 0; i < 3 * nT; ++i)
      if (pTri[i] >= 0 && pTri[i] < nV && IsSharpVertex(mesh, pTri[i])) ++nSharpCorners;
    const int32_t* pQuad = mesh.GetQuadIndices();
    for (int64_t i = 0; i < 4 * nQ; ++i)
      if (pQuad[i] >= 0 && pQuad[i] < nV && IsSharpVertex(mesh, pQuad[i])) ++nSharpCorners;
    // Each sharp vertex already owns one slot, so only its further corners add to the count. With
    // 8 vertices, all sharp, and 24 corners, m is 8 + (24 - 8) = 24.
    int64_t m = nV + (nSharpCorners - nSharp);
    nCap = bCulling ? m : (nCap < 2 * m ? nCap : 2 * m);
  }
  if (nCap < nV) nCap = nV;
  // When the clamp cuts the bound, GetVertexSlot can run out of room and then returns the mesh
  // vertex itself.
  return static_cast<int32_t>(nCap > kMaxSlots ? kMaxSlots : nCap);
}

bool CZToonShader::AllocBuffers(CZMeshSurface& mesh) {
  int32_t nCap = ComputeSlotCapacity(mesh, m_bCulling != 0);
  // Vertices and links are indexed by the same slot number and share one capacity, so they are
  // replaced together. The capacity stays 0 unless both allocations succeed.
  if (nCap > m_nVertexCapacity || !m_pVertices) {
    std::free(m_pVertices);
    std::free(m_pLinks);
    m_pVertices =
        static_cast<SZVertex*>(std::malloc(static_cast<size_t>(nCap > 0 ? nCap : 1) * sizeof(SZVertex)));
    m_pLinks = static_cast<SZLink*>(std::malloc(static_cast<size_t>(nCap > 0 ? nCap : 1) * sizeof(SZLink)));
    m_nVertexCapacity = static_cast<uint16_t>(m_pVertices && m_pLinks ? nCap : 0);
    if (!m_pVertices || !m_pLinks) return false;
  }
  int64_t nT = mesh.GetTriangleCount(), nQ = mesh.GetQuadCount();
  // Room for two triangles per quad, one side flag per face and two indices per edge. An edge
  // enters at most one of the two edge lists, so both fit in the one buffer.
  if (!Grow(m_pTriangles, m_nTriangleCapacity, 3 * (nT + 2 * nQ)) ||
      !Grow(m_pFaceSides, m_nFaceCapacity, nT + nQ) ||
      !Grow(m_pEdges, m_nEdgeCapacity, 2 * static_cast<int64_t>(mesh.GetEdgeCount())))
    return false;
  // The whole capacity is reset, not just the mesh's part, because copies are taken from the slots
  // beyond it.
  for (int32_t i = 0; i < m_nVertexCapacity; ++i) {
    m_pLinks[i].nNext = kFree;
    m_pLinks[i].bBack = 0;
    m_pLinks[i].nOutcode = 0;
  }
  std::memset(m_pFaceSides, 0, static_cast<size_t>(nT + nQ));
  // Copies are appended from here on, which keeps slot i equal to mesh vertex i below the vertex
  // count.
  m_nVerticesUsed = static_cast<uint16_t>(mesh.GetVertexCount());
  m_nFaceCount = static_cast<int32_t>(nT + nQ);
  m_nTriangleCount = m_nSilhouettes = m_nCreases = 0;
  return true;
}

void CZToonShader::BuildGeometry(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  CZCamera* pCamera = pOptions->m_pCamera;
  // Cleared before the early returns, so a failed build leaves no triangles for DrawShape.
  m_nTriangleCount = 0;
  if (!pMesh || !pCamera) return;
  CZGeometryAccess access(pMesh, NormalAccess(pMesh->GetNormalMode()) | kZAccessReadHardEdges);
  if (!AllocBuffers(*pMesh)) {
    m_nTriangleCount = 0;
    return;
  }
  // Either state may be null; its transform is then skipped.
  m_pShapeState = ZKindCast<CZFullKS>(pShape->GetKinematicState());
  m_pCameraState = ZKindCast<CZFullKS>(pCamera->GetKinematicState());
  m_bOrthographic = pCamera->IsOrthographic();
  // Must come before the faces are added: they need the eye-space positions to find their side and
  // the outcodes to drop what is out of view.
  TransformVertices(*pMesh, pShape, pCamera);
  AddTriangles(*pMesh);
  // Generated quads are treated as flat and use one normal; other quads may be bent, so each half
  // is judged by its own.
  if (pMesh->HasGeneratedFaces())
    AddQuadsPlanar(*pMesh);
  else
    AddQuadsSplit(*pMesh);
}

void CZToonShader::TransformVertices(CZMeshSurface& mesh, CZShape* /*pShape*/, CZCamera* pCamera) {
  float fNear = pCamera->GetNearClip(), fFar = pCamera->GetFarClip();
  float fAspect = pCamera->GetEffectiveAspect();
  float fTanX = std::tan(pCamera->GetFieldOfView() * fAspect * 0.5f);
  float fTanY = std::tan(pCamera->GetFieldOfView() * 0.5f);
  float fHalfH = pCamera->GetViewSize() * 0.5f;
  float fHalfW = fHalfH * fAspect;
  // The leading :: names the mesh's vertex type; plain SZVertex in this class is the slot record
  // with x, y, z, s and t.
  const ::SZVertex* pSource = mesh.GetVertices();
  for (int32_t i = 0; i < m_nVerticesUsed; ++i) {
    CZVector3 p(pSource[i].x, pSource[i].y, pSource[i].z);
    if (m_pShapeState) m_pShapeState->LocalToGlobalPointInPlace(p);
    if (m_pCameraState) m_pCameraState->GlobalToLocalPointInPlace(p);
    SZVertex& v = m_pVertices[i];
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    v.s = 0.0f;
    v.t = 1.0f;
    // Half the view's width at the vertex's depth. The camera looks along -z, so with z = -10 and
    // fTanX = 0.5 it is 5, and x = 6 sets bit 0x04. An orthographic view has the same width at
    // every depth.
    float w = m_bOrthographic ? fHalfW : -p[2] * fTanX;
    float h = m_bOrthographic ? fHalfH : -p[2] * fTanY;
    // One bit per clip plane the vertex lies outside of. Vertices that share a bit are all beyond
    // the same plane, so a face or edge between them cannot be seen; that is what the & tests on
    // outcodes check.
    uint8_t c = 0;
    if (p[2] > -fNear) c |= 0x01;
    if (p[2] < -fFar) c |= 0x02;
    if (p[0] > w) c |= 0x04;
    if (p[0] < -w) c |= 0x08;
    if (p[1] > h) c |= 0x10;
    if (p[1] < -h) c |= 0x20;
    m_pLinks[i].nOutcode = c;
  }
}

void CZToonShader::ToEyeNormal(CZVector3& n) const {
  if (m_pShapeState) m_pShapeState->LocalToGlobalNormalInPlace(n);
  if (m_pCameraState) m_pCameraState->GlobalToLocalNormalInPlace(n);
  // The transforms may scale the normal, so its length is restored; a zero normal stays zero
  // instead of being divided by its length.
  if (n.LengthSquared() > 0.0f) n.Normalize();
}

// The eye is at the origin, so the vertex position is also the view direction, and a positive
// product means the face looks away. Normal (0, 0, 1) at (0, 0, -5) gives -5, a front face. In an
// orthographic view all rays run along -z and the sign of z is enough.
bool CZToonShader::IsBackFacing(const CZVector3& n, int32_t nFirstVertex) const {
  if (m_bOrthographic) return n[2] < 0.0f;
  const SZVertex& v = m_pVertices[nFirstVertex];
  return n[0] * v.x + n[1] * v.y + n[2] * v.z > 0.0f;
}

// Returns the slot for one corner and sets bFresh when the caller must fill in its normal. The
// first use takes the mesh vertex itself. In a smooth mesh of 100 vertices, a front face at vertex
// 5 gets slot 5, a back face there may get slot 100, and later faces reuse these two by side.
int32_t CZToonShader::GetVertexSlot(int32_t nVertex, bool bFlat, bool bBack, bool& bFresh) {
  bFresh = false;
  SZLink& first = m_pLinks[nVertex];
  if (first.nNext == kFree) {
    first.nNext = kEnd;
    first.bBack = bBack;
    bFresh = true;
    return nVertex;
  }
  CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(m_pGeometry);
  bool bAlwaysCopy = bFlat || (m_nNormalMode == 2 && IsSharpVertex(*pMesh, nVertex));
  // A vertex that is shared by side has at most two slots in its chain, so one that is not the
  // first must be the other side's.
  if (!bAlwaysCopy) {
    if ((first.bBack != 0) == bBack) return nVertex;
    if (first.nNext >= 0) return first.nNext;  // the other side's copy
  }
  if (m_nVerticesUsed >= m_nVertexCapacity) return nVertex;  // no room: the vertex itself
  int32_t nSlot = m_nVerticesUsed++;
  // The copy goes to the end of the chain, so a walk from the mesh vertex reaches every slot;
  // ComputeToonCoordinates relies on this.
  int32_t nLast = nVertex;
  while (m_pLinks[nLast].nNext >= 0) nLast = m_pLinks[nLast].nNext;
  m_pLinks[nLast].nNext = nSlot;
  m_pVertices[nSlot] = m_pVertices[nVertex];
  SZLink& link = m_pLinks[nSlot];
  link.nNext = kEnd;
  link.bBack = bBack;
  // The outcode depends only on the position, which the copy shares.
  link.nOutcode = first.nOutcode;
  bFresh = true;
  return nSlot;
}

void CZToonShader::SetVertexNormal(CZMeshSurface& mesh, int32_t nSlot, int32_t nVertex, bool bFlat,
                                   bool bBack, const CZVector3& flatNormal, const CZVector3* pCornerNormal) {
  CZVector3 n;
  if (bFlat) {
    // Already in eye space and turned to the visible side by the caller, so it is stored as it is.
    n = flatNormal;
  } else if (nSlot != nVertex &&
             (m_nNormalMode == 1 || (m_nNormalMode == 2 && !IsSharpVertex(mesh, nVertex)))) {
    // A copy of a smooth vertex: the first slot's normal, turned to this side.
    const SZLink& first = m_pLinks[nVertex];
    n = CZVector3(first.n[0], first.n[1], first.n[2]);
    if ((first.bBack != 0) != bBack) n = -n;
  } else {
    if (m_nNormalMode == 1 || !pCornerNormal) {
      const ::SZVertex& v = mesh.GetVertices()[nVertex];
      n = CZVector3(v.nx, v.ny, v.nz);
    } else {
      n = *pCornerNormal;
    }
    // Mesh normals are in the shape's space. On a back face the result is also reversed, so the
    // lighting sees the side that is shown.
    ToEyeNormal(n);
    if (bBack) n = -n;
  }
  SZLink& link = m_pLinks[nSlot];
  link.n[0] = n[0];
  link.n[1] = n[1];
  link.n[2] = n[2];
}

int32_t CZToonShader::TakeSlot(CZMeshSurface& mesh, int32_t nVertex, const CZVector3* pCornerNormal,
                               bool bFlat, bool bBack, const CZVector3& flatNormal) {
  bool bFresh = false;
  int32_t nSlot = GetVertexSlot(nVertex, bFlat, bBack, bFresh);
  // A reused slot keeps the normal of its first use; writing it again would change faces already
  // added.
  if (bFresh) SetVertexNormal(mesh, nSlot, nVertex, bFlat, bBack, flatNormal, pCornerNormal);
  return nSlot;
}

void CZToonShader::AppendTriangle(int32_t a, int32_t b, int32_t c) {
  // The capacity counts indices, not triangles, hence the factor 3.
  if (m_nTriangleCount * 3 + 3 > m_nTriangleCapacity) return;
  uint16_t* pOut = m_pTriangles + m_nTriangleCount * 3;
  pOut[0] = static_cast<uint16_t>(a);
  pOut[1] = static_cast<uint16_t>(b);
  pOut[2] = static_cast<uint16_t>(c);
  ++m_nTriangleCount;
}

// The negated comparison sends a NaN angle to flat normals as well.
bool CZToonShader::UsesFlatNormals(const CZMeshSurface& mesh) const {
  return m_nNormalMode == 0 || (m_nNormalMode == 2 && !(mesh.GetSmoothingAngle() > 0.0f));
}

void CZToonShader::AddTriangles(CZMeshSurface& mesh) {
  // Read before any copy is taken, so it is still the mesh's vertex count and bounds the face
  // indices.
  int32_t nV = m_nVerticesUsed;
  const int32_t* pTri = mesh.GetTriangleIndices();
  bool bFlat = UsesFlatNormals(mesh);
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
    const int32_t* p = pTri + t * 3;
    if (p[0] < 0 || p[0] >= nV || p[1] < 0 || p[1] >= nV || p[2] < 0 || p[2] >= nV) continue;
    if (m_pLinks[p[0]].nOutcode & m_pLinks[p[1]].nOutcode & m_pLinks[p[2]].nOutcode) continue;
    const SZMeshTriangle& tri = mesh.GetTriangles()[t];
    CZVector3 n = tri.vNormal;
    ToEyeNormal(n);
    bool bBack = IsBackFacing(n, p[0]);
    // Recorded before culling, because BuildEdgeLists needs the side of culled faces to find the
    // silhouette.
    m_pFaceSides[t] = bBack ? 1 : 0;
    if (bBack && m_bCulling) continue;
    CZVector3 flat = bBack ? -n : n;
    int32_t s[3];
    for (int k = 0; k < 3; ++k)
      s[k] = TakeSlot(mesh, p[k], tri.pCornerNormals ? &tri.pCornerNormals[k] : nullptr, bFlat, bBack, flat);
    AppendTriangle(s[0], s[1], s[2]);
  }
}

// The indices are checked first, since the outcode lookup would otherwise read outside the link
// array.
bool CZToonShader::QuadInView(const int32_t* p, int32_t nV) const {
  for (int k = 0; k < 4; ++k)
    if (p[k] < 0 || p[k] >= nV) return false;
  return (m_pLinks[p[0]].nOutcode & m_pLinks[p[1]].nOutcode & m_pLinks[p[2]].nOutcode &
          m_pLinks[p[3]].nOutcode) == 0;
}

void CZToonShader::AddQuadsPlanar(CZMeshSurface& mesh) {
  int32_t nV = m_nVerticesUsed;
  int32_t nT = mesh.GetTriangleCount();
  const int32_t* pQuad = mesh.GetQuadIndices();
  bool bFlat = UsesFlatNormals(mesh);
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
    const int32_t* p = pQuad + q * 4;
    if (!QuadInView(p, nV)) continue;
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    CZVector3 n = quad.vNormal1;
    ToEyeNormal(n);
    bool bBack = IsBackFacing(n, p[0]);
    // Faces are numbered with the triangles first: with 10 triangles, quad 3 is face 13. The
    // edges' face numbers are looked up in the same array.
    m_pFaceSides[nT + q] = bBack ? 1 : 0;
    if (bBack && m_bCulling) continue;
    CZVector3 flat = bBack ? -n : n;
    int32_t s[4];
    for (int k = 0; k < 4; ++k)
      s[k] =
          TakeSlot(mesh, p[k], quad.pCornerNormals ? &quad.pCornerNormals[k] : nullptr, bFlat, bBack, flat);
    // Both triangles reuse the corners on the diagonal from 0 to 2, so the quad takes no more than
    // four slots.
    AppendTriangle(s[0], s[1], s[2]);
    AppendTriangle(s[0], s[2], s[3]);
  }
}

void CZToonShader::AddQuadsSplit(CZMeshSurface& mesh) {
  int32_t nV = m_nVerticesUsed;
  int32_t nT = mesh.GetTriangleCount();
  const int32_t* pQuad = mesh.GetQuadIndices();
  bool bFlat = UsesFlatNormals(mesh);
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
    const int32_t* p = pQuad + q * 4;
    if (!QuadInView(p, nV)) continue;
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    const CZVector3* pCN = quad.pCornerNormals;
    CZVector3 n1 = quad.vNormal1, n2 = quad.vNormal2;
    ToEyeNormal(n1);
    ToEyeNormal(n2);
    // Corner 0 belongs to both halves, so it serves as the point on the plane in both tests.
    bool bBack1 = IsBackFacing(n1, p[0]);
    bool bBack2 = IsBackFacing(n2, p[0]);
    // A quad with one half in front counts as a front face; only when both halves look away is it
    // a back face for the edge lists.
    m_pFaceSides[nT + q] = bBack1 && bBack2 ? 1 : 0;
    CZVector3 flat1 = bBack1 ? -n1 : n1, flat2 = bBack2 ? -n2 : n2;
    // Each half is culled alone; the second half shares corners 0 and 2 with
    // the first unless the two look to different sides.
    int32_t s[4] = {-1, -1, -1, -1};
    bool bFirst = !(bBack1 && m_bCulling);
    if (bFirst) {
      for (int k = 0; k < 3; ++k) s[k] = TakeSlot(mesh, p[k], pCN ? &pCN[k] : nullptr, bFlat, bBack1, flat1);
      AppendTriangle(s[0], s[1], s[2]);
    }
    if (bBack2 && m_bCulling) continue;
    // Corners 0 and 2 can be reused only if the first half was drawn and looks the same way. If it
    // was culled, s[0] and s[2] are still -1 and must be taken now.
    bool bShare = bFirst && bBack1 == bBack2;
    if (!bShare) {
      s[0] = TakeSlot(mesh, p[0], pCN ? &pCN[0] : nullptr, bFlat, bBack2, flat2);
      s[2] = TakeSlot(mesh, p[2], pCN ? &pCN[2] : nullptr, bFlat, bBack2, flat2);
    }
    s[3] = TakeSlot(mesh, p[3], pCN ? &pCN[3] : nullptr, bFlat, bBack2, flat2);
    AppendTriangle(s[0], s[2], s[3]);
  }
}

void CZToonShader::BuildEdgeLists() {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  m_nSilhouettes = m_nCreases = 0;
  if (!pMesh || !m_pEdges) return;
  CZGeometryAccess access(pMesh, kZAccessReadFaces | kZAccessReadEdges | kZAccessReadHardEdges);
  int32_t nEdges = pMesh->GetEdges() ? pMesh->GetEdgeCount() : 0;
  if (2 * nEdges > m_nEdgeCapacity) nEdges = m_nEdgeCapacity / 2;
  int32_t nV = m_nVerticesUsed < pMesh->GetVertexCount() ? m_nVerticesUsed : pMesh->GetVertexCount();
  for (int32_t e = 0; e < nEdges; ++e) {
    const SZMeshEdge& edge = pMesh->GetEdges()[e];
    if (edge.nV0 < 0 || edge.nV0 >= nV || edge.nV1 < 0 || edge.nV1 >= nV) continue;
    if (m_pLinks[edge.nV0].nOutcode & m_pLinks[edge.nV1].nOutcode) continue;
    // An edge needs a first face to have a side at all; one without a second face is open and
    // borders on nothing.
    if (edge.nFace0 < 0 || edge.nFace0 >= m_nFaceCount) continue;
    bool bOpen = edge.nFace1 < 0 || edge.nFace1 >= m_nFaceCount;
    bool bBackA = m_pFaceSides[edge.nFace0] != 0;
    bool bBackB = bOpen ? false : m_pFaceSides[edge.nFace1] != 0;
    // With culling, an edge whose faces all look away belongs to nothing visible and is dropped.
    if (m_bCulling) {
      if (bOpen && bBackA) continue;
      if (!bOpen && bBackA && bBackB) continue;
    }
    uint16_t* pOut;
    // Silhouettes are open edges and edges between a front and a back face. They fill the buffer
    // from its start.
    if (bOpen || bBackA != bBackB) {
      pOut = m_pEdges + 2 * m_nSilhouettes++;
    } else if (edge.nFlags & 1) {
      // Creases fill the same buffer from the end: with 12 edges in use, the first goes to pair 11
      // and the next to pair 10. DrawShape looks for them at the end of the capacity, so in a
      // buffer of 40 indices three creases are then moved from index 18 to 34.
      ++m_nCreases;
      pOut = m_pEdges + 2 * (nEdges - m_nCreases);
    } else {
      continue;
    }
    // Mesh vertex numbers serve directly as slot numbers, since the first slots mirror the mesh.
    pOut[0] = static_cast<uint16_t>(edge.nV0);
    pOut[1] = static_cast<uint16_t>(edge.nV1);
  }
  // Creases were written backwards from the end of the edges in use.
  if (m_nCreases > 0 && nEdges * 2 != m_nEdgeCapacity)
    std::memmove(m_pEdges + m_nEdgeCapacity - 2 * m_nCreases, m_pEdges + 2 * (nEdges - m_nCreases),
                 static_cast<size_t>(2 * m_nCreases) * sizeof(uint16_t));
}

void CZToonShader::ComputeToonCoordinates(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZGeometryAccess access(pMesh, kZAccessReadFaces | kZAccessReadEdges | kZAccessReadFaceEdges);
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  float fLower = 0.0f, fUpper = 0.0f;
  if (pMaterial) pMaterial->GetToonRampThresholds(fLower, fUpper);
  // The lights of the frame, each with its port constants and intensity.
  struct SLight {
    const SZLightDesc* pDesc;
    SZPortLight record;
    float fIntensity;
  };
  std::vector<SLight> lights;
  int32_t nDescs = pOptions->m_pLightDescs ? pOptions->m_nGLLightCount : 0;
  for (int32_t i = 0; i < nDescs; ++i) {
    SLight l;
    l.pDesc = &pOptions->m_pLightDescs[i];
    if (CZLight* pLight = l.pDesc->m_pLight) {
      pLight->FillLightRecord(l.record);
      l.fIntensity = pLight->GetIntensity();
    } else {
      // An emitting shape has no light object: the emitter constants of its description.
      ZFillLightRecordFromDesc(*l.pDesc, l.record);
      l.fIntensity = 1.0f;
    }
    lights.push_back(l);
  }
  int32_t nV = m_nVerticesUsed < pMesh->GetVertexCount() ? m_nVerticesUsed : pMesh->GetVertexCount();
  // Direction and attenuation depend only on the position, so they are worked out once per mesh
  // vertex and reused for its copies, which differ only in their normals.
  std::vector<CZVector3> toLight(lights.size());
  std::vector<float> attenuation(lights.size());
  for (int32_t i = 0; i < nV; ++i) {
    if (m_pLinks[i].nNext == kFree) continue;  // used by no face
    CZVector3 p(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
    for (size_t k = 0; k < lights.size(); ++k) {
      const SZLightDesc& d = *lights[k].pDesc;
      const SZPortLight& r = lights[k].record;
      float a = 1.0f;
      CZVector3 L;
      if (d.m_bPositional) {
        L = d.m_CameraPosition - p;
        float fDist = L.Length();
        // A vertex exactly at the light keeps a zero direction instead of dividing by 0.
        if (fDist > 0.0f) L /= fDist;
        float fDenominator = r.m_fConstantAttenuation + r.m_fLinearAttenuation * fDist +
                             r.m_fQuadraticAttenuation * fDist * fDist;
        bool bAttenuated = r.m_fLinearAttenuation != 0.0f || r.m_fQuadraticAttenuation != 0.0f ||
                           r.m_fConstantAttenuation != 1.0f;
        // With constant 1, linear 0 and quadratic 0.25, a distance of 2 gives 1 / (1 + 1) = 0.5. A
        // denominator that is not positive or not finite switches the light off for this vertex.
        if (bAttenuated) a = fDenominator > 0.0f && std::isfinite(fDenominator) ? 1.0f / fDenominator : 0.0f;
        if (d.m_bSpot) {
          // The cosine of the angle between the spot's axis and the ray to the vertex; a value
          // below the cone's cosine is outside the cone.
          float c = -L.Dot(d.m_CameraDirection);
          float fCos = d.m_fCosHalfCone;
          if (c < fCos) {
            a = 0.0f;
          } else if (fCos < 1.0f) {
            // The base runs from 0 at the cone's edge to 1 on the axis: with fCos = 0.5 and c =
            // 0.75 it is 0.5. A cone with fCos = 1 skips this, as the divisor would be 0.
            a *= std::pow((c - fCos) / (1.0f - fCos), 128.0f * r.m_fExponentValue);
          }
        }
      } else {
        L = -d.m_CameraDirection;
      }
      if (!std::isfinite(a)) a = 0.0f;
      toLight[k] = L;
      attenuation[k] = a;
    }
    for (int32_t nSlot = i; nSlot >= 0; nSlot = m_pLinks[nSlot].nNext) {
      const SZLink& link = m_pLinks[nSlot];
      CZVector3 N(link.n[0], link.n[1], link.n[2]);
      float v = 0.0f;
      for (size_t k = 0; k < lights.size(); ++k) {
        if (!(attenuation[k] >= 0.001f)) continue;
        // The dot product is mapped from -1..1 to 0..1, so the dark side still gets a gradient.
        // Each light fills a share of what is left up to 1: two full lights with N at right angles
        // to both give 0.5, then 0.75.
        v += (1.0f - v) * attenuation[k] * (N.Dot(toLight[k]) + 1.0f) * 0.5f * lights[k].fIntensity;
      }
      // A value on a band threshold would flicker between bands: keep it just below.
      if (std::fabs(v - fLower) < 0.001f)
        v = std::fmax(0.0f, fLower - 0.001f);
      else if (std::fabs(v - fUpper) < 0.001f)
        v = std::fmax(0.0f, fUpper - 0.001f);
      // An intensity above 1 can push the sum past 1, so it is clamped to the ramp's range.
      m_pVertices[nSlot].s = Clamp01(v);
      m_pVertices[nSlot].t = 1.0f;
      if (link.nNext == kEnd) break;
    }
  }
}

// ---- drawing -------------------------------------------------------------------

void CZToonShader::DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!pShape || !pOptions || !pPort) return;
  // The same vertex limit as in Prepare, which has created the fallback and prepared its data by
  // then.
  if (m_pFallback && m_pGeometry && m_pGeometry->GetVertexCount() > kMaxSlots) {
    SZDisplayOptions stage = *pOptions;
    stage.m_nStage = pOptions->m_bOutline ? kZDisplayStageOutlines : kZDisplayStageFill;
    m_pFallback->DrawShape(pShape, &stage, pPort);
    return;
  }
  if (m_nTriangleCount <= 0) return;
  float t = pShape->GetEffectiveTransparency();
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  float w = pMaterial ? pMaterial->GetLineWidth() : 0.0f;
  // Only the drawing pass with lights needs ramp coordinates; otherwise positions alone are sent.
  bool bLit = m_bLights && pOptions->m_nPass == kZDisplayPassDrawing;
  pPort->SetFlatShading();
  pPort->SelectModelViewMatrix();
  pPort->PushMatrix();
  // The vertices are already in eye space, so the shape and camera transforms must not be applied
  // again. The matching PopMatrix brings back the caller's matrix.
  pPort->LoadIdentity();
  if (bLit)
    pPort->SetTexCoordVertexArrays(&m_pVertices[0].s, &m_pVertices[0].x, sizeof(SZVertex));
  else
    pPort->SetVertexArray(&m_pVertices[0].x, sizeof(SZVertex));
  bool bLines = false;
  // The outline pass skips the faces when the line width is at least 0.1, as the edge lists are
  // drawn instead. For thinner lines it draws the triangles themselves as lines.
  if (!(pOptions->m_bOutline && w >= 0.1f)) {
    bLines = pOptions->m_bOutline && w < 0.1f;
    pPort->SetPolygonMode(bLines ? kZPolygonLines : kZPolygonFill, bLines ? kZPolygonLines : kZPolygonFill);
    if (pOptions->m_nPass == kZDisplayPassDrawing) {
      if (!bLit) {
        float rgba[4] = {1.0f, 1.0f, 1.0f, Clamp01(1.0f - t)};
        if (pMaterial) {
          const CZColor& c =
              pMaterial->IsAlternateColors() ? pMaterial->GetDiffuseColor() : pMaterial->GetMainColor();
          for (int i = 0; i < 3; ++i) rgba[i] = c[i];
        }
        pPort->SetColorv(rgba);
      } else {
        pPort->SetColor(1.0f, 1.0f, 1.0f, 1.0f - t);
        if (pMaterial) pMaterial->BindToonRamp(pPort);
      }
    }
    pPort->DrawIndexedTriangles(m_nTriangleCount, m_pTriangles);
    // bLit already implies the drawing pass, so this runs exactly when the ramp was bound above.
    if (bLit && pMaterial) pMaterial->UnbindToonRamp(pPort);
    // Lines were for this shape only.
    if (bLines) pPort->SetPolygonMode(kZPolygonFill, kZPolygonFill);
  }
  if (w >= 0.1f && pMaterial) {
    float rgba[4];
    const CZColor& c = pMaterial->GetOutlineColor();
    for (int i = 0; i < 3; ++i) rgba[i] = c[i];
    rgba[3] = Clamp01(1.0f - t);
    pPort->SetColorv(rgba);
    float f = pMaterial->GetOutlineOffset();
    // A positive offset moves the lines along +z, toward the viewer, so they are not hidden by
    // their own faces; an offset of 2 gives 0.3. It ends with the PopMatrix below.
    pPort->Translate(0.0f, 0.0f, std::isfinite(f) ? 0.15f * f : 0.0f);
    if (m_nSilhouettes > 0) {
      pPort->SetLineWidth(w);
      pPort->SetPointSize(0.7f * w);
      pPort->DrawIndexedLines(m_nSilhouettes, m_pEdges);
      // Points on the end vertices cover the gaps where wide segments meet at an angle. The list
      // has two indices per edge, hence twice the count.
      pPort->DrawIndexedPoints(2 * m_nSilhouettes, m_pEdges);
    }
    if (m_nCreases > 0) {
      const uint16_t* pCreases = m_pEdges + m_nEdgeCapacity - 2 * m_nCreases;
      // Creases are drawn at half the silhouette's width but not below 0.1: with w = 4 the
      // silhouettes are 4 wide and the creases 2.
      pPort->SetLineWidth(std::fmax(0.1f, 0.5f * w));
      pPort->SetPointSize(0.35f * w);
      pPort->DrawIndexedLines(m_nCreases, pCreases);
      pPort->DrawIndexedPoints(2 * m_nCreases, pCreases);
    }
    // Line width and point size are port state that PopMatrix does not restore, so they are set
    // back to 1 here.
    pPort->SetLineWidth(1.0f);
    pPort->SetPointSize(1.0f);
  }
  pPort->SetSmoothShading();
  pPort->PopMatrix();
}
