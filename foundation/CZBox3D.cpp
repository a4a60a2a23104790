#include "CZBox3D.h"

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

void Widen(CZVector3& min, CZVector3& max, const float p[3]) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < min.m_fXYZ[i])
      min.m_fXYZ[i] = p[i];
    else if (p[i] > max.m_fXYZ[i])
      max.m_fXYZ[i] = p[i];
  }
}

}  // namespace

void CZBox3D::AddPoint(float x, float y, float z) {
  if (IsEmpty()) {
    m_Min.Set(x, y, z);
    m_Max.Set(x, y, z);
    return;
  }
  ExtendToPoint(x, y, z);
}

void CZBox3D::ExtendToPoint(float x, float y, float z) {
  const float p[3] = {x, y, z};
  Widen(m_Min, m_Max, p);
}

void CZBox3D::SetFromPoints(const CZVector3& a, const CZVector3& b) {
  for (int i = 0; i < 3; ++i) {
    float fA = a.m_fXYZ[i], fB = b.m_fXYZ[i];
    m_Min.m_fXYZ[i] = fA < fB ? fA : fB;
    m_Max.m_fXYZ[i] = fA < fB ? fB : fA;
  }
}

void CZBox3D::AddBox(const CZBox3D& other) {
  if (IsEmpty()) {
    *this = other;
    return;
  }
  Widen(m_Min, m_Max, other.m_Min.m_fXYZ);
  Widen(m_Min, m_Max, other.m_Max.m_fXYZ);
}

void CZBox3D::SetInflated(const CZBox3D& src, float fFraction) {
  if (fFraction <= -1.0f) {
    SetEmpty();
    return;
  }
  float k = fFraction * 0.5f + 1.0f;
  CZVector3 srcMin = src.m_Min, srcMax = src.m_Max;  // src may be this box
  for (int i = 0; i < 3; ++i) {
    float fSize = srcMax.m_fXYZ[i] - srcMin.m_fXYZ[i];
    m_Max.m_fXYZ[i] = srcMin.m_fXYZ[i] + fSize * k;
    m_Min.m_fXYZ[i] = srcMax.m_fXYZ[i] - fSize * k;
  }
}

void CZBox3D::GetCenter(CZVector3& out) const {
  for (int i = 0; i < 3; ++i) out.m_fXYZ[i] = (m_Min.m_fXYZ[i] + m_Max.m_fXYZ[i]) * 0.5f;
}

void CZBox3D::GetSize(CZVector3& out) const {
  if (IsEmpty()) {
    out.SetZero();
    return;
  }
  out = m_Max - m_Min;
}

void CZBox3D::GetExtents(float& x, float& y, float& z) const {
  CZVector3 size;
  GetSize(size);
  x = size.m_fXYZ[0];
  y = size.m_fXYZ[1];
  z = size.m_fXYZ[2];
}

bool CZBox3D::Intersects(const CZBox3D& other) const {
  if (IsEmpty() || other.IsEmpty()) return false;
  for (int i = 0; i < 3; ++i)
    if (!(other.m_Min.m_fXYZ[i] <= m_Max.m_fXYZ[i] && m_Min.m_fXYZ[i] <= other.m_Max.m_fXYZ[i])) return false;
  return true;
}

bool CZBox3D::OverlapsBy(const CZBox3D& other, float fMargin) const {
  if (IsEmpty() || other.IsEmpty()) return false;
  for (int i = 0; i < 3; ++i)
    if (!(other.m_Max.m_fXYZ[i] >= m_Min.m_fXYZ[i] + fMargin &&
          other.m_Min.m_fXYZ[i] <= m_Max.m_fXYZ[i] - fMargin))
      return false;
  return true;
}

bool CZBox3D::IsRelativelyEqual(const CZBox3D& other, float fTolerance) const {
  if (IsEmpty()) return other.IsEmpty();
  if (other.IsEmpty()) return false;
  return m_Min.IsRelativelyEqual(other.m_Min, fTolerance) && m_Max.IsRelativelyEqual(other.m_Max, fTolerance);
}

void CZBox3D::GetCorner(int nIndex, CZVector3& out) const {
  if (nIndex < 0 || nIndex > 7) return;
  out.Set((nIndex & 1) ? m_Max.m_fXYZ[0] : m_Min.m_fXYZ[0], (nIndex & 2) ? m_Max.m_fXYZ[1] : m_Min.m_fXYZ[1],
          (nIndex & 4) ? m_Max.m_fXYZ[2] : m_Min.m_fXYZ[2]);
}

void CZBox3D::GetCorners(CZVector3 out[8]) const {
  for (int i = 0; i < 8; ++i) GetCorner(i, out[i]);
}

