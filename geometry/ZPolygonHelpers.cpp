/*
 * Tests and measures points, rays, segments, triangles and closed polygons held in plain arrays,
 * keeping no state between calls. The xy crossing tests build on each other: polygon against
 * polygon calls segment against polygon, which calls segment against segment, while the forward
 * and nearest ray queries share one selection loop over RaySegment2D. Results come back through
 * reference parameters, some of which stay unwritten when nothing is found, so a caller has to
 * look at the return value or the edge index first. The corner, ear and flattening functions agree
 * on one sign convention for clockwise order.
 */
#include "ZPolygonHelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CZMeshSurface.h"
#include "CZOri.h"
#include "CZPlane.h"
#include "CZSegment.h"
#include "ZPlanarHelpers.h"
#include "ZScalarHelpers.h"

namespace {

// The squared cross product is compared with this times both squared lengths, so the test depends
// on the angle and not on size. The sine limit is about 1.7e-5, or 0.001 degrees.
const double kParallel = 3e-10;  // squared-sine limit below which lines count as parallel

CZVector2 XY(const CZVector3& p) {
  return CZVector2(p.m_fXYZ[0], p.m_fXYZ[1]);
}

// -((a - p) x (b - p)) in double.
double CornerTurn(const CZVector2& p, const CZVector2& a, const CZVector2& b) {
  // With a the previous and b the next corner, the result is positive at a convex corner of a
  // counterclockwise polygon: p (0,0), a (0,1), b (1,0) gives 1. Swapping a and b flips the sign.
  double ax = static_cast<double>(a[0]) - p[0], ay = static_cast<double>(a[1]) - p[1];
  double bx = static_cast<double>(b[0]) - p[0], by = static_cast<double>(b[1]) - p[1];
  return -(ax * by - ay * bx);
}

// Declared early because the polygon loop needs it. It does not check the direction for zero
// length; both of its callers do that first, the loop once for all edges.
int RaySegment2D(const CZVector3& origin, const CZVector3& direction, const CZVector3& a, const CZVector3& b,
                 double& t, double& s);

struct SZEdgeHit {
  float m_fT;
  // Position along the line through the edge; outside 0..1 the ray meets only the edge's
  // extension.
  double m_dS;
  int32_t m_nEdge;
  // Merged on ties, so it can be true although m_dS of the kept edge lies slightly outside 0..1.
  bool m_bOnEdge;
  float m_fDistance;  // from the origin to the edge; below 0 until needed
};

// The distance only ties need, found when first asked for.
float EdgeDistance(SZEdgeHit& hit, const CZVector3& origin, const CZVector3* pPolygon, int32_t n) {
  // The stored value is a squared distance and so not below 0, which leaves -1 free to mark it as
  // not yet computed.
  if (hit.m_fDistance < 0.0f)
    hit.m_fDistance =
        ZDistanceSquaredToSegment(origin, pPolygon[hit.m_nEdge], pPolygon[(hit.m_nEdge + 1) % n]);
  return hit.m_fDistance;
}

// Replaces best by hit when hit wins the comparison shared by both selections.
void CompareEdgeHits(SZEdgeHit& best, SZEdgeHit& hit, const CZVector3& origin, const CZVector3* pPolygon,
                     int32_t n) {
  // Nearly equal parameters typically mean the ray passes through a corner shared by two edges.
  // The edge closer to the origin then wins, and an exact draw keeps the earlier one.
  if (ZCompareRelative(hit.m_fT, best.m_fT, 0.001) == 0) {
    bool bOnEdge = best.m_bOnEdge || hit.m_bOnEdge;
    if (EdgeDistance(hit, origin, pPolygon, n) < EdgeDistance(best, origin, pPolygon, n)) best = hit;
    // If either tied edge was really hit, the winner keeps that mark, so that a later hit on a
    // mere extension cannot displace it.
    best.m_bOnEdge = bOnEdge;
  } else if (hit.m_bOnEdge != best.m_bOnEdge) {
    // With clearly different parameters, a hit on an edge beats a hit on an extension, even when
    // the extension is closer.
    if (hit.m_bOnEdge) best = hit;
  } else if (std::fabs(hit.m_fT) < std::fabs(best.m_fT)) {
    best = hit;
  }
}

// Returns t in multiples of the direction vector. A return of 0 is ambiguous, as it is also a
// valid hit at the origin; nEdge is -1 only when there was no hit. The hit may lie on an edge's
// extension, which dEdgeParam outside 0..1 reveals.
float IntersectRayPolygon(const CZVector3& origin, const CZVector3& direction, const CZVector3* pPolygon,
                          int32_t n, bool bForward, int32_t& nEdge, double& dEdgeParam) {
  nEdge = -1;
  dEdgeParam = DBL_MAX;
  if (n < 2 || !pPolygon || direction.IsNearlyZero(1e-4f)) return 0.0f;
  // The placeholder is never compared: its edge index of -1 makes the first hit replace it
  // outright.
  SZEdgeHit best = {0.0f, DBL_MAX, -1, false, 0.0f};
  for (int32_t i = 0; i < n; ++i) {
    const CZVector3& a = pPolygon[i];
    const CZVector3& b = pPolygon[(i + 1) % n];
    double t, s;
    if (RaySegment2D(origin, direction, a, b, t, s) == 0) continue;
    SZEdgeHit hit = {static_cast<float>(t), s, i, s >= 0.0 && s <= 1.0, -1.0f};
    if (best.m_nEdge < 0) {
      // Two hits are weighed fully in nearest mode, or when both lie ahead. In forward mode a best
      // hit behind the origin gives way to any larger t, so -3 yields to -1 and -1 to 2, while a
      // hit behind never replaces one ahead.
      best = hit;
    } else if (!bForward || (best.m_fT >= 0.0f && hit.m_fT >= 0.0f)) {
      CompareEdgeHits(best, hit, origin, pPolygon, n);
    } else if (best.m_fT < 0.0f) {
      if (hit.m_fT > best.m_fT) best = hit;
    }
  }
  if (best.m_nEdge < 0) return 0.0f;
  nEdge = best.m_nEdge;
  dEdgeParam = best.m_dS;
  return best.m_fT;
}

}  // namespace

