/*
 * Fills a ray record so that the reciprocal, length and negated unit direction follow from one
 * direction; changing m_Direction directly would leave them stale.
 */
#include "SZRay.h"

#include <cmath>
#include <limits>

tagSZRay::tagSZRay()
    : m_fLength(0.0f),
      m_fTMin(0.0f),
      m_fTMax(std::numeric_limits<float>::max()),
      m_fNearest(std::numeric_limits<float>::max()),
      m_nLeaveObject(-1),
      m_nLeaveFace(-1),
      m_nCullMode(1) {}

void tagSZRay::SetDirection(const CZVector3& d, bool bNormalize) {
  m_Direction = d;
  // The length is that of d as given: (0, 3, 4) normalised stores (0, 0.6, 0.8) but keeps 5.
  m_fLength = d.Length();
  // A zero direction cannot be normalised; dividing would only produce NaNs.
  if (bNormalize && m_fLength > 0.0f) m_Direction = d / m_fLength;
  for (int i = 0; i < 3; ++i) {
    float f = m_Direction[i];
    // The infinity takes the zero's sign, so -0 gives minus infinity.
    m_Reciprocal[i] = f == 0.0f ? std::copysign(std::numeric_limits<float>::infinity(), f) : 1.0f / f;
  }
  m_NegUnitDirection = -m_Direction;
  m_NegUnitDirection.Normalize();
}

void tagSZRay::Set(const CZVector3& origin, const CZVector3& direction, float fTMin, float fTMax) {
  m_Origin = origin;
  SetDirection(direction, false);
  m_fTMin = fTMin;
  m_fTMax = fTMax;
  m_fNearest = fTMax;
  m_nLeaveObject = -1;
  m_nLeaveFace = -1;
  m_nCullMode = kZCullFront;
}
