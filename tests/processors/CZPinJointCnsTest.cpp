// The pin joint on real states and mixers: the winding angle of a free
// joint, limits with the at-limit hold, SetAngle's half-plane rule, hinge
// presets, Init with capture, swapping, cloning and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPinJointCns.h"
#include "CZPoseMixer.h"
#include "CZRecordingGraphPort.h"
#include "CZVector2.h"

namespace {

constexpr float kPi = 3.14159265f;

// With fTol at 0 the components must be equal, and a NaN component fails at every tolerance
// because its difference is NaN too.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZOri About(const CZVector3& axis, float fAngle) {
  CZOri r;
  r.SetAxisAngle(axis, fAngle);
  return r;
}

// Hands out a real joint for CloneTo and records what the world got.
class CZCloneMgr : public CZFakeUniverseMgr {
 public:
  // Returns the address of the member m_Made, not a new object, so one manager can serve one clone
  // and the caller must not delete it. Other class IDs get null.
  CZProcessor* CreateProcessor(int32_t nClassID) override {
    if (nClassID != kZClassPinJointCns) return nullptr;
    m_Made.SetUniverseMgr(this);
    return &m_Made;
  }
  // The state argument is ignored: every request gets the same m_Mixer, and the level asked for is
  // kept for the test to read.
  IZPoseMixer* GetPoseMixer(CZFullKS*, int32_t nLevel, bool) override {
    m_nLevelAsked = nLevel;
    return &m_Mixer;
  }
  // Only records the call. The processor is neither stored in a world nor enabled, so nothing
  // evaluates the clone by itself.
  void AddProcessorToCurrentWorld(CZProcessor* p, bool bEnable) override {
    m_pAdded = p;
    m_bEnabled = bEnable;
  }
  bool IsStructureEditable() override { return m_bEditable; }
  CZPinJointCns m_Made;
  CZPoseMixer m_Mixer;
  CZProcessor* m_pAdded = nullptr;
  bool m_bEnabled = false;
  int32_t m_nLevelAsked = 0;
  bool m_bEditable = true;
};

struct PinFixture : public ::testing::Test {
  void SetUp() override {
    joint.SetUniverseMgr(&mgr);
    // The mixer is set up on the child with the joint's own priority before the joint receives it.
    // The last Init argument is false here, so the joint starts with its default frames and the
    // hinge along +X; the capture test calls Init again with true.
    mixer.Init(&child, joint.GetPriority());
    joint.Init(&child, &parent, &mixer, false);
  }
  void TearDown() override {
    joint.Reset();
    mixer.Reset();
    // Members are destroyed in reverse order, so mgr outlives child and parent. After CloneTo the
    // clone refers to parent and has to let go of it here, while parent still exists.
    mgr.m_Made.Reset();
  }
  int Tick() {
    // The order matters: the joint hands its pose to the mixer, and the child moves only when the
    // mixer is evaluated after it. The result returned is the joint's; the mixer's is dropped.
    int nResult = joint.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  // Turns the child about the hinge (+X) to an absolute angle and evaluates.
  void TurnChild(float fAngle) {
    // This overwrites the pose that the last Tick gave the child, so each call sets an absolute
    // angle and not a further turn.
    child.SetRotation(About(CZVector3(1, 0, 0), fAngle));
    Tick();
  }
  CZCloneMgr mgr;
  CZFullKS child, parent;
  CZPoseMixer mixer;
  CZPinJointCns joint;
};

}  // namespace

