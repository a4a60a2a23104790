// Two-component float vector: plain value type.
#pragma once

class CZMatrix2;
class CZMatrix3;
class CZIStream;
class CZOStream;

class CZVector2 {
 public:
  CZVector2() : m_fXY{0.0f, 0.0f} {}
  CZVector2(float x, float y) : m_fXY{x, y} {}

  void Set(float x, float y) {
    m_fXY[0] = x;
    m_fXY[1] = y;
  }
  void SetZero() { Set(0.0f, 0.0f); }
  float& operator[](int i) { return m_fXY[i]; }
  float operator[](int i) const { return m_fXY[i]; }

  CZVector2 operator+(const CZVector2& b) const {
    return CZVector2(m_fXY[0] + b.m_fXY[0], m_fXY[1] + b.m_fXY[1]);
  }
  CZVector2 operator-(const CZVector2& b) const {
    return CZVector2(m_fXY[0] - b.m_fXY[0], m_fXY[1] - b.m_fXY[1]);
  }
  CZVector2 operator-() const { return CZVector2(-m_fXY[0], -m_fXY[1]); }
  CZVector2 operator*(float s) const { return CZVector2(m_fXY[0] * s, m_fXY[1] * s); }
  CZVector2 operator/(float s) const { return CZVector2(m_fXY[0] / s, m_fXY[1] / s); }
  CZVector2& operator+=(const CZVector2& b) {
    m_fXY[0] += b.m_fXY[0];
    m_fXY[1] += b.m_fXY[1];
    return *this;
  }
  CZVector2& operator-=(const CZVector2& b) {
    m_fXY[0] -= b.m_fXY[0];
    m_fXY[1] -= b.m_fXY[1];
    return *this;
  }
  CZVector2& operator*=(float s) {
    m_fXY[0] *= s;
    m_fXY[1] *= s;
    return *this;
  }
  bool operator==(const CZVector2& b) const { return m_fXY[0] == b.m_fXY[0] && m_fXY[1] == b.m_fXY[1]; }
  bool operator!=(const CZVector2& b) const { return !(*this == b); }

  float Dot(const CZVector2& b) const { return m_fXY[0] * b.m_fXY[0] + m_fXY[1] * b.m_fXY[1]; }
  // z of the 3D cross product (x, y, 0) x (b.x, b.y, 0), in double.
  double Cross(const CZVector2& b) const;
  float LengthSquared() const;  // summed in double
  float Length() const;

  // Divides by the length unless it is already within 1e-5 of 1 (squared);
  // a zero vector becomes (1, 0).
  void Normalize();
  // Rescales a non-zero vector to |fLength|.
  CZVector2& SetLength(float fLength);
  bool IsNearlyEqual(const CZVector2& other, float fTolerance) const;
  bool IsRelativelyEqual(const CZVector2& other, float fTolerance) const;
  // 0 when exactly equal, else -1 when the other is longer, 1 when shorter.
  int Compare(const CZVector2& other) const;
  void SnapToGrid(float fStep);

  // this = M v.
  void SetProduct(const CZMatrix2& m, const CZVector2& v);
  // this = p M for a homogeneous 2D transform in row-vector form.
  void SetTransformed(const CZVector2& p, const CZMatrix3& m);
  // Where this direction lies against the positive sweep from a to b:
  // 0 inside, 1 outside, 2 on a bounding direction (or a degenerate sweep).
  int ClassifyInAngle(const CZVector2& a, const CZVector2& b) const;

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  float m_fXY[2];
};
