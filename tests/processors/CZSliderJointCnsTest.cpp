// The slider joint on real states and mixers: ordered limit setters, the
// free translation following a dragged child, presets, swap, clone, the
// gizmo's extent and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZRecordingGraphPort.h"
#include "CZSliderJointCns.h"
#include "CZVector2.h"

namespace {

// Checks a slider joint by moving its child or parent state, evaluating the joint and then its
// mixer, and reading back positions and parameters. The fixture wires child, parent, mixer and
// joint to a fake manager, which also supplies the object that a clone is made into. The limit
// test uses the setters alone, while the others run the joint, copy it, swap it or draw its gizmo.
// The stream test needs no manager: it writes an old form by hand and a new form through the
// joint, then damages the new one.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Stands in for the framework while a joint clones itself. There is a single m_Made, so a second
// clone would be the same object as the first.
class CZSliderCloneMgr : public CZFakeUniverseMgr {
 public:
  CZProcessor* CreateProcessor(int32_t nClassID) override {
    if (nClassID != kZClassSliderJointCns) return nullptr;
    // The clone gets its manager before it is handed out, since it then has to reach the manager
    // by itself.
    m_Made.SetUniverseMgr(this);
    return &m_Made;
  }
  IZPoseMixer* GetPoseMixer(CZFullKS*, int32_t, bool) override { return &m_Mixer; }
  // Records the processor without running it, so the test can see that the clone was added.
  void AddProcessorToCurrentWorld(CZProcessor* p, bool) override { m_pAdded = p; }
  bool IsStructureEditable() override { return m_bEditable; }
  CZSliderJointCns m_Made;
  CZPoseMixer m_Mixer;
  CZProcessor* m_pAdded = nullptr;
  bool m_bEditable = true;
};

struct SliderFixture : public ::testing::Test {
  // The mixer is set up first, at the joint's own priority, because the joint's Init takes it as
  // an argument. The last argument leaves the present pose uncaptured.
  void SetUp() override {
    joint.SetUniverseMgr(&mgr);
    mixer.Init(&child, joint.GetPriority());
    joint.Init(&child, &parent, &mixer, false);
  }
  // Undoes SetUp in reverse, the joint before the mixer it writes to. The clone is reset as well:
  // it lives in mgr, which is declared first and so destroyed last, after the parent state it may
  // be constraining.
  void TearDown() override {
    joint.Reset();
    mixer.Reset();
    mgr.m_Made.Reset();
  }
  // The joint must run first, because the mixer turns what the joint gave it into the child's
  // pose. The result returned is the joint's; the mixer's is dropped.
  int Tick() {
    int nResult = joint.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  CZSliderCloneMgr mgr;
  CZFullKS child, parent;
  CZPoseMixer mixer;
  CZSliderJointCns joint;
};

}  // namespace

TEST_F(SliderFixture, LimitSettersKeepTheirOrderAndClampTheTranslation) {
  EXPECT_TRUE(joint.HasLimits());
  EXPECT_EQ(joint.GetMinimum(), 0.0f);
  EXPECT_EQ(joint.GetMaximum(), 5.0f);
  joint.SetParamFloat(kZParamSliderTranslation, 0, 7.0f);
  EXPECT_EQ(joint.GetTranslation(), 5.0f);
  // The maximum cannot go below the minimum, so -1 is stored as 0, and the translation is pulled
  // down from 5 with it.
  joint.SetParamFloat(kZParamSliderMaximum, 0, -1.0f);
  EXPECT_EQ(joint.GetMaximum(), 0.0f);
  EXPECT_EQ(joint.GetTranslation(), 0.0f);
  // From (0, 0) the minimum cannot pass the old maximum.
  CZVector2 range;
  // The minimum is applied first: 3 is held to the old maximum 0, then the maximum becomes 1,
  // which gives (0, 1).
  joint.SetParamVct2(kZParamSliderRange, 0, CZVector2(3, 1));
  joint.GetParamVct2(kZParamSliderRange, 0, range);
  EXPECT_EQ(range[0], 0.0f);
  EXPECT_EQ(range[1], 1.0f);
  joint.SetParamVct2(kZParamSliderRange, 0, CZVector2(0, 5));
  // From (0, 5) the same pair ends differently: the minimum 3 fits below 5, then the maximum 1 is
  // raised to 3. The translation moves from 0 up to 3.
  joint.SetParamVct2(kZParamSliderRange, 0, CZVector2(3, 1));
  joint.GetParamVct2(kZParamSliderRange, 0, range);
  EXPECT_EQ(range[0], 3.0f);
  EXPECT_EQ(range[1], 3.0f);
  EXPECT_EQ(joint.GetTranslation(), 3.0f);
  // Turned on with the translation outside: clamped.
  joint.SetParamVct2(kZParamSliderRange, 0, CZVector2(0, 5));
  // With limits off, the range is kept but no longer applied, so 9 is accepted until they are
  // turned on again.
  joint.SetParamBool(kZParamSliderLimits, false);
  joint.SetParamFloat(kZParamSliderTranslation, 0, 9.0f);
  EXPECT_EQ(joint.GetTranslation(), 9.0f);
  joint.SetParamBool(kZParamSliderLimits, true);
  EXPECT_EQ(joint.GetTranslation(), 5.0f);
  // Non-finite values are ignored.
  for (int32_t nID : {kZParamSliderTranslation, kZParamSliderMinimum, kZParamSliderMaximum})
    joint.SetParamFloat(nID, 0, std::nanf(""));
  EXPECT_EQ(joint.GetTranslation(), 5.0f);
  EXPECT_EQ(joint.GetMinimum(), 0.0f);
  EXPECT_EQ(joint.GetMaximum(), 5.0f);
}

TEST_F(SliderFixture, AFreeSliderFollowsTheDragAlongItsAxis) {
  joint.SetParamLong(kZParamSliderAxisPreset, 0, 1);  // slide along +Y
  EXPECT_EQ(joint.GetParamLong(kZParamSliderAxisPreset, 0), 1);
  Tick();
  ExpectNear(child.GetPosition(), CZVector3(0, 0, 0));
  // A free joint reads its translation from where the child was dragged, then removes the part
  // across the axis, so x returns to 0 and y stays 2.
  child.SetPosition(CZVector3(1, 2, 0));  // 2 along, 1 across
  EXPECT_EQ(Tick(), kZOk);
  EXPECT_NEAR(joint.GetTranslation(), 2.0f, 1e-5f);
  ExpectNear(child.GetPosition(), CZVector3(0, 2, 0));
  // Not free: the set translation places it; the child keeps the parent's turn.
  joint.SetFree(false);
  CZOri turn;
  turn.SetAxisAngle(CZVector3(0, 0, 1), 0.5f * 3.14159265f);
  // The quarter turn carries the joint's +Y axis to global -X, so a translation of 4 puts the
  // child at (-4, 0, 0).
  parent.SetRotation(turn);
  joint.SetTranslation(4.0f);
  Tick();
  ExpectNear(child.GetPosition(), CZVector3(-4, 0, 0));
  CZOri r;
  child.GetRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(turn, 2e-3f));
  EXPECT_EQ(joint.GetNbOutputs(), 1);
  CZTypedValue value;
  EXPECT_EQ(joint.GetAllowedTranslation(value), kZLimitFixed);
  joint.SetFree(true);
  EXPECT_EQ(joint.GetNbOutputs(), 2);
  EXPECT_EQ(joint.GetAllowedTranslation(value), kZLimitAlongAxis);
  // Axis presets and zero directions.
  joint.SetParamVct3(kZParamSliderAxisGlobal, 0, CZVector3(0, 0, 0));
  CZVector3 axis;
  joint.GetParamVct3(kZParamSliderAxisGlobal, 0, axis);
  ExpectNear(axis, CZVector3(-1, 0, 0));
  mgr.m_bEditable = false;
  EXPECT_FALSE(joint.IsParamWritable(kZParamSliderTranslation));
  mgr.m_bEditable = true;
  EXPECT_TRUE(joint.IsParamWritable(kZParamSliderAxisPreset));
}

