// Kinematic chains and bones on real joints: the mode and its joint free
// modes, end-bone placement with the group offset recaptured, the rest pose,
// chains that miss a joint or lose one, bone bounds, and the stream forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZGroupCns.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "ZKineChainFixture.h"

namespace {

class CZLockMgr : public CZFakeUniverseMgr {
 public:
  bool IsStructureEditable() override { return m_bStructureEditable; }
  bool m_bStructureEditable = true;
};

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

struct CZKineChainTest : public ::testing::Test {
  void TearDown() override {
    arm.TearDown();
    group.Reset();
    groupMixer.Reset();
  }
  // A group constraint on the end bone, following its position from a group state.
  void AddGroup() {
    groupMixer.Init(&arm.s2, 1000);
    group.Init(&groupState, &groupMixer, true);
    group.SetEnabledFlag(true);
  }
  CZVector3 GroupTarget() const {
    CZVector3 t;
    group.GetTargetPosition(t);
    return t;
  }

  SZArmFixture arm;
  CZFullKS groupState;
  CZPoseMixer groupMixer;
  CZGroupCns group;
};

}  // namespace

TEST_F(CZKineChainTest, TheModeIsClampedAndOnlyAChangePlacesTheEndBone) {
  arm.Build(1, 1, 1.0f);
  AddGroup();
  // The end bone is dragged away from where the group holds it.
  arm.s2.SetPosition(CZVector3(0, 3, 0));
  arm.chain.SetParamLong(kZParamChainMode, 0, kZChainModeIK);  // the mode it has
  ExpectNear(GroupTarget(), CZVector3(2, 0, 0));
  arm.chain.SetParamLong(kZParamChainMode, 0, 7);
  EXPECT_EQ(arm.chain.GetParamLong(kZParamChainMode, 0), kZChainModeNone);
  // The end bone stays where it is and the group follows it from there.
  ExpectNear(arm.s2.GetPosition(), CZVector3(0, 3, 0));
  ExpectNear(GroupTarget(), CZVector3(0, 3, 0));
  arm.chain.SetParamLong(kZParamChainMode, 0, -5);
  EXPECT_EQ(arm.chain.GetMode(), kZChainModeIK);
  // A group that does not follow the position is left alone.
  group.SetPositionEnabled(false);
  arm.s2.SetPosition(CZVector3(0, 4, 0));
  arm.chain.SetMode(kZChainModeRest);
  ExpectNear(GroupTarget(), CZVector3(0, 3, 0));
}

TEST_F(CZKineChainTest, ModeOffFreesBothJointsAndTheOtherModesTakeThemOut) {
  arm.Build(1, 1, 1.0f);
  arm.ball.SetFree(false);
  arm.pin.SetFree(false);
  struct {
    int32_t nMode;
    bool bFree;
  } const steps[] = {{kZChainModeOff, true},
                     {kZChainModeIK, false},
                     {kZChainModeOff, true},
                     {kZChainModeNone, true},
                     {kZChainModeRest, false}};
  for (const auto& step : steps) {
    arm.chain.SetMode(step.nMode);
    EXPECT_EQ(arm.ball.IsFree(), step.bFree) << step.nMode;
    EXPECT_EQ(arm.pin.IsFree(), step.bFree) << step.nMode;
    EXPECT_EQ(arm.ball.GetNbOutputs(), step.bFree ? 2 : 1);
    EXPECT_EQ(arm.pin.GetNbOutputs(), step.bFree ? 2 : 1);
  }
}

TEST_F(CZKineChainTest, BonesAnswerBoxesAndSpheresByTheirRole) {
  arm.Build(2, 1, 1.0f);
  arm.ball.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0.5f, 0.25f, 0));
  arm.ball.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 0, 0));
  // Root: the cube of side 1 around its end point, the ball's parent pivot.
  const CZBox3D* pBox = arm.b0.GetBBox();
  ExpectNear(pBox->m_Min, CZVector3(0, -0.25f, -0.5f));
  ExpectNear(pBox->m_Max, CZVector3(1, 0.75f, 0.5f));
  // Middle bone from (0, 0, 0) to the elbow (2, 0, 0): L = 2.
  pBox = arm.b1.GetBBox();
  CZBox3D expected;
  expected.SetFromPoints(CZVector3(0, 0.2f, 0.1f), CZVector3(2, -0.2f, -0.1f));
  ExpectNear(pBox->m_Min, expected.m_Min);
  ExpectNear(pBox->m_Max, expected.m_Max);
  // End bone after the pin: from the pin's child pivot (-1, 0, 0) to its origin.
  arm.s2.SetPosition(CZVector3(5, 0, 0));
  const float* pSphere = arm.b2.GetBSphere();
  ExpectNear(CZVector3(pSphere[0], pSphere[1], pSphere[2]), CZVector3(4.5f, 0, 0));
  EXPECT_FLOAT_EQ(pSphere[3], 0.5f);
  EXPECT_FLOAT_EQ(pSphere[4], 0.25f);
  EXPECT_TRUE(arm.b2.IsKineChainEndBone());
  EXPECT_FALSE(arm.b1.IsKineChainEndBone());
  // Roles outside 0..4 give no points: an empty box and no gizmo.
  arm.b1.SetRole(9);
  EXPECT_TRUE(arm.b1.GetBBox()->IsEmpty());
  CZRecordingGraphPort port;
  arm.b1.DrawGizmo(nullptr, &port);
  EXPECT_TRUE(port.m_Calls.empty());
  // A bone outside any chain has no points either.
  CZKineChainBone loose;
  loose.SetRole(kZBoneMiddle);
  EXPECT_TRUE(loose.GetBBox()->IsEmpty());
}

