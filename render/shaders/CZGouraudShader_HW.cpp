/*
 * Draws a mesh from interleaved vertex arrays holding only the fields the frame needs: texture
 * coordinates, colours, normals and positions. Prepare lets CheckCaches compare stamps, modes and
 * the shape's state with the recorded keys and raise one dirty flag per field, then rebuilds
 * facing values, edge lines and arrays in that order. BuildVertexArrays either lays the arrays out
 * anew, when m_nCurrentFormat is kNoFormat, or rewrites the dirty fields in place. DrawShape sets
 * up port state, draws the arrays or the edge lines and undoes its switches. It relies on what the
 * last Prepare recorded.
 */
#include "CZGouraudShader_HW.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CZCamera.h"
#include "CZGeometryAccess.h"
#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "SZDisplayOptions.h"
#include "ZMeshNormals.h"

namespace {

constexpr uint32_t kCheckAccess =
    kZAccessReadPositions | kZAccessReadFaces | kZAccessReadColors | kZAccessReadTexCoords;
constexpr int32_t kNoFormat = kZVertexNone;

CZMaterial* ShapeMaterial(CZShape* pShape, tagSZDisplayOptions* pOptions) {
  CZMaterial* pMaterial = pShape ? pShape->GetShapeMaterial() : nullptr;
  if (!pMaterial && pOptions) pMaterial = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  return pMaterial;
}

bool IsTextured(const CZMeshSurface* pMesh, const CZMaterial* pMaterial) {
  // Sphere mapping does not count as textured here: DrawShape has the port generate its
  // coordinates, so the arrays need none from the mesh.
  if (!pMesh || !pMaterial || pMesh->GetTexCoordMode() == 0 || !pMaterial->GetTextureMap()) return false;
  const SZTextureLayer& layer = pMaterial->GetTextureLayer();
  return layer.m_bEnabled && layer.m_nMappingMode != kZTexMappingSphere;
}

// Grows a buffer to nBytes (never shrinks; the content need not survive).
bool Reserve(uint8_t*& p, int32_t& nCapacity, int64_t nBytes) {
  if (nBytes <= nCapacity) return true;
  // Capacities are int32_t, so larger requests are refused before the old block is given up.
  if (nBytes > INT32_MAX) return false;
  std::free(p);
  p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(nBytes)));
  // After a failure the capacity must be 0, or a later small request would be taken as already met
  // by a null buffer.
  nCapacity = p ? static_cast<int32_t>(nBytes) : 0;
  return p != nullptr;
}

// The face arrays are tightly packed: the client arrays take any stride, and
// the padding of the shared stride rule carries no field, only a quarter more
// memory on a large mesh's array.
int32_t ArrayStride(int32_t nFormat) {
  return ZGetVertexFormatSize(nFormat);
}

void Put3(uint8_t* p, const CZVector3& v) {
  const float f[3] = {v[0], v[1], v[2]};
  // Copied as bytes because the target is a byte buffer, not a float array.
  std::memcpy(p, f, sizeof(f));
}

uint8_t ToByte(float f) {
  // The negated test also sends NaN to 0.
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  // Rounds to the nearest step: 0.5 * 255 = 127.5 becomes 128.
  return static_cast<uint8_t>(std::lround(f * 255.0f));
}

}  // namespace

// Both formats start as kNoFormat, so the first check asks for a full build whatever the mesh's
// stamps are.
CZGouraudShader_HW::CZGouraudShader_HW()
    : m_bNormalsBuilt(0),
      m_bColorsBuilt(0),
      m_bUVsBuilt(0),
      m_nNormalMode(3),
      m_nColorMode(4),
      m_nUVMode(4),
      m_nTopologyKey(-1),
      m_nVertexKey(-1),
      m_nColorKey(-1),
      m_nUVKey(-1),
      m_fSmoothingAngle(-1.0f),
      m_fTransparency(-1.0f),
      m_nScaleKey(-1),
      m_nChangeKey(-1),
      m_pTriangles(nullptr),
      m_nTriangleCapacity(0),
      m_nTriangleCount(0),
      m_pQuads(nullptr),
      m_nQuadCapacity(0),
      m_nQuadCount(0),
      m_nCurrentFormat(kNoFormat),
      m_nWantedFormat(kNoFormat),
      m_bUVDirty(0),
      m_bColorDirty(0),
      m_bNormalDirty(0),
      m_bPositionDirty(0),
      m_bLighting(0),
      m_bColors(0),
      m_bTextured(0),
      m_bEdgesWanted(0),
      m_fFrameTransparency(0.0f),
      m_nWrites{0, 0, 0, 0} {}

