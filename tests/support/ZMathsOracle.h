// Reference maths for tests, written independently of the foundation's
// vector, matrix and rotation classes: plain double arrays and closed forms.
#pragma once

namespace zoracle {

// Column-vector rotation matrix of angle a about the unit axis (x, y, z) (Rodrigues).
void AxisAngleMatrix(double x, double y, double z, double a, double out[3][3]);
// out = a b for 3x3 matrices.
void Mul3(const double a[3][3], const double b[3][3], double out[3][3]);
// Rz(z) Ry(y) Rx(x) as the product of the three elementary rotations.
void EulerMatrix(double x, double y, double z, double out[3][3]);
// out = a b for 4x4 matrices.
void Mul4(const double a[4][4], const double b[4][4], double out[4][4]);
// Row vector times a 4x4 matrix: out = (p, 1) m.
void TransformRow(const double p[3], const double m[4][4], double out[3]);

}  // namespace zoracle
