/*
 * Exercises an action that evaluates a shared script tree and writes the converted result into one
 * parameter of a target entity. The fixture joins the action and its script map to a fake universe
 * and gives the target typed starting values. A test hangs a tree on the map, points the action at
 * a parameter through SetScript and calls Start. It then judges the outcome by the parameter's
 * text form, by the target's write counter, or by the lists that link map, entities and action.
 */
#include "CZCustomAction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CZColor.h"
#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZScriptMap.h"
#include "CZVector3.h"
#include "ZDisplayUnits.h"
#include "script/ZScriptTestDescribe.h"
#include "script/ZScriptTestTypes.h"

namespace {

constexpr int32_t kRotation = 10, kFloat = 11, kColor = 12, kSource = 13;

class CZCustomActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Map.SetUniverseMgr(&m_Universe);
    m_Action.SetUniverseMgr(&m_Universe);
    // These starting values also fix the type each parameter holds, which decides what a script
    // result must be converted to. The colour must still read the same after a refused write.
    m_Target.Param(kRotation).SetOriEuler(CZVector3());
    m_Target.Param(kFloat).SetFloat(-1.0f);
    m_Target.Param(kColor).SetColor(CZColor(0.1f, 0.2f, 0.3f, 1.0f));
    m_Source.Param(kSource).SetQuat(CZQuat());
  }
  void TearDown() override {
    // Resetting the action first takes it off the target's writer list and the map's owner list
    // while both objects still exist.
    m_Action.Reset();
    m_Map.Reset();
  }

  CZFakeUniverseMgr m_Universe;
  CZScriptTestEntity m_Target;
  CZScriptTestEntity m_Source;
  CZScriptMap m_Map;
  CZCustomAction m_Action;
};

}  // namespace

TEST_F(CZCustomActionTest, DeliversNinetyToARotationInDisplayUnitsOrNot) {
  m_Map.SetScriptTree(ZTFloat(90.0f));
  m_Action.SetScript(&m_Map, &m_Target, kRotation, 0, kZUnitDegrees);
  m_Action.Start(0.0f);
  EXPECT_EQ(ZTDescribe(m_Target.Param(kRotation)), "o:1.571,0,0");
  // The binding made by SetScript stays in force, so the flag alone decides the outcome: with
  // conversion 90 degrees arrive as 90 * pi / 180 = 1.571, without it the plain 90 arrives.
  m_Map.SetParamBool(kZParamScriptConvertUnits, false);
  m_Action.Start(0.0f);
  EXPECT_EQ(ZTDescribe(m_Target.Param(kRotation)), "o:90,0,0");
  EXPECT_EQ(m_Target.m_nWrites, 2) << "starting twice writes twice";
}

TEST_F(CZCustomActionTest, WritesItsConvertedValueOrNothing) {
  // Text converts by its leading number, so the letters after 12.5 are ignored and do not make the
  // conversion fail.
  m_Map.SetScriptTree(ZTText("12.5abc"));
  m_Action.SetScript(&m_Map, &m_Target, kFloat, 0, 0);
  m_Action.Start(0.0f);
  EXPECT_EQ(ZTDescribe(m_Target.Param(kFloat)), "f:12.5");

  // A quaternion cannot become a colour; a failing script and an unknown parameter write nothing.
  m_Map.SetScriptTree(ZTWorld(&m_Source, kSource));
  m_Action.SetScript(&m_Map, &m_Target, kColor, 0, 0);
  // Counting writes catches what the described value cannot show, such as a write that stores the
  // same colour again.
  const int nWrites = m_Target.m_nWrites;
  m_Action.Start(0.0f);
  m_Map.SetScriptTree(ZTUnbound());
  m_Action.Start(0.0f);
  m_Map.SetScriptTree(ZTFloat(1.0f));
  m_Action.SetScript(&m_Map, &m_Target, 999, 0, 0);
  m_Action.Start(0.0f);
  EXPECT_EQ(m_Target.m_nWrites, nWrites);
  EXPECT_EQ(ZTDescribe(m_Target.Param(kColor)), "c:0.1,0.2,0.3,1");

  // Without a tree it stays valid and does nothing.
  m_Action.SetScript(&m_Map, &m_Target, kFloat, 0, 0);
  m_Map.SetScriptTree(nullptr);
  EXPECT_TRUE(m_Action.IsValid());
  m_Action.Start(0.0f);
  EXPECT_EQ(m_Target.m_nWrites, nWrites);
}

