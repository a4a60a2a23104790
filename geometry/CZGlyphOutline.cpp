/*
 * Builds glyph contours as rings of heap nodes and turns them into polygons without curves or
 * separate holes. MoveTo picks a contour record and sets m_nCurrent, which the segment calls then
 * extend through Append; Read drives the same calls from a stream. ClassifyContours needs the
 * finished rings and m_bOuterOrientation. Flatten copies the result into a second outline, and
 * BridgeHoles uses the contour kinds but looks only at end points, so it belongs after both. Write
 * rejects bridge nodes, so an outline has to be written before it is bridged.
 */
#include "CZGlyphOutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZResult.h"

namespace {

// Subdivision stops here whatever the tolerance: 2^16 pieces per curve.
constexpr int kZFlattenDepth = 16;

bool SamePoint(const CZVector2& a, const CZVector2& b) {
  return std::fabs(a[0] - b[0]) <= 1e-6f && std::fabs(a[1] - b[1]) <= 1e-6f;
}

CZVector2 Mid(const CZVector2& a, const CZVector2& b) {
  return CZVector2((a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f);
}

bool Finite(const CZVector2& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]);
}

// The chord measure of a piece and the distance of a control point from the chord.
float ChordMeasure(const CZVector2& p0, const CZVector2& p1) {
  // Avoids a square root: 3 by 4 gives 7 - 1.5 = 5.5 for a true length of 5. The result is never
  // below the true length.
  float dx = std::fabs(p1[0] - p0[0]), dy = std::fabs(p1[1] - p0[1]);
  return dx + dy - 0.5f * std::min(dx, dy);
}

// The cross product of chord and control offset over the chord measure: p0 (0, 0), p1 (4, 0) and c
// (2, 3) give 12 / 4 = 3. fL must be above zero, which the callers test first.
float ControlDistance(const CZVector2& p0, const CZVector2& c, const CZVector2& p1, float fL) {
  return std::fabs((c[1] - p0[1]) * (p1[0] - p0[0]) - (c[0] - p0[0]) * (p1[1] - p0[1])) / fL;
}

double Orient(const CZVector2& a, const CZVector2& b, const CZVector2& p) {
  return (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(p[1]) - a[1]) -
         (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(p[0]) - a[0]);
}

// Whether p, known to lie on the line through a and b, lies within their extent.
bool WithinExtent(const CZVector2& a, const CZVector2& b, const CZVector2& p) {
  return p[0] >= std::min(a[0], b[0]) && p[0] <= std::max(a[0], b[0]) && p[1] >= std::min(a[1], b[1]) &&
         p[1] <= std::max(a[1], b[1]);
}

// Segments (a, b) and (e, g) cross, touching included.
bool SegmentsCross(const CZVector2& a, const CZVector2& b, const CZVector2& e, const CZVector2& g) {
  // Opposite signs in both pairs mean that each segment has its ends on both sides of the other. A
  // zero only puts a point on the endless line, so the extent test has to confirm the touch.
  double d1 = Orient(a, b, e), d2 = Orient(a, b, g), d3 = Orient(e, g, a), d4 = Orient(e, g, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && WithinExtent(a, b, e)) || (d2 == 0 && WithinExtent(a, b, g)) ||
         (d3 == 0 && WithinExtent(e, g, a)) || (d4 == 0 && WithinExtent(e, g, b));
}

float NodeDistance(const CZVector2& a, const CZVector2& b) {
  float dx = std::fabs(a[0] - b[0]), dy = std::fabs(a[1] - b[1]);
  return std::max(dx, dy) + 0.5f * std::min(dx, dy);
}

int ReadPoint(CZIStream& stream, CZVector2& p) {
  int nResult = stream.ReadFloat(p[0]);
  if (nResult >= 0) nResult = stream.ReadFloat(p[1]);
  return nResult;
}

int WritePoint(CZOStream& stream, const CZVector2& p) {
  int nResult = stream.WriteFloat(p[0]);
  if (nResult >= 0) nResult = stream.WriteFloat(p[1]);
  return nResult;
}

}  // namespace

CZGlyphOutline::CZGlyphOutline()
    : m_nNbContours(0),
      m_nCurrent(-1),
      m_pContours(nullptr),
      m_fAdvanceX(0.0f),
      m_fAdvanceY(0.0f),
      m_bOuterOrientation(false) {}

CZGlyphOutline::~CZGlyphOutline() {
  Clear();
}