TEST_F(PinFixture, TheFreeAngleFollowsTheChildAndWindsPastPi) {
  CZOri r;
  // A locked joint does not read the child's turn: it holds its angle of 0, and the child takes
  // over the parent's 0.3 about y.
  joint.SetFree(false);
  parent.SetRotation(About(CZVector3(0, 1, 0), 0.3f));
  EXPECT_EQ(Tick(), kZOk);
  child.GetRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(About(CZVector3(0, 1, 0), 0.3f), 2e-3f));
  // With the parent back at identity, the child's rotation about x is the joint angle itself.
  parent.SetRotation(CZOri());
  joint.SetFree(true);
  TurnChild(kPi / 6.0f);
  EXPECT_NEAR(joint.GetAngle(), kPi / 6.0f, 1e-4f);
  // On through pi without a jump, up to a full turn.
  float fLast = joint.GetAngle();
  // The steps run 0.6, 0.95 and so on to 6.2. Between 3.05 and 3.4 the child passes pi, where a
  // plain angle would jump to 3.4 - 2 pi = -2.88. The joint takes the equivalent nearest to its
  // last angle, so steps must stay well below pi for the winding to be unambiguous.
  for (float fTurn = 0.6f; fTurn <= 2.0f * kPi - 0.05f; fTurn += 0.35f) {
    TurnChild(fTurn);
    EXPECT_NEAR(joint.GetAngle(), fTurn, 1e-3f) << fTurn;
    EXPECT_GT(joint.GetAngle(), fLast);
    fLast = joint.GetAngle();
  }
  EXPECT_GT(joint.GetAngle(), 1.9f * kPi);
  // The child is placed with the angle the joint holds.
  child.GetRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(About(CZVector3(1, 0, 0), joint.GetAngle()), 2e-3f));
}

TEST_F(PinFixture, LimitsPushOntoTheNearerLimitAndHoldThere) {
  joint.SetParamBool(kZParamPinLimits, true);
  joint.SetParamVct2(kZParamPinRange, 0, CZVector2(0.0f, 0.5f * kPi));
  // -0.1 lies just below the range [0, 1.571], so the angle becomes the minimum, and the joint now
  // rests on that limit. The next step depends on this.
  TurnChild(-0.1f);
  EXPECT_FLOAT_EQ(joint.GetAngle(), 0.0f);
  EXPECT_TRUE(joint.IsAtLimit());
  // Outside the arc and nearer the maximum: it stays on the limit it rests on.
  TurnChild(3.0f);
  EXPECT_FLOAT_EQ(joint.GetAngle(), 0.0f);
  // Back inside: followed again, and off the limit.
  TurnChild(1.0f);
  EXPECT_NEAR(joint.GetAngle(), 1.0f, 1e-4f);
  EXPECT_FALSE(joint.IsAtLimit());
  // Not resting on a limit, it is pushed to the nearer one.
  TurnChild(2.0f);
  // The last angle, 1.0, was inside the range, so nothing is held: 2.0 is 0.43 past the maximum
  // and much further from the minimum.
  EXPECT_FLOAT_EQ(joint.GetAngle(), 0.5f * kPi);
  // A span of 2 pi passes every angle.
  joint.SetParamVct2(kZParamPinRange, 0, CZVector2(-kPi, kPi));
  // The first value starts from the 1.571 held before. By winding alone -3.0 would read as 3.283,
  // the nearer equivalent; the range [-pi, pi] makes it -3.0.
  for (float f : {-3.0f, -1.0f, 0.0f, 2.5f, 3.1f}) {
    TurnChild(f);
    EXPECT_NEAR(joint.GetAngle(), f, 1e-3f) << f;
  }
  // Limits are clamped to a turn each way; NaN is ignored.
  joint.SetParamFloat(kZParamPinMinimum, 0, -9.0f);
  joint.SetParamFloat(kZParamPinMaximum, 0, std::nanf(""));
  // -9 is cut to -2 pi. The maximum is still the pi set with the range above, since the NaN
  // changed nothing.
  EXPECT_FLOAT_EQ(joint.GetMinimum(), -6.2831855f);
  EXPECT_FLOAT_EQ(joint.GetMaximum(), kPi);
}

