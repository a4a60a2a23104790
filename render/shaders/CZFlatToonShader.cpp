/*
 * Draws a mesh as flat-coloured faces with optional silhouette and crease lines. Prepare runs
 * before the fill stage: CheckCaches compares the mesh stamps, the state's change counter and the
 * material with the recorded values and marks what is stale, then the facing values, the edge
 * lines and the face arrays are rebuilt in that order, since each later step may read the facing
 * values. DrawShape only reads the results, once for the fill and once for the outlines. The face
 * arrays hold bare positions, and with culling on only the faces turned to the camera.
 */
#include "CZFlatToonShader.h"

#include <cmath>
#include <cstdlib>

#include "CZCamera.h"
#include "CZGeometryAccess.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "SZDisplayOptions.h"

namespace {

constexpr uint32_t kFaceAccess = kZAccessReadPositions | kZAccessReadFaces;

// The shape's own material wins; the display default steps in when it has none. The result can
// still be null, so callers test it.
CZMaterial* ShapeMaterial(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMaterial* pMaterial = pShape ? pShape->GetShapeMaterial() : nullptr;
  if (!pMaterial && pOptions) pMaterial = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  return pMaterial;
}

float Clamp01(float f) {
  // Written so that NaN fails the first comparison and becomes 0.
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// Grows a float buffer to n floats (the content need not survive).
bool Reserve(float*& p, int32_t& nCapacity, int64_t n) {
  if (n <= nCapacity) return true;
  // Keeps the byte size within int32_t: at 4 bytes a float the limit is 536870911 floats.
  if (n > INT32_MAX / static_cast<int64_t>(sizeof(float))) return false;
  std::free(p);
  p = static_cast<float*>(std::malloc(static_cast<size_t>(n) * sizeof(float)));
  // The old block is already gone, so a failed allocation must leave a capacity of 0 beside the
  // null pointer; otherwise a later, smaller request would pass the first test and write through
  // null.
  nCapacity = p ? static_cast<int32_t>(n) : 0;
  return p != nullptr;
}

}  // namespace

// The keys start at -1 so that a mesh stamp of 0 or more counts as a change on the first check.
CZFlatToonShader::CZFlatToonShader(bool bWhiteFill)
    : m_bWhiteFill(bWhiteFill ? 1 : 0),
      m_nTopologyKey(-1),
      m_nVertexKey(-1),
      m_bOutline(0),
      m_bSilhouettes(0),
      m_nNormalMode(3),
      m_fSmoothingAngle(-1.0f),
      m_nChangeKey(-1),
      m_pTriangles(nullptr),
      m_nTriangleCapacity(0),
      m_nTriangleCount(0),
      m_pQuads(nullptr),
      m_nQuadCapacity(0),
      m_nQuadCount(0),
      m_bRebuildPending(0),
      m_bArraysDirty(0) {}

CZFlatToonShader::~CZFlatToonShader() {
  ReleaseResources();
}

void CZFlatToonShader::ReleaseResources() {
  std::free(m_pTriangles);
  std::free(m_pQuads);
  m_pTriangles = m_pQuads = nullptr;
  m_nTriangleCapacity = m_nQuadCapacity = 0;
  m_nTriangleCount = m_nQuadCount = 0;
  // Forgetting the stamps makes the next CheckCaches see a change and refill the freed arrays.
  m_nTopologyKey = m_nVertexKey = -1;
  m_Cache.Free();
}

void CZFlatToonShader::Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* /*pPort*/) {
  // The outline stage draws what the fill stage prepared, so later stages skip the work.
  if (!pOptions || pOptions->m_nStage > 0) return;
  if (!ZKindCast<CZMeshSurface>(m_pGeometry) || !pShape) return;
  CheckCaches(pShape, pOptions);
  CZCamera* pCamera = pOptions->m_pCamera;
  // Facing comes first: both the edge lines and the culled face arrays depend on it.
  if ((m_Cache.m_bCulling || m_bOutline) && m_Cache.m_bFacingStale) m_Cache.ComputeFacing(pShape, pCamera);
  if (m_bOutline && m_Cache.m_bEdgesStale) m_Cache.BuildEdgeLines(pShape, pCamera, m_bSilhouettes != 0, true);
  if (m_bArraysDirty) BuildFaceArrays();
  ClearChangeFlags();
  // Cleared only after the rebuild, so a request survives a Prepare that returned early.
  m_bRebuildPending = 0;
}

