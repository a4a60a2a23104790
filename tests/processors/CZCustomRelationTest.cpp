// The custom relation: results written into parameters or added to mixer
// channels, refused conversions and indexes, display units, the input level
// of what it writes, clock users counted around script changes, removed
// references, and its references part in both stream forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZClock.h"
#include "CZColor.h"
#include "CZCustomRelation.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZQuat.h"
#include "CZScriptMap.h"
#include "ZDisplayUnits.h"
#include "script/ZScriptTestTypes.h"

namespace {

constexpr int32_t kFloat = 11, kColor = 12, kQuat = 13;

// A framework double that counts the clock users it is told of.
class CZClockCountingMgr : public CZFakeUniverseMgr {
 public:
  void CountClockUser(CZProcessor*, bool bAdd) override { m_nClockUsers += bAdd ? 1 : -1; }
  void UpdateProcessorInputs(CZProcessor*) override { ++m_nRebinds; }
  int m_nClockUsers = 0;
  int m_nRebinds = 0;
};

class CZCustomRelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZRegisterCustomRelationOwner();
    m_Map.SetUniverseMgr(&m_Mgr);
    m_Relation.SetUniverseMgr(&m_Mgr);
    m_Clock.SetUniverseMgr(&m_Mgr);
    m_Target.Param(kFloat).SetFloat(-1.0f);
    m_Target.Param(kColor).SetColor(CZColor(0.1f, 0.2f, 0.3f, 1.0f));
    m_Source.Param(kQuat).SetQuat(CZQuat());
    m_Source.Param(kFloat).SetFloat(3.0f);
    m_Mixer.Init(&m_State, 8000);
  }
  void TearDown() override {
    m_Relation.Reset();
    m_Map.Reset();
    m_Mixer.Reset();
  }

  CZClockCountingMgr m_Mgr;
  CZScriptTestEntity m_Target, m_Source;
  CZScriptMap m_Map;
  CZClock m_Clock;
  CZFullKS m_State;
  CZPoseMixer m_Mixer;
  CZCustomRelation m_Relation;
};

}  // namespace

TEST_F(CZCustomRelationTest, MixerChannelsTakeTheConvertedValueAsTheirContribution) {
  m_Map.SetScriptTree(ZTFloat(2.5f));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetMixerTarget(&m_Mixer, kZPoseChannelPosition);
  EXPECT_EQ(m_Relation.GetPriority(), 8000);
  EXPECT_TRUE(m_Relation.IsValid());
  EXPECT_EQ(m_Relation.Evaluate(), kZOk);
  m_Mixer.Evaluate();
  EXPECT_EQ(m_State.GetPosition(), CZVector3(2.5f, 0, 0));
  // A vector to the relative scale channel multiplies the scale.
  m_Map.SetScriptTree(ZTVec3(2, 3, 4));
  m_Relation.SetMixerTarget(&m_Mixer, kZPoseChannelRelScale);
  EXPECT_EQ(m_Relation.Evaluate(), kZOk);
  m_Mixer.Evaluate();
  EXPECT_EQ(m_State.GetScale(), CZVector3(2, 3, 4));
  // Channels outside the six write nothing.
  m_Relation.SetMixerTarget(&m_Mixer, kZPoseChannelAll);
  EXPECT_EQ(m_Relation.Evaluate(), kZNothingToDo);
  EXPECT_TRUE(m_Relation.IsOutput(&m_Mixer, kZParamAll));
  EXPECT_FALSE(m_Relation.IsInput(&m_Mixer, kZParamAll));
}

TEST_F(CZCustomRelationTest, RefusedConversionsIndexesAndFailuresWriteNothing) {
  // A quaternion is no source for a colour.
  m_Map.SetScriptTree(ZTWorld(&m_Source, kQuat));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetEntityTarget(&m_Target, kColor, 0);
  EXPECT_EQ(m_Relation.Evaluate(), kZNothingToDo);
  // An element index the parameter does not have: nothing is written outside it.
  m_Map.SetScriptTree(ZTFloat(4.0f));
  for (int32_t nIndex : {1, -1, 0x7FFFFFFF}) {
    m_Relation.SetEntityTarget(&m_Target, kFloat, nIndex);
    EXPECT_EQ(m_Relation.Evaluate(), kZNothingToDo) << nIndex;
  }
  // A failing script.
  m_Map.SetScriptTree(ZTUnbound());
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  EXPECT_EQ(m_Relation.Evaluate(), kZNothingToDo);
  EXPECT_EQ(m_Target.m_nWrites, 0);
  // Without a target nothing is valid and there is no output.
  CZCustomRelation bare;
  EXPECT_FALSE(bare.IsValid());
  EXPECT_EQ(bare.GetNbOutputs(), 0);
  EXPECT_EQ(bare.Evaluate(), kZNothingToDo);
}

