#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZGlyphOutline.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZResult.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A square ring: an outer square of side 2s counter-clockwise and, when asked,
// a clockwise inner square of side s (a hole with y up).
void BuildRing(CZGlyphOutline& g, float s, bool bHole, float x0 = 0.0f) {
  g.Clear();
  g.SetContourCount(bHole ? 2 : 1);
  g.SetOuterOrientation(true);
  g.MoveTo(CZVector2(x0 - s, -s));
  g.LineTo(CZVector2(x0 + s, -s));
  g.LineTo(CZVector2(x0 + s, s));
  g.LineTo(CZVector2(x0 - s, s));
  g.LineTo(CZVector2(x0 - s, -s));  // the closing edge is implicit
  if (bHole) {
    float h = s / 2;
    g.MoveTo(CZVector2(x0 - h, -h));
    g.LineTo(CZVector2(x0 - h, h));
    g.LineTo(CZVector2(x0 + h, h));
    g.LineTo(CZVector2(x0 + h, -h));
  }
  g.SetAdvance(2 * s, 0);
  g.ClassifyContours();
}

// The 'O' of a font: two circles of conic arcs, the inner one turning the other way.
void BuildO(CZGlyphOutline& g) {
  g.Clear();
  g.SetContourCount(2);
  g.SetOuterOrientation(true);
  for (int c = 0; c < 2; ++c) {
    float r = c == 0 ? 1.0f : 0.6f;
    float sign = c == 0 ? 1.0f : -1.0f;
    g.MoveTo(CZVector2(r, 0));
    for (int k = 1; k <= 4; ++k) {
      double a0 = sign * (k - 1) * 1.5707963, a1 = sign * k * 1.5707963;
      double am = (a0 + a1) / 2, rc = r / std::cos(0.78539816);
      g.ConicTo(CZVector2(static_cast<float>(rc * std::cos(am)), static_cast<float>(rc * std::sin(am))),
                CZVector2(static_cast<float>(r * std::cos(a1)), static_cast<float>(r * std::sin(a1))));
    }
  }
  g.ClassifyContours();
}

TEST(CZGlyphOutlineTest, BuildingSkipsRepeatedPointsAndClassifies) {
  CZGlyphOutline g;
  BuildRing(g, 2.0f, true);
  EXPECT_EQ(g.CountContourPoints(0), 4);  // the LineTo back to the start added nothing
  EXPECT_EQ(g.GetContour(0)->m_nKind, kZContourOuter);
  EXPECT_EQ(g.GetContour(1)->m_nKind, kZContourHole);
  EXPECT_DOUBLE_EQ(g.GetSignedArea(0), 32.0);  // twice the area

  // No free record: the next segments extend nothing.
  g.MoveTo(CZVector2(9, 9));
  EXPECT_EQ(g.GetCurrentContour(), -1);
  g.LineTo(CZVector2(10, 10));
  EXPECT_EQ(g.CountContourPoints(1), 4);

  // A two-node contour is freed by classification.
  CZGlyphOutline two;
  two.SetContourCount(1);
  two.MoveTo(CZVector2(0, 0));
  two.LineTo(CZVector2(1, 0));
  two.ClassifyContours();
  EXPECT_EQ(two.CountContourPoints(0), 0);
  EXPECT_EQ(two.GetContour(0)->m_nKind, kZContourUnset);
  CZGlyphOutline flat;
  two.Flatten(flat, 0.01f);
  EXPECT_EQ(flat.CountContourPoints(0), 0);
}

