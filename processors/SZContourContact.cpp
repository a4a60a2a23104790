/*
 * Finds the XY translation that carries one polygon to the wanted side of another, by classifying
 * both, taking a step and trying again from the moved position. ComputePush drives the loop,
 * SolveStep picks one displacement per pass, and Classify fills the status and edge-point arrays
 * that the violation tests and direction helpers then read. Those results belong to the polygons
 * classified last, so the helpers mean nothing until Classify has run on the current points. The
 * arrays stay allocated between searches and are replaced when a vertex count changes, which also
 * means that one object cannot run two searches at once.
 */
#include "SZContourContact.h"

#include <algorithm>
#include <cmath>

#include "CZVector2.h"
#include "ZPolygonHelpers.h"

namespace {

constexpr float kNearlyZero = 1e-4f;
// Sizes the stack array in ComputePush, so the count test there must keep using this same
// constant.
constexpr int32_t kMaxIteratedPoints = 8;
constexpr int kMaxIterations = 4;

// The walk shared by both polygons' vertex directions: towards the edge
// points where the violating run around vertex k ends on either side.
template <class TViolates>
bool VertexDirection(int32_t k, int32_t n, const CZVector3& v, const CZVector3* pEdgePoints,
                     TViolates violates, CZVector3& out) {
  // Vertex k must itself violate. With n = 4 and only vertex 1 violating, the forward walk stops
  // at m = 2 and takes edge point 1, while the backward walk stops at p = 0 and takes edge point
  // 0.
  CZVector3 forward, backward;
  int32_t nStop = k;
  int32_t m = k;
  for (int32_t nStep = 0; nStep < n; ++nStep) {
    m = (m + 1) % n;
    if (!violates(m)) {
      forward = pEdgePoints[(m + n - 1) % n] - v;  // the edge that ends at m
      nStop = m;
      break;
    }
  }
  int32_t p = k;
  for (int32_t nStep = 0; nStep < n; ++nStep) {
    p = (p + n - 1) % n;
    if (!violates(p)) {
      backward = pEdgePoints[p] - v;  // the edge that starts at p
      break;
    }
    if (p == nStop) break;
  }
  const float fForward = forward.Length(), fBackward = backward.Length();
  // Adding unit vectors gives the bisector however far away either edge point lies; the average of
  // the two distances becomes its length afterwards.
  CZVector3 sum;
  if (fForward > 0.0f) sum += forward * (1.0f / fForward);
  if (fBackward > 0.0f) sum += backward * (1.0f / fBackward);
  // Two opposite directions cancel and leave no usable bisector, so the caller has to fall back on
  // a nearest-point search.
  if (sum.IsNearlyZero(kNearlyZero)) return false;
  sum.SetLength((fForward + fBackward) * 0.5f);
  out = sum;
  return true;
}

constexpr int kOutside = 1;  // the point-in-polygon status

struct SZBox2D {
  float m_fMin[2];
  float m_fMax[2];
};

// Reads point 0 before the loop, so n must be at least 1; ComputePush turns empty polygons away.
SZBox2D BoxOf(const CZVector3* pPoints, int32_t n) {
  SZBox2D box = {{pPoints[0][0], pPoints[0][1]}, {pPoints[0][0], pPoints[0][1]}};
  for (int32_t i = 1; i < n; ++i)
    for (int k = 0; k < 2; ++k) {
      box.m_fMin[k] = std::min(box.m_fMin[k], pPoints[i][k]);
      box.m_fMax[k] = std::max(box.m_fMax[k], pPoints[i][k]);
    }
  return box;
}

bool InBox2D(const SZBox2D& box, const CZVector3& p) {
  return p[0] >= box.m_fMin[0] && p[0] <= box.m_fMax[0] && p[1] >= box.m_fMin[1] && p[1] <= box.m_fMax[1];
}

CZVector2 XY(const CZVector3& v) {
  return CZVector2(v[0], v[1]);
}

}  // namespace

void SZContourContact::Free() {
  delete[] m_pOwnStatus;
  delete[] m_pOwnEdgePoints;
  delete[] m_pContourStatus;
  delete[] m_pContourEdgePoints;
  m_pOwnStatus = nullptr;
  m_pOwnEdgePoints = nullptr;
  m_pContourStatus = nullptr;
  m_pContourEdgePoints = nullptr;
  // Zero counts make the next Resize allocate again instead of trusting the deleted arrays.
  m_nOwnCount = 0;
  m_nContourCount = 0;
}

// A polygon's two arrays are replaced only when its own count changes, and they hold no valid
// status until Classify fills them.
void SZContourContact::Resize(int32_t nOwn, int32_t nContour) {
  if (nOwn != m_nOwnCount) {
    delete[] m_pOwnStatus;
    delete[] m_pOwnEdgePoints;
    m_pOwnStatus = new uint8_t[nOwn];
    m_pOwnEdgePoints = new CZVector3[nOwn];
    m_nOwnCount = nOwn;
    ++m_nAllocations;
  }
  if (nContour != m_nContourCount) {
    delete[] m_pContourStatus;
    delete[] m_pContourEdgePoints;
    m_pContourStatus = new uint8_t[nContour];
    m_pContourEdgePoints = new CZVector3[nContour];
    m_nContourCount = nContour;
    ++m_nAllocations;
  }
}

