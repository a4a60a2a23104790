// The chain updaters on real joints: the law-of-cosines cases checked against
// the angles they must give, the modes, the degenerate chains, random
// reachable targets checked by forward kinematics in double precision, the
// one-joint aim, the graph channels and the stream references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZKineChainFixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// The shoulder angle the solve chose: from the line to the target to the
// upper arm's +X, about the hinge (+Z, the arm lies in the XY plane).
double ShoulderAngle(const SZArmFixture& arm, const CZVector3& target) {
  CZOri r;
  arm.s0.GetRotation(r);
  r.Prepend(arm.ball.GetJointRotation());
  const double v[3] = {1, 0, 0};
  double x[3];
  ZRotateDouble(r.GetQuat(), v, x);
  const double a = std::atan2(x[1], x[0]) - std::atan2(double(target[1]), double(target[0]));
  return std::remainder(a, 2 * kPi);
}

// The effector from the joint values alone: shoulder + J (l1, 0, 0) + J Rz(pin) (l2, 0, 0).
void ForwardKinematics(const SZArmFixture& arm, double l1, double l2, double out[3]) {
  const double p = arm.pin.GetAngle();
  const double upper[3] = {l1, 0, 0};
  const double fore[3] = {l2 * std::cos(p), l2 * std::sin(p), 0};
  double a[3], b[3];
  ZRotateDouble(arm.ball.GetJointRotation().GetQuat(), upper, a);
  ZRotateDouble(arm.ball.GetJointRotation().GetQuat(), fore, b);
  for (int k = 0; k < 3; ++k) out[k] = a[k] + b[k];
}

struct CZKineChainUpdaterTest : public ::testing::Test {
  void TearDown() override { arm.TearDown(); }
  SZArmFixture arm;
};

}  // namespace

TEST_F(CZKineChainUpdaterTest, TheTwoBoneSolveGivesTheLawOfCosinesAngles) {
  const double r2 = std::sqrt(0.5);
  struct {
    float fRest;
    CZVector3 target;
    double dPin, dShoulder;
    double dTol;
  } const cases[] = {
      // At full reach the float rest pose may leave the lengths a few ulps
      // longer than the distance: the fold is then of the order of sqrt(eps).
      {1.0f, CZVector3(2, 0, 0), 0, 0, 1e-3},
      {1.0f, CZVector3(0, 3, 0), 0, 0, 1e-6},  // beyond reach
      {1.0f, CZVector3(float(r2), float(r2), 0) * std::sqrt(2.0f), kPi / 2, -kPi / 4, 1e-4},
      {-1.0f, CZVector3(1, 1, 0), -kPi / 2, kPi / 4, 1e-4},
      {0.0f, CZVector3(1, 1, 0), -kPi / 2, kPi / 4, 1e-4},   // exactly 0 keeps the signs
      {-4.0f, CZVector3(1, 1, 0), kPi / 2, -kPi / 4, 1e-4},  // wraps into the positive half-turn
      {2.5f, CZVector3(1, -1, 0), kPi / 2, -kPi / 4, 1e-4},
  };
  for (const auto& c : cases) {
    SZArmFixture a;
    a.Build(1, 1, c.fRest);
    a.s2.SetPosition(c.target);
    EXPECT_EQ(a.updater.Evaluate(), kZOk);
    EXPECT_NEAR(a.pin.GetAngle(), c.dPin, c.dTol) << c.fRest;
    EXPECT_NEAR(ShoulderAngle(a, c.target), c.dShoulder, c.dTol) << c.fRest;
    a.TearDown();
  }
}

