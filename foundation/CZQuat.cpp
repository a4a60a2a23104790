/*
 * Does the rotation arithmetic on quaternions stored as w, x, y, z. Products are computed in
 * double precision, rounded to float and normalised, and the interpolation routines build on them.
 * Inverses are taken as conjugates, and the matrix and vector conversions do not divide by the
 * length, so operands are expected to be of unit length. Since q and -q are the same rotation,
 * interpolation and ordering handle the sign explicitly, whereas the equality tests do not.
 */
#include "CZQuat.h"

#include <algorithm>
#include <cmath>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZVector3.h"

namespace {

// Rounding can leave w slightly above 1, where acos would return NaN. A NaN input comes out as -1,
// because std::max keeps its first argument when the comparison fails.
double Clamp1(double v) {
  return std::min(1.0, std::max(-1.0, v));
}

// Used in pairs with SumSquared: the distance exceeds the sum exactly when the dot product of a
// and b is negative, that is when -b is nearer to a than b is.
double DistanceSquared(const CZQuat& a, const CZQuat& b) {
  double w = static_cast<double>(a.m_fW) - b.m_fW, x = static_cast<double>(a.m_fX) - b.m_fX;
  double y = static_cast<double>(a.m_fY) - b.m_fY, z = static_cast<double>(a.m_fZ) - b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

double SumSquared(const CZQuat& a, const CZQuat& b) {
  double w = static_cast<double>(a.m_fW) + b.m_fW, x = static_cast<double>(a.m_fX) + b.m_fX;
  double y = static_cast<double>(a.m_fY) + b.m_fY, z = static_cast<double>(a.m_fZ) + b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

// Sets q from a double product and normalises it.
void StoreProduct(CZQuat& q, const double p[4]) {
  // The product is complete in p before q is written, so q may also be one of the factors, as in
  // Multiply and PreMultiply.
  q.Set(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
        static_cast<float>(p[3]));
  q.Normalize();
}

void Product(const CZQuat& a, const CZQuat& b, double out[4]) {
  ZQuatProduct(a.m_fW, a.m_fX, a.m_fY, a.m_fZ, b.m_fW, b.m_fX, b.m_fY, b.m_fZ, out);
}

// a b* without normalising.
void ProductInverse(const CZQuat& a, const CZQuat& b, double out[4]) {
  // The conjugate equals the inverse only for a unit b; nothing here divides by its squared
  // length.
  ZQuatProduct(a.m_fW, a.m_fX, a.m_fY, a.m_fZ, b.m_fW, -b.m_fX, -b.m_fY, -b.m_fZ, out);
}

// Both comparers return 0 when neither value is greater, which includes a NaN on either side.
int CompareReversed(float a, float b) {
  return a > b ? -1 : (a < b ? 1 : 0);
}
int CompareNormal(float a, float b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

}  // namespace

// As a rotation, the product applies the second factor first. The order matters: (0, 1, 0, 0)
// times (0, 0, 1, 0) gives z = 1, and swapping them gives z = -1.
void ZQuatProduct(double w1, double x1, double y1, double z1, double w2, double x2, double y2, double z2,
                  double out[4]) {
  double w = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2;
  double x = w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2;
  double y = w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2;
  double z = w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2;
  out[0] = w;
  out[1] = x;
  out[2] = y;
  out[3] = z;
}

void CZQuat::Normalize() {
  double w = m_fW, x = m_fX, y = m_fY, z = m_fZ;
  double s = w * w + x * x + y * y + z * z;
  // Small drift is left alone: a length of 1.000004 has a square of about 1.000008 and is not
  // rescaled. A zero quaternion has no direction to keep and becomes the identity.
  if (std::fabs(s - 1.0) >= 1e-5) {
    if (s == 0.0) {
      SetIdentity();
    } else {
      double dLen = std::sqrt(s);
      Set(static_cast<float>(w / dLen), static_cast<float>(x / dLen), static_cast<float>(y / dLen),
          static_cast<float>(z / dLen));
    }
  }
  // Written so that a NaN stays NaN instead of reading as -1.
  m_fW = m_fW > 1.0f ? 1.0f : (m_fW < -1.0f ? -1.0f : m_fW);
}

void CZQuat::Multiply(const CZQuat& q) {
  SetProduct(*this, q);
}

void CZQuat::PreMultiply(const CZQuat& q) {
  SetProduct(q, *this);
}

void CZQuat::SetProduct(const CZQuat& a, const CZQuat& b) {
  double p[4];
  Product(a, b, p);
  StoreProduct(*this, p);
}

void CZQuat::MultiplyInverse(const CZQuat& q) {
  SetProductInverse(*this, q);
}

void CZQuat::SetProductInverse(const CZQuat& q, const CZQuat& r) {
  double p[4];
  ProductInverse(q, r, p);
  StoreProduct(*this, p);
}

// The overloads taking a CZOri read m_Quat directly and do not refresh it. The caller must have
// made that quaternion current, for instance with UpdateQuat, or the product uses an outdated
// rotation.
void CZQuat::Multiply(const CZOri& q) {
  Multiply(q.m_Quat);
}

void CZQuat::PreMultiply(const CZOri& q) {
  PreMultiply(q.m_Quat);
}

void CZQuat::MultiplyInverse(const CZOri& q) {
  MultiplyInverse(q.m_Quat);
}

// Compares components, not rotations: q and -q are unequal here and in EqualsWithin.
bool CZQuat::Equals(const CZQuat& other) const {
  return m_fW == other.m_fW && m_fX == other.m_fX && m_fY == other.m_fY && m_fZ == other.m_fZ;
}

bool CZQuat::EqualsWithin(const CZQuat& other, float fTolerance) const {
  if (fTolerance == 0.0f) return Equals(other);
  return std::fabs(m_fW - other.m_fW) <= fTolerance && std::fabs(m_fX - other.m_fX) <= fTolerance &&
         std::fabs(m_fY - other.m_fY) <= fTolerance && std::fabs(m_fZ - other.m_fZ) <= fTolerance;
}

int CZQuat::Compare(const CZQuat& other) const {
  const float a[4] = {m_fW, m_fX, m_fY, m_fZ};
  const float b[4] = {other.m_fW, other.m_fX, other.m_fY, other.m_fZ};
  // One component with the same strict sign in both is enough to compare signed values. Without
  // one, magnitudes are compared, so q and -q tie: (0.8, 0.6, 0, 0) against (-0.8, -0.6, 0, 0)
  // returns 0.
  bool bSameSign = false;
  for (int i = 0; i < 4; ++i)
    if ((a[i] > 0.0f && b[i] > 0.0f) || (a[i] < 0.0f && b[i] < 0.0f)) bSameSign = true;
  float fa[4], fb[4];
  for (int i = 0; i < 4; ++i) {
    fa[i] = bSameSign ? a[i] : std::fabs(a[i]);
    fb[i] = bSameSign ? b[i] : std::fabs(b[i]);
  }
  // A larger w sorts first; then x, y, z in their plain order.
  int n = CompareReversed(fa[0], fb[0]);
  for (int i = 1; i < 4 && n == 0; ++i) n = CompareNormal(fa[i], fb[i]);
  return n;
}

// The axis may have any non-zero length, because s divides it out. Axis (0, 0, 2) with angle pi
// gives s = 1/2 and the result (0, 0, 0, 1). A zero axis gives the identity whatever the angle.
void CZQuat::SetAxisAngleXYZ(float ax, float ay, float az, float fAngle) {
  double x = ax, y = ay, z = az;
  double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0.0) {
    SetIdentity();
    return;
  }
  double dHalf = static_cast<double>(fAngle) / 2.0;
  double s = std::sin(dHalf) / n;
  Set(static_cast<float>(std::cos(dHalf)), static_cast<float>(x * s), static_cast<float>(y * s),
      static_cast<float>(z * s));
}

void CZQuat::SetAxisAngle(const CZVector3& axis, float fAngle) {
  SetAxisAngleXYZ(axis.m_fXYZ[0], axis.m_fXYZ[1], axis.m_fXYZ[2], fAngle);
}

void CZQuat::GetAxisAngle(CZVector3& axis, float& fAngle) const {
  // The angle lies in [0, 2 pi] and is not reduced to the shorter turn: w = -0.5 gives 4 pi / 3.
  // When the vector part is zero, the axis returned is zero too.
  fAngle = static_cast<float>(2.0 * std::acos(Clamp1(m_fW)));
  double x = m_fX, y = m_fY, z = m_fZ;
  double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0.0)
    axis.SetZero();
  else
    axis.Set(static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n));
}