bool ZIsReflexCorner2D(const CZVector2& p, const CZVector2& a, const CZVector2& b, bool bClockwise) {
  // A straight corner counts as reflex in either orientation, so it is never taken for a convex
  // one.
  double d = CornerTurn(p, a, b);
  if (d == 0.0) return true;
  return d > 0.0 ? bClockwise : !bClockwise;
}

bool ZIsEar2D(const CZVector2* pPoints, const SZPolygonNode* pNode, const SZPolygonNode* pReflex,
              bool bClockwise) {
  // Without reflex corners the polygon is convex, and every corner can be cut off.
  if (!pReflex) return true;
  const CZVector2& p = pPoints[pNode->m_nIndex];
  const CZVector2& a = pPoints[pNode->m_pPrev->m_nIndex];
  const CZVector2& b = pPoints[pNode->m_pNext->m_nIndex];
  double d = CornerTurn(p, a, b);
  // A reflex or straight corner is no ear. The signs match ZIsReflexCorner2D, so both must be
  // given the same bClockwise.
  if (d == 0.0 || (d < 0.0 && !bClockwise) || (d > 0.0 && bClockwise)) return false;
  const SZPolygonNode* pR = pReflex;
  // Only reflex corners need testing, since if any corner lies inside the candidate triangle, a
  // reflex one does too. The two neighbours are corners of that triangle and are skipped by index.
  do {
    int32_t k = pR->m_nIndex;
    if (k != pNode->m_pPrev->m_nIndex && k != pNode->m_pNext->m_nIndex &&
        ZPointInTriangle2D(pPoints[k], a, p, b))
      return false;
    pR = pR->m_pNext;
  } while (pR && pR != pReflex);
  return true;
}

