// Subdivision curves: refinement, the point order under edits, the curve
// queries, the circle and rectangle curves and the stream part.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

#include "CZCircleCurve.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZSubdivCurve.h"
#include "ZGeometryTestTypes.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

void AddPoints(CZSubdivCurve& curve, const std::vector<CZVector3>& points) {
  for (const CZVector3& p : points) curve.AppendPoint(p);
}

// A unit square, counter-clockwise seen from +z.
void MakeSquare(CZSubdivCurve& curve) {
  // Four corners only; the closing side comes from the flag, which gives the curve four spans
  // instead of three.
  AddPoints(curve, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(1, 1, 0), CZVector3(0, 1, 0)});
  curve.SetClosed(true);
}

// Lists the vertex index at each position along the curve. Edits may change this order without
// moving vertices in storage, so tests compare it apart from the positions.
std::vector<int32_t> Order(const CZSubdivCurve& curve) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < curve.GetPointCount(); ++i) v.push_back(curve.GetPointOrderAt(i));
  return v;
}

}  // namespace

TEST(CZSubdivCurveTest, FourPointRefinement) {
  CZSubdivCurve line;
  AddPoints(line, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(2, 0, 0), CZVector3(3, 0, 0)});
  line.SetSubdivisionLevel(1);
  CZVector3 p;
  line.GetPoint(0, p);  // reads the polyline
  // A new point is 9/16 of its two neighbours' sum less 1/16 of the sum of the next two out.
  // Between 1 and 2 that is (9 * 3 - 3) / 16 = 1.5. At an open end the end point stands in for the
  // missing neighbour: (9 * 1 - 2) / 16 = 0.4375.
  const float kX[7] = {0, 0.4375f, 1, 1.5f, 2, 2.5625f, 3};
  ASSERT_EQ(line.GetPolylineCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(line.GetPolyline()[static_cast<size_t>(i)][0], kX[i]) << i;
  EXPECT_FLOAT_EQ(line.GetLength(), 3.0f);

  CZSubdivCurve square;
  MakeSquare(square);
  square.SetSubdivisionLevel(1);
  square.GetPoint(0, p);
  // Four corners and four midpoints, with the first point repeated at the end so that the polyline
  // closes on itself.
  ASSERT_EQ(square.GetPolylineCount(), 9);
  ExpectNear(square.GetPolyline()[8], square.GetPolyline()[0], 0);
  // The closed rule uses the wrapped neighbours: the midpoint of the first side bulges outward.
  ExpectNear(square.GetPolyline()[1], CZVector3(0.5f, -0.125f, 0), 1e-6f);
  // Level 0 is the control polygon itself, with the closing point.
  square.SetSubdivisionLevel(0);
  square.GetPoint(0, p);
  EXPECT_EQ(square.GetPolylineCount(), 5);
  EXPECT_FLOAT_EQ(square.GetLength(), 4.0f);
}

// The level is kept within 0 .. 10. The polyline is rebuilt by the next query, not by the setter,
// and only a level that really changes marks it stale.
TEST(CZSubdivCurveTest, LevelClampsAndStaleness) {
  CZSubdivCurve curve;
  AddPoints(curve, {CZVector3(0, 0, 0), CZVector3(1, 0, 0)});
  curve.SetParamLong(kZParamCurveLevel, 0, 11);
  EXPECT_EQ(curve.GetSubdivisionLevel(), 10);
  curve.SetParamLong(kZParamCurveLevel, 0, -1);
  EXPECT_EQ(curve.GetParamLong(kZParamCurveLevel, 0), 0);
  CZVector3 p;
  // The query rebuilds the polyline, which clears the stale mark left by the edits above.
  curve.GetPoint(0.5f, p);
  EXPECT_FALSE(curve.IsPolylineStale());
  curve.SetSubdivisionLevel(0);  // the same level: nothing happens
  EXPECT_FALSE(curve.IsPolylineStale());
  curve.SetSubdivisionLevel(2);
  EXPECT_TRUE(curve.IsPolylineStale());
  EXPECT_EQ(curve.GetParamType(kZParamCurveLevel), 3u);
  EXPECT_EQ(curve.GetParamType(kZParamCurveClosed), 1u);
  EXPECT_EQ(curve.GetClassID(), 36);
  EXPECT_TRUE(curve.IsKindOf(kZClassCurve));
  EXPECT_TRUE(curve.IsKindOf(kZClassGeometry));
}

