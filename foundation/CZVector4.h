// Four-component float vector: plain value type.
#pragma once

class CZMatrix4;
class CZIStream;
class CZOStream;

class CZVector4 {
 public:
  CZVector4() : m_fXYZW{0.0f, 0.0f, 0.0f, 0.0f} {}
  CZVector4(float x, float y, float z, float w) : m_fXYZW{x, y, z, w} {}

  void Set(float x, float y, float z, float w) {
    m_fXYZW[0] = x;
    m_fXYZW[1] = y;
    m_fXYZW[2] = z;
    m_fXYZW[3] = w;
  }
  void SetZero() { Set(0.0f, 0.0f, 0.0f, 0.0f); }
  float& operator[](int i) { return m_fXYZW[i]; }
  float operator[](int i) const { return m_fXYZW[i]; }

  float LengthSquared() const;  // summed in double
  float Length() const;

  bool Equals(const CZVector4& other) const;
  // Tolerance 0 is Equals; else every |difference| <= fTolerance.
  bool EqualsWithin(const CZVector4& other, float fTolerance) const;
  // 0 when Equals, else -1 when the other is longer, 1 when shorter.
  int Compare(const CZVector4& other) const;
  // Rescales a non-zero vector to |fLength|.
  CZVector4& SetLength(float fLength);
  // this = v M.
  void SetTransformed(const CZVector4& v, const CZMatrix4& m);

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  float m_fXYZW[4];
};
