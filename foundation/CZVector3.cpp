/*
 * Supplies the three-float vector operations behind directions, distances, angles, matrix products
 * and streaming. Most measurements go through Dot3, which sums in double, while cross and matrix
 * products are computed in float. Normalising is split in two: a file-local step that only
 * rescales, and the public method that also clamps, and GetPerpendicular uses both. Methods that
 * overwrite this vector from other vectors read their inputs first, so an operand may be the
 * vector itself.
 */
#include "CZVector3.h"

#include <algorithm>
#include <cmath>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZMatrix4.h"
#include "CZOStream.h"

namespace {

double Dot3(const float* a, const float* b) {
  return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] +
         static_cast<double>(a[2]) * b[2];
}

// Rounds to the nearest multiple of dStep, halves away from zero: with step 0.5, 1.3 gives 1.5 and
// -0.25 gives -0.5. ZRoundToLong differs, as it rounds halves up. The step must be positive.
double SnapComponent(double v, double dStep) {
  return v > 0.0 ? dStep * std::trunc(v / dStep + 0.5) : dStep * std::trunc(v / dStep - 0.5);
}

// Rescales only when the squared length is off 1 by 1e-5 or more, without clamping.
void NormalizeLoose(CZVector3& v) {
  double dLen2 = Dot3(v.m_fXYZ, v.m_fXYZ);
  // A nearly unit vector is left as it is, so repeated calls do not keep altering it. A zero
  // vector also stays as it is, whereas CZVector2::Normalize turns it into (1, 0).
  if (std::fabs(dLen2 - 1.0) >= 1e-5 && dLen2 > 0.0) {
    double dLen = std::sqrt(dLen2);
    for (float& f : v.m_fXYZ) f = static_cast<float>(f / dLen);
  }
}

}  // namespace

float CZVector3::LengthSquared() const {
  return static_cast<float>(Dot3(m_fXYZ, m_fXYZ));
}

float CZVector3::Length() const {
  return static_cast<float>(std::sqrt(Dot3(m_fXYZ, m_fXYZ)));
}

void CZVector3::SetCross(const CZVector3& a, const CZVector3& b) {
  float x = a.m_fXYZ[1] * b.m_fXYZ[2] - a.m_fXYZ[2] * b.m_fXYZ[1];
  float y = a.m_fXYZ[2] * b.m_fXYZ[0] - a.m_fXYZ[0] * b.m_fXYZ[2];
  float z = a.m_fXYZ[0] * b.m_fXYZ[1] - a.m_fXYZ[1] * b.m_fXYZ[0];
  Set(x, y, z);
}

// The clamp matters because the rescale tolerates small excesses: (1.000004, 0, 0) has a squared
// length within 1e-5 of 1 and is not rescaled, yet must not leave with a component above 1.
void CZVector3::Normalize() {
  NormalizeLoose(*this);
  // Written so that a NaN component stays NaN instead of reading as -1.
  for (float& f : m_fXYZ) f = f > 1.0f ? 1.0f : (f < -1.0f ? -1.0f : f);
}

CZVector3& CZVector3::SetLength(float fLength) {
  double dLen = std::sqrt(Dot3(m_fXYZ, m_fXYZ));
  // A zero vector has no direction to scale and stays zero. A negative length acts like its
  // absolute value, so the direction does not flip.
  if (dLen != 0.0) {
    double dScale = std::fabs(static_cast<double>(fLength)) / dLen;
    for (float& f : m_fXYZ) f = static_cast<float>(f * dScale);
  }
  return *this;
}

bool CZVector3::IsNearlyZero(float fTolerance) const {
  return std::fabs(m_fXYZ[0]) < fTolerance && std::fabs(m_fXYZ[1]) < fTolerance &&
         std::fabs(m_fXYZ[2]) < fTolerance;
}

