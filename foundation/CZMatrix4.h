// 4x4 float matrix, row-major, applied to row vectors (p' = p M): rows 0-2
// hold the transformed (scaled) axes, row 3 the translation, the memory order
// OpenGL expects.
#pragma once

class CZMatrix3;
class CZOri;
class CZVector3;
class CZIStream;
class CZOStream;

class CZMatrix4 {
 public:
  CZMatrix4() { SetIdentity(); }

  void SetIdentity();
  void SetZero();
  void Assign(const CZMatrix4& other) { *this = other; }
  void CopyFrom(const CZMatrix4& other) { *this = other; }
  void Transpose();
  void SetTransposed(const CZMatrix4& other);
  // The first three elements of row i (axis i, or the translation for i = 3).
  void SetRow(int i, const CZVector3& v);
  // Rows 0-2 (first three elements) become the columns of m; the rest is kept.
  void SetRotationPart(const CZMatrix3& m);
  // this = a x b: transform by a, then by b (either may be this).
  void SetProduct(const CZMatrix4& a, const CZMatrix4& b);
  void Multiply(const CZMatrix4& other);     // this = this x other
  void PreMultiply(const CZMatrix4& other);  // this = other x this
  // |this[i][j] - other[j][i]| <= fTolerance everywhere.
  bool EqualsTransposed(const CZMatrix4& other, float fTolerance) const;

  // Scale, then rotate, then translate.
  void SetTRS(const CZVector3& translation, const CZOri& rotation, const CZVector3& scale);
  // The inverse of SetTRS with the same arguments.
  void SetInverseTRS(const CZVector3& translation, const CZOri& rotation, const CZVector3& scale);
  // Splits an affine transform; scales are at least 0.01 in size and take the
  // sign of the hint's components where one is given.
  void DecomposeTRS(CZVector3& translation, CZOri& rotation, CZVector3& scale,
                    const CZVector3* pSignHint = nullptr) const;

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  float m_fM[4][4];
};
