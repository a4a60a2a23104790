// The rotate and scale gestures' geometry: the pivot table and its channel,
// turning one object in place and two about their own origins, the scale
// factors of each mode with the grid and the keep-volume rule, uniform
// scaling of several objects and the minimum scale.
#include "ZObjectGestures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CZFullKS.h"

namespace {

// (M_PI is not standard C++: the Windows runtime headers leave it out.)
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
constexpr float kQuarterPi = kPi / 4;

const CZVector3 kWorldAxes[3] = {CZVector3(1, 0, 0), CZVector3(0, 1, 0), CZVector3(0, 0, 1)};

bool Near(const CZVector3& a, const CZVector3& b, float fTolerance = 1e-5f) {
  return a.IsNearlyEqual(b, fTolerance);
}

// A unit box about the origin on two states: at (4, 0, 0) turned a quarter
// about Z with scale 2, and at (-4, 0, 0) unturned.
class ZObjectGesturesTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Box.SetFromPoints(CZVector3(-0.5f, -0.5f, -0.5f), CZVector3(0.5f, 0.5f, 0.5f));
    m_First.SetPosition(CZVector3(4, 0, 0));
    CZOri quarter;
    quarter.SetEuler(0.0f, 0.0f, kHalfPi);
    m_First.SetRotation(quarter);
    m_First.SetScale(CZVector3(2, 2, 2));
    m_Second.SetPosition(CZVector3(-4, 0, 0));
  }
  CZBox3D m_Box;
  CZFullKS m_First;
  CZFullKS m_Second;
};

TEST_F(ZObjectGesturesTest, BoxesOfOneAndOfSeveralObjects) {
  CZFullKS* states[] = {&m_First, &m_Second};
  const CZBox3D* boxes[] = {&m_Box, &m_Box};
  SZGestureBox box;
  ZComputeGestureBox(states, boxes, 1, box);
  EXPECT_TRUE(Near(box.m_vSize, CZVector3(2, 2, 2)));
  EXPECT_TRUE(Near(box.m_vCentre, CZVector3(4, 0, 0)));
  ZComputeGestureBox(states, boxes, 2, box);
  EXPECT_TRUE(Near(box.m_vSize, CZVector3(9.5f, 2, 2)));
  EXPECT_TRUE(Near(box.m_vCentre, CZVector3(0.25f, 0, 0)));
  // An owner without a box: zero size and centre.
  const CZBox3D* none[] = {nullptr};
  ZComputeGestureBox(states, none, 1, box);
  EXPECT_TRUE(box.m_vSize.IsZero());
  EXPECT_TRUE(box.m_vCentre.IsZero());
}

TEST_F(ZObjectGesturesTest, PivotTable) {
  SZGestureBox box;
  box.m_vSize.Set(2, 2, 2);
  box.m_vCentre.Set(1, 1, 1);
  const CZVector3 point(0, 1, 0);  // in the first object's frame: (4, 0, 0) + R (0, 2, 0) = (2, 0, 0)
  struct {
    int32_t nKind, nObjects;
    CZVector3 pivotPoint, pivot;
    bool bTurns;
  } const cases[] = {
      {0, 1, point, CZVector3(1, 1, 1), false},  {1, 2, point, CZVector3(1, 1, 1), false},
      {2, 1, point, CZVector3(1, 1, 1), true},   {2, 3, point, CZVector3(1, 1, 1), true},
      {3, 1, point, CZVector3(2, 0, 0), true},   {3, 2, point, CZVector3(2, 0, 0), false},
      {4, 1, point, CZVector3(0, 1, 0), true},   {4, 2, point, CZVector3(0, 1, 0), true},
      {5, 1, point, CZVector3(2, 0, 0), true},   {5, 1, CZVector3(), CZVector3(4, 0, 0), false},
      {5, 2, point, CZVector3(1, 1, 1), true},   {6, 1, point, CZVector3(1, 1, 1), false},
      {-1, 1, point, CZVector3(1, 1, 1), false},
  };
  for (const auto& c : cases) {
    CZVector3 pivot;
    ZComputePivot(c.nKind, c.nObjects, c.pivotPoint, &m_First, box, pivot);
    EXPECT_TRUE(Near(pivot, c.pivot)) << c.nKind << " " << c.nObjects;
    EXPECT_EQ(ZPivotTurnsPositions(c.nKind, c.nObjects, c.pivotPoint), c.bTurns)
        << c.nKind << " " << c.nObjects;
    EXPECT_EQ(ZRotationChannel(c.nKind, c.nObjects, c.pivotPoint), c.bTurns ? 40400006 : 40400002);
  }
  // The radius: half the box diagonal, plus the pivot's distance from the centre for one object.
  EXPECT_NEAR(ZRotationRadius(1, box, CZVector3(1, 1, 4)), std::sqrt(3.0f) + 3.0f, 1e-5f);
  EXPECT_NEAR(ZRotationRadius(2, box, CZVector3(1, 1, 4)), std::sqrt(3.0f), 1e-5f);
  EXPECT_EQ(ZRotationRadius(1, SZGestureBox(), CZVector3()), 1e-4f);
}

