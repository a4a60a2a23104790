/*
 * Exercises the blending of weighted pose contributions into a kinematic state, and the keyed
 * animation drivers that feed the blend. The Add calls only gather contributions in a mixer.
 * Evaluate works out the blend, writes it to the CZFullKS and empties the accumulators, so each
 * check reads the state after an Evaluate. The state's change counter tells a real change of pose
 * from none. Where two mixers share one state, the lower level is evaluated first, because the
 * higher one replaces or builds on what it finds there. Drivers and mixers are Reset at the end,
 * which takes them off the reader and writer lists of the states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZBaseKSAnimDriver.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"

namespace {

const float kPi = 3.14159265358979f;

// The angle is in radians: AngleZ reads the same number back through atan2.
CZOri RotZ(float fAngle) {
  CZOri r;
  r.SetEuler(0.0f, 0.0f, fAngle);
  return r;
}

// The angle about +z of a rotation, from the image of +x.
float AngleZ(const CZOri& r) {
  // A turn by a takes +x to (cos a, sin a, 0), and atan2 gives back a within -pi to pi. The
  // largest angle used here is 0.2 + 1.2 = 1.4, so no result wraps around.
  CZVector3 x(1, 0, 0), out;
  r.Rotate(x, out);
  return std::atan2(out[1], out[0]);
}

// One mixer at level 2000 on a fresh state. The state is declared first and so destroyed last,
// which lets the mixer go while the state it is attached to still exists.
struct MixerFixture : public ::testing::Test {
  void SetUp() override { mixer.Init(&state, 2000); }
  void TearDown() override { mixer.Reset(); }
  CZFullKS state;
  CZPoseMixer mixer;
};

}  // namespace

TEST_F(MixerFixture, ClassGraphAndChannels) {
  for (int32_t id : {120, 60, 5, 4}) EXPECT_TRUE(mixer.IsKindOf(id)) << id;
  EXPECT_FALSE(mixer.IsKindOf(61));
  EXPECT_EQ(mixer.GetChunkTag(), 10500);
  EXPECT_FALSE(mixer.HasPersistentName());
  // The number of inputs depends on the level: two at 2000, one for the mixer at level 1000 below.
  EXPECT_EQ(mixer.GetNbInputs(), 2);
  EXPECT_EQ(mixer.GetInputPriority(0), 1000000);
  // Input 1 sits one below the mixer's own priority, 2000 - 1. Input 0 stays at 1000000, above the
  // highest level a mixer can have.
  EXPECT_EQ(mixer.GetInputPriority(1), 1999);
  EXPECT_EQ(mixer.GetPriority(), 2000);
  CZPoseMixer low;
  low.Init(&state, 1000);
  EXPECT_EQ(low.GetNbInputs(), 1);
  // Reset before counting, so that the one reader and one writer found next are the fixture's
  // mixer alone.
  low.Reset();
  EXPECT_EQ(state.GetReaderProcessors().GetCount(), 1);
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 1);

  // The order of the two ids matters: 40302000 with 40400007 matches, but 40400007 with 40302000
  // does not. In this table -2 is paired with a channel and matches it, and 40400000 matches
  // 40400006 but neither 40400001 nor 40400004.
  struct {
    int32_t a, b;
    bool bMatch;
  } cases[] = {{40400000, 40400006, true},  {40400006, 40400008, true},  {40400000, 40400001, false},
               {40400009, 40400013, true},  {40400003, 40400005, false}, {40302000, 40400007, true},
               {40400007, 40302000, false}, {40400000, 40302000, true},  {-2, 40400005, true},
               {40400000, 40400004, false}, {40400012, 40400004, true},  {40400011, 40400006, false}};
  for (const auto& c : cases) EXPECT_EQ(mixer.ParamIDsMatch(c.a, c.b), c.bMatch) << c.a << " " << c.b;
  EXPECT_EQ(mixer.GetParamType(40400002), 20u);
  EXPECT_EQ(mixer.GetParamType(40400005), 15u);
}

// One weight of each refused kind: zero, negative and NaN. NaN fails every ordered comparison, so
// a filter written as "weight <= 0" would let it in, and it would then spoil the sums.
TEST_F(MixerFixture, NonPositiveWeightsAreDropped) {
  int32_t nCounter = state.GetChangeCounter();
  mixer.AddPosition(CZVector3(5, 5, 5), 0.0f);
  mixer.AddRelativePosition(CZVector3(5, 5, 5), -1.0f);
  mixer.AddScale(CZVector3(5, 5, 5), std::nanf(""));
  // Having nothing to blend still counts as success, but it must leave both the pose and the
  // counter alone.
  EXPECT_EQ(mixer.Evaluate(), kZOk);
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
  EXPECT_TRUE(state.GetPosition().IsZero());
}

// Each absolute channel is the weighted sum divided by the total weight. The position is (0 * 1 +
// 4 * 3) / 4 = 3, the two equally weighted turns 0 and 1 meet at 0.5, and the scale is (1 + 3) / 2
// = 2.
TEST_F(MixerFixture, AbsoluteContributionsAreWeightedMeans) {
  mixer.AddPosition(CZVector3(0, 0, 0), 1.0f);
  mixer.AddPosition(CZVector3(4, 0, 0), 3.0f);
  mixer.AddOrientation(RotZ(0.0f), 1.0f);
  mixer.AddOrientation(RotZ(1.0f), 1.0f);
  mixer.AddScale(CZVector3(1, 1, 1), 1.0f);
  mixer.AddScale(CZVector3(3, 1, 1), 1.0f);
  mixer.Evaluate();
  EXPECT_FLOAT_EQ(state.GetPosition()[0], 3.0f);
  CZOri r;
  state.GetRotation(r);
  EXPECT_NEAR(AngleZ(r), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(state.GetScale()[0], 2.0f);
  // Accumulators are empty again: the next evaluation changes nothing.
  int32_t nCounter = state.GetChangeCounter();
  mixer.Evaluate();
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
}

// A single offset is multiplied by its weight and not divided by it, so 0.5 of an offset of 2
// moves by 1. From two offsets on, the weighted sum is divided by the total weight.
TEST_F(MixerFixture, RelativePositionsByCount) {
  struct {
    std::vector<std::pair<float, float>> contributions;  // (weight, x)
    float fMoved;
  } cases[] = {
      {{{0.5f, 2.0f}}, 1.0f},                              // w x
      {{{1.0f, 2.0f}, {1.0f, 6.0f}}, 4.0f},                // the mean
      {{{1.0f, 3.0f}, {1.0f, 3.0f}, {1.0f, 3.0f}}, 3.0f},  // three equal offsets move by that offset
      {{{1.0f, 1.0f}, {2.0f, 4.0f}, {1.0f, 7.0f}}, 4.0f},  // (1 + 8 + 7) / 4
      {{{1.0f, 0.0f}}, 0.0f},
  };
  for (const auto& c : cases) {
    // Offsets add to the current position, so each case starts again from 10. Otherwise the moves
    // of earlier cases would pile up.
    state.SetPosition(CZVector3(10, 0, 0));
    // The pairs hold the weight first, while the call takes the value first.
    for (const auto& wx : c.contributions) mixer.AddRelativePosition(CZVector3(wx.second, 0, 0), wx.first);
    mixer.Evaluate();
    EXPECT_FLOAT_EQ(state.GetPosition()[0], 10.0f + c.fMoved);
  }
}

// Both kinds of contribution are accepted with weight 1 here, yet neither alters the pose. The
// counter has to follow the pose, not the number of contributions.
TEST_F(MixerFixture, ZeroRelativeOffsetCountsNoChange) {
  int32_t nCounter = state.GetChangeCounter();
  mixer.AddRelativePosition(CZVector3(0, 0, 0), 1.0f);
  mixer.AddPosition(CZVector3(0, 0, 0), 1.0f);  // equal to the current position
  mixer.Evaluate();
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
}

// A single factor is eased in from 1: 1 + 0.25 * (2 - 1) = 1.25. Two factors give their weighted
// mean, (2 + 4) / 2 = 3. A result too close to zero is held at 0.01 in size with its sign kept, so
// the scale never collapses to nothing in these cases.
TEST_F(MixerFixture, RelativeScales) {
  struct {
    std::vector<std::pair<float, float>> contributions;
    float fFactor;
  } cases[] = {
      {{{0.25f, 2.0f}}, 1.25f},  // a quarter of a doubling, not a halving
      {{{1.0f, 2.0f}}, 2.0f},    {{{1.0f, 2.0f}, {1.0f, 4.0f}}, 3.0f},
      {{{1.0f, 0.001f}}, 0.01f}, {{{1.0f, -0.001f}}, -0.01f},
  };
  for (const auto& c : cases) {
    state.SetScale(CZVector3(1, 1, 1));
    for (const auto& wx : c.contributions) mixer.AddRelativeScale(CZVector3(wx.second, 1, 1), wx.first);
    mixer.Evaluate();
    EXPECT_FLOAT_EQ(state.GetScale()[0], c.fFactor);
    // The y factor is 1 in every contribution, so that axis must come through each blend
    // unchanged.
    EXPECT_FLOAT_EQ(state.GetScale()[1], 1.0f);
  }
}

// A single rotation is taken to the power of its weight, with the weight capped at 1: weight 2 on
// an angle of 1.0 turns by 1.0, not 2.0. Several are multiplied together and the root by total
// weight is taken, for example (0.4 + 1.0) / 2 = 0.7. All turns share the z axis, so their angles
// simply add and the order of multiplication does not show.
TEST_F(MixerFixture, RelativeOrientations) {
  struct {
    std::vector<std::pair<float, float>> contributions;  // (weight, angle about z)
    float fTurned;
  } cases[] = {
      {{{0.5f, 1.0f}}, 0.5f},
      {{{2.0f, 1.0f}}, 1.0f},
      {{{1.0f, 0.4f}, {1.0f, 1.0f}}, 0.7f},                // square root of the product
      {{{1.0f, 0.3f}, {1.0f, 0.3f}, {1.0f, 0.3f}}, 0.3f},  // three equal ones: that rotation
      {{{0.5f, 1.2f}, {0.5f, 1.2f}}, 1.2f},                // (r^0.5 r^0.5)^(1/1)
  };
  for (const auto& c : cases) {
    // Starting at 0.2 instead of zero shows that the blended turn is applied on top of the current
    // rotation and does not replace it.
    state.SetRotation(RotZ(0.2f));
    for (const auto& wa : c.contributions) mixer.AddRelativeOrientation(RotZ(wa.second), wa.first);
    mixer.Evaluate();
    CZOri r;
    state.GetRotation(r);
    EXPECT_NEAR(AngleZ(r), 0.2f + c.fTurned, 1e-5f);
  }
}

TEST(CZPoseMixerLevelsTest, HigherAbsoluteReplacesRelativeAppliesOnTop) {
  CZFullKS state;
  CZPoseMixer low, high;
  low.Init(&state, 2000);
  high.Init(&state, 5000);
  // Level order: the lower mixer first.
  low.AddPosition(CZVector3(1, 0, 0), 1.0f);
  low.AddOrientation(RotZ(0.3f), 1.0f);
  high.AddPosition(CZVector3(7, 0, 0), 1.0f);
  high.AddRelativeOrientation(RotZ(0.5f), 1.0f);
  // The order decides the result. Evaluated last, the lower mixer would put its absolute position
  // 1 and angle 0.3 over the higher one's work. In this order the position ends at 7 and the angle
  // at 0.3 + 0.5 = 0.8.
  low.Evaluate();
  high.Evaluate();
  EXPECT_EQ(state.GetPosition()[0], 7.0f);
  CZOri r;
  state.GetRotation(r);
  EXPECT_NEAR(AngleZ(r), 0.8f, 1e-5f);
  low.Reset();
  high.Reset();
}

TEST(CZPoseMixerLevelsTest, TopLevelSnapshotKeepsCountersForAnUnchangedPose) {
  CZFullKS state;
  CZPoseMixer low, high;
  low.Init(&state, 2000);
  high.Init(&state, 5000);
  low.OnActivate();
  high.OnActivate();
  // Only the highest active mixer on the state holds the snapshot, since the pose is final only
  // after that mixer has written.
  EXPECT_FALSE(low.HasSnapshot());
  EXPECT_TRUE(high.HasSnapshot());
  // Each frame writes two different positions, x and then x + 1, so the counter moves inside a
  // frame even when the final pose is the same as before.
  auto Frame = [&](float x) {
    low.AddPosition(CZVector3(x, 0, 0), 1.0f);
    high.AddPosition(CZVector3(x + 1, 0, 0), 1.0f);
    low.Evaluate();
    high.Evaluate();
  };
  Frame(1.0f);
  int32_t nCounter = state.GetChangeCounter();
  Frame(1.0f);  // the same pose again: rewritten through the lower level, then restored
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
  // The final position goes from 2 to 3. This is a real change, so the moved counter must survive
  // the comparison with the snapshot.
  Frame(2.0f);
  EXPECT_NE(state.GetChangeCounter(), nCounter);
  // With the top mixer gone, the lower one becomes the last writer and takes over the snapshot.
  high.OnDeactivate();
  EXPECT_TRUE(low.HasSnapshot());
  EXPECT_FALSE(high.HasSnapshot());
  low.Reset();
  high.Reset();
}

// The stream names the state by address, and the manager maps 0x21 back to the object. The level
// read is held within 1 to 999999: -5 and 0 are raised, 2000000 is lowered. The upper limit keeps
// the mixer's priority below the 1000000 of its input 0.
TEST(CZPoseMixerStreamTest, ReferencesAndLevelClamp) {
  CZFakeUniverseMgr mgr;
  CZFullKS state;
  state.SetStreamAddress(0x21);
  mgr.MapAddress(0x21, &state);
  for (int32_t nLevel : {-5, 0, 2000, 2000000}) {
    CZOMemoryStream out;
    out.WriteLong(0x21);
    out.WriteInt32(nLevel);
    std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
    CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
    CZPoseMixer mixer;
    mixer.SetUniverseMgr(&mgr);
    ASSERT_EQ(mixer.ReadReferences(in), kZOk);
    EXPECT_GE(mixer.GetLevel(), 1);
    EXPECT_LE(mixer.GetLevel(), 999999);
    EXPECT_GT(mixer.GetInputPriority(0), mixer.GetPriority());
    EXPECT_EQ(mixer.GetState(), &state);
    mixer.Reset();
  }
  // Truncated: unregistered.
  uint8_t bytes[6] = {0x21, 0, 0, 0, 1, 0};
  // These bytes carry the address but end inside the level. The failure therefore comes after the
  // state has been named, and the mixer must still not be left in its writer list.
  CZIMemoryStream cut(bytes, 6);
  CZPoseMixer mixer;
  mixer.SetUniverseMgr(&mgr);
  EXPECT_EQ(mixer.ReadReferences(cut), kZReadError);
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 0);
}

// The kinematic-state drivers write through the mixer.

namespace {

constexpr int32_t kZTimeParam = 7101;

// A time source set by hand: the test writes m_fTime and the drivers read it through kZTimeParam.
// Other ids go to the base class.
class CZTestTime : public CZDataMap {
  ZDECLARE_CLASS_ID(9902, CZDataMap)
 public:
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override {
    return nParamID == kZTimeParam ? m_fTime : CZDataMap::GetParamFloat(nParamID, nSpace);
  }
  float m_fTime = 0.0f;
};

// The map makes the key and gets it back through AppendKey, so nothing is freed here. The cast
// relies on this map creating CZAnimKey_Vct3 keys. Callers append in rising order of time.
void AddVct3Key(CZKeyedAnimMap_Vct3& map, float t, const CZVector3& v) {
  auto* k = static_cast<CZAnimKey_Vct3*>(map.CreateKey());
  k->SetValueShared(false);
  k->m_fTime = t;
  k->m_vValue = v;
  map.AppendKey(k);
}

}  // namespace

TEST(CZKSAnimDriverTest, ScalePositionAndOrientationDrivers) {
  CZFakeUniverseMgr mgr;
  CZTestTime time;
  CZFullKS state;
  CZPoseMixer mixer;
  mixer.Init(&state, 2000);
  CZKeyedAnimMap_Vct3 scales;
  AddVct3Key(scales, 0, CZVector3(-2, 1, 1));
  AddVct3Key(scales, 1, CZVector3(-2, 1, 1));
  CZKSSclAnimDriver scale;
  scale.SetUniverseMgr(&mgr);
  scale.SetTimeSource(&time, kZTimeParam);
  scale.Bind(&scales, &mixer);
  EXPECT_EQ(scale.GetTargetParamID(), 40400004);
  EXPECT_TRUE(scale.IsKindOf(91));
  // Two steps are needed: the driver only hands its value to the mixer, and the state changes when
  // the mixer is evaluated.
  EXPECT_EQ(scale.Evaluate(), kZOk);
  mixer.Evaluate();
  EXPECT_EQ(state.GetScale()[0], 2.0f);  // absolute: the magnitude

  // Without a reference the flag cannot be turned on.
  scale.SetParamBool(kZParamDriverUseReference, true);
  EXPECT_FALSE(scale.GetUseReference());
  EXPECT_FALSE(scale.IsParamWritable(kZParamDriverUseReference));

  CZFullKS reference;
  reference.SetPosition(CZVector3(10, 0, 0));
  CZKeyedAnimMap_Vct3 positions;
  AddVct3Key(positions, 0, CZVector3(1, 2, 3));
  CZKSPosAnimDriver pos;
  pos.SetUniverseMgr(&mgr);
  pos.SetTimeSource(&time, kZTimeParam);
  pos.Bind(&positions, &mixer);
  // The reference object has to come before the flag, since the flag is refused without one.
  pos.SetReferenceObject(&reference);
  pos.SetUseReference(true);
  EXPECT_EQ(pos.GetNbInputs(), 3);
  pos.SetParamBool(kZParamDriverRelative, true);
  EXPECT_EQ(pos.GetNbInputs(), 4);
  CZEntity* pOut = nullptr;
  int32_t nOut = 0;
  pos.GetOutput(0, &pOut, &nOut);
  EXPECT_EQ(pOut, &mixer);
  EXPECT_EQ(nOut, 40400001);
  // Relative mode is switched off again so that the key counts as an absolute position in the
  // reference's frame: key x 1 plus reference x 10 gives 11.
  pos.SetParamBool(kZParamDriverRelative, false);
  pos.Evaluate();
  mixer.Evaluate();
  EXPECT_EQ(state.GetPosition()[0], 11.0f);

  CZKeyedAnimMap_Ori oris;
  for (float t : {0.0f, 1.0f}) {
    auto* k = static_cast<CZAnimKey_Ori*>(oris.CreateKey());
    k->SetValueShared(false);
    k->m_fTime = t;
    // The angle equals the key time, so the expected angle at any time between the keys is that
    // time itself.
    k->m_pOri->SetEuler(0, 0, t);
    oris.AppendKey(k);
  }
  oris.UpdateAllTangents();
  CZPoseMixer oriMixer;
  oriMixer.Init(&state, 5000);
  CZKSOriAnimDriver ori;
  ori.SetUniverseMgr(&mgr);
  ori.SetTimeSource(&time, kZTimeParam);
  ori.Bind(&oris, &oriMixer);
  // The driver has no priority of its own here; it takes the level of the mixer it is bound to.
  EXPECT_EQ(ori.GetPriority(), 5000);
  // Kind 2 is not kept for orientations: the driver reports kind 1 afterwards.
  ori.SetParamLong(kZParamDriverInterpKind, 0, 2);
  EXPECT_EQ(ori.GetInterpKind(), 1);
  time.m_fTime = 0.5f;
  ori.Evaluate();
  oriMixer.Evaluate();
  CZOri r;
  state.GetRotation(r);
  EXPECT_NEAR(AngleZ(r), 0.5f, 1e-5f);

  // Unresolved: nothing to do.
  CZKSOriAnimDriver lone;
  EXPECT_EQ(lone.Evaluate(), kZNothingToDo);

  // The drivers let go before the mixers they write to. After that, neither the state nor the
  // reference may still list any of them.
  ori.Reset();
  pos.Reset();
  scale.Reset();
  oriMixer.Reset();
  mixer.Reset();
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(reference.GetReaderProcessors().GetCount(), 0);
}

TEST(CZKSAnimDriverTest, StreamRoundTripWithReference) {
  CZFakeUniverseMgr mgr;
  CZFullKS state, reference;
  CZPoseMixer mixer;
  mixer.Init(&state, 2000);
  CZKeyedAnimMap_Vct3 map;
  AddVct3Key(map, 0, CZVector3(1, 1, 1));
  mixer.SetStreamAddress(0x31);
  reference.SetStreamAddress(0x32);
  map.SetStreamAddress(0x33);
  mgr.MapAddress(0x31, &mixer);
  mgr.MapAddress(0x32, &reference);
  mgr.MapAddress(0x33, &map);
  CZKSPosAnimDriver driver;
  driver.SetUniverseMgr(&mgr);
  driver.Bind(&map, &mixer);
  driver.SetReferenceObject(&reference);
  driver.SetUseReference(true);
  CZOMemoryStream out;
  // Data first and then references, in the same order as they are read back below.
  ASSERT_EQ(driver.WriteData(out), kZOk);
  ASSERT_EQ(driver.WriteReferences(out), kZOk);
  std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
  // Tries each shorter length of the stream as well as the full one. Wherever the cut falls, the
  // read must report an error and not accept a half-filled driver.
  for (size_t n = 0; n <= data.size(); ++n) {
    CZIMemoryStream in(data.data(), static_cast<int32_t>(n));
    CZKSPosAnimDriver back;
    back.SetUniverseMgr(&mgr);
    int nResult = back.ReadData(in);
    if (nResult >= 0) nResult = back.ReadReferences(in);
    if (n == data.size()) {
      ASSERT_EQ(nResult, kZOk);
      EXPECT_EQ(back.GetPoseMixer(), &mixer);
      EXPECT_EQ(back.GetReferenceObject(), &reference);
      EXPECT_EQ(back.GetKeyedMap(), &map);
      EXPECT_TRUE(back.GetUseReference());
    } else {
      EXPECT_LT(nResult, 0) << n;
    }
    // Needed after failed reads too, as a driver may have taken some of its references before the
    // stream ran out.
    back.Reset();
  }
  driver.Reset();
  mixer.Reset();
}

// A channel counts as driven only if an enabled writer targets it. The flags start as true to
// prove that the call clears them and does not merely set them.
TEST(CZPoseMixerChannelsTest, DrivenChannelsOfEnabledWriters) {
  CZFullKS state;
  CZPoseMixer mixer;
  mixer.Init(&state, 2000);
  CZKeyedAnimMap_Vct3 map;
  AddVct3Key(map, 0, CZVector3(1, 1, 1));
  CZKSSclAnimDriver scale;
  CZKSPosAnimDriver pos;
  scale.Bind(&map, &mixer);
  pos.Bind(&map, &mixer);
  bool bPos = true, bOri = true, bScale = true;
  mixer.GetDrivenChannels(false, bPos, bOri, bScale);
  EXPECT_FALSE(bPos || bOri || bScale);  // neither is enabled
  scale.SetEnabledFlag(true);
  // The relative scale output is a different channel id from the absolute one, but it must still
  // be reported as scale.
  scale.SetParamBool(kZParamDriverRelative, true);
  mixer.GetDrivenChannels(false, bPos, bOri, bScale);
  EXPECT_FALSE(bPos);
  EXPECT_FALSE(bOri);
  EXPECT_TRUE(bScale);
  pos.SetEnabledFlag(true);
  mixer.GetDrivenChannels(false, bPos, bOri, bScale);
  EXPECT_TRUE(bPos);
  EXPECT_FALSE(bOri);
  scale.Reset();
  pos.Reset();
  mixer.Reset();
}
