// The pose and group constraints on real states and mixers: the four offset
// spaces, the channel switches and their notifications, the input and output
// ids, the parameter rules and the stream form with its version gates.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZGroupCns.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseCns.h"
#include "CZPoseMixer.h"

namespace {

// Counts the framework's input notifications.
class CZCountingUniverse : public CZFakeUniverseMgr {
 public:
  // Only the number of calls matters here, so the processor is ignored. The fixture's own setup
  // may also raise the count, which is why each test that checks it sets it to zero first.
  void UpdateProcessorInputs(CZProcessor*) override { ++m_nInputUpdates; }
  int m_nInputUpdates = 0;
};

CZOri Rotation(float x, float y, float z) {
  CZOri r;
  r.SetEuler(x, y, z);
  return r;
}

// The tolerance is absolute and applies to each component separately, so one bad component is
// reported by its index.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Compares where the two rotations send the three axes instead of their stored components, so two
// different stored forms of one rotation count as equal.
void ExpectSameRotation(const CZOri& a, const CZOri& b) {
  for (int i = 0; i < 3; ++i) {
    CZVector3 va, vb;
    a.GetAxis(i, va);
    b.GetAxis(i, vb);
    ExpectNear(va, vb);
  }
}

struct PoseFixture : public ::testing::Test {
  // The order matters: the mixer is bound to the state before the constraint receives it, and both
  // poses are set before Init. Tests that tick without capturing again, such as the one for the
  // follow settings, rely on the offsets left by Init matching these poses. The poses use uneven
  // rotations and scales so that an offset computed in the wrong space gives a visibly different
  // result.
  void SetUp() override {
    mixer.Init(&state, 2000);
    cns.SetUniverseMgr(&mgr);
    reference.SetPosition(CZVector3(1, 2, 3));
    reference.SetRotation(Rotation(0.3f, -0.5f, 0.9f));
    reference.SetScale(CZVector3(2, 0.5f, 3));
    state.SetPosition(CZVector3(-4, 5, 0.5f));
    state.SetRotation(Rotation(-0.2f, 0.4f, 1.1f));
    state.SetScale(CZVector3(1.5f, 2, 0.25f));
    cns.Init(&reference, &mixer, true);
  }
  // Undoes SetUp in reverse: the constraint lets go of the mixer before the mixer lets go of the
  // state.
  void TearDown() override {
    cns.Reset();
    mixer.Reset();
  }
  // One tick of the constraint through its mixer.
  int Tick() {
    // The constraint delivers into the mixer and the mixer then moves the state, so the mixer must
    // run second. The returned code is the constraint's; the mixer's is dropped.
    int nResult = cns.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  // Members are destroyed from last to first, so the constraint and the mixer go before the states
  // and the manager they were given.
  CZCountingUniverse mgr;
  CZFullKS state, reference;
  CZPoseMixer mixer;
  CZPoseCns cns;
};

}  // namespace

TEST_F(PoseFixture, EachOffsetSpaceKeepsTheObjectWhereItWasCaptured) {
  const CZVector3 position = state.GetPosition();
  CZOri rotation;
  state.GetRotation(rotation);
  const CZVector3 scale = state.GetScale();
  // The values are the four combinations of bits 4 and 5, which hold the two ignore flags: 0
  // follows rotation and scale, 48 follows neither.
  for (uint8_t nSpace : {0, 16, 32, 48}) {
    cns.SetFlags(static_cast<uint8_t>(kZPoseCnsChannels | nSpace));
    // An offset only has meaning in the space it was captured in, so it is taken again after each
    // change of flags. The object is at its original pose at this point because the previous pass
    // ended by putting it back there.
    cns.CaptureAllOffsets();
    // Someone else moves the object; the constraint puts it back.
    state.SetPosition(CZVector3(9, 9, 9));
    state.SetRotation(CZOri());
    state.SetScale(CZVector3(1, 1, 1));
    EXPECT_EQ(Tick(), kZOk);
    ExpectNear(state.GetPosition(), position);
    CZOri now;
    state.GetRotation(now);
    ExpectSameRotation(now, rotation);
    ExpectNear(state.GetScale(), scale);
  }
}

TEST_F(PoseFixture, OffsetSpacesFollowOnlyWhatTheyAreToldTo) {
  // Following neither: reference (1, 2, 3) and offset (1, 0, 0) give (2, 2, 3)
  // whatever the reference's rotation and scale.
  cns.SetFlags(kZPoseCnsPosition | kZPoseCnsIgnoreRotation | kZPoseCnsIgnoreScale);
  // The offset is set after the flags, so these numbers are read in the space just chosen. Only
  // the position channel is on, so the object's rotation and scale play no part.
  cns.SetPositionOffset(CZVector3(1, 0, 0));
  for (float fAngle : {0.0f, 1.0f, 2.5f}) {
    reference.SetRotation(Rotation(fAngle, 0.2f, -fAngle));
    reference.SetScale(CZVector3(1 + fAngle, 3, 0.5f));
    Tick();
    ExpectNear(state.GetPosition(), CZVector3(2, 2, 3));
  }
  // Ignoring rotation: turning the reference leaves the object; scaling it stretches the offset.
  cns.SetFlags(kZPoseCnsPosition | kZPoseCnsIgnoreRotation);
  reference.SetScale(CZVector3(1, 1, 1));
  cns.SetPositionOffset(CZVector3(1, 1, 0));
  reference.SetRotation(Rotation(0, 0, 1.3f));
  Tick();
  // With the reference's scale at 1 and its turn ignored, the result is the plain sum (1, 2, 3) +
  // (1, 1, 0).
  ExpectNear(state.GetPosition(), CZVector3(2, 3, 3));
  reference.SetScale(CZVector3(2, 3, 1));
  Tick();
  // Scale is still followed, so the offset becomes (1 * 2, 1 * 3, 0) = (2, 3, 0), and (1, 2, 3) +
  // (2, 3, 0) gives (3, 5, 3).
  ExpectNear(state.GetPosition(), CZVector3(3, 5, 3));
  // Ignoring scale: scaling leaves the object; a quarter turn about z carries +x to +y.
  cns.SetFlags(kZPoseCnsPosition | kZPoseCnsIgnoreScale);
  cns.SetPositionOffset(CZVector3(1, 0, 0));
  reference.SetRotation(Rotation(0, 0, 1.5707963f));
  reference.SetScale(CZVector3(5, 5, 5));
  Tick();
  // The turn carries (1, 0, 0) to (0, 1, 0). Had the scale of 5 been applied, y would be 7 instead
  // of 3.
  ExpectNear(state.GetPosition(), CZVector3(1, 3, 3));
}

TEST_F(PoseFixture, SwitchingFollowSettingsReexpressesTheOffset) {
  const CZVector3 position = state.GetPosition();
  mgr.m_nInputUpdates = 0;
  // Dropping a followed attribute changes how the stored offset is read, so the switch has to
  // rewrite the offset for the new space. Without that, the next tick would move the object away
  // from where it stood.
  cns.SetParamBool(kZParamPoseCnsFollowsRotation, false);
  EXPECT_EQ(cns.GetFlags() & kZPoseCnsIgnoreRotation, kZPoseCnsIgnoreRotation);
  EXPECT_EQ(mgr.m_nInputUpdates, 1);
  Tick();
  ExpectNear(state.GetPosition(), position);
  cns.SetParamBool(kZParamPoseCnsFollowsRotation, false);  // already so
  EXPECT_EQ(mgr.m_nInputUpdates, 1);
  // Both ignore flags are set from here on, so the offset is converted a second time, starting
  // from the already converted one.
  cns.SetParamBool(kZParamPoseCnsFollowsScale, false);
  Tick();
  ExpectNear(state.GetPosition(), position);
  EXPECT_FALSE(cns.GetParamBool(kZParamPoseCnsFollowsScale));
}

// The reference input must cover all that the enabled channels read. Channel bits are 1 position,
// 2 orientation and 4 scale. Position alone needs only 20002000 when it follows neither attribute,
// but -2, everything, when it follows both. Row 5 shows the mix: with only rotation ignored,
// position and scale suffice (20002011), while with only scale ignored the position still needs
// the rotation, so all three are read (-2).
TEST_F(PoseFixture, InputAndOutputIdsByChannelsAndSpace) {
  // Columns: bits (5, 4) = 00, 01, 10, 11.
  struct {
    uint8_t nChannels;
    int32_t nInput[4];
    int32_t nOutput;
  } rows[] = {
      {1, {-2, 20002011, 20002010, 20002000}, 40400000},
      {2, {20002004, 20002004, 20002004, 20002004}, 40400002},
      {3, {-2, -2, 20002010, 20002010}, 40400006},
      {4, {20002005, 20002005, 20002005, 20002005}, 40400004},
      {5, {-2, 20002011, -2, 20002011}, 40400007},
      {6, {20002012, 20002012, 20002012, 20002012}, 40400008},
      {7, {-2, -2, -2, -2}, 40400012},
  };
  for (const auto& row : rows) {
    for (int nSpace = 0; nSpace < 4; ++nSpace) {
      // The column index lands in bits 5 and 4: column 2 becomes 32, added to the channel bits in
      // the low part.
      cns.SetFlags(static_cast<uint8_t>(row.nChannels | (nSpace << 4)));
      ASSERT_EQ(cns.GetNbInputs(), 2);
      CZEntity* pEntity = nullptr;
      int32_t nParamID = 0;
      cns.GetInput(0, &pEntity, &nParamID);
      // Input 0 is the constraint itself, so a change to its own parameters counts as an input
      // just like a change to the reference.
      EXPECT_EQ(pEntity, &cns);
      EXPECT_EQ(nParamID, -2);
      cns.GetInput(1, &pEntity, &nParamID);
      EXPECT_EQ(pEntity, &reference);
      EXPECT_EQ(nParamID, row.nInput[nSpace]) << int(row.nChannels) << " space " << nSpace;
      EXPECT_EQ(cns.GetInputPriority(1), 1000000);
      cns.GetOutput(0, &pEntity, &nParamID);
      EXPECT_EQ(pEntity, &mixer);
      EXPECT_EQ(nParamID, row.nOutput);
    }
  }
  // All channels off: nothing to do, no inputs, no output channel.
  cns.SetFlags(kZPoseCnsIgnoreRotation);
  // Tick still evaluates the mixer, so an unchanged counter shows that a constraint with no
  // channel on leaves nothing behind for the mixer to write.
  const int32_t nCounter = state.GetChangeCounter();
  EXPECT_EQ(Tick(), kZNothingToDo);
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
  EXPECT_EQ(cns.GetNbInputs(), 0);
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  cns.GetOutput(0, &pEntity, &nParamID);
  EXPECT_EQ(nParamID, -1);
  CZTypedValue limit;
  // With the position channel off there is no translation limit, and the value passed in must stay
  // empty so a caller cannot mistake it for a target.
  EXPECT_EQ(cns.GetAllowedTranslation(limit), kZLimitNone);
  EXPECT_EQ(limit.GetType(), kZValueEmpty);
}

TEST_F(PoseFixture, ChannelSwitchesCaptureAndNotifyOnlyOnAChange) {
  const CZVector3 offset = cns.GetPositionOffset();
  // Moves the object away from its captured offset, so that an unwanted capture below would show
  // up as a changed offset.
  state.SetPosition(CZVector3(7, 7, 7));
  mgr.m_nInputUpdates = 0;
  cns.SetPositionEnabled(true);  // already on
  EXPECT_EQ(mgr.m_nInputUpdates, 0);
  ExpectNear(cns.GetPositionOffset(), offset);
  // Switching off notifies, because the inputs change, but keeps the old offset; a capture belongs
  // to switching on.
  cns.SetPositionEnabled(false);
  EXPECT_EQ(mgr.m_nInputUpdates, 1);
  ExpectNear(cns.GetPositionOffset(), offset);
  cns.SetParamBool(kZParamPoseCnsPositionOn, true);  // captures the moved position first
  EXPECT_EQ(mgr.m_nInputUpdates, 2);
  // Without a capture at the switch, the old offset would pull the object back to (-4, 5, 0.5).
  Tick();
  ExpectNear(state.GetPosition(), CZVector3(7, 7, 7));
  cns.SetScaleEnabled(false);
  cns.SetOrientationEnabled(false);
  // Two more real changes on top of the earlier two.
  EXPECT_EQ(mgr.m_nInputUpdates, 4);
  EXPECT_EQ(cns.GetFlags() & kZPoseCnsChannels, kZPoseCnsPosition);
}

TEST_F(PoseFixture, ParameterRules) {
  cns.SetParamVct3(kZParamPoseCnsScale, 0, CZVector3(0, -0.001f, 2));
  // Each factor keeps its sign and is held at a magnitude of at least 0.01: 0 becomes 0.01, -0.001
  // becomes -0.01, and 2 passes unchanged. No axis can therefore collapse to zero.
  ExpectNear(cns.GetScaleRatio(), CZVector3(0.01f, -0.01f, 2), 1e-7f);
  cns.SetParamVct3(kZParamPoseCnsScale, 0, CZVector3(std::nanf(""), 1, 1));
  // One NaN component rejects the whole vector, so the two valid ones are not stored either.
  ExpectNear(cns.GetScaleRatio(), CZVector3(0.01f, -0.01f, 2), 1e-7f);
  // Space 3 reads and writes the global target.
  cns.SetParamVct3(kZParamPoseCnsPosition, 3, CZVector3(4, 4, 4));
  CZVector3 target;
  cns.GetParamVct3(kZParamPoseCnsPosition, 3, target);
  ExpectNear(target, CZVector3(4, 4, 4));
  CZOri global = Rotation(1, 0, 0);
  cns.SetParamOri(kZParamPoseCnsOrientation, 3, global);
  CZOri back;
  cns.GetParamOri(kZParamPoseCnsOrientation, 3, back);
  ExpectSameRotation(back, global);
  CZTypedValue limit;
  // The fixed limit is the global position target set above, and writing the orientation target in
  // between has not shifted it.
  EXPECT_EQ(cns.GetAllowedTranslation(limit), kZLimitFixed);
  ASSERT_NE(limit.GetVector3(), nullptr);
  ExpectNear(*limit.GetVector3(), CZVector3(4, 4, 4));
  EXPECT_EQ(cns.GetParamType(kZParamPoseCnsOrientation), kZValueOri);
  EXPECT_EQ(cns.GetParamManipKind(kZParamPoseCnsOrientation), 9);
}

TEST_F(PoseFixture, CapturesByEditedParameter) {
  struct {
    int32_t nParamID;
    bool bPosition, bOrientation, bScale;
  } cases[] = {
      {20002000, true, false, false},  {20002003, true, false, false}, {20002004, false, true, false},
      {20002005, false, false, true},  {20002008, false, false, true}, {20002010, true, true, false},
      {20002011, true, false, true},   {20002012, false, true, true},  {-2, true, true, true},
      {20002009, false, false, false}, {20002013, false, false, false}};
  // The angle must grow from case to case. The state keeps its rotation between cases, so a
  // constant angle would leave the orientation unchanged from the second case on, and a capture of
  // it would go unnoticed.
  float fTurn = 0.1f;
  for (const auto& c : cases) {
    // Makes all three offsets match the current pose, so any difference measured below comes from
    // this case alone. All three channels are then moved, and only those belonging to the id may
    // be captured.
    cns.CaptureAllOffsets();
    const CZVector3 position = cns.GetPositionOffset(), ratio = cns.GetScaleRatio();
    const CZOri orientation = cns.GetOrientationOffset();
    state.SetPosition(state.GetPosition() + CZVector3(1, 0, 0));
    fTurn += 0.1f;
    state.SetRotation(Rotation(fTurn, 0.2f, 0.3f));
    state.SetScale(state.GetScale() * 1.5f);
    cns.CaptureOffsets(c.nParamID);
    EXPECT_EQ(cns.GetPositionOffset() != position, c.bPosition) << c.nParamID;
    EXPECT_EQ(!cns.GetOrientationOffset().Equals(orientation), c.bOrientation) << c.nParamID;
    EXPECT_EQ(cns.GetScaleRatio() != ratio, c.bScale) << c.nParamID;
  }
}

TEST_F(PoseFixture, KindsAnswerTheirLevelsAndRules) {
  CZGroupCns group;
  for (int32_t n : {66, 64, 63, 61, 60}) EXPECT_TRUE(group.IsKindOf(n)) << n;
  // 71 tells the two classes apart: the pose constraint answers to it, the group constraint does
  // not, while both share 64, 63 and 61.
  EXPECT_FALSE(group.IsKindOf(71));
  for (int32_t n : {71, 64, 63, 61}) EXPECT_TRUE(cns.IsKindOf(n)) << n;
  EXPECT_EQ(group.GetPriority(), 1000);
  EXPECT_EQ(cns.GetPriority(), 2000);
  EXPECT_FALSE(group.IsGizmoVisible());
  EXPECT_FALSE(group.HasPersistentName());
  EXPECT_TRUE(group.IsGroupConstraint());
  for (int32_t n = kZParamPoseCnsPosition; n <= kZParamPoseCnsFollowsScale; ++n)
    EXPECT_FALSE(group.IsParamWritable(n)) << n;
  EXPECT_EQ(group.GetChunkTag(), 10220);
  EXPECT_EQ(cns.GetChunkTag(), 10208);
  bool bRemove = false;
  cns.SuspendForManipulation(bRemove);
  EXPECT_TRUE(bRemove);
  // bRemove is still true from the call above, so the group constraint has to write false itself;
  // leaving the argument alone would fail here.
  group.SuspendForManipulation(bRemove);
  EXPECT_FALSE(bRemove);
  EXPECT_TRUE(cns.IsConstraint());
  EXPECT_TRUE(cns.YieldsToManipulator());
  // The pose constraint's gizmo box follows the two states.
  const CZBox3D& box = cns.GetGizmoBounds();
  // The box reaches half the distance between the two states. Here the difference is (-5, 3,
  // -2.5), about 6.34 long, so the half is about 3.17.
  const float h = (state.GetPosition() - reference.GetPosition()).Length() * 0.5f;
  EXPECT_NEAR(box.m_Max[1], h, 1e-4f);
  state.SetPosition(reference.GetPosition() + CZVector3(0, 2, 0));
  // The bounds are asked for again after the move, so they must be brought up to date by the call:
  // a distance of 2 gives a half of 1.
  EXPECT_NEAR(cns.GetGizmoBounds().m_Max[1], 1.0f, 1e-5f);
  CZVector3 middle;
  cns.GetGizmoPosition(middle);
  ExpectNear(middle, reference.GetPosition() + CZVector3(0, 1, 0));
}

namespace {

// The constraint's stored data as a stream of the version would carry it:
// the mixable processor's part by its own writer, then the constraint's
// fields as the version has them, then the pose fields.
std::vector<uint8_t> PoseData(CZBasePoseCns& cns, int16_t nMajor, int16_t nMinor, int16_t nBuild,
                              bool bGenerated, int nRadii, float fFirst, float fSecond, float fOffsetX) {
  CZOMemoryStream out;
  out.SetVersion(nMajor, nMinor, nBuild, 0);
  // The qualified call bypasses the override, so only the base part is written and the fields
  // after it can be laid out by hand for each version.
  EXPECT_GE(cns.CZMixableProcessor::WriteData(out), 0);
  // nRadii chooses the layout: -1 leaves out even the generated byte, 0 writes that byte alone, 1
  // adds the first radius and 2 adds both.
  if (nRadii >= 0) out.WriteBool(bGenerated);
  if (nRadii >= 1) out.WriteFloat(fFirst);
  if (nRadii >= 2) out.WriteFloat(fSecond);
  // Only x comes from the caller, which lets a test plant a NaN in an otherwise valid stream.
  CZVector3(fOffsetX, 2, 3).Write(out);
  CZOri().Write(out);
  CZVector3(1, 1, 1).Write(out);
  out.WriteByte(kZPoseCnsPosition | kZPoseCnsIgnoreScale);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// nSize is separate from the size of bytes so that a caller can cut the stream short; it must not
// exceed that size.
int ReadPose(CZBasePoseCns& cns, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
             int16_t nBuild, size_t nSize) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(nSize));
  // The version must be set before reading, because it decides which fields are expected.
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return cns.ReadData(in);
}

}  // namespace