TEST_F(ZObjectGesturesTest, KindFiveAtTheOriginTurnsOneObjectInPlace) {
  CZFullKS* states[] = {&m_First};
  const CZBox3D* boxes[] = {&m_Box};
  SZGestureBox box;
  ZComputeGestureBox(states, boxes, 1, box);
  CZVector3 pivot;
  ZComputePivot(5, 1, CZVector3(), &m_First, box, pivot);
  CZOri delta;
  delta.SetAxisAngle(CZVector3(0, 1, 0), 0.7f);
  CZQuat rotation;
  CZVector3 position;
  const bool bTurns = ZPivotTurnsPositions(5, 1, CZVector3());
  ZRotateTarget(delta, m_First.GetRotationRef().GetQuat(), m_First.GetPosition(), pivot, bTurns, rotation,
                position);
  EXPECT_TRUE(Near(position, CZVector3(4, 0, 0)));
  // Delta after the start rotation: the object's X axis (world Y at the start) turns about world Y into
  // itself.
  CZOri result;
  result.SetQuat(rotation);
  CZVector3 xAxis;
  result.GetXAxis(xAxis);
  EXPECT_TRUE(Near(xAxis, CZVector3(0, 1, 0)));
  CZVector3 yAxis;
  result.GetYAxis(yAxis);
  EXPECT_TRUE(Near(yAxis, CZVector3(-std::cos(0.7f), 0, std::sin(0.7f))));
}

TEST_F(ZObjectGesturesTest, KindZeroTurnsTwoObjectsAboutTheirOwnOriginsAndKindTwoAboutTheCentre) {
  CZFullKS* states[] = {&m_First, &m_Second};
  const CZBox3D* boxes[] = {&m_Box, &m_Box};
  SZGestureBox box;
  ZComputeGestureBox(states, boxes, 2, box);
  CZOri half;
  half.SetAxisAngle(CZVector3(0, 0, 1), kPi);
  for (int32_t nKind : {0, 2}) {
    CZVector3 pivot;
    ZComputePivot(nKind, 2, CZVector3(), &m_First, box, pivot);
    EXPECT_TRUE(Near(pivot, CZVector3(0.25f, 0, 0)));  // the frame's sphere is about the common centre
    const bool bTurns = ZPivotTurnsPositions(nKind, 2, CZVector3());
    for (CZFullKS* pState : states) {
      CZQuat rotation;
      CZVector3 position;
      ZRotateTarget(half, pState->GetRotationRef().GetQuat(), pState->GetPosition(), pivot, bTurns, rotation,
                    position);
      const CZVector3 expected =
          bTurns ? CZVector3(0.5f - pState->GetPosition()[0], 0, 0) : pState->GetPosition();
      EXPECT_TRUE(Near(position, expected, 1e-4f)) << nKind;
    }
  }
}