TEST_F(CZKineChainTest, BoneGizmosDrawTheirOutlineBetweenTheirPoints) {
  arm.Build(2, 1, 1.0f);
  struct {
    CZKineChainBone* pBone;
    int nLoops;
    int nCrosses;
  } const cases[] = {{&arm.b0, 0, 1}, {&arm.b1, 3, 0}, {&arm.b2, 3, 1}};
  for (const auto& c : cases) {
    CZRecordingGraphPort port;
    c.pBone->DrawGizmo(nullptr, &port);
    int nLoops = 0, nCrosses = 0;
    for (const std::string& call : port.m_Calls) {
      nLoops += call == "BeginLineLoop";
      nCrosses += call == "BeginLines";
    }
    EXPECT_EQ(nLoops, c.nLoops) << c.pBone->GetRole();
    EXPECT_EQ(nCrosses, c.nCrosses) << c.pBone->GetRole();
    EXPECT_EQ(port.GetModelViewDepth(), 0);
  }
  // The middle bone from (0, 0, 0) to the elbow (2, 0, 0): S, Y+, E, Y- first.
  CZRecordingGraphPort port;
  arm.b1.DrawGizmo(nullptr, &port);
  ASSERT_EQ(port.m_Points.size(), 12u);
  const CZVector3 first[] = {CZVector3(0, 0, 0), CZVector3(0.2f, 0.2f, 0), CZVector3(2, 0, 0),
                             CZVector3(0.2f, -0.2f, 0)};
  for (int k = 0; k < 4; ++k)
    ExpectNear(CZVector3(port.m_Points[k].fXYZ[0], port.m_Points[k].fXYZ[1], port.m_Points[k].fXYZ[2]),
               first[k]);
}

TEST_F(CZKineChainTest, TheChainBoxHoldsTheUnitCubeAndItsBones) {
  arm.Build(2, 1, 1.0f);
  arm.s2.SetPosition(CZVector3(3, 0, 0));
  const CZBox3D* pBox = arm.chain.GetBBox();
  // Without a state of its own, the chain's frame is global; the forearm reaches x = 3.
  EXPECT_FLOAT_EQ(pBox->m_Min[0], -0.5f);
  EXPECT_FLOAT_EQ(pBox->m_Max[0], 3.0f);
  EXPECT_FLOAT_EQ(pBox->m_Min[2], -0.5f);
}

