// Ray and hit records shared by picking, the kd-tree and the ray tracer.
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
  CZVector3 m_Reciprocal;  // per-axis 1 / direction
  float m_fLength;         // length of the direction
  float m_fTMin;
  float m_fTMax;
  float m_fNearest;  // nearest distance found so far; starts at m_fTMax
  int32_t m_nLeaveObject;
  int32_t m_nLeaveFace;
  int32_t m_nCullMode;

  // Origin and direction with the derived fields filled; no object or face left,
  // front faces only.
  void Set(const CZVector3& origin, const CZVector3& direction, float fTMin, float fTMax) {
    m_Origin = origin;
    m_Direction = direction;
    for (int i = 0; i < 3; ++i) m_Reciprocal.m_fXYZ[i] = 1.0f / direction.m_fXYZ[i];
    m_fLength = direction.Length();
    m_fTMin = fTMin;
    m_fTMax = fTMax;
    m_fNearest = fTMax;
    m_nLeaveObject = -1;
    m_nLeaveFace = -1;
    m_nCullMode = kZCullFront;
  }
} SZRay;

typedef struct tagSZRayHit {
  uint32_t m_nObject;
  uint32_t m_nFace;
  float m_fU;
  float m_fV;
  int32_t m_nReserved;
  int32_t m_nExtra[2];
} SZRayHit;
