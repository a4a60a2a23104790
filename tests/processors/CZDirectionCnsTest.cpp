// The direction and distance constraints on real states and mixers: aiming
// with and without an up rule, the degenerate cases, the parameter rules and
// both stream forms, and the distance kept along the last direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZDirectionCns.h"
#include "CZDistCns.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"

namespace {

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZVector3 Axis(const CZFullKS& state, const CZVector3& local) {
  CZOri r;
  state.GetRotation(r);
  CZVector3 out;
  r.Rotate(local, out);
  return out;
}

CZVector3 Unit(const CZVector3& v) {
  return v * (1.0f / v.Length());
}

template <class TCns>
struct TwoStateFixture : public ::testing::Test {
  void SetUp() override {
    cns.SetUniverseMgr(&mgr);
    mixer.Init(&state, cns.GetPriority());
    cns.Init(&state, &target, &mixer);
  }
  void TearDown() override {
    cns.Reset();
    mixer.Reset();
  }
  int Tick() {
    int nResult = cns.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  CZFakeUniverseMgr mgr;
  CZFullKS state, target;
  CZPoseMixer mixer;
  TCns cns;
};

using DirectionFixture = TwoStateFixture<CZDirectionCns>;
using DistanceFixture = TwoStateFixture<CZDistCns>;

}  // namespace

TEST_F(DirectionFixture, AimsAndKeepsUpNearestWorldUp) {
  state.SetPosition(CZVector3(1, 1, 1));
  cns.SetParamVct3(kZParamDirAimAxis, 0, CZVector3(0, 0, -1));
  cns.SetParamVct3(kZParamDirUpAxis, 0, CZVector3(0, 1, 0));
  cns.SetParamLong(kZParamDirUpMode, 0, 2);
  cns.SetParamVct3(kZParamDirUpDirection, 0, CZVector3(0, 1, 0));
  const CZVector3 targets[] = {{1, 1, -5}, {4, 3, -2}, {-3, 0, 6}, {1, 6, 0}};
  for (const CZVector3& t : targets) {
    target.SetPosition(t);
    EXPECT_EQ(Tick(), kZOk);
    const CZVector3 d = Unit(t - state.GetPosition());
    // -Z looks at the target.
    ExpectNear(Axis(state, CZVector3(0, 0, -1)), d);
    // +Y is world up with its part along the aim removed: the nearest to up the aim allows.
    CZVector3 up(0, 1, 0);
    const CZVector3 expected = Unit(up - d * d.Dot(up));
    ExpectNear(Axis(state, CZVector3(0, 1, 0)), expected);
  }
}

TEST_F(DirectionFixture, UpTowardsAPoint) {
  cns.SetParamLong(kZParamDirUpMode, 0, 1);
  cns.SetParamVct3(kZParamDirUpPoint, 0, CZVector3(0, 0, 10));
  target.SetPosition(CZVector3(5, 0, 0));
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(Axis(state, CZVector3(1, 0, 0)), CZVector3(1, 0, 0));
  ExpectNear(Axis(state, CZVector3(0, 1, 0)), CZVector3(0, 0, 1));
}

TEST_F(DirectionFixture, DegenerateCasesFallBackOrDoNothing) {
  // Up parallel to the aim line: the shortest turn of the aim axis onto the line,
  // after the current rotation.
  CZOri start;
  start.SetEuler(0.7f, 0, 0);  // about x: the aim axis +X stays put
  state.SetRotation(start);
  cns.SetParamLong(kZParamDirUpMode, 0, 2);
  cns.SetParamVct3(kZParamDirUpDirection, 0, CZVector3(0, 0, 1));
  target.SetPosition(CZVector3(0, 0, 3));
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(Axis(state, CZVector3(1, 0, 0)), CZVector3(0, 0, 1));
  CZOri turn, expected;
  turn.SetFromTo(CZVector3(1, 0, 0), CZVector3(0, 0, 1));
  expected.SetProduct(turn, start);
  CZOri now;
  state.GetRotation(now);
  EXPECT_TRUE(now.IsNearlyEqual(expected, 1e-3f));
  // The up axis parallel to the aim axis takes the same road.
  cns.SetParamVct3(kZParamDirUpDirection, 0, CZVector3(0, 1, 0));
  cns.SetParamVct3(kZParamDirUpAxis, 0, CZVector3(-2, 0, 0));
  target.SetPosition(CZVector3(0, 4, 0));
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(Axis(state, CZVector3(1, 0, 0)), CZVector3(0, 1, 0));
  // The target on the object: nothing is written, the rotation stays.
  target.SetPosition(state.GetPosition());
  state.GetRotation(now);
  const int32_t nCounter = state.GetChangeCounter();
  EXPECT_EQ(Tick(), kZNothingToDo);
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
  CZOri after;
  state.GetRotation(after);
  EXPECT_TRUE(after.Equals(now));
}

TEST_F(DirectionFixture, ParameterRules) {
  struct {
    int32_t nSet, nStored;
  } modes[] = {{7, 2}, {3, 2}, {-1, 0}, {1, 1}, {2, 2}};
  for (const auto& m : modes) {
    cns.SetParamLong(kZParamDirUpMode, 0, m.nSet);
    EXPECT_EQ(cns.GetParamLong(kZParamDirUpMode, 0), m.nStored) << m.nSet;
  }
  // Codes: 0..5 the unit axes; 6 on an axis-aligned vector makes (1, 1, 1);
  // 6 on another vector keeps it; other codes are ignored.
  cns.SetParamLong(kZParamDirAimAxisCode, 0, 5);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(0, 0, -1));
  EXPECT_EQ(cns.GetParamLong(kZParamDirAimAxisCode, 0), 5);
  cns.SetParamLong(kZParamDirAimAxisCode, 0, 6);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(1, 1, 1));
  EXPECT_EQ(cns.GetParamLong(kZParamDirAimAxisCode, 0), 6);
  cns.SetParamVct3(kZParamDirAimAxis, 0, CZVector3(0.5f, 2, 0));
  cns.SetParamLong(kZParamDirAimAxisCode, 0, 6);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(0.5f, 2, 0));
  cns.SetParamLong(kZParamDirAimAxisCode, 0, 9);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(0.5f, 2, 0));
  cns.SetParamLong(kZParamDirUpAxisCode, 0, 3);
  EXPECT_EQ(cns.GetUpAxis(), CZVector3(-1, 0, 0));
  // Zero and NaN vectors are ignored.
  cns.SetParamVct3(kZParamDirAimAxis, 0, CZVector3(0, 0, 0));
  cns.SetParamVct3(kZParamDirUpAxis, 0, CZVector3(std::nanf(""), 0, 0));
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(0.5f, 2, 0));
  EXPECT_EQ(cns.GetUpAxis(), CZVector3(-1, 0, 0));
  // Space 3 is global, through the constrained state.
  CZOri quarter;
  quarter.SetEuler(0, 0, 1.5707963f);
  state.SetRotation(quarter);
  cns.SetParamVct3(kZParamDirAimAxis, 3, CZVector3(0, 1, 0));
  ExpectNear(cns.GetAimAxis(), CZVector3(1, 0, 0));
  CZVector3 global;
  cns.GetParamVct3(kZParamDirAimAxis, 3, global);
  ExpectNear(global, CZVector3(0, 1, 0));
  // The capture aims the axis at the target as it stands.
  target.SetPosition(CZVector3(0, 0, 2));
  EXPECT_EQ(cns.CaptureCurrentState(2, kZPoseChannelRelOrientation), 0);
  EXPECT_EQ(cns.CaptureCurrentState(2, kZParamAll), 1);
  ExpectNear(cns.GetAimAxis(), CZVector3(0, 0, 1));
  EXPECT_EQ(cns.GetNbInputs(), 3);
  EXPECT_EQ(cns.GetInputPriority(2), 5999);
  EXPECT_EQ(cns.GetInputPriority(1), 1000000);
}