TEST_F(CZKineChainUpdaterTest, RandomReachableTargetsAreReached) {
  std::mt19937 random(74);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int nTried = 0;
  for (int n = 0; n < 300; ++n) {
    const float l1 = 0.5f + 0.5f * (unit(random) + 1.0f), l2 = 0.3f + 0.5f * (unit(random) + 1.0f);
    CZVector3 t(unit(random), unit(random), 0.0f);
    const float d = (l1 + l2) * (0.1f + 0.45f * (unit(random) + 1.0f));
    if (t.Length() < 0.1f) continue;
    t.Normalize();
    t = t * d;
    if (!(d > std::fabs(l1 - l2) + 1e-3f) || !(d < l1 + l2 - 1e-3f)) continue;  // reachable, not at a fold
    SZArmFixture a;
    a.Build(l1, l2, unit(random) > 0 ? 1.0f : -1.0f);
    a.s2.SetPosition(t);
    a.Frame();
    double fk[3];
    ForwardKinematics(a, l1, l2, fk);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fk[k], t[k], 1e-4) << n << " " << k;
    // The joints put the end bone where the solve aimed.
    ExpectNear(a.s2.GetPosition(), t, 2e-4f);
    a.TearDown();
    ++nTried;
  }
  EXPECT_GT(nTried, 100);
}

TEST_F(CZKineChainUpdaterTest, TheModesDecideWhatIsWritten) {
  arm.Build(1, 1, 0.5f);
  CZOri rest;
  rest.SetAxisAngle(CZVector3(0, 0, 1), 0.25f);
  arm.chain.SetParamOri(kZParamChainBPRestOri, 0, rest);
  arm.s2.SetPosition(CZVector3(1, 1, 0));
  arm.chain.SetMode(kZChainModeOff);
  const float fAngle = arm.pin.GetAngle();
  EXPECT_EQ(arm.updater.Evaluate(), kZNothingToDo);
  EXPECT_EQ(arm.pin.GetAngle(), fAngle);
  arm.chain.SetMode(kZChainModeNone);
  EXPECT_EQ(arm.updater.Evaluate(), kZChainUpdaterIdle);
  EXPECT_EQ(arm.pin.GetAngle(), fAngle);
  // Rest pose: written again every frame, whatever moved the joints.
  arm.chain.SetMode(kZChainModeRest);
  for (int nFrame = 0; nFrame < 3; ++nFrame) {
    arm.pin.SetAngle(2.0f);
    arm.ball.SetParamOri(kZParamBallRotation, 0, CZOri());
    EXPECT_EQ(arm.Frame(), kZOk);
    EXPECT_FLOAT_EQ(arm.pin.GetAngle(), 0.5f);
    EXPECT_TRUE(arm.ball.GetJointRotation().IsNearlyEqual(rest, 1e-4f));
  }
  // The end bone lands on the rest placement: elbow Rz(0.25) (1, 0, 0), then Rz(0.75).
  ExpectNear(arm.s2.GetPosition(),
             CZVector3(std::cos(0.25f) + std::cos(0.75f), std::sin(0.25f) + std::sin(0.75f), 0), 2e-4f);
}

TEST_F(CZKineChainUpdaterTest, DegenerateChainsWriteNothingOrStayFinite) {
  // A target on the shoulder pivot: nothing is written.
  arm.Build(1, 1, 1.0f);
  arm.pin.SetAngle(0.3f);
  arm.s2.SetPosition(CZVector3(0, 0, 0));
  EXPECT_EQ(arm.updater.Evaluate(), kZOk);
  EXPECT_FLOAT_EQ(arm.pin.GetAngle(), 0.3f);
  EXPECT_TRUE(arm.ball.GetJointRotation().IsIdentity());
  arm.TearDown();

  // A rest pose folded back onto the shoulder (rest angle pi, equal bones).
  SZArmFixture folded;
  folded.Build(1, 1, 3.14159265f);
  folded.pin.SetAngle(0.3f);
  folded.s2.SetPosition(CZVector3(0.5f, 0.5f, 0));
  EXPECT_EQ(folded.updater.Evaluate(), kZOk);
  EXPECT_FLOAT_EQ(folded.pin.GetAngle(), 0.3f);
  folded.TearDown();

  // Zero bone lengths give a straight or folded chain with finite values.
  const float lengths[][2] = {{0, 1}, {1, 0}};
  for (const auto& l : lengths) {
    SZArmFixture a;
    a.Build(l[0], l[1], 1.0f);
    a.s2.SetPosition(CZVector3(0.25f, 0.5f, 0));
    EXPECT_EQ(a.Frame(), kZOk);
    const float p = a.pin.GetAngle();
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_TRUE(std::fabs(p) < 1e-5f || std::fabs(std::fabs(p) - 3.14159265f) < 1e-5f) << p;
    const CZQuat& q = a.ball.GetJointRotation().GetQuat();
    EXPECT_TRUE(std::isfinite(q.m_fW) && std::isfinite(q.m_fX) && std::isfinite(q.m_fY) &&
                std::isfinite(q.m_fZ));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(a.s2.GetPosition()[k]));
    a.TearDown();
  }
}