// Casts a ray from the point towards +x and flips the state at each edge crossed. In the rectangle
// (0,0), (4,0), (4,2), (0,2) the point (1,1) crosses only the edge at x = 4, so the result is 0.
int ZPointInPolygon2D(const CZVector3& point, const CZVector3* pPolygon, int32_t n) {
  if (n <= 0 || !pPolygon) return 3;
  double px = point.m_fXYZ[0], py = point.m_fXYZ[1];
  bool bInside = false;
  for (int32_t i = 0; i < n; ++i) {
    const CZVector3& p0 = pPolygon[i];
    const CZVector3& p1 = pPolygon[(i + 1) % n];
    double x0 = p0.m_fXYZ[0], y0 = p0.m_fXYZ[1], x1 = p1.m_fXYZ[0], y1 = p1.m_fXYZ[1];
    if (x0 == px && y0 == py) return 2;
    // The crossing rule never looks at horizontal edges, so a point on one is caught here.
    if (y0 == py && y1 == py && (px - x0) * (px - x1) <= 0.0) return 2;
    // The one-sided comparison makes a corner at exactly this height belong to just one side, so a
    // ray through a corner is not counted twice where the outline passes through.
    if ((py <= y0) == (py <= y1)) continue;
    if ((px <= x0) != (px <= x1)) {
      // The edge's x at the height of the point: for the edge (0,0) to (4,2) and py = 1 this is 4
      // - 1 * (-4) / (-2) = 2.
      double x = x1 - (y1 - py) * (x0 - x1) / (y0 - y1);
      if (px == x) return 2;
      if (px < x) bInside = !bInside;
    } else if (px <= x0 && px <= x1) {
      // A vertical edge through the point. Its heights straddle py by now, so the point lies on
      // it.
      if (x0 == px && x1 == px) return 2;
      bInside = !bInside;
    }
  }
  return bInside ? 0 : 1;
}

int ZIntersectRaySegment2D(const CZVector3& origin, const CZVector3& direction, const CZVector3& a,
                           const CZVector3& b, double& t, double& s) {
  if (direction.IsNearlyZero(1e-4f)) return 0;
  return RaySegment2D(origin, direction, a, b, t, s);
}

namespace {

int RaySegment2D(const CZVector3& origin, const CZVector3& direction, const CZVector3& a, const CZVector3& b,
                 double& t, double& s) {
  // An edge that shrinks to a point in xy has no usable direction and is passed over, even if its
  // ends differ in z.
  if (XY(a).IsRelativelyEqual(XY(b), 1e-4f)) return 0;
  double dx = direction.m_fXYZ[0], dy = direction.m_fXYZ[1];
  double ex = static_cast<double>(b.m_fXYZ[0]) - a.m_fXYZ[0],
         ey = static_cast<double>(b.m_fXYZ[1]) - a.m_fXYZ[1];
  double wx = static_cast<double>(a.m_fXYZ[0]) - origin.m_fXYZ[0];
  double wy = static_cast<double>(a.m_fXYZ[1]) - origin.m_fXYZ[1];
  double dD2 = dx * dx + dy * dy, dE2 = ex * ex + ey * ey;
  double c = dx * ey - dy * ex;
  if (c * c > kParallel * dD2 * dE2) {
    // Solves origin + t * direction = a + s * (b - a), with neither parameter limited. Origin
    // (0,0), direction (2,0) and the edge (4,-1) to (4,3) give c = 8, t = 16 / 8 = 2 and s = 2 / 8
    // = 0.25.
    t = (ey * wx - ex * wy) / c;
    s = (wx * dy - dx * wy) / c;
    return 1;
  }
  double vx = static_cast<double>(b.m_fXYZ[0]) - origin.m_fXYZ[0];
  double vy = static_cast<double>(b.m_fXYZ[1]) - origin.m_fXYZ[1];
  double cw = wx * dy - wy * dx, cv = vx * dy - vy * dx;
  // Parallel lines miss only if both ends lie off the ray's line; one end on it is enough to treat
  // the edge as collinear.
  if (cw * cw > kParallel * dD2 * (wx * wx + wy * wy) && cv * cv > kParallel * dD2 * (vx * vx + vy * vy))
    return 0;
  double ta = (wx * dx + wy * dy) / dD2, tb = (vx * dx + vy * dy) / dD2;
  if (ta > 0.0 && tb > 0.0) {
    // The whole edge lies ahead, so the nearer end is the hit.
    t = ta <= tb ? ta : tb;
    s = ta <= tb ? 0.0 : 1.0;
    return 2;
  }
  if (ta < 0.0 && tb < 0.0) {
    // The whole edge lies behind: the end nearest the origin has the largest, still negative t.
    t = ta > tb ? ta : tb;
    s = tb < ta ? 0.0 : (ta < tb ? 1.0 : 0.0);
    return 1;
  }
  t = 0.0;
  // The origin lies within the edge, so t is 0 and s is the origin's own position along the edge.
  s = -(wx * ex + wy * ey) / dE2;
  return (ta > 0.0 || tb > 0.0) ? 2 : 1;
}

}  // namespace