TEST(CZBasePoseCnsStreamTest, GeneratedFieldsByVersion) {
  struct {
    int16_t nBuild;
    int nRadii;  // -1 no generated byte
    bool bGenerated;
    float fSecondExpected;
  } cases[] = {
      {37, -1, false, 0.0f},  // older than 3.0.38: no generated byte at all
      {38, 1, true, 0.5f},    // 3.0.38 to 3.0.45: the second radius is the first
      {45, 1, true, 0.5f},   {46, 2, true, 0.75f}, {46, 0, false, 0.0f},  // not generated: no radii
  };
  for (const auto& c : cases) {
    CZPoseCns source;
    // 0.75 is always passed as the second radius but only written when nRadii is 2. For builds 38
    // and 45 the expected 0.5 therefore has to come from the first radius.
    std::vector<uint8_t> bytes = PoseData(source, 3, 0, c.nBuild, c.bGenerated, c.nRadii, 0.5f, 0.75f, 1.0f);
    CZPoseCns back;
    ASSERT_EQ(ReadPose(back, bytes, 3, 0, c.nBuild, bytes.size()), kZOk) << c.nBuild;
    EXPECT_EQ(back.IsGenerated(), c.bGenerated);
    EXPECT_EQ(back.GetFirstRadius(), c.bGenerated ? 0.5f : 0.0f);
    EXPECT_EQ(back.GetSecondRadius(), c.fSecondExpected);
    EXPECT_EQ(back.GetPositionOffset(), CZVector3(1, 2, 3));
    EXPECT_EQ(back.GetFlags(), kZPoseCnsPosition | kZPoseCnsIgnoreScale);
    // Every shorter stream fails.
    for (size_t n = 0; n < bytes.size(); ++n) {
      CZPoseCns cut;
      EXPECT_LT(ReadPose(cut, bytes, 3, 0, c.nBuild, n), 0) << n;
    }
  }
  // A non-finite offset is a read error.
  CZPoseCns source;
  std::vector<uint8_t> bytes = PoseData(source, 5, 0, 94, false, 0, 0, 0, std::nanf(""));
  CZPoseCns back;
  EXPECT_EQ(ReadPose(back, bytes, 5, 0, 94, bytes.size()), kZReadError);
  // The offset is finite this time, so the infinite first radius alone must cause the error.
  bytes = PoseData(source, 5, 0, 94, true, 2, INFINITY, 1, 1);
  EXPECT_EQ(ReadPose(back, bytes, 5, 0, 94, bytes.size()), kZReadError);
}

