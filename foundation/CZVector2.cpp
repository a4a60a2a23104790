/*
 * Supplies the two-float vector operations that need more than a one-line operator: lengths,
 * comparisons, grid snapping, matrix products, an angular sector test and streaming. Lengths are
 * summed in double and narrowed at the end, so large components do not overflow while being
 * squared. The sector test builds on Cross, whose sign tells on which side of one direction
 * another lies.
 */
#include "CZVector2.h"

#include <cmath>

#include "CZIStream.h"
#include "CZMatrix2.h"
#include "CZMatrix3.h"
#include "CZOStream.h"

namespace {

// Rounds to the nearest multiple of dStep, halves going away from zero: with step 1, 2.5 gives 3
// and -2.5 gives -3. The step must be positive.
double SnapComponent(double v, double dStep) {
  return v > 0.0 ? dStep * std::trunc(v / dStep + 0.5) : dStep * std::trunc(v / dStep - 0.5);
}

}  // namespace

double CZVector2::Cross(const CZVector2& b) const {
  return static_cast<double>(m_fXY[0]) * b.m_fXY[1] - static_cast<double>(m_fXY[1]) * b.m_fXY[0];
}

float CZVector2::LengthSquared() const {
  double x = m_fXY[0], y = m_fXY[1];
  return static_cast<float>(x * x + y * y);
}

float CZVector2::Length() const {
  double x = m_fXY[0], y = m_fXY[1];
  return static_cast<float>(std::sqrt(x * x + y * y));
}

void CZVector2::Normalize() {
  double x = m_fXY[0], y = m_fXY[1];
  double dLen2 = x * x + y * y;
  if (std::fabs(dLen2 - 1.0) < 1e-5) return;
  if (dLen2 == 0.0) {
    Set(1.0f, 0.0f);
    return;
  }
  double dLen = std::sqrt(dLen2);
  Set(static_cast<float>(x / dLen), static_cast<float>(y / dLen));
}

CZVector2& CZVector2::SetLength(float fLength) {
  double x = m_fXY[0], y = m_fXY[1];
  double dLen = std::sqrt(x * x + y * y);
  if (dLen != 0.0) {
    // Taking the absolute value keeps the direction for a negative length: (3, 4) with -10 scales
    // by 2 to (6, 8).
    double dScale = std::fabs(static_cast<double>(fLength)) / dLen;
    Set(static_cast<float>(x * dScale), static_cast<float>(y * dScale));
  }
  return *this;
}

bool CZVector2::IsNearlyEqual(const CZVector2& other, float fTolerance) const {
  return std::fabs(m_fXY[0] - other.m_fXY[0]) < fTolerance &&
         std::fabs(m_fXY[1] - other.m_fXY[1]) < fTolerance;
}

bool CZVector2::IsRelativelyEqual(const CZVector2& other, float fTolerance) const {
  // Written as d^2 < tol^2 |this|^2 so that a zero vector needs no division: it
  // equals only itself.
  double dLen2 = static_cast<double>(m_fXY[0]) * m_fXY[0] + static_cast<double>(m_fXY[1]) * m_fXY[1];
  double dTol2 = static_cast<double>(fTolerance) * fTolerance;
  for (int i = 0; i < 2; ++i) {
    double d = static_cast<double>(m_fXY[i]) - other.m_fXY[i];
    if (dLen2 == 0.0) {
      if (d != 0.0) return false;
    } else if (!(d * d / dLen2 < dTol2)) {
      return false;
    }
  }
  return true;
}

// A result of 0 does not prove equality: (3, 4) and (5, 0) differ but both have squared length 25.
int CZVector2::Compare(const CZVector2& other) const {
  if (*this == other) return 0;
  float fMine = LengthSquared(), fOther = other.LengthSquared();
  if (fOther > fMine) return -1;
  if (fOther < fMine) return 1;
  return 0;
}

void CZVector2::SnapToGrid(float fStep) {
  for (float& f : m_fXY) f = static_cast<float>(SnapComponent(f, fStep));
}

void CZVector2::SetProduct(const CZMatrix2& m, const CZVector2& v) {
  // Both components are read before Set writes, so v may be this vector.
  float x = v.m_fXY[0], y = v.m_fXY[1];
  Set(m.m_f00 * x + m.m_f01 * y, m.m_f10 * x + m.m_f11 * y);
}

void CZVector2::SetTransformed(const CZVector2& p, const CZMatrix3& m) {
  float x = p.m_fXY[0], y = p.m_fXY[1];
  Set(x * m.m_fM[0][0] + y * m.m_fM[1][0] + m.m_fM[2][0], x * m.m_fM[0][1] + y * m.m_fM[1][1] + m.m_fM[2][1]);
}

int CZVector2::ClassifyInAngle(const CZVector2& a, const CZVector2& b) const {
  const CZVector2& s = *this;
  double e = a.Cross(b);
  double h = a.Cross(s);
  double g = s.Cross(b);
  double dAB = static_cast<double>(a.m_fXY[0]) * b.m_fXY[0] + static_cast<double>(a.m_fXY[1]) * b.m_fXY[1];
  if (e == 0.0 && dAB >= 0.0) return 2;
  if (h != 0.0) {
    // A positive e means a sweep below 180 degrees, where lying clockwise of a is enough to be
    // outside. Otherwise the sweep is 180 or more, and lying counterclockwise of a is enough to be
    // inside.
    if (e > 0.0 && h < 0.0) return 1;
    if (e <= 0.0 && h > 0.0) return 0;
  } else {
    double dAS = static_cast<double>(a.m_fXY[0]) * s.m_fXY[0] + static_cast<double>(a.m_fXY[1]) * s.m_fXY[1];
    if (dAS >= 0.0) return 2;
  }
  // Side a has not settled it, so side b decides. For a = (1, 0), b = (0, 1) and this = (1, 1), g
  // is 1: inside.
  if (g == 0.0) return 2;
  return g < 0.0 ? 1 : 0;
}

int CZVector2::Write(CZOStream& stream) const {
  for (float f : m_fXY) {
    int nResult = stream.WriteFloat(f);
    if (nResult != kZOk) return nResult;
  }
  return kZOk;
}

int CZVector2::Read(CZIStream& stream) {
  // Taken only once read whole, so a truncated record leaves the value alone.
  float f[2];
  int nResult = stream.ReadFloats(f);
  if (nResult != kZOk) return nResult;
  for (int i = 0; i < 2; ++i) m_fXY[i] = f[i];
  return kZOk;
}
