// Free scalar and direction helpers: relative comparison, angle differences
// and arcs, Bernstein weights, the ease curve, a direction sampler, axis codes.
#pragma once

#include <cstdlib>

class CZVector3;

// -1, 0 or 1: a relative difference for two values of one sign, else the plain difference.
int ZCompareRelative(double a, double b, double dTolerance);
// Signed difference to - from in radians, taking the shorter way across the wrap
// when the two have different signs.
float ZAngleDelta(float fFrom, float fTo);
// Whether the angle lies on the arc from fFrom to fTo (bounds may be negative).
bool ZIsAngleBetween(float fAngle, float fFrom, float fTo);
// The four cubic Bernstein weights at t.
void ZCubicBernstein(float t, float& b0, float& b1, float& b2, float& b3);
float ZEaseCurve(float t);
// A direction around +Z within the cap of cosine fCosMin, from two numbers in [0, 1].
void ZSampleSphericalCap(float fCosMin, float u, float v, CZVector3& out);
// The unit vector of an axis code 0..5; other codes leave out unchanged.
void ZAxisVector(int nAxis, CZVector3& out);
// One Gram-Schmidt step: appends the candidate's normalised remainder to the
// basis (room for 3) unless the basis is full or the remainder vanishes.
bool ZAppendOrthonormal(const CZVector3& candidate, CZVector3* pBasis, int& nCount);

// The C library generator as a number in [0, 1]: every use of rand() goes
// through here, so that the division is the same wherever RAND_MAX differs.
inline float ZRandUnit() {
  return static_cast<float>(rand()) / static_cast<float>(RAND_MAX);
}
