// 3x3 float matrix, row-major, applied to column vectors (v' = M v): column i
// holds the image of axis i. Also serves as a homogeneous 2D transform in
// row-vector form (Set2DTransform).
#pragma once

class CZVector2;
class CZVector3;

class CZMatrix3 {
 public:
  CZMatrix3() { SetIdentity(); }

  void SetIdentity();
  void Assign(const CZMatrix3& other) { *this = other; }
  // Every element of other times s.
  void SetScaled(const CZMatrix3& other, float s);
  void Transpose();
  void SetTransposed(const CZMatrix3& other);
  void GetTransposed(CZMatrix3& out) const;
  void GetColumn(int i, CZVector3& out) const;
  void SetColumn(int i, const CZVector3& v);
  // this = this x other.
  void Multiply(const CZMatrix3& other);
  bool Equals(const CZMatrix3& other) const;
  bool IsIdentity() const;
  // Rows (cos a sx, sin a sx, 0), (-sin a sy, cos a sy, 0), (tx, ty, 1).
  void Set2DTransform(const CZVector2& translation, float fAngle, const CZVector2& scale);

  float m_fM[3][3];
};