TEST(CZGlyphOutlineTest, FlatteningStaysWithinTheToleranceAndEndsOnDegeneratePieces) {
  CZGlyphOutline o;
  BuildO(o);
  CZGlyphOutline coarse, fine, zero;
  o.Flatten(coarse, 0.05f);
  o.Flatten(fine, 0.001f);
  o.Flatten(zero, 0.0f);  // tolerance 1: one line per arc
  EXPECT_EQ(zero.CountContourPoints(0), 4);
  EXPECT_GT(fine.CountContourPoints(0), coarse.CountContourPoints(0));
  EXPECT_EQ(fine.GetContour(0)->m_nKind, kZContourOuter);
  EXPECT_EQ(fine.GetContour(1)->m_nKind, kZContourHole);
  // Every flattened point of the outer circle lies on the conic arcs, whose
  // distance from the circle is small.
  const SZGlyphContour* c = fine.GetContour(0);
  const SZGlyphNode* p = c->m_pHead;
  do {
    float r = std::sqrt(p->m_Point[0] * p->m_Point[0] + p->m_Point[1] * p->m_Point[1]);
    EXPECT_NEAR(r, 1.0f, 0.21f);
    EXPECT_EQ(p->m_nKind == kZGlyphStart || p->m_nKind == kZGlyphLine, true);
    p = p->m_pNext;
  } while (p != c->m_pHead);

  // Coinciding points, NaN and huge controls end without runaway recursion.
  CZGlyphOutline bad;
  bad.SetContourCount(1);
  bad.MoveTo(CZVector2(0, 0));
  bad.ConicTo(CZVector2(5, 5), CZVector2(1, 0));
  bad.CubicTo(CZVector2(NAN, 0), CZVector2(0, 1), CZVector2(1, 1));
  bad.ConicTo(CZVector2(3e38f, -3e38f), CZVector2(0, 1));
  bad.ClassifyContours();
  CZGlyphOutline out;
  bad.Flatten(out, 1e-30f);
  EXPECT_LE(out.CountContourPoints(0), 1 + 3 * 65536);
  EXPECT_GE(out.CountContourPoints(0), 3);
}

TEST(CZGlyphOutlineTest, BridgingJoinsEachHoleToItsOuterContour) {
  CZGlyphOutline o;
  BuildO(o);
  CZGlyphOutline flat;
  o.Flatten(flat, 0.01f);
  int32_t nOuter = flat.CountContourPoints(0), nHole = flat.CountContourPoints(1);
  flat.BridgeHoles();
  EXPECT_EQ(flat.CountContourPoints(0), nOuter + nHole + 2);
  EXPECT_EQ(flat.CountContourPoints(1), 0);
  EXPECT_EQ(flat.GetContour(1)->m_nKind, kZContourUnset);
  // The tail is the node before the head; the two bridge nodes sit on the
  // hole's and the outer's points.
  const SZGlyphContour* c = flat.GetContour(0);
  EXPECT_EQ(c->m_pTail->m_pNext, c->m_pHead);
  int nBridges = 0;
  for (const SZGlyphNode* p = c->m_pHead;; p = p->m_pNext) {
    nBridges += p->m_nKind == kZGlyphBridge ? 1 : 0;
    if (p == c->m_pTail) break;
  }
  EXPECT_EQ(nBridges, 2);
  // Bridged outlines cannot be written.
  CZOMemoryStream out;
  EXPECT_EQ(flat.Write(out), -1);

  // Two outer contours and no hole: nothing but the tails changes.
  CZGlyphOutline two;
  two.SetContourCount(2);
  two.SetOuterOrientation(true);
  for (float x0 : {0.0f, 10.0f}) {
    two.MoveTo(CZVector2(x0, 0));
    two.LineTo(CZVector2(x0 + 1, 0));
    two.LineTo(CZVector2(x0 + 1, 1));
  }
  two.ClassifyContours();
  two.BridgeHoles();
  EXPECT_EQ(two.CountContourPoints(0), 3);
  EXPECT_EQ(two.CountContourPoints(1), 3);

  // A hole without any outer contour stays a hole.
  CZGlyphOutline lonely;
  lonely.SetContourCount(1);
  lonely.SetOuterOrientation(false);
  lonely.MoveTo(CZVector2(0, 0));
  lonely.LineTo(CZVector2(1, 0));
  lonely.LineTo(CZVector2(1, 1));
  lonely.ClassifyContours();
  ASSERT_EQ(lonely.GetContour(0)->m_nKind, kZContourHole);
  lonely.BridgeHoles();
  EXPECT_EQ(lonely.CountContourPoints(0), 3);
}

