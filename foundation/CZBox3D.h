// Axis-aligned box: bounds of geometries and objects, with the corners, faces
// and edges that snapping and placement align, and the slab test of ray
// queries. Empty when min x > max x.
#pragma once

#include "CZVector3.h"

class CZIStream;
class CZOStream;

class CZBox3D {
 public:
  CZBox3D() { SetEmpty(); }

  // The empty box is stored as (0.01, 0, 0) - (-0.01, 0, 0).
  void SetEmpty() {
    m_Min.Set(0.01f, 0.0f, 0.0f);
    m_Max.Set(-0.01f, 0.0f, 0.0f);
  }
  bool IsEmpty() const { return m_Min.m_fXYZ[0] > m_Max.m_fXYZ[0]; }

  // An empty box becomes the point; otherwise each axis widens to hold it.
  void AddPoint(float x, float y, float z);
  void AddPoint(const CZVector3& p) { AddPoint(p.m_fXYZ[0], p.m_fXYZ[1], p.m_fXYZ[2]); }
  // The same widening, for a box known to be non-empty.
  void ExtendToPoint(float x, float y, float z);
  void ExtendToPoint(const CZVector3& p) { ExtendToPoint(p.m_fXYZ[0], p.m_fXYZ[1], p.m_fXYZ[2]); }
  void SetFromPoints(const CZVector3& a, const CZVector3& b);
  void AddBox(const CZBox3D& other);
  // Each side moves outward by size x fraction / 2; a fraction <= -1 gives the empty box.
  void SetInflated(const CZBox3D& src, float fFraction);

  void GetCenter(CZVector3& out) const;
  // max - min, zeros for an empty box.
  void GetSize(CZVector3& out) const;
  void GetExtents(float& x, float& y, float& z) const;

  // Touching counts.
  bool Intersects(const CZBox3D& other) const;
  bool OverlapsBy(const CZBox3D& other, float fMargin) const;
  bool IsRelativelyEqual(const CZBox3D& other, float fTolerance) const;

  // Corner index: bit 0 max x, bit 1 max y, bit 2 max z. Other indices leave out unchanged.
  void GetCorner(int nIndex, CZVector3& out) const;
  void GetCorners(CZVector3 out[8]) const;
  // The four corners of a face (axis code 0..5), counter-clockwise seen from
  // outside; other codes leave out unchanged.
  void GetFace(int nFace, CZVector3 out[4]) const;
  // The same corners as a 2 x 2 grid ordered by a second axis code.
  void GetFaceOriented(int nFace, int nAxis, CZVector3 out[4]) const;
  // The end points of the edge two faces share, from the minimum to the
  // maximum of the remaining axis; faces on one axis write nothing.
  void GetEdge(int nFace1, int nFace2, CZVector3 out[2]) const;

  // Slab test of the ray origin + t direction, given its componentwise inverse
  // direction, against this box, narrowing [fNear, fFar]. False when the
  // interval becomes empty (the outputs are then left alone); otherwise the
  // clipped interval and the face code through which the ray leaves (7 when no
  // slab narrowed the far end). An infinite inverse component whose slab
  // boundary passes through the origin gives no constraint on that axis.
  bool ClipRay(const CZVector3& origin, const float fInverseDirection[3], float fNear, float fFar,
               float& fOutNear, float& fOutFar, int* pFace = nullptr) const;
  bool ClipRay(const CZVector3& origin, const CZVector3& inverseDirection, float fNear, float fFar,
               float& fOutNear, float& fOutFar, int* pFace = nullptr) const {
    return ClipRay(origin, inverseDirection.m_fXYZ, fNear, fFar, fOutNear, fOutFar, pFace);
  }

  // Min then max as six floats. On failure the box is left unchanged.
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  CZVector3 m_Min;
  CZVector3 m_Max;
};
