// The rotation drag frame: axis choice by the first drag, the angle measures
// (along the tangent, trackball, dial), the divisor and the angle steps, and
// the modes that never rotate. The views are set up so that the expected
// rotations follow from plain geometry: an orthographic view along -Z, pivot
// at the origin, the view plane z = 0.
#include "SZRotateDragFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;

CZOri Euler(float x, float y, float z) {
  CZOri r;
  r.SetEuler(x, y, z);
  return r;
}

// A frame over an orthographic view along -Z (reference = identity) about the origin.
SZRotateDragFrame MakeFrame(int32_t nMode, const CZOri& object = CZOri(), float fStep = 0.0f,
                            float fDivisor = 1.0f, float fRadius = 1.0f) {
  SZRotateDragFrame frame;
  frame.Begin(object, CZVector3(), fStep, fDivisor);
  frame.SetView(false, CZVector3(0.0f, 0.0f, 10.0f), CZOri());
  frame.SetMode(nMode, nullptr);
  frame.m_fRadius = fRadius;
  return frame;
}

// The signed angle by which a rotation turns +x about +z (for rotations about z).
float TurnAboutZ(const CZOri& r) {
  CZVector3 out;
  r.Rotate(CZVector3(1.0f, 0.0f, 0.0f), out);
  return std::atan2(out[1], out[0]);
}

bool SameRotation(const CZOri& a, const CZOri& b, float fTolerance) {
  for (int i = 0; i < 3; ++i) {
    CZVector3 u, v;
    a.GetAxis(i, u);
    b.GetAxis(i, v);
    if (!u.IsNearlyEqual(v, fTolerance)) return false;
  }
  return true;
}

TEST(SZRotateDragFrameTest, TheFirstDragChoosesTheAxisAcrossIt) {
  // The reference frame is turned, so that its axes are not the world's.
  const CZOri reference = Euler(0.3f, -0.4f, 0.2f);
  CZVector3 refX, refY;
  reference.GetXAxis(refX);
  reference.GetYAxis(refY);
  struct {
    int32_t nMode;
    float fAlongFirst, fAlongSecond;  // the displacement along the two candidates
    int16_t nIndex;
  } const cases[] = {
      {13, 14.0f, 10.0f, 0},  // 10 x 1.2 = 12 > 14 x 0.8 = 11.2: the first, reference X
      {13, 16.0f, 10.0f, 1},  // 12 against 12.8: the second, reference Y
      {13, 0.0f, 5.0f, 0},   {13, -5.0f, 0.0f, 1}, {12, 1.0f, 0.0f, 1},
      {12, 0.0f, 1.0f, 0},   {16, 1.0f, 0.0f, 2},  {16, 0.0f, -1.0f, 0},
  };
  for (const auto& c : cases) {
    SZRotateDragFrame frame;
    frame.Begin(CZOri(), CZVector3(), 0.0f, 1.0f);
    frame.SetView(false, CZVector3(0, 0, 30), reference);
    frame.SetMode(c.nMode, nullptr);
    frame.m_fRadius = 3.0f;
    CZVector3 first = c.nMode == 13 ? refX : CZVector3(1, 0, 0);
    CZVector3 second = c.nMode == 13 ? refY : (c.nMode == 12 ? CZVector3(0, 1, 0) : CZVector3(0, 0, 1));
    const CZVector3 start(0.5f, 0.25f, 0.0f);
    frame.StartDrag(start);
    EXPECT_TRUE(frame.IsAxisChoicePending()) << c.nMode;
    frame.Drag(start + first * c.fAlongFirst + second * c.fAlongSecond);
    EXPECT_FALSE(frame.IsAxisChoicePending()) << c.nMode;
    EXPECT_EQ(frame.m_nAxisIndex, c.nIndex) << c.nMode << " " << c.fAlongFirst << " " << c.fAlongSecond;
    EXPECT_TRUE(frame.m_vAxis.IsNearlyEqual(c.nIndex == 0 ? first : second, 1e-6f)) << c.nMode;
  }
  // A drag below a thousandth in every component chooses nothing and turns nothing.
  SZRotateDragFrame frame = MakeFrame(12, Euler(0.1f, 0.2f, 0.3f));
  frame.StartDrag(CZVector3(0.5f, 0.5f, 0.0f));
  frame.Drag(CZVector3(0.5009f, 0.4991f, 0.0f));
  EXPECT_TRUE(frame.IsAxisChoicePending());
  CZOri result;
  frame.GetResult(result);
  EXPECT_TRUE(SameRotation(result, Euler(0.1f, 0.2f, 0.3f), 1e-6f));
  // The choice stays for the rest of the gesture.
  frame.Drag(CZVector3(1.5f, 0.5f, 0.0f));
  EXPECT_EQ(frame.m_nAxisIndex, 1);
  frame.Drag(CZVector3(0.5f, 1.5f, 0.0f));
  EXPECT_EQ(frame.m_nAxisIndex, 1);
}