TEST_F(PinFixture, SetAngleMovesIntoTheLimitsHalfPlaneAndLastsOneEvaluation) {
  struct {
    bool bLimits;
    // fStored is fSet, moved by a full turn where that brings it into the range: -pi/2 in [0, 2
    // pi] becomes 3 pi/2, and pi/2 in [-2 pi, 0] becomes -3 pi/2. Without limits the value is
    // kept.
    float fMin, fMax, fSet, fStored;
  } cases[] = {
      {true, 0.0f, 2.0f * kPi, -0.5f * kPi, 1.5f * kPi},
      {false, 0.0f, 2.0f * kPi, -0.5f * kPi, -0.5f * kPi},
      {true, -2.0f * kPi, 0.0f, 0.5f * kPi, -1.5f * kPi},
      {true, -1.0f, 1.0f, 0.5f, 0.5f},
      {true, 0.0f, 2.0f * kPi, -4.0f, -4.0f},  // outside [-pi, pi]: as given
  };
  for (const auto& c : cases) {
    joint.SetParamBool(kZParamPinLimits, c.bLimits);
    joint.SetParamVct2(kZParamPinRange, 0, CZVector2(c.fMin, c.fMax));
    // The range has to be set before the angle, because the setter adjusts the value by the limits
    // in force at that moment. No evaluation comes between setting and reading.
    joint.SetParamFloat(kZParamPinAngle, 0, c.fSet);
    EXPECT_NEAR(joint.GetAngle(), c.fStored, 1e-5f) << c.fSet;
  }
  // On a free joint the set angle wins for one evaluation, then the child leads.
  joint.SetParamBool(kZParamPinLimits, false);
  child.SetRotation(About(CZVector3(1, 0, 0), 0.4f));
  joint.SetAngle(1.0f);
  Tick();
  EXPECT_FLOAT_EQ(joint.GetAngle(), 1.0f);
  // The evaluation above placed the child at 1.0, so it must be turned back to 0.4 before the
  // joint can be seen to follow it.
  TurnChild(0.4f);
  EXPECT_NEAR(joint.GetAngle(), 0.4f, 1e-4f);
}

TEST_F(PinFixture, HingePresetsAndAxes) {
  for (int32_t nPreset = 0; nPreset < 6; ++nPreset) {
    joint.SetParamLong(kZParamPinHingePreset, 0, nPreset);
    EXPECT_EQ(joint.GetParamLong(kZParamPinHingePreset, 0), nPreset);
  }
  joint.SetParamLong(kZParamPinHingePreset, 0, 1);
  EXPECT_EQ(joint.GetParamLong(kZParamPinHingePreset, 0), 1);
  joint.SetParamLong(kZParamPinHingePreset, 0, 6);
  CZVector3 axis;
  joint.GetParamVct3(kZParamPinHingeAxisGlobal, 0, axis);
  const float t = 1.0f / std::sqrt(3.0f);
  ExpectNear(axis, CZVector3(t, t, t));
  // After preset 6 has set the diagonal, neither 7 nor -3 moves the axis away from it.
  for (int32_t nPreset : {6, 7, -3}) {
    joint.SetParamLong(kZParamPinHingePreset, 0, nPreset);
    joint.GetParamVct3(kZParamPinHingeAxisGlobal, 0, axis);
    ExpectNear(axis, CZVector3(t, t, t));
  }
  // Zero and non-finite directions name no axis.
  for (int32_t nID : {kZParamPinParentAxisX, kZParamPinChildAxisX, kZParamPinHingeAxisGlobal}) {
    CZVector3 before, after;
    joint.GetParamVct3(nID, 0, before);
    for (const CZVector3& bad :
         {CZVector3(0, 0, 0), CZVector3(std::nanf(""), 0, 1), CZVector3(INFINITY, 0, 0)}) {
      joint.SetParamVct3(nID, 0, bad);
      joint.GetParamVct3(nID, 0, after);
      // Tolerance 0: a rejected direction must leave the axis exactly as it was, not normalised
      // again or slightly turned.
      ExpectNear(after, before, 0.0f);
    }
  }
  // The global hinge axis of a turned parent is brought into the parent's frame.
  parent.SetRotation(About(CZVector3(0, 0, 1), 0.5f * kPi));
  joint.SetHingeAxisGlobal(CZVector3(0, 1, 0));
  // The parent is turned by 90 degrees about z, so global +Y is +X in its own frame, and that is
  // preset 0.
  EXPECT_EQ(joint.GetParamLong(kZParamPinHingePreset, 0), 0);
  EXPECT_EQ(joint.GetNbOutputs(), 2);
  joint.SetFree(false);
  EXPECT_EQ(joint.GetNbOutputs(), 1);
  EXPECT_EQ(joint.GetDOFParam(1), kZParamPinAngle);
  CZTypedValue value;
  EXPECT_EQ(joint.GetAllowedRotation(value), kZLimitAlongAxis);
  mgr.m_bEditable = false;
  EXPECT_FALSE(joint.IsParamWritable(kZParamPinAngle));
  EXPECT_FALSE(joint.IsParamWritable(kZParamPinHingePreset));
  mgr.m_bEditable = true;
  EXPECT_TRUE(joint.IsParamWritable(kZParamPinAngle));
  EXPECT_FALSE(joint.IsParamManipulable(kZParamPinChildAxisX));
}

