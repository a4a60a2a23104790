/*
 * Component-wise arithmetic, comparison and streaming of colours. The arithmetic works directly on
 * the four components and ends in Clamp, so intermediate results may leave [0, 1] but the stored
 * ones are cut back. Methods with RGB in their name leave alpha out of the arithmetic, while Scale
 * includes it.
 */
#include "CZColor.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"

void CZColor::SetRGB24(int32_t nRGB) {
  uint32_t n = static_cast<uint32_t>(nRGB);
  // Slightly more than 1/255, so a full channel can land just above 1 until Clamp cuts it. 0x80
  // gives about 0.502.
  const float kInv255 = 0.003921569f;
  m_fRGBA[0] = static_cast<float>((n >> 16) & 0xFF) * kInv255;
  m_fRGBA[1] = static_cast<float>((n >> 8) & 0xFF) * kInv255;
  m_fRGBA[2] = static_cast<float>(n & 0xFF) * kInv255;
  m_fRGBA[3] = 1.0f;
  Clamp();
}

bool CZColor::Equals(const CZColor& other) const {
  for (int i = 0; i < 4; ++i)
    if (m_fRGBA[i] != other.m_fRGBA[i]) return false;
  return true;
}

bool CZColor::EqualsWithin(const CZColor& other, float fTolerance) const {
  for (int i = 0; i < 4; ++i) {
    float d = m_fRGBA[i] - other.m_fRGBA[i];
    // Strict on both sides: a difference equal to the tolerance fails, and so does a NaN.
    if (!(-fTolerance < d && d < fTolerance)) return false;
  }
  return true;
}

// A result of 0 does not prove equality: pure red and pure green both sum to 1, and alpha counts
// only in the Equals test.
int CZColor::Compare(const CZColor& other) const {
  if (Equals(other)) return 0;
  float fThis = m_fRGBA[0] + m_fRGBA[1] + m_fRGBA[2];
  float fOther = other.m_fRGBA[0] + other.m_fRGBA[1] + other.m_fRGBA[2];
  if (fOther > fThis) return -1;
  if (fOther < fThis) return 1;
  return 0;
}

bool CZColor::IsInRange(const CZColor& min, const CZColor& max) const {
  for (int i = 0; i < 4; ++i)
    if (!(min.m_fRGBA[i] <= m_fRGBA[i] && m_fRGBA[i] <= max.m_fRGBA[i])) return false;
  return true;
}

void CZColor::Add(const CZColor& other) {
  for (int i = 0; i < 4; ++i) m_fRGBA[i] += other.m_fRGBA[i];
  Clamp();
}

void CZColor::Subtract(const CZColor& other) {
  for (int i = 0; i < 4; ++i) m_fRGBA[i] -= other.m_fRGBA[i];
  Clamp();
}

void CZColor::Multiply(const CZColor& other) {
  for (int i = 0; i < 4; ++i) m_fRGBA[i] *= other.m_fRGBA[i];
  Clamp();
}

void CZColor::Divide(const CZColor& other) {
  for (int i = 0; i < 4; ++i) {
    float fDivisor = other.m_fRGBA[i];
    // The zero test comes first so that no infinity or NaN arises from the division.
    m_fRGBA[i] = fDivisor == 0.0f ? 1.0f : m_fRGBA[i] / fDivisor;
  }
  Clamp();
}

void CZColor::Scale(float s) {
  for (float& f : m_fRGBA) f *= s;
  Clamp();
}

// The zero case replaces alpha too, giving opaque white.
void CZColor::DivideByScalar(float f) {
  if (f == 0.0f) {
    *this = kZColorWhite;
    return;
  }
  Scale(1.0f / f);
}

void CZColor::ScaleRGB(float s) {
  for (int i = 0; i < 3; ++i) m_fRGBA[i] *= s;
  Clamp();
}

void CZColor::SetScaledRGB(const CZColor& other, float s) {
  for (int i = 0; i < 3; ++i) m_fRGBA[i] = other.m_fRGBA[i] * s;
  Clamp();
}

void CZColor::AddScaledRGB(float s, const CZColor& other) {
  for (int i = 0; i < 3; ++i) m_fRGBA[i] += s * other.m_fRGBA[i];
  Clamp();
}

// t is the weight of a: t = 1 gives a, t = 0 gives b, and t = 0.25 takes a quarter of a.
void CZColor::SetLerp(const CZColor& a, const CZColor& b, float t) {
  float u = 1.0f - t;
  for (int i = 0; i < 4; ++i) m_fRGBA[i] = a.m_fRGBA[i] * t + b.m_fRGBA[i] * u;
  Clamp();
}

// For (0.3, 0.4, 0) and length 1 the factor is 2, giving (0.6, 0.8, 0). Clamping can leave the
// result shorter than asked: length 2 gives (1, 1, 0).
void CZColor::SetLength(float fLength) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i) d += static_cast<double>(m_fRGBA[i]) * m_fRGBA[i];
  if (d == 0.0) return;
  Scale(static_cast<float>(std::fabs(static_cast<double>(fLength)) / std::sqrt(d)));
}

// Works per channel. A dark background channel raises the colour: 0.2 on 0.4 becomes 0.44. A light
// one inverts it first: 0.2 on 0.9 becomes 0.8 - 0.06 = 0.74.
void CZColor::ShiftForContrast(const CZColor& background) {
  for (int i = 0; i < 3; ++i) {
    float k = background.m_fRGBA[i];
    float& c = m_fRGBA[i];
    if (k < 0.5f)
      c = c + 0.6f * k;
    else
      c = (1.0f - c) - 0.6f * (1.0f - k);
  }
  Clamp();
}

int CZColor::Write(CZOStream& stream) const {
  for (float f : m_fRGBA) {
    int nResult = stream.WriteFloat(f);
    if (nResult != kZOk) return nResult;
  }
  return kZOk;
}

int CZColor::Read(CZIStream& stream) {
  // Read into a local array so that a failure cannot leave a half-replaced colour.
  float f[4];
  int nResult = stream.ReadFloats(f);
  if (nResult != kZOk) return nResult;
  // A stream may hold anything: keep the colour within range as it arrives.
  Set(f[0], f[1], f[2], f[3]);
  return kZOk;
}
