/*
 * Exercises a sensor that evaluates a script tree as a bool and fires ports for true, false and
 * change. The fixture binds a start counter to each port and lets the tree read one parameter of a
 * test entity. Step drives that path: it stores a number, evaluates the sensor and returns the
 * running totals, so an expectation shows all starts so far, not those of one step. Other tests
 * follow the links between sensor, map and entity when one of them changes or goes away, and when
 * references are streamed.
 */
#include "CZCustomSensor.h"

#include <gtest/gtest.h>

#include <string>

#include "CZAction.h"
#include "CZBehavior.h"
#include "CZBox3D.h"
#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "script/ZScriptTestTypes.h"

namespace {

// Counts its starts; one per port of the sensor.
class CZStartCounter : public CZAction {
  ZDECLARE_CLASS_ID(9401, CZAction)

 public:
  bool IsReservedKind() const override { return false; }
  void Start(float) override { ++m_nStarts; }
  bool IsEdgeModeAllowed(int32_t) override { return true; }
  bool IsStopKindAllowed(int32_t) override { return true; }
  int m_nStarts = 0;
};

class CZCustomSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Map.SetUniverseMgr(&m_Universe);
    m_Sensor.SetUniverseMgr(&m_Universe);
    m_Behavior.AddSensor(&m_Sensor);
    for (CZStartCounter* p : {&m_True, &m_False, &m_Changed}) {
      p->SetUniverseMgr(&m_Universe);
      m_Behavior.AddAction(p);
    }
    // Ports are numbered in the order they are added, and BindAction refers to them by that
    // number. Reordering these calls would make the counters count the wrong events.
    m_Sensor.AddEventPort("OnTrue");
    m_Sensor.AddEventPort("OnFalse");
    m_Sensor.AddEventPort("OnChange");
    ASSERT_NE(m_Sensor.BindAction(&m_True, 0), nullptr);
    ASSERT_NE(m_Sensor.BindAction(&m_False, 1), nullptr);
    ASSERT_NE(m_Sensor.BindAction(&m_Changed, 2), nullptr);
    m_Entity.Param(1).SetLong(0);
    m_Map.SetScriptTree(ZTWorld(&m_Entity, 1));
    // The map already holds its tree here, so this call also registers the sensor with the entity
    // the tree reads.
    m_Sensor.SetScriptMap(&m_Map);
  }
  void TearDown() override {
    m_Sensor.Reset();
    m_Map.Reset();
  }

  // Sets the watched long, evaluates, and answers the starts so far as "true false changed".
  std::string Step(int32_t n) {
    m_Entity.Param(1).SetLong(n);
    m_Sensor.Evaluate();
    return std::to_string(m_True.m_nStarts) + " " + std::to_string(m_False.m_nStarts) + " " +
           std::to_string(m_Changed.m_nStarts);
  }

  CZFakeUniverseMgr m_Universe;
  CZScriptTestEntity m_Entity;
  CZScriptMap m_Map;
  CZStartCounter m_True, m_False, m_Changed;
  CZCustomSensor m_Sensor;
  // Declared last and therefore destroyed first, while the sensor and the counters added to it
  // still exist.
  CZBehavior m_Behavior;
};

}  // namespace

TEST_F(CZCustomSensorTest, FiresWhenItsScriptTurnsTrueAndFalse) {
  EXPECT_EQ(Step(0), "0 1 0");  // the first evaluation reports the state, no change
  EXPECT_EQ(Step(2), "1 1 1");
  // 2 and 3 are different numbers but both true as a bool, and the sensor compares the bool, so
  // nothing fires.
  EXPECT_EQ(Step(3), "1 1 1");
  EXPECT_EQ(Step(0), "1 2 2");
  EXPECT_TRUE(m_Sensor.IsValueValid());
  EXPECT_FALSE(m_Sensor.GetLastValue());
}

TEST_F(CZCustomSensorTest, AFailedEvaluationFiresNothingAndOnlyClearsValid) {
  EXPECT_EQ(Step(1), "1 0 0");
  // A value that is no script value (a box) cannot become a bool.
  m_Entity.Param(1).SetBox(CZBox3D());
  m_Sensor.Evaluate();
  EXPECT_FALSE(m_Sensor.IsValueValid());
  EXPECT_TRUE(m_Sensor.GetLastValue());
  // The new value is compared with the true kept from before the failure. True against true is no
  // change, so the totals stay as they were.
  EXPECT_EQ(Step(1), "1 0 0") << "a failure between two equal values is invisible";
  EXPECT_TRUE(m_Sensor.IsValueValid());
}