bool CZVector3::IsNearlyEqual(const CZVector3& other, float fTolerance) const {
  for (int i = 0; i < 3; ++i) {
    float d = m_fXYZ[i] - other.m_fXYZ[i];
    // Both bounds are strict, so a tolerance of 0 rejects even identical vectors. A NaN difference
    // fails the test too.
    if (!(-fTolerance < d && d < fTolerance)) return false;
  }
  return true;
}

bool CZVector3::IsRelativelyEqual(const CZVector3& other, float fTolerance) const {
  // Written without a division by |this|^2 so that a zero vector equals only itself.
  double dLen2 = Dot3(m_fXYZ, m_fXYZ);
  double dTol2 = static_cast<double>(fTolerance) * fTolerance;
  for (int i = 0; i < 3; ++i) {
    double d = static_cast<double>(m_fXYZ[i]) - other.m_fXYZ[i];
    if (dLen2 == 0.0) {
      if (d != 0.0) return false;
    } else if (!(d * d / dLen2 < dTol2)) {
      return false;
    }
  }
  return true;
}

// Orders by squared length, kept in double so that close lengths are not merged by rounding to
// float. Different vectors of the same length give 0.
int CZVector3::Compare(const CZVector3& other) const {
  if (*this == other) return 0;
  double dMine = Dot3(m_fXYZ, m_fXYZ), dOther = Dot3(other.m_fXYZ, other.m_fXYZ);
  if (dOther > dMine) return -1;
  if (dOther < dMine) return 1;
  return 0;
}

float CZVector3::DistanceSquaredTo(const CZVector3& p) const {
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    double c = static_cast<double>(m_fXYZ[i]) - p.m_fXYZ[i];
    d += c * c;
  }
  return static_cast<float>(d);
}

// Sums again instead of taking the root of DistanceSquaredTo, whose float result could overflow
// although the distance itself fits: 1e30 squared is 1e60.
float CZVector3::DistanceTo(const CZVector3& p) const {
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    double c = static_cast<double>(m_fXYZ[i]) - p.m_fXYZ[i];
    d += c * c;
  }
  return static_cast<float>(std::sqrt(d));
}

void CZVector3::SnapToGrid(float fStep) {
  for (float& f : m_fXYZ) f = static_cast<float>(SnapComponent(f, fStep));
}

// Returns 0 to 2 for a positive x, y or z axis and 3 to 5 for the negative ones. Ties go to the
// earlier axis: (1, -4, 4) picks y and gives 4. A zero vector gives 0.
int CZVector3::GetDominantAxis() const {
  int nAxis = std::fabs(m_fXYZ[0]) >= std::fabs(m_fXYZ[1]) ? 0 : 1;
  if (std::fabs(m_fXYZ[2]) > std::fabs(m_fXYZ[nAxis])) nAxis = 2;
  return m_fXYZ[nAxis] < 0.0f ? nAxis + 3 : nAxis;
}

float CZVector3::GetAngle(const CZVector3& b) const {
  double g = std::sqrt(Dot3(m_fXYZ, m_fXYZ)) * std::sqrt(Dot3(b.m_fXYZ, b.m_fXYZ));
  if (g == 0.0) return 0.0f;
  double d = Dot3(m_fXYZ, b.m_fXYZ);
  // Rounding can make |d| slightly larger than g. Dividing by the larger of the two keeps the
  // quotient within -1 to 1, where acos is defined.
  return static_cast<float>(std::acos(d / std::max(std::fabs(d), g)));
}

// Yields radians from the sine and cosine, positive when the cross product points to the side of
// reference. From x to y with reference (0, 0, 1) the result is pi/2, and with (0, 0, -1) it is
// -pi/2.
float CZVector3::GetSignedAngle(const CZVector3& b, const CZVector3& reference) const {
  double g = static_cast<double>(Length()) * static_cast<double>(b.Length());
  // A zero vector has no direction: answer 0 rather than divide by zero.
  if (g == 0.0) return 0.0f;
  double c = std::min(1.0, std::max(-1.0, Dot3(m_fXYZ, b.m_fXYZ) / g));
  CZVector3 cross;
  cross.SetCross(*this, b);
  double s = std::sqrt(Dot3(cross.m_fXYZ, cross.m_fXYZ)) / g;
  // Nearly parallel vectors have a cross product too short to give a dependable side, so the sine
  // stays positive and the result is close to 0 or pi.
  if (s >= 1e-6) {
    double m = Dot3(cross.m_fXYZ, reference.m_fXYZ);
    if (m == 0.0) return 0.0f;
    if (m < 0.0) s = -s;
  }
  return static_cast<float>(std::atan2(s, c));
}