namespace {

// A direction constraint's data in the old form: after the constraint's data,
// an ignored float and byte, the aim axis and, from 1.5.107 on, the level.
std::vector<uint8_t> OldDirectionData(int16_t nBuild, int32_t nLevel) {
  CZDirectionCns source;
  CZOMemoryStream out;
  out.SetVersion(1, 5, nBuild, 0);
  source.CZMixableProcessor::WriteData(out);
  out.WriteFloat(0.25f);
  out.WriteBool(true);
  CZVector3(0, 0, 1).Write(out);
  if (nBuild >= 107) out.WriteInt32(nLevel);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int ReadDirection(CZDirectionCns& cns, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
                  int16_t nBuild) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return cns.ReadData(in);
}

}  // namespace

TEST(CZDirectionCnsStreamTest, BothFormsAndTheirLevels) {
  CZDirectionCns fresh;
  EXPECT_EQ(fresh.GetPriority(), 6000);
  struct {
    int16_t nBuild;
    int32_t nStoredLevel, nLevel;
  } cases[] = {{106, 0, 5000}, {107, 7000, 7000}, {123, 0, 1}, {110, 2000000000, 999999}};
  for (const auto& c : cases) {
    CZDirectionCns back;
    ASSERT_EQ(ReadDirection(back, OldDirectionData(c.nBuild, c.nStoredLevel), 1, 5, c.nBuild), kZOk);
    EXPECT_EQ(back.GetPriority(), c.nLevel) << c.nBuild;
    EXPECT_EQ(back.GetAimAxis(), CZVector3(0, 0, 1));
  }
  // The new form round-trips; a stored up mode of 3 or more reads as 2.
  CZDirectionCns source;
  source.SetParamVct3(kZParamDirAimAxis, 0, CZVector3(0, -1, 0));
  source.SetParamVct3(kZParamDirUpPoint, 0, CZVector3(1, 2, 3));
  source.SetParamLong(kZParamDirUpMode, 0, 1);
  source.SetLevel(6500);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZDirectionCns back;
  ASSERT_EQ(ReadDirection(back, bytes, 5, 0, 94), kZOk);
  EXPECT_EQ(back.GetAimAxis(), CZVector3(0, -1, 0));
  EXPECT_EQ(back.GetUpMode(), 1);
  EXPECT_EQ(back.GetPriority(), 6500);
  const size_t nModeAt = bytes.size() - 5;
  ASSERT_EQ(bytes[nModeAt], 1);
  for (uint8_t nStored : {3, 4, 255}) {
    bytes[nModeAt] = nStored;
    ASSERT_EQ(ReadDirection(back, bytes, 5, 0, 94), kZOk);
    EXPECT_EQ(back.GetUpMode(), 2) << int(nStored);
  }
  bytes[nModeAt] = 1;
  // A non-finite component is a read error; so is every cut.
  std::vector<uint8_t> nan = bytes;
  const float fNaN = std::nanf("");
  std::memcpy(&nan[nModeAt - 4], &fNaN, 4);
  EXPECT_EQ(ReadDirection(back, nan, 5, 0, 94), kZReadError);
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZDirectionCns part;
    EXPECT_LT(ReadDirection(part, cut, 5, 0, 94), 0) << n;
  }
}

