/*
 * Inverts a 2x2 matrix in place through its determinant, with the intermediate products in double.
 */
#include "CZMatrix2.h"

#include <cmath>

bool CZMatrix2::Invert() {
  double dDet = static_cast<double>(m_f00) * m_f11 - static_cast<double>(m_f01) * m_f10;
  if (std::fabs(dDet) < 1e-5) return false;
  double dInv = 1.0 / dDet;
  // Held in locals because f11 still needs the old m_f00.
  float f00 = static_cast<float>(m_f11 * dInv);
  float f01 = static_cast<float>(-m_f01 * dInv);
  float f10 = static_cast<float>(-m_f10 * dInv);
  float f11 = static_cast<float>(m_f00 * dInv);
  m_f00 = f00;
  m_f01 = f01;
  m_f10 = f10;
  m_f11 = f11;
  return true;
}