// Removes from v its part along this vector and returns the rest at unit length. With this = (0,
// 0, 1) and v = (3, 0, 4), w is (0.6, 0, 0.8), d is 0.8, and the remainder (0.6, 0, 0) becomes (1,
// 0, 0).
void CZVector3::GetPerpendicular(const CZVector3& v, CZVector3& out) const {
  CZVector3 n = *this, w = v;
  NormalizeLoose(n);
  NormalizeLoose(w);
  double d = Dot3(w.m_fXYZ, n.m_fXYZ);
  if (std::fabs(d) < 1e-5) {
    out = w;
  } else if (std::fabs(d - 1.0) < 1e-5) {
    out.SetZero();
  } else {
    for (int i = 0; i < 3; ++i) out.m_fXYZ[i] = static_cast<float>(w.m_fXYZ[i] - n.m_fXYZ[i] * d);
    out.Normalize();
  }
}

// Coplanar vectors give a product of 0 and so answer false.
bool CZVector3::IsTripleProductPositive(const CZVector3& b, const CZVector3& c) const {
  CZVector3 cross;
  cross.SetCross(*this, b);
  return Dot3(cross.m_fXYZ, c.m_fXYZ) > 0.0;
}

// Multiplies by the rows of the upper 3x3 part, which undoes a row-vector rotation only while that
// part is orthonormal, since its transpose is then its inverse. Translation is not applied.
void CZVector3::SetInverseRotated(const CZMatrix4& m, const CZVector3& v) {
  float x = v.m_fXYZ[0], y = v.m_fXYZ[1], z = v.m_fXYZ[2];
  Set(m.m_fM[0][0] * x + m.m_fM[0][1] * y + m.m_fM[0][2] * z,
      m.m_fM[1][0] * x + m.m_fM[1][1] * y + m.m_fM[1][2] * z,
      m.m_fM[2][0] * x + m.m_fM[2][1] * y + m.m_fM[2][2] * z);
}

void CZVector3::InverseRotateInPlace(const CZMatrix4& m) {
  SetInverseRotated(m, *this);
}

// Takes the translation from the fourth column. The fourth row is not read, so there is no
// perspective divide.
void CZVector3::SetTransformedColumnMajor(const CZMatrix4& m, const CZVector3& p) {
  float x = p.m_fXYZ[0], y = p.m_fXYZ[1], z = p.m_fXYZ[2];
  Set(m.m_fM[0][0] * x + m.m_fM[0][1] * y + m.m_fM[0][2] * z + m.m_fM[0][3],
      m.m_fM[1][0] * x + m.m_fM[1][1] * y + m.m_fM[1][2] * z + m.m_fM[1][3],
      m.m_fM[2][0] * x + m.m_fM[2][1] * y + m.m_fM[2][2] * z + m.m_fM[2][3]);
}

// Stops at the first failure, which can leave earlier components in the stream. Read expects the
// same x, y, z order.
int CZVector3::Write(CZOStream& stream) const {
  for (float f : m_fXYZ) {
    int nResult = stream.WriteFloat(f);
    if (nResult != kZOk) return nResult;
  }
  return kZOk;
}

int CZVector3::Read(CZIStream& stream) {
  // Taken only once read whole, so a truncated record leaves the value alone.
  float f[3];
  int nResult = stream.ReadFloats(f);
  if (nResult != kZOk) return nResult;
  for (int i = 0; i < 3; ++i) m_fXYZ[i] = f[i];
  return kZOk;
}