TEST(CZSubdivCurveTest, EditsKeepThePointOrder) {
  CZSubdivCurve curve;
  for (int i = 0; i < 6; ++i) curve.AppendPoint(CZVector3(static_cast<float>(i), 0, 0));
  // Reversing turns the order list round and leaves the vertex indices where they are.
  curve.Reverse();
  EXPECT_EQ(Order(curve), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(curve.IsReversed());
  // The list is unsorted and names vertex 5 twice, and it must still remove two vertices, not
  // three.
  CZLongFArray doomed;
  doomed.Append(5);
  doomed.Append(2);
  doomed.Append(5);
  curve.DeleteVertices(doomed);
  EXPECT_EQ(curve.GetVertexCount(), 4);
  // Vertices 0, 1, 3 and 4 survive and are renumbered 0 to 3. The old order without 5 and 2 reads
  // 4, 3, 1, 0, which becomes 3, 2, 1, 0.
  EXPECT_EQ(Order(curve), (std::vector<int32_t>{3, 2, 1, 0}));
  // The positions follow: order entry 0 is the old vertex 4.
  CZVector3 p;
  curve.GetPoint(0, p);
  EXPECT_FLOAT_EQ(p[0], 4.0f);
  // Inserting into the order at a position.
  curve.InsertVertices(1, 1);
  // The new vertex is appended to the storage as index 4 and enters the order at position 1, so
  // the existing indices stay valid.
  EXPECT_EQ(Order(curve), (std::vector<int32_t>{3, 4, 2, 1, 0}));
}

TEST(CZSubdivCurveTest, SubdivideAndSimplify) {
  CZSubdivCurve curve;
  AddPoints(curve, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(2, 0, 0), CZVector3(3, 0, 0)});
  // An empty list stands for the whole curve, here and in the Simplify calls below.
  CZLongFArray none;
  curve.Subdivide(none, 3);  // once, whatever the count
  EXPECT_EQ(curve.GetVertexCount(), 7);
  // The old vertices keep indices 0 to 3 and the new ones are appended as 4 to 6, so only the
  // order list shows where they lie along the curve.
  EXPECT_EQ(Order(curve), (std::vector<int32_t>{0, 4, 1, 5, 2, 6, 3}));
  CZVector3 p;
  curve.GetPoint(0.5f, p);
  EXPECT_NEAR(p[0], 0.21875f, 1e-5);  // halfway along the first new span (0 .. 0.4375)

  // Seven collinear points: five flat interior ones; 50 % removes every second.
  EXPECT_TRUE(curve.Simplify(none, 0.1f, 50));
  // Half of five is rounded down to two, which takes the seven vertices to five.
  EXPECT_EQ(curve.GetVertexCount(), 5);
  // At 0 percent nothing is removed, and the false result reports that the curve is unchanged.
  EXPECT_FALSE(curve.Simplify(none, 0.1f, 0));
  EXPECT_EQ(curve.GetVertexCount(), 5);
  EXPECT_TRUE(curve.Simplify(none, -0.2f, 100));  // the angle 0.2; every flat point
  // The three interior points still left go; the two ends of an open curve stay.
  EXPECT_EQ(curve.GetVertexCount(), 2);
  EXPECT_TRUE(curve.CanSubdivide(none));
}

