/*
 * Feeds hand-built native outline buffers to the glyph converter and checks the contours, nodes
 * and advances that come out. A test writes polygons with CZNativeOutlineBuilder, calling
 * BeginPolygon, then Curve for its records, then EndPolygon, which patches in the byte count.
 * Convert hands over a copy of exactly that length, and Nodes flattens a resulting contour's ring
 * so that ExpectNodes can compare it with a literal list. The damaged-buffer tests break a
 * polygon's byte count, a record's point count or the buffer length, and expect what came before
 * the damage to survive.
 */
#include "ZConvertGlyphOutline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "CZGlyphOutline.h"

namespace {

// Native outline bytes built by hand: polygons of curve records, 16.16 points.
class CZNativeOutlineBuilder {
 public:
  // Starts a polygon at (x, y); its byte count is set by EndPolygon (or forced).
  void BeginPolygon(double x, double y) {
    // Remembers where this polygon starts, because its byte count can be written only after the
    // records are known. The 0 is a placeholder; with the type and the start point the header
    // takes 4 + 4 + 8 = 16 bytes.
    m_nPolygon = m_Bytes.size();
    U32(0);
    U32(24);  // the polygon type the system writes
    Point(x, y);
  }
  // A non-negative nClaimed goes into the count field in place of the real number of points, while
  // the points written stay the same. That is how a test makes a record promise more data than it
  // has.
  void Curve(uint16_t nType, const std::vector<std::pair<double, double>>& points, int32_t nClaimed = -1) {
    U16(nType);
    U16(static_cast<uint16_t>(nClaimed >= 0 ? nClaimed : static_cast<int32_t>(points.size())));
    for (const auto& p : points) Point(p.first, p.second);
  }
  // The count covers the header too: one line record of two points gives 16 + 4 + 16 = 36.
  void EndPolygon() { SetPolygonSize(static_cast<uint32_t>(m_Bytes.size() - m_nPolygon)); }
  // Patches the polygon begun last, low byte first, so earlier polygons keep their counts. Calling
  // it after EndPolygon replaces the correct count with a wrong one.
  void SetPolygonSize(uint32_t cb) {
    for (int i = 0; i < 4; ++i) m_Bytes[m_nPolygon + i] = static_cast<uint8_t>(cb >> (8 * i));
  }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
  uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }

 private:
  void U16(uint16_t v) {
    m_Bytes.push_back(static_cast<uint8_t>(v));
    m_Bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Point(double x, double y) {
    // Goes through int32_t because converting a negative double straight to an unsigned type is
    // undefined. For example, -1.5 becomes -98304, whose bits are then stored as two's complement.
    U32(static_cast<uint32_t>(static_cast<int32_t>(x * 65536.0)));
    U32(static_cast<uint32_t>(static_cast<int32_t>(y * 65536.0)));
  }
  std::vector<uint8_t> m_Bytes;
  size_t m_nPolygon = 0;
};

struct SNode {
  int32_t m_nKind;
  float m_fCx, m_fCy;  // the first control
  float m_fX, m_fY;
};

// Copies a contour's nodes into a vector, starting at the head. A missing contour or one without
// nodes gives an empty vector, so callers can compare it without a null check.
std::vector<SNode> Nodes(const CZGlyphOutline& g, int32_t nContour) {
  std::vector<SNode> out;
  const SZGlyphContour* c = g.GetContour(nContour);
  if (!c || !c->m_pHead) return out;
  const SZGlyphNode* p = c->m_pHead;
  // The nodes form a ring with no null at the end, so the walk stops on meeting the head again.
  // Testing after the step lets the head itself be copied first.
  do {
    out.push_back({p->m_nKind, p->m_Control1[0], p->m_Control1[1], p->m_Point[0], p->m_Point[1]});
    p = p->m_pNext;
  } while (p != c->m_pHead);
  return out;
}

// The converted copy of a buffer that holds exactly the built bytes, so that the
// sanitizer sees any read past them.
void Convert(const CZNativeOutlineBuilder& b, float fScale, CZGlyphOutline& out, int32_t nOrientation = 1) {
  std::vector<uint8_t> exact(b.Bytes());
  SZNativeGlyphRecord record;
  record.m_nOrientation = nOrientation;
  record.m_nCellIncX = 10;
  record.m_nCellIncY = 0;
  ZConvertGlyphOutline(record, static_cast<uint32_t>(exact.size()), exact.empty() ? nullptr : exact.data(),
                       fScale, out);
}

// The size check is an ASSERT, so a mismatch leaves this helper before the loop could index past
// the shorter list; the calling test still goes on.
void ExpectNodes(const std::vector<SNode>& got, const std::vector<SNode>& want, const char* szCase) {
  ASSERT_EQ(got.size(), want.size()) << szCase;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].m_nKind, want[i].m_nKind) << szCase << " node " << i;
    EXPECT_FLOAT_EQ(got[i].m_fX, want[i].m_fX) << szCase << " node " << i;
    EXPECT_FLOAT_EQ(got[i].m_fY, want[i].m_fY) << szCase << " node " << i;
    // The control point is compared only for curve nodes. The zeros given for start and line nodes
    // in the expected lists are fillers and are not checked.
    if (want[i].m_nKind == kZGlyphConic || want[i].m_nKind == kZGlyphCubic) {
      EXPECT_FLOAT_EQ(got[i].m_fCx, want[i].m_fCx) << szCase << " node " << i;
      EXPECT_FLOAT_EQ(got[i].m_fCy, want[i].m_fCy) << szCase << " node " << i;
    }
  }
}