TEST_F(PinFixture, InitWithCaptureSwapAndClone) {
  parent.SetPosition(CZVector3(0, 0, 0));
  child.SetPosition(CZVector3(0, -2, 0));
  child.SetRotation(About(CZVector3(0, 0, 1), 0.3f));
  joint.Init(&child, &parent, &mixer, true);
  // The captured pivot lies midway between the two origins: (0, 0, 0) and (0, -2, 0) give (0, -1,
  // 0).
  EXPECT_EQ(joint.GetParentFrame().m_Origin, CZVector3(0, -1, 0));
  // The child stays where it is.
  Tick();
  ExpectNear(child.GetPosition(), CZVector3(0, -2, 0));
  CZOri r;
  child.GetRotation(r);
  // The 0.3 turn is about z, not about the hinge, so the angle alone cannot hold it. Capture has
  // to store it in the frames, or this evaluation would straighten the child.
  EXPECT_TRUE(r.IsNearlyEqual(About(CZVector3(0, 0, 1), 0.3f), 2e-3f));

  joint.SetParamVct2(kZParamPinRange, 0, CZVector2(0.2f, 1.0f));
  joint.SetParamBool(kZParamPinLimits, true);
  joint.SetAngle(0.7f);
  IZConstraint* pClone = joint.CloneTo(&parent);
  ASSERT_EQ(pClone, &mgr.m_Made);
  EXPECT_EQ(mgr.m_pAdded, &mgr.m_Made);
  EXPECT_TRUE(mgr.m_bEnabled);
  EXPECT_EQ(mgr.m_nLevelAsked, 10000);
  EXPECT_EQ(mgr.m_Made.GetConstrainedKS(), &parent);
  EXPECT_EQ(mgr.m_Made.GetReferenceKS(), &parent);
  EXPECT_FLOAT_EQ(mgr.m_Made.GetAngle(), 0.7f);
  EXPECT_FLOAT_EQ(mgr.m_Made.GetMaximum(), 1.0f);
  EXPECT_TRUE(mgr.m_Made.HasLimits());
  EXPECT_EQ(mgr.m_Made.GetParentFrame().m_Origin, CZVector3(0, -1, 0));

  CZPoseMixer other;
  other.Init(&parent, 10000);
  // Copied before the swap, because afterwards this pivot belongs to the parent frame.
  const CZVector3 childPivot = joint.GetChildFrame().m_Origin;
  joint.SwapParentChild(&other);
  // Swapping reverses the sense of the turn, so the limits are negated and exchanged: [0.2, 1.0]
  // becomes [-1.0, -0.2], and the minimum stays below the maximum.
  EXPECT_FLOAT_EQ(joint.GetMinimum(), -1.0f);
  EXPECT_FLOAT_EQ(joint.GetMaximum(), -0.2f);
  EXPECT_FLOAT_EQ(joint.GetAngle(), 0.7f);
  EXPECT_EQ(joint.GetParentFrame().m_Origin, childPivot);
  EXPECT_EQ(joint.GetConstrainedKS(), &parent);
  EXPECT_TRUE(other.GetWriterProcessors().Contains(&joint));
  EXPECT_FALSE(mixer.GetWriterProcessors().Contains(&joint));
  // The mixer other is local to this test and is gone before TearDown runs, so the joint must
  // release it here first.
  joint.Reset();
  other.Reset();
}