TEST_F(CZCustomActionTest, LinksAsWriterOfTheTargetAndReaderOfTheScriptEntities) {
  m_Source.Param(1).SetFloat(1.0f);
  // Both operands read the same entity, so registering once per leaf would put the action into the
  // reader list twice.
  m_Map.SetScriptTree(ZTOp(kZClassJSAddExpr, 0, ZTWorld(&m_Source, 1), ZTWorld(&m_Source, 1)));
  m_Action.SetScript(&m_Map, &m_Target, kFloat, 0, 0);
  // Find answers an index: 0 means first in the list, a negative value means absent.
  EXPECT_EQ(m_Target.GetWriterActions().Find(&m_Action), 0);
  EXPECT_EQ(m_Source.GetReaderActions().Find(&m_Action), 0);
  EXPECT_EQ(m_Source.GetReaderActions().GetCount(), 1) << "one registration per distinct entity";
  EXPECT_EQ(m_Map.FindOwner(&m_Action), 0);
  EXPECT_TRUE(m_Action.ReferencesParam(&m_Target, kFloat));
  EXPECT_FALSE(m_Action.ReferencesParam(&m_Target, kColor));
  // kZParamAll asks about the entity as a whole, so it matches although the action is bound to a
  // single parameter.
  EXPECT_TRUE(m_Action.ReferencesParam(&m_Target, kZParamAll));

  // A new tree moves the reader links; the target link stays.
  CZScriptTestEntity other;
  // This entity is local and dies before TearDown runs, so its link to the action has to end
  // inside the test.
  other.Param(2).SetFloat(3.0f);
  m_Map.SetScriptTree(ZTWorld(&other, 2));
  EXPECT_LT(m_Source.GetReaderActions().Find(&m_Action), 0);
  EXPECT_EQ(other.GetReaderActions().Find(&m_Action), 0);
  EXPECT_EQ(m_Target.GetWriterActions().Find(&m_Action), 0);

  // Removing a referenced entity drops the shared script.
  m_Action.OnEntityRemoved(&other, 2);
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_LT(other.GetReaderActions().Find(&m_Action), 0);

  m_Action.Reset();
  EXPECT_LT(m_Target.GetWriterActions().Find(&m_Action), 0);
  EXPECT_LT(m_Map.FindOwner(&m_Action), 0);
  EXPECT_FALSE(m_Action.IsValid());
}

TEST_F(CZCustomActionTest, TriggerRulesOfAOneShotAction) {
  // These questions go to an action without script or target, so the answers belong to its kind;
  // even the target count is 1 before one is set.
  EXPECT_EQ(m_Action.GetDefaultStopKind(), kZStopKindNone);
  EXPECT_TRUE(m_Action.IsStopKindAllowed(4));
  EXPECT_FALSE(m_Action.IsStopKindAllowed(1));
  EXPECT_FALSE(m_Action.IsEdgeModeAllowed(2));
  EXPECT_TRUE(m_Action.IsEdgeModeAllowed(3));
  EXPECT_TRUE(m_Action.IsTriggerModeAllowed(1));
  EXPECT_FALSE(m_Action.IsTriggerModeAllowed(2));
  EXPECT_EQ(m_Action.GetTargetCount(), 1);
  EXPECT_EQ(m_Action.GetChunkTag(), 40144);
  EXPECT_TRUE(m_Action.IsKindOf(kZClassAction));
}

TEST_F(CZCustomActionTest, ReferencesRoundTripAndMissingOnesReadAsNone) {
  // References are stored as stream addresses: both objects need one before writing, and the
  // universe must map it back to the object before reading.
  m_Map.SetStreamAddress(0x00030001);
  m_Target.SetStreamAddress(0x00020001);
  m_Universe.MapAddress(0x00030001, &m_Map);
  m_Universe.MapAddress(0x00020001, &m_Target);
  m_Map.SetScriptTree(ZTFloat(90.0f));
  m_Action.SetScript(&m_Map, &m_Target, kRotation, 3, kZUnitDegrees);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(m_Action.WriteReferences(out), 0);
  EXPECT_EQ(out.GetSize(), 17);

  CZCustomAction copy;
  copy.SetUniverseMgr(&m_Universe);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  ASSERT_GE(copy.ReadReferences(in), 0);
  EXPECT_EQ(copy.GetScript(), &m_Map);
  EXPECT_EQ(copy.GetTargetEntity(), &m_Target);
  EXPECT_EQ(copy.GetParamID(), kRotation);
  EXPECT_EQ(copy.GetIndex(), 3);
  EXPECT_EQ(copy.GetUnit(), kZUnitDegrees);
  EXPECT_TRUE(copy.IsValid());
  // The original action is still a writer of the same target, so the copy has to be present but
  // need not come first.
  EXPECT_GE(m_Target.GetWriterActions().Find(&copy), 0);
  // Takes the copy off the target's writer list before the local object goes out of scope.
  copy.Reset();

  // Saved without map and target: reads back with none and is not valid.
  CZCustomAction bare;
  bare.SetUniverseMgr(&m_Universe);
  CZOMemoryStream outBare;
  ASSERT_GE(bare.WriteReferences(outBare), 0);
  CZCustomAction bareCopy;
  bareCopy.SetUniverseMgr(&m_Universe);
  CZIMemoryStream inBare(outBare.GetData(), outBare.GetSize());
  EXPECT_GE(bareCopy.ReadReferences(inBare), 0);
  EXPECT_EQ(bareCopy.GetScript(), nullptr);
  EXPECT_EQ(bareCopy.GetTargetEntity(), nullptr);
  EXPECT_FALSE(bareCopy.IsValid());
  bareCopy.Start(0.0f);

  // Every truncation fails.
  for (int32_t n = 0; n < out.GetSize(); ++n) {
    // With 17 bytes written, lengths 0 to 16 are tried. A fresh action for each length keeps one
    // partial read from influencing the next.
    CZCustomAction cut;
    cut.SetUniverseMgr(&m_Universe);
    CZIMemoryStream inCut(out.GetData(), n);
    EXPECT_LT(cut.ReadReferences(inCut), 0) << n;
    cut.Reset();
  }
}