TEST_F(CZCustomRelationTest, DisplayUnitsConvertWhenTheMapSaysSo) {
  m_Map.SetScriptTree(ZTFloat(90.0f));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  m_Relation.SetUnitCode(kZUnitDegrees);
  EXPECT_EQ(m_Relation.Evaluate(), kZOk);
  EXPECT_EQ(m_Target.Param(kFloat).GetFloat(), 1.5707964f);
  m_Map.SetParamBool(kZParamScriptConvertUnits, false);
  EXPECT_EQ(m_Relation.Evaluate(), kZOk);
  EXPECT_EQ(m_Target.Param(kFloat).GetFloat(), 90.0f);
  m_Relation.SetUnitCode(10);
  EXPECT_EQ(m_Relation.GetUnitCode(), 0);
}

TEST_F(CZCustomRelationTest, ReadingWhatItWritesOrdersThatInputFirst) {
  // The mixer channel stands for the state's position.
  m_Map.SetScriptTree(
      ZTOp(kZClassJSAddExpr, 0, ZTWorld(&m_State, kZParamKSPosition), ZTWorld(&m_Source, kFloat)));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetMixerTarget(&m_Mixer, kZPoseChannelRelPosition);
  ASSERT_EQ(m_Relation.GetNbInputs(), 2);
  EXPECT_EQ(m_Relation.GetInputPriority(0), 7999);
  EXPECT_EQ(m_Relation.GetInputPriority(1), 1000000);
  m_Relation.SetMixerTarget(&m_Mixer, kZPoseChannelScale);
  EXPECT_EQ(m_Relation.GetInputPriority(0), 1000000);
  // A parameter target: the same parameter of the same entity.
  m_Map.SetScriptTree(ZTWorld(&m_Target, kFloat));
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  EXPECT_EQ(m_Relation.GetInputPriority(0), 7999);
  m_Relation.SetEntityTarget(&m_Target, kColor, 0);
  EXPECT_EQ(m_Relation.GetInputPriority(0), 1000000);
  // The relation reads what the script reads and writes its target.
  EXPECT_EQ(m_Target.GetReaderProcessors().Find(&m_Relation), 0);
  EXPECT_EQ(m_Target.GetWriterProcessors().Find(&m_Relation), 0);
  EXPECT_LT(m_Source.GetReaderProcessors().Find(&m_Relation), 0);
  m_Relation.Reset();
  EXPECT_LT(m_Target.GetReaderProcessors().Find(&m_Relation), 0);
  EXPECT_LT(m_Target.GetWriterProcessors().Find(&m_Relation), 0);
  EXPECT_LT(m_Map.FindOwner(&m_Relation), 0);
}

TEST_F(CZCustomRelationTest, AClockReadingScriptCountsOneClockUserUntilItIsReplaced) {
  m_Relation.SetScript(&m_Map);
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  m_Map.SetScriptTree(ZTWorld(&m_Clock, kZParamClockTime));
  EXPECT_TRUE(m_Relation.IsTimeDependent());
  EXPECT_EQ(m_Mgr.m_nClockUsers, 1);
  m_Map.SetScriptTree(ZTOp(kZClassJSAddExpr, 0, ZTWorld(&m_Clock, kZParamClockTime), ZTFloat(1)));
  EXPECT_EQ(m_Mgr.m_nClockUsers, 1);
  m_Map.SetScriptTree(ZTFloat(1.0f));
  EXPECT_FALSE(m_Relation.IsTimeDependent());
  EXPECT_EQ(m_Mgr.m_nClockUsers, 0);
  // The whole clock counts too.
  m_Map.SetScriptTree(ZTWorld(&m_Clock, kZParamAll));
  EXPECT_EQ(m_Mgr.m_nClockUsers, 1);
  EXPECT_GE(m_Mgr.m_nRebinds, 4);
}

TEST_F(CZCustomRelationTest, ARemovedReferenceStopsTheRelationForGood) {
  m_Map.SetScriptTree(ZTWorld(&m_Source, kFloat));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  EXPECT_EQ(m_Relation.Evaluate(), kZOk);
  EXPECT_EQ(m_Target.Param(kFloat).GetFloat(), 3.0f);
  // Another parameter going changes nothing.
  m_Relation.RemoveInput(&m_Source, kQuat);
  EXPECT_TRUE(m_Map.HasScript());
  m_Relation.RemoveInput(&m_Source, kFloat);
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_LT(m_Source.GetReaderProcessors().Find(&m_Relation), 0);
  EXPECT_TRUE(m_Relation.IsValid());
  for (int n = 0; n < 3; ++n) EXPECT_EQ(m_Relation.Evaluate(), kZNothingToDo);
}

