// The engine's rotation: a quaternion, a 3x3 matrix (column-vector form) and
// Euler angles (radians, M = Rz(z) Ry(y) Rx(x)) of one rotation, each
// refreshed only when asked for and stale. Refreshing does not change the
// rotation, so it is allowed on const rotations.
#pragma once

#include <cstdint>

#include "CZMatrix3.h"
#include "CZQuat.h"
#include "CZVector3.h"

class CZIStream;
class CZOStream;

// The matrix of Rz(z) Ry(y) Rx(x).
void ZEulerToMatrix(const CZVector3& angles, CZMatrix3& out);
// Euler angles of a rotation matrix: of the two solutions the one nearest the
// angles held on entry.
void ZMatrixToEuler(const CZMatrix3& m, CZVector3& angles);
// x and z of one solution for a given cos y; in gimbal lock (cos y = 0) they
// are taken from the previous angles.
void ZEulerFromMatrixNear(const CZMatrix3& m, double dCosY, const CZVector3& previous, double& dX,
                          double& dZ);

class CZOri {
 public:
  // Stale bits of m_nFlags; bits 3-7 are kept as they are.
  static constexpr uint8_t kQuatStale = 0x01;
  static constexpr uint8_t kMatrixStale = 0x02;
  static constexpr uint8_t kEulerStale = 0x04;
  static constexpr uint8_t kAllStale = 0x07;

  CZOri() { SetIdentity(); }

  // The identity state: quaternion and Euler angles current, matrix stale.
  void SetIdentity();
  uint8_t GetFlags() const { return m_nFlags; }
  // Refreshes the Euler angles, then marks every form stale so that they are
  // the source (the form a freshly allocated typed value holds).
  void MarkAllStale();

  // Refreshing: each clears its stale bit.
  void UpdateQuat() const {
    if (!IsQuatCurrent()) RefreshQuat();
  }
  void UpdateMatrix() const {
    if (!IsMatrixCurrent()) RefreshMatrix();
  }
  void UpdateEuler() const {
    if (!IsEulerCurrent()) RefreshEuler();
  }
  const CZQuat& GetQuat() const {
    UpdateQuat();
    return m_Quat;
  }
  const CZMatrix3& GetMatrix() const {
    UpdateMatrix();
    return m_Matrix;
  }
  const CZVector3& GetEulerAngles() const {
    UpdateEuler();
    return m_Euler;
  }

  // Setting: each marks the forms it does not write as stale.
  void SetEuler(float x, float y, float z);
  void SetEulerAngles(const CZVector3& angles);
  void SetQuat(const CZQuat& q);
  void SetMatrix(const CZMatrix3& m);
  void SetAxes(const CZVector3& xAxis, const CZVector3& yAxis, const CZVector3& zAxis);
  void SetAxisAngle(const CZVector3& axis, float fAngle);
  void Assign(const CZOri& other);

  // Composition: the quaternion becomes current and normalised.
  void Append(const CZOri& other);   // this = other this (this first, then other)
  void Prepend(const CZOri& other);  // this = this other (other first)
  void AppendQuat(const CZQuat& q);  // this = q this
  void DetachQuat(const CZQuat& q);  // this = this q*
  void MultiplyInverse(const CZOri& other);
  void SetProduct(const CZOri& a, const CZOri& b);       // a b
  void SetDifference(const CZOri& r1, const CZOri& r2);  // r1 r2^-1
  void SetQuatDifference(const CZQuat& q1, const CZQuat& q2);
  void SetInverse(const CZOri& other);
  void Invert();
  void SetPower(const CZOri& other, float t);
  void SetSlerp(const CZOri& q0, const CZOri& q1, float t);
  // Interpolation that keeps the whole turns between animated Euler angles.
  void SetInterpolatedTurns(const CZOri& a, const CZOri& b, float t);
  // The shortest rotation taking direction a onto direction b.
  void SetFromTo(const CZVector3& a, const CZVector3& b);
  // Turns this rotation so that its axis i points along the direction.
  void AlignAxis(int i, const CZVector3& direction);

  // Applying.
  void Rotate(const CZVector3& v, CZVector3& out) const { out.SetMul(GetMatrix(), v); }  // M v
  void RotateInPlace(CZVector3& v) const { v.MulInPlace(GetMatrix()); }
  void InverseRotate(const CZVector3& v, CZVector3& out) const {
    out.SetMulTransposed(v, GetMatrix());
  }  // M^T v
  void InverseRotateInPlace(CZVector3& v) const { v.MulTransposedInPlace(GetMatrix()); }
  void RotateVector(const CZVector3& v, CZVector3& out) const;  // q v q*
  void RotateVectorInPlace(CZVector3& v) const;
  void RotateAbout(const CZVector3& p, const CZVector3& centre, CZVector3& out) const;
  void GetAxis(int i, CZVector3& out) const;
  void GetXAxis(CZVector3& out) const { GetAxis(0, out); }
  void GetYAxis(CZVector3& out) const { GetAxis(1, out); }
  void GetZAxis(CZVector3& out) const { GetAxis(2, out); }
  float GetAngle() const;  // in [0, 2 pi]
  void GetAxisAngle(CZVector3& axis, float& fAngle) const;

  // Tests.
  bool IsIdentity() const;
  bool IsNearlyIdentity(float fTolerance) const;
  bool IsNearlyEqual(const CZOri& other, float fTolerance) const;
  bool Equals(const CZOri& other) const;
  int Compare(const CZOri& other) const;

  // The Euler angles when current, else the quaternion, behind a byte of flags.
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

 private:
  friend class CZQuat;  // its products take a rotation's quaternion as it stands

  bool IsQuatCurrent() const { return (m_nFlags & kQuatStale) == 0; }
  bool IsMatrixCurrent() const { return (m_nFlags & kMatrixStale) == 0; }
  bool IsEulerCurrent() const { return (m_nFlags & kEulerStale) == 0; }
  void SetStaleBits(uint8_t nStale) const {
    m_nFlags = static_cast<uint8_t>((m_nFlags & ~kAllStale) | nStale);
  }
  void RefreshQuat() const;
  void RefreshMatrix() const;
  void RefreshEuler() const;
  // Stores a composed quaternion: normalised and current, the rest stale.
  void TakeQuat(const CZQuat& q);

  mutable CZQuat m_Quat;
  mutable CZMatrix3 m_Matrix;
  mutable CZVector3 m_Euler;
  mutable uint8_t m_nFlags = 0;
};