CZGouraudShader_HW::~CZGouraudShader_HW() {
  ReleaseResources();
}

void CZGouraudShader_HW::ReleaseResources() {
  std::free(m_pTriangles);
  std::free(m_pQuads);
  m_pTriangles = m_pQuads = nullptr;
  m_nTriangleCapacity = m_nQuadCapacity = 0;
  m_nTriangleCount = m_nQuadCount = 0;
  // With the buffers gone, this forces the next Prepare to lay the arrays out from scratch.
  m_nCurrentFormat = kNoFormat;
  m_Cache.Free();
}

bool CZGouraudShader_HW::EdgesWanted(CZShape* pShape, tagSZDisplayOptions* pOptions) const {
  CZCamera* pCamera = pOptions ? pOptions->m_pCamera : nullptr;
  if (!pCamera) return false;
  // Quality mode 0 gives edges to every shape, mode 2 only to shapes carrying kZObjFlag2. Without
  // a camera there are none.
  int32_t nQuality = pCamera->GetQualityMode();
  return nQuality == 0 || (nQuality == 2 && pShape && pShape->HasFlag(kZObjFlag2));
}

// ---- preparation ---------------------------------------------------------------

void CZGouraudShader_HW::Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  // The order is fixed: CheckCaches decides, facing is computed, and only then can edges and
  // culled arrays read it. The dirty flags are cleared last, because BuildVertexArrays chooses its
  // fields by them.
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh || !pShape || !pOptions || !pPort) return;
  CheckCaches(pShape, pOptions, pPort);
  CZCamera* pCamera = pOptions->m_pCamera;
  // Edges read the facing values too: a two-sided mesh with outlines needs them fresh.
  if ((m_Cache.m_bCulling || m_bEdgesWanted) && m_Cache.m_bFacingStale)
    m_Cache.ComputeFacing(pShape, pCamera);
  if (m_bEdgesWanted && m_Cache.m_bEdgesStale) m_Cache.BuildEdgeLines(pShape, pCamera, true, true);
  if (m_bUVDirty || m_bColorDirty || m_bNormalDirty || m_bPositionDirty) BuildVertexArrays(pShape);
  ClearChangeFlags();
  m_bUVDirty = m_bColorDirty = m_bNormalDirty = m_bPositionDirty = 0;
}