bool SZContourContact::OwnViolates(int32_t i) const {
  const uint8_t nStatus = m_pOwnStatus[i];
  // Status 1 means outside and 0 is the opposite violation; a vertex with any other status
  // violates in neither mode and may rest where it is.
  return m_bKeepInside ? nStatus == 1 : nStatus == 0;
}

bool SZContourContact::Classify(const CZVector3* pOwn, int32_t nOwn, const CZVector3* pContour,
                                int32_t nContour) {
  Resize(nOwn, nContour);
  // A point outside the other polygon's box is outside it: only the rest needs the full test.
  const SZBox2D ownBox = BoxOf(pOwn, nOwn), contourBox = BoxOf(pContour, nContour);
  for (int32_t i = 0; i < nOwn; ++i)
    m_pOwnStatus[i] = static_cast<uint8_t>(
        InBox2D(contourBox, pOwn[i]) ? ZPointInPolygon2D(pOwn[i], pContour, nContour) : kOutside);
  for (int32_t j = 0; j < nContour; ++j)
    m_pContourStatus[j] = static_cast<uint8_t>(
        InBox2D(ownBox, pContour[j]) ? ZPointInPolygon2D(pContour[j], pOwn, nOwn) : kOutside);
  bool bAllViolate = true;
  for (int32_t i = 0; i < nOwn && bAllViolate; ++i) bAllViolate = OwnViolates(i);
  // An edge with one violating end gets the point where it crosses the other
  // polygon, nearest to that end; any other edge its midpoint.
  for (int pass = 0; pass < 2; ++pass) {
    // Both status arrays are complete by now, which the violation tests below rely on.
    const bool bOwn = pass == 0;
    const CZVector3* pPoints = bOwn ? pOwn : pContour;
    const CZVector3* pOther = bOwn ? pContour : pOwn;
    const int32_t n = bOwn ? nOwn : nContour;
    const int32_t nOther = bOwn ? nContour : nOwn;
    CZVector3* pEdgePoints = bOwn ? m_pOwnEdgePoints : m_pContourEdgePoints;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t j = (i + 1) % n;
      const bool bI = bOwn ? OwnViolates(i) : ContourViolates(i);
      const bool bJ = bOwn ? OwnViolates(j) : ContourViolates(j);
      const CZVector3& a = pPoints[i];
      const CZVector3& b = pPoints[j];
      // The midpoint also remains as the fallback when the intersection search finds no crossing
      // on an edge that changes sides.
      pEdgePoints[i] = (a + b) * 0.5f;
      if (bI == bJ) continue;
      CZVector3 crossing;
      int32_t nCount = 0;
      const CZVector3& from = bI ? a : b;
      const CZVector3& to = bI ? b : a;
      if (ZIntersectSegmentPolygon(from, to, pOther, nOther, true, true, crossing, nCount))
        pEdgePoints[i] = crossing;
    }
  }
  return bAllViolate;
}

bool SZContourContact::GetOwnVertexDirection(int32_t k, const CZVector3& v, CZVector3& out) const {
  return VertexDirection(
      k, m_nOwnCount, v, m_pOwnEdgePoints, [this](int32_t i) { return OwnViolates(i); }, out);
}

bool SZContourContact::GetContourVertexDirection(int32_t k, const CZVector3& v, CZVector3& out) const {
  return VertexDirection(
      k, m_nContourCount, v, m_pContourEdgePoints, [this](int32_t i) { return ContourViolates(i); }, out);
}

