/*
 * Triangle tests and polygon normals, worked in double from float input. Both tests solve point =
 * a + u(b - a) + v(c - a) and accept when u and v are non-negative and sum to at most 1; the 3D
 * one first drops a coordinate to become a 2D problem.
 */
#include "ZPlanarHelpers.h"

#include <cmath>

#include "CZPlane.h"
#include "CZVector2.h"
#include "CZVector3.h"

// Inclusion is tested as "inside" rather than "not outside", so that a NaN
// never passes.

bool ZPointInTriangle2D(const CZVector2& point, const CZVector2& a, const CZVector2& b, const CZVector2& c) {
  double e1x = static_cast<double>(b[0]) - a[0], e1y = static_cast<double>(b[1]) - a[1];
  double e2x = static_cast<double>(c[0]) - a[0], e2y = static_cast<double>(c[1]) - a[1];
  double qx = static_cast<double>(point[0]) - a[0], qy = static_cast<double>(point[1]) - a[1];
  double u, v;
  // u is found by dividing by e1x, so an edge ab with no x extent needs its own branch.
  if (e1x != 0.0) {
    if (e2x == 0.0 && e2y == 0.0) return false;
    double dDenom = e2y * e1x - e1y * e2x;
    if (dDenom == 0.0) return false;  // collinear corners
    v = (qy * e1x - qx * e1y) / dDenom;
    if (!(v >= 0.0 && v <= 1.0)) return false;
    u = (qx - e2x * v) / e1x;
  } else if (e2x != 0.0) {
    // With e1x zero the x equation reduces to qx = e2x * v, giving v directly; u then comes from
    // y.
    v = qx / e2x;
    if (!(v >= 0.0 && v <= 1.0) || e1y == 0.0) return false;
    u = (qy - e2y * v) / e1y;
  } else {
    // All three corners share one x, so the triangle has no area.
    return false;
  }
  return u >= 0.0 && u + v <= 1.0;
}

bool ZPointInTriangle3D(const CZVector3& point, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                        const CZPlane& plane, float& u, float& v) {
  const CZVector3& n = plane.m_Normal;
  if (n.IsZero()) return false;
  double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  // Dropping the largest normal component keeps the projection from collapsing: normal (0,0,-3)
  // gives d = 2 and tests in x and y. Ties keep the lower axis.
  int d = 0;
  if (ay > ax) d = 1;
  if (az > ax && az > ay) d = 2;
  int i1 = (d + 1) % 3, i2 = (d + 2) % 3;
  double e1[3], e2[3], q[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = static_cast<double>(b[i]) - a[i];
    e2[i] = static_cast<double>(c[i]) - a[i];
    q[i] = static_cast<double>(point[i]) - a[i];
  }
  double dDenom = e1[i1] * e2[i2] - e2[i1] * e1[i2];
  if (dDenom == 0.0) return false;  // degenerate in this projection
  double dV = (e1[i1] * q[i2] - e1[i2] * q[i1]) / dDenom;
  if (!(dV >= 0.0 && dV <= 1.0)) return false;
  double dU;
  // Dividing by the larger component of ab limits rounding error; it cannot be zero, since dDenom
  // would then be zero too.
  if (std::fabs(e1[i1]) > std::fabs(e1[i2]))
    dU = (q[i1] - e2[i1] * dV) / e1[i1];
  else
    dU = (q[i2] - e2[i2] * dV) / e1[i2];
  if (!(dU >= 0.0 && dU + dV <= 1.0)) return false;
  // u and v are written only here, so a failed test leaves the caller's values alone.
  u = static_cast<float>(dU);
  v = static_cast<float>(dV);
  return true;
}

bool ZNewellNormal(int n, const CZVector3* pPoints, CZVector3& normal) {
  double nx = 0.0, ny = 0.0, nz = 0.0;
  for (int i = 0; i < n; ++i) {
    const CZVector3& p = pPoints[i];
    // The modulo joins the last point to the first. The counter-clockwise unit square in xy sums
    // to nz = 2, twice its area, giving (0,0,1).
    const CZVector3& q = pPoints[(i + 1) % n];
    double x0 = p[0], y0 = p[1], z0 = p[2], x1 = q[0], y1 = q[1], z1 = q[2];
    nx += (y0 - y1) * (z0 + z1);
    ny += (z0 - z1) * (x0 + x1);
    nz += (x0 - x1) * (y0 + y1);
  }
  double dLen2 = nx * nx + ny * ny + nz * nz;
  // Written negated so that a NaN sum also takes the fallback.
  if (!(dLen2 > 0.0)) {
    normal.Set(0.0f, 0.0f, 1.0f);
    return false;
  }
  double dLen = std::sqrt(dLen2);
  normal.Set(static_cast<float>(nx / dLen), static_cast<float>(ny / dLen), static_cast<float>(nz / dLen));
  return true;
}