// Works from the widest change to the narrowest. Anything that alters which faces are stored, or
// the vertex layout, sets m_nCurrentFormat to kNoFormat; smaller changes raise the flag of one
// field. The keys are recorded at the end, once the flags are final.
void CZGouraudShader_HW::CheckCaches(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZGeometryAccess access(pMesh, kCheckAccess);
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  float t = pShape->GetEffectiveTransparency();
  bool bLighting = pPort->IsLightingEnabled();
  bool bColors = pMesh->GetColorMode() != 0;
  bool bTextured = IsTextured(pMesh, pMaterial);
  bool bEdges = EdgesWanted(pShape, pOptions);
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  int32_t nScaleKey = pState ? pState->GetScaleChangeCounter() : 0;
  // Kept for the build and for DrawShape, so that both work from the same view of the frame.
  m_bLighting = bLighting;
  m_bColors = bColors;
  m_bTextured = bTextured;
  m_bEdgesWanted = bEdges;
  m_fFrameTransparency = t;

  m_Cache.UpdateCulling(pMesh);
  bool bCulling = m_Cache.m_bCulling != 0;
  // Culling decides which faces are stored, so the old counts and positions in the buffers no
  // longer hold.
  if (m_Cache.m_bCullingToggled) m_nCurrentFormat = kNoFormat;
  bool bFacingUsers = bEdges || bCulling;
  auto markFacing = [&]() {
    // Does nothing when neither edges nor culling read the facing values, which saves computing
    // them.
    if (bFacingUsers) m_Cache.m_bFacingStale = m_Cache.m_bEdgesStale = 1;
  };
  // A change of the shape's state matters only to users of facing. Otherwise the stored vertices
  // stay valid.
  if (m_nChangeFlags == kZShaderAllChanged || m_nTopologyKey != pMesh->GetTopologyStamp() ||
      (bFacingUsers && m_nChangeKey != nChangeKey)) {
    m_nCurrentFormat = kNoFormat;
    markFacing();
  }
  if (m_nChangeFlags & kZShaderCameraMoved) {
    if (bFacingUsers) {
      markFacing();
      m_nCurrentFormat = kNoFormat;
    }
  }
  // Moved vertices can turn faces around. With culling the set of stored faces may change, which
  // calls for a full build; without it the same faces stay in place and only their positions are
  // rewritten.
  if (m_nVertexKey != pMesh->GetVertexStamp()) {
    if (bFacingUsers) {
      markFacing();
      if (bCulling)
        m_nCurrentFormat = kNoFormat;
      else
        m_bPositionDirty = 1;
    } else {
      m_bPositionDirty = 1;
    }
  }
  int32_t nNormalMode = pMesh->GetNormalMode();
  float fAngle = pMesh->GetSmoothingAngle();
  if (bEdges) {
    // A pending full build means the mesh, the view or the culling changed, so the edge lines are
    // rebuilt with it.
    bool bStale = m_nCurrentFormat == kNoFormat;
    if (m_nCurrentFormat != kNoFormat &&
        (nNormalMode != m_nNormalMode || (nNormalMode == 2 && fAngle != m_fSmoothingAngle)))
      bStale = true;
    // Edge vertices carry normals just when lighting is on, and texture coordinates just when the
    // mesh is textured, so that the lines are shaded like the faces.
    if (bLighting != (m_Cache.m_bEdgeNormals != 0)) {
      m_Cache.m_bEdgeNormals = bLighting;
      bStale = true;
    }
    if (bTextured != (m_Cache.m_bEdgeUVs != 0)) {
      m_Cache.m_bEdgeUVs = bTextured;
      bStale = true;
    }
    if (bStale) {
      m_Cache.m_bEdgesStale = 1;
      // Edges may be switched on before any facing was computed, and building them needs those
      // values.
      if (m_Cache.m_nFacingCount == 0) m_Cache.m_bFacingStale = 1;
    }
  }
  // Taken before the format check further down. A full build sets the field flags itself, so the
  // single-field tests are skipped for it.
  bool bFull = m_nCurrentFormat == kNoFormat;
  // Normals depend on the shape's scale as well as on the mesh, because non-unit scales are worked
  // into them when they are written.
  if (bLighting && !bFull &&
      (!m_bNormalsBuilt || m_nScaleKey != nScaleKey || (nNormalMode == 2 && fAngle != m_fSmoothingAngle) ||
       nNormalMode != m_nNormalMode))
    m_bNormalDirty = 1;
  // Transparency is part of the stored alpha, so a change of it rewrites the colours even when the
  // mesh's own colours are the same.
  if (bColors && !bFull &&
      (!m_bColorsBuilt || pMesh->GetColorMode() != m_nColorMode || pMesh->GetColorStamp() != m_nColorKey ||
       t != m_fTransparency))
    m_bColorDirty = 1;
  if (bTextured)
    m_nWantedFormat = 7 - (bLighting ? 0 : 1) - (bColors ? 0 : 2);
  else
    m_nWantedFormat = bColors ? (bLighting ? 3 : 2) : (bLighting ? 1 : 0);
  if (bTextured && !bFull &&
      (!m_bUVsBuilt || pMesh->GetTexCoordStamp() != m_nUVKey || pMesh->GetTexCoordMode() != m_nUVMode))
    m_bUVDirty = 1;
  if (m_nCurrentFormat != m_nWantedFormat && m_nCurrentFormat != kNoFormat) {
    // The current arrays serve through the tail offset unless they lack, or
    // carry in the way, what this frame wants.
    bool bAnything = bLighting || bColors || bTextured;
    // Fields lie in the order texture coordinates, colour, normal, position, and unwanted ones can
    // be skipped only at the front. Leftover texture coordinates are therefore harmless. Leftover
    // colours get in the way only when texture coordinates before them are wanted, and leftover
    // normals when anything but the position is.
    if ((ZVertexFormatHasNormals(m_nCurrentFormat) != bLighting && bAnything) ||
        (ZVertexFormatHasColors(m_nCurrentFormat) != bColors && (bColors || bTextured)) ||
        (!ZVertexFormatHasTexCoords(m_nCurrentFormat) && bTextured))
      m_nCurrentFormat = kNoFormat;
  }
  if (m_nCurrentFormat == kNoFormat) {
    // A new layout holds no old data, so every field the frame wants must be written, and the
    // flags of unwanted fields are dropped.
    m_bPositionDirty = 1;
    m_bNormalDirty = bLighting;
    m_bColorDirty = bColors;
    m_bUVDirty = bTextured;
  }
  // These follow the current frame, not the buffer. A field left out for one frame counts as not
  // built when it is wanted again, so it is rewritten and cannot show values that went stale
  // meanwhile.
  m_bNormalsBuilt = bLighting;
  m_bColorsBuilt = bColors;
  m_bUVsBuilt = bTextured;
  // Has to follow the last change to the dirty flags, since it records only the keys of dirty
  // fields.
  RecordKeys(pMesh, pShape);
}