TEST(CZSubdivCurveTest, ParametersWrapAndExtrapolate) {
  CZSubdivCurve square;
  MakeSquare(square);
  CZVector3 a, b;
  // The square has four spans, so parameters repeat every 4: 4.25 is the same as 0.25, and -0.5
  // the same as 3.5, halfway down the last side.
  square.GetPoint(4.25f, a);
  square.GetPoint(0.25f, b);
  ExpectNear(a, b, 1e-6f);
  ExpectNear(b, CZVector3(0.25f, 0, 0), 1e-6f);
  square.GetPoint(-0.5f, a);
  square.GetPoint(3.5f, b);
  ExpectNear(a, b, 1e-6f);
  ExpectNear(a, CZVector3(0, 0.5f, 0), 1e-6f);
  // This argument is a fraction of the total length, not a distance. On a closed curve 1.25 wraps
  // to 0.25, a quarter of the perimeter 4, which ends at the second corner.
  square.GetPointAtLength(1.25f, a);
  ExpectNear(a, CZVector3(1, 0, 0), 1e-6f);  // a quarter of the way round

  CZSubdivCurve line;
  AddPoints(line, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(2, 0, 0)});
  // An open curve does not wrap. Beyond either end it continues along the straight line of the
  // nearest span.
  line.GetPoint(2.5f, a);
  ExpectNear(a, CZVector3(2.5f, 0, 0), 1e-6f);
  // A fraction of -0.5 on a curve of length 2 lies one unit before the start, whereas the
  // parameter -0.5 used next is half of the first span.
  line.GetPointAtLength(-0.5f, a);
  ExpectNear(a, CZVector3(-1, 0, 0), 1e-6f);
  line.GetPoint(-0.5f, a);
  ExpectNear(a, CZVector3(-0.5f, 0, 0), 1e-6f);
}

TEST(CZSubdivCurveTest, Tangents) {
  CZSubdivCurve bend;
  AddPoints(bend, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(1, 1, 0)});
  CZVector3 t;
  // At a corner the average of (1, 0, 0) and (0, 1, 0) is brought back to unit length, so both
  // components are the root of one half.
  bend.GetTangent(1, kZTangentAverage, t);
  ExpectNear(t, CZVector3(std::sqrt(0.5f), std::sqrt(0.5f), 0), 1e-6f);
  bend.GetTangent(1, kZTangentIncoming, t);
  ExpectNear(t, CZVector3(1, 0, 0), 1e-6f);
  bend.GetTangent(1, kZTangentOutgoing, t);
  ExpectNear(t, CZVector3(0, 1, 0), 1e-6f);
  // Inside a span there is just one direction, so the average gives the direction of the span
  // itself.
  bend.GetTangent(0.5f, kZTangentAverage, t);
  ExpectNear(t, CZVector3(1, 0, 0), 1e-6f);
  CZVector3 p;
  bend.GetPointAndTangent(1.5f, kZTangentAverage, p, t);
  ExpectNear(p, CZVector3(1, 0.5f, 0), 1e-6f);
  ExpectNear(t, CZVector3(0, 1, 0), 1e-6f);

  CZSubdivCurve single;
  single.AppendPoint(CZVector3(3, 3, 3));
  // One point has no direction; the tangent falls back to +x, and the position is that point
  // whatever the parameter.
  single.GetTangent(0, kZTangentAverage, t);
  EXPECT_EQ(t, CZVector3(1, 0, 0));
  single.GetPoint(0.7f, p);
  EXPECT_EQ(p, CZVector3(3, 3, 3));
}

