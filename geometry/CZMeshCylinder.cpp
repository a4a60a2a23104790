/*
 * Builds a tube around the y axis, with flat caps on request. The setters and the stream reader
 * bound the segment and row counts, and Generate checks them again before it allocates anything.
 * Generate lays out the vertices column by column, then adds cap triangles and side quads that
 * index the same vertices. Parameters of the base class are passed on, and copying or streaming
 * handles the surface's part before the cylinder's own fields.
 */
#include "CZMeshCylinder.h"

#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"

// The default is an open tube: 12 segments and 1 row give 24 vertices and 12 quads.
CZMeshCylinder::CZMeshCylinder()
    : m_nSegments(12),
      m_nRows(1),
      m_fHeight(4.0f),
      m_fDiameter(2.0f),
      m_bTopCap(false),
      m_bBottomCap(false) {}

CZMeshCylinder::~CZMeshCylinder() {}

void CZMeshCylinder::CopyParams(const CZEntity* pSource) {
  const CZMeshCylinder* pCylinder = ZKindCast<CZMeshCylinder>(pSource);
  if (!pCylinder || pCylinder == this) return;
  m_nSegments = pCylinder->m_nSegments;
  m_nRows = pCylinder->m_nRows;
  m_fHeight = pCylinder->m_fHeight;
  m_fDiameter = pCylinder->m_fDiameter;
  m_bTopCap = pCylinder->m_bTopCap;
  m_bBottomCap = pCylinder->m_bBottomCap;
}

void CZMeshCylinder::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshCylinder::AssignFrom(const CZEntity* pSource) {
  // The early return keeps a self-assignment from removing the custom parameters of its own
  // source.
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshCylinder::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamCylinderHeight:
    case kZParamCylinderDiameter:
      return kZValueFloat;
    case kZParamCylinderSegments:
    case kZParamCylinderRows:
      return kZValueLong;
    case kZParamCylinderTopCap:
    case kZParamCylinderBottomCap:
      return kZValueBool;
    default:
      return CZMeshSurface::GetParamType(nParamID);
  }
}

bool CZMeshCylinder::IsParamWritable(int32_t nParamID) {
  // The range test works only while the six cylinder ids stay consecutive, from height to bottom
  // cap.
  if (nParamID >= kZParamCylinderHeight && nParamID <= kZParamCylinderBottomCap) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

bool CZMeshCylinder::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamCylinderTopCap) return m_bTopCap;
  if (nParamID == kZParamCylinderBottomCap) return m_bBottomCap;
  return CZMeshSurface::GetParamBool(nParamID);
}

void CZMeshCylinder::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamCylinderTopCap) {
    ZStoreGeneratorParam(this, m_bTopCap, bValue);
  } else if (nParamID == kZParamCylinderBottomCap) {
    ZStoreGeneratorParam(this, m_bBottomCap, bValue);
  } else {
    CZMeshSurface::SetParamBool(nParamID, bValue);
  }
}

int32_t CZMeshCylinder::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCylinderSegments) return m_nSegments;
  if (nParamID == kZParamCylinderRows) return m_nRows;
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshCylinder::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamCylinderSegments) {
    // The row count goes in too, because the number of side faces is segments times rows. Two is
    // the lowest count that Generate accepts.
    ZStoreGeneratorParam(this, m_nSegments, ZClampGeneratorCount(nValue, 2, m_nRows));
  } else if (nParamID == kZParamCylinderRows) {
    ZStoreGeneratorParam(this, m_nRows, ZClampGeneratorCount(nValue, 1, m_nSegments));
  } else {
    CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZMeshCylinder::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCylinderHeight) return m_fHeight;
  if (nParamID == kZParamCylinderDiameter) return m_fDiameter;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshCylinder::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamCylinderHeight) {
    ZStoreGeneratorParam(this, m_fHeight, fValue);
  } else if (nParamID == kZParamCylinderDiameter) {
    ZStoreGeneratorParam(this, m_fDiameter, fValue);
  } else {
    CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
  }
}

int CZMeshCylinder::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fHeight);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDiameter);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSegments);
  if (nResult >= 0) nResult = stream.WriteLong(m_nRows);
  if (nResult >= 0) nResult = stream.WriteBool(m_bTopCap);
  if (nResult >= 0) nResult = stream.WriteBool(m_bBottomCap);
  return nResult;
}

