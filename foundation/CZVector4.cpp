/*
 * Lengths, comparisons, rescaling, the row-vector transform and stream transfer of four floats.
 * Every length goes through Dot4, which sums in double and is narrowed only at the end, and both
 * the tolerant comparison and the ordering fall back on exact equality first.
 */
#include "CZVector4.h"

#include <cmath>

#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"

namespace {

// Each product is widened before multiplying: a component of 1e30 squares to 1e60, beyond float
// but not double, so Length stays finite where LengthSquared narrows to infinity.
double Dot4(const float* a, const float* b) {
  return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] +
         static_cast<double>(a[2]) * b[2] + static_cast<double>(a[3]) * b[3];
}

}  // namespace

float CZVector4::LengthSquared() const {
  return static_cast<float>(Dot4(m_fXYZW, m_fXYZW));
}

float CZVector4::Length() const {
  return static_cast<float>(std::sqrt(Dot4(m_fXYZW, m_fXYZW)));
}

bool CZVector4::Equals(const CZVector4& other) const {
  for (int i = 0; i < 4; ++i)
    if (m_fXYZW[i] != other.m_fXYZW[i]) return false;
  return true;
}

bool CZVector4::EqualsWithin(const CZVector4& other, float fTolerance) const {
  // Not just a shortcut: equal infinities match here, while below their difference is NaN and
  // fails.
  if (fTolerance == 0.0f) return Equals(other);
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(m_fXYZW[i] - other.m_fXYZW[i]) <= fTolerance)) return false;
  return true;
}

int CZVector4::Compare(const CZVector4& other) const {
  if (Equals(other)) return 0;
  // Different vectors of equal length, such as (1,0,0,0) and (0,1,0,0), also end in 0, so 0 does
  // not prove equality.
  double dMine = Dot4(m_fXYZW, m_fXYZW), dOther = Dot4(other.m_fXYZW, other.m_fXYZW);
  if (dOther > dMine) return -1;
  if (dOther < dMine) return 1;
  return 0;
}

CZVector4& CZVector4::SetLength(float fLength) {
  // (3,4,0,0) with fLength -10 has length 5 and scale 2, giving (6,8,0,0). A zero vector stays as
  // it is.
  double dLen = std::sqrt(Dot4(m_fXYZW, m_fXYZW));
  if (dLen != 0.0) {
    double dScale = std::fabs(static_cast<double>(fLength)) / dLen;
    for (float& f : m_fXYZW) f = static_cast<float>(f * dScale);
  }
  return *this;
}

void CZVector4::SetTransformed(const CZVector4& v, const CZMatrix4& m) {
  // Copied first so that v may be this vector.
  float in[4] = {v.m_fXYZW[0], v.m_fXYZW[1], v.m_fXYZW[2], v.m_fXYZW[3]};
  for (int j = 0; j < 4; ++j)
    m_fXYZW[j] = in[0] * m.m_fM[0][j] + in[1] * m.m_fM[1][j] + in[2] * m.m_fM[2][j] + in[3] * m.m_fM[3][j];
}

int CZVector4::Write(CZOStream& stream) const {
  for (float f : m_fXYZW) {
    int nResult = stream.WriteFloat(f);
    if (nResult != kZOk) return nResult;
  }
  return kZOk;
}

int CZVector4::Read(CZIStream& stream) {
  // Taken only once read whole, so a truncated record leaves the value alone.
  float f[4];
  int nResult = stream.ReadFloats(f);
  if (nResult != kZOk) return nResult;
  for (int i = 0; i < 4; ++i) m_fXYZW[i] = f[i];
  return kZOk;
}