TEST_F(ZObjectGesturesTest, OneAxisTowardsThePivotShrinksAndKeepVolumeGrowsTheOthers) {
  // One unturned object of scale (1, 2, 3) at the origin, box size 2 along X.
  CZOri identity;
  const CZVector3 z(1, 2, 3);
  const CZVector3 boxSize(2, 4, 6);
  CZVector3 direction;
  float f[3];
  // The first move fixes the direction; towards the pivot it shrinks.
  ZComputeScaleFactors(kZScaleModeX, CZVector3(2, 0, 0), CZVector3(2, 0, 0), CZVector3(), kWorldAxes, boxSize,
                       0, direction, f);
  EXPECT_TRUE(direction.IsZero());
  EXPECT_EQ(f[0], 0.0f);
  ZComputeScaleFactors(kZScaleModeX, CZVector3(2, 0, 0), CZVector3(1.5f, 0, 0), CZVector3(), kWorldAxes,
                       boxSize, 0, direction, f);
  EXPECT_TRUE(Near(direction, CZVector3(1, 0, 0)));
  EXPECT_NEAR(f[0], -0.25f, 1e-6f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.0f);
  // The direction stays: going on outward past the start grows along it.
  ZComputeScaleFactors(kZScaleModeX, CZVector3(2, 0, 0), CZVector3(3, 0, 0), CZVector3(), kWorldAxes, boxSize,
                       0, direction, f);
  EXPECT_NEAR(f[0], 0.5f, 1e-6f);

  const float shrink[3] = {-0.25f, 0, 0};
  CZVector3 w, position;
  ZScaleTarget(kZScaleModeX, false, 1, shrink, kWorldAxes, identity, z, CZVector3(), CZVector3(), w,
               position);
  EXPECT_TRUE(Near(w, CZVector3(0.75f, 2, 3)));
  ZScaleTarget(kZScaleModeX, true, 1, shrink, kWorldAxes, identity, z, CZVector3(), CZVector3(), w, position);
  const float g = std::sqrt(1.0f / 0.75f);
  EXPECT_TRUE(Near(w, CZVector3(0.75f, 2 * g, 3 * g)));
  EXPECT_NEAR(w[0] * w[1] * w[2], 6.0f, 1e-4f);
  EXPECT_TRUE(position.IsZero());
  // Keep volume with the others driven under the minimum: they stop there and X takes the volume.
  const float grow[3] = {1e5f, 0, 0};
  ZScaleTarget(kZScaleModeX, true, 1, grow, kWorldAxes, identity, CZVector3(1, 0.5f, -0.5f), CZVector3(),
               CZVector3(), w, position);
  EXPECT_TRUE(Near(w, CZVector3(0.25f / (0.01f * 0.01f), 0.01f, -0.01f), 1e-1f));
}

