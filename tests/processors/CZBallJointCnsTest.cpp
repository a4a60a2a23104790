// The ball joint on real states and mixers: placement at the pivots, free
// mode following a dragged child, a set rotation used once, the cone limit,
// the parameter rules and policy, re-rooting, the gizmo and both stream forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZBallJointCns.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZRecordingGraphPort.h"
#include "CZVector2.h"

namespace {

constexpr float kPi = 3.14159265f;

// Compares component by component. A tolerance of 0 asks for equal values, which the tests use
// where a refused value must leave the old one untouched.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZOri AboutZ(float fAngle) {
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), fAngle);
  return r;
}

CZVector3 GlobalPoint(const CZFullKS& state, const CZVector3& local) {
  CZVector3 out;
  state.LocalToGlobalPoint(local, out);
  return out;
}

// The direction in which the state's rotation points the local X axis, which the cone test
// measures.
CZVector3 XAxisOf(const CZFullKS& state) {
  CZOri r;
  state.GetRotation(r);
  CZVector3 x;
  r.GetXAxis(x);
  return x;
}

// Lets a test switch structure editing off, on which the joint's writable parameters depend.
class CZStructureLockedMgr : public CZFakeUniverseMgr {
 public:
  bool IsStructureEditable() override { return m_bEditable; }
  bool m_bEditable = true;
};

// One joint between two states. The joint does not write to the child itself: it writes a pose to
// the mixer, and the mixer applies that to the child.
struct BallFixture : public ::testing::Test {
  void SetUp() override {
    // The mixer is set up for the child before the joint, because the joint's Init takes it as the
    // target. It is given the joint's own priority.
    joint.SetUniverseMgr(&mgr);
    mixer.Init(&child, joint.GetPriority());
    joint.Init(&child, &parent, &mixer);
  }
  void TearDown() override {
    // The joint goes first, as it is linked to the mixer as a writer and must let go while the
    // mixer is still set up.
    joint.Reset();
    mixer.Reset();
  }
  // The order matters: the joint computes the pose and the mixer then moves the child, so the
  // child holds its new placement only after both. The joint's result is returned and the mixer's
  // is dropped.
  int Tick() {
    int nResult = joint.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  CZOri ChildRotation() const {
    CZOri r;
    child.GetRotation(r);
    return r;
  }
  CZStructureLockedMgr mgr;
  CZFullKS child, parent;
  CZPoseMixer mixer;
  CZBallJointCns joint;
};

}  // namespace

TEST_F(BallFixture, PlacesTheChildPivotOnTheParentPivot) {
  // The child's scale of 2 stretches its pivot arm from 1 to 2. In the first case the parent pivot
  // is at (0, 1, 0) and the child's origin lies 2 above it, at (0, 3, 0). In the second the
  // quarter turn takes the pivot to (-1, 0, 0), the parent's position moves it to the origin, and
  // the turned arm puts the child at (-2, 0, 0).
  struct {
    CZVector3 parentPosition;
    float fParentTurn;
    CZVector3 expected;
  } cases[] = {
      {CZVector3(0, 0, 0), 0.0f, CZVector3(0, 3, 0)},
      // Turned a quarter about Z: the parent pivot lies at -X, the child hangs further out.
      {CZVector3(1, 0, 0), 0.5f * kPi, CZVector3(-2, 0, 0)},
  };
  joint.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, 1, 0));
  joint.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, -1, 0));
  child.SetScale(CZVector3(2, 2, 2));
  for (const auto& c : cases) {
    parent.SetPosition(c.parentPosition);
    parent.SetRotation(AboutZ(c.fParentTurn));
    EXPECT_EQ(Tick(), kZOk);
    ExpectNear(child.GetPosition(), c.expected);
    EXPECT_TRUE(ChildRotation().IsNearlyEqual(AboutZ(c.fParentTurn), 2e-3f));
    // Checks the rule itself, apart from the worked positions: both pivots must meet at one global
    // point.
    ExpectNear(GlobalPoint(child, CZVector3(0, -1, 0)), GlobalPoint(parent, CZVector3(0, 1, 0)));
  }
  EXPECT_EQ(joint.GetPriority(), 10000);
  EXPECT_EQ(joint.GetInputPriority(2), 9999);
  EXPECT_EQ(joint.GetInputPriority(0), 1000000);
}

