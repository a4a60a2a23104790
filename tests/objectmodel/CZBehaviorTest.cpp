// Behaviours: membership of sensors and actions, switching, action trees and
// the stream parts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZBehavior.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZBehaviourTestTypes.h"

namespace {

// Gives each sensor and action a stream address the manager can resolve: 0x00130001 to 0x00130003
// for the sensors, then 0x00130004 and 0x00130005 for the actions. A reading test uses these
// numbers directly, so the order of registration matters.
class CZBehaviorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Behavior.SetUniverseMgr(&m_Mgr);
    int32_t nAddress = 0x00130000;
    for (CZSensor* pSensor : {&m_S1, &m_S2, &m_S3}) {
      pSensor->SetStreamAddress(++nAddress);
      m_Mgr.MapAddress(nAddress, pSensor);
    }
    for (CZAction* pAction : {&m_A1, &m_A2}) {
      pAction->SetStreamAddress(++nAddress);
      m_Mgr.MapAddress(nAddress, pAction);
    }
  }

  CZRecordingUniverseMgr m_Mgr;
  CZRecordingAction m_A1;
  CZRecordingAction m_A2;
  CZRecordingSensor m_S1;
  CZRecordingSensor m_S2;
  CZRecordingSensor m_S3;
  CZBehavior m_Behavior;
};

TEST_F(CZBehaviorTest, ClassAnswers) {
  EXPECT_EQ(m_Behavior.GetClassID(), 11);
  EXPECT_TRUE(m_Behavior.IsKindOf(11) && m_Behavior.IsKindOf(5) && m_Behavior.IsKindOf(4));
  EXPECT_TRUE(m_Behavior.IsBehavior());
  EXPECT_FALSE(m_Behavior.IsSensor() || m_Behavior.IsAction() || m_Behavior.IsProcessor() ||
               m_Behavior.IsObject() || m_Behavior.IsProperty() || m_Behavior.IsDataMap());
  EXPECT_EQ(m_Behavior.GetChunkTag(), 41000);
  EXPECT_EQ(m_Behavior.GetChunkVersion(), 41001);
  EXPECT_EQ(m_Behavior.GetParamType(kZParamBehaviorEnabled), kZValueBool);
  EXPECT_TRUE(m_Behavior.HasPersistentName());
}

TEST_F(CZBehaviorTest, DefaultBehaviourWritesNoName) {
  // Being the default also takes away the persistent name, which a plain behaviour has.
  m_Behavior.InitAsDefault(true);
  EXPECT_TRUE(m_Behavior.IsLoaded());
  EXPECT_TRUE(m_Behavior.IsDefault());
  EXPECT_FALSE(m_Behavior.HasPersistentName());
}

TEST_F(CZBehaviorTest, Membership) {
  // Both sides of a link change together. A sensor knows a single behaviour, while an action keeps
  // a list of them; adding a member twice or removing one that is absent returns false.
  EXPECT_TRUE(m_Behavior.AddSensor(&m_S1));
  EXPECT_FALSE(m_Behavior.AddSensor(&m_S1));
  EXPECT_EQ(m_S1.GetBehavior(), &m_Behavior);
  EXPECT_TRUE(m_Behavior.AddAction(&m_A1));
  EXPECT_FALSE(m_Behavior.AddAction(&m_A1));
  EXPECT_TRUE(m_A1.GetBehaviors().Contains(&m_Behavior));
  EXPECT_TRUE(m_Behavior.RemoveSensor(&m_S1));
  EXPECT_FALSE(m_Behavior.RemoveSensor(&m_S1));
  EXPECT_EQ(m_S1.GetBehavior(), nullptr);
  EXPECT_TRUE(m_Behavior.RemoveAction(&m_A1));
  EXPECT_FALSE(m_Behavior.RemoveAction(&m_A1));
  EXPECT_EQ(m_A1.GetBehaviors().GetCount(), 0);
}

