/*
 * Checks the lists through which an entity knows its processors, actions and sensors, and the
 * notices it sends them when a parameter or a list element goes away. Receivers are told while
 * address links still hold; afterwards links to a removed parameter are cut and those to later
 * elements move down. The processor tests follow the enabled flag through the manager and the
 * other settings through a stream. The final test covers owner lists of properties and data maps.
 */
#include "CZIOEntity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZObjectModelTestTypes.h"

namespace {

TEST(CZIOEntityTest, ListsKeepOneEntryPerMember) {
  CZTestEntity entity;
  CZTestProcessor p1, p2;
  // Starts at a value that is no index, so the 0 below proves that the position was written.
  int nPos = -7;
  entity.AddReaderProcessor(&p1, &nPos);
  EXPECT_EQ(nPos, 0);
  entity.AddReaderProcessor(&p1);
  EXPECT_EQ(entity.GetReaderProcessors().GetCount(), 1);

  // -1 means the processor was newly added; for one already present the call returns its existing
  // index, as with p2 below.
  EXPECT_EQ(entity.AddWriterProcessor(&p1, &nPos), -1);
  EXPECT_EQ(nPos, 0);
  entity.AddWriterProcessor(&p2);
  EXPECT_EQ(entity.AddWriterProcessor(&p2), 1);
  EXPECT_EQ(entity.GetWriterProcessors().GetCount(), 2);
  // Returns the number of entries left, not the old index, which was 0; -1 means the processor was
  // not in the list.
  EXPECT_EQ(entity.RemoveWriterProcessor(&p1), 1);
  EXPECT_EQ(entity.RemoveWriterProcessor(&p1), -1);

  CZTestSensor sensor;
  CZTestMouseSensor mouse;
  entity.AddSensor(&sensor);
  // A mouse sensor is entered in the general list and in the mouse list, and removing it must
  // clear both.
  entity.AddSensor(&mouse);
  entity.AddSensor(&mouse);
  EXPECT_EQ(entity.GetSensors().GetCount(), 2);
  ASSERT_EQ(entity.GetMouseSensors().GetCount(), 1);
  EXPECT_EQ(entity.GetMouseSensors()[0].m_pPtr, mouse.GetSelf());
  entity.RemoveSensor(&mouse);
  EXPECT_EQ(entity.GetSensors().GetCount(), 1);
  EXPECT_EQ(entity.GetMouseSensors().GetCount(), 0);
}

TEST(CZIOEntityTest, FindProcessorsByClassAndChannel) {
  CZTestEntity entity, other;
  CZTestProcessor wholeOther, param5, whole;
  // Entry 0 reads all of another entity, entry 1 reads parameter 5 of this one, and entry 2 reads
  // all of this one by the wildcard -2. Entry 2 names the other entity first, so the search has to
  // look past its first input.
  wholeOther.m_Inputs = {{&other, -2}};
  param5.m_Inputs = {{&entity, 5}};
  whole.m_Inputs = {{&other, 5}, {&entity, -2}};
  for (CZTestProcessor* p : {&wholeOther, &param5, &whole}) entity.AddReaderProcessor(p);

  // Channel -1 tests the class alone, so entry 0 is found although it does not read this entity.
  EXPECT_EQ(entity.FindReaderProcessor(CZTestProcessor::kClassID, -1, 0), 0);
  EXPECT_EQ(entity.FindReaderProcessor(kZClassProcessor, 5, 0), 1);
  // Parameter 6 is matched only by the wildcard of entry 2.
  EXPECT_EQ(entity.FindReaderProcessor(kZClassProcessor, 6, 0), 2);
  EXPECT_EQ(entity.FindReaderProcessor(kZClassProcessor, 5, 2), 2);
  // Starting at the list size finds nothing and must not read past the end.
  EXPECT_EQ(entity.FindReaderProcessor(kZClassProcessor, 5, 3), -1);
  EXPECT_EQ(entity.FindReaderProcessor(kZClassSensor, -1, 0), -1);

  // Writers are matched by their outputs, so the input set above does not help here.
  param5.m_Outputs = {{&entity, 5}};
  entity.AddWriterProcessor(&param5);
  EXPECT_EQ(entity.GetWriterProcessor(kZClassMixableProcessor, 5), &param5);
  EXPECT_EQ(entity.GetWriterProcessor(kZClassMixableProcessor, 6), nullptr);
}

TEST(CZIOEntityTest, RemovalNoticesReachEveryListBeforeTheLinksAreCut) {
  std::vector<std::string> log;
  CZTestEntity entity;
  CZTestProcessor r1, r2, w1;
  CZTestAction ra, wa;
  CZTestSensor s1, s2;
  r1.m_Tag = "r1", r2.m_Tag = "r2", w1.m_Tag = "w1", ra.m_Tag = "ra", wa.m_Tag = "wa", s1.m_Tag = "s1",
  s2.m_Tag = "s2";
  // All receivers share one log, which makes the order across the different lists visible.
  for (CZTestProcessor* p : {&r1, &r2, &w1}) p->m_pLog = &log;
  ra.m_pLog = wa.m_pLog = s1.m_pLog = s2.m_pLog = &log;
  // r2 and s2 leave their lists when told.
  r2.m_pLeaveReaderOf = &entity;
  s2.m_pLeave = &entity;
  entity.AddReaderProcessor(&r1);
  entity.AddReaderProcessor(&r2);
  entity.AddWriterProcessor(&w1);
  entity.AddReaderAction(&ra);
  entity.AddWriterAction(&wa);
  entity.AddSensor(&s1);
  entity.AddSensor(&s2);

  SZEntityAddr link, elem;
  link.Link(&entity, 30000016, 0);
  elem.Link(&entity, CZTestEntity::kParamList, 3);
  // Lets w1 record whether the link still held when its notice arrived.
  w1.m_pWatch = &link;
  entity.OnParamRemoved(30000016);
  EXPECT_TRUE(w1.m_bWatchLinkedWhenTold);
  // Reader processors come first, then writer processors, reader actions, writer actions and
  // sensors. Each list is walked from its end, so r2 can leave without r1 being skipped. The last
  // field is 1 for a whole parameter and 0 for a single element.
  EXPECT_EQ(log, (std::vector<std::string>{"r2:30000016:0:1", "r1:30000016:0:1", "w1:30000016:0:1",
                                           "ra:30000016:0:1", "wa:30000016:0:1", "s2:30000016:0:1",
                                           "s1:30000016:0:1"}));
  EXPECT_FALSE(link.IsLinked());
  EXPECT_TRUE(elem.IsLinked());
  EXPECT_EQ(entity.GetReaderProcessors().GetCount(), 1);
  EXPECT_EQ(entity.GetSensors().GetCount(), 1);
  EXPECT_EQ(entity.GetEntityAddrCount(), 1);  // the temporary record is gone

  log.clear();
  entity.OnParamElementRemoved(CZTestEntity::kParamList, 2);
  EXPECT_EQ(log,
            (std::vector<std::string>{"r1:777:2:0", "w1:777:2:0", "ra:777:2:0", "wa:777:2:0", "s1:777:2:0"}));
  // Element 2 is gone, so the link to element 3 moves down to 2 and keeps naming the same element.
  EXPECT_EQ(elem.m_nIndex, 2);
  EXPECT_EQ(entity.GetEntityAddrCount(), 1);
  elem.Unlink();
}

TEST(CZIOEntityTest, EveryReceiverLeavingDuringTheWalkIsSafe) {
  CZTestEntity entity;
  // Sized once and never grown, because the entity holds pointers to the elements.
  std::vector<CZTestSensor> sensors(4);
  std::vector<std::string> log;
  for (size_t i = 0; i < sensors.size(); ++i) {
    sensors[i].m_Tag = std::to_string(i);
    sensors[i].m_pLog = &log;
    sensors[i].m_pLeave = &entity;
    entity.AddSensor(&sensors[i]);
  }
  entity.OnParamRemoved(1);
  // A forward walk would fail here: after sensor 0 left, sensor 1 would slide into its place and
  // be missed.
  EXPECT_EQ(log, (std::vector<std::string>{"3:1:0:1", "2:1:0:1", "1:1:0:1", "0:1:0:1"}));
  EXPECT_EQ(entity.GetSensors().GetCount(), 0);
}

TEST(CZProcessorTest, EnablingGoesThroughTheFramework) {
  CZFakeUniverseMgr mgr;
  CZTestProcessor processor;
  processor.SetUniverseMgr(&mgr);
  EXPECT_FALSE(processor.GetParamBool(kZParamProcessorEnabled));
  processor.SetParamBool(kZParamProcessorEnabled, false);
  // The processor is already disabled, so setting false must not call the manager.
  EXPECT_EQ(mgr.m_nDisableCalls, 0);
  processor.SetParamBool(kZParamProcessorEnabled, true);
  EXPECT_EQ(mgr.m_nEnableCalls, 1);
  EXPECT_TRUE(processor.IsEnabled());
  processor.SetParamBool(kZParamProcessorEnabled, true);
  EXPECT_EQ(mgr.m_nEnableCalls, 1);
  processor.SetParamBool(kZParamProcessorEnabled, false);
  EXPECT_EQ(mgr.m_nDisableCalls, 1);
  EXPECT_FALSE(processor.IsEnabled());

  EXPECT_EQ(processor.GetParamType(kZParamProcessorEnabled), 1u);
  EXPECT_EQ(processor.GetParamType(kZParamProcessorGizmoVisible), 1u);
  EXPECT_EQ(processor.GetParamType(kZParamMixWeight), 2u);
  EXPECT_TRUE(processor.IsParamWritable(kZParamProcessorEnabled));
  EXPECT_FALSE(processor.IsParamWritable(kZParamAll));
  // A manipulator's enabled flag cannot be written, though the same parameter was writable just
  // before.
  processor.m_bManipulator = true;
  EXPECT_FALSE(processor.IsParamWritable(kZParamProcessorEnabled));
  EXPECT_TRUE(processor.IsProcessor());
  EXPECT_FALSE(processor.IsObject());
  EXPECT_TRUE(processor.IsKindOf(kZClassMixableProcessor));
  EXPECT_TRUE(processor.IsKindOf(kZClassIOEntity));
  EXPECT_FLOAT_EQ(processor.GetMaxTimeStep(), 3.4028235e38f);
}

TEST(CZProcessorTest, FlagsAndMixWeightTravelInTheDataPart) {
  CZTestProcessor processor;
  processor.SetParamBool(kZParamProcessorGizmoVisible, true);
  processor.SetParamFloat(kZParamMixWeight, 0, -0.25f);
  EXPECT_FLOAT_EQ(processor.GetParamFloat(kZParamMixWeight, 0), -0.25f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  out.SetStreamMode(2);
  ASSERT_EQ(processor.WriteData(out), kZOk);
  // Entity flags, empty name, processor flags (gizmo in bit 1), the weight.
  std::vector<uint8_t> expected{1, 0, 2, 0x00, 0x00, 0x80, 0xBE};
  EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), expected);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  in.SetStreamMode(2);
  CZTestProcessor read;
  ASSERT_EQ(read.ReadData(in), kZOk);
  EXPECT_TRUE(read.IsGizmoVisible());
  EXPECT_FALSE(read.RunsOnlyWhileRunning());
  EXPECT_FLOAT_EQ(read.GetMixWeight(), -0.25f);
}