// Corners of each face by corner index (bit 0 max x, bit 1 max y, bit 2 max z),
// counter-clockwise seen from outside.
static const int kFaceCorners[6][4] = {
    {1, 3, 7, 5},  // +X
    {2, 6, 7, 3},  // +Y
    {4, 5, 7, 6},  // +Z
    {0, 4, 6, 2},  // -X
    {0, 1, 5, 4},  // -Y
    {0, 2, 3, 1},  // -Z
};

void CZBox3D::GetFace(int nFace, CZVector3 out[4]) const {
  if (nFace < 0 || nFace > 5) return;
  for (int i = 0; i < 4; ++i) GetCorner(kFaceCorners[nFace][i], out[i]);
}

// The oriented grids: per face, the order for the face's special axis and for
// the others.
static const int kFaceSpecialAxis[6] = {1, 0, 0, 1, 0, 0};
static const int kFaceGridSpecial[6][4] = {
    {5, 7, 1, 3},  // +X, axis Y
    {6, 7, 2, 3},  // +Y, axis X
    {4, 5, 6, 7},  // +Z, axis X
    {0, 2, 4, 6},  // -X, axis Y
    {0, 1, 4, 5},  // -Y, axis X
    {0, 1, 2, 3},  // -Z, axis X
};
static const int kFaceGridOther[6][4] = {
    {1, 5, 3, 7},  // +X, axis X or Z
    {2, 6, 3, 7},  // +Y, axis Y or Z
    {4, 6, 5, 7},  // +Z, axis Y or Z
    {0, 4, 2, 6},  // -X, axis X or Z
    {0, 4, 1, 5},  // -Y, axis Y or Z
    {0, 2, 1, 3},  // -Z, axis Y or Z
};

void CZBox3D::GetFaceOriented(int nFace, int nAxis, CZVector3 out[4]) const {
  if (nFace < 0 || nFace > 5) return;
  const int* pOrder =
      (nAxis % 3 == kFaceSpecialAxis[nFace]) ? kFaceGridSpecial[nFace] : kFaceGridOther[nFace];
  for (int i = 0; i < 4; ++i) GetCorner(pOrder[i], out[i]);
}

void CZBox3D::GetEdge(int nFace1, int nFace2, CZVector3 out[2]) const {
  if (nFace1 < 0 || nFace1 > 5 || nFace2 < 0 || nFace2 > 5) return;
  int nAxis1 = nFace1 % 3, nAxis2 = nFace2 % 3;
  if (nAxis1 == nAxis2) return;
  int nFree = 3 - nAxis1 - nAxis2;
  // The corner index fixed by both faces; the free axis bit runs from min to max.
  int nIndex = (nFace1 < 3 ? (1 << nAxis1) : 0) | (nFace2 < 3 ? (1 << nAxis2) : 0);
  GetCorner(nIndex, out[0]);
  GetCorner(nIndex | (1 << nFree), out[1]);
}

bool CZBox3D::ClipRay(const CZVector3& origin, const float fInverseDirection[3], float fNear, float fFar,
                      float& fOutNear, float& fOutFar, int* pFace) const {
  int nFace = 7;
  for (int k = 0; k < 3; ++k) {
    float i = fInverseDirection[k], o = origin.m_fXYZ[k];
    float fEntry, fExit;
    int nExitFace;
    if (i >= 0.0f) {
      fEntry = (m_Min.m_fXYZ[k] - o) * i;
      fExit = (m_Max.m_fXYZ[k] - o) * i;
      nExitFace = k;
    } else {
      fEntry = (m_Max.m_fXYZ[k] - o) * i;
      fExit = (m_Min.m_fXYZ[k] - o) * i;
      nExitFace = k + 3;
    }
    // Written so that a NaN (0 x inf: the origin on a slab boundary of an
    // axis the ray runs parallel to) narrows nothing.
    if (fEntry > fNear) fNear = fEntry;
    if (fExit < fFar) {
      fFar = fExit;
      nFace = nExitFace;
    }
    if (fNear > fFar) return false;
  }
  fOutNear = fNear;
  fOutFar = fFar;
  if (pFace) *pFace = nFace;
  return true;
}

int CZBox3D::Write(CZOStream& stream) const {
  int nResult = m_Min.Write(stream);
  if (nResult != kZOk) return nResult;
  return m_Max.Write(stream);
}

int CZBox3D::Read(CZIStream& stream) {
  CZVector3 min, max;
  int nResult = min.Read(stream);
  if (nResult != kZOk) return nResult;
  nResult = max.Read(stream);
  if (nResult != kZOk) return nResult;
  m_Min = min;
  m_Max = max;
  return kZOk;
}
