/*
 * Holds one rotation in three forms, quaternion, 3x3 matrix and Euler angles, and converts between
 * them on demand. A setter stores one form and marks the others stale, and the const Refresh
 * methods rebuild a stale form from a current one and clear its bit. When all three are stale, the
 * Euler angles are the source. Products are worked out on quaternions and mostly pass through
 * TakeQuat, which normalizes them. Euler angles can carry whole turns that the other two forms
 * cannot tell apart, so code that keeps or prefers current angles also keeps those turns.
 */
#include "CZOri.h"

#include <algorithm>
#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

constexpr double kPiF = 3.1415927f;     // the float pi of the mirrored Euler solution
constexpr double kTwoPiF = 6.2831855f;  // the float 2 pi of whole turns
constexpr double kTwoPi = 6.283185307179586;

// Rounding can push a sine or cosine slightly past 1, say to 1.0000001, where acos would return
// NaN.
double Clamp1(double v) {
  return std::min(1.0, std::max(-1.0, v));
}

// An angle near a whole turn also counts as zero: with a tolerance of 0.01, 6.28 passes because it
// lies about 0.003 below 2 pi. The bounds are exclusive, so a tolerance of 0 accepts nothing.
bool IsNearZeroAngle(float fAngle, float fTolerance) {
  double a = fAngle;
  return (-fTolerance < a && a < fTolerance) || (-fTolerance < a - kTwoPiF && a - kTwoPiF < fTolerance);
}