// The tail is recognised before its node is deleted, because its link leads back to a head that is
// already freed. m_pTail must therefore be the ring's last node. The record itself stays, empty,
// and MoveTo can fill it again.
void CZGlyphOutline::FreeContourNodes(int32_t nContour) {
  if (nContour < 0 || nContour >= m_nNbContours) return;
  SZGlyphContour& c = m_pContours[nContour];
  SZGlyphNode* p = c.m_pHead;
  while (p) {
    SZGlyphNode* pNext = p == c.m_pTail ? nullptr : p->m_pNext;
    delete p;
    p = pNext;
  }
  c.m_nKind = kZContourUnset;
  c.m_pHead = c.m_pTail = nullptr;
}

void CZGlyphOutline::ClearNodes() {
  for (int32_t i = 0; i < m_nNbContours; ++i) FreeContourNodes(i);
}

void CZGlyphOutline::Clear() {
  ClearNodes();
  delete[] m_pContours;
  m_pContours = nullptr;
  m_nNbContours = 0;
  m_nCurrent = -1;
  m_fAdvanceX = m_fAdvanceY = 0.0f;
}

void CZGlyphOutline::SetContourCount(int32_t n) {
  m_nNbContours = n > 0 ? n : 0;
  m_pContours = n > 0 ? new SZGlyphContour[static_cast<size_t>(n)] : nullptr;
}

int32_t CZGlyphOutline::CountContourPoints(int32_t nContour) const {
  const SZGlyphContour* c = GetContour(nContour);
  if (!c || !c->m_pHead) return 0;
  int32_t n = 1;
  for (const SZGlyphNode* p = c->m_pHead; p != c->m_pTail; p = p->m_pNext) ++n;
  return n;
}

double CZGlyphOutline::GetSignedArea(int32_t nContour) const {
  const SZGlyphContour* c = GetContour(nContour);
  if (!c || !c->m_pHead) return 0.0;
  // The sum is twice the enclosed area: the square (0, 0), (1, 0), (1, 1), (0, 1) gives 2, the
  // reverse order -2. The tail's link to the head supplies the closing edge, and a curve counts as
  // its chord.
  double dSum = 0.0;
  const SZGlyphNode* p = c->m_pHead;
  do {
    const CZVector2& a = p->m_Point;
    const CZVector2& b = p->m_pNext->m_Point;
    dSum += static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0];
    p = p->m_pNext;
  } while (p != c->m_pHead);
  return dSum;
}

// Building.

void CZGlyphOutline::MoveTo(const CZVector2& point) {
  // Reset first: when no record is empty, m_nCurrent stays -1 and the segment calls that follow do
  // nothing instead of extending the previous contour.
  m_nCurrent = -1;
  for (int32_t i = 0; i < m_nNbContours; ++i) {
    if (m_pContours[i].m_pHead) continue;
    SZGlyphNode* p = new SZGlyphNode{kZGlyphStart, CZVector2(), CZVector2(), point, nullptr};
    p->m_pNext = p;
    m_pContours[i].m_pHead = m_pContours[i].m_pTail = p;
    m_pContours[i].m_nKind = kZContourUnset;
    m_nCurrent = i;
    return;
  }
}

SZGlyphNode* CZGlyphOutline::Append(int32_t nKind) {
  SZGlyphContour& c = m_pContours[m_nCurrent];
  SZGlyphNode* p = new SZGlyphNode{nKind, CZVector2(), CZVector2(), CZVector2(), c.m_pHead};
  c.m_pTail->m_pNext = p;
  c.m_pTail = p;
  return p;
}

void CZGlyphOutline::LineTo(const CZVector2& point) {
  if (m_nCurrent < 0 || m_nCurrent >= m_nNbContours || !m_pContours[m_nCurrent].m_pHead) return;
  const SZGlyphContour& c = m_pContours[m_nCurrent];
  // A point equal to the head is dropped because the ring already has that closing edge: a square
  // drawn with a last line back to its start keeps four nodes.
  if (SamePoint(point, c.m_pHead->m_Point) || SamePoint(point, c.m_pTail->m_Point)) return;
  Append(kZGlyphLine)->m_Point = point;
}

void CZGlyphOutline::ConicTo(const CZVector2& control, const CZVector2& point) {
  if (m_nCurrent < 0 || m_nCurrent >= m_nNbContours || !m_pContours[m_nCurrent].m_pHead) return;
  const SZGlyphContour& c = m_pContours[m_nCurrent];
  // A curve that ends at the head or where it began can still enclose an area, so it is dropped
  // only if its control point coincides as well.
  bool bEnds = SamePoint(point, c.m_pHead->m_Point) || SamePoint(point, c.m_pTail->m_Point);
  if (bEnds && SamePoint(control, point)) return;
  SZGlyphNode* p = Append(kZGlyphConic);
  p->m_Control1 = control;
  p->m_Point = point;
}

