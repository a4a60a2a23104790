/*
 * Builds a plane from a point and a normal, then projects and intersects against it. The shared
 * quantity is n . p + d, the signed distance of p for a unit normal. The projections rely on that
 * unit length, while the intersections divide it out.
 */
#include "CZPlane.h"

void CZPlane::SetPointNormal(const CZVector3& point, const CZVector3& normal, bool bNormalize) {
  m_Normal = normal;
  if (bNormalize) m_Normal.Normalize();
  // Uses the stored normal, after any normalising: point (0, 0, 5) with normal (0, 0, 2)
  // normalised gives d = -5.
  m_fD = -m_Normal.Dot(point);
}

void CZPlane::ProjectPoint(const CZVector3& p, CZVector3& out) const {
  out = p - m_Normal * (m_Normal.Dot(p) + m_fD);
}

void CZPlane::ProjectVector(const CZVector3& v, CZVector3& out) const {
  out = v - m_Normal * m_Normal.Dot(v);
}

bool CZPlane::IntersectLine(const CZVector3& point, const CZVector3& direction, CZVector3& out) const {
  float r = m_Normal.Dot(direction);
  // Only an exactly zero slope counts as parallel; out is then left unwritten.
  if (r == 0.0f) return false;
  float t = -(m_Normal.Dot(point) + m_fD) / r;
  out = point + direction * t;
  return true;
}

bool CZPlane::IntersectRay(const CZVector3& origin, const CZVector3& direction, CZVector3& hit,
                           float* pAngle) const {
  float s = m_Normal.Dot(origin) + m_fD;
  float r = m_Normal.Dot(direction);
  // An origin on the plane (s = 0) hits at t = 0 whichever way it leaves; r is non-zero past this
  // test.
  bool bTowards = (s >= 0.0f && r < 0.0f) || (s <= 0.0f && r > 0.0f);
  if (!bTowards) {
    if (pAngle) *pAngle = 0.0f;
    return false;
  }
  float t = -s / r;
  hit = origin + direction * t;
  if (pAngle) {
    CZVector3 w = origin - hit;
    CZVector3 onPlane = w - m_Normal * m_Normal.Dot(w);
    *pAngle = w.GetAngle(onPlane);
  }
  return true;
}
