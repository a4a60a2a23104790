/*
 * Builds, multiplies, decomposes and streams 4x4 transforms whose rows 0 to 2 are scaled axes and
 * whose row 3 is the translation. CZMatrix3 and CZOri keep their axes in columns, so
 * SetRotationPart, SetTRS and DecomposeTRS swap the indices. SetInverseTRS builds the inverse
 * directly from the same arguments as SetTRS, without a general matrix inversion.
 */
#include "CZMatrix4.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZVector3.h"

void CZMatrix4::SetIdentity() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_fM[r][c] = r == c ? 1.0f : 0.0f;
}

void CZMatrix4::SetZero() {
  for (auto& row : m_fM)
    for (float& f : row) f = 0.0f;
}

void CZMatrix4::Transpose() {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(m_fM[r][c], m_fM[c][r]);
}

void CZMatrix4::SetTransposed(const CZMatrix4& other) {
  if (&other == this) {
    Transpose();
    return;
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_fM[r][c] = other.m_fM[c][r];
}

// The fourth element of the row is kept, and an index outside 0 to 3 changes nothing.
void CZMatrix4::SetRow(int i, const CZVector3& v) {
  if (i < 0 || i > 3) return;
  m_fM[i][0] = v.m_fXYZ[0];
  m_fM[i][1] = v.m_fXYZ[1];
  m_fM[i][2] = v.m_fXYZ[2];
}

void CZMatrix4::SetRotationPart(const CZMatrix3& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m_fM[r][c] = m.m_fM[c][r];
}

void CZMatrix4::SetProduct(const CZMatrix4& a, const CZMatrix4& b) {
  // A local result lets a or b be this matrix, which Multiply and PreMultiply rely on.
  float out[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[r][c] = a.m_fM[r][0] * b.m_fM[0][c] + a.m_fM[r][1] * b.m_fM[1][c] + a.m_fM[r][2] * b.m_fM[2][c] +
                  a.m_fM[r][3] * b.m_fM[3][c];
  std::copy(&out[0][0], &out[0][0] + 16, &m_fM[0][0]);
}

void CZMatrix4::Multiply(const CZMatrix4& other) {
  SetProduct(*this, other);
}

void CZMatrix4::PreMultiply(const CZMatrix4& other) {
  SetProduct(other, *this);
}

// The negated <= makes a NaN difference count as unequal.
bool CZMatrix4::EqualsTransposed(const CZMatrix4& other, float fTolerance) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(m_fM[r][c] - other.m_fM[c][r]) <= fTolerance)) return false;
  return true;
}

void CZMatrix4::SetTRS(const CZVector3& translation, const CZOri& rotation, const CZVector3& scale) {
  const CZMatrix3& rot = rotation.GetMatrix();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m_fM[i][j] = rot.m_fM[j][i] * scale.m_fXYZ[i];
    m_fM[i][3] = 0.0f;
  }
  m_fM[3][0] = translation.m_fXYZ[0];
  m_fM[3][1] = translation.m_fXYZ[1];
  m_fM[3][2] = translation.m_fXYZ[2];
  m_fM[3][3] = 1.0f;
}

void CZMatrix4::SetInverseTRS(const CZVector3& translation, const CZOri& rotation, const CZVector3& scale) {
  const CZMatrix3& rot = rotation.GetMatrix();
  for (int c = 0; c < 3; ++c) {
    // A rotation's inverse is its transpose, so here its indices stay unswapped and each column is
    // divided by its scale. No scale component may be zero.
    double dInv = 1.0 / static_cast<double>(scale.m_fXYZ[c]);
    for (int r = 0; r < 3; ++r) m_fM[r][c] = static_cast<float>(rot.m_fM[r][c] * dInv);
  }
  for (int r = 0; r < 3; ++r) m_fM[r][3] = 0.0f;
  // With no rotation, scale 2 and translation (10, 0, 0), SetTRS takes x = 1 to 12. Here row 3
  // starts with -5, and 12 * 0.5 - 5 gives 1 back.
  for (int c = 0; c < 3; ++c)
    m_fM[3][c] = -(translation.m_fXYZ[0] * m_fM[0][c] + translation.m_fXYZ[1] * m_fM[1][c] +
                   translation.m_fXYZ[2] * m_fM[2][c]);
  m_fM[3][3] = 1.0f;
}

void CZMatrix4::DecomposeTRS(CZVector3& translation, CZOri& rotation, CZVector3& scale,
                             const CZVector3* pSignHint) const {
  translation.Set(m_fM[3][0], m_fM[3][1], m_fM[3][2]);
  CZMatrix3 rot;
  for (int i = 0; i < 3; ++i) {
    double x = m_fM[i][0], y = m_fM[i][1], z = m_fM[i][2];
    // The 0.01 floor keeps the division below finite for a zero row. A row (0, 3, 0) gives scale 3
    // and axis (0, 1, 0), or with a negative hint scale -3 and axis (0, -1, 0).
    double dScale = std::max(std::sqrt(x * x + y * y + z * z), 0.01);
    if (pSignHint != nullptr && pSignHint->m_fXYZ[i] < 0.0f) dScale = -dScale;
    scale.m_fXYZ[i] = static_cast<float>(dScale);
    for (int j = 0; j < 3; ++j) rot.m_fM[j][i] = static_cast<float>(m_fM[i][j] / dScale);
  }
  rotation.SetMatrix(rot);
  CZQuat quat = rotation.GetQuat();
  rotation.SetQuat(quat);
}

int CZMatrix4::Write(CZOStream& stream) const {
  for (const auto& row : m_fM)
    for (float f : row) {
      int nResult = stream.WriteFloat(f);
      if (nResult != kZOk) return nResult;
    }
  return kZOk;
}

int CZMatrix4::Read(CZIStream& stream) {
  // Taken only once read whole, so a truncated record leaves the matrix alone.
  float f[16];
  int nResult = stream.ReadFloats(f);
  if (nResult != kZOk) return nResult;
  std::copy(f, f + 16, &m_fM[0][0]);
  return kZOk;
}