// Reads follow WriteData's order: two floats, two counts, two flags. After a failure the remaining
// fields keep their values, and the counts are still bounded before the error is returned.
int CZMeshCylinder::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fHeight);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fDiameter);
  if (nResult >= 0) nResult = stream.ReadLong(m_nSegments);
  if (nResult >= 0) nResult = stream.ReadLong(m_nRows);
  if (nResult >= 0) nResult = stream.ReadBool(m_bTopCap);
  if (nResult >= 0) nResult = stream.ReadBool(m_bBottomCap);
  // Stored counts get the setters' bounds (no zero rows, the face budget holds).
  ZClampStoredCounts(m_nSegments, 2, m_nRows, 1);
  return nResult;
}

void CZMeshCylinder::Generate() {
  const int32_t a = m_nSegments;
  const int32_t b = m_nRows;
  BeginAccess(kZAccessGenerate);
  Clear();
  const int32_t nBase = m_nNbVertices;
  if (a >= 2 && b >= 1) InsertVertices(a * (b + 1), nBase);
  // Tests the counts and the insertion together. With bad counts nothing was inserted, and this
  // exit must close the access just as the normal one does.
  if (a < 2 || b < 1 || m_nNbVertices != nBase + a * (b + 1)) {
    EndAccess();
    return;
  }
  const double h = m_fHeight;
  const double r = 0.5 * m_fDiameter;
  // A column's b + 1 vertices are stored together, from top to bottom. With b = 1, column 3 and
  // ring 1 give nBase + 7.
  auto vertex = [&](int32_t j, int32_t k) { return nBase + j * (b + 1) + k; };
  for (int32_t j = 0; j < a; ++j) {
    double theta = ZSegmentAngle(j, a);
    // Computed once per column, so its vertices share exactly the same x and z and the side stays
    // straight.
    float x = static_cast<float>(r * std::cos(theta));
    float z = static_cast<float>(r * std::sin(theta));
    for (int32_t k = 0; k <= b; ++k) {
      SZVertex& v = m_pVertices[vertex(j, k)];
      v.x = x;
      // With h = 4 and b = 2 the rings lie at 2, 0 and -2.
      v.y = static_cast<float>(h / 2 - k * (h / b));
      v.z = z;
    }
  }
  // Two segments enclose no area, so caps are left out even when their flags are set.
  if (a > 2) {
    std::vector<int32_t> polygon(static_cast<size_t>(a));
    if (m_bTopCap) {
      for (int32_t j = 0; j < a; ++j) polygon[static_cast<size_t>(j)] = vertex(j, 0);
      // The count before AddTriangles is the index of the first new triangle. A polygon of a
      // corners needs a - 2 triangles, so 12 segments take 10.
      int32_t t = m_nNbTriangles;
      AddTriangles(a - 2);
      // Both caps list their rim in the same column order, so they pass opposite flags to face
      // away from each other. Changing one flag alone would turn that cap inward.
      ZMeshStripTriangulate(*this, t, polygon.data(), a, !m_bReversed, nullptr);
    }
    if (m_bBottomCap) {
      for (int32_t j = 0; j < a; ++j) polygon[static_cast<size_t>(j)] = vertex(j, b);
      int32_t t = m_nNbTriangles;
      AddTriangles(a - 2);
      ZMeshStripTriangulate(*this, t, polygon.data(), a, m_bReversed, nullptr);
    }
  }
  int32_t q = m_nNbQuads;
  AddQuads(a * b);
  for (int32_t k = 0; k < b; ++k)
    for (int32_t j = 0; j < a; ++j) {
      // A ring stores only a vertices and no duplicate at the seam, so the last column has to join
      // up with column 0.
      int32_t jn = ZNextSegment(j, a);
      // Corners go up column j and down the next one. The rim vertices are shared with the caps,
      // so no extra vertices separate side from cap.
      ZSetQuadCorners(this, q++, vertex(j, k + 1), vertex(j, k), vertex(jn, k), vertex(jn, k + 1),
                      m_bReversed);
    }
  EndAccess();
}

void CZMeshCylinder::PrepareProjectionShape() {
  SetLoaded();
  // The flags are written directly and not through SetParamBool, so they must be in place before
  // the Regenerate call below.
  m_bTopCap = true;
  m_bBottomCap = true;
  SetUseSmoothingAngle(true);
  Regenerate();
}