// Each case: one polygon from (0, 0) with the first record under test, followed by
// a line record to (0, 9) that must be read where the record under test ends.
struct SRecordCase {
  const char* m_szName;
  uint16_t m_nType;
  std::vector<std::pair<double, double>> m_Points;
  std::vector<SNode> m_Want;  // after the start node, before the closing line
};

TEST(ZConvertGlyphOutline, EachRecordKindAndTheRecordAfterIt) {
  // In the three-point qspline the implied on-curve point is the middle of the controls (4, 0) and
  // (6, 4), which is (5, 2); the last point (2, 6) ends the second quadratic.
  const std::vector<SRecordCase> cases = {
      {"line", kZNativeLine, {{4, 0}, {4, 4}}, {{kZGlyphLine, 0, 0, 4, 0}, {kZGlyphLine, 0, 0, 4, 4}}},
      {"qspline of 2: one quadratic", kZNativeQSpline, {{4, 0}, {4, 4}}, {{kZGlyphConic, 4, 0, 4, 4}}},
      {"qspline of 3: two, through the midpoint of the controls",
       kZNativeQSpline,
       {{4, 0}, {6, 4}, {2, 6}},
       {{kZGlyphConic, 4, 0, 5, 2}, {kZGlyphConic, 6, 4, 2, 6}}},
      {"qspline of 1: a line to its point", kZNativeQSpline, {{4, 4}}, {{kZGlyphLine, 0, 0, 4, 4}}},
      {"cspline of 4: the first 3 used",
       kZNativeCSpline,
       {{1, 0}, {4, 1}, {4, 4}, {7, 7}},
       {{kZGlyphCubic, 1, 0, 4, 4}}},
      {"cspline of 2: a line to its last point",
       kZNativeCSpline,
       {{1, 0}, {4, 4}},
       {{kZGlyphLine, 0, 0, 4, 4}}},
      {"unknown type: nothing", 7, {{4, 0}, {4, 4}}, {}},
  };
  for (const SRecordCase& c : cases) {
    CZNativeOutlineBuilder b;
    b.BeginPolygon(0, 0);
    b.Curve(c.m_nType, c.m_Points);
    // This record is the probe: if the converter advanced by the points it used rather than by the
    // points stored, as with the four-point cspline, it would not find (0, 9) here.
    b.Curve(kZNativeLine, {{0, 9}});
    b.EndPolygon();
    EXPECT_EQ(ZCountGlyphContours(b.Size(), b.Bytes().data()), 1) << c.m_szName;
    CZGlyphOutline out;
    Convert(b, 1.0f, out);
    ASSERT_EQ(out.GetContourCount(), 1) << c.m_szName;
    std::vector<SNode> want = {{kZGlyphStart, 0, 0, 0, 0}};
    want.insert(want.end(), c.m_Want.begin(), c.m_Want.end());
    want.push_back({kZGlyphLine, 0, 0, 0, 9});
    // Two nodes or fewer are no contour once classified.
    if (want.size() <= 2) want.clear();
    ExpectNodes(Nodes(out, 0), want, c.m_szName);
    EXPECT_FLOAT_EQ(out.GetAdvanceX(), 10.0f) << c.m_szName;
  }
}

