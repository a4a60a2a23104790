// The ray record of picking, geometry ray queries and the ray tracer: a ray
// with its derived direction data and the distance interval being searched.
#pragma once

#include <cstdint>

#include "CZVector3.h"

typedef struct tagSZRay {
  CZVector3 m_Origin;
  CZVector3 m_Direction;
  CZVector3 m_Reciprocal;  // per axis 1 / direction; a zero component gives an infinity
  float m_fLength;         // length of the direction as set
  float m_fTMin;
  float m_fTMax;
  float m_fNearest;              // nearest hit so far; searches start it at the maximum
  int32_t m_nLeaveObject;        // the object the ray leaves, or -1
  int32_t m_nLeaveFace;          // the face it leaves, or -1
  int32_t m_nCullMode;           // 1 no culling, 3 back faces only, else front faces only
  CZVector3 m_NegUnitDirection;  // -direction, normalised

  tagSZRay();

  // Sets the direction and everything derived from it; with bNormalize the
  // stored direction is d / |d| (a zero d is kept as it is).
  void SetDirection(const CZVector3& d, bool bNormalize);
} SZRay;
