// Objects placed by a kinematic state: the placement parameters, the distance
// cache, owner registration, and the state's whole chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"

namespace {

// Compares each component on its own with an absolute tolerance, so a failure names the axis that
// is off.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

// An object linked to one kinematic state, with a box that is off centre. A box centred on the
// origin would keep its centre under any scale or turn and hide mistakes in both.
struct PlacementFixture : ::testing::Test {
  CZFakeUniverseMgr m_Universe;
  CZFullKS m_State;
  CZNullObject m_Object;
  void SetUp() override {
    m_Object.SetUniverseMgr(&m_Universe);
    m_Object.GetOwnBBox().m_Min.Set(-1, -2, 0);
    m_Object.GetOwnBBox().m_Max.Set(3, 2, 4);  // size (4, 4, 4), centre (1, 0, 2)
    m_Object.SetKinematicState(&m_State);
  }
  // Breaks the link while object and state both exist, which takes the object out of the state's
  // owner list.
  void TearDown() override { m_Object.Reset(); }
};

}  // namespace

TEST_F(PlacementFixture, SetKinematicStateRegistersTheOwner) {
  EXPECT_TRUE(m_Object.IsLoaded());
  EXPECT_EQ(m_Object.GetKinematicState(), &m_State);
  // FindOwner gives the index in the owner list, so 0 means the first entry and not failure.
  EXPECT_EQ(m_State.FindOwner(&m_Object), 0);
  // The same state again is no second registration; another one replaces it.
  m_Object.SetKinematicState(&m_State);
  EXPECT_EQ(m_State.GetOwnerCount(), 1);
  CZFullKS other;
  m_Object.SetKinematicState(&other);
  EXPECT_EQ(m_State.GetOwnerCount(), 0);
  EXPECT_EQ(other.FindOwner(&m_Object), 0);
  // The local state dies at the end of this test, before TearDown runs, so the object has to let
  // go of it here.
  m_Object.Reset();
  EXPECT_EQ(other.GetOwnerCount(), 0);
  EXPECT_EQ(m_Object.GetKinematicState(), nullptr);
}

TEST_F(PlacementFixture, PlacementParameters) {
  m_State.SetPosition(CZVector3(10, 0, 0));
  m_State.SetScale(CZVector3(-2, 0.5f, 1));
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), 1.5707964f);  // x goes to y
  m_State.SetRotation(r);
  CZVector3 v;
  // Each size is multiplied by the absolute scale: 4 x 2, 4 x 0.5 and 4 x 1 give (8, 2, 4). The
  // quarter turn does not swap x and y, so the size stays in the object's own axes.
  m_Object.GetParamVct3(30000007, 0, v);
  ExpectNear(v, CZVector3(8, 2, 4), 1e-5f);  // sizes made positive
  // Centre (1, 0, 2): scaled (-2, 0, 2), turned (0, -2, 2), placed (10, -2, 2).
  m_Object.GetParamVct3(30000011, 0, v);
  ExpectNear(v, CZVector3(10, -2, 2), 1e-5f);
  // This is the centre's offset from the state's position: (10, -2, 2) less (10, 0, 0).
  m_Object.GetParamVct3(30000010, 0, v);
  ExpectNear(v, CZVector3(0, -2, 2), 1e-5f);
}

