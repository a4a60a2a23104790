// Plane of the points p with n . p + d = 0: projections and ray hits.
#pragma once

#include "CZVector3.h"

class CZPlane {
 public:
  CZPlane() : m_Normal(0.0f, 0.0f, 1.0f), m_fD(0.0f) {}

  // n = the normal (normalised when asked), d = -(n . point).
  void SetPointNormal(const CZVector3& point, const CZVector3& normal, bool bNormalize);

  // p - n (n . p + d).
  void ProjectPoint(const CZVector3& p, CZVector3& out) const;
  // v - n (n . v).
  void ProjectVector(const CZVector3& v, CZVector3& out) const;
  // The point where the line point + t direction meets the plane; false when parallel.
  bool IntersectLine(const CZVector3& point, const CZVector3& direction, CZVector3& out) const;
  // A hit only for a ray moving towards the plane. The optional angle is
  // the angle between the ray and the plane (0 without a hit).
  bool IntersectRay(const CZVector3& origin, const CZVector3& direction, CZVector3& hit,
                    float* pAngle = nullptr) const;

  CZVector3 m_Normal;
  float m_fD;
};