TEST_F(DistanceFixture, KeepsTheDistanceAlongTheLastDirection) {
  cns.SetParamFloat(kZParamDistDistance, 0, 2.0f);
  target.SetPosition(CZVector3(1, 1, 1));
  state.SetPosition(CZVector3(1, 1, 1));
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(state.GetPosition(), CZVector3(3, 1, 1));  // on the target: along +X
  state.SetPosition(CZVector3(1, 5, 1));
  Tick();
  ExpectNear(state.GetPosition(), CZVector3(1, 3, 1));
  state.SetPosition(CZVector3(1, 1, 1));
  Tick();
  ExpectNear(state.GetPosition(), CZVector3(1, 3, 1));  // the last direction is kept
  cns.SetParamFloat(kZParamDistDistance, 0, -3.0f);
  EXPECT_EQ(cns.GetParamFloat(kZParamDistDistance, 0), 0.0f);
  Tick();
  ExpectNear(state.GetPosition(), CZVector3(1, 1, 1));  // pulled onto the target
  cns.SetParamFloat(kZParamDistDistance, 0, std::nanf(""));
  EXPECT_EQ(cns.GetDistance(), 0.0f);
}

TEST_F(DistanceFixture, ACaptureAfterADragKeepsThePose) {
  cns.SetParamFloat(kZParamDistDistance, 0, 1.0f);
  state.SetPosition(CZVector3(0, 0, 1));
  Tick();
  state.SetPosition(CZVector3(3, 4, 0));  // the user drags it
  EXPECT_EQ(cns.CaptureCurrentState(2, kZPoseChannelOrientation), 0);
  EXPECT_EQ(cns.CaptureCurrentState(2, kZParamAll), 1);
  EXPECT_FLOAT_EQ(cns.GetDistance(), 5.0f);
  const int32_t nCounter = state.GetChangeCounter();
  Tick();
  ExpectNear(state.GetPosition(), CZVector3(3, 4, 0));
  EXPECT_LE(state.GetChangeCounter() - nCounter, 1);
  EXPECT_EQ(cns.GetInputPriority(2), 1999);
}

TEST(CZDistCnsStreamTest, DegenerateDirectionsAndNonFiniteDistances) {
  const float fNaN = std::nanf("");
  struct {
    float fDistance;
    CZVector3 direction;
    int nResult;
    CZVector3 stored;
  } cases[] = {
      {2.0f, CZVector3(0, 3, 0), kZOk, CZVector3(0, 3, 0)},
      {2.0f, CZVector3(fNaN, 0, 0), kZOk, CZVector3(1, 0, 0)},
      {2.0f, CZVector3(0, INFINITY, 0), kZOk, CZVector3(1, 0, 0)},
      {2.0f, CZVector3(1e-7f, 0, 0), kZOk, CZVector3(1, 0, 0)},
      {fNaN, CZVector3(0, 1, 0), kZReadError, CZVector3(1, 0, 0)},
  };
  for (const auto& c : cases) {
    CZDistCns source;
    CZOMemoryStream out;
    out.SetVersion(5, 0, 94, 0);
    source.CZMixableProcessor::WriteData(out);
    out.WriteBool(false);
    out.WriteFloat(c.fDistance);
    out.WriteFloat(c.direction[0]);
    out.WriteFloat(c.direction[1]);
    out.WriteFloat(c.direction[2]);
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(5, 0, 94, 0);
    CZDistCns back;
    EXPECT_EQ(back.ReadData(in), c.nResult);
    EXPECT_EQ(back.GetLastDirection(), c.stored);
  }
}