TEST_F(CZKineChainUpdaterTest, TheAnglesAreTheLawOfCosinesInDouble) {
  // Brute force over the elbow angle: the one whose reach is d.
  const double l1 = 1.3, l2 = 0.7;
  for (double d : {0.7, 1.0, 1.5, 1.99}) {
    double t1 = 0, t2 = 0;
    ZTwoBoneAngles(l1, l2, d, 0.0f, t1, t2);
    double best = 0, bestError = 1e9;
    for (int i = 0; i <= 200000; ++i) {
      const double e = -kPi * i / 200000.0;
      const double reach = std::hypot(l1 + l2 * std::cos(e), l2 * std::sin(e));
      if (std::fabs(reach - d) < bestError) {
        bestError = std::fabs(reach - d);
        best = e;
      }
    }
    EXPECT_NEAR(t2, best, 1e-4) << d;
    // The shoulder angle turns the target line onto the upper arm.
    const double ex = l1 + l2 * std::cos(t2), ey = l2 * std::sin(t2);
    EXPECT_NEAR(std::fabs(t1), std::fabs(std::atan2(ey, ex)), 1e-6) << d;
  }
  double t1 = 1, t2 = 1;
  ZTwoBoneAngles(0.0, 0.0, 1.0, 0.0f, t1, t2);  // out of reach
  EXPECT_EQ(t1, 0.0);
  EXPECT_EQ(t2, 0.0);
  ZTwoBoneAngles(0.0, 2.0, 1.0, 0.0f, t1, t2);  // 0 / 0 and infinities clamp
  EXPECT_TRUE(std::isfinite(t1) && std::isfinite(t2));
}

TEST(CZKineChainUpdaterBTest, TheOneJointAimPutsTheEndBoneOnTheLineAtItsRestDistance) {
  CZFullKS s0, s1;
  CZPoseMixer m1;
  CZBallJointCns ball;
  CZKineChainBone b0, b1;
  CZKineChain_B chain;
  CZKineChainUpdater_B updater;
  b0.SetKinematicState(&s0);
  b1.SetKinematicState(&s1);
  chain.AddMember(&b0);
  chain.AddMember(&b1);
  s0.SetPosition(CZVector3(1, 0, 0));
  CZOri turn;
  turn.SetAxisAngle(CZVector3(1, 1, 0), 0.4f);
  s0.SetRotation(turn);
  m1.Init(&s1, kZJointLevel);
  ball.Init(&s1, &s0, &m1);
  ball.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, 1, 0));
  ball.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 1.5f, 0));
  updater.Link(&chain);
  CZVector3 pivot;
  s0.LocalToGlobalPoint(CZVector3(0, 1, 0), pivot);
  const CZVector3 targets[] = {CZVector3(4, 2, -1), CZVector3(-3, 0, 0), CZVector3(0, -5, 2)};
  for (const CZVector3& t : targets) {
    s1.SetPosition(t);
    EXPECT_EQ(updater.Evaluate(), kZOk);
    ball.Evaluate();
    m1.Evaluate();
    const CZVector3 d = t - pivot;
    CZVector3 expected = d;
    expected.Normalize();
    expected = pivot + expected * 1.5f;
    ExpectNear(s1.GetPosition(), expected, 2e-4f);
  }
  // A target on the pivot writes nothing.
  const CZOri before = ball.GetJointRotation();
  s1.SetPosition(pivot);
  EXPECT_EQ(updater.Evaluate(), kZOk);
  EXPECT_TRUE(ball.GetJointRotation().Equals(before));
  // An end bone on its pivot at rest has no direction either.
  ball.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 0, 0));
  s1.SetPosition(CZVector3(7, 7, 7));
  EXPECT_EQ(updater.Evaluate(), kZOk);
  EXPECT_TRUE(ball.GetJointRotation().Equals(before));
  updater.Reset();
  ball.Reset();
  m1.Reset();
}