TEST_F(CZKineChainTest, ApplyRestPoseOnAOneJointChainMovesTheEndBoneAndItsGroupFollows) {
  // Root and end bone on one ball joint at the root's (1, 0, 0); the end bone
  // hangs 2 along its -Y from the pivot.
  CZFullKS s0, s1;
  CZPoseMixer m1, gm;
  CZBallJointCns ball;
  CZKineChainBone b0, b1;
  CZKineChain_B chain;
  CZGroupCns g;
  CZFullKS gs;
  b0.SetKinematicState(&s0);
  b1.SetKinematicState(&s1);
  b0.SetRole(kZBoneRoot);
  b1.SetRole(kZBoneEndAfterBall);
  chain.AddMember(&b0);
  chain.AddMember(&b1);
  CZOri root;
  root.SetAxisAngle(CZVector3(0, 0, 1), 0.5f);
  s0.SetRotation(root);
  s0.SetPosition(CZVector3(0, 1, 0));
  s1.SetScale(CZVector3(2, 2, 2));
  m1.Init(&s1, kZJointLevel);
  ball.Init(&s1, &s0, &m1);
  ball.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(1, 0, 0));
  ball.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 1, 0));
  gm.Init(&s1, 1000);
  g.Init(&gs, &gm, true);
  g.SetEnabledFlag(true);
  CZOri rest;
  rest.SetAxisAngle(CZVector3(1, 0, 0), 0.75f);
  chain.SetParamOri(kZParamChainBRestOri, 0, rest);

  chain.ApplyRestPose();
  // Independently: pivot = (0, 1, 0) + Rz(0.5) (1, 0, 0); the end hangs at
  // pivot - Rz(0.5) Rx(0.75) (0, 2, 0).
  const double c = std::cos(0.5), s = std::sin(0.5);
  const double px = c, py = 1 + s;
  const double hy = 2 * std::cos(0.75), hz = 2 * std::sin(0.75);
  const CZVector3 expected(float(px + s * hy), float(py - c * hy), float(-hz));
  ExpectNear(s1.GetPosition(), expected);
  CZVector3 target;
  g.GetTargetPosition(target);
  ExpectNear(target, expected);
  EXPECT_TRUE(ball.GetJointRotation().IsNearlyEqual(rest, 2e-3f));
  // The global form of the rest orientation is the root's rotation times it.
  CZOri global, both;
  chain.GetParamOri(kZParamChainBRestOri, CZJointCns::kGlobalSpace, global);
  both.SetProduct(root, rest);
  EXPECT_TRUE(global.IsNearlyEqual(both, 2e-3f));
  chain.SetParamOri(kZParamChainBRestOri, CZJointCns::kGlobalSpace, both);
  EXPECT_TRUE(chain.GetRestOrientation().IsNearlyEqual(rest, 2e-3f));
  // Capture takes the joint's rotation back.
  ball.SetParamOri(kZParamBallRotation, 0, root);
  chain.CaptureRestPose();
  EXPECT_TRUE(chain.GetRestOrientation().IsNearlyEqual(root, 2e-3f));
  ball.Reset();
  g.Reset();
  gm.Reset();
  m1.Reset();
}

TEST_F(CZKineChainTest, AChainMissingItsPinJointChangesNothing) {
  arm.Build(1, 1, 1.0f, false);
  arm.s2.SetPosition(CZVector3(0, 1.5f, 0));
  CZOri before = arm.ball.GetJointRotation();
  EXPECT_FALSE(arm.chain.IsComplete());
  EXPECT_EQ(arm.chain.GetCachedJointCount(), 1);
  EXPECT_EQ(arm.chain.GetJoint(1), nullptr);
  EXPECT_EQ(arm.chain.GetJoint(7), nullptr);
  EXPECT_EQ(arm.chain.GetJoint(-1), nullptr);
  arm.chain.ApplyRestPose();
  for (int32_t nMode : {kZChainModeIK, kZChainModeRest}) {
    arm.chain.SetMode(nMode);
    EXPECT_EQ(arm.updater.Evaluate(), kZNothingToDo) << nMode;
  }
  ExpectNear(arm.s2.GetPosition(), CZVector3(0, 1.5f, 0));
  EXPECT_TRUE(arm.ball.GetJointRotation().Equals(before));
  // The bone after the missing joint has no start point.
  EXPECT_TRUE(arm.b2.GetBBox()->IsEmpty());
}

TEST_F(CZKineChainTest, AJointThatGoesLeavesTheCache) {
  arm.Build(1, 1, 1.0f);
  ASSERT_EQ(arm.chain.GetJoint(1), &arm.pin);
  arm.updater.Reset();
  // As the framework deletes a joint: it leaves the states' lists first.
  arm.pin.Reset();
  EXPECT_EQ(arm.chain.GetJoint(1), nullptr);
  EXPECT_EQ(arm.chain.GetJoint(0), &arm.ball);
  EXPECT_FALSE(arm.chain.IsComplete());
}

TEST_F(CZKineChainTest, AJointLinkingOtherBonesIsNotTaken) {
  arm.Build(1, 1, 1.0f, false);
  arm.pin.Init(&arm.s2, &arm.s0, &arm.m2, false);
  EXPECT_EQ(arm.chain.GetJoint(1), nullptr);
  EXPECT_EQ(arm.chain.GetCachedJointCount(), 1);
}