TEST_F(SliderFixture, InitWithCaptureSwapCloneAndGizmo) {
  parent.SetPosition(CZVector3(0, 0, 0));
  child.SetPosition(CZVector3(4, 0, 0));
  // Capture puts the pivot halfway between the two states, at (2, 0, 0), and the next tick must
  // leave the child where it was.
  joint.Init(&child, &parent, &mixer, true);
  EXPECT_EQ(joint.GetParentFrame().m_Origin, CZVector3(2, 0, 0));
  Tick();
  ExpectNear(child.GetPosition(), CZVector3(4, 0, 0));
  joint.SetFree(false);
  joint.SetTranslation(1.5f);
  IZConstraint* pClone = joint.CloneTo(&parent);
  ASSERT_EQ(pClone, &mgr.m_Made);
  EXPECT_EQ(mgr.m_pAdded, &mgr.m_Made);
  EXPECT_EQ(mgr.m_Made.GetTranslation(), 1.5f);
  EXPECT_FALSE(mgr.m_Made.IsFree());
  EXPECT_EQ(mgr.m_Made.GetConstrainedKS(), &parent);

  joint.UpdateGizmoBounds();
  CZVector3 size;
  joint.GetGizmoBounds().GetSize(size);
  ExpectNear(size, CZVector3(5.1f, 1, 1), 1e-4f);  // limits (0, 5) and 0.05 past each end
  CZRecordingGraphPort port;
  const int32_t nDepth = port.GetModelViewDepth();
  joint.DrawGizmo(nullptr, &port);
  // Whatever matrices the gizmo pushes have to be popped again, or later drawing would inherit its
  // transform.
  EXPECT_EQ(port.GetModelViewDepth(), nDepth);
  EXPECT_FALSE(port.m_Points.empty());

  CZPoseMixer other;
  other.Init(&parent, 10000);
  // The former parent becomes the constrained state, so the joint needs a mixer that writes to
  // that state. Translation and limits are carried over unchanged.
  joint.SwapParentChild(&other);
  EXPECT_EQ(joint.GetConstrainedKS(), &parent);
  EXPECT_EQ(joint.GetReferenceKS(), &child);
  EXPECT_EQ(joint.GetTranslation(), 1.5f);
  EXPECT_EQ(joint.GetMaximum(), 5.0f);
  EXPECT_TRUE(other.GetWriterProcessors().Contains(&joint));
  // other is local and is destroyed before the fixture's joint, so the joint has to let go of it
  // here. TearDown then resets the joint a second time.
  joint.Reset();
  other.Reset();
}