void SZContourContact::SolveStep(const CZVector3* pOwn, int32_t nOwn, float fOwnSize,
                                 const CZVector3* pContour, int32_t nContour, CZVector3& step,
                                 bool& bSettled) {
  step.SetZero();
  const bool bAllViolate = Classify(pOwn, nOwn, pContour, nContour);
  bool bOwnViolation = false;
  float fKept = 0.0f;
  if (bAllViolate) {
    // Wholly on the wrong side: along the line from the centre to the
    // contour's nearest point until the first vertex reaches the contour.
    bOwnViolation = true;
    CZVector3 centre, nearest;
    ZComputeCentroid(nOwn, pOwn, centre);
    ZClosestPointOnPolygon(centre, pContour, nContour, nearest);
    const CZVector3 d = nearest - centre;
    bool bHit = false;
    float fBestT = 0.0f;
    for (int32_t i = 0; i < nOwn; ++i) {
      int32_t nEdge = -1;
      double dParam = 0.0;
      const float t = ZIntersectRayPolygonNearest(pOwn[i], d, pContour, nContour, nEdge, dParam);
      if (nEdge < 0 || dParam < 0.0 || dParam > 1.0) continue;
      // Squares compare the size of t whatever its sign, and a zero t is passed over because it
      // would give no movement.
      if (t * t > 0.0f && (!bHit || t * t < fBestT * fBestT)) {
        fBestT = t;
        bHit = true;
      }
    }
    if (bHit) {
      CZVector3 candidate = d * fBestT;
      // The extra length carries the vertex slightly past the contour rather than exactly onto it:
      // d = (3, 4, 0) with t = 0.5 has length 2.5, and an own size of 10 makes that 2.51.
      candidate.SetLength(candidate.Length() + 0.001f * fOwnSize);
      fKept = fBestT * fBestT;
      step = candidate;
    }
  } else {
    float fBest = 0.0f;
    CZVector3 best;
    // The polygon moves as a rigid whole, so of the displacements its violating vertices ask for
    // only the longest is kept; a later pass looks at what remains.
    for (int32_t i = 0; i < nOwn; ++i) {
      if (!OwnViolates(i)) continue;
      bOwnViolation = true;
      const CZVector3& v = pOwn[i];
      CZVector3 direction, target;
      int32_t nEdge = -1;
      if (GetOwnVertexDirection(i, v, direction)) {
        double dParam = 0.0;
        ZIntersectRayPolygonForward(v, direction, pContour, nContour, nEdge, dParam);
      }
      // The ray only selects an edge, and the vertex then goes to the closest point of that edge.
      // Without a direction or a hit nEdge is still -1 and the whole contour is searched.
      if (nEdge >= 0)
        ZClosestPointOnPolygonEdge(v, pContour, nContour, nEdge, target);
      else
        ZClosestPointOnPolygon(v, pContour, nContour, target);
      const CZVector3 displacement = target - v;
      const float f = displacement.LengthSquared();
      if (f > fBest) {
        fBest = f;
        best = displacement;
      }
    }
    if (fBest > 0.0f) {
      step = best;
      fKept = fBest;
    }
  }
  // Contour vertices inside the own polygon push it back from the other side.
  bool bContourViolation = false;
  float fBest = 0.0f;
  CZVector3 best;
  for (int32_t j = 0; j < nContour; ++j) {
    if (!ContourViolates(j)) continue;
    bContourViolation = true;
    const CZVector3& w = pContour[j];
    CZVector3 g, displacement;
    bool bDone = false;
    if (GetContourVertexDirection(j, w, g)) {
      // Keeping inside needs a direction that leaves the contour's corner, keeping outside one
      // that enters it; the wrong one is turned round.
      if (ZIsDirectionInCorner(pContour, nContour, j, XY(g)) == m_bKeepInside) g = -g;
      int32_t nEdge = -1;
      double dParam = 0.0;
      ZIntersectRayPolygonForward(w, g, pOwn, nOwn, nEdge, dParam);
      if (nEdge >= 0) {
        CZVector3 onEdge;
        ZClosestPointOnPolygonEdge(w, pOwn, nOwn, nEdge, onEdge);
        // The own polygon is what moves, so the displacement runs from its edge to the contour
        // vertex: w = (2, 0) and onEdge = (3, 0) give (-1, 0).
        displacement = w - onEdge;
        bDone = true;
      }
    }
    if (!bDone) {
      CZVector3 nearest;
      ZClosestPointOnPolygon(w, pOwn, nOwn, nearest);
      CZVector3 h = nearest - w;
      if (ZIsDirectionInCorner(pContour, nContour, j, XY(h)) == m_bKeepInside) h = -h;
      displacement = -h;
    }
    const float f = displacement.LengthSquared();
    if (f > fBest) {
      fBest = f;
      best = displacement;
    }
  }
  if (fBest > fKept) step = best;
  // This judges the points as they were passed in, so the effect of the step shows only in the
  // next pass. The crossing test is needed because two outlines can cross like a plus sign with no
  // vertex of either inside the other.
  bSettled = !bOwnViolation && !bContourViolation && !ZPolygonsCross2D(pOwn, nOwn, pContour, nContour);
  step[2] = 0.0f;
}

void SZContourContact::ComputePush(const CZVector3* pOwn, int32_t nOwn, float fOwnSize,
                                   const CZVector3* pContour, int32_t nContour, CZVector3& push) {
  push.SetZero();
  if (nOwn <= 0 || nContour <= 0 || !pOwn || !pContour) return;
  bool bSettled = false;
  // More points than the stack array holds would overrun it, so such a polygon is solved in place,
  // in one step.
  if (nOwn > kMaxIteratedPoints) {
    SolveStep(pOwn, nOwn, fOwnSize, pContour, nContour, push, bSettled);
    return;
  }
  CZVector3 moved[kMaxIteratedPoints];
  for (int nIteration = 0; nIteration < kMaxIterations; ++nIteration) {
    // The points are rebuilt from the originals and the total push, so they stay an exact
    // translation of the input.
    for (int32_t i = 0; i < nOwn; ++i) moved[i] = pOwn[i] + push;
    CZVector3 step;
    SolveStep(moved, nOwn, fOwnSize, pContour, nContour, step, bSettled);
    push += step;
    // A total push close to zero ends the search as well. After the last pass the push is returned
    // as it stands, settled or not.
    if (bSettled || push.IsNearlyZero(kNearlyZero)) break;
  }
  push[2] = 0.0f;
}