// Each key is stored only when its field is about to be written. Updating the others as well would
// hide a change that never reached the buffer.
void CZGouraudShader_HW::RecordKeys(CZMeshSurface* pMesh, CZShape* pShape) {
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  if (m_bPositionDirty) {
    m_nTopologyKey = pMesh->GetTopologyStamp();
    m_nVertexKey = pMesh->GetVertexStamp();
    m_nChangeKey = pState ? pState->GetChangeCounter() : 0;
  }
  if (m_bNormalDirty) {
    m_nNormalMode = pMesh->GetNormalMode();
    m_fSmoothingAngle = pMesh->GetSmoothingAngle();
    m_nScaleKey = pState ? pState->GetScaleChangeCounter() : 0;
  }
  if (m_bColorDirty) {
    m_nColorMode = pMesh->GetColorMode();
    m_nColorKey = pMesh->GetColorStamp();
    // Uses the transparency captured for this frame, the same value the build puts into the alpha.
    m_fTransparency = m_fFrameTransparency;
  }
  if (m_bUVDirty) {
    m_nUVMode = pMesh->GetTexCoordMode();
    m_nUVKey = pMesh->GetTexCoordStamp();
  }
}

// Writes the dirty fields of the kept faces. For a full build it first counts faces and sizes the
// buffers; for a partial one the counts, format and face order from the last full build must still
// hold, which CheckCaches ensures by forcing a full build whenever they could change.
void CZGouraudShader_HW::BuildVertexArrays(CZShape* pShape) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh || m_nWantedFormat == kNoFormat) return;
  bool bVertexN = false, bFaceN = false, bCornerN = false;
  // The normal kinds are asked for only when normals will be written, so a colour or position
  // update requests no normals.
  if (m_bNormalDirty) ZMeshGetNormalKinds(*pMesh, bVertexN, bFaceN, bCornerN);
  int32_t nColorMode = pMesh->GetColorMode();
  int32_t nUVMode = pMesh->GetTexCoordMode();
  // The arrays read no edges: asking for them would build the mesh's edge
  // table at every array build, where only the edge lines and the normal
  // stages that need them (which ask for themselves) read it.
  uint32_t nWord = kZAccessReadPositions | kZAccessReadFaces;
  if (m_bUVDirty) nWord |= kZAccessReadTexCoords;
  // In colour mode 1 the colours belong to faces, so the other colour data is not requested.
  if (m_bColorDirty) nWord |= nColorMode == 1 ? kZAccessReadFaceColors : kZAccessReadColors;
  if (bVertexN) nWord |= kZAccessReadVertexNormals;
  if (bFaceN) nWord |= kZAccessReadFaceNormals;
  if (bCornerN) nWord |= kZAccessReadCornerNormals;
  CZGeometryAccess access(pMesh, nWord);

  int32_t nTriangles = pMesh->GetTriangleCount();
  int32_t nQuads = pMesh->GetQuadCount();
  bool bCulling = m_Cache.m_bCulling != 0;
  if (m_nCurrentFormat == kNoFormat) {
    int32_t nFrontT = 0, nFrontQ = 0;
    for (int32_t i = 0; i < nTriangles; ++i)
      if (!bCulling || m_Cache.GetFacing(i) > 0.0f) ++nFrontT;
    for (int32_t i = 0; i < nQuads; ++i)
      if (!bCulling || m_Cache.GetFacing(nTriangles + i) > 0.0f) ++nFrontQ;
    // Held in 64 bits so that the size products below cannot overflow before Reserve sees them.
    int64_t nStride = ArrayStride(m_nWantedFormat);
    // Three or four whole vertices per face: 10 triangles at a stride of 24 bytes need 720 bytes.
    if (!Reserve(m_pTriangles, m_nTriangleCapacity, static_cast<int64_t>(nFrontT) * 3 * nStride) ||
        !Reserve(m_pQuads, m_nQuadCapacity, static_cast<int64_t>(nFrontQ) * 4 * nStride)) {
      // Out of memory or beyond 2 GB: draw nothing rather than a short array.
      m_nTriangleCount = m_nQuadCount = 0;
      m_nCurrentFormat = kNoFormat;
      return;
    }
    m_nTriangleCount = nFrontT;
    m_nQuadCount = nFrontQ;
    // Set only once both buffers are large enough, so a valid format means there are arrays to
    // draw.
    m_nCurrentFormat = m_nWantedFormat;
  }
  int32_t nStride = ArrayStride(m_nCurrentFormat);
  // The wanted format may be a tail of the stored one. nBase is the number of leading bytes to
  // skip in each vertex, and 0 when the two are equal.
  int32_t nBase = ZGetVertexFormatOffset(m_nCurrentFormat, m_nWantedFormat);
  int32_t nSize = ZGetVertexFormatSize(m_nWantedFormat);
  bool bHasUV = ZVertexFormatHasTexCoords(m_nWantedFormat);
  bool bByteColor = m_nWantedFormat == kZVertexC4UB_V3F || m_nWantedFormat == kZVertexT2F_C4UB_V3F;
  // Position is the last 12 bytes and the normal the 12 before it. With texture coordinates,
  // normal and position in 32 bytes and nBase 0, they start at 20 and 8.
  int32_t nPosOffset = nBase + nSize - 12;
  int32_t nNormalOffset = nBase + nSize - 24;
  // Colour comes right after the 8 bytes of texture coordinates, or first when there are none.
  int32_t nColorOffset = nBase + (bHasUV ? 8 : 0);
  bool bWriteUV = m_bUVDirty && bHasUV;
  bool bWriteColor = m_bColorDirty && ZVertexFormatHasColors(m_nWantedFormat);
  bool bWriteNormal = m_bNormalDirty && ZVertexFormatHasNormals(m_nWantedFormat);
  bool bWritePos = m_bPositionDirty != 0;
  // Counts the builds that wrote each field: positions, normals, colours and texture coordinates,
  // in that order.
  if (bWritePos) ++m_nWrites[0];
  if (bWriteNormal) ++m_nWrites[1];
  if (bWriteColor) ++m_nWrites[2];
  if (bWriteUV) ++m_nWrites[3];

  const CZKinematicStateBase* pState = pShape ? pShape->GetKinematicState() : nullptr;
  CZVector3 scale = pState ? pState->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);
  CZVector3 inverse(1.0f / scale[0], 1.0f / scale[1], 1.0f / scale[2]);
  bool bNonUnit = ZIsNonUnitScale(scale);
  float t = m_fFrameTransparency;
  float fAlpha = 1.0f - t;
  fAlpha = fAlpha > 0.0f ? (fAlpha < 1.0f ? fAlpha : 1.0f) : 0.0f;
  uint8_t nByteAlpha = ToByte(fAlpha);
  // Mode 3 allows both sources: corner coordinates are used where the face has them, vertex
  // coordinates otherwise.
  bool bCornerUV = nUVMode == 2 || nUVMode == 3;
  bool bVertexUV = nUVMode == 1 || nUVMode == 3;
  const SZVertex* pVertices = pMesh->GetVertices();
  int32_t nVertices = pMesh->GetVertexCount();

  // Stands in for a corner whose index lies outside the vertices.
  const SZVertex kNone = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, nullptr};
  // Writes one face corner by corner, touching only the fields being updated. The bytes between
  // them keep their earlier values, which is what makes a partial update possible.
  auto writeFace = [&](uint8_t* pOut, const int32_t* pIndices, int32_t nCorners, const CZVector3& faceNormal,
                       const CZVector3* pCornerNormals, const CZVector2* pCornerUVs,
                       const CZColor* pFaceColor) {
    for (int32_t k = 0; k < nCorners; ++k) {
      int32_t nIndex = pIndices[k];
      const SZVertex& v = nIndex >= 0 && nIndex < nVertices ? pVertices[nIndex] : kNone;
      uint8_t* p = pOut + static_cast<size_t>(k) * nStride;
      if (bWriteUV) {
        float uv[2] = {0.0f, 0.0f};
        if (bCornerUV && pCornerUVs) {
          uv[0] = pCornerUVs[k][0];
          uv[1] = pCornerUVs[k][1];
        } else if (bVertexUV) {
          uv[0] = v.u;
          uv[1] = v.v;
        }
        std::memcpy(p + nBase, uv, sizeof(uv));
      }
      if (bWriteColor) {
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (nColorMode == 1) {
          // A face without a colour of its own stays white.
          if (pFaceColor)
            for (int i = 0; i < 4; ++i) c[i] = (*pFaceColor)[i];
        } else {
          c[0] = v.r;
          c[1] = v.g;
          c[2] = v.b;
          c[3] = v.a;
        }
        if (bByteColor) {
          // Byte colours take their alpha from the shape's transparency and ignore the mesh's
          // alpha: a transparency of 0.25 gives 0.75 * 255 = 191.25, stored as 191.
          const uint8_t b[4] = {ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), nByteAlpha};
          std::memcpy(p + nColorOffset, b, sizeof(b));
        } else {
          // Float colours keep the mesh's own alpha until the transparency reaches 0.01; from
          // there the shape's value replaces it.
          if (t >= 0.01f) c[3] = fAlpha;
          std::memcpy(p + nColorOffset, c, sizeof(c));
        }
      }
      if (bWriteNormal) {
        CZVector3 n;
        // Vertex normals take precedence over face normals, and those over corner normals.
        if (bVertexN)
          n = CZVector3(v.nx, v.ny, v.nz);
        else if (bFaceN)
          n = faceNormal;
        else if (bCornerN && pCornerNormals)
          n = pCornerNormals[k];
        if (bNonUnit) {
          CZVector3 out;
          ZPrescaleNormal(true, n, scale, inverse, out);
          Put3(p + nNormalOffset, out);
        } else {
          Put3(p + nNormalOffset, n);
        }
      }
      if (bWritePos) {
        const float xyz[3] = {v.x, v.y, v.z};
        std::memcpy(p + nPosOffset, xyz, sizeof(xyz));
      }
    }
  };

  const int32_t* pTri = pMesh->GetTriangleIndices();
  const SZMeshTriangle* pTriangles = pMesh->GetTriangles();
  int32_t nOut = 0;
  // The limit on nOut keeps the writes within the face count the buffer was sized for.
  for (int32_t i = 0; i < nTriangles && nOut < m_nTriangleCount; ++i) {
    // The same test as in the count, in the same face order, so a partial update finds each face
    // where the full build put it.
    if (bCulling && !(m_Cache.GetFacing(i) > 0.0f)) continue;
    const SZMeshTriangle& tri = pTriangles[i];
    // The output position follows nOut, not i, so culled faces leave no gaps.
    writeFace(m_pTriangles + static_cast<size_t>(nOut) * 3 * nStride, pTri + i * 3, 3, tri.vNormal,
              tri.pCornerNormals, tri.pCornerTexCoords, tri.pColor);
    ++nOut;
  }
  const int32_t* pQuad = pMesh->GetQuadIndices();
  const SZMeshQuad* pQuads = pMesh->GetQuads();
  nOut = 0;
  for (int32_t i = 0; i < nQuads && nOut < m_nQuadCount; ++i) {
    if (bCulling && !(m_Cache.GetFacing(nTriangles + i) > 0.0f)) continue;
    const SZMeshQuad& quad = pQuads[i];
    // All four corners share vNormal1 when face normals are in use.
    writeFace(m_pQuads + static_cast<size_t>(nOut) * 4 * nStride, pQuad + i * 4, 4, quad.vNormal1,
              quad.pCornerNormals, quad.pCornerTexCoords, quad.pColor);
    ++nOut;
  }
}