// Multiplies out the half-angle quaternions in the order z, y, x, so the turn about x is applied
// first, matching the matrix Rz Ry Rx.
void CZQuat::SetEuler(float x, float y, float z) {
  double hx = x / 2.0, hy = y / 2.0, hz = z / 2.0;
  double cx = std::cos(hx), sx = std::sin(hx);
  double cy = std::cos(hy), sy = std::sin(hy);
  double cz = std::cos(hz), sz = std::sin(hz);
  Set(static_cast<float>(cz * cy * cx + sz * sy * sx), static_cast<float>(cz * cy * sx - sz * sy * cx),
      static_cast<float>(cz * sy * cx + sz * cy * sx), static_cast<float>(sz * cy * cx - cz * sy * sx));
  Normalize();
}

void CZQuat::SetEuler(const CZVector3& angles) {
  SetEuler(angles.m_fXYZ[0], angles.m_fXYZ[1], angles.m_fXYZ[2]);
}

void CZQuat::SetMatrix(const CZMatrix3& m) {
  double m00 = m.m_fM[0][0], m01 = m.m_fM[0][1], m02 = m.m_fM[0][2];
  double m10 = m.m_fM[1][0], m11 = m.m_fM[1][1], m12 = m.m_fM[1][2];
  double m20 = m.m_fM[2][0], m21 = m.m_fM[2][1], m22 = m.m_fM[2][2];
  double dTrace = m00 + m11 + m22;
  int nBranch = 3;  // 0, 1, 2: the diagonal element; 3: the trace
  // Picks the largest of the four components to divide by, which keeps the divisor well away from
  // zero. A half turn about z has the diagonal (-1, -1, 1) and trace -1: m22 wins, dR2 is 4 and z
  // is 1, whereas the trace branch would have a zero root.
  if (m22 > m11 && m22 > m00 && m22 > dTrace)
    nBranch = 2;
  else if (m11 > m00 && m11 > dTrace)
    nBranch = 1;
  else if (m00 > dTrace)
    nBranch = 0;
  double dR2 = nBranch == 0   ? m00 - m11 - m22 + 1.0
               : nBranch == 1 ? m11 - m00 - m22 + 1.0
               : nBranch == 2 ? m22 - m00 - m11 + 1.0
                              : dTrace + 1.0;
  // Only a matrix that is no rotation (or holds NaNs) gets here without a
  // positive root; it maps to the identity instead of dividing by zero.
  if (!(dR2 > 0.0)) {
    SetIdentity();
    return;
  }
  // For a rotation, r is twice the chosen component and d four times it. Sums and differences of
  // mirrored elements are four times a product of two components, for example m01 + m10 = 4xy, so
  // dividing by d leaves the other component.
  double r = std::sqrt(dR2), d = 2.0 * r;
  double w, x, y, z;
  switch (nBranch) {
    case 0:
      x = r / 2.0;
      w = (m21 - m12) / d;
      y = (m01 + m10) / d;
      z = (m20 + m02) / d;
      break;
    case 1:
      y = r / 2.0;
      w = (m02 - m20) / d;
      x = (m01 + m10) / d;
      z = (m12 + m21) / d;
      break;
    case 2:
      z = r / 2.0;
      w = (m10 - m01) / d;
      x = (m02 + m20) / d;
      y = (m12 + m21) / d;
      break;
    default:
      w = r / 2.0;
      x = (m21 - m12) / d;
      y = (m02 - m20) / d;
      z = (m10 - m01) / d;
      break;
  }
  Set(static_cast<float>(w), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  Normalize();
}

// Holds for a unit quaternion only, as no length is divided out: (0, 0, 0, 1) gives the diagonal
// (-1, -1, 1).
void CZQuat::GetMatrix(CZMatrix3& out) const {
  float w = m_fW, x = m_fX, y = m_fY, z = m_fZ;
  out.m_fM[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  out.m_fM[0][1] = 2.0f * x * y - 2.0f * w * z;
  out.m_fM[0][2] = 2.0f * x * z + 2.0f * w * y;
  out.m_fM[1][0] = 2.0f * x * y + 2.0f * w * z;
  out.m_fM[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  out.m_fM[1][2] = 2.0f * y * z - 2.0f * w * x;
  out.m_fM[2][0] = 2.0f * x * z - 2.0f * w * y;
  out.m_fM[2][1] = 2.0f * y * z + 2.0f * w * x;
  out.m_fM[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// Computes q v q* in two steps and omits the scalar part of the second, which is zero. The length
// of q is not divided out, so a quaternion of length 2 would scale v by 4.
void CZQuat::RotateVector(const CZVector3& v, CZVector3& out) const {
  float w = m_fW, x = m_fX, y = m_fY, z = m_fZ;
  float vx = v.m_fXYZ[0], vy = v.m_fXYZ[1], vz = v.m_fXYZ[2];
  // t = q (0, v)
  float tw = -x * vx - y * vy - z * vz;
  float tx = w * vx + y * vz - z * vy;
  float ty = w * vy - x * vz + z * vx;
  float tz = w * vz + x * vy - y * vx;
  // t q*
  out.Set(-tw * x + tx * w - ty * z + tz * y, -tw * y + tx * z + ty * w - tz * x,
          -tw * z - tx * y + ty * x + tz * w);
}

void CZQuat::RotateVectorInPlace(CZVector3& v) const {
  RotateVector(CZVector3(v), v);
}

void CZQuat::SetPower(const CZQuat& q, float t) {
  double x = q.m_fX, y = q.m_fY, z = q.m_fZ;
  double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0.0) {
    SetIdentity();
    return;
  }
  // Scales the half angle and keeps the axis: a quarter turn with t = 0.5 becomes an eighth turn,
  // and t = -1 gives the inverse. A negative w is not flipped, so the power then follows the
  // longer turn.
  double h = std::acos(Clamp1(q.m_fW)) * t;
  double s = std::sin(h) / n;
  Set(static_cast<float>(std::cos(h)), static_cast<float>(x * s), static_cast<float>(y * s),
      static_cast<float>(z * s));
}

// Takes the vector part as axis times half angle and ignores w, which undoes SetLog for a unit
// quaternion.
void CZQuat::SetExp(const CZQuat& q) {
  double x = q.m_fX, y = q.m_fY, z = q.m_fZ;
  double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0.0) {
    SetIdentity();
    return;
  }
  double s = std::sin(n) / n;
  Set(static_cast<float>(std::cos(n)), static_cast<float>(x * s), static_cast<float>(y * s),
      static_cast<float>(z * s));
}

void CZQuat::SetLog(const CZQuat& q) {
  double x = q.m_fX, y = q.m_fY, z = q.m_fZ;
  double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0.0) {
    Set(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  // The result's vector part has the half angle as its length: (0, 0, 0, 1) gives z = pi / 2. The
  // zero case above returns all zeros rather than the identity, since that is the logarithm of no
  // rotation.
  double s = std::atan2(n, Clamp1(q.m_fW)) / n;
  Set(0.0f, static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s));
}

void CZQuat::SetSlerp(const CZQuat& q0In, const CZQuat& q1In, float t, bool bShortest) {
  // Copies let this object be one of the inputs, and q1 may change sign below.
  const CZQuat q0 = q0In;
  CZQuat q1 = q1In;
  if (bShortest && DistanceSquared(q0, q1) > SumSquared(q0, q1))
    q1.Set(-q1.m_fW, -q1.m_fX, -q1.m_fY, -q1.m_fZ);
  double r[4];
  // r is the rotation from q0 to q1, and for unit inputs r[0] is their dot product, the cosine of
  // the angle between them.
  ProductInverse(q1, q0, r);
  r[0] = Clamp1(r[0]);
  double dTheta = std::acos(r[0]);
  double s = std::sin(dTheta);
  // A tiny sine would make the division below unstable, so such ends are blended linearly and
  // renormalised. With bShortest these are nearly equal ends; without it they may also be nearly
  // opposite.
  if (s >= 9.999999747378752e-6) {
    double dScale = std::sin(t * dTheta) / s;
    CZQuat step(static_cast<float>(std::cos(t * dTheta)), static_cast<float>(r[1] * dScale),
                static_cast<float>(r[2] * dScale), static_cast<float>(r[3] * dScale));
    // The step is r with its angle scaled by t, applied after q0: t = 0 leaves q0 and t = 1
    // reaches q1.
    SetProduct(step, q0);
  } else {
    double u = 1.0 - t;
    Set(static_cast<float>(q0.m_fW * u + q1.m_fW * t), static_cast<float>(q0.m_fX * u + q1.m_fX * t),
        static_cast<float>(q0.m_fY * u + q1.m_fY * t), static_cast<float>(q0.m_fZ * u + q1.m_fZ * t));
    Normalize();
  }
}

void CZQuat::SetSquad(const CZQuat& q0, const CZQuat& a, const CZQuat& b, const CZQuat& q1, float t) {
  CZQuat m1, m2, p, q;
  m1.SetSlerp(q0, q1, 0.5f, true);
  m2.SetSlerp(a, b, 0.5f, true);
  p.SetSlerp(q0, q1, t, true);
  q.SetSlerp(a, b, t, true);
  // The sign is decided at the midpoints rather than at t, so it stays the same along the whole
  // segment and the curve does not jump.
  if (DistanceSquared(m1, m2) > SumSquared(m1, m2)) q.Set(-q.m_fW, -q.m_fX, -q.m_fY, -q.m_fZ);
  // The weight is 0 at t = 0 and t = 1 and peaks at 0.5 for t = 0.5, so the curve meets q0 and q1
  // as rotations and is only drawn towards a and b between them. Passing false keeps the sign
  // chosen above.
  SetSlerp(p, q, 2.0f * t * (1.0f - t), false);
}

int CZQuat::Write(CZOStream& stream) const {
  const float f[4] = {m_fW, m_fX, m_fY, m_fZ};
  for (float v : f) {
    int nResult = stream.WriteFloat(v);
    // Stops at the first failure; components written before it are not taken back.
    if (nResult != kZOk) return nResult;
  }
  return kZOk;
}

int CZQuat::Read(CZIStream& stream) {
  float f[4];
  int nResult = stream.ReadFloats(f);
  // Reading into a local array leaves this quaternion unchanged on failure. On success the values
  // are stored as read, without normalising.
  if (nResult != kZOk) return nResult;
  Set(f[0], f[1], f[2], f[3]);
  return kZOk;
}