namespace {

constexpr int32_t kMapAddress = 0x00030001, kMixerAddress = 0x00040001, kTargetAddress = 0x00020001;

}  // namespace

TEST_F(CZCustomRelationTest, ReferencesInBothFormsAndDamagedOnes) {
  m_Mgr.MapAddress(kMapAddress, &m_Map);
  m_Mgr.MapAddress(kMixerAddress, &m_Mixer);
  m_Mgr.MapAddress(kTargetAddress, &m_Target);
  m_Map.SetStreamAddress(kMapAddress);
  m_Mixer.SetStreamAddress(kMixerAddress);
  m_Target.SetStreamAddress(kTargetAddress);
  m_Map.SetScriptTree(ZTWorld(&m_Source, kFloat));
  m_Relation.SetScript(&m_Map);
  m_Relation.SetEntityTarget(&m_Target, kFloat, 0);
  m_Relation.SetUnitCode(kZUnitDegrees);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(m_Relation.WriteReferences(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  ASSERT_EQ(bytes.size(), 4u + 1 + 4 + 4 + 4 + 1);
  EXPECT_EQ(bytes[4], 2);  // has entity
  auto read = [&](CZCustomRelation& r, const std::vector<uint8_t>& b, int16_t nMinor, int16_t nBuild,
                  int16_t nMajor) {
    r.SetUniverseMgr(&m_Mgr);
    CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
    in.SetVersion(nMajor, nMinor, nBuild, 0);
    return r.ReadReferences(in);
  };
  {
    CZCustomRelation back;
    ASSERT_EQ(read(back, bytes, 0, 94, 5), kZOk);
    EXPECT_EQ(back.GetScript(), &m_Map);
    EXPECT_EQ(back.GetOutputEntity(), &m_Target);
    EXPECT_EQ(back.GetOutputParamID(), kFloat);
    EXPECT_EQ(back.GetUnitCode(), kZUnitDegrees);
    EXPECT_EQ(m_Map.FindOwner(&back), 1);
    EXPECT_EQ(back.Evaluate(), kZOk);
    back.Reset();
  }
  // A unit code of 10 or more reads as 0.
  std::vector<uint8_t> unit = bytes;
  unit.back() = 10;
  {
    CZCustomRelation back;
    ASSERT_EQ(read(back, unit, 0, 94, 5), kZOk);
    EXPECT_EQ(back.GetUnitCode(), 0);
    back.Reset();
  }
  // Before 1.5.114 one bool says whether the target is a mixer.
  CZOMemoryStream old;
  old.SetVersion(1, 5, 110, 0);
  old.WriteLong(kMapAddress);
  old.WriteBool(true);
  old.WriteLong(kMixerAddress);
  old.WriteInt32(kZPoseChannelOrientation);
  old.WriteByte(0);
  {
    CZCustomRelation back;
    ASSERT_EQ(read(back, std::vector<uint8_t>(old.GetData(), old.GetData() + old.GetSize()), 5, 110, 1),
              kZOk);
    EXPECT_EQ(back.GetOutputMixer(), &m_Mixer);
    EXPECT_EQ(back.GetOutputEntity(), nullptr);
    EXPECT_EQ(back.GetOutputParamID(), kZPoseChannelOrientation);
    back.Reset();
  }
  // A weight that is not finite is refused.
  CZOMemoryStream data;
  data.SetVersion(5, 0, 94, 0);
  CZCustomRelation source;
  source.SetParamFloat(kZParamMixWeight, 0, std::nanf(""));
  ASSERT_GE(source.WriteData(data), 0);
  {
    CZCustomRelation back;
    CZIMemoryStream in(data.GetData(), data.GetSize());
    in.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(back.ReadData(in), kZReadError);
  }
  // A cut stream fails, and what was read is linked all the same (and let go by Reset).
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZCustomRelation part;
    EXPECT_LT(read(part, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)), 0, 94, 5),
              0)
        << n;
    if (n >= 4) {
      EXPECT_EQ(part.GetScript(), &m_Map);
      EXPECT_GE(m_Source.GetReaderProcessors().Find(&part), 0);
    }
    part.Reset();
    EXPECT_LT(m_Source.GetReaderProcessors().Find(&part), 0);
  }
}
