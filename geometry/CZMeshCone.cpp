/*
 * Generates a cone mesh from four parameters: height, diameter, segments around the axis and rows
 * from apex to base. Parameter ids other than these four fall through to the mesh surface base
 * class. The setters, the stream reader and the copy methods only fill the four fields, and
 * Generate turns them into vertices, triangles and quads. The setters and the reader bound the two
 * counts against each other, because the size of the mesh follows their product.
 */
#include "CZMeshCone.h"

#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"

CZMeshCone::CZMeshCone() : m_nSegments(12), m_nRows(1), m_fHeight(2.0f), m_fDiameter(2.0f) {}

CZMeshCone::~CZMeshCone() {}

// A source that is not a cone, or is this cone itself, leaves the parameters as they are.
void CZMeshCone::CopyParams(const CZEntity* pSource) {
  const CZMeshCone* pCone = ZKindCast<CZMeshCone>(pSource);
  if (!pCone || pCone == this) return;
  m_nSegments = pCone->m_nSegments;
  m_nRows = pCone->m_nRows;
  m_fHeight = pCone->m_fHeight;
  m_fDiameter = pCone->m_fDiameter;
}

void CZMeshCone::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshCone::AssignFrom(const CZEntity* pSource) {
  // Must come before RemoveCustomParams, or assigning a cone to itself would drop its own custom
  // parameters first.
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshCone::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamConeHeight:
    case kZParamConeDiameter:
      return kZValueFloat;
    case kZParamConeSegments:
    case kZParamConeRows:
      return kZValueLong;
    default:
      return CZMeshSurface::GetParamType(nParamID);
  }
}

bool CZMeshCone::IsParamWritable(int32_t nParamID) {
  // The range test relies on the diameter and segment ids lying between the height and row ids.
  if (nParamID >= kZParamConeHeight && nParamID <= kZParamConeRows) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

int32_t CZMeshCone::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamConeSegments) return m_nSegments;
  if (nParamID == kZParamConeRows) return m_nRows;
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshCone::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamConeSegments) {
    ZStoreGeneratorParam(this, m_nSegments, ZClampGeneratorCount(nValue, 2, m_nRows));
  } else if (nParamID == kZParamConeRows) {
    ZStoreGeneratorParam(this, m_nRows, ZClampGeneratorCount(nValue, 1, m_nSegments));
  } else {
    CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZMeshCone::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamConeHeight) return m_fHeight;
  if (nParamID == kZParamConeDiameter) return m_fDiameter;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshCone::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamConeHeight) {
    ZStoreGeneratorParam(this, m_fHeight, fValue);
  } else if (nParamID == kZParamConeDiameter) {
    ZStoreGeneratorParam(this, m_fDiameter, fValue);
  } else {
    CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
  }
}

// ReadData takes the fields in this same order, so the two must change together. A negative result
// skips the remaining writes and is returned.
int CZMeshCone::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fHeight);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDiameter);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSegments);
  if (nResult >= 0) nResult = stream.WriteLong(m_nRows);
  return nResult;
}

int CZMeshCone::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fHeight);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fDiameter);
  if (nResult >= 0) nResult = stream.ReadLong(m_nSegments);
  if (nResult >= 0) nResult = stream.ReadLong(m_nRows);
  // Stored counts get the setters' bounds, so that generation never divides by
  // a zero row count nor exceeds the face budget.
  ZClampStoredCounts(m_nSegments, 2, m_nRows, 1);
  return nResult;
}

void CZMeshCone::Generate() {
  const int32_t a = m_nSegments;
  const int32_t b = m_nRows;
  BeginAccess(kZAccessGenerate);
  Clear();
  if (a < 2 || b < 1) {
    EndAccess();
    return;
  }
  const double h = m_fHeight;
  const double d = m_fDiameter;
  const int32_t nBase = m_nNbVertices;
  InsertVertices(a * b + 1, nBase);
  if (m_nNbVertices != nBase + a * b + 1) {
    EndAccess();
    return;
  }
  // Vertices lie segment by segment after the apex, with j from 0 and k from 1. For 12 segments
  // and 3 rows, j = 2, k = 1 gives nBase + 7, and the last vertex is nBase + 36.
  auto vertex = [&](int32_t j, int32_t k) { return nBase + 1 + j * b + (k - 1); };
  SZVertex& apex = m_pVertices[nBase];
  apex.x = 0.0f;
  apex.y = static_cast<float>(h / 2);
  apex.z = 0.0f;
  for (int32_t j = 0; j < a; ++j) {
    double theta = ZSegmentAngle(j, a);
    double c = std::cos(theta), s = std::sin(theta);
    for (int32_t k = 1; k <= b; ++k) {
      // Radius grows and height falls linearly with k. With height 2, diameter 2 and 4 rows, row 1
      // has radius 0.25 at y = 0.5, and row 4 has radius 1 at y = -1.
      double r = k * (0.5 * d / b);
      SZVertex& v = m_pVertices[vertex(j, k)];
      v.x = static_cast<float>(r * c);
      v.y = static_cast<float>(h / 2 - k * (h / b));
      v.z = static_cast<float>(r * s);
    }
  }
  // Taken before AddTriangles, as the index of the first new triangle.
  int32_t t = m_nNbTriangles;
  AddTriangles(a);
  for (int32_t j = 0; j < a; ++j)
    ZSetTriangleCorners(this, t + j, nBase, vertex(ZNextSegment(j, a), 1), vertex(j, 1), m_bReversed);
  // With one row the apex triangles already reach the base, so quads only fill the bands between
  // neighbouring rings.
  if (b > 1) {
    int32_t q = m_nNbQuads;
    AddQuads(a * (b - 1));
    for (int32_t k = 1; k < b; ++k)
      for (int32_t j = 0; j < a; ++j) {
        int32_t jn = ZNextSegment(j, a);
        ZSetQuadCorners(this, q++, vertex(j, k + 1), vertex(j, k), vertex(jn, k), vertex(jn, k + 1),
                        m_bReversed);
      }
  }
  // The base closes the last ring using its existing vertices. A ring of n corners takes n - 2
  // triangles, 10 for 12 segments, stored after the apex triangles from t + a on. Two segments
  // enclose no area and get no base.
  if (a > 2) {
    std::vector<int32_t> polygon(static_cast<size_t>(a));
    for (int32_t j = 0; j < a; ++j) polygon[static_cast<size_t>(j)] = vertex(j, b);
    AddTriangles(a - 2);
    ZMeshStripTriangulate(*this, t + a, polygon.data(), a, m_bReversed, nullptr);
  }
  EndAccess();
}
