// What every mesh generator shares: the count clamps that keep a generated
// mesh at or below 10000 faces, the parameter store that raises the parameter
// stamp inside an access, and the angle and neighbour arithmetic of the rings.
#pragma once

#include <cmath>
#include <cstdint>

#include "CZMeshSurface.h"

// The face budget of generated meshes: 2 x segments x rows stays at or below it.
constexpr int32_t kZGeneratorFaceBudget = 10000;
constexpr double kZGeneratorTwoPi = 6.283185307179586;
constexpr double kZGeneratorPi = 3.141592653589793;

// A count set through a setter: below the minimum gives the minimum, else at
// most budget / (2 x the partner count). A partner below 1 counts as 1.
int32_t ZClampGeneratorCount(int32_t nValue, int32_t nMin, int32_t nPartner);

// Counts read from a stream get the setters' bounds: the partner first against
// the smallest count of the other, then the other against it, so that no count
// below its minimum reaches a division and the face budget holds.
void ZClampStoredCounts(int32_t& nCount, int32_t nMin, int32_t& nPartner, int32_t nPartnerMin);

// Stores a parameter of a generated geometry: nothing when frozen or equal (a
// NaN never equals), else the store is bracketed by a parameter access so that
// the next reading access regenerates.
template <class T>
void ZStoreGeneratorParam(CZGeometry* pGeometry, T& field, T value) {
  if (pGeometry->IsFrozen() || field == value) return;
  pGeometry->BeginAccess(kZAccessWriteParams);
  field = value;
  pGeometry->EndAccess();
}

// The angle of segment j of n: j times the float step, widened to double.
inline double ZSegmentAngle(int32_t j, int32_t n) {
  return static_cast<double>(static_cast<float>(j) * static_cast<float>(kZGeneratorTwoPi / n));
}

// The next segment around the ring of n.
inline int32_t ZNextSegment(int32_t j, int32_t n) {
  return static_cast<int32_t>(std::fmod(j + 1.0, static_cast<double>(n)));
}
