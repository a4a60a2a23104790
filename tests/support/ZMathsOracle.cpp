/*
 * Computes rotations and matrix products directly from their formulas on plain arrays. EulerMatrix
 * builds on the other two 3x3 functions; the 4x4 pair stands alone and uses row vectors, with the
 * translation in row 3.
 */
#include "ZMathsOracle.h"

#include <cmath>

namespace zoracle {

void AxisAngleMatrix(double x, double y, double z, double a, double out[3][3]) {
  // For the z axis and a quarter turn c is 0 and s is 1, so out[0][1] is -1 and out[1][0] is 1: x
  // turns to y.
  double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
  out[0][0] = t * x * x + c;
  out[0][1] = t * x * y - s * z;
  out[0][2] = t * x * z + s * y;
  out[1][0] = t * x * y + s * z;
  out[1][1] = t * y * y + c;
  out[1][2] = t * y * z - s * x;
  out[2][0] = t * x * z - s * y;
  out[2][1] = t * y * z + s * x;
  out[2][2] = t * z * z + c;
}

void Mul3(const double a[3][3], const double b[3][3], double out[3][3]) {
  // The local result lets out be the same array as a or b.
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
}

void EulerMatrix(double x, double y, double z, double out[3][3]) {
  double rx[3][3], ry[3][3], rz[3][3], t[3][3];
  AxisAngleMatrix(1, 0, 0, x, rx);
  AxisAngleMatrix(0, 1, 0, y, ry);
  AxisAngleMatrix(0, 0, 1, z, rz);
  // With column vectors the rightmost factor acts first: x, then y, then z.
  Mul3(rz, ry, t);
  Mul3(t, rx, out);
}

void Mul4(const double a[4][4], const double b[4][4], double out[4][4]) {
  double r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      r[i][j] = 0.0;
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = r[i][j];
}

void TransformRow(const double p[3], const double m[4][4], double out[3]) {
  // out must not be p, since out[0] is written before p[0] is read again for the next column.
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
}

}  // namespace zoracle