TEST(SZRotateDragFrameTest, AnglesAlongTheTangentWithDivisorAndSteps) {
  const float kStep = 0.2617994f;  // 15 degrees
  struct {
    float fRadius, fDrag, fStep, fDivisor, fExpected;
  } const cases[] = {
      {2.0f, 2.0f, 0.0f, 1.0f, kPi / 2.0f},  // one radius: a quarter turn
      {2.0f, 2.0f, 0.0f, 2.0f, kPi / 4.0f},
      {2.0f, 2.0f, 0.0f, 0.0f, kPi / 2.0f},
      {2.0f, -1.0f, 0.0f, 1.0f, -kPi / 4.0f},
      // Raw angles of 23, 22 and -23 degrees in steps of 15: halves away from zero.
      {1.0f, 23.0f / 90.0f, kStep, 1.0f, 30.0f * kDegree},
      {1.0f, 22.0f / 90.0f, kStep, 1.0f, 15.0f * kDegree},
      {1.0f, -23.0f / 90.0f, kStep, 1.0f, -30.0f * kDegree},
      {1.0f, 7.0f / 90.0f, kStep, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // World Z: the drag from (R, 0) along +y turns positively about +z.
    SZRotateDragFrame frame = MakeFrame(8, CZOri(), c.fStep, c.fDivisor, c.fRadius);
    frame.StartDrag(CZVector3(c.fRadius, 0.0f, 0.0f));
    frame.Drag(CZVector3(c.fRadius, c.fDrag, 0.0f));
    EXPECT_NEAR(frame.m_fAngle, c.fExpected, 1e-5f) << c.fDrag << " step " << c.fStep;
    CZOri delta;
    frame.GetDelta(delta);
    EXPECT_NEAR(TurnAboutZ(delta), c.fExpected, 1e-5f) << c.fDrag;
  }
  // The tangent is fixed by the first step: dragging back past the press turns the other way.
  SZRotateDragFrame frame = MakeFrame(8);
  frame.StartDrag(CZVector3(1, 0, 0));
  frame.Drag(CZVector3(1, 0.5f, 0));
  frame.Drag(CZVector3(1, -0.5f, 0));
  EXPECT_NEAR(frame.m_fAngle, -kPi / 4.0f, 1e-5f);
}

TEST(SZRotateDragFrameTest, TheResultIsTheDeltaAfterTheObjectOrientation) {
  const CZOri object = Euler(0.4f, -0.2f, 0.7f);
  SZRotateDragFrame frame = MakeFrame(8, object);
  frame.StartDrag(CZVector3(1, 0, 0));
  frame.Drag(CZVector3(1, 0.5f, 0));
  CZOri result, delta;
  frame.GetResult(result);
  frame.GetDelta(delta);
  // The object orientation applied first, then the turn about world z.
  CZVector3 v(0.3f, -0.8f, 0.5f), viaParts, viaResult, turned;
  object.Rotate(v, turned);
  delta.Rotate(turned, viaParts);
  result.Rotate(v, viaResult);
  EXPECT_TRUE(viaResult.IsNearlyEqual(viaParts, 1e-5f));
  frame.ResetDelta();
  frame.GetResult(result);
  EXPECT_TRUE(SameRotation(result, object, 1e-6f));
}

TEST(SZRotateDragFrameTest, ModesWithoutRotationKeepTheObjectOrientation) {
  const CZOri object = Euler(0.2f, 0.5f, -0.3f);
  for (int32_t nMode : {0, 14, 17, 200, -1}) {
    SZRotateDragFrame frame;
    frame.Begin(object, CZVector3(), 0.0f, 1.0f);
    frame.SetView(false, CZVector3(0, 0, 10), CZOri());
    // A fixed axis from an earlier mode stays valid: it still turns nothing.
    frame.SetMode(6, nullptr);
    frame.SetMode(nMode, nullptr);
    EXPECT_EQ(frame.m_nMode, nMode);
    frame.StartDrag(CZVector3(1, 0, 0));
    for (const CZVector3& p : {CZVector3(1, 1, 0), CZVector3(-3, 2, 0), CZVector3(0, 0, 0)}) {
      frame.Drag(p);
      CZOri result;
      frame.GetResult(result);
      EXPECT_TRUE(SameRotation(result, object, 1e-6f)) << nMode;
      EXPECT_EQ(frame.m_fAngle, 0.0f) << nMode;
    }
    EXPECT_FALSE(frame.IsAxisChoicePending());
  }
}

TEST(SZRotateDragFrameTest, FixedAxesFollowTheirFrames) {
  const CZOri object = Euler(0.5f, 0.1f, -0.4f);
  const CZOri reference = Euler(-0.2f, 0.6f, 0.3f);
  const CZVector3 custom(0.0f, 3.0f, 4.0f);
  for (int32_t nMode = 3; nMode <= 11; ++nMode) {
    SZRotateDragFrame frame;
    frame.Begin(object, CZVector3(), 0.0f, 1.0f);
    frame.SetView(true, CZVector3(0, 0, 10), reference);
    frame.SetMode(nMode, nullptr);
    CZVector3 expected;
    if (nMode <= 5)
      object.GetAxis(nMode - 3, expected);
    else if (nMode <= 8)
      expected[nMode - 6] = 1.0f;
    else
      reference.GetAxis(nMode - 9, expected);
    EXPECT_TRUE(frame.m_bAxisValid && !frame.m_bRadialValid) << nMode;
    EXPECT_EQ(frame.m_nAxisIndex, (nMode - 3) % 3) << nMode;
    EXPECT_TRUE(frame.m_vAxis.IsNearlyEqual(expected, 1e-6f)) << nMode;
  }
  SZRotateDragFrame frame;
  frame.Begin(object, CZVector3(), 0.0f, 1.0f);
  frame.SetMode(15, &custom);
  CZVector3 expected;
  object.Rotate(custom, expected);
  EXPECT_TRUE(frame.m_vAxis.IsNearlyEqual(expected, 1e-5f));
  EXPECT_EQ(frame.m_nAxisIndex, -1);
  // A custom axis without a direction turns nothing.
  const CZVector3 zero;
  frame.SetMode(15, &zero);
  frame.StartDrag(CZVector3(1, 0, 0));
  frame.Drag(CZVector3(1, 1, 0));
  EXPECT_EQ(frame.m_fAngle, 0.0f);
}

TEST(SZRotateDragFrameTest, TrackballRollsOutsideTheSilhouetteAndTurnsAcrossItInside) {
  // Outside the circle of the radius: a roll about the view axis with the pointer's turn.
  struct {
    CZVector3 from, to;
    float fSign;
  } const rolls[] = {
      {CZVector3(2, 0, 0), CZVector3(2, 0.5f, 0), 1.0f},
      {CZVector3(2, 0, 0), CZVector3(2, -0.5f, 0), -1.0f},
      {CZVector3(0, 3, 0), CZVector3(-1, 3, 0), 1.0f},
      {CZVector3(-2, 0, 0), CZVector3(-2, 0.5f, 0), -1.0f},
  };
  for (const auto& c : rolls) {
    SZRotateDragFrame frame = MakeFrame(1);
    frame.StartDrag(c.from);
    frame.Drag(c.to);
    ASSERT_TRUE(frame.m_bAxisValid);
    EXPECT_TRUE(frame.m_vAxis.IsNearlyEqual(CZVector3(0, 0, c.fSign), 1e-6f)) << c.fSign;
    EXPECT_NEAR(frame.m_fAngle, (c.to - c.from).Length() * kPi / 2.0f, 1e-5f);
    // The pointer's own turn about the centre has the sign of the roll.
    const float fPointerTurn = std::atan2(c.to[1], c.to[0]) - std::atan2(c.from[1], c.from[0]);
    CZOri delta;
    frame.GetDelta(delta);
    EXPECT_GT(TurnAboutZ(delta) * fPointerTurn, 0.0f);
  }
  // Across the centre from left to right: the front of the sphere goes right,
  // a turn about +y.
  SZRotateDragFrame frame = MakeFrame(1);
  frame.StartDrag(CZVector3(-0.5f, 0, 0));
  frame.Drag(CZVector3(0.5f, 0, 0));
  ASSERT_TRUE(frame.m_bAxisValid);
  EXPECT_TRUE(frame.m_vAxis.IsNearlyEqual(CZVector3(0, 1, 0), 1e-4f));
  CZOri delta;
  frame.GetDelta(delta);
  CZVector3 front;
  delta.Rotate(CZVector3(0, 0, 1), front);
  EXPECT_GT(front[0], 0.0f);
  // A pointer back at the press has no line: nothing turns.
  frame.Drag(CZVector3(-0.5f, 0, 0));
  EXPECT_FALSE(frame.m_bAxisValid);
  EXPECT_EQ(frame.m_fAngle, 0.0f);
}

TEST(SZRotateDragFrameTest, DialMeasuresThePointersTurnAndIgnoresThePivot) {
  SZRotateDragFrame frame = MakeFrame(8, CZOri(), 0.0f, 1.0f, 1.0f);
  frame.m_bDialMode = true;
  frame.StartDrag(CZVector3(2, 0, 0));
  frame.Drag(CZVector3(0, 3, 0));
  EXPECT_NEAR(frame.m_fAngle, kPi / 2.0f, 1e-5f);
  // Through the pivot the direction cannot be normalised: the identity, not a jump.
  frame.Drag(CZVector3(0, 0, 0));
  EXPECT_EQ(frame.m_fAngle, 0.0f);
  CZOri delta;
  frame.GetDelta(delta);
  EXPECT_TRUE(delta.IsIdentity());
  frame.Drag(CZVector3(-1, -1, 0));
  EXPECT_NEAR(frame.m_fAngle, -3.0f * kPi / 4.0f, 1e-5f);
}

TEST(SZRotateDragFrameTest, ModeTwoTakesTheRingNearestThePress) {
  // Seen along the diagonal, each object axis's ring is an ellipse; a press on
  // the Z ring's edge (in the x-y plane, at the radius) picks Z.
  SZRotateDragFrame frame;
  frame.Begin(CZOri(), CZVector3(), 0.0f, 1.0f);
  CZOri reference;
  reference.SetFromTo(CZVector3(0, 0, 1), CZVector3(1, 1, 1) / std::sqrt(3.0f));
  frame.SetView(false, CZVector3(10, 10, 10), reference);
  frame.SetMode(2, nullptr);
  frame.m_fRadius = 2.0f;
  const CZVector3 onZRing(2.0f / std::sqrt(2.0f), -2.0f / std::sqrt(2.0f), 0.0f);
  frame.StartDrag(onZRing);
  EXPECT_EQ(frame.m_nAxisIndex, 2);
  EXPECT_TRUE(frame.m_bAxisValid && frame.m_bRadialValid);
  EXPECT_TRUE(frame.m_vRadialDir.IsNearlyEqual(onZRing / 2.0f, 1e-5f));
  const CZVector3 onXRing(0.0f, 2.0f / std::sqrt(2.0f), -2.0f / std::sqrt(2.0f));
  frame.SetMode(2, nullptr);
  frame.StartDrag(onXRing);
  EXPECT_EQ(frame.m_nAxisIndex, 0);
}

}  // namespace