// s runs along a-b and t along c-d, both with ends included, so touching counts. Parallel segments
// give 0 even when they overlap, and s and t are written only on success.
int ZIntersectSegments2D(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d,
                         double& s, double& t) {
  if (XY(a).IsRelativelyEqual(XY(b), 1e-4f) || XY(c).IsRelativelyEqual(XY(d), 1e-4f)) return 0;
  double abx = static_cast<double>(b.m_fXYZ[0]) - a.m_fXYZ[0],
         aby = static_cast<double>(b.m_fXYZ[1]) - a.m_fXYZ[1];
  double cdx = static_cast<double>(d.m_fXYZ[0]) - c.m_fXYZ[0],
         cdy = static_cast<double>(d.m_fXYZ[1]) - c.m_fXYZ[1];
  double cross = abx * cdy - aby * cdx;
  if (cross * cross <= kParallel * (abx * abx + aby * aby) * (cdx * cdx + cdy * cdy)) return 0;
  double acx = static_cast<double>(c.m_fXYZ[0]) - a.m_fXYZ[0],
         acy = static_cast<double>(c.m_fXYZ[1]) - a.m_fXYZ[1];
  double dS = (acx * cdy - acy * cdx) / cross;
  double dT = (acx * aby - acy * abx) / cross;
  // Written as a negated range test so that a NaN is rejected too.
  if (!(dS >= 0.0 && dS <= 1.0 && dT >= 0.0 && dT <= 1.0)) return 0;
  s = dS;
  t = dT;
  return 1;
}

// Without bNearest the loop stops at the first crossing in edge order, so nCount is at most 1.
// With it, a crossing through a polygon corner can count twice, once for each edge that ends
// there. point is written only when a crossing is found.
int ZIntersectSegmentPolygon(const CZVector3& a, const CZVector3& b, const CZVector3* pPolygon, int32_t n,
                             bool bNearest, bool bEnds, CZVector3& point, int32_t& nCount) {
  nCount = 0;
  if (n < 2 || !pPolygon) return 0;
  if (XY(a).IsRelativelyEqual(XY(b), 1e-4f)) return 0;
  bool bFound = false;
  float fBest = FLT_MAX;
  CZVector3 delta = b - a;
  // Edges whose boxes miss the segment's box cannot cross it: the exact test is
  // left for the few that remain.
  const float fMinX = std::min(a.m_fXYZ[0], b.m_fXYZ[0]), fMaxX = std::max(a.m_fXYZ[0], b.m_fXYZ[0]);
  const float fMinY = std::min(a.m_fXYZ[1], b.m_fXYZ[1]), fMaxY = std::max(a.m_fXYZ[1], b.m_fXYZ[1]);
  for (int32_t i = 0; i < n; ++i) {
    const CZVector3& c = pPolygon[i];
    const CZVector3& d = pPolygon[i + 1 < n ? i + 1 : 0];
    if ((c.m_fXYZ[0] < fMinX && d.m_fXYZ[0] < fMinX) || (c.m_fXYZ[0] > fMaxX && d.m_fXYZ[0] > fMaxX) ||
        (c.m_fXYZ[1] < fMinY && d.m_fXYZ[1] < fMinY) || (c.m_fXYZ[1] > fMaxY && d.m_fXYZ[1] > fMaxY))
      continue;
    double s, t;
    if (!ZIntersectSegments2D(a, b, c, d, s, t)) continue;
    // bEnds governs the ends of a-b alone; the ends of the polygon's edges count in either case.
    if (!(bEnds ? (s >= 0.0 && s <= 1.0) : (s > 0.0 && s < 1.0))) continue;
    ++nCount;
    // The crossing is found in xy, but its z is interpolated along a-b and not taken from the
    // polygon.
    CZVector3 p = a + delta * static_cast<float>(s);
    float fDist = a.DistanceSquaredTo(p);
    if (!bFound || fDist < fBest) {
      fBest = fDist;
      point = p;
    }
    bFound = true;
    if (!bNearest) break;
  }
  return bFound ? 1 : 0;
}

