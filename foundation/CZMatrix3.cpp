/*
 * Fills, transposes, multiplies and compares 3x3 matrices stored as m_fM[row][column]. Comparisons
 * are exact, with no tolerance, and column access ignores an index outside 0 to 2 without
 * reporting it.
 */
#include "CZMatrix3.h"

#include <cmath>
#include <utility>

#include "CZVector2.h"
#include "CZVector3.h"

void CZMatrix3::SetIdentity() {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m_fM[r][c] = r == c ? 1.0f : 0.0f;
}

// other may be this matrix, as each element is read just before its own slot is written.
void CZMatrix3::SetScaled(const CZMatrix3& other, float s) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m_fM[r][c] = other.m_fM[r][c] * s;
}

void CZMatrix3::Transpose() {
  std::swap(m_fM[0][1], m_fM[1][0]);
  std::swap(m_fM[0][2], m_fM[2][0]);
  std::swap(m_fM[1][2], m_fM[2][1]);
}

void CZMatrix3::SetTransposed(const CZMatrix3& other) {
  // Copying onto itself would overwrite elements before their mirrors are read, so the swapping
  // version takes over.
  if (&other == this) {
    Transpose();
    return;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m_fM[r][c] = other.m_fM[c][r];
}

void CZMatrix3::GetTransposed(CZMatrix3& out) const {
  out.SetTransposed(*this);
}

void CZMatrix3::GetColumn(int i, CZVector3& out) const {
  if (i < 0 || i > 2) return;
  out.Set(m_fM[0][i], m_fM[1][i], m_fM[2][i]);
}

void CZMatrix3::SetColumn(int i, const CZVector3& v) {
  if (i < 0 || i > 2) return;
  m_fM[0][i] = v.m_fXYZ[0];
  m_fM[1][i] = v.m_fXYZ[1];
  m_fM[2][i] = v.m_fXYZ[2];
}

void CZMatrix3::Multiply(const CZMatrix3& other) {
  // Keeps the left operand's rows readable while m_fM is being filled.
  CZMatrix3 a = *this;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m_fM[r][c] =
          a.m_fM[r][0] * other.m_fM[0][c] + a.m_fM[r][1] * other.m_fM[1][c] + a.m_fM[r][2] * other.m_fM[2][c];
}

bool CZMatrix3::Equals(const CZMatrix3& other) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m_fM[r][c] != other.m_fM[r][c]) return false;
  return true;
}

bool CZMatrix3::IsIdentity() const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m_fM[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

void CZMatrix3::Set2DTransform(const CZVector2& translation, float fAngle, const CZVector2& scale) {
  float fCos = std::cos(fAngle), fSin = std::sin(fAngle);
  // A quarter turn with scale (2, 3) sends the row vector (1, 0) to (0, 2) and (0, 1) to (-3, 0),
  // before translation.
  m_fM[0][0] = fCos * scale.m_fXY[0];
  m_fM[0][1] = fSin * scale.m_fXY[0];
  m_fM[0][2] = 0.0f;
  m_fM[1][0] = -fSin * scale.m_fXY[1];
  m_fM[1][1] = fCos * scale.m_fXY[1];
  m_fM[1][2] = 0.0f;
  m_fM[2][0] = translation.m_fXY[0];
  m_fM[2][1] = translation.m_fXY[1];
  m_fM[2][2] = 1.0f;
}