TEST_F(BallFixture, AFreeJointFollowsTheDraggedChildAndASetRotationLastsOneEvaluation) {
  joint.SetParamBool(kZParamBallFree, true);
  joint.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 1, 0));
  child.SetPosition(CZVector3(0, -1, 0));
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(child.GetPosition(), CZVector3(0, -1, 0));
  // Dragged sideways: it swings about its own position until its pivot
  // points at the parent pivot, then hangs on it.
  child.SetPosition(CZVector3(1, -1, 0));
  EXPECT_EQ(Tick(), kZOk);
  // From (1, -1, 0) the direction to the parent pivot at the origin is (-1, 1, 0), which is local
  // +Y turned 45 degrees about Z. The child's origin then hangs one unit from the pivot the
  // opposite way, at (h, -h, 0) with h about 0.707.
  const float h = std::sqrt(0.5f);
  ExpectNear(child.GetPosition(), CZVector3(h, -h, 0));
  EXPECT_TRUE(ChildRotation().IsNearlyEqual(AboutZ(0.25f * kPi), 2e-3f));
  EXPECT_TRUE(joint.GetJointRotation().IsNearlyEqual(AboutZ(0.25f * kPi), 2e-3f));
  ExpectNear(GlobalPoint(child, CZVector3(0, 1, 0)), CZVector3(0, 0, 0));

  // A set rotation wins over wherever the child is, for one evaluation.
  joint.SetParamOri(kZParamBallRotation, 0, AboutZ(0.5f * kPi));
  child.SetPosition(CZVector3(5, 5, 5));
  Tick();
  EXPECT_TRUE(ChildRotation().IsNearlyEqual(AboutZ(0.5f * kPi), 2e-3f));
  // The quarter turn takes the child pivot (0, 1, 0) to (-1, 0, 0), so the child must sit at (1,
  // 0, 0) to bring it to the origin. The position (5, 5, 5) has no influence.
  ExpectNear(child.GetPosition(), CZVector3(1, 0, 0));
  // The next one follows the child again: dragged down by one.
  child.SetPosition(CZVector3(1, -1, 0));
  Tick();
  EXPECT_FALSE(ChildRotation().IsNearlyEqual(AboutZ(0.5f * kPi), 1e-2f));
  ExpectNear(GlobalPoint(child, CZVector3(0, 1, 0)), CZVector3(0, 0, 0));
  // Seen from (1, -1, 0) the origin again lies 45 degrees from +Y, so the child swings back from
  // 90 to 45 degrees.
  EXPECT_NEAR(ChildRotation().GetAngle(), 0.25f * kPi, 1e-4f);
  // Global form of the joint rotation: parent rotation x joint rotation.
  parent.SetRotation(AboutZ(0.1f));
  joint.SetParamOri(kZParamBallRotation, 3, AboutZ(0.4f));
  // Index 3 selects the global form. Both turns are about Z, so the angles subtract: 0.4 global
  // less the parent's 0.1 leaves 0.3 for the joint, while reading with index 3 gives 0.4 again.
  EXPECT_TRUE(joint.GetJointRotation().IsNearlyEqual(AboutZ(0.3f), 2e-3f));
  CZOri global;
  joint.GetParamOri(kZParamBallRotation, 3, global);
  EXPECT_TRUE(global.IsNearlyEqual(AboutZ(0.4f), 2e-3f));
}