TEST(CZSubdivCurveTest, LengthsAndAdvancing) {
  CZSubdivCurve square;
  MakeSquare(square);
  // The flag gives the direction of travel. From 0.5 to 1.5 the way forward is 1, and the way back
  // covers the rest of the perimeter, 3.
  EXPECT_FLOAT_EQ(square.GetLengthBetween(0.5f, 1.5f, true), 1.0f);
  EXPECT_FLOAT_EQ(square.GetLengthBetween(0.5f, 1.5f, false), 3.0f);
  EXPECT_FLOAT_EQ(square.GetLengthBetween(1.5f, 0.5f, true), 3.0f);
  // Equal parameters mean no distance, not a whole turn.
  EXPECT_FLOAT_EQ(square.GetLengthBetween(1, 1, true), 0.0f);
  EXPECT_FLOAT_EQ(square.GetLengthBetween(0.25f, 0.75f, true), 0.5f);

  CZSubdivCurve line;
  AddPoints(line, {CZVector3(0, 0, 0), CZVector3(2, 0, 0), CZVector3(4, 0, 0)});
  // Spans of length 2 tell distance from parameter: moving 1 unit from 0.5 adds half a span and
  // lands on 1.
  EXPECT_FLOAT_EQ(line.AdvanceParameter(0.5f, 1.0f, true), 1.0f);
  EXPECT_FLOAT_EQ(line.AdvanceParameter(0.5f, 0.0f, true), 0.5f);
  EXPECT_FLOAT_EQ(line.AdvanceParameter(0.5f, 0.5f, true), 0.75f);
  // Backwards from x = 3 by 2 units gives x = 1, which is parameter 0.5.
  EXPECT_FLOAT_EQ(line.AdvanceParameter(1.5f, 2.0f, false), 0.5f);
  // Past the end: 3 to the end, the remaining 2 measured with the last span's length.
  EXPECT_FLOAT_EQ(line.AdvanceParameter(0.5f, 5.0f, true), 3.0f);
  // Closed: the distance is reduced by whole turns first, and travel wraps.
  EXPECT_FLOAT_EQ(square.AdvanceParameter(3.5f, 1.0f, true), 0.5f);
  // A distance of 9 loses two whole turns of 4 and leaves 1, so the result is 1.5.
  EXPECT_FLOAT_EQ(square.AdvanceParameter(0.5f, 9.0f, true), 1.5f);
  EXPECT_FLOAT_EQ(square.AdvanceParameter(0.5f, 1.0f, false), 3.5f);
  // A curve of zero length ends at once with u unchanged.
  CZSubdivCurve dot;
  AddPoints(dot, {CZVector3(1, 1, 1), CZVector3(1, 1, 1), CZVector3(1, 1, 1)});
  // Three equal points have a perimeter of 0. Reducing by whole turns would then divide by zero or
  // never end, which is why this case has to be caught first.
  dot.SetClosed(true);
  EXPECT_FLOAT_EQ(dot.AdvanceParameter(0.5f, 3.0f, true), 0.5f);
}

TEST(CZSubdivCurveTest, ClosestPointsNormalsAndSegments) {
  CZSubdivCurve two;
  AddPoints(two, {CZVector3(0, 0, 0), CZVector3(4, 0, 0)});
  float f = -1;
  two.GetClosestLength(CZVector3(2, 0, 0), f);
  EXPECT_FLOAT_EQ(f, 0.5f);
  // The point is dropped onto the curve at (3, 0, 0), and 3 of 4 units give 0.75. The five units
  // of height do not enter into the result.
  two.GetClosestLength(CZVector3(3, 5, 0), f);
  EXPECT_FLOAT_EQ(f, 0.75f);
  float u = -1;
  // Spans of lengths 2 and 1 separate the two measures: x = 2.5 is halfway along the second span,
  // so the parameter is 1.5 although the length fraction would be 2.5 / 3.
  CZSubdivCurve line;
  AddPoints(line, {CZVector3(0, 0, 0), CZVector3(2, 0, 0), CZVector3(3, 0, 0)});
  line.GetClosestParameter(CZVector3(2.5f, 1, 0), u);
  EXPECT_FLOAT_EQ(u, 1.5f);
  int32_t nVertex = -1, nPos = -1;
  bool bBefore = true;
  // Beyond the last point the nearest place is the end itself, so a new point belongs after
  // position 2. Ahead of the first point the flag turns true, meaning before position 0.
  line.FindClosestSegment(CZVector3(3.5f, 0, 0), nVertex, nPos, bBefore);
  EXPECT_EQ(nVertex, 2);
  EXPECT_EQ(nPos, 2);
  EXPECT_FALSE(bBefore);
  line.FindClosestSegment(CZVector3(-1, 0, 0), nVertex, nPos, bBefore);
  EXPECT_EQ(nPos, 0);
  EXPECT_TRUE(bBefore);

  CZSubdivCurve square;
  MakeSquare(square);
  CZVector3 n;
  // The normal follows the winding: counter-clockwise gives +z, and reversing the order flips it.
  square.GetPlaneNormal(n);
  ExpectNear(n, CZVector3(0, 0, 1), 1e-6f);
  square.Reverse();
  square.GetPlaneNormal(n);
  ExpectNear(n, CZVector3(0, 0, -1), 1e-6f);
  // Collinear points span no plane, so +z is returned as a substitute.
  line.GetPlaneNormal(n);
  EXPECT_EQ(n, CZVector3(0, 0, 1));
}