TEST_F(CZBehaviorTest, SwitchingSetsEverySensor) {
  m_Behavior.AddSensor(&m_S1);
  m_Behavior.AddSensor(&m_S2);
  // The behaviour passes its own switch on to its member sensors, both off and on, and leaves
  // other sensors alone.
  m_Behavior.SetParamBool(kZParamBehaviorEnabled, false);
  EXPECT_FALSE(m_Behavior.GetParamBool(kZParamBehaviorEnabled));
  EXPECT_FALSE(m_S1.GetParamBool(kZParamSensorEnabled));
  EXPECT_FALSE(m_S2.GetParamBool(kZParamSensorEnabled));
  EXPECT_TRUE(m_S3.GetParamBool(kZParamSensorEnabled)) << "not a member";
  m_Behavior.SetParamBool(kZParamBehaviorEnabled, true);
  EXPECT_TRUE(m_S1.GetParamBool(kZParamSensorEnabled));
  EXPECT_TRUE(m_S2.GetParamBool(kZParamSensorEnabled));
}

// After a reset neither side refers to the other; a sensor or action that outlives the behaviour
// would otherwise keep a dangling pointer.
TEST_F(CZBehaviorTest, ResetLetsGoOfEveryMember) {
  m_Behavior.AddSensor(&m_S1);
  m_Behavior.AddAction(&m_A1);
  m_Behavior.Reset();
  EXPECT_EQ(m_S1.GetBehavior(), nullptr);
  EXPECT_EQ(m_A1.GetBehaviors().GetCount(), 0);
  EXPECT_EQ(m_Behavior.GetSensors().GetCount(), 0);
  EXPECT_EQ(m_Behavior.GetActions().GetCount(), 0);
}

TEST_F(CZBehaviorTest, ActionTrees) {
  CZTestCompositeAction outer;
  CZTestCompositeAction inner;
  outer.AddSubAction(&m_A1);
  outer.AddSubAction(&inner);
  inner.AddSubAction(&m_A2);
  inner.AddSubAction(&inner);  // a malformed tree must not recurse without end

  EXPECT_TRUE(m_Behavior.AddActionTree(&outer));
  // outer, m_A1, inner and m_A2 are counted once each; inner's link to itself adds no fifth entry.
  EXPECT_EQ(m_Behavior.GetActions().GetCount(), 4);
  EXPECT_TRUE(m_A2.GetBehaviors().Contains(&m_Behavior));
  EXPECT_FALSE(m_Behavior.AddActionTree(&outer)) << "the result is the first action's";

  CZActionPtrFArray top;
  m_Behavior.CollectTopLevelActions(top);
  // Only outer is left, because the other three are sub-actions of a member.
  ASSERT_EQ(top.GetCount(), 1);
  EXPECT_EQ(top.GetAt(0), &outer);

  // Removing a subtree takes out inner and m_A2, and leaves outer and m_A1.
  EXPECT_TRUE(m_Behavior.RemoveActionTree(&inner));
  EXPECT_EQ(m_Behavior.GetActions().GetCount(), 2);
  EXPECT_TRUE(m_Behavior.RemoveActionTree(&outer));
  EXPECT_EQ(m_Behavior.GetActions().GetCount(), 0);
  EXPECT_EQ(m_A1.GetBehaviors().GetCount(), 0);
  inner.Reset();
  outer.Reset();
}

// Stream parts.

std::string Bytes(const CZOMemoryStream& out) {
  return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

TEST_F(CZBehaviorTest, DataPartCarriesBothFlags) {
  m_Behavior.SetParamBool(kZParamBehaviorEnabled, false);
  m_Behavior.InitAsDefault(true);
  CZOMemoryStream out;
  ASSERT_EQ(m_Behavior.WriteData(out), kZOk);
  std::string bytes = Bytes(out);
  ASSERT_EQ(bytes.size(), 2u) << "no name, then the flags";
  // Bit 0 stands for enabled and is clear, bit 1 for default and is set, which gives 2. The flags
  // differ, so swapping them would show.
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x2);
  CZBehavior read;
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 0, 0);
  EXPECT_EQ(read.ReadData(in), kZOk);
  EXPECT_FALSE(read.IsEnabled());
  EXPECT_TRUE(read.IsDefault());
}