int ZPolygonsCross2D(const CZVector3* pP, int32_t nP, const CZVector3* pQ, int32_t nQ) {
  if (nP < 2 || nQ < 2 || !pP || !pQ) return 0;
  for (int32_t i = 0; i < nP; ++i) {
    CZVector3 point;
    int32_t nCount = 0;
    // Ends of P's edges are left out, so a corner of P that merely touches Q is no crossing. A
    // polygon lying wholly inside the other gives 0 as well.
    if (ZIntersectSegmentPolygon(pP[i], pP[(i + 1) % nP], pQ, nQ, false, false, point, nCount)) return 1;
  }
  return 0;
}

float ZIntersectRayPolygonForward(const CZVector3& origin, const CZVector3& direction,
                                  const CZVector3* pPolygon, int32_t n, int32_t& nEdge, double& dEdgeParam) {
  return IntersectRayPolygon(origin, direction, pPolygon, n, true, nEdge, dEdgeParam);
}

float ZIntersectRayPolygonNearest(const CZVector3& origin, const CZVector3& direction,
                                  const CZVector3* pPolygon, int32_t n, int32_t& nEdge, double& dEdgeParam) {
  return IntersectRayPolygon(origin, direction, pPolygon, n, false, nEdge, dEdgeParam);
}

bool ZIsDirectionInCorner(const CZVector3* pPolygon, int32_t n, int32_t k, const CZVector2& direction) {
  if (n <= 0 || !pPolygon) return false;
  // Wraps any index, negative ones included: k = -1 with n = 4 becomes 3.
  k = ((k % n) + n) % n;
  CZVector2 p = XY(pPolygon[k]);
  CZVector2 toNext = XY(pPolygon[(k + 1) % n]) - p;
  CZVector2 toPrev = XY(pPolygon[(k + n - 1) % n]) - p;
  return direction.ClassifyInAngle(toNext, toPrev) != 1;
}

bool ZPolygonAreaAtLeast(const CZVector3* pPolygon, int32_t n, double dSize) {
  if (n <= 0 || !pPolygon) return false;
  double dPos = 0.0, dNeg = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const CZVector3& p = pPolygon[i];
    const CZVector3& q = pPolygon[(i + 1) % n];
    double a = static_cast<double>(p.m_fXYZ[0]) * q.m_fXYZ[1];
    double b = static_cast<double>(q.m_fXYZ[0]) * p.m_fXYZ[1];
    // Summed by sign so that large opposite terms cancel only once.
    if (a >= 0.0)
      dPos += a;
    else
      dNeg += a;
    if (b <= 0.0)
      dPos -= b;
    else
      dNeg -= b;
  }
  // The sum is twice the signed area, so this compares four times the area with dSize squared. A
  // counterclockwise unit square gives 4 and passes up to dSize 2; a clockwise polygon sums
  // negative and fails.
  return 2.0 * (dPos + dNeg) >= dSize * dSize;
}

int32_t ZReversePoints(CZVector3* pPoints, int32_t n) {
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    CZVector3 tmp = pPoints[i];
    pPoints[i] = pPoints[j];
    pPoints[j] = tmp;
  }
  // The number of swaps: 5 points give 2, and the middle one stays.
  return n / 2;
}

// The plain average of the points, not the centre of area, so closely spaced points pull it
// towards them.
void ZComputeCentroid(int32_t n, const CZVector3* pPoints, CZVector3& centre) {
  centre.SetZero();
  if (n <= 0 || !pPoints) return;
  for (int32_t i = 0; i < n; ++i) centre += pPoints[i];
  centre *= 1.0f / static_cast<float>(n);
}

