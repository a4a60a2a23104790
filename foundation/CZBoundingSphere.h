// Bounding sphere record kept beside boxes: centre, radius and its square.
#pragma once

#include "CZVector3.h"

class CZBoundingSphere {
 public:
  CZBoundingSphere() : m_fRadius(0.0f), m_fRadiusSquared(0.0f) {}

  void Clear() {
    m_Center.SetZero();
    m_fRadius = 0.0f;
    m_fRadiusSquared = 0.0f;
  }
  void Assign(const CZBoundingSphere& other) { *this = other; }

  CZVector3 m_Center;
  float m_fRadius;
  float m_fRadiusSquared;
};