TEST(CZPropertyTest, OwnerListsIgnoreIndicesOutsideThem) {
  CZTestMaterial material;
  CZTestEntity a, b, c;
  int nPos = -1;
  material.AddOwner(&a, &nPos);
  EXPECT_EQ(nPos, 0);
  material.AddOwner(&b, &nPos);
  EXPECT_EQ(nPos, 1);
  material.InsertOwnerAt(&c, 0);
  // Index 9 is out of range, so nothing is inserted and the order stays c, a, b.
  material.InsertOwnerAt(&c, 9);
  material.SetOwnerAt(-1, &a);
  // An index outside the list removes nothing and returns the unchanged count 3.
  EXPECT_EQ(material.RemoveOwnerAt(5), 3);
  ASSERT_EQ(material.GetOwnerCount(), 3);
  EXPECT_EQ(material.GetOwnerAt(0), &c);
  EXPECT_EQ(material.RemoveOwnerAt(0), 2);
  EXPECT_EQ(material.GetOwnerAt(0), &a);
  EXPECT_TRUE(material.IsProperty());
  EXPECT_FALSE(material.IsDataMap());

  CZTestParticleSystem system;
  system.AddOwner(&a);
  system.SetOwnerAt(0, &b);
  EXPECT_EQ(system.GetOwnerAt(0), &b);
  EXPECT_EQ(system.GetOwnerAt(1), nullptr);
  EXPECT_TRUE(system.IsDataMap());
  EXPECT_TRUE(system.IsKindOf(kZClassDataMap));
}

}  // namespace
