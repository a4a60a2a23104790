// Three-component float vector: plain value type, with its products with the
// 3x3 (column-vector) and 4x4 (row-vector) matrices.
#pragma once

class CZMatrix3;
class CZMatrix4;
class CZIStream;
class CZOStream;

// Axis codes, shared with boxes.
constexpr int kZAxisPosX = 0;
constexpr int kZAxisPosY = 1;
constexpr int kZAxisPosZ = 2;
constexpr int kZAxisNegX = 3;
constexpr int kZAxisNegY = 4;
constexpr int kZAxisNegZ = 5;

class CZVector3 {
 public:
  CZVector3() : m_fXYZ{0.0f, 0.0f, 0.0f} {}
  CZVector3(float x, float y, float z) : m_fXYZ{x, y, z} {}

  void Set(float x, float y, float z) {
    m_fXYZ[0] = x;
    m_fXYZ[1] = y;
    m_fXYZ[2] = z;
  }
  void SetZero() { Set(0.0f, 0.0f, 0.0f); }
  float& operator[](int i) { return m_fXYZ[i]; }
  float operator[](int i) const { return m_fXYZ[i]; }
  bool IsZero() const { return m_fXYZ[0] == 0.0f && m_fXYZ[1] == 0.0f && m_fXYZ[2] == 0.0f; }

  CZVector3 operator+(const CZVector3& b) const {
    return CZVector3(m_fXYZ[0] + b.m_fXYZ[0], m_fXYZ[1] + b.m_fXYZ[1], m_fXYZ[2] + b.m_fXYZ[2]);
  }
  CZVector3 operator-(const CZVector3& b) const {
    return CZVector3(m_fXYZ[0] - b.m_fXYZ[0], m_fXYZ[1] - b.m_fXYZ[1], m_fXYZ[2] - b.m_fXYZ[2]);
  }
  CZVector3 operator-() const { return CZVector3(-m_fXYZ[0], -m_fXYZ[1], -m_fXYZ[2]); }
  CZVector3 operator*(float s) const { return CZVector3(m_fXYZ[0] * s, m_fXYZ[1] * s, m_fXYZ[2] * s); }
  CZVector3 operator/(float s) const { return CZVector3(m_fXYZ[0] / s, m_fXYZ[1] / s, m_fXYZ[2] / s); }
  CZVector3& operator+=(const CZVector3& b) {
    m_fXYZ[0] += b.m_fXYZ[0];
    m_fXYZ[1] += b.m_fXYZ[1];
    m_fXYZ[2] += b.m_fXYZ[2];
    return *this;
  }
  CZVector3& operator-=(const CZVector3& b) {
    m_fXYZ[0] -= b.m_fXYZ[0];
    m_fXYZ[1] -= b.m_fXYZ[1];
    m_fXYZ[2] -= b.m_fXYZ[2];
    return *this;
  }
  CZVector3& operator*=(float s) {
    m_fXYZ[0] *= s;
    m_fXYZ[1] *= s;
    m_fXYZ[2] *= s;
    return *this;
  }
  CZVector3& operator/=(float s) {
    m_fXYZ[0] /= s;
    m_fXYZ[1] /= s;
    m_fXYZ[2] /= s;
    return *this;
  }
  bool operator==(const CZVector3& b) const {
    return m_fXYZ[0] == b.m_fXYZ[0] && m_fXYZ[1] == b.m_fXYZ[1] && m_fXYZ[2] == b.m_fXYZ[2];
  }
  bool operator!=(const CZVector3& b) const { return !(*this == b); }

  float Dot(const CZVector3& b) const {
    return m_fXYZ[0] * b.m_fXYZ[0] + m_fXYZ[1] * b.m_fXYZ[1] + m_fXYZ[2] * b.m_fXYZ[2];
  }
  float LengthSquared() const;  // summed in double
  float Length() const;

  // this = a x b (either may be this).
  void SetCross(const CZVector3& a, const CZVector3& b);
  // Divides by the length unless the squared length is within 1e-5 of 1 or 0,
  // then clamps each component to [-1, 1].
  void Normalize();
  // Rescales a non-zero vector to |fLength|.
  CZVector3& SetLength(float fLength);