TEST(CZGlyphOutlineTest, OuterContourIsTheFirstTheBridgeCanReach) {
  // Outer A around x = 0, outer B around x = 10 with a hole; the segment from
  // the hole's head to A's head crosses B, so B takes the hole.
  CZGlyphOutline g;
  g.SetContourCount(3);
  g.SetOuterOrientation(true);
  auto square = [&](float x0, float s, bool bClockwise) {
    CZVector2 p[4] = {{x0 - s, -s}, {x0 + s, -s}, {x0 + s, s}, {x0 - s, s}};
    g.MoveTo(p[0]);
    for (int k = 1; k < 4; ++k) g.LineTo(p[bClockwise ? 4 - k : k]);
  };
  square(0, 1, false);
  square(10, 2, false);
  square(10, 1, true);
  g.ClassifyContours();
  ASSERT_EQ(g.GetContour(2)->m_nKind, kZContourHole);
  g.BridgeHoles();
  EXPECT_EQ(g.CountContourPoints(0), 4);
  EXPECT_EQ(g.CountContourPoints(1), 10);
}

TEST(CZGlyphOutlineTest, StreamRoundTripsCurvesAndRefusesHostileCounts) {
  CZGlyphOutline o;
  BuildO(o);
  o.SetAdvance(1.25f, 0.5f);
  CZOMemoryStream out;
  ASSERT_EQ(o.Write(out), kZOk);
  Bytes bytes(out.GetData(), out.GetData() + out.GetSize());
  // 13 bytes of head, per contour a start (9), four conics (17 each) and the end byte.
  EXPECT_EQ(bytes.size(), 13u + 2 * (9 + 4 * 17 + 1));
  CZGlyphOutline back;
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(back.Read(in), kZOk);
  EXPECT_EQ(back.GetContourCount(), 2);
  EXPECT_EQ(back.GetAdvanceX(), 1.25f);
  EXPECT_TRUE(back.GetOuterOrientation());
  EXPECT_EQ(back.GetContour(0)->m_nKind, kZContourOuter);
  EXPECT_EQ(back.GetContour(1)->m_nKind, kZContourHole);
  EXPECT_EQ(back.CountContourPoints(1), 5);
  EXPECT_EQ(back.GetContour(0)->m_pTail->m_nKind, kZGlyphConic);

  for (size_t n = 0; n < bytes.size(); ++n) {
    CZGlyphOutline cut;
    CZIMemoryStream part(bytes.data(), static_cast<int32_t>(n));
    EXPECT_LT(cut.Read(part), 0) << n;
  }
  // Counts the bytes cannot hold, negative counts and counts past the bound.
  for (int32_t nCount : {-1, 5, 100000000, kZGlyphMaxContours + 1}) {
    Bytes b(4);
    std::memcpy(b.data(), &nCount, 4);
    b.resize(13 + 4, 6);
    CZGlyphOutline hostile;
    CZIMemoryStream h(b.data(), static_cast<int32_t>(b.size()));
    EXPECT_EQ(hostile.Read(h), kZReadError) << nCount;
    EXPECT_EQ(hostile.GetContourCount(), 0);
  }
  // Unknown kinds end a contour; an empty contour is the end byte alone.
  Bytes odd = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0};
  CZGlyphOutline oddOut;
  CZIMemoryStream oddIn(odd.data(), static_cast<int32_t>(odd.size()));
  EXPECT_EQ(oddOut.Read(oddIn), kZOk);
  EXPECT_EQ(oddOut.CountContourPoints(0), 0);
}

}  // namespace