TEST_F(BallFixture, TheConeLimitBringsTheChildAxisBackToTheHalfAngle) {
  joint.SetParamBool(kZParamBallConeLimit, true);
  // The parameter is the full opening of the cone, so a quarter turn here allows 45 degrees to
  // each side of the axis.
  joint.SetParamFloat(kZParamBallConeAngle, 0, 0.5f * kPi);
  // 60 degrees off: back to 45 degrees, in the same plane.
  joint.SetParamOri(kZParamBallRotation, 0, AboutZ(kPi / 3.0f));
  Tick();
  // The cone axis is X here, so the arc cosine of the first component is the angle off the axis. A
  // zero Z and a positive Y show that the child was turned back in its own plane and on its own
  // side.
  const CZVector3 x = XAxisOf(child);
  EXPECT_NEAR(std::acos(x[0]), 0.25f * kPi, 1e-4f);
  EXPECT_NEAR(x[2], 0.0f, 1e-5f);
  EXPECT_GT(x[1], 0.0f);
  // Within the cone: untouched.
  joint.SetParamOri(kZParamBallRotation, 0, AboutZ(0.2f));
  Tick();
  // 0.2 radians is about 11 degrees, well inside the 45 allowed, so the limit must not alter the
  // rotation at all.
  EXPECT_TRUE(ChildRotation().IsNearlyEqual(AboutZ(0.2f), 2e-3f));
  // Exactly opposite: no plane to turn in, left as it is.
  CZOri opposite;
  // A half turn that takes X to -X, where the cross product with the cone axis vanishes and gives
  // no axis to turn about.
  opposite.SetQuat(CZQuat(0, 0, 0, 1));
  joint.SetParamOri(kZParamBallRotation, 0, opposite);
  Tick();
  ExpectNear(XAxisOf(child), CZVector3(-1, 0, 0), 1e-6f);
}