TEST(CZBasePoseCnsStreamTest, RoundTripBindsByReferences) {
  CZFakeUniverseMgr mgr;
  CZFullKS state, reference;
  CZPoseMixer mixer;
  mixer.Init(&state, 1000);
  // In the stream, addresses stand in for pointers, and the manager maps them back to objects when
  // reading. 0x23 is mapped to the state for the wrong-class case at the end.
  reference.SetStreamAddress(0x21);
  mixer.SetStreamAddress(0x22);
  mgr.MapAddress(0x21, &reference);
  mgr.MapAddress(0x22, &mixer);
  mgr.MapAddress(0x23, &state);
  reference.SetPosition(CZVector3(1, 0, 0));
  state.SetPosition(CZVector3(0, 4, 0));
  CZGroupCns group;
  group.SetUniverseMgr(&mgr);
  group.Init(&reference, &mixer, true);
  group.SetGenerated(true);
  group.SetFlags(kZPoseCnsPosition | kZPoseCnsScale | kZPoseCnsIgnoreRotation);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  // Data goes first and references second into one stream, and the reading below must keep that
  // order.
  ASSERT_EQ(group.WriteData(out), kZOk);
  ASSERT_EQ(group.WriteReferences(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZGroupCns back;
  back.SetUniverseMgr(&mgr);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(back.ReadData(in), kZOk);
  ASSERT_EQ(back.ReadReferences(in), kZOk);
  EXPECT_EQ(back.GetReference(), &reference);
  EXPECT_EQ(back.GetOutputMixer(), &mixer);
  // Init was given only the reference and the mixer, so the constrained state is the one the mixer
  // drives.
  EXPECT_EQ(back.GetConstrainedKS(), &state);
  EXPECT_EQ(back.GetFlags(), group.GetFlags());
  EXPECT_TRUE(back.IsGenerated());
  ExpectNear(back.GetPositionOffset(), group.GetPositionOffset());
  // Binding has to be entered on both sides: the reference must know its reader and the mixer its
  // writer, not just the constraint its two pointers.
  EXPECT_TRUE(reference.GetReaderProcessors().Contains(&back));
  EXPECT_TRUE(mixer.GetWriterProcessors().Contains(&back));
  // References of the wrong class: the state where the mixer belongs.
  mixer.SetStreamAddress(0x23);
  CZOMemoryStream wrong;
  ASSERT_EQ(group.WriteReferences(wrong), kZOk);
  CZGroupCns bad;
  bad.SetUniverseMgr(&mgr);
  CZIMemoryStream badIn(wrong.GetData(), wrong.GetSize());
  EXPECT_EQ(bad.ReadReferences(badIn), kZReadError);
  // The reference itself resolves correctly, yet it must stay null: a failed read leaves no
  // half-made binding.
  EXPECT_EQ(bad.GetReference(), nullptr);
  back.Reset();
  EXPECT_FALSE(reference.GetReaderProcessors().Contains(&back));
  EXPECT_FALSE(mixer.GetWriterProcessors().Contains(&back));
  // This constraint shares the mixer with the one read back, so it also has to let go before the
  // mixer is reset.
  group.Reset();
  mixer.Reset();
}