  bool IsNearlyZero(float fTolerance) const;
  bool IsNearlyEqual(const CZVector3& other, float fTolerance) const;
  bool IsRelativelyEqual(const CZVector3& other, float fTolerance) const;
  // 0 when exactly equal, else -1 when the other is longer, 1 when shorter.
  int Compare(const CZVector3& other) const;
  float DistanceSquaredTo(const CZVector3& p) const;
  float DistanceTo(const CZVector3& p) const;
  // Each component to the nearest multiple of fStep, halves away from zero.
  void SnapToGrid(float fStep);
  int GetDominantAxis() const;
  // Unsigned angle to b in [0, pi]; 0 when either vector is zero.
  float GetAngle(const CZVector3& b) const;
  // Angle to b, negative when (this x b) points against the reference.
  float GetSignedAngle(const CZVector3& b, const CZVector3& reference) const;
  // The part of v perpendicular to this (taken as a normal), normalised.
  void GetPerpendicular(const CZVector3& v, CZVector3& out) const;
  bool IsTripleProductPositive(const CZVector3& b, const CZVector3& c) const;

  // With a CZMatrix3 (column vectors): this = M v, v = M v, this = M^T v, v = M^T v.
  void SetMul(const CZMatrix3& m, const CZVector3& v);
  void MulInPlace(const CZMatrix3& m);
  void SetMulTransposed(const CZVector3& v, const CZMatrix3& m);
  void MulTransposedInPlace(const CZMatrix3& m);

  // With a CZMatrix4 (row vectors, translation in row 3).
  void SetTransformedPoint(const CZVector3& p, const CZMatrix4& m);
  void TransformPointInPlace(const CZMatrix4& m);
  void SetTransformedDirection(const CZVector3& v, const CZMatrix4& m);
  void TransformDirectionInPlace(const CZMatrix4& m);
  // this[i] = (row i's first three elements) . v: the inverse rotation of an orthonormal M.
  void SetInverseRotated(const CZMatrix4& m, const CZVector3& v);
  void InverseRotateInPlace(const CZMatrix4& m);
  // this[i] = row i . (p, 1), for a matrix kept transposed.
  void SetTransformedColumnMajor(const CZMatrix4& m, const CZVector3& p);

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  float m_fXYZ[3];
};

// The products used per point are inline so that loops over many points can be
// optimised as a whole.
#include "CZMatrix3.h"
#include "CZMatrix4.h"

inline void CZVector3::SetMul(const CZMatrix3& m, const CZVector3& v) {
  float x = v.m_fXYZ[0], y = v.m_fXYZ[1], z = v.m_fXYZ[2];
  Set(m.m_fM[0][0] * x + m.m_fM[0][1] * y + m.m_fM[0][2] * z,
      m.m_fM[1][0] * x + m.m_fM[1][1] * y + m.m_fM[1][2] * z,
      m.m_fM[2][0] * x + m.m_fM[2][1] * y + m.m_fM[2][2] * z);
}

inline void CZVector3::MulInPlace(const CZMatrix3& m) {
  SetMul(m, *this);
}

inline void CZVector3::SetMulTransposed(const CZVector3& v, const CZMatrix3& m) {
  float x = v.m_fXYZ[0], y = v.m_fXYZ[1], z = v.m_fXYZ[2];
  Set(m.m_fM[0][0] * x + m.m_fM[1][0] * y + m.m_fM[2][0] * z,
      m.m_fM[0][1] * x + m.m_fM[1][1] * y + m.m_fM[2][1] * z,
      m.m_fM[0][2] * x + m.m_fM[1][2] * y + m.m_fM[2][2] * z);
}

inline void CZVector3::MulTransposedInPlace(const CZMatrix3& m) {
  SetMulTransposed(*this, m);
}

inline void CZVector3::SetTransformedPoint(const CZVector3& p, const CZMatrix4& m) {
  float x = p.m_fXYZ[0], y = p.m_fXYZ[1], z = p.m_fXYZ[2];
  Set(x * m.m_fM[0][0] + y * m.m_fM[1][0] + z * m.m_fM[2][0] + m.m_fM[3][0],
      x * m.m_fM[0][1] + y * m.m_fM[1][1] + z * m.m_fM[2][1] + m.m_fM[3][1],
      x * m.m_fM[0][2] + y * m.m_fM[1][2] + z * m.m_fM[2][2] + m.m_fM[3][2]);
}

inline void CZVector3::TransformPointInPlace(const CZMatrix4& m) {
  SetTransformedPoint(*this, m);
}

inline void CZVector3::SetTransformedDirection(const CZVector3& v, const CZMatrix4& m) {
  float x = v.m_fXYZ[0], y = v.m_fXYZ[1], z = v.m_fXYZ[2];
  Set(x * m.m_fM[0][0] + y * m.m_fM[1][0] + z * m.m_fM[2][0],
      x * m.m_fM[0][1] + y * m.m_fM[1][1] + z * m.m_fM[2][1],
      x * m.m_fM[0][2] + y * m.m_fM[1][2] + z * m.m_fM[2][2]);
}

inline void CZVector3::TransformDirectionInPlace(const CZMatrix4& m) {
  SetTransformedDirection(*this, m);
}