TEST_F(BallFixture, ClampsPresetsAndIgnoredValues) {
  const float fNaN = std::nanf("");
  // The rows run in order on one joint and the NaN rows depend on that: a NaN is ignored, so they
  // expect what the row before stored. The cone angle is held between 0 and a full turn, the range
  // ends between minus and plus a half turn.
  struct {
    int32_t nParamID;
    float fSet, fStored;
  } floats[] = {
      {kZParamBallConeAngle, 7.0f, 6.2831855f},  {kZParamBallConeAngle, -1.0f, 0.0f},
      {kZParamBallConeAngle, 1.5f, 1.5f},        {kZParamBallConeAngle, fNaN, 1.5f},
      {kZParamBallRangeMin, -4.0f, -3.1415927f}, {kZParamBallRangeMax, 4.0f, 3.1415927f},
      {kZParamBallRangeMax, fNaN, 3.1415927f},
  };
  for (const auto& f : floats) {
    joint.SetParamFloat(f.nParamID, 0, f.fSet);
    EXPECT_FLOAT_EQ(joint.GetParamFloat(f.nParamID, 0), f.fStored) << f.nParamID << " " << f.fSet;
  }
  joint.SetParamVct2(kZParamBallRange, 0, CZVector2(-9, 0.5f));
  CZVector2 range;
  joint.GetParamVct2(kZParamBallRange, 0, range);
  // Each end is clamped on its own: -9 becomes minus pi while 0.5 is kept.
  EXPECT_FLOAT_EQ(range[0], -3.1415927f);
  EXPECT_FLOAT_EQ(range[1], 0.5f);

  // Presets: 0..5 the unit axes; 6 on one of them makes (1, 1, 1); 6 on a
  // custom axis and values outside 0..6 change nothing.
  CZVector3 axis;
  // The loop ends on preset 5, the -Z axis, and the next step relies on starting from a unit axis.
  for (int32_t nPreset = 0; nPreset < 6; ++nPreset) {
    joint.SetParamLong(kZParamBallChildAxisPreset, 0, nPreset);
    EXPECT_EQ(joint.GetParamLong(kZParamBallChildAxisPreset, 0), nPreset);
  }
  joint.SetParamLong(kZParamBallChildAxisPreset, 0, 6);  // on -Z
  joint.GetParamVct3(kZParamBallChildAxisX, 0, axis);
  // The stored axis has unit length, so each component of (1, 1, 1) becomes about 0.577.
  const float t = 1.0f / std::sqrt(3.0f);
  ExpectNear(axis, CZVector3(t, t, t));
  EXPECT_EQ(joint.GetParamLong(kZParamBallChildAxisPreset, 0), 6);
  // The axis is a custom one by now, so even a valid 6 must leave it alone, just like 7 and -1,
  // which are out of range.
  for (int32_t nPreset : {6, 7, -1}) {
    joint.SetParamLong(kZParamBallChildAxisPreset, 0, nPreset);
    CZVector3 now;
    joint.GetParamVct3(kZParamBallChildAxisX, 0, now);
    ExpectNear(now, CZVector3(t, t, t));
  }
  // An axis set to a zero or non-finite direction is ignored; a real one
  // turns the whole frame.
  for (int32_t nParamID :
       {kZParamBallChildAxisX, kZParamBallChildAxisY, kZParamBallConeAxisX, kZParamBallConeAxisY}) {
    CZVector3 before, after;
    joint.GetParamVct3(nParamID, 0, before);
    for (const CZVector3& bad : {CZVector3(0, 0, 0), CZVector3(fNaN, 1, 0), CZVector3(0, INFINITY, 0)}) {
      joint.SetParamVct3(nParamID, 0, bad);
      joint.GetParamVct3(nParamID, 0, after);
      // The tolerance of 0 means a refused direction may not even cause a renormalisation of the
      // old axis.
      ExpectNear(after, before, 0.0f);
    }
  }
  // The length 2 is normalised away, so Y reads back as (0, 0, 1). X was already at right angles
  // to it and stays (1, 0, 0).
  joint.SetParamVct3(kZParamBallConeAxisY, 0, CZVector3(0, 0, 2));
  joint.GetParamVct3(kZParamBallConeAxisX, 0, axis);
  ExpectNear(axis, CZVector3(1, 0, 0));
  joint.GetParamVct3(kZParamBallConeAxisY, 0, axis);
  ExpectNear(axis, CZVector3(0, 0, 1));
  // Non-finite pivots and rotations are ignored.
  joint.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(1, 2, 3));
  joint.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(fNaN, 0, 0));
  // One bad component rejects the whole vector: the zeros that came with the NaN are not stored
  // either. The valid pivot set before makes that visible.
  EXPECT_EQ(joint.GetParentPivot(), CZVector3(1, 2, 3));
  CZOri nan;
  nan.SetQuat(CZQuat(fNaN, 0, 0, 0));
  joint.SetParamOri(kZParamBallRotation, 0, nan);
  // No rotation was set before, so identity here means that the NaN quaternion left the joint as
  // it was.
  EXPECT_TRUE(joint.GetJointRotation().IsIdentity());
}

TEST_F(BallFixture, OutputsDOFAndParameterPolicy) {
  EXPECT_EQ(joint.GetNbOutputs(), 1);
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  joint.GetOutput(0, &pEntity, &nParamID);
  EXPECT_EQ(pEntity, &mixer);
  EXPECT_EQ(nParamID, kZPoseChannelPosOri);
  // A free joint works out its own rotation from the child, so besides the mixer's pose it lists
  // itself and its rotation parameter as a second output.
  joint.SetFree(true);
  EXPECT_EQ(joint.GetNbOutputs(), 2);
  joint.GetOutput(1, &pEntity, &nParamID);
  EXPECT_EQ(pEntity, &joint);
  EXPECT_EQ(nParamID, kZParamBallRotation);
  EXPECT_EQ(joint.GetDOFParam(1), kZParamBallRotation);
  EXPECT_EQ(joint.GetDOFParam(2), kZParamNone);
  EXPECT_FALSE(joint.IsParamManipulable(kZParamBallChildPivot));
  EXPECT_TRUE(joint.IsParamManipulable(kZParamBallParentPivot));
  EXPECT_EQ(joint.GetParamManipKind(kZParamBallConeFrameGlobal), 9);
  EXPECT_EQ(joint.GetParamManipKind(kZParamBallPivotGlobal), 1);
  EXPECT_EQ(joint.GetParamManipKind(kZParamBallConeAngle), 0);
  // The same parameters are checked twice, first with the structure editable and then locked, so
  // the manager's answer alone accounts for the difference.
  const int32_t ids[] = {kZParamBallChildPivot,      kZParamBallFree,           kZParamBallRotation,
                         kZParamBallConeAngle,       kZParamBallRange,          kZParamBallPivotGlobal,
                         kZParamBallConeFrameGlobal, kZParamBallChildAxisPreset};
  for (int32_t nID : ids) EXPECT_TRUE(joint.IsParamWritable(nID)) << nID;
  mgr.m_bEditable = false;
  for (int32_t nID : ids) EXPECT_FALSE(joint.IsParamWritable(nID)) << nID;
  EXPECT_FALSE(joint.IsParamWritable(kZParamMixWeight));
  EXPECT_EQ(joint.CloneTo(&child), nullptr);
  EXPECT_TRUE(joint.IsKindOf(kZClassJointCns));
  EXPECT_TRUE(joint.IsKindOf(kZClassConstraint));
}