TEST_F(CZKineChainUpdaterTest, ChannelsLinksAndReferences) {
  arm.Build(1, 1, 1.0f);
  EXPECT_EQ(arm.updater.GetPriority(), 9000);
  EXPECT_TRUE(arm.updater.IsKindOf(80));
  EXPECT_TRUE(arm.updater.IsKindOf(kZClassProcessor));
  EXPECT_FALSE(arm.updater.HasPersistentName());
  struct {
    int i;
    CZEntity* pEntity;
    int32_t nParamID;
    int nLevel;
  } const inputs[] = {{0, &arm.chain, kZParamAll, 1000000}, {1, &arm.s0, kZParamAll, 1000000},
                      {2, &arm.s1, kZParamKSScale, 9000},   {3, &arm.s2, kZParamKSPosScale, 9000},
                      {4, &arm.ball, kZParamAll, 8999},     {5, &arm.pin, kZParamAll, 8999}};
  ASSERT_EQ(arm.updater.GetNbInputs(), 6);
  for (const auto& c : inputs) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = 0;
    arm.updater.GetInput(c.i, &pEntity, &nParamID);
    EXPECT_EQ(pEntity, c.pEntity) << c.i;
    EXPECT_EQ(nParamID, c.nParamID) << c.i;
    EXPECT_EQ(arm.updater.GetInputPriority(c.i), c.nLevel) << c.i;
  }
  ASSERT_EQ(arm.updater.GetNbOutputs(), 2);
  CZEntity* pOut = nullptr;
  arm.updater.GetOutput(1, &pOut, nullptr);
  EXPECT_EQ(pOut, &arm.pin);
  EXPECT_TRUE(arm.chain.GetReaderProcessors().Contains(&arm.updater));
  for (CZJointCns* pJoint : {static_cast<CZJointCns*>(&arm.ball), static_cast<CZJointCns*>(&arm.pin)}) {
    EXPECT_TRUE(pJoint->GetReaderProcessors().Contains(&arm.updater));
    EXPECT_TRUE(pJoint->GetWriterProcessors().Contains(&arm.updater));
  }

  // The reference: a chain of the updater's own kind, or the read fails.
  CZFakeUniverseMgr mgr;
  arm.chain.SetStreamAddress(0x31);
  mgr.MapAddress(0x31, &arm.chain);
  arm.updater.SetUniverseMgr(&mgr);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(arm.updater.WriteReferences(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZKineChainUpdater_BP back;
  back.SetUniverseMgr(&mgr);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(back.ReadReferences(in), kZOk);
  EXPECT_EQ(back.GetChain(), &arm.chain);
  EXPECT_TRUE(back.IsPersistent());
  CZKineChainUpdater_B wrong;
  wrong.SetUniverseMgr(&mgr);
  CZIMemoryStream in2(bytes.data(), static_cast<int32_t>(bytes.size()));
  in2.SetVersion(5, 0, 94, 0);
  EXPECT_LT(wrong.ReadReferences(in2), 0);
  EXPECT_EQ(wrong.GetChain(), nullptr);
  EXPECT_FALSE(wrong.IsPersistent());
  back.Reset();
  EXPECT_FALSE(arm.chain.GetReaderProcessors().Contains(&back));
  arm.updater.SetUniverseMgr(nullptr);
}