double DistanceSquared(const CZQuat& a, const CZQuat& b) {
  double w = static_cast<double>(a.m_fW) - b.m_fW, x = static_cast<double>(a.m_fX) - b.m_fX;
  double y = static_cast<double>(a.m_fY) - b.m_fY, z = static_cast<double>(a.m_fZ) - b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

// Equals the squared distance from a to -b. Since b and -b are the same rotation, comparing this
// with DistanceSquared tells which sign of b lies nearer to a.
double SumSquared(const CZQuat& a, const CZQuat& b) {
  double w = static_cast<double>(a.m_fW) + b.m_fW, x = static_cast<double>(a.m_fX) + b.m_fX;
  double y = static_cast<double>(a.m_fY) + b.m_fY, z = static_cast<double>(a.m_fZ) + b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

// For a unit quaternion the conjugate is the inverse.
CZQuat Conjugated(const CZQuat& q) {
  return CZQuat(q.m_fW, -q.m_fX, -q.m_fY, -q.m_fZ);
}

}  // namespace

// The product Rz * Ry * Rx for column vectors: the x turn acts first, then y, then z. With angles
// (0, 0, pi/2), column 0 becomes (0, 1, 0), so the x axis turns to y.
void ZEulerToMatrix(const CZVector3& angles, CZMatrix3& out) {
  double x = angles.m_fXYZ[0], y = angles.m_fXYZ[1], z = angles.m_fXYZ[2];
  double cx = std::cos(x), sx = std::sin(x);
  double cy = std::cos(y), sy = std::sin(y);
  double cz = std::cos(z), sz = std::sin(z);
  out.m_fM[0][0] = static_cast<float>(cy * cz);
  out.m_fM[0][1] = static_cast<float>(sx * sy * cz - cx * sz);
  out.m_fM[0][2] = static_cast<float>(cx * sy * cz + sx * sz);
  out.m_fM[1][0] = static_cast<float>(cy * sz);
  out.m_fM[1][1] = static_cast<float>(sx * sy * sz + cx * cz);
  out.m_fM[1][2] = static_cast<float>(cx * sy * sz - sx * cz);
  out.m_fM[2][0] = static_cast<float>(-sy);
  out.m_fM[2][1] = static_cast<float>(sx * cy);
  out.m_fM[2][2] = static_cast<float>(cx * cy);
}

// c is the cosine of y with the sign the caller has picked. Elements (2,1) and (2,2) are the sine
// and cosine of x times c, and (1,0) and (0,0) those of z times c, so dividing by c restores the
// signs atan2 needs. A negative c yields the mirrored solution, with x and z half a turn away.
void ZEulerFromMatrixNear(const CZMatrix3& m, double c, const CZVector3& previous, double& dX, double& dZ) {
  double m00 = m.m_fM[0][0], m01 = m.m_fM[0][1], m02 = m.m_fM[0][2];
  double m10 = m.m_fM[1][0], m11 = m.m_fM[1][1], m12 = m.m_fM[1][2];
  double m20 = m.m_fM[2][0], m21 = m.m_fM[2][1], m22 = m.m_fM[2][2];
  double px = previous.m_fXYZ[0], pz = previous.m_fXYZ[2];
  if (c != 0.0) {
    dX = std::atan2(Clamp1(m21 / c), Clamp1(m22 / c));
    dZ = std::atan2(Clamp1(m10 / c), Clamp1(m00 / c));
    return;
  }
  // Gimbal lock: only x - z (or x + z) is defined; keep the previous x, or
  // the previous z when x cannot be kept.
  double cpx = std::cos(px), spx = std::sin(px);
  double cpz = std::cos(pz), spz = std::sin(pz);
  if (cpx == 0.0) {
    dX = px;
    dZ = std::atan2(Clamp1(m11 / spx), Clamp1(m01 / spx));
  } else if (cpz != 0.0) {
    dX = px;
    // Here sin y is 1 or -1 and k is sin x * sin y. In m11 * cos x + k * m01 the sin z terms
    // cancel and cos z is left; k * cos z - m01 is then cos x * sin z. With a previous x of 0 this
    // reduces to cos z = m11 and sin z = -m01.
    double k = spx * -m20;
    double dCosZ = Clamp1(m11 * cpx + k * m01);
    double dSinZ = Clamp1((k * dCosZ - m01) / cpx);
    dZ = std::atan2(dSinZ, dCosZ);
  } else {
    dZ = pz;
    dX = std::atan2(Clamp1(m02 / spz), Clamp1(m12 / spz));
  }
}

// angles is input as well as output: what it holds on entry decides between the two Euler
// solutions of the same matrix. The one with the smaller sum of absolute differences wins, and a
// tie goes to the solution with y between -pi/2 and pi/2.
void ZMatrixToEuler(const CZMatrix3& m, CZVector3& angles) {
  const CZVector3 previous = angles;
  double sy = Clamp1(-static_cast<double>(m.m_fM[2][0]));
  double cy = Clamp1(std::sqrt(1.0 - sy * sy));
  double y = std::atan2(sy, cy);
  double ax, az, bx, bz;
  ZEulerFromMatrixNear(m, cy, previous, ax, az);
  double by = (y >= 0.0 ? kPiF : -kPiF) - y;
  ZEulerFromMatrixNear(m, -cy, previous, bx, bz);
  double px = previous.m_fXYZ[0], py = previous.m_fXYZ[1], pz = previous.m_fXYZ[2];
  double dA = std::fabs(ax - px) + std::fabs(y - py) + std::fabs(az - pz);
  double dB = std::fabs(bx - px) + std::fabs(by - py) + std::fabs(bz - pz);
  // For a turn of 2 about y and previous angles (0, 2, 0), the first solution is about (pi, 1.14,
  // pi) in size, with a distance near 7.1. The mirrored one is (0, 2, 0) with a distance near 0,
  // so it is taken.
  if (dB < dA)
    angles.Set(static_cast<float>(bx), static_cast<float>(by), static_cast<float>(bz));
  else
    angles.Set(static_cast<float>(ax), static_cast<float>(y), static_cast<float>(az));
}

// Quaternion and angles are both written directly, which leaves just the matrix to be rebuilt.
void CZOri::SetIdentity() {
  m_Quat.SetIdentity();
  m_Euler.SetZero();
  SetStaleBits(kMatrixStale);
}

// The angles are brought up to date first, because RefreshQuat and RefreshMatrix fall back on them
// once all forms are stale.
void CZOri::MarkAllStale() {
  UpdateEuler();
  SetStaleBits(kAllStale);
}

void CZOri::TakeQuat(const CZQuat& q) {
  m_Quat = q;
  // Normalizing after each product keeps rounding errors from building up over a chain of turns.
  m_Quat.Normalize();
  SetStaleBits(kMatrixStale | kEulerStale);
}

void CZOri::RefreshQuat() const {
  if (IsMatrixCurrent())
    m_Quat.SetMatrix(m_Matrix);
  else
    m_Quat.SetEuler(m_Euler);
  m_nFlags = static_cast<uint8_t>(m_nFlags & ~kQuatStale);
}

void CZOri::RefreshMatrix() const {
  if (IsQuatCurrent())
    m_Quat.GetMatrix(m_Matrix);
  else
    ZEulerToMatrix(m_Euler, m_Matrix);
  m_nFlags = static_cast<uint8_t>(m_nFlags & ~kMatrixStale);
}

// Goes through the matrix whichever form is current. The stale m_Euler still matters, as
// ZMatrixToEuler reads it as the previous angles, so marking it stale must not clear it.
void CZOri::RefreshEuler() const {
  UpdateMatrix();
  ZMatrixToEuler(m_Matrix, m_Euler);
  m_nFlags = static_cast<uint8_t>(m_nFlags & ~kEulerStale);
}

void CZOri::SetEuler(float x, float y, float z) {
  if (x == 0.0f && y == 0.0f && z == 0.0f) {
    SetIdentity();
    return;
  }
  // The angles are stored as given, not reduced, so whole turns survive for SetInterpolatedTurns.
  m_Euler.Set(x, y, z);
  SetStaleBits(kQuatStale | kMatrixStale);
}

void CZOri::SetEulerAngles(const CZVector3& angles) {
  SetEuler(angles.m_fXYZ[0], angles.m_fXYZ[1], angles.m_fXYZ[2]);
}

void CZOri::SetQuat(const CZQuat& q) {
  if (q.IsIdentity()) {
    SetIdentity();
    return;
  }
  // Leaving early for an equal quaternion keeps current angles, with any whole turns in them, from
  // being marked stale.
  if (IsQuatCurrent() && m_Quat.Equals(q)) return;
  m_Quat = q;
  SetStaleBits(kMatrixStale | kEulerStale);
}

void CZOri::SetMatrix(const CZMatrix3& m) {
  if (m.IsIdentity()) {
    SetIdentity();
    return;
  }
  if (IsMatrixCurrent() && m_Matrix.Equals(m)) return;
  m_Matrix = m;
  SetStaleBits(kQuatStale | kEulerStale);
}

// The three vectors become the matrix columns as they are, so the caller must pass perpendicular
// unit axes.
void CZOri::SetAxes(const CZVector3& xAxis, const CZVector3& yAxis, const CZVector3& zAxis) {
  m_Matrix.SetColumn(0, xAxis);
  m_Matrix.SetColumn(1, yAxis);
  m_Matrix.SetColumn(2, zAxis);
  SetStaleBits(kQuatStale | kEulerStale);
}

void CZOri::SetAxisAngle(const CZVector3& axis, float fAngle) {
  m_Quat.SetAxisAngle(axis, fAngle);
  SetStaleBits(kMatrixStale | kEulerStale);
}

void CZOri::Assign(const CZOri& other) {
  if (&other == this) return;
  if (other.IsIdentity()) {
    SetIdentity();
    return;
  }
  // Stale forms are copied too: with every form stale the Euler angles are the source.
  m_Quat = other.m_Quat;
  m_Matrix = other.m_Matrix;
  m_Euler = other.m_Euler;
  SetStaleBits(other.m_nFlags & kAllStale);
}

// Puts other on the left of the product, whereas Prepend puts it on the right. When this rotation
// is the identity, Assign copies other with its Euler angles, which a quaternion product would
// lose.
void CZOri::Append(const CZOri& other) {
  if (other.IsIdentity()) return;
  if (IsIdentity()) {
    Assign(other);
    return;
  }
  CZQuat q;
  q.SetProduct(other.GetQuat(), GetQuat());
  TakeQuat(q);
}

void CZOri::Prepend(const CZOri& other) {
  if (other.IsIdentity()) return;
  if (IsIdentity()) {
    Assign(other);
    return;
  }
  CZQuat q;
  q.SetProduct(GetQuat(), other.GetQuat());
  TakeQuat(q);
}

void CZOri::AppendQuat(const CZQuat& q) {
  if (q.IsIdentity()) return;
  CZQuat r;
  r.SetProduct(q, GetQuat());
  TakeQuat(r);
}

// Divides q off the right of the product, the side on which Prepend adds. It therefore does not in
// general undo AppendQuat, which multiplies on the left.
void CZOri::DetachQuat(const CZQuat& q) {
  if (q.IsIdentity()) return;
  CZQuat r;
  r.SetProductInverse(GetQuat(), q);
  TakeQuat(r);
}

void CZOri::MultiplyInverse(const CZOri& other) {
  if (other.IsIdentity()) return;
  if (IsIdentity()) {
    SetInverse(other);
    return;
  }
  CZQuat r;
  r.SetProductInverse(GetQuat(), other.GetQuat());
  TakeQuat(r);
}

void CZOri::SetProduct(const CZOri& a, const CZOri& b) {
  bool bA = a.IsIdentity(), bB = b.IsIdentity();
  if (bA && bB) {
    SetIdentity();
  } else if (bA) {
    Assign(b);
  } else if (bB) {
    Assign(a);
  } else {
    CZQuat q;
    q.SetProduct(a.GetQuat(), b.GetQuat());
    TakeQuat(q);
  }
}

// Computes r1 times the inverse of r2, the turn that leads from r2 to r1. The identity cases
// shorten this to the inverse of r2 or a copy of r1.
void CZOri::SetDifference(const CZOri& r1, const CZOri& r2) {
  bool b1 = r1.IsIdentity(), b2 = r2.IsIdentity();
  if (b1 && b2) {
    SetIdentity();
  } else if (b1) {
    SetInverse(r2);
  } else if (b2) {
    Assign(r1);
  } else {
    CZQuat q;
    q.SetProductInverse(r1.GetQuat(), r2.GetQuat());
    TakeQuat(q);
  }
}

void CZOri::SetQuatDifference(const CZQuat& q1, const CZQuat& q2) {
  bool b1 = q1.IsIdentity(), b2 = q2.IsIdentity();
  if (b1 && b2) {
    SetIdentity();
  } else if (b1) {
    SetQuat(Conjugated(q2));
  } else if (b2) {
    SetQuat(q1);
  } else {
    CZQuat q;
    q.SetProductInverse(q1, q2);
    TakeQuat(q);
  }
}

// Also works when other is this object, since Assign then returns at once and Invert does the
// rest.
void CZOri::SetInverse(const CZOri& other) {
  Assign(other);
  Invert();
}

void CZOri::Invert() {
  if (IsIdentity()) {
    SetIdentity();
    return;
  }
  // Negating Euler angles does not invert the rotation in general, so a quaternion is needed when
  // the angles are the one usable form.
  if (!IsQuatCurrent() && !IsMatrixCurrent()) UpdateQuat();
  uint8_t nStale = kEulerStale;
  // Each current form is inverted in place, by conjugation or transposition, and stays current.
  // With both current, just the Euler angles end up stale.
  if (IsQuatCurrent())
    m_Quat.Conjugate();
  else
    nStale |= kQuatStale;
  if (IsMatrixCurrent())
    m_Matrix.Transpose();
  else
    nStale |= kMatrixStale;
  SetStaleBits(nStale);
}

void CZOri::SetPower(const CZOri& other, float t) {
  CZQuat q;
  q.SetPower(other.GetQuat(), t);
  m_Quat = q;
  SetStaleBits(kMatrixStale | kEulerStale);
}

void CZOri::SetSlerp(const CZOri& q0, const CZOri& q1, float t) {
  CZQuat q;
  q.SetSlerp(q0.GetQuat(), q1.GetQuat(), t, true);
  m_Quat = q;
  SetStaleBits(kMatrixStale | kEulerStale);
}

// Interpolates from a to b like SetSlerp, but lets Euler angles that differ by a whole turn or
// more produce the full spin that a quaternion cannot express.
void CZOri::SetInterpolatedTurns(const CZOri& a, const CZOri& b, float t) {
  const CZQuat qa = a.GetQuat();
  CZQuat qb = b.GetQuat();
  const CZVector3 d = b.GetEulerAngles() - a.GetEulerAngles();
  // The largest single angle difference decides whether whole turns are involved; a tie goes to
  // the earlier axis.
  int nLargest = std::fabs(d.m_fXYZ[0]) >= std::fabs(d.m_fXYZ[1]) ? 0 : 1;
  if (std::fabs(d.m_fXYZ[2]) > std::fabs(d.m_fXYZ[nLargest])) nLargest = 2;
  double u = std::fabs(static_cast<double>(d.m_fXYZ[nLargest]));
  CZQuat result;
  if (u < kTwoPiF) {
    result.SetSlerp(qa, qb, t, true);
  } else {
    // Choosing the sign of qb nearer to qa makes the remaining turn r the short way round.
    if (DistanceSquared(qa, qb) > SumSquared(qa, qb)) qb.Set(-qb.m_fW, -qb.m_fX, -qb.m_fY, -qb.m_fZ);
    CZQuat r;
    r.SetProductInverse(qb, qa);
    CZVector3 axis;
    float fAngle;
    r.GetAxisAngle(axis, fAngle);
    // Whole turns, kept as a double so that no angle can overflow an integer.
    double dTurns = std::trunc(u / kTwoPi + 9.999999747378752e-6);
    // The small term added before truncation lets a difference just short of a whole number of
    // turns count in full: 12.56635 / 2 pi is about 1.999997 and still gives 2.
    double dTurn = dTurns * kTwoPiF;
    double dAngle;
    if (fAngle != 0.0f && !axis.IsZero()) {
      // With z going from 0 to 7, one turn is counted and about 0.717 remains, so dAngle is about
      // 7 and t = 0.5 steps 3.5 about z.
      dAngle = fAngle < 0.0f ? fAngle - dTurn : fAngle + dTurn;
    } else {
      // A difference of exact whole turns leaves no remainder to supply an axis, so the direction
      // of the Euler difference serves instead.
      axis = d;
      axis.Normalize();
      dAngle = dTurn;
    }
    CZQuat step;
    step.SetAxisAngleXYZ(axis.m_fXYZ[0], axis.m_fXYZ[1], axis.m_fXYZ[2], static_cast<float>(dAngle * t));
    result.SetProduct(step, qa);
  }
  m_Quat = result;
  SetStaleBits(kMatrixStale | kEulerStale);
}

void CZOri::SetFromTo(const CZVector3& a, const CZVector3& b) {
  CZVector3 axis;
  axis.SetCross(a, b);
  // Parallel and opposite vectors have no cross product, yet opposite ones still need an axis for
  // the half turn. Any perpendicular will do: (1, 0, 0) gets (0, 1, 0), and a vector along z gets
  // one along y.
  if (axis.IsZero()) {
    if (a.m_fXYZ[0] != 0.0f || a.m_fXYZ[1] != 0.0f) {
      axis.Set(-a.m_fXYZ[1], a.m_fXYZ[0], 0.0f);
      axis.Normalize();
    } else if (a.m_fXYZ[2] != 0.0f) {
      axis.Set(0.0f, a.m_fXYZ[2], 0.0f);
      axis.Normalize();
    }
  }
  SetAxisAngle(axis, a.GetAngle(b));
}

// Finds the turn from where axis i points now to the normalized direction and appends it, so the
// other two axes turn along. An index outside 0 to 2 changes nothing.
void CZOri::AlignAxis(int i, const CZVector3& direction) {
  if (i < 0 || i > 2) return;
  CZVector3 target = direction;
  target.Normalize();
  CZVector3 current;
  GetAxis(i, current);
  CZOri r;
  r.SetFromTo(current, target);
  Append(r);
}

void CZOri::RotateVector(const CZVector3& v, CZVector3& out) const {
  // Uses the matrix directly when the quaternion is stale, which saves a conversion.
  if (!IsQuatCurrent() && IsMatrixCurrent()) {
    out.SetMul(m_Matrix, v);
    return;
  }
  GetQuat().RotateVector(v, out);
}

void CZOri::RotateVectorInPlace(CZVector3& v) const {
  // The copy keeps the input intact while v is being written as the output.
  RotateVector(CZVector3(v), v);
}

void CZOri::RotateAbout(const CZVector3& p, const CZVector3& centre, CZVector3& out) const {
  CZVector3 rotated;
  RotateVector(p - centre, rotated);
  out = rotated + centre;
}

void CZOri::GetAxis(int i, CZVector3& out) const {
  GetMatrix().GetColumn(i, out);
}

// Ranges from 0 to 2 pi: a w of 1 gives 0, 0 gives pi and -1 gives 2 pi, which is why
// IsNearZeroAngle tests both ends.
float CZOri::GetAngle() const {
  return static_cast<float>(2.0 * std::acos(Clamp1(GetQuat().m_fW)));
}

void CZOri::GetAxisAngle(CZVector3& axis, float& fAngle) const {
  GetQuat().GetAxisAngle(axis, fAngle);
}

// Current angles decide first, so a whole turn held as Euler angles is not the identity. The last
// line covers the state in which all forms are stale and the angles are the source.
bool CZOri::IsIdentity() const {
  if (IsEulerCurrent()) return m_Euler.IsZero();
  if (IsQuatCurrent()) return m_Quat.IsIdentity();
  if (IsMatrixCurrent()) return m_Matrix.IsIdentity();
  return m_Euler.IsZero();
}

bool CZOri::IsNearlyIdentity(float fTolerance) const {
  // Unlike the angle test below, this does not accept angles near a whole turn.
  if (IsEulerCurrent()) return m_Euler.IsNearlyZero(fTolerance);
  return IsNearZeroAngle(GetAngle(), fTolerance);
}

bool CZOri::IsNearlyEqual(const CZOri& other, float fTolerance) const {
  CZOri d;
  d.SetDifference(other, *this);
  return IsNearZeroAngle(d.GetAngle(), fTolerance);
}

// Compares the first form current on both sides, so nothing is converted unless they share none.
// Two sets of angles a whole turn apart are unequal.
bool CZOri::Equals(const CZOri& other) const {
  if (IsEulerCurrent() && other.IsEulerCurrent()) return m_Euler == other.m_Euler;
  if (IsQuatCurrent() && other.IsQuatCurrent()) return m_Quat.Equals(other.m_Quat);
  if (IsMatrixCurrent() && other.IsMatrixCurrent()) return m_Matrix.Equals(other.m_Matrix);
  return GetQuat().Equals(other.GetQuat());
}

int CZOri::Compare(const CZOri& other) const {
  if (IsEulerCurrent() && other.IsEulerCurrent()) return m_Euler.Compare(other.m_Euler);
  return GetQuat().Compare(other.GetQuat());
}

// Writes a flag byte and then one form: 1 with the angles when they are current, which keeps whole
// turns, otherwise 2 with the quaternion. A rotation held just as a matrix is converted to a
// quaternion first.
int CZOri::Write(CZOStream& stream) const {
  if (IsEulerCurrent()) {
    int nResult = stream.WriteFlags3(true, false, false);
    if (nResult != kZOk) return nResult;
    return m_Euler.Write(stream);
  }
  int nResult = stream.WriteFlags3(false, true, false);
  if (nResult != kZOk) return nResult;
  return GetQuat().Write(stream);
}

int CZOri::Read(CZIStream& stream) {
  // If the flags cannot be read, or neither is set, all forms stay stale and the angles already in
  // m_Euler are the source.
  SetStaleBits(kAllStale);
  bool bEuler = false, bQuat = false, bUnused = false;
  int nResult = stream.ReadFlags3(bEuler, bQuat, bUnused);
  if (nResult != kZOk) return nResult;
  // Each form is taken only once it has been read whole.
  if (bEuler) {
    CZVector3 angles;
    nResult = angles.Read(stream);
    if (nResult != kZOk) return nResult;
    m_Euler = angles;
    m_nFlags = static_cast<uint8_t>(m_nFlags & ~kEulerStale);
  }
  // Not an alternative to the angles: a record with both flags set carries both forms, angles
  // first, and both become current.
  if (bQuat) {
    CZQuat q;
    nResult = q.Read(stream);
    if (nResult != kZOk) return nResult;
    m_Quat = q;
    m_nFlags = static_cast<uint8_t>(m_nFlags & ~kQuatStale);
  }
  return kZOk;
}