TEST_F(BallFixture, CapturesAfterAManipulation) {
  joint.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, 1, 0));
  parent.SetPosition(CZVector3(0, 0, 0));
  child.SetPosition(CZVector3(2, 0, 0));
  // A moved child adopts its placement: the pivot recaptured in its frame.
  EXPECT_EQ(joint.CaptureCurrentState(2, kZPoseChannelAll), 1);
  // The parent pivot is at (0, 1, 0) and the child stands unrotated at (2, 0, 0), so the same
  // point in the child's frame is (-2, 1, 0). With that pivot the next evaluation leaves the child
  // where it was put.
  ExpectNear(joint.GetChildPivot(), CZVector3(-2, 1, 0));
  Tick();
  ExpectNear(child.GetPosition(), CZVector3(2, 0, 0));
  // A chain member keeps its pivots.
  joint.SetChainMember(true);
  child.SetPosition(CZVector3(4, 0, 0));
  EXPECT_EQ(joint.CaptureCurrentState(2, kZPoseChannelAll), 0);
  // Recapturing at (4, 0, 0) would have given (-4, 1, 0). The old pivot and the returned 0 show
  // that nothing was taken.
  ExpectNear(joint.GetChildPivot(), CZVector3(-2, 1, 0));
  EXPECT_EQ(joint.CaptureCurrentState(0, kZPoseChannelAll), 0);
  // Kind 1 adopts the child's rotation in free mode.
  joint.SetFree(true);
  child.SetRotation(AboutZ(0.3f));
  // The joint is still a chain member, so that setting stops the pivot capture of kind 2 but not
  // this one.
  EXPECT_EQ(joint.CaptureCurrentState(1, kZParamAll), 1);
}

TEST_F(BallFixture, SwappingParentAndChildRetargetsTheOutput) {
  CZPoseMixer other;
  // After the swap the old parent is the state being moved, so it needs a mixer of its own. It
  // gets 10000, the same priority as the joint.
  other.Init(&parent, 10000);
  joint.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, 1, 0));
  joint.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, -1, 0));
  joint.SwapParentChild(&other);
  EXPECT_EQ(joint.GetConstrainedKS(), &parent);
  EXPECT_EQ(joint.GetReferenceKS(), &child);
  // The pivots change places together with the states, so each one stays on the body it was set
  // for.
  EXPECT_EQ(joint.GetParentPivot(), CZVector3(0, -1, 0));
  EXPECT_EQ(joint.GetChildPivot(), CZVector3(0, 1, 0));
  // The joint must leave the old mixer's writer list as it joins the new one's, or two mixers
  // would count it as their writer.
  EXPECT_FALSE(mixer.GetWriterProcessors().Contains(&joint));
  EXPECT_TRUE(other.GetWriterProcessors().Contains(&joint));
  child.SetPosition(CZVector3(0, 5, 0));
  joint.Evaluate();
  other.Evaluate();
  // The child is now the reference: its pivot lies 1 below (0, 5, 0), at height 4. The old
  // parent's pivot is 1 above its origin, so that origin comes to height 3.
  ExpectNear(parent.GetPosition(), CZVector3(0, 3, 0));
  // The second mixer is a local and is destroyed before TearDown runs, so the joint has to let go
  // of it here and not there.
  joint.Reset();
  EXPECT_FALSE(other.GetWriterProcessors().Contains(&joint));
  other.Reset();
}