TEST(ZConvertGlyphOutline, FixedPointTimesTheScaleAndTheAdvance) {
  CZNativeOutlineBuilder b;
  b.BeginPolygon(-1.5, 0.25);
  b.Curve(kZNativeLine, {{2.5, 0.25}, {2.5, 3.0}});
  b.EndPolygon();
  CZGlyphOutline out;
  // The scale applies to points and advance alike: x -1.5 becomes -0.75, and the advance of 10 set
  // by Convert becomes 5.
  Convert(b, 0.5f, out);
  ExpectNodes(Nodes(out, 0),
              {{kZGlyphStart, 0, 0, -0.75f, 0.125f},
               {kZGlyphLine, 0, 0, 1.25f, 0.125f},
               {kZGlyphLine, 0, 0, 1.25f, 1.5f}},
              "scaled");
  EXPECT_FLOAT_EQ(out.GetAdvanceX(), 5.0f);
  EXPECT_FLOAT_EQ(out.GetAdvanceY(), 0.0f);
}

// An outer square and a square inside it turning the other way: the orientation
// flag decides which is the outer contour.
TEST(ZConvertGlyphOutline, ContoursAreClassifiedByTheFontsOrientation) {
  CZNativeOutlineBuilder b;
  b.BeginPolygon(0, 0);
  b.Curve(kZNativeLine, {{8, 0}, {8, 8}, {0, 8}});  // counter-clockwise, y up
  b.EndPolygon();
  b.BeginPolygon(2, 2);
  b.Curve(kZNativeLine, {{2, 6}, {6, 6}, {6, 2}});  // clockwise
  b.EndPolygon();
  struct {
    int32_t m_nOrientation;
    int32_t m_nFirst, m_nSecond;
  } cases[] = {{1, kZContourOuter, kZContourHole}, {2, kZContourHole, kZContourOuter}};
  // Both passes convert the same bytes, so only the orientation flag can swap the kinds. With 1
  // the counter-clockwise square is the outer contour, with 2 the clockwise one.
  for (const auto& c : cases) {
    CZGlyphOutline out;
    Convert(b, 1.0f, out, c.m_nOrientation);
    ASSERT_EQ(out.GetContourCount(), 2);
    EXPECT_EQ(out.GetContour(0)->m_nKind, c.m_nFirst) << c.m_nOrientation;
    EXPECT_EQ(out.GetContour(1)->m_nKind, c.m_nSecond) << c.m_nOrientation;
  }
}

TEST(ZConvertGlyphOutline, AGlyphWithoutContoursKeepsOnlyItsAdvance) {
  CZGlyphOutline out;
  SZNativeGlyphRecord record;
  record.m_nCellIncX = 4;
  record.m_nCellIncY = 0;
  // No buffer is passed, yet the advance is still scaled: 4 * 0.25 = 1.
  ZConvertGlyphOutline(record, 0, nullptr, 0.25f, out);
  EXPECT_EQ(out.GetContourCount(), 0);
  EXPECT_FLOAT_EQ(out.GetAdvanceX(), 1.0f);
  EXPECT_EQ(ZCountGlyphContours(0, nullptr), 0);
}