TEST_F(CZKineChainTest, RestParametersAndWritability) {
  CZLockMgr mgr;
  arm.Build(1, 1, 1.0f);
  arm.chain.SetUniverseMgr(&mgr);
  arm.b1.SetUniverseMgr(&mgr);
  EXPECT_EQ(arm.chain.GetParamType(kZParamChainMode), kZValueLong);
  EXPECT_EQ(arm.chain.GetParamType(kZParamChainBPRestOri), kZValueOri);
  EXPECT_EQ(arm.chain.GetParamType(kZParamChainBPRestAngle), kZValueFloat);
  EXPECT_EQ(arm.chain.GetParamManipKind(kZParamChainBPRestOri), 9);
  EXPECT_TRUE(arm.chain.IsParamWritable(kZParamChainBPRestAngle));
  // The rest orientation's pivot is the ball joint's parent pivot.
  float pivot[3] = {0, 0, 0};
  const float moved[3] = {0, 0.5f, 0};
  arm.chain.SetParamPivot(kZParamChainBPRestOri, 0, moved);
  arm.chain.GetParamPivot(kZParamChainBPRestOri, 0, pivot);
  EXPECT_FLOAT_EQ(pivot[1], 0.5f);
  ExpectNear(arm.ball.GetParentPivot(), CZVector3(0, 0.5f, 0));
  // NaN is ignored.
  arm.chain.SetParamFloat(kZParamChainBPRestAngle, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(arm.chain.GetRestAngle(), 1.0f);
  mgr.m_bStructureEditable = false;
  EXPECT_FALSE(arm.chain.IsParamWritable(kZParamChainBPRestAngle));
  EXPECT_FALSE(arm.chain.IsParamWritable(kZParamChainMode));
  EXPECT_FALSE(arm.b1.IsParamWritable(kZParamKSPosition));
  EXPECT_FALSE(arm.chain.CanTranslate());
  EXPECT_FALSE(arm.b1.CanRotate());
  arm.chain.SetUniverseMgr(nullptr);
  arm.b1.SetUniverseMgr(nullptr);
}

TEST(CZKineChainStreamTest, ChainsAndBonesReadBackAndRefuseBadValues) {
  CZKineChain_BP chain;
  CZOri rest;
  rest.SetAxisAngle(CZVector3(0, 1, 0), 0.3f);
  chain.SetParamOri(kZParamChainBPRestOri, 0, rest);
  chain.SetParamFloat(kZParamChainBPRestAngle, 0, -0.8f);
  chain.SetMode(kZChainModeRest);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(chain.WriteData(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  {
    CZKineChain_BP back;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(5, 0, 94, 0);
    ASSERT_EQ(back.ReadData(in), kZOk);
    EXPECT_EQ(back.GetMode(), kZChainModeRest);
    EXPECT_TRUE(back.GetRestOrientation().IsNearlyEqual(rest, 2e-3f));
    EXPECT_FLOAT_EQ(back.GetRestAngle(), -0.8f);
  }
  // The mode byte sits before the rest orientation (quaternion form) and the angle.
  const size_t nAngle = bytes.size() - 4;
  const size_t nMode = nAngle - 17 - 1;
  ASSERT_EQ(bytes[nMode], 2);
  struct {
    const char* szWhat;
    size_t nAt;
    std::vector<uint8_t> patch;
    int nSize;  // the length read, -1 for all
    int nResult;
    int32_t nMode;
  } const cases[] = {
      {"mode 200 stores 3", nMode, {200}, -1, kZOk, kZChainModeNone},
      {"NaN rest angle", nAngle, {0x00, 0x00, 0xC0, 0x7F}, -1, kZReadError, 0},
      {"truncated", 0, {}, int(bytes.size()) - 2, kZReadError, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = bytes;
    for (size_t k = 0; k < c.patch.size(); ++k) b[c.nAt + k] = c.patch[k];
    CZKineChain_BP back;
    CZIMemoryStream in(b.data(), c.nSize < 0 ? static_cast<int32_t>(b.size()) : c.nSize);
    in.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(back.ReadData(in), c.nResult) << c.szWhat;
    if (c.nResult == kZOk) {
      EXPECT_EQ(back.GetMode(), c.nMode) << c.szWhat;
    }
  }
  // A bone's role: one byte after the object's data; an unknown role is kept.
  CZKineChainBone bone;
  bone.SetRole(kZBoneEndAfterBall);
  CZOMemoryStream boneOut;
  boneOut.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(bone.WriteData(boneOut), kZOk);
  std::vector<uint8_t> boneBytes(boneOut.GetData(), boneOut.GetData() + boneOut.GetSize());
  boneBytes.back() = 5;
  CZKineChainBone boneBack;
  CZIMemoryStream boneIn(boneBytes.data(), static_cast<int32_t>(boneBytes.size()));
  boneIn.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(boneBack.ReadData(boneIn), kZOk);
  EXPECT_EQ(boneBack.GetRole(), 5);
  EXPECT_TRUE(boneBack.GetBBox()->IsEmpty());
}
