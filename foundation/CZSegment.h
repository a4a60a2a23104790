// A finite segment and the infinite line through two points, with their
// closest-point queries. The derived parts (delta, midpoint, squared length)
// are kept with the end points so that repeated queries stay cheap.
#pragma once

#include "CZVector3.h"

class CZSegment {
 public:
  CZSegment() : m_fLengthSquared(0.0f) {}
  CZSegment(const CZVector3& start, const CZVector3& end) { Set(start, end); }

  void Set(const CZVector3& start, const CZVector3& end);

  // The closest point of the segment to the point and its parameter t in
  // [0, 1]; returns the squared distance.
  virtual float GetClosestPoint(const CZVector3& point, float& t, CZVector3& closest) const;
  virtual float GetDistanceSquared(const CZVector3& point) const;
  // The closest point clamped to the two end points, for lines too.
  virtual void GetClosestPointOnly(const CZVector3& point, CZVector3& closest) const;

  CZVector3 m_Start;
  CZVector3 m_End;
  CZVector3 m_Delta;  // end - start
  CZVector3 m_Mid;    // (start + end) / 2
  float m_fLengthSquared;
};

class CZLine : public CZSegment {
 public:
  CZLine() {}
  CZLine(const CZVector3& start, const CZVector3& end) : CZSegment(start, end) {}

  // The foot of the point on the infinite line, t unclamped (0 for a line of
  // zero length); returns the squared distance to the foot.
  float GetClosestPoint(const CZVector3& point, float& t, CZVector3& foot) const override;
  float GetDistanceSquared(const CZVector3& point) const override;
};