TEST_F(CZCustomSensorTest, WatchesTheScriptEntitiesAndStartsOverOnANewTree) {
  EXPECT_EQ(m_Entity.GetSensors().Find(&m_Sensor), 0);
  EXPECT_EQ(m_Sensor.GetWatchedCount(), 1);
  EXPECT_EQ(m_Sensor.GetWatched(0), &m_Entity);
  EXPECT_EQ(m_Map.FindOwner(&m_Sensor), 0);
  EXPECT_EQ(Step(1), "1 0 0");

  CZScriptTestEntity other;
  other.Param(4).SetBool(true);
  m_Map.SetScriptTree(ZTWorld(&other, 4));
  EXPECT_LT(m_Entity.GetSensors().Find(&m_Sensor), 0);
  EXPECT_EQ(other.GetSensors().Find(&m_Sensor), 0);
  // A new tree puts the sensor back to its first evaluation. The true that follows is reported as
  // a state, raising the true count from 1 to 2, and is not compared with the old tree's value.
  EXPECT_TRUE(m_Sensor.IsFirstEvaluation());
  m_Sensor.Evaluate();
  EXPECT_EQ(m_True.m_nStarts, 2) << "the new tree reports its state again";
  EXPECT_EQ(m_Changed.m_nStarts, 0);

  m_Sensor.Reset();
  EXPECT_LT(other.GetSensors().Find(&m_Sensor), 0);
  EXPECT_LT(m_Map.FindOwner(&m_Sensor), 0);
  EXPECT_FALSE(m_Sensor.IsValid());
}

TEST_F(CZCustomSensorTest, AMapResetLeavesTheSensorRegisteredNowhere) {
  ASSERT_EQ(m_Entity.GetSensors().Find(&m_Sensor), 0);
  // TearDown resets the sensor and the map once more after this, so both must accept a Reset when
  // their link is already gone.
  m_Map.Reset();
  EXPECT_LT(m_Entity.GetSensors().Find(&m_Sensor), 0);
  // The map told its owner: the sensor keeps no pointer to a map that may be freed next.
  EXPECT_LT(m_Map.FindOwner(&m_Sensor), 0);
  EXPECT_EQ(m_Sensor.GetScriptMap(), nullptr);
  EXPECT_FALSE(m_Sensor.IsValid());
}

TEST_F(CZCustomSensorTest, RemovingAWatchedElementDropsTheTree) {
  EXPECT_EQ(Step(1), "1 0 0");
  // Only the entity is told of the removal, yet the map has to lose its tree, because the tree
  // reads the parameter concerned.
  m_Entity.OnParamElementRemoved(1, 0);
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_TRUE(m_Sensor.IsValid()) << "a map without a tree counts as resolved";
  // Without a tree there is no value, so the 0 does not count as a turn to false and the totals of
  // the first step remain.
  EXPECT_EQ(Step(0), "1 0 0");
  EXPECT_EQ(m_Sensor.GetTriggerCount(0), 1);

  // An entity removal that the script references drops it too.
  m_Map.SetScriptTree(ZTWorld(&m_Entity, 1));
  // kZParamAll covers the whole entity and so matches the script's use of parameter 1. Once the
  // tree is gone, the same question is answered with no.
  m_Sensor.OnEntityRemoved(&m_Entity, kZParamAll);
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_FALSE(m_Sensor.ReferencesParam(&m_Entity, kZParamAll));
}

TEST_F(CZCustomSensorTest, ReferencesRoundTripAndAMissingMapReadsAsNone) {
  m_Map.SetStreamAddress(0x00030001);
  m_Universe.MapAddress(0x00030001, &m_Map);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(m_Sensor.WriteReferences(out), 0);

  CZCustomSensor copy;
  copy.SetUniverseMgr(&m_Universe);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  ASSERT_GE(copy.ReadReferences(in), 0);
  EXPECT_EQ(copy.GetScriptMap(), &m_Map);
  // Reading the reference restores the full hook-up: the copy owns a share in the map and, through
  // the map's tree, watches the entity. The fixture's sensor is in both lists already, so the
  // position is left open.
  EXPECT_GE(m_Map.FindOwner(&copy), 0);
  EXPECT_GE(m_Entity.GetSensors().Find(&copy), 0);
  EXPECT_TRUE(copy.IsValid());
  copy.Reset();

  CZCustomSensor bare;
  bare.SetUniverseMgr(&m_Universe);
  CZOMemoryStream outBare;
  outBare.SetVersion(5, 0, 94, 0);
  ASSERT_GE(bare.WriteReferences(outBare), 0);
  CZCustomSensor bareCopy;
  bareCopy.SetUniverseMgr(&m_Universe);
  CZIMemoryStream inBare(outBare.GetData(), outBare.GetSize());
  inBare.SetVersion(5, 0, 94, 0);
  EXPECT_GE(bareCopy.ReadReferences(inBare), 0) << "written as -1, read back as none";
  EXPECT_EQ(bareCopy.GetScriptMap(), nullptr);
  EXPECT_FALSE(bareCopy.IsValid());
  bareCopy.Evaluate();  // nothing to evaluate, nothing fires
  EXPECT_FALSE(bareCopy.IsValueValid());
  // The script map of the stream must be one.
  CZIMemoryStream wrongClass(out.GetData(), out.GetSize());
  wrongClass.SetVersion(5, 0, 94, 0);
  // The same bytes now resolve to an object of another class. Unlike a reference stored as none,
  // this is an error, and the sensor must end up without a map.
  m_Universe.MapAddress(0x00030001, &m_Entity);
  CZCustomSensor wrong;
  wrong.SetUniverseMgr(&m_Universe);
  EXPECT_LT(wrong.ReadReferences(wrongClass), 0);
  EXPECT_EQ(wrong.GetScriptMap(), nullptr);
}
