// 2x2 float matrix, row-major, applied to column vectors.
#pragma once

class CZMatrix2 {
 public:
  CZMatrix2() : m_f00(1.0f), m_f01(0.0f), m_f10(0.0f), m_f11(1.0f) {}
  CZMatrix2(float f00, float f01, float f10, float f11) : m_f00(f00), m_f01(f01), m_f10(f10), m_f11(f11) {}

  void SetIdentity() {
    m_f00 = m_f11 = 1.0f;
    m_f01 = m_f10 = 0.0f;
  }
  float GetDeterminant() const { return m_f00 * m_f11 - m_f01 * m_f10; }
  // False, with the matrix unchanged, when |det| < 1e-5.
  bool Invert();

  float m_f00, m_f01, m_f10, m_f11;
};