// ---- drawing -------------------------------------------------------------------

void CZGouraudShader_HW::DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  // Changes port state only where needed and notes each change in a flag, so that the end of the
  // method undoes exactly what was switched on here. A new early return between the two parts
  // would leave that state behind for the next shape.
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh || !pShape || !pOptions || !pPort) return;
  int32_t nPass = pOptions->m_nPass;
  CZMaterial* pMaterial = ShapeMaterial(pShape, pOptions);
  bool bTracking = pPort->IsColorTracking();
  const CZKinematicStateBase* pState = pShape->GetKinematicState();
  CZVector3 scale = pState ? pState->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);

  bool bTextureBound = false, bSphereMap = false;
  if (nPass == kZDisplayPassDrawing && pMaterial && pMaterial->GetTextureMap() &&
      pMaterial->GetTextureLayer().m_bEnabled) {
    bool bSphere = pMaterial->GetTextureLayer().m_nMappingMode == kZTexMappingSphere;
    // A plain texture needs coordinates in the arrays, while a sphere map is drawn without them.
    if (m_bUVsBuilt || bSphere) {
      bTextureBound = pMaterial->BindTexture(pPort);
      if (bTextureBound && bSphere) {
        pPort->EnableSphereMap();
        bSphereMap = true;
      }
    }
  }
  bool bEnvironment = false;
  CZMaterial* pDefault = ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial);
  if (pMaterial && pDefault && pDefault->HasEnvironmentImage() && pMaterial->TakesEnvironment() &&
      pPort->HasCubeMapMultitexture())
    bEnvironment = CZMaterial::BindEnvironmentStage(pMaterial, pOptions, pPort);
  bool bTrackingOff = false;
  // Colour tracking makes the material follow the vertex colours. It is turned off when the arrays
  // carry none, when lighting is off, and outside the drawing pass, which draws positions only.
  if (bTracking && (!m_bColorsBuilt || !m_bLighting || nPass != kZDisplayPassDrawing)) {
    pPort->DisableColorTracking();
    bTrackingOff = true;
  }
  bool bFill = !pOptions->m_bOutline;
  bool bTwoSided = false, bClockwise = false, bOffset = false;
  if (bFill && nPass == kZDisplayPassDrawing) {
    if (!pMesh->IsSingleSided() && m_bLighting) {
      pPort->EnableTwoSidedLighting();
      bTwoSided = true;
      // A mirrored state turns the winding over.
      if (scale[0] * scale[1] * scale[2] < 0.0f) {
        pPort->SetFrontFaceClockwise(true);
        bClockwise = true;
      }
    }
    if (m_bEdgesWanted) {
      float f = pMaterial ? pMaterial->GetOutlineOffset() : 0.0f;
      if (!std::isfinite(f)) f = 0.0f;
      // Moves the faces back in depth so that the edge lines drawn over them are not hidden. An
      // outline offset of 0 still gives a factor of 1.
      pPort->EnablePolygonOffsetFill(1.0f + 5.0f * f, 1.0f);
      bOffset = true;
    }
  }
  if (pMaterial) pMaterial->ApplyToGraphPort(pPort, m_fFrameTransparency);
  if (!bFill) {
    // With m_bOutline set the call draws edge lines instead of faces, and nothing at all outside
    // the drawing pass.
    if (nPass == kZDisplayPassDrawing && m_bEdgesWanted) DrawEdgeLines(pPort);
  } else {
    DrawFaceArrays(pPort, nPass == kZDisplayPassDrawing);
    if (bTwoSided) pPort->DisableTwoSidedLighting();
    if (bClockwise) pPort->SetFrontFaceClockwise(false);
    if (bOffset) pPort->DisablePolygonOffsetFill();
  }
  if (bTrackingOff) pPort->EnableColorTracking();
  if (bEnvironment) CZMaterial::UnbindEnvironmentStage(pMaterial, pOptions, pPort);
  if (bTextureBound) pMaterial->UnbindTexture(pPort);
  if (bSphereMap) pPort->DisableSphereMap();
}