TEST(CZSubdivCurveTest, FramesFollowTheTangent) {
  CZCircleCurve circle;
  circle.SetParamLong(kZParamCircleSegments, 0, 16);
  circle.SetSubdivisionLevel(2);
  CZVector3 p;
  circle.GetPoint(0, p);  // the frame reads the polyline as it was last built
  for (float f : {0.0f, 0.1f, 0.37f, 0.5f, 0.99f}) {
    CZOri frame;
    circle.GetFrameAtLength(f, p, frame);
    CZVector3 x, tangent;
    // The frame's x axis runs along the curve, so its dot product with the unit tangent is close
    // to 1.
    frame.GetXAxis(x);
    circle.GetTangentAtLength(f, kZTangentAverage, tangent);
    EXPECT_GT(x.Dot(tangent), 0.99f) << f;
    // The refined polyline only approximates the unit circle, hence the tolerance of 0.01 on the
    // distance from the centre.
    EXPECT_NEAR(p.Length(), 1.0f, 0.01f) << f;
  }
  CZSubdivCurve empty;
  CZOri frame;
  // The frame starts out rotated, so that an empty curve can be seen to reset it to the identity.
  frame.SetAxisAngle(CZVector3(0, 0, 1), 1);
  empty.GetFrameAtLength(0.5f, p, frame);
  EXPECT_TRUE(frame.IsIdentity());
}

