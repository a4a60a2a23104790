// The ray record of picking, geometry ray queries and the ray tracer: a ray
// with its derived direction data and the distance interval being searched.
#pragma once

#include <cstdint>

#include "CZVector3.h"

struct tagSZRay {
  CZVector3 m_Origin;
  CZVector3 m_Direction;
  float m_fInvDirection[3];      // per axis 1 / direction; a zero component gives an infinity
  CZVector3 m_NegUnitDirection;  // -direction, normalised
  float m_fLength;               // length of the direction as set
  float m_fMinDistance;
  float m_fMaxDistance;
  float m_fNearestDistance;  // nearest hit so far; searches start it at the maximum
  int32_t m_nLeaveObjectID;  // the object the ray leaves, or -1
  int32_t m_nLeaveFaceID;    // the face it leaves, or -1
  int32_t m_nCullMode;       // 1 no culling, 3 back faces only, else front faces only

  tagSZRay();

  // Sets the direction and everything derived from it; with bNormalize the
  // stored direction is d / |d| (a zero d is kept as it is).
  void SetDirection(const CZVector3& d, bool bNormalize);
};
typedef tagSZRay SZRay;