TEST_F(ZObjectGesturesTest, PerAxisFactorsSnapToTheIncrementAndStopAtTheMinimum) {
  const CZVector3 boxSize(1, 1, 1);
  CZVector3 direction;
  float f[3];
  // A drag of 0.3 along X from a start on the positive side: raw 0.3, snapped 0.25.
  ZComputeScaleFactors(kZScaleModePerAxis, CZVector3(0.5f, 0, 0), CZVector3(0.8f, 0, 0), CZVector3(),
                       kWorldAxes, boxSize, 0.25f, direction, f);
  EXPECT_FLOAT_EQ(f[0], 0.25f);
  EXPECT_EQ(f[1], 0.0f);
  CZOri identity;
  CZVector3 w, position;
  ZScaleTarget(kZScaleModePerAxis, false, 1, f, kWorldAxes, identity, CZVector3(2, 2, 2), CZVector3(),
               CZVector3(), w, position);
  EXPECT_TRUE(Near(w, CZVector3(2.5f, 2, 2)));
  // From the negative side the same drag shrinks.
  ZComputeScaleFactors(kZScaleModePerAxis, CZVector3(-0.5f, 0, 0), CZVector3(-0.2f, 0, 0), CZVector3(),
                       kWorldAxes, boxSize, 0, direction, f);
  EXPECT_NEAR(f[0], -0.3f, 1e-6f);
  // Halves snap away from zero.
  ZComputeScaleFactors(kZScaleModePerAxis, CZVector3(0.5f, 0, 0), CZVector3(0.625f, 0, 0), CZVector3(),
                       kWorldAxes, boxSize, 0.25f, direction, f);
  EXPECT_FLOAT_EQ(f[0], 0.25f);
  // A flip (1 + f < 0) stops at the minimum with the start sign, on every axis of either sign.
  const float flip[3] = {-3, -3, -3};
  ZScaleTarget(kZScaleModePerAxis, false, 1, flip, kWorldAxes, identity, CZVector3(2, -1, 0.5f), CZVector3(),
               CZVector3(), w, position);
  EXPECT_TRUE(Near(w, CZVector3(0.01f, -0.01f, 0.01f), 1e-7f));
  // A thin box gives no factor; other modes none either.
  ZComputeScaleFactors(kZScaleModePerAxis, CZVector3(0.5f, 0, 0), CZVector3(0.8f, 0, 0), CZVector3(),
                       kWorldAxes, CZVector3(0.0005f, 1, 1), 0, direction, f);
  EXPECT_EQ(f[0], 0.0f);
  ZComputeScaleFactors(7, CZVector3(0.5f, 0, 0), CZVector3(0.8f, 0, 0), CZVector3(), kWorldAxes, boxSize, 0,
                       direction, f);
  EXPECT_EQ(f[0], 0.0f);
  ZScaleTarget(7, false, 1, flip, kWorldAxes, identity, CZVector3(2, -1, 0.5f), CZVector3(), CZVector3(), w,
               position);
  EXPECT_TRUE(Near(w, CZVector3(2, -1, 0.5f)));
}

TEST_F(ZObjectGesturesTest, UniformScalingOfThreeObjectsDoublesTheirDistancesFromTheCentre) {
  CZVector3 direction;
  float f[3];
  // Mode 12 takes the mean of the per-axis factors.
  ZComputeScaleFactors(kZScaleModeUniform, CZVector3(1, 1, 0), CZVector3(4, 1, 0), CZVector3(), kWorldAxes,
                       CZVector3(1, 1, 1), 0, direction, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  EXPECT_FLOAT_EQ(f[2], 1.0f);
  const CZVector3 centre(1, 1, 1);
  const CZVector3 starts[3] = {CZVector3(2, 1, 1), CZVector3(1, -1, 1), CZVector3(0, 2, 4)};
  CZOri identity;
  for (const CZVector3& start : starts) {
    CZVector3 w, position;
    ZScaleTarget(kZScaleModeUniform, true, 3, f, kWorldAxes, identity, CZVector3(1, 2, 3), start, centre, w,
                 position);
    EXPECT_TRUE(Near(position - centre, (start - centre) * 2.0f, 1e-5f));
    EXPECT_TRUE(Near(w, CZVector3(2, 4, 6)));
  }
  // A turned object grows along each of its axes by the frame axes seen in its own frame.
  CZOri turned;
  turned.SetAxisAngle(CZVector3(0, 0, 1), kQuarterPi);
  const float half[3] = {0.5f, 0, 0};
  CZVector3 w, position;
  ZScaleTarget(kZScaleModePerAxis, false, 1, half, kWorldAxes, turned, CZVector3(1, 1, 1), CZVector3(),
               CZVector3(), w, position);
  const float a = 0.5f * std::sqrt(0.5f);
  EXPECT_TRUE(Near(w, CZVector3(1 + a, 1 + a, 1)));
}

}  // namespace