// Decides what is stale without building anything. Flags are only raised here; the builders take
// them down.
void CZFlatToonShader::CheckCaches(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZGeometryAccess access(pMesh, kFaceAccess);
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  float w = pMaterial ? pMaterial->GetLineWidth() : 0.0f;
  bool bOutline = w >= 0.1f;
  // Edge vertices carry positions only.
  m_Cache.m_bEdgeNormals = m_Cache.m_bEdgeUVs = 0;
  m_Cache.UpdateCulling(pMesh);
  // Switching culling changes which faces belong in the arrays, so they need a full rebuild.
  if (m_Cache.m_bCullingToggled) m_bRebuildPending = 1;
  bool bCulling = m_Cache.m_bCulling != 0;
  bool bFacingUsers = bOutline || bCulling;
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  bool bEdgesStaled = false;
  // Edge lines derive from the facing values, so the two go stale together.
  auto markFacing = [&]() {
    m_Cache.m_bFacingStale = m_Cache.m_bEdgesStale = 1;
    bEdgesStaled = true;
  };
  // The change counter matters only while something uses facing: moving the shape turns faces
  // towards or away from the camera but leaves the stored positions valid.
  if (m_nChangeFlags == kZShaderAllChanged || m_nTopologyKey != pMesh->GetTopologyStamp() ||
      m_nVertexKey != pMesh->GetVertexStamp() || (bFacingUsers && m_nChangeKey != nChangeKey)) {
    m_bRebuildPending = 1;
    if (bFacingUsers) markFacing();
  }
  if ((m_nChangeFlags & kZShaderCameraMoved) && bFacingUsers) {
    markFacing();
    // A camera move alters the arrays only when they are culled; an outline alone needs just new
    // facing and edges.
    if (bCulling) m_bArraysDirty = 1;
  }
  bool bSilhouettes = pMaterial && pMaterial->HasSilhouettes();
  int32_t nNormalMode = pMesh->GetNormalMode();
  float fAngle = pMesh->GetSmoothingAngle();
  // The smoothing angle counts only in normal mode 2. In other modes a changed angle leaves the
  // edges as they are.
  if (bOutline && (m_bRebuildPending || !m_bOutline || bSilhouettes != (m_bSilhouettes != 0) ||
                   nNormalMode != m_nNormalMode || (nNormalMode == 2 && fAngle != m_fSmoothingAngle))) {
    m_Cache.m_bEdgesStale = 1;
    // No facing values exist yet, for example when the outline was just switched on for an
    // unculled mesh.
    if (m_Cache.m_nFacingCount == 0) m_Cache.m_bFacingStale = 1;
    bEdgesStaled = true;
  }
  if (m_bRebuildPending) m_bArraysDirty = 1;
  m_bOutline = bOutline;
  // Stamps are recorded only when the arrays will be rebuilt, so the keys keep describing the
  // array contents.
  if (m_bArraysDirty) {
    m_nTopologyKey = pMesh->GetTopologyStamp();
    m_nVertexKey = pMesh->GetVertexStamp();
    m_nChangeKey = nChangeKey;
  }
  if (bEdgesStaled) {
    m_bSilhouettes = bSilhouettes;
    m_nNormalMode = nNormalMode;
    m_fSmoothingAngle = fAngle;
  }
}

// Works in two passes: count the faces to keep, size the buffers, then copy. Both passes must use
// the same facing test, or the copy would not match the reserved size.
void CZFlatToonShader::BuildFaceArrays() {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZGeometryAccess access(pMesh, kFaceAccess);
  bool bCulling = m_Cache.m_bCulling != 0;
  int32_t nTriangles = pMesh->GetTriangleCount();
  int32_t nQuads = pMesh->GetQuadCount();
  int32_t nFrontT = 0, nFrontQ = 0;
  for (int32_t i = 0; i < nTriangles; ++i)
    if (!bCulling || m_Cache.GetFacing(i) > 0.0f) ++nFrontT;
  // Quad facing values follow those of the triangles: with 10 triangles, quad 0 is at index 10.
  for (int32_t i = 0; i < nQuads; ++i)
    if (!bCulling || m_Cache.GetFacing(nTriangles + i) > 0.0f) ++nFrontQ;
  m_bArraysDirty = 0;
  // A triangle takes 3 corners of 3 floats, 9 in all, and a quad 12. The 64-bit product cannot
  // overflow before Reserve checks it.
  if (!Reserve(m_pTriangles, m_nTriangleCapacity, static_cast<int64_t>(nFrontT) * 9) ||
      !Reserve(m_pQuads, m_nQuadCapacity, static_cast<int64_t>(nFrontQ) * 12)) {
    m_nTriangleCount = m_nQuadCount = 0;
    return;
  }
  const SZVertex* pVertices = pMesh->GetVertices();
  int32_t nVertices = pMesh->GetVertexCount();
  auto put = [&](float* p, int32_t nIndex) {
    // An index outside the vertices puts the corner at the origin instead of reading past the
    // array.
    if (nIndex < 0 || nIndex >= nVertices) {
      p[0] = p[1] = p[2] = 0.0f;
      return;
    }
    p[0] = pVertices[nIndex].x;
    p[1] = pVertices[nIndex].y;
    p[2] = pVertices[nIndex].z;
  };
  const int32_t* pTri = pMesh->GetTriangleIndices();
  int32_t n = 0;
  for (int32_t i = 0; i < nTriangles; ++i) {
    if (bCulling && !(m_Cache.GetFacing(i) > 0.0f)) continue;
    // Corner 1 of output triangle 2 starts at float (2 * 3 + 1) * 3 = 21.
    for (int32_t k = 0; k < 3; ++k) put(m_pTriangles + (n * 3 + k) * 3, pTri[i * 3 + k]);
    ++n;
  }
  m_nTriangleCount = n;
  const int32_t* pQuad = pMesh->GetQuadIndices();
  n = 0;
  for (int32_t i = 0; i < nQuads; ++i) {
    if (bCulling && !(m_Cache.GetFacing(nTriangles + i) > 0.0f)) continue;
    for (int32_t k = 0; k < 4; ++k) put(m_pQuads + (n * 4 + k) * 3, pQuad[i * 4 + k]);
    ++n;
  }
  m_nQuadCount = n;
}