TEST_F(PinFixture, TheGizmoIsBalancedAndShowsTheLimits) {
  for (bool bLimits : {false, true}) {
    joint.SetParamBool(kZParamPinLimits, bLimits);
    joint.UpdateGizmoBounds();
    CZVector3 size;
    joint.GetGizmoBounds().GetSize(size);
    ExpectNear(size, bLimits ? CZVector3(2.2f, 1.5f, 1.5f) : CZVector3(2.2f, 1.0f, 1.0f));
    CZRecordingGraphPort port;
    const int32_t nDepth = port.GetModelViewDepth();
    joint.DrawGizmo(nullptr, &port);
    // Every matrix push in DrawGizmo needs its pop, or whatever is drawn next would inherit the
    // joint's transform.
    EXPECT_EQ(port.GetModelViewDepth(), nDepth);
    bool bYellow = false;
    for (const auto& p : port.m_Points)
      bYellow |= p.fRGBA[0] == 1.0f && p.fRGBA[1] == 1.0f && p.fRGBA[2] == 0.0f;
    EXPECT_EQ(bYellow, bLimits);
  }
  // Limits are still on from the last pass of the loop, which is why y and z stay at 1.5 while a
  // chain member's x extent drops from 2.2 to 0.15.
  joint.SetChainMember(true);
  joint.UpdateGizmoBounds();
  CZVector3 size;
  joint.GetGizmoBounds().GetSize(size);
  ExpectNear(size, CZVector3(0.15f, 1.5f, 1.5f));
}

namespace {

int ReadPin(CZPinJointCns& joint, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
            int16_t nBuild) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The version must be set before ReadData, which chooses the layout by it.
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return joint.ReadData(in);
}

}  // namespace

TEST(CZPinJointCnsStreamTest, BothFormsNonFiniteValuesAndCuts) {
  // Older than 1.0.814: a float after the angle, read and dropped.
  CZPinJointCns base;
  CZOMemoryStream old;
  old.SetVersion(1, 0, 800, 0);
  // The qualified call writes the base class part alone; the rest of the old layout is then
  // written by hand in the order ReadData expects.
  base.CZMixableProcessor::WriteData(old);
  old.WriteBool(false);
  CZCoordFrame frame;
  frame.m_Origin.Set(1, 2, 3);
  frame.Write(old);
  CZCoordFrame().Write(old);
  old.WriteFloat(0.25f);
  old.WriteFloat(std::nanf(""));  // dropped
  old.WriteBool(false);
  old.WriteBool(true);
  old.WriteFloat(-8.0f);
  old.WriteFloat(1.0f);
  const std::vector<uint8_t> oldBytes(old.GetData(), old.GetData() + old.GetSize());
  CZPinJointCns back;
  ASSERT_EQ(ReadPin(back, oldBytes, 1, 0, 800), kZOk);
  EXPECT_EQ(back.GetParentFrame().m_Origin, CZVector3(1, 2, 3));
  EXPECT_FLOAT_EQ(back.GetAngle(), 0.25f);
  EXPECT_FALSE(back.IsFree());
  EXPECT_TRUE(back.HasLimits());
  // The stored -8 is clamped to -2 pi on reading, just as the setter would do.
  EXPECT_FLOAT_EQ(back.GetMinimum(), -6.2831855f);

  CZPinJointCns source;
  source.SetParamVct3(kZParamPinChildPivot, 0, CZVector3(0, 1, 0));
  source.SetAngle(1.5f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZPinJointCns fresh;
  ASSERT_EQ(ReadPin(fresh, bytes, 5, 0, 94), kZOk);
  EXPECT_FLOAT_EQ(fresh.GetAngle(), 1.5f);
  EXPECT_TRUE(fresh.IsFree());
  EXPECT_EQ(fresh.GetChildFrame().m_Origin, CZVector3(0, 1, 0));
  CZOMemoryStream prefix;
  prefix.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.CZJointCns::WriteData(prefix), kZOk);
  // The size of the base part written alone is the offset at which the parent frame begins in the
  // full record.
  const size_t nFramesAt = static_cast<size_t>(prefix.GetSize());
  const float fNaN = std::nanf("");
  // The parent pivot, the angle, the minimum and the maximum.
  for (size_t nAt : {nFramesAt, bytes.size() - 14, bytes.size() - 8, bytes.size() - 4}) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(&bad[nAt], &fNaN, 4);
    CZPinJointCns part;
    EXPECT_EQ(ReadPin(part, bad, 5, 0, 94), kZReadError) << nAt;
  }
  // Every proper prefix, the empty one included, must return a negative result: no field at the
  // end may be missing and silently take its default.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZPinJointCns part;
    EXPECT_LT(ReadPin(part, cut, 5, 0, 94), 0) << n;
  }
}
