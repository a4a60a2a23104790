// The ray record of picking, geometry ray queries and the ray tracer: a ray
// with its derived direction data and the distance interval being searched.
#pragma once

#include <cstdint>

#include "CZVector3.h"

// Face codes of mesh faces in rays, hits and kd-tree items.
constexpr uint32_t kZFaceTriangleBit = 0x80000000u;
constexpr uint32_t kZFaceSecondHalfBit = 0x40000000u;
constexpr uint32_t kZFaceIndexMask = 0x3FFFFFFFu;

// Culling modes of a ray: 1 none, 3 back faces only, anything else front faces only.
constexpr int32_t kZCullNone = 1;
constexpr int32_t kZCullFront = 2;
constexpr int32_t kZCullBack = 3;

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
  // Origin, direction (as given) and interval, nothing left yet, front faces culled:
  // the start of a geometry query.
  void Set(const CZVector3& origin, const CZVector3& direction, float fTMin, float fTMax);
} SZRay;

typedef struct tagSZRayHit {
  uint32_t m_nObject;
  uint32_t m_nFace;
  float m_fU;
  float m_fV;
  int32_t m_nReserved;
  int32_t m_nExtra[2];
} SZRayHit;