float ZDistanceSquaredToSegment(const CZVector3& point, const CZVector3& a, const CZVector3& b) {
  CZSegment segment(a, b);
  return segment.GetDistanceSquared(point);
}

float ZClosestPointOnSegment(const CZVector3& point, const CZVector3& a, const CZVector3& b, float& t,
                             CZVector3& closest) {
  CZSegment segment(a, b);
  return segment.GetClosestPoint(point, t, closest);
}

// Searches the outline only: a point inside the polygon still gets a point on an edge. Equal
// distances keep the earlier edge.
void ZClosestPointOnPolygon(const CZVector3& point, const CZVector3* pPolygon, int32_t n,
                            CZVector3& closest) {
  closest = point;
  if (n <= 0 || !pPolygon) return;
  float fBest = FLT_MAX;
  bool bAny = false;
  for (int32_t i = 0; i < n; ++i) {
    float t;
    CZVector3 c;
    float d = ZClosestPointOnSegment(point, pPolygon[i], pPolygon[(i + 1) % n], t, c);
    if (!bAny || d < fBest) {
      fBest = d;
      closest = c;
      bAny = true;
    }
  }
}

void ZClosestPointOnPolygonEdge(const CZVector3& point, const CZVector3* pPolygon, int32_t n, int32_t b,
                                CZVector3& closest) {
  closest = point;
  if (n <= 0 || !pPolygon || b < 0 || b >= n) return;
  CZSegment segment(pPolygon[b], pPolygon[(b + 1) % n]);
  segment.GetClosestPointOnly(point, closest);
}

float ZClosestPointOnTriangle(const CZVector3& point, const CZVector3& c0, const CZVector3& c1,
                              const CZVector3& c2, const CZVector3& normal, float& u, float& v) {
  CZPlane plane;
  plane.SetPointNormal(c0, normal, false);
  CZVector3 projected;
  plane.ProjectPoint(point, projected);
  float fU, fV;
  // When the foot of the perpendicular falls inside the triangle it is the closest point;
  // otherwise the closest point lies on one of the three edges.
  if (ZPointInTriangle3D(projected, c0, c1, c2, plane, fU, fV)) {
    u = fU;
    v = fV;
    return point.DistanceSquaredTo(projected);
  }
  const CZVector3* pEdges[3][2] = {{&c0, &c1}, {&c1, &c2}, {&c2, &c0}};
  float fBest = FLT_MAX, fBestT = 0.0f;
  int nBest = -1;
  for (int i = 0; i < 3; ++i) {
    float t;
    CZVector3 c;
    float d = ZClosestPointOnSegment(point, *pEdges[i][0], *pEdges[i][1], t, c);
    if (nBest < 0 || d < fBest) {
      fBest = d;
      fBestT = t;
      nBest = i;
    }
  }
  // Turns the position along the winning edge into weights of c1 and c2. At 0.25 along c1-c2 the
  // weights are u = 0.75 and v = 0.25; on c2-c0 the weight of c1 is 0.
  switch (nBest) {
    case 0:
      u = fBestT;
      v = 0.0f;
      break;
    case 1:
      u = 1.0f - fBestT;
      v = fBestT;
      break;
    default:
      u = 0.0f;
      v = 1.0f - fBestT;
      break;
  }
  return fBest;
}

// pOut needs room for n points, and stays untouched when there are none.
void ZFlattenPolygon(int32_t n, const CZVector3* pPoints, const CZVector3& normal, CZVector2* pOut,
                     bool& bClockwise) {
  bClockwise = false;
  if (n <= 0 || !pPoints) return;
  CZOri ori;
  ori.SetFromTo(normal, CZVector3(0.0f, 0.0f, 1.0f));
  int32_t nLeft = 0;
  for (int32_t i = 0; i < n; ++i) {
    CZVector3 r;
    ori.Rotate(pPoints[i], r);
    pOut[i].Set(r.m_fXYZ[0], r.m_fXYZ[1]);
    const CZVector2& best = pOut[nLeft];
    if (pOut[i][0] < best[0] || (pOut[i][0] == best[0] && pOut[i][1] < best[1])) nLeft = i;
  }
  const CZVector2& prev = pOut[(nLeft + n - 1) % n];
  const CZVector2& next = pOut[(nLeft + 1) % n];
  // The leftmost point, lowest on ties, lies on the convex hull, so its turn gives the orientation
  // of the whole polygon even when other corners are reflex.
  bClockwise = CornerTurn(pOut[nLeft], prev, next) < 0.0;
}