TEST_F(PlacementFixture, DistanceIsCachedOnTheCounters) {
  CZFullKS otherState;
  CZNullObject other;
  other.SetKinematicState(&otherState);
  otherState.SetPosition(CZVector3(3, 4, 0));
  EXPECT_FLOAT_EQ(m_Object.DistanceTo(&other), 5.0f);
  EXPECT_FLOAT_EQ(m_Object.DistanceTo(&other), 5.0f);
  otherState.SetPosition(CZVector3(0, 0, 2));
  EXPECT_FLOAT_EQ(m_Object.DistanceTo(&other), 2.0f);
  // A counter put back to the cached value hides a move: the cache keys on the counters only.
  int32_t nCounter = otherState.GetChangeCounter();
  otherState.SetPosition(CZVector3(0, 0, 7));
  otherState.SetChangeCounters(nCounter, otherState.GetScaleChangeCounter());
  EXPECT_FLOAT_EQ(m_Object.DistanceTo(&other), 2.0f);
  // Moving this object's own state changes the other counter in the key. The distance is computed
  // afresh, and the hidden move shows up as well: 7 - 1 = 6.
  m_State.SetPosition(CZVector3(0, 0, 1));
  EXPECT_FLOAT_EQ(m_Object.DistanceTo(&other), 6.0f);
  CZNullObject unplaced;
  // An object without a state has no position, and -1 cannot be mistaken for a distance.
  EXPECT_EQ(m_Object.DistanceTo(&unplaced), -1.0f);
  other.Reset();
}

TEST_F(PlacementFixture, CloneTakesFlagsAndTheGivenState) {
  m_Object.SetParamBool(30000004, true);
  m_Object.SetParamBool(30000002, false);
  CZFullKS cloneState;
  CZNullObject clone;
  clone.CloneFrom(&m_Object, &cloneState);
  EXPECT_EQ(clone.GetFlags(), m_Object.GetFlags());
  EXPECT_EQ(clone.GetKinematicState(), &cloneState);
  EXPECT_EQ(cloneState.FindOwner(&clone), 0);
  // The clone registers with the state it was given, so the source's state still has its single
  // owner.
  EXPECT_EQ(m_State.GetOwnerCount(), 1);
  clone.Reset();
}

TEST_F(PlacementFixture, ReferencesBindTheState) {
  m_State.SetStreamAddress(0x00010005);
  // The stream carries the address, not the state. The reader asks the universe for the object at
  // that address, so it must be mapped before reading.
  m_Universe.MapAddress(0x00010005, &m_State);
  CZOMemoryStream out;
  ASSERT_EQ(m_Object.WriteReferences(out), kZOk);
  ASSERT_EQ(out.GetSize(), 4);

  CZNullObject read;
  read.SetUniverseMgr(&m_Universe);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(read.ReadReferences(in), kZOk);
  EXPECT_EQ(read.GetKinematicState(), &m_State);
  EXPECT_EQ(m_State.GetOwnerCount(), 2);
  EXPECT_EQ(m_State.GetOwnerAt(1), &read);
  read.Reset();
  EXPECT_EQ(m_State.GetOwnerCount(), 1);
}

TEST(CZFullKSChunkTest, WholeChunkRoundTrip) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, 2, 3));
  state.SetScale(CZVector3(-1, 2, 0.5f));
  state.CreateMotionRecord()->m_Velocity.Set(0, 1, 0);
  // The contents of this second record are not compared, but its bytes must be consumed for the
  // stream to end exactly at zero bytes left.
  state.CreateSecondMotionRecord();
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  out.EnableBlocks(true);
  out.SetOptionFlags(CZPersistContext::kOptionData | CZPersistContext::kOptionReferences);
  ASSERT_EQ(state.Write(out), kZOk);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  in.EnableBlocks(true);
  in.SetOptionFlags(CZPersistContext::kOptionData | CZPersistContext::kOptionReferences);
  uint16_t nTag = 0;
  // The tag in front of the chunk is taken by the caller; Read starts behind it and would be out
  // of step if the tag were still there.
  ASSERT_EQ(in.ReadWord(nTag), kZOk);
  EXPECT_EQ(nTag, 4002);
  CZFullKS read;
  ASSERT_EQ(read.Read(in), kZOk);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_TRUE(read.IsLoaded());
  EXPECT_EQ(read.GetPosition(), CZVector3(1, 2, 3));
  EXPECT_EQ(read.GetScale(), CZVector3(-1, 2, 0.5f));
  ASSERT_NE(read.GetMotionRecord(), nullptr);
  EXPECT_EQ(read.GetMotionRecord()->m_Velocity, CZVector3(0, 1, 0));
}
