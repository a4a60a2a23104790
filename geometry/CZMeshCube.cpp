/*
 * Builds a box centred on the origin from eight shared vertices and six quads. The three sizes are
 * the only state added to the surface class, and one lookup from parameter id to field serves the
 * parameter methods, which pass ids it does not know to the base. Copying, assigning and streaming
 * do the surface's part first and the sizes after it. Generate then reads the sizes and replaces
 * the geometry within a single access.
 */
#include "CZMeshCube.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZPolygonHelpers.h"

CZMeshCube::CZMeshCube() : m_fSizeX(1.0f), m_fSizeY(1.0f), m_fSizeZ(1.0f) {}

CZMeshCube::~CZMeshCube() {}

// Doubles as the ownership test: a null result means the id belongs to the base class. The pointer
// is writable, so the setter stores through the same lookup that the getter reads.
float* CZMeshCube::FindSize(int32_t nParamID) {
  switch (nParamID) {
    case kZParamCubeSizeX:
      return &m_fSizeX;
    case kZParamCubeSizeY:
      return &m_fSizeY;
    case kZParamCubeSizeZ:
      return &m_fSizeZ;
    default:
      return nullptr;
  }
}

void CZMeshCube::CopyParams(const CZEntity* pSource) {
  const CZMeshCube* pCube = ZKindCast<CZMeshCube>(pSource);
  // A source that is not a cube fails the cast and leaves the sizes as they were.
  if (!pCube || pCube == this) return;
  m_fSizeX = pCube->m_fSizeX;
  m_fSizeY = pCube->m_fSizeY;
  m_fSizeZ = pCube->m_fSizeZ;
}

void CZMeshCube::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshCube::AssignFrom(const CZEntity* pSource) {
  // Self-assignment has to leave first, since RemoveCustomParams would otherwise strip the source
  // as well.
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshCube::GetParamType(int32_t nParamID) {
  if (FindSize(nParamID)) return kZValueFloat;
  return CZMeshSurface::GetParamType(nParamID);
}

bool CZMeshCube::IsParamWritable(int32_t nParamID) {
  if (FindSize(nParamID)) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

float CZMeshCube::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (float* pSize = FindSize(nParamID)) return *pSize;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshCube::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (float* pSize = FindSize(nParamID)) {
    ZStoreGeneratorParam(this, *pSize, fValue);
    return;
  }
  CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
}

int CZMeshCube::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSizeX);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSizeY);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSizeZ);
  return nResult;
}

// The order must match WriteData. The first failing read stops the rest, so later sizes keep their
// old values.
int CZMeshCube::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fSizeX);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fSizeY);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fSizeZ);
  return nResult;
}

void CZMeshCube::Generate() {
  // Signs only: sizes 2, 4 and 6 give half sizes 1, 2 and 3, so corner 6 lands at (1, 2, -3).
  static const float kCorner[8][3] = {{-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                      {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
  // Each row runs counterclockwise seen from outside the box, so a reordered row would turn that
  // face inward.
  static const int32_t kQuad[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                      {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
  BeginAccess(kZAccessGenerate);
  Clear();
  int32_t nBase = m_nNbVertices;
  InsertVertices(8, nBase);
  // The vertex count is the test that the insertion worked. On failure no quads are added, but
  // EndAccess is still reached.
  if (m_nNbVertices == nBase + 8) {
    float h[3] = {0.5f * m_fSizeX, 0.5f * m_fSizeY, 0.5f * m_fSizeZ};
    for (int i = 0; i < 8; ++i) {
      SZVertex& v = m_pVertices[nBase + i];
      v.x = kCorner[i][0] * h[0];
      v.y = kCorner[i][1] * h[1];
      v.z = kCorner[i][2] * h[2];
    }
    int32_t q = m_nNbQuads;
    AddQuads(6);
    for (int i = 0; i < 6; ++i)
      ZSetQuadCorners(this, q + i, nBase + kQuad[i][0], nBase + kQuad[i][1], nBase + kQuad[i][2],
                      nBase + kQuad[i][3], m_bReversed);
  }
  EndAccess();
}

void CZMeshCube::PrepareProjectionShape() {
  SetLoaded();
  // Set ahead of Regenerate so that the rebuild already runs in this mode.
  SetNormalMode(0);
  Regenerate();
}