namespace {

inline CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  return CZVector3(a.m_fXYZ[1] * b.m_fXYZ[2] - a.m_fXYZ[2] * b.m_fXYZ[1],
                   a.m_fXYZ[2] * b.m_fXYZ[0] - a.m_fXYZ[0] * b.m_fXYZ[2],
                   a.m_fXYZ[0] * b.m_fXYZ[1] - a.m_fXYZ[1] * b.m_fXYZ[0]);
}

}  // namespace

float ZRayTriangleDetScale(const CZVector3& e1, const CZVector3& e2) {
  // |det| = |d| |e1 x e2| |cos| of the angle between the ray and the normal:
  // a triangle of double area 1 and more keeps the fixed floor 1e-5 |d|; a
  // smaller one a floor that shrinks with it, so that fine meshes are not
  // missed (an angle test, |cos| >= 1e-5).
  CZVector3 n = Cross(e1, e2);
  // Edges (0.1,0,0) and (0,0.1,0) have a cross product of length 0.01 and give 1e-7; a length of 6
  // is capped at 1 and gives 1e-5.
  return 1e-5f * std::min(1.0f, std::sqrt(n.Dot(n)));
}

bool ZIntersectRayTriangle(SZRay& ray, const CZVector3& c0, const CZVector3& c1, const CZVector3& c2,
                           SZRayHit* pHit) {
  // The innermost test of every ray query: crosses written out in place. The
  // kd-tree's packed leaf test repeats these operations in this order, so that
  // both answer alike to the last bit.
  CZVector3 e1 = c1 - c0, e2 = c2 - c0;
  return ZIntersectRayTriangleEdges(ray, c0, e1, e2, ZRayTriangleDetScale(e1, e2), pHit);
}

bool ZIntersectRayTriangleEdges(SZRay& ray, const CZVector3& c0, const CZVector3& e1, const CZVector3& e2,
                                float fDetScale, SZRayHit* pHit) {
  CZVector3 p = Cross(ray.m_Direction, e2);
  // The determinant's sign is not tested, so both faces can be hit. The separate check for zero
  // keeps the division below valid when the ray's length is 0.
  float fDet = p.Dot(e1);
  // A triangle whose edges have a zero cross product (two corners in one place,
  // or all three on a line) has no area and is never hit.
  if (!(fDetScale > 0.0f) || !(std::fabs(fDet) >= fDetScale * ray.m_fLength) || fDet == 0.0f) return false;
  float fInv = 1.0f / fDet;
  CZVector3 s = ray.m_Origin - c0;
  float u = s.Dot(p) * fInv;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  CZVector3 q = Cross(s, e1);
  float v = ray.m_Direction.Dot(q) * fInv;
  if (!(v >= 0.0f && v <= 1.0f)) return false;
  float t = e2.Dot(q) * fInv;
  // Both bounds are strict, so of two hits at the same t the first one tested stays.
  if (!(ray.m_fTMin < t && t < ray.m_fNearest && u + v <= 1.0f)) return false;
  // Without a hit record the ray keeps its nearest distance, which suits a query that only asks
  // whether something is hit.
  if (pHit) {
    ray.m_fNearest = t;
    pHit->m_fU = u;
    pHit->m_fV = v;
  }
  return true;
}

void ZSetQuadCorners(CZMeshSurface* pMesh, int32_t nQuad, int32_t a, int32_t b, int32_t c, int32_t d,
                     bool bReverse) {
  if (!pMesh) return;
  pMesh->SetQuadCorner(nQuad, 0, a);
  // Exchanging corners 1 and 3 reverses the winding while a and c stay opposite each other.
  pMesh->SetQuadCorner(nQuad, 1, bReverse ? d : b);
  pMesh->SetQuadCorner(nQuad, 2, c);
  pMesh->SetQuadCorner(nQuad, 3, bReverse ? b : d);
}