TEST(CZCircleCurveTest, DefaultsArcsAndClamps) {
  CZCircleCurve circle;
  circle.Regenerate();
  EXPECT_TRUE(circle.IsGenerated());
  EXPECT_TRUE(circle.IsKindOf(kZClassSubdivCurve));
  CZVector3 p;
  circle.GetPoint(0, p);
  // A full turn needs one point per segment, 8 by default. Point 1 is therefore an eighth of a
  // turn on, at pi / 4.
  ASSERT_EQ(circle.GetPointCount(), 8);
  EXPECT_TRUE(circle.IsClosed());
  ExpectNear(p, CZVector3(1, 0, 0), 1e-6f);
  circle.GetPoint(1, p);
  ExpectNear(p, CZVector3(std::cos(kPi / 4), std::sin(kPi / 4), 0), 1e-6f);

  CZCircleCurve reversed;
  reversed.Reverse();  // toggles the flag; the points follow at the next generation
  // The radius may be equal to the present one: setting a parameter triggers a new generation
  // either way, and that applies the reversed direction. Point 1 then lies at -pi / 4.
  reversed.SetParamFloat(kZParamCircleRadius, 0, 1.0f);
  reversed.GetPoint(1, p);
  ExpectNear(p, CZVector3(std::cos(-kPi / 4), std::sin(-kPi / 4), 0), 1e-6f);

  // A half circle of 4 segments: 5 points from (r, 0, 0) to (-r, 0, 0); the closed flag stays.
  circle.SetParamFloat(kZParamCircleSweep, 0, kPi);
  circle.SetParamLong(kZParamCircleSegments, 0, 4);
  circle.SetParamFloat(kZParamCircleRadius, 0, 2);
  circle.GetPoint(0, p);
  // A partial arc needs a point at both ends, so 4 segments give 5 points.
  ASSERT_EQ(circle.GetPointCount(), 5);
  ExpectNear(p, CZVector3(2, 0, 0), 1e-6f);
  circle.GetPoint(4, p);
  ExpectNear(p, CZVector3(-2, 0, 0), 1e-5f);
  EXPECT_TRUE(circle.IsClosed());
  circle.SetClosed(false);
  circle.GetPoint(4, p);
  EXPECT_FALSE(circle.IsClosed());

  // Every set counts, equal or not.
  int32_t nStamp = circle.GetParamStamp();
  circle.SetParamFloat(kZParamCircleRadius, 0, 2);
  EXPECT_EQ(circle.GetParamStamp(), nStamp + 1);
  int32_t nRegen = circle.GetRegenCount();
  // The equal radius set above still forces one more generation at the next query.
  circle.GetPoint(0, p);
  EXPECT_EQ(circle.GetRegenCount(), nRegen + 1);

  // Three segments are the fewest that are kept, so 2 becomes 3.
  circle.SetParamLong(kZParamCircleSegments, 0, 2);
  EXPECT_EQ(circle.GetParamLong(kZParamCircleSegments, 0), 3);
  circle.SetParamFloat(kZParamCircleSweep, 0, 10);
  EXPECT_FLOAT_EQ(circle.GetParamFloat(kZParamCircleSweep, 0), 6.2831855f);
  // NaN is refused and the radius stays 2.
  circle.SetParamFloat(kZParamCircleRadius, 0, NAN);
  EXPECT_EQ(circle.GetRadius(), 2.0f);
  // Frozen: the parameters neither change nor are writable.
  circle.SetFrozen(true);
  EXPECT_FALSE(circle.IsParamWritable(kZParamCircleRadius));
  circle.SetParamFloat(kZParamCircleRadius, 0, 5);
  EXPECT_EQ(circle.GetRadius(), 2.0f);
}

TEST(CZCircleCurveTest, Rectangle) {
  CZRectangleCurve rect;
  rect.Regenerate();
  CZVector3 p;
  rect.GetPoint(0, p);
  ASSERT_EQ(rect.GetPointCount(), 4);
  EXPECT_TRUE(rect.IsClosed());
  // The default size is 4 by 2, centred on the origin. The corners run counter-clockwise from the
  // positive quadrant, which agrees with the +z normal below.
  const CZVector3 kCorners[4] = {CZVector3(2, 1, 0), CZVector3(-2, 1, 0), CZVector3(-2, -1, 0),
                                 CZVector3(2, -1, 0)};
  for (int i = 0; i < 4; ++i) {
    rect.GetPoint(static_cast<float>(i), p);
    ExpectNear(p, kCorners[i], 1e-6f);
  }
  CZVector3 n;
  rect.GetPlaneNormal(n);
  ExpectNear(n, CZVector3(0, 0, 1), 1e-6f);
  rect.SetParamFloat(kZParamRectangleWidth, 0, 6);
  rect.GetPoint(0, p);
  // Half of the new width 6 is x = 3, and the height is left alone.
  ExpectNear(p, CZVector3(3, 1, 0), 1e-6f);
  EXPECT_EQ(rect.GetParamType(kZParamRectangleHeight), 2u);
}