void CZGlyphOutline::CubicTo(const CZVector2& control1, const CZVector2& control2, const CZVector2& point) {
  if (m_nCurrent < 0 || m_nCurrent >= m_nNbContours || !m_pContours[m_nCurrent].m_pHead) return;
  const SZGlyphContour& c = m_pContours[m_nCurrent];
  bool bEnds = SamePoint(point, c.m_pHead->m_Point) || SamePoint(point, c.m_pTail->m_Point);
  if (bEnds && SamePoint(control1, point) && SamePoint(control2, point)) return;
  SZGlyphNode* p = Append(kZGlyphCubic);
  p->m_Control1 = control1;
  p->m_Control2 = control2;
  p->m_Point = point;
}

void CZGlyphOutline::ClassifyContours() {
  for (int32_t i = 0; i < m_nNbContours; ++i) {
    if (!m_pContours[i].m_pHead) continue;
    if (CountContourPoints(i) <= 2) {
      FreeContourNodes(i);
      continue;
    }
    // With m_bOuterOrientation true, a sum of 2 makes an outer contour and -2 a hole; with false
    // it is the other way round. A zero sum counts as non-negative.
    m_pContours[i].m_nKind =
        ((GetSignedArea(i) >= 0.0) == m_bOuterOrientation) ? kZContourOuter : kZContourHole;
  }
}

// Flattening.

void CZGlyphOutline::FlattenConic(const CZVector2& p0, const CZVector2& c, const CZVector2& p1, float t,
                                  int nDepth) {
  float fL = ChordMeasure(p0, p1);
  // A degenerate or non-finite piece, or the depth limit, ends in a line.
  if (nDepth >= kZFlattenDepth || !(fL > 0.0f) || !std::isfinite(fL) || !Finite(c) ||
      t >= ControlDistance(p0, c, p1, fL)) {
    LineTo(p1);
    return;
  }
  // Splits at the middle of the curve. For p0 (0, 0), c (2, 4), p1 (4, 0) and t = 1 the control
  // distance is 16 / 4 = 4, so it splits at m (2, 2); each half then measures 2 / 3 and becomes a
  // line. The first half must go first, since LineTo appends in order.
  CZVector2 c0 = Mid(p0, c), c1 = Mid(c, p1), m = Mid(c0, c1);
  FlattenConic(p0, c0, m, t, nDepth + 1);
  FlattenConic(m, c1, p1, t, nDepth + 1);
}

void CZGlyphOutline::FlattenCubic(const CZVector2& p0, const CZVector2& c1, const CZVector2& c2,
                                  const CZVector2& p1, float t, int nDepth) {
  float fL = ChordMeasure(p0, p1);
  // Both control points have to be near the chord, since an S-shaped curve may have just one close
  // to it. The negated comparison also catches a NaN length.
  if (nDepth >= kZFlattenDepth || !(fL > 0.0f) || !std::isfinite(fL) || !Finite(c1) || !Finite(c2) ||
      (t >= ControlDistance(p0, c1, p1, fL) && t >= ControlDistance(p0, c2, p1, fL))) {
    LineTo(p1);
    return;
  }
  CZVector2 a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p1);
  CZVector2 ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
  FlattenCubic(p0, a, ab, m, t, nDepth + 1);
  FlattenCubic(m, bc, c, p1, t, nDepth + 1);
}

