/*
 * Builds a flat 10 by 10 sheet of quads centred on the origin in one of three coordinate planes.
 * Columns and rows set how finely it is divided, never how large it is. A fourth plane setting
 * makes Generate leave the existing geometry alone. IsPlanar takes its normal from the first quad,
 * or from the plane setting when there is none, so both must agree on which way the sheet faces.
 */
#include "CZMeshGrid.h"

#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZPolygonHelpers.h"

CZMeshGrid::CZMeshGrid() : m_nColumns(10), m_nRows(10), m_nPlane(kZGridPlaneXY) {}

CZMeshGrid::~CZMeshGrid() {}

void CZMeshGrid::CopyParams(const CZEntity* pSource) {
  const CZMeshGrid* pGrid = ZKindCast<CZMeshGrid>(pSource);
  if (!pGrid || pGrid == this) return;
  m_nColumns = pGrid->m_nColumns;
  m_nRows = pGrid->m_nRows;
  m_nPlane = pGrid->m_nPlane;
}

void CZMeshGrid::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshGrid::AssignFrom(const CZEntity* pSource) {
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshGrid::GetParamType(int32_t nParamID) {
  // Only the two counts are parameters here. The plane is changed through SetPlane.
  if (nParamID == kZParamGridColumns || nParamID == kZParamGridRows) return kZValueLong;
  return CZMeshSurface::GetParamType(nParamID);
}

bool CZMeshGrid::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamGridColumns || nParamID == kZParamGridRows) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

int32_t CZMeshGrid::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamGridColumns) return m_nColumns;
  if (nParamID == kZParamGridRows) return m_nRows;
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshGrid::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamGridColumns) {
    // The other count is passed along because the number of faces is columns times rows.
    ZStoreGeneratorParam(this, m_nColumns, ZClampGeneratorCount(nValue, 1, m_nRows));
  } else if (nParamID == kZParamGridRows) {
    ZStoreGeneratorParam(this, m_nRows, ZClampGeneratorCount(nValue, 1, m_nColumns));
  } else {
    CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
  }
}

void CZMeshGrid::SetPlane(int32_t nPlane) {
  // A value outside the known planes is ignored and the current plane stays. The test relies on XY
  // being the lowest constant and Keep the highest.
  if (nPlane < kZGridPlaneXY || nPlane > kZGridPlaneKeep) return;
  ZStoreGeneratorParam(this, m_nPlane, nPlane);
}

int CZMeshGrid::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteLong(m_nColumns);
  if (nResult >= 0) nResult = stream.WriteLong(m_nRows);
  if (nResult >= 0) nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nPlane));
  return nResult;
}

int CZMeshGrid::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadLong(m_nColumns);
  if (nResult >= 0) nResult = stream.ReadLong(m_nRows);
  if (nResult >= 0) nResult = stream.ReadIndex(4, m_nPlane);
  // Stored counts get the setters' bounds (no zero divisor, the face budget holds).
  ZClampStoredCounts(m_nColumns, 1, m_nRows, 1);
  return nResult;
}

void CZMeshGrid::Generate() {
  // Must come before Clear, otherwise the geometry to be kept would be lost.
  if (m_nPlane == kZGridPlaneKeep) return;
  const int32_t n = m_nColumns;
  const int32_t m = m_nRows;
  BeginAccess(kZAccessGenerate);
  Clear();
  const int32_t nBase = m_nNbVertices;
  // Points outnumber cells by one in each direction: 10 columns and 10 rows need 121 vertices.
  const int32_t nCount = (n + 1) * (m + 1);
  if (n >= 1 && m >= 1) InsertVertices(nCount, nBase);
  // Covers bad counts as well as a failed insertion, and closes the access before leaving.
  if (n < 1 || m < 1 || m_nNbVertices != nBase + nCount) {
    EndAccess();
    return;
  }
  for (int32_t j = 0; j <= m; ++j)
    for (int32_t k = 0; k <= n; ++k) {
      // Maps the first column to -5 and the last to 5 for any count: n = 4 gives -5, -2.5, 0, 2.5,
      // 5. The 10.0 keeps the division from truncating as integers would.
      float u = static_cast<float>(k * 10.0 / n - 5);
      float w = static_cast<float>(j * 10.0 / m - 5);
      SZVertex& v = m_pVertices[nBase + j * (n + 1) + k];
      if (m_nPlane == kZGridPlaneXY) {
        v.x = u;
        v.y = w;
        v.z = 0.0f;
      } else if (m_nPlane == kZGridPlaneXZ) {
        v.x = u;
        v.y = 0.0f;
        // The minus sign makes the shared corner order below face +y. With plain w the sheet would
        // face -y and contradict IsPlanar.
        v.z = -w;
      } else {
        v.x = 0.0f;
        v.y = u;
        v.z = w;
      }
    }
  int32_t q = m_nNbQuads;
  AddQuads(m * n);
  for (int32_t j = 0; j < m; ++j)
    for (int32_t k = 0; k < n; ++k) {
      int32_t a = nBase + j * (n + 1) + k;
      // Adding n + 1 moves one row on. With n = 10 the first quad uses offsets 0, 1, 12 and 11,
      // which faces +z in the XY plane.
      ZSetQuadCorners(this, q++, a, a + 1, a + n + 2, a + n + 1, m_bReversed);
    }
  EndAccess();
}

// Returns true in every case, and normal is always filled in. The quad count is tested inside the
// access because a reading access may rebuild the grid first.
bool CZMeshGrid::IsPlanar(const CZKinematicStateBase* pState, CZVector3& normal) {
  BeginAccess(kZAccessReadFaceNormals);
  if (m_nNbQuads > 0) {
    // Generated quads all lie in one plane, so the first can speak for the rest.
    normal = m_pQuads[0].vNormal1;
  } else {
    // Nothing generated yet: the facing the plane would give.
    float s = m_bReversed ? -1.0f : 1.0f;
    if (m_nPlane == kZGridPlaneXY || m_nPlane == kZGridPlaneKeep)
      normal.Set(0.0f, 0.0f, s);
    else if (m_nPlane == kZGridPlaneXZ)
      normal.Set(0.0f, s, 0.0f);
    else
      normal.Set(s, 0.0f, 0.0f);
  }
  EndAccess();
  // Without a state the normal stays in local space. Normalising comes last because the conversion
  // may change the length.
  if (pState) pState->LocalToGlobalNormalInPlace(normal);
  normal.Normalize();
  return true;
}

// Counts and plane have to be set before this call, as the rebuild uses whatever they hold at that
// moment.
void CZMeshGrid::PrepareProjectionShape() {
  SetLoaded();
  Regenerate();
}