namespace {

int ReadSlider(CZSliderJointCns& joint, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
               int16_t nBuild) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The version must be set before reading, since it selects between the old and the new form.
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return joint.ReadData(in);
}

}  // namespace

TEST(CZSliderJointCnsStreamTest, BothFormsNonFiniteValuesAndCuts) {
  CZSliderJointCns base;
  CZOMemoryStream old;
  old.SetVersion(1, 0, 700, 0);
  base.CZMixableProcessor::WriteData(old);
  old.WriteBool(false);
  CZCoordFrame().Write(old);
  CZCoordFrame().Write(old);
  old.WriteFloat(2.5f);
  old.WriteFloat(123.0f);  // dropped
  old.WriteBool(true);
  old.WriteBool(true);
  // The maximum 1 is raised to the minimum 4, as in the setters. The translation is not clamped on
  // reading: 2.5 is kept below both limits.
  old.WriteFloat(4.0f);  // an inverted pair reads as (4, 4)
  old.WriteFloat(1.0f);
  const std::vector<uint8_t> oldBytes(old.GetData(), old.GetData() + old.GetSize());
  CZSliderJointCns back;
  ASSERT_EQ(ReadSlider(back, oldBytes, 1, 0, 700), kZOk);
  EXPECT_EQ(back.GetTranslation(), 2.5f);
  EXPECT_EQ(back.GetMinimum(), 4.0f);
  EXPECT_EQ(back.GetMaximum(), 4.0f);

  CZSliderJointCns source;
  source.SetParamVct3(kZParamSliderParentPivot, 0, CZVector3(1, 1, 1));
  source.SetTranslation(3.0f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZSliderJointCns fresh;
  ASSERT_EQ(ReadSlider(fresh, bytes, 5, 0, 94), kZOk);
  EXPECT_EQ(fresh.GetTranslation(), 3.0f);
  EXPECT_EQ(fresh.GetParentFrame().m_Origin, CZVector3(1, 1, 1));
  const float fNaN = std::nanf("");
  // Counted from the end, these are the translation, the minimum and the maximum: 4 bytes, two
  // one-byte flags, then 4 and 4 make 14.
  for (size_t nAt : {bytes.size() - 14, bytes.size() - 8, bytes.size() - 4}) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(&bad[nAt], &fNaN, 4);
    CZSliderJointCns part;
    EXPECT_EQ(ReadSlider(part, bad, 5, 0, 94), kZReadError) << nAt;
  }
  // Tries each length from 0 to one byte short of the full stream, so a cut within any field has
  // to be reported.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZSliderJointCns part;
    EXPECT_LT(ReadSlider(part, cut, 5, 0, 94), 0) << n;
  }
}