void CZGlyphOutline::Flatten(CZGlyphOutline& target, float fTolerance) const {
  if (&target == this) return;
  // A tolerance of 1e-6 or less, or NaN, becomes 1.
  const float t = fTolerance > 1e-6f ? fTolerance : 1.0f;
  target.Clear();
  target.SetContourCount(m_nNbContours);
  target.m_fAdvanceX = m_fAdvanceX;
  target.m_fAdvanceY = m_fAdvanceY;
  target.m_bOuterOrientation = m_bOuterOrientation;
  for (int32_t i = 0; i < m_nNbContours; ++i) {
    const SZGlyphContour& c = m_pContours[i];
    if (!c.m_pHead) continue;
    CZVector2 previous = c.m_pHead->m_Point;
    const SZGlyphNode* p = c.m_pHead;
    do {
      switch (p->m_nKind) {
        case kZGlyphStart:
          target.MoveTo(p->m_Point);
          // MoveTo leaves the kind unset and the copy is not classified again, so the source's
          // kind is carried over. The index is the target's own, because MoveTo takes the first
          // empty record, which differs from i once an empty source contour was skipped.
          if (target.m_nCurrent >= 0) target.m_pContours[target.m_nCurrent].m_nKind = c.m_nKind;
          break;
        case kZGlyphLine:
          target.LineTo(p->m_Point);
          break;
        case kZGlyphConic:
          target.FlattenConic(previous, p->m_Control1, p->m_Point, t, 0);
          break;
        case kZGlyphCubic:
          target.FlattenCubic(previous, p->m_Control1, p->m_Control2, p->m_Point, t, 0);
          break;
        default:
          // With p back at the head, continue goes to the loop test, which fails and ends the
          // contour; the points already copied stay.
          p = c.m_pHead;  // any other kind ends this contour
          continue;
      }
      previous = p->m_Point;
      p = p->m_pNext;
    } while (p != c.m_pHead);
  }
}

// Bridging.

int32_t CZGlyphOutline::FindOuterFor(int32_t nHole) const {
  std::vector<int32_t> outers;
  for (int32_t i = 0; i < m_nNbContours; ++i)
    if (m_pContours[i].m_nKind == kZContourOuter && m_pContours[i].m_pHead) outers.push_back(i);
  if (outers.empty()) return -1;
  const CZVector2& a = m_pContours[nHole].m_pHead->m_Point;
  // Rejects a candidate if the line from the hole's first point to the candidate's first point
  // touches an edge of another outer contour. The last candidate is not tested: it is the answer
  // when the earlier ones are blocked or when it is the only one.
  for (size_t k = 0; k + 1 < outers.size(); ++k) {
    const CZVector2& b = m_pContours[outers[k]].m_pHead->m_Point;
    bool bCrosses = false;
    for (size_t j = 0; j < outers.size() && !bCrosses; ++j) {
      if (j == k) continue;
      const SZGlyphContour& other = m_pContours[outers[j]];
      const SZGlyphNode* p = other.m_pHead;
      do {
        bCrosses = SegmentsCross(a, b, p->m_Point, p->m_pNext->m_Point);
        p = p->m_pNext;
      } while (!bCrosses && p != other.m_pHead);
    }
    if (!bCrosses) return outers[k];
  }
  return outers.back();
}

void CZGlyphOutline::BridgeHole(int32_t nHole, int32_t nOuter) {
  SZGlyphContour& hole = m_pContours[nHole];
  SZGlyphContour& outer = m_pContours[nOuter];
  SZGlyphNode* pHoleNode = hole.m_pHead;
  SZGlyphNode* pOuterNode = outer.m_pHead;
  float fBest = NodeDistance(pHoleNode->m_Point, pOuterNode->m_Point);
  SZGlyphNode* h = hole.m_pHead;
  do {
    SZGlyphNode* o = outer.m_pHead;
    do {
      // A node beside an earlier bridge would cross it.
      if (o->m_nKind != kZGlyphBridge && o->m_pNext->m_nKind != kZGlyphBridge) {
        float d = NodeDistance(h->m_Point, o->m_Point);
        if (d < fBest) {
          fBest = d;
          pHoleNode = h;
          pOuterNode = o;
        }
      }
      o = o->m_pNext;
    } while (o != outer.m_pHead);
    h = h->m_pNext;
  } while (h != hole.m_pHead);

  // Cuts both rings and joins them: outer node, b1 at the hole node's position, the hole round to
  // pHoleNode, b2 at the outer node's position, then the rest of the outer contour. Each old link
  // is copied into b1 or b2 before it is overwritten. A hole of 4 nodes and an outer contour of 4
  // make one ring of 10.
  SZGlyphNode* b1 = new SZGlyphNode{kZGlyphBridge, CZVector2(), CZVector2(), pHoleNode->m_Point, nullptr};
  SZGlyphNode* b2 = new SZGlyphNode{kZGlyphBridge, CZVector2(), CZVector2(), pOuterNode->m_Point, nullptr};
  b1->m_pNext = pHoleNode->m_pNext;
  pHoleNode->m_pNext = b2;
  b2->m_pNext = pOuterNode->m_pNext;
  pOuterNode->m_pNext = b1;
  // The nodes now belong to the outer ring; emptying the record keeps them from being deleted
  // twice.
  hole.m_nKind = kZContourUnset;
  hole.m_pHead = hole.m_pTail = nullptr;
}