// Hostile buffers: each ends the conversion without reading past the bytes given.
TEST(ZConvertGlyphOutline, DamagedPolygonsEndTheConversion) {
  struct SCase {
    const char* m_szName;
    int m_nBreak;  // 0 byte count 0, 1 below the header, 2 past the end, 3 cut header
    int32_t m_nWantContours;
  } cases[] = {{"byte count 0", 0, 1},
               {"byte count below the header", 1, 1},
               {"past the end", 2, 1},
               {"cut header", 3, 1}};
  for (const SCase& c : cases) {
    // Two polygons of 36 bytes each, 72 in total. The damage below falls on the second, so the
    // first must still come through whole.
    CZNativeOutlineBuilder b;
    b.BeginPolygon(0, 0);
    b.Curve(kZNativeLine, {{4, 0}, {4, 4}});
    b.EndPolygon();
    b.BeginPolygon(10, 10);
    b.Curve(kZNativeLine, {{14, 10}, {14, 14}});
    b.EndPolygon();
    if (c.m_nBreak == 0) b.SetPolygonSize(0);
    if (c.m_nBreak == 1) b.SetPolygonSize(15);
    // Claims 72 bytes for a polygon that starts at byte 36, so it would end at 108, beyond the
    // buffer.
    if (c.m_nBreak == 2) b.SetPolygonSize(b.Size());
    std::vector<uint8_t> bytes(b.Bytes());
    if (c.m_nBreak == 3) bytes.resize(b.Size() - 32);  // 4 bytes of the second header left
    EXPECT_EQ(ZCountGlyphContours(static_cast<uint32_t>(bytes.size()), bytes.data()), c.m_nWantContours)
        << c.m_szName;
    CZGlyphOutline out;
    SZNativeGlyphRecord record;
    record.m_nOrientation = 1;
    ZConvertGlyphOutline(record, static_cast<uint32_t>(bytes.size()), bytes.data(), 1.0f, out);
    ASSERT_EQ(out.GetContourCount(), c.m_nWantContours) << c.m_szName;
    // The start point plus the two line points of the undamaged polygon.
    EXPECT_EQ(out.CountContourPoints(0), 3) << c.m_szName;
  }
}

TEST(ZConvertGlyphOutline, ARecordClaimingMorePointsStopsAtItsPolygonsEnd) {
  CZNativeOutlineBuilder b;
  b.BeginPolygon(0, 0);
  // Claims 40 points but stores 2. The second polygon's bytes follow directly, so a reader bounded
  // only by the buffer would take them for points of this line.
  b.Curve(kZNativeLine, {{4, 0}, {4, 4}}, 40);
  b.EndPolygon();
  b.BeginPolygon(10, 10);
  b.Curve(kZNativeLine, {{10, 12}});
  // Cut down to the two points present, the spline is a single quadratic with control (14, 10) and
  // end (14, 14).
  b.Curve(kZNativeQSpline, {{14, 10}, {14, 14}}, 500);
  b.EndPolygon();
  CZGlyphOutline out;
  Convert(b, 1.0f, out);
  ASSERT_EQ(out.GetContourCount(), 2);
  ExpectNodes(Nodes(out, 0),
              {{kZGlyphStart, 0, 0, 0, 0}, {kZGlyphLine, 0, 0, 4, 0}, {kZGlyphLine, 0, 0, 4, 4}}, "line");
  ExpectNodes(Nodes(out, 1),
              {{kZGlyphStart, 0, 0, 10, 10}, {kZGlyphLine, 0, 0, 10, 12}, {kZGlyphConic, 14, 10, 14, 14}},
              "qspline");
}

TEST(ZConvertGlyphOutline, ANonFiniteScaleLeavesTheOutlineEmpty) {
  CZNativeOutlineBuilder b;
  b.BeginPolygon(0, 0);
  b.Curve(kZNativeLine, {{4, 0}, {4, 4}});
  b.EndPolygon();
  CZGlyphOutline out;
  Convert(b, std::numeric_limits<float>::quiet_NaN(), out);
  EXPECT_EQ(out.GetContourCount(), 0);
  // The advance must be zero as well; 10 times the scale would be NaN, and that would fail this
  // comparison.
  EXPECT_FLOAT_EQ(out.GetAdvanceX(), 0.0f);
}

}  // namespace