TEST(CZSubdivCurveTest, StreamRoundTripAndHostileParts) {
  CZSubdivCurve curve;
  AddPoints(curve, {CZVector3(0, 0, 0), CZVector3(1, 2, 0), CZVector3(3, 1, 1)});
  // Reversed before writing, so the order list differs from the storage order and a reader that
  // ignored it would fail the comparison.
  curve.Reverse();
  curve.SetSubdivisionLevel(2);
  curve.SetClosed(true);
  CZOMemoryStream out;
  ASSERT_GE(curve.WriteData(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  {
    CZSubdivCurve copy;
    // Set before reading so that the load can be seen to clear it.
    copy.SetParamBool(kZParamDeferredLoad, true);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_GE(copy.ReadData(in), 0);
    EXPECT_EQ(in.GetBytesLeft(), 0);
    EXPECT_EQ(Order(copy), Order(curve));
    EXPECT_EQ(copy.GetSubdivisionLevel(), 2);
    EXPECT_TRUE(copy.IsClosed());
    EXPECT_FALSE(copy.GetParamBool(kZParamDeferredLoad));
    CZVector3 a, b;
    // A parameter inside a span depends on order, level and closed flag together. The tolerance of
    // 0 asks for exactly the same position.
    copy.GetPoint(1.3f, a);
    curve.GetPoint(1.3f, b);
    ExpectNear(a, b, 0);
  }
  // The tail is count, order entries, level, closed byte: spoil it.
  const size_t nTail = 4 + 3 * 4 + 4 + 1;
  ASSERT_GT(bytes.size(), nTail);
  size_t nCount = bytes.size() - nTail;
  // Overwrites four bytes, lowest byte first, leaving the length unchanged so that each case
  // spoils one value only.
  auto put = [](std::vector<uint8_t>& v, size_t at, int32_t n) {
    for (int i = 0; i < 4; ++i)
      v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
  };
  struct Case {
    size_t nAt;
    int32_t nValue;
    int nExpected;
  };
  // Offsets are taken from the count: the entries start at 4, 8 and 12, and the level is at 16.
  // With three vertices, entry 3 is the first index out of range.
  const Case kCases[] = {{nCount, 1 << 28, kZReadError},  // count beyond the bytes left
                         {nCount, -1, kZReadError},       // negative count
                         {nCount + 4, 3, kZReadError},    // an order entry past the vertices
                         {nCount + 8, -2, kZReadError},   // a negative entry
                         {nCount + 16, 99, 0}};           // a level above 10 is clamped
  for (const Case& c : kCases) {
    // Each case starts from a new copy, so earlier damage does not add up.
    std::vector<uint8_t> spoilt = bytes;
    put(spoilt, c.nAt, c.nValue);
    CZSubdivCurve copy;
    CZIMemoryStream in(spoilt.data(), static_cast<int32_t>(spoilt.size()));
    int nResult = copy.ReadData(in);
    if (c.nExpected < 0) {
      EXPECT_EQ(nResult, c.nExpected) << c.nAt << " " << c.nValue;
    } else {
      EXPECT_GE(nResult, 0);
      EXPECT_EQ(copy.GetSubdivisionLevel(), 10);
    }
  }
  // Every shorter length must give an error, wherever the cut falls, even with no bytes at all.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZSubdivCurve copy;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
    EXPECT_LT(copy.ReadData(in), 0) << n;
  }
}

TEST(CZCircleCurveTest, AnUnfrozenCircleStoresItsParametersOnly) {
  CZCircleCurve circle;
  circle.SetParamLong(kZParamCircleSegments, 0, 5);
  circle.SetParamFloat(kZParamCircleRadius, 0, 3);
  CZVector3 p;
  circle.GetPoint(0, p);
  CZOMemoryStream out;
  ASSERT_GE(circle.WriteData(out), 0);
  CZCircleCurve copy;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  ASSERT_GE(copy.ReadData(in), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  // No points come from the stream; they are generated from the stored parameters by the first
  // query that needs them.
  EXPECT_EQ(copy.GetVertexCount(), 0);
  copy.GetPoint(2, p);
  EXPECT_EQ(copy.GetPointCount(), 5);
  CZVector3 q;
  circle.GetPoint(2, q);
  ExpectNear(p, q, 1e-6f);
}

TEST(CZSubdivCurveTest, DrawingLinesMarkersAndWidth) {
  CZSubdivCurve curve;
  AddPoints(curve, {CZVector3(0, 0, 0), CZVector3(1, 0, 0), CZVector3(2, 1, 0)});
  CZTestMaterial material(CZColor(1, 0, 0));
  // Different from the port's width of 1, so both the change and its restoration can be seen.
  material.m_fLineWidth = 2.5f;
  CZTestShape shape(&material);
  curve.AddOwner(&shape);
  CZRecordingGraphPort port;
  SZDisplayOptions options;
  curve.Draw(&port, options);
  // The polyline as one strip, at the material's width, and the port's width restored.
  ASSERT_EQ(port.m_Points.size(), 3u);
  EXPECT_EQ(port.m_Points[2].fXYZ[0], 2.0f);
  EXPECT_NE(std::find(port.m_Calls.begin(), port.m_Calls.end(), "BeginLineStrip"), port.m_Calls.end());
  EXPECT_NE(std::find(port.m_Calls.begin(), port.m_Calls.end(), "LineWidth 2.5"), port.m_Calls.end());
  EXPECT_FLOAT_EQ(port.GetLineWidth(), 1.0f);
  EXPECT_EQ(material.m_nApplied, 1);
  EXPECT_FLOAT_EQ(curve.GetDrawLineWidth(), 2.5f);
  EXPECT_EQ(curve.GetAccessDepth(), 0);
  // An outline is drawn 1.3 times as wide: 2.5 * 1.3 = 3.25.
  options.m_bOutline = true;
  curve.Draw(&port, options);
  EXPECT_FLOAT_EQ(curve.GetDrawLineWidth(), 3.25f);
  material.m_fLineWidth = 0.5f;
  curve.Draw(&port, options);
  // The width is raised to at least 1 before the outline factor is applied. The other way round,
  // 0.5 * 1.3 = 0.65 would end up at 1.
  EXPECT_FLOAT_EQ(curve.GetDrawLineWidth(), 1.3f);
  options.m_bOutline = false;
  curve.Draw(&port, options);
  EXPECT_FLOAT_EQ(curve.GetDrawLineWidth(), 1.0f);
  curve.RemoveOwnerAt(0);
  // Without an owner the display options' default material serves.
  CZTestMaterial fallback(CZColor(0, 1, 0));
  fallback.m_fLineWidth = 4;
  options.m_pDefaultMaterial = &fallback;
  curve.Draw(&port, options);
  EXPECT_EQ(fallback.m_nApplied, 1);
  EXPECT_FLOAT_EQ(curve.GetDrawLineWidth(), 4.0f);
  // Without any material the width is 1.
  EXPECT_FLOAT_EQ(ZCurveLineWidth(nullptr, false), 1.0f);

  // Markers: green first, magenta last, blue between; white first when closed.
  CZRecordingGraphPort markers;
  curve.DrawVertexMarkers(&markers, options, true);
  ASSERT_EQ(markers.m_Points.size(), 3u);
  // Each marker is told apart by the channels that differ: green has no red, blue no red either,
  // and magenta has red without green.
  EXPECT_EQ(markers.m_Points[0].fRGBA[1], 1.0f);
  EXPECT_EQ(markers.m_Points[0].fRGBA[0], 0.0f);
  EXPECT_EQ(markers.m_Points[1].fRGBA[2], 1.0f);
  EXPECT_EQ(markers.m_Points[1].fRGBA[0], 0.0f);
  EXPECT_EQ(markers.m_Points[2].fRGBA[0], 1.0f);
  EXPECT_EQ(markers.m_Points[2].fRGBA[1], 0.0f);
  curve.SetClosed(true);
  CZRecordingGraphPort closed;
  curve.DrawVertexMarkers(&closed, options, true);
  ASSERT_EQ(closed.m_Points.size(), 3u);
  EXPECT_EQ(closed.m_Points[0].fRGBA[0], 1.0f);
  EXPECT_EQ(closed.m_Points[0].fRGBA[1], 1.0f);
  // A closed curve has no last point to set apart, so the third marker is no longer magenta and
  // its red is 0.
  EXPECT_EQ(closed.m_Points[2].fRGBA[0], 0.0f);
}
