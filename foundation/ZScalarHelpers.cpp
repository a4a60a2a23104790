#include "ZScalarHelpers.h"

#include <algorithm>
#include <cmath>

#include "CZVector3.h"

namespace {

constexpr double kTwoPiF = 6.2831855f;  // the float 2 pi the angle helpers wrap by

}  // namespace

int ZCompareRelative(double a, double b, double dTolerance) {
  double d;
  if (a > 0.0 && b > 0.0)
    d = a / b - 1.0;
  else if (a < 0.0 && b < 0.0)
    d = b / a - 1.0;
  else
    d = a - b;
  if (d >= dTolerance) return 1;
  if (d <= -dTolerance) return -1;
  return 0;
}

float ZAngleDelta(float fFrom, float fTo) {
  double from = fFrom, to = fTo;
  double r = to - from;
  if ((from >= 0.0 && to >= 0.0) || (from <= 0.0 && to <= 0.0)) return static_cast<float>(r);
  if (from > 0.0) {  // and to < 0
    double d = to + kTwoPiF - from;
    return static_cast<float>(std::fabs(r) > std::fabs(d) ? d : r);
  }
  double d = to - (from + kTwoPiF);  // from <= 0 < to
  return static_cast<float>(std::fabs(r) < std::fabs(d) ? r : d);
}

bool ZIsAngleBetween(float a, float fFrom, float fTo) {
  if (fFrom >= 0.0f && fTo >= 0.0f) {
    if (fFrom <= fTo) return fFrom <= a && a <= fTo;
    return a < 0.0f || a >= fFrom || a <= fTo;  // the arc passes 0
  }
  if (fFrom <= 0.0f && fTo <= 0.0f) {
    if (fFrom <= fTo) return fFrom <= a && a <= fTo;
    return a > 0.0f || a >= fFrom || a <= fTo;
  }
  if (fFrom < 0.0f) return fFrom <= a && a <= fTo;  // from < 0 < to
  return a >= 0.0f ? a >= fFrom : a <= fTo;         // from > 0 > to
}

void ZCubicBernstein(float t, float& b0, float& b1, float& b2, float& b3) {
  double dT = t, dU = 1.0 - dT;
  b0 = static_cast<float>(dU * dU * dU);
  b1 = static_cast<float>(3.0 * dT * dU * dU);
  b2 = static_cast<float>(3.0 * dT * dT * dU);
  b3 = static_cast<float>(dT * dT * dT);
}

float ZEaseCurve(float t) {
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  const double kPi = 3.141592653589793, kHalfPi = 1.5707963267948966;
  double dT = t;
  return static_cast<float>(0.3 * (std::sin(kPi * dT - kHalfPi) + 1.0) / 2.0 +
                            0.7 / (1.0 + std::exp(6.0 - 12.0 * dT)));
}

void ZSampleSphericalCap(float fCosMin, float u, float v, CZVector3& out) {
  const float kTwoPi = 6.2831855f;
  float z = fCosMin + (1.0f - fCosMin) * v;
  float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  out.Set(r * std::cos(kTwoPi * u), r * std::sin(kTwoPi * u), z);
}

void ZAxisVector(int nAxis, CZVector3& out) {
  switch (nAxis) {
    case kZAxisPosX:
      out.Set(1.0f, 0.0f, 0.0f);
      break;
    case kZAxisPosY:
      out.Set(0.0f, 1.0f, 0.0f);
      break;
    case kZAxisPosZ:
      out.Set(0.0f, 0.0f, 1.0f);
      break;
    case kZAxisNegX:
      out.Set(-1.0f, 0.0f, 0.0f);
      break;
    case kZAxisNegY:
      out.Set(0.0f, -1.0f, 0.0f);
      break;
    case kZAxisNegZ:
      out.Set(0.0f, 0.0f, -1.0f);
      break;
    default:
      break;
  }
}

bool ZAppendOrthonormal(const CZVector3& candidate, CZVector3* pBasis, int& nCount) {
  // A basis holds at most 3 vectors; a count outside 0..2 has no room left.
  if (nCount < 0 || nCount >= 3 || pBasis == nullptr) return false;
  CZVector3 unit = candidate;
  unit.Normalize();
  CZVector3 c = unit;
  for (int i = 0; i < nCount; ++i) c -= pBasis[i] * unit.Dot(pBasis[i]);
  int nLargest = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(c.m_fXYZ[i]) > std::fabs(c.m_fXYZ[nLargest])) nLargest = i;
  if (std::fabs(c.m_fXYZ[nLargest]) < 1e-5f) return false;
  c.Normalize();
  pBasis[nCount++] = c;
  return true;
}