void CZFlatToonShader::DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh || !pShape || !pOptions || !pPort) return;
  float t = pShape->GetEffectiveTransparency();
  float d = 1.0f - t;
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  int32_t nPass = pOptions->m_nPass;
  // Two-sided meshes must show their back faces, and with m_bCulling set the arrays already leave
  // them out.
  if (!pMesh->IsSingleSided() || m_Cache.m_bCulling)
    pPort->DisableBackFaceCulling();
  else
    pPort->EnableBackFaceCulling();
  if (pOptions->m_nStage == kZDisplayStageFill) {
    float rgba[4] = {1.0f, 1.0f, 1.0f, Clamp01(d)};
    if (!m_bWhiteFill && pMaterial) {
      CZColor c;
      pMaterial->GetEffectiveColor(false, t, c);
      for (int i = 0; i < 4; ++i) rgba[i] = c[i];
    }
    pPort->SetColorv(rgba);
    bool bOffset = nPass == kZDisplayPassDrawing && m_bOutline;
    if (bOffset) {
      float f = pMaterial ? pMaterial->GetOutlineOffset() : 0.0f;
      if (!std::isfinite(f)) f = 0.0f;
      // Pushes the fill back in depth so that lines on the same edges stay visible. An outline
      // offset of 0.2 gives a factor of 2.
      pPort->EnablePolygonOffsetFill(1.0f + 5.0f * f, 1.0f);
    }
    if (m_nTriangleCount > 0) {
      pPort->SetInterleavedArrays(kZVertexV3F, m_pTriangles, 12);
      pPort->DrawArrayTriangles(m_nTriangleCount);
    }
    if (m_nQuadCount > 0) {
      pPort->SetInterleavedArrays(kZVertexV3F, m_pQuads, 12);
      pPort->DrawArrayQuads(m_nQuadCount);
    }
    if (bOffset) pPort->DisablePolygonOffsetFill();
    return;
  }
  if (nPass != kZDisplayPassDrawing || !m_bOutline || pOptions->m_nStage != kZDisplayStageOutlines) return;
  float w = pMaterial ? pMaterial->GetLineWidth() : 0.0f;
  float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (!m_bWhiteFill && pMaterial) {
    const CZColor& c = pMaterial->GetOutlineColor();
    for (int i = 0; i < 3; ++i) rgba[i] = c[i];
  }
  rgba[3] = Clamp01(d);
  pPort->SetColorv(rgba);
  bool bRound = pMaterial && pMaterial->HasRoundJoints() && w > 1.0f;
  int32_t nStride = m_Cache.GetEdgeStride();
  if (m_Cache.m_nSilhouettes > 0 && m_bSilhouettes) {
    pPort->SetLineWidth(w);
    pPort->SetInterleavedArrays(kZVertexV3F, m_Cache.GetSilhouetteBlock(), nStride);
    pPort->DrawArrayLines(m_Cache.m_nSilhouettes);
    if (bRound) {
      // Each line has two end points, hence twice the count. The points round off the joints: a
      // width of 4 gives a point size of 2.8.
      pPort->SetPointSize(0.7f * w);
      pPort->DrawArrayPoints(2 * m_Cache.m_nSilhouettes);
    }
  }
  if (m_Cache.m_nCreases > 0) {
    // Creases are half as wide as silhouettes but at least 0.1: a width of 3 gives 1.5.
    pPort->SetLineWidth(std::fmax(0.1f, 0.5f * w));
    pPort->SetInterleavedArrays(kZVertexV3F, m_Cache.GetCreaseBlock(), nStride);
    pPort->DrawArrayLines(m_Cache.m_nCreases);
    if (bRound) {
      pPort->SetPointSize(0.35f * w);
      pPort->DrawArrayPoints(2 * m_Cache.m_nCreases);
    }
  }
  // Width and point size are port state, so they go back to 1 for whatever is drawn next.
  pPort->SetLineWidth(1.0f);
  pPort->SetPointSize(1.0f);
}