void CZGouraudShader_HW::DrawFaceArrays(IZGraphPort3D* pPort, bool bFull) {
  // Also covers a failed build, which leaves the current format at kNoFormat.
  if (m_nCurrentFormat == kNoFormat || m_nWantedFormat == kNoFormat) return;
  // Other passes need only the shape, so they read just the position at the tail of each vertex.
  int32_t nDraw = bFull ? m_nWantedFormat : kZVertexV3F;
  // The stride is that of the stored format even when fewer fields are drawn: positions out of
  // 32-byte vertices start at byte 20 and still step by 32.
  int32_t nStride = ArrayStride(m_nCurrentFormat);
  int32_t nOffset = ZGetVertexFormatOffset(m_nCurrentFormat, nDraw);
  if (m_nTriangleCount > 0) {
    pPort->SetInterleavedArrays(nDraw, m_pTriangles + nOffset, nStride);
    pPort->DrawArrayTriangles(m_nTriangleCount);
  }
  if (m_nQuadCount > 0) {
    pPort->SetInterleavedArrays(nDraw, m_pQuads + nOffset, nStride);
    pPort->DrawArrayQuads(m_nQuadCount);
  }
}

void CZGouraudShader_HW::DrawEdgeLines(IZGraphPort3D* pPort) {
  // The edge vertices have their own format, set by the normal and texture flags of the cache, and
  // share nothing with the face arrays.
  int32_t nFormat = m_Cache.GetEdgeFormat();
  int32_t nStride = m_Cache.GetEdgeStride();
  if (m_Cache.m_nSilhouettes > 0) {
    pPort->SetLineWidth(0.1f);
    pPort->SetInterleavedArrays(nFormat, m_Cache.GetSilhouetteBlock(), nStride);
    pPort->DrawArrayLines(m_Cache.m_nSilhouettes);
  }
  if (m_Cache.m_nCreases > 0) {
    pPort->SetLineWidth(0.1f);
    pPort->SetInterleavedArrays(nFormat, m_Cache.GetCreaseBlock(), nStride);
    pPort->DrawArrayLines(m_Cache.m_nCreases);
  }
  // Line width is port state, so later lines would otherwise come out at 0.1.
  pPort->SetLineWidth(1.0f);
}
