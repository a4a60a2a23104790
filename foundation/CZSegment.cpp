/*
 * Projects a point onto the vector between two ends and measures the squared distance to what it
 * hits. Set must refill all derived fields together, because the queries divide by the stored
 * squared length and move along the stored delta.
 */
#include "CZSegment.h"

void CZSegment::Set(const CZVector3& start, const CZVector3& end) {
  m_Start = start;
  m_End = end;
  m_Delta = end - start;
  m_Mid = (start + end) * 0.5f;
  m_fLengthSquared = m_Delta.LengthSquared();
}

float CZSegment::GetClosestPoint(const CZVector3& point, float& t, CZVector3& closest) const {
  float e = (point - m_Start).Dot(m_Delta);
  // e equals t times the squared length, so the clamping needs no division. A zero-length segment
  // gives e = 0 and returns its start here.
  if (e <= 0.0f) {
    t = 0.0f;
    closest = m_Start;
  } else if (e >= m_fLengthSquared) {
    t = 1.0f;
    closest = m_End;
  } else {
    t = e / m_fLengthSquared;
    closest = m_Start + m_Delta * t;
  }
  return point.DistanceSquaredTo(closest);
}

float CZSegment::GetDistanceSquared(const CZVector3& point) const {
  float t;
  CZVector3 closest;
  return CZSegment::GetClosestPoint(point, t, closest);
}

void CZSegment::GetClosestPointOnly(const CZVector3& point, CZVector3& closest) const {
  // The segment's own query, not a line's override: the point stays between the ends.
  float t;
  CZSegment::GetClosestPoint(point, t, closest);
}

float CZLine::GetClosestPoint(const CZVector3& point, float& t, CZVector3& foot) const {
  if (m_fLengthSquared != 0.0f) {
    t = (point - m_Start).Dot(m_Delta) / m_fLengthSquared;
    foot = m_Start + m_Delta * t;
  } else {
    t = 0.0f;
    foot = m_Start;
  }
  return point.DistanceSquaredTo(foot);
}

float CZLine::GetDistanceSquared(const CZVector3& point) const {
  CZVector3 q = point - m_Start;
  if (m_fLengthSquared == 0.0f) return q.LengthSquared();
  CZVector3 c;
  // Delta (2, 0, 0) and q (1, 3, 0) give the cross product (0, 0, 6), and 36 / 4 = 9.
  c.SetCross(m_Delta, q);
  return c.LengthSquared() / m_fLengthSquared;
}