TEST_F(BallFixture, TheGizmo) {
  parent.SetPosition(CZVector3(1, 2, 3));
  joint.UpdateGizmoBounds();
  const CZBox3D& box = joint.GetGizmoBounds();
  CZVector3 size;
  box.GetSize(size);
  EXPECT_EQ(size, CZVector3(2, 2, 2));
  CZVector3 position;
  joint.GetGizmoPosition(position);
  // The parent pivot is still zero, so the gizmo sits at the parent's own position.
  EXPECT_EQ(position, CZVector3(1, 2, 3));
  // Case 0 has no cone limit, case 1 has one, and case 2 also marks the cone angle as changed.
  for (int nCase = 0; nCase < 3; ++nCase) {
    joint.SetParamBool(kZParamBallConeLimit, nCase > 0);
    joint.SetParamFloat(kZParamBallConeAngle, 0, 0.5f * kPi);
    if (nCase == 2) joint.SetParamChanged(kZParamBallConeAngle, 0);
    CZRecordingGraphPort port;
    const int32_t nDepth = port.GetModelViewDepth();
    joint.DrawGizmo(nullptr, &port);
    // Drawing must pop every matrix it pushes, or whatever is drawn next would inherit its
    // transform.
    EXPECT_EQ(port.GetModelViewDepth(), nDepth);
    // The colours are told apart by exact comparison, which works because 0, 0.5 and 1 have exact
    // float values. The cyan part is drawn in every case, the yellow one only for an unchanged
    // cone, and orange takes its place once the angle is marked as changed.
    bool bYellow = false, bOrange = false, bCyan = false;
    for (const auto& p : port.m_Points) {
      bYellow |= p.fRGBA[0] == 1.0f && p.fRGBA[1] == 1.0f && p.fRGBA[2] == 0.0f;
      bOrange |= p.fRGBA[0] == 1.0f && p.fRGBA[1] == 0.5f;
      bCyan |= p.fRGBA[0] == 0.5f && p.fRGBA[2] == 1.0f;
    }
    EXPECT_TRUE(bCyan) << nCase;
    EXPECT_EQ(bYellow, nCase == 1) << nCase;
    EXPECT_EQ(bOrange, nCase == 2) << nCase;
    EXPECT_FALSE(port.m_Points.empty());
  }
}

namespace {

// The version has to be set before reading, because it decides which of the two layouts ReadData
// expects.
int ReadBall(CZBallJointCns& joint, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
             int16_t nBuild) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return joint.ReadData(in);
}

}  // namespace

