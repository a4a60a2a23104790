/*
 * Builds a sphere about the origin from a segment count, a ring count and a radius. The setters
 * and ReadData bound the two counts together, and Generate reads them to lay out a vertex at each
 * pole and the inner rings between, covered by a triangle fan at either end and rows of quads. The
 * copy and stream methods let the base class do its part first and then handle the three fields.
 */
#include "CZMeshSphere.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZPolygonHelpers.h"

CZMeshSphere::CZMeshSphere() : m_nSegments(12), m_nRings(12), m_fRadius(1.0f) {}

CZMeshSphere::~CZMeshSphere() {}

void CZMeshSphere::CopyParams(const CZEntity* pSource) {
  const CZMeshSphere* pSphere = ZKindCast<CZMeshSphere>(pSource);
  if (!pSphere || pSphere == this) return;
  m_nSegments = pSphere->m_nSegments;
  m_nRings = pSphere->m_nRings;
  m_fRadius = pSphere->m_fRadius;
}

void CZMeshSphere::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshSphere::AssignFrom(const CZEntity* pSource) {
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshSphere::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamSphereRadius) return kZValueFloat;
  if (nParamID == kZParamSphereSegments || nParamID == kZParamSphereRings) return kZValueLong;
  return CZMeshSurface::GetParamType(nParamID);
}

bool CZMeshSphere::IsParamWritable(int32_t nParamID) {
  if (nParamID >= kZParamSphereRadius && nParamID <= kZParamSphereRings) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

int32_t CZMeshSphere::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSphereSegments) return m_nSegments;
  if (nParamID == kZParamSphereRings) return m_nRings;
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshSphere::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamSphereSegments) {
    // The ring count goes into the clamp because the limit is on the faces both counts make
    // together.
    ZStoreGeneratorParam(this, m_nSegments, ZClampGeneratorCount(nValue, 2, m_nRings));
  } else if (nParamID == kZParamSphereRings) {
    ZStoreGeneratorParam(this, m_nRings, ZClampGeneratorCount(nValue, 2, m_nSegments));
  } else {
    CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZMeshSphere::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSphereRadius) return m_fRadius;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshSphere::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamSphereRadius) {
    ZStoreGeneratorParam(this, m_fRadius, fValue);
    return;
  }
  CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
}

int CZMeshSphere::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRadius);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSegments);
  if (nResult >= 0) nResult = stream.WriteLong(m_nRings);
  return nResult;
}

// The fields are read in the order WriteData wrote them. The clamp runs even after a failed read,
// so the counts are bounded on that path too.
int CZMeshSphere::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fRadius);
  if (nResult >= 0) nResult = stream.ReadLong(m_nSegments);
  if (nResult >= 0) nResult = stream.ReadLong(m_nRings);
  // Stored counts get the setters' bounds (no ring count below 2, the face budget holds).
  ZClampStoredCounts(m_nSegments, 2, m_nRings, 2);
  return nResult;
}

void CZMeshSphere::Generate() {
  const int32_t a = m_nSegments;
  const int32_t b = m_nRings;
  BeginAccess(kZAccessGenerate);
  Clear();
  const int32_t nBase = m_nNbVertices;
  // Two poles plus b - 1 inner rings of a vertices: 12 by 12 gives 12 * 11 + 2 = 134.
  const int32_t nCount = a * (b - 1) + 2;
  if (a >= 2 && b >= 2) InsertVertices(nCount, nBase);
  if (a < 2 || b < 2 || m_nNbVertices != nBase + nCount) {
    EndAccess();
    return;
  }
  const double r = m_fRadius;
  const int32_t nSouth = nBase + a * (b - 1) + 1;
  // Inner vertices follow the north pole, one segment after another from top to bottom. With 12 by
  // 12, vertex(1, 1) is nBase + 12 and vertex(11, 11) is nBase + 132, just before the south pole.
  auto vertex = [&](int32_t j, int32_t k) { return nBase + 1 + j * (b - 1) + (k - 1); };
  SZVertex& north = m_pVertices[nBase];
  north.x = 0.0f;
  north.y = static_cast<float>(r);
  north.z = 0.0f;
  const float fRingStep = static_cast<float>(kZGeneratorPi / b);
  for (int32_t j = 0; j < a; ++j) {
    double theta = ZSegmentAngle(j, a);
    double ct = std::cos(theta), st = std::sin(theta);
    for (int32_t k = 1; k < b; ++k) {
      // The latitude, falling from north to south: with 12 rings, k = 1 gives 75 degrees, k = 6
      // the equator and k = 11 minus 75 degrees.
      double phi = static_cast<float>((b * 0.5 - k) * fRingStep);
      double cp = std::cos(phi), sp = std::sin(phi);
      SZVertex& v = m_pVertices[vertex(j, k)];
      v.x = static_cast<float>(cp * (ct * r));
      v.y = static_cast<float>(sp * r);
      v.z = static_cast<float>(r * st * cp);
    }
  }
  SZVertex& south = m_pVertices[nSouth];
  south.x = 0.0f;
  south.y = static_cast<float>(-r);
  south.z = 0.0f;

  const int32_t t = m_nNbTriangles;
  // Makes room for both fans at once: the north one fills the first a triangles from t, the south
  // one the next a.
  AddTriangles(2 * a);
  for (int32_t j = 0; j < a; ++j)
    ZSetTriangleCorners(this, t + j, nBase, vertex(ZNextSegment(j, a), 1), vertex(j, 1), m_bReversed);
  // With 2 rings both fans share the single inner ring and no band is left for quads.
  if (b > 2) {
    int32_t q = m_nNbQuads;
    AddQuads(a * (b - 2));
    for (int32_t k = 1; k <= b - 2; ++k)
      for (int32_t j = 0; j < a; ++j) {
        int32_t jn = ZNextSegment(j, a);
        ZSetQuadCorners(this, q++, vertex(j, k + 1), vertex(j, k), vertex(jn, k), vertex(jn, k + 1),
                        m_bReversed);
      }
  }
  // The corners go round the opposite way to the north fan, so that both fans show the same side
  // of the surface to the outside.
  for (int32_t j = 0; j < a; ++j)
    ZSetTriangleCorners(this, t + a + j, nSouth, vertex(j, b - 1), vertex(ZNextSegment(j, a), b - 1),
                        m_bReversed);
  EndAccess();
}
