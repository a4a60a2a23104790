// Unit Hamilton quaternion (w, x, y, z); compositions normalise their result.
#pragma once

class CZMatrix3;
class CZOri;
class CZVector3;
class CZIStream;
class CZOStream;

// The Hamilton product q1 q2, in double.
void ZQuatProduct(double w1, double x1, double y1, double z1, double w2, double x2, double y2, double z2,
                  double out[4]);

class CZQuat {
 public:
  CZQuat() : m_fW(1.0f), m_fX(0.0f), m_fY(0.0f), m_fZ(0.0f) {}
  CZQuat(float w, float x, float y, float z) : m_fW(w), m_fX(x), m_fY(y), m_fZ(z) {}

  void Set(float w, float x, float y, float z) {
    m_fW = w;
    m_fX = x;
    m_fY = y;
    m_fZ = z;
  }
  void SetIdentity() { Set(1.0f, 0.0f, 0.0f, 0.0f); }
  bool IsIdentity() const { return m_fW == 1.0f && m_fX == 0.0f && m_fY == 0.0f && m_fZ == 0.0f; }
  void SetConjugate(const CZQuat& q) { Set(q.m_fW, -q.m_fX, -q.m_fY, -q.m_fZ); }
  void Conjugate() { SetConjugate(*this); }

  // Rescales unless the squared length is within 1e-5 of 1 (zero gives the
  // identity), then clamps w to [-1, 1].
  void Normalize();
  void Multiply(const CZQuat& q);     // this = this q
  void PreMultiply(const CZQuat& q);  // this = q this
  void SetProduct(const CZQuat& a, const CZQuat& b);
  void MultiplyInverse(const CZQuat& q);                     // this = this q*
  void SetProductInverse(const CZQuat& q, const CZQuat& r);  // this = q r*
  // The rotation's quaternion as it stands, not refreshed.
  void Multiply(const CZOri& q);
  void PreMultiply(const CZOri& q);
  void MultiplyInverse(const CZOri& q);

  bool Equals(const CZQuat& other) const;
  // Tolerance 0 is Equals; else every |difference| <= fTolerance.
  bool EqualsWithin(const CZQuat& other, float fTolerance) const;
  int Compare(const CZQuat& other) const;

  void SetAxisAngleXYZ(float ax, float ay, float az, float fAngle);
  void SetAxisAngle(const CZVector3& axis, float fAngle);
  void GetAxisAngle(CZVector3& axis, float& fAngle) const;
  // Rz(z) Ry(y) Rx(x), angles in radians.
  void SetEuler(float x, float y, float z);
  void SetEuler(const CZVector3& angles);
  void SetMatrix(const CZMatrix3& m);
  void GetMatrix(CZMatrix3& out) const;
  // q (0, v) q*, with the quaternion as stored.
  void RotateVector(const CZVector3& v, CZVector3& out) const;
  void RotateVectorInPlace(CZVector3& v) const;

  void SetPower(const CZQuat& q, float t);  // angle x t about the same axis
  void SetExp(const CZQuat& q);
  void SetLog(const CZQuat& q);
  void SetSlerp(const CZQuat& q0, const CZQuat& q1, float t, bool bShortest);
  void SetSquad(const CZQuat& q0, const CZQuat& a, const CZQuat& b, const CZQuat& q1, float t);

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  float m_fW, m_fX, m_fY, m_fZ;
};