// The record is a count and that many sensor addresses, then the same for actions, in words of 4
// bytes. Mode 2 leaves out members whose save flag is off, so the sensor count is 2 without m_S2
// but 3 in mode 0. A count that ignored this filter would make the reader lose its place.
TEST_F(CZBehaviorTest, StreamFilesWriteOnlySavedMembers) {
  for (CZSensor* pSensor : {&m_S1, &m_S2, &m_S3}) m_Behavior.AddSensor(pSensor);
  for (CZAction* pAction : {&m_A1, &m_A2}) m_Behavior.AddAction(pAction);
  m_S2.SetSaveFlag(false);
  for (int32_t nMode : {0, 2}) {
    CZOMemoryStream out;
    out.SetStreamMode(nMode);
    ASSERT_EQ(m_Behavior.WriteReferences(out), kZOk);
    std::string bytes = Bytes(out);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    int32_t nCount = 0;
    in.ReadLong(nCount);
    EXPECT_EQ(nCount, nMode == 2 ? 2 : 3) << "mode " << nMode;
    int32_t nAddress = 0;
    in.ReadLong(nAddress);
    EXPECT_EQ(nAddress, m_S1.GetStreamAddress());
    in.ReadLong(nAddress);
    EXPECT_EQ(nAddress, nMode == 2 ? m_S3.GetStreamAddress() : m_S2.GetStreamAddress());
    // Mode 0 has a third sensor address to step over before the action count.
    if (nMode != 2) in.ReadLong(nAddress);
    in.ReadLong(nCount);
    EXPECT_EQ(nCount, 2);
    // Two action addresses of 4 bytes; nothing may follow them.
    in.Skip(8);
    EXPECT_EQ(in.GetBytesLeft(), 0);
  }
}

TEST_F(CZBehaviorTest, ReferencesRoundTrip) {
  for (CZSensor* pSensor : {&m_S1, &m_S3}) m_Behavior.AddSensor(pSensor);
  m_Behavior.AddAction(&m_A2);
  CZOMemoryStream out;
  ASSERT_EQ(m_Behavior.WriteReferences(out), kZOk);
  std::string bytes = Bytes(out);
  // The first behaviour lets go of its members, so the back links checked below can only come from
  // the reading one.
  m_Behavior.Reset();

  CZBehavior read;
  read.SetUniverseMgr(&m_Mgr);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(read.ReadReferences(in), kZOk);
  ASSERT_EQ(read.GetSensors().GetCount(), 2);
  EXPECT_EQ(read.GetSensors().GetAt(1), &m_S3);
  EXPECT_EQ(m_S1.GetBehavior(), &read);
  ASSERT_EQ(read.GetActions().GetCount(), 1);
  EXPECT_TRUE(m_A2.GetBehaviors().Contains(&read));
  read.Reset();
}

// Members are linked as they are read, and those linked before a failure remain: an unresolved
// second address leaves one sensor. A count is compared with the bytes left before its members are
// read, so 3 with two words left links none.
TEST_F(CZBehaviorTest, ReadingStopsAtTheFirstFailure) {
  struct {
    std::vector<int32_t> m_Words;
    int m_nResult;
    int m_nSensors;
  } cases[] = {
      {{1, 0x00130001, 0}, kZOk, 1},
      {{2, 0x00130001, 0x0013FFFF, 0}, kZReadError, 1},  // unresolved
      {{1, 0x00130004, 0}, kZReadError, 0},              // an action where a sensor belongs
      {{3, 0x00130001, 0x00130002}, kZReadError, 0},     // more than the bytes left
      {{-1}, kZReadError, 0},
      {{1, 0x00130001}, kZReadError, 1},  // the action count is missing
  };
  for (const auto& c : cases) {
    CZOMemoryStream out;
    for (int32_t nWord : c.m_Words) out.WriteLong(nWord);
    std::string bytes = Bytes(out);
    CZBehavior read;
    read.SetUniverseMgr(&m_Mgr);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(read.ReadReferences(in), c.m_nResult);
    EXPECT_EQ(read.GetSensors().GetCount(), c.m_nSensors);
    // Frees m_S1 for the next case, as the sensor outlives this behaviour.
    read.Reset();
  }
}

}  // namespace