// Builds the older layout by hand and reads it back, sends the newer one through WriteData and
// ReadData, then damages the newer bytes with NaN values and cuts to see that reading fails each
// time.
TEST(CZBallJointCnsStreamTest, BothFormsNonFiniteValuesAndCuts) {
  // Older than 1.0.814: two packed bools and no reserved value.
  CZBallJointCns base;
  CZOMemoryStream old;
  old.SetVersion(1, 0, 813, 0);
  // The qualified call writes only the base class part. The joint's own fields follow by hand, in
  // the order the older layout has them.
  base.CZMixableProcessor::WriteData(old);
  old.WriteBool(true);  // chain member
  // The parent pivot (0, 1, 0) and then the child pivot (0, -1, 0), as the reads below confirm.
  for (float f : {0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f}) old.WriteFloat(f);
  AboutZ(0.5f).Write(old);
  // Both flags share this one byte, one bit each, and with both bits set the joint must come back
  // free and limited.
  old.WriteByte(0x3);  // free, cone limit
  CZOri().Write(old);
  CZOri().Write(old);
  // The cone angle, then the lower and the upper end of the range. The angle of 9 is finite but
  // too large, so reading clamps it to a full turn and does not fail.
  for (float f : {9.0f, -0.5f, 0.5f}) old.WriteFloat(f);
  const std::vector<uint8_t> oldBytes(old.GetData(), old.GetData() + old.GetSize());
  CZBallJointCns back;
  ASSERT_EQ(ReadBall(back, oldBytes, 1, 0, 813), kZOk);
  EXPECT_TRUE(back.IsChainMember());
  EXPECT_TRUE(back.IsFree());
  EXPECT_TRUE(back.IsConeLimited());
  EXPECT_EQ(back.GetParentPivot(), CZVector3(0, 1, 0));
  EXPECT_EQ(back.GetChildPivot(), CZVector3(0, -1, 0));
  EXPECT_TRUE(back.GetJointRotation().IsNearlyEqual(AboutZ(0.5f), 1e-6f));
  EXPECT_FLOAT_EQ(back.GetConeAngle(), 6.2831855f);
  EXPECT_FLOAT_EQ(back.GetParamFloat(kZParamBallRangeMax, 0), 0.5f);
  // The same bytes read as a newer stream run one byte and one float short.
  EXPECT_LT(ReadBall(back, oldBytes, 1, 0, 814), 0);

  // The newer form round-trips.
  CZBallJointCns source;
  // The two pivots differ in every component that matters, so a reader that swapped them or
  // shifted by a float would be caught.
  source.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(1, 2, 3));
  source.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(-1, 0, 0));
  source.SetParamBool(kZParamBallConeLimit, true);
  source.SetParamFloat(kZParamBallConeAngle, 0, 1.25f);
  source.SetParamLong(kZParamBallChildAxisPreset, 0, 2);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZBallJointCns fresh;
  ASSERT_EQ(ReadBall(fresh, bytes, 5, 0, 94), kZOk);
  EXPECT_EQ(fresh.GetParentPivot(), CZVector3(1, 2, 3));
  EXPECT_EQ(fresh.GetChildPivot(), CZVector3(-1, 0, 0));
  EXPECT_FALSE(fresh.IsFree());
  EXPECT_TRUE(fresh.IsConeLimited());
  EXPECT_FLOAT_EQ(fresh.GetConeAngle(), 1.25f);
  EXPECT_EQ(fresh.GetParamLong(kZParamBallChildAxisPreset, 0), 2);
  // Every non-finite float answers -4: the pivots (after the chain byte) and the angles at the end.
  const float fNaN = std::nanf("");
  // Writing only the part that comes before the pivots gives their offset, so the test needs no
  // fixed number for the size of the base classes' data.
  CZOMemoryStream prefix;
  prefix.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.CZJointCns::WriteData(prefix), kZOk);
  const size_t nPivotsAt = static_cast<size_t>(prefix.GetSize());
  // Hits the first and the sixth of the six pivot floats, 20 bytes apart, and the first and last
  // of the four floats that end the stream.
  for (size_t nAt : {nPivotsAt, nPivotsAt + 20, bytes.size() - 16, bytes.size() - 4}) {
    std::vector<uint8_t> bad = bytes;
    // Copied bytewise because the offset into the stream need not be aligned for a float.
    std::memcpy(&bad[nAt], &fNaN, 4);
    CZBallJointCns part;
    EXPECT_EQ(ReadBall(part, bad, 5, 0, 94), kZReadError) << nAt;
  }
  // Tries every shorter length, from an empty stream to one missing its last byte. Each must give
  // an error, so no cut can pass for a complete joint.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZBallJointCns part;
    EXPECT_LT(ReadBall(part, cut, 5, 0, 94), 0) << n;
  }
}