void CZGlyphOutline::BridgeHoles() {
  for (int32_t i = 0; i < m_nNbContours; ++i) {
    if (m_pContours[i].m_nKind != kZContourHole || !m_pContours[i].m_pHead) continue;
    // Without an outer contour the hole stays as it is.
    int32_t nOuter = FindOuterFor(i);
    if (nOuter >= 0) BridgeHole(i, nOuter);
  }
  // A bridge inserted behind the old tail leaves m_pTail short of the ring's end.
  // FreeContourNodes, CountContourPoints and Write stop at the tail, so it is found again here;
  // the bridging itself goes by the head alone.
  for (int32_t i = 0; i < m_nNbContours; ++i) {
    SZGlyphContour& c = m_pContours[i];
    if (c.m_nKind != kZContourOuter || !c.m_pHead) continue;
    SZGlyphNode* p = c.m_pHead;
    while (p->m_pNext != c.m_pHead) p = p->m_pNext;
    c.m_pTail = p;
  }
}

// Stream form.

int CZGlyphOutline::Write(CZOStream& stream) const {
  int nResult = stream.WriteInt32(m_nNbContours);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fAdvanceX);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fAdvanceY);
  if (nResult >= 0) nResult = stream.WriteByte(m_bOuterOrientation ? 1 : 0);
  for (int32_t i = 0; i < m_nNbContours && nResult >= 0; ++i) {
    const SZGlyphContour& c = m_pContours[i];
    const SZGlyphNode* p = c.m_pHead;
    while (p && nResult >= 0) {
      if (p->m_nKind < kZGlyphStart || p->m_nKind > kZGlyphCubic) return -1;
      nResult = stream.WriteIndex(7, static_cast<uint32_t>(p->m_nKind));
      if (nResult >= 0 && p->m_nKind == kZGlyphConic) nResult = WritePoint(stream, p->m_Control1);
      if (nResult >= 0 && p->m_nKind == kZGlyphCubic) {
        nResult = WritePoint(stream, p->m_Control1);
        if (nResult >= 0) nResult = WritePoint(stream, p->m_Control2);
      }
      if (nResult >= 0) nResult = WritePoint(stream, p->m_Point);
      p = p == c.m_pTail ? nullptr : p->m_pNext;
    }
    if (nResult >= 0) nResult = stream.WriteByte(kZGlyphContourEnd);
  }
  return nResult;
}

int CZGlyphOutline::Read(CZIStream& stream) {
  // After an error the outline keeps what was read so far, unclassified, until it is cleared.
  Clear();
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Every contour takes at least its end byte after the 9 bytes of advance
  // and orientation: a count the bytes left cannot hold is malformed.
  if (nCount < 0 || nCount > kZGlyphMaxContours || nCount > stream.GetBytesLeft() - 9) return kZReadError;
  SetContourCount(nCount);
  uint8_t nFlags = 0;
  if ((nResult = stream.ReadFloat(m_fAdvanceX)) < 0) return nResult;
  if ((nResult = stream.ReadFloat(m_fAdvanceY)) < 0) return nResult;
  if ((nResult = stream.ReadByte(nFlags)) < 0) return nResult;
  m_bOuterOrientation = (nFlags & 1) != 0;
  for (int32_t i = 0; i < nCount; ++i) {
    // Segments before a start node of this contour extend nothing.
    m_nCurrent = -1;
    for (;;) {
      uint32_t nKind = 0;
      if ((nResult = stream.ReadIndex(7, nKind)) < 0) return nResult;
      // kZGlyphContourEnd is 6 and ends the contour here, as does any other value outside 1 to 4.
      if (nKind < kZGlyphStart || nKind > kZGlyphCubic) break;
      CZVector2 c1, c2, p;
      if (nKind >= kZGlyphConic && (nResult = ReadPoint(stream, c1)) < 0) return nResult;
      if (nKind == kZGlyphCubic && (nResult = ReadPoint(stream, c2)) < 0) return nResult;
      if ((nResult = ReadPoint(stream, p)) < 0) return nResult;
      // MoveTo takes the first empty record, not record i: a second start in one contour opens
      // another record, and once all nCount are filled, further starts and their segments are
      // dropped.
      if (nKind == kZGlyphStart)
        MoveTo(p);
      else if (nKind == kZGlyphLine)
        LineTo(p);
      else if (nKind == kZGlyphConic)
        ConicTo(c1, p);
      else
        CubicTo(c1, c2, p);
    }
  }
  ClassifyContours();
  return kZOk;
}
