// The default selection written with its world and read back, and the
// selection sensor reached through the framework's own input dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CZInterfacePersister.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZSelectionFixture.h"

namespace {

// Adds a fake host to the fixture, so that picks and band rectangles come from values set by the
// test while the press itself travels through the interaction manager.
class CZSelectionDispatchTest : public CZSelectionFixture {
 protected:
  void StartDispatch() {
    CZInteractionMgr* pInteraction = m_Framework.GetInteractionMgr();
    // The host is set before interactions start, so the manager has it from the first press on.
    pInteraction->SetHost(&m_Host);
    pInteraction->StartUserInteractions();
  }
  void TearDown() override {
    // The host is a member of this class and is destroyed before the framework held by the base
    // class. It is detached first so that no later step can reach it.
    m_Framework.GetInteractionMgr()->SetHost(nullptr);
    CZSelectionFixture::TearDown();
  }
  CZFakeInteractionHost m_Host;
};

TEST_F(CZSelectionDispatchTest, AWorldReadBackHasItsSelectionSensorAndUpdaterBoundToEachOther) {
  // A world of only the default interaction (the fixture's logging actions have no stream form).
  CZSelectionTestFramework source;
  source.Init(nullptr, 0, nullptr);
  source.GetUniverse()->AddWorld(ZKindCast<CZWorld>(source.CreateObject(kZClassWorld)));
  source.AddDefaultInteraction();
  CZOMemoryStream stream;
  // The version numbers given here must be the same as those given to the reader below, because
  // the record layout depends on them.
  ZPrepareStreamFile(stream, 5, 0, 94);
  ASSERT_GE(source.GetPersister()->WriteWorld(stream), 0);
  source.Teardown();
  // The bytes are copied out of the stream, so the second framework loads from data that shares
  // nothing with the first.
  std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());

  CZSelectionTestFramework target;
  target.Init(nullptr, 0, nullptr);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.GetPersister()->ReadWorld(reader.Stream()), 0);
  target.GetPersister()->ClearLoadLists();
  // Nothing left over means that the reading side consumed exactly what the writing side produced.
  EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
  CZSelectionInfo* pSelection = ZKindCast<CZSelectionInfo>(target.GetSelectionInfo());
  ASSERT_NE(pSelection, nullptr);
  CZSelectionSensor* pSensor = ZKindCast<CZSelectionSensor>(target.GetInteractionMgr()->GetSelectionSensor());
  ASSERT_NE(pSensor, nullptr);
  EXPECT_EQ(pSensor->GetSelection(), pSelection);
  EXPECT_TRUE(pSensor->IsRubberBand());
  EXPECT_EQ(pSensor->GetEventPortCount(), 2);
  auto* pUpdater =
      ZKindCast<CZSelectionBBoxUpdater>(target.FindProcessorByClass(kZClassSelectionBBoxUpdater));
  ASSERT_NE(pUpdater, nullptr);
  EXPECT_EQ(pUpdater->GetSelection(), pSelection);
  // The updater is in both lists of the selection: as a writer for the box, as a reader for the
  // selected objects.
  EXPECT_TRUE(pSelection->GetWriterProcessors().Contains(pUpdater));
  EXPECT_TRUE(pSelection->GetReaderProcessors().Contains(pUpdater));
  // A second default interaction is not made beside the loaded one.
  target.AddDefaultInteraction();
  EXPECT_EQ(target.GetSelectionInfo(), pSelection);
  target.Teardown();
}

TEST_F(CZSelectionDispatchTest, APressOnASelectableObjectSelectsItThroughTheDispatch) {
  StartDispatch();
  CZCompositeObject* pGroup = Group(2);
  CZNullObject* pPart = Null(-1, pGroup);
  // The host reports the part, which has no ID of its own (-1). The selection climbs to its
  // parent, so the group's ID 2 is what ends up selected.
  m_Host.m_pPicked = pPart;
  EXPECT_TRUE(m_Framework.GetInteractionMgr()->OnButton(0, true));
  EXPECT_EQ(Selected(), "2");
  EXPECT_EQ(Fired(), "changed");
  EXPECT_GT(m_Host.m_nRedraws, 0);
  m_Framework.GetInteractionMgr()->OnButton(0, false);
  // A disabled sensor is not offered the press.
  m_pSensor->SetParamBool(kZParamSensorEnabled, false);
  m_Host.m_pPicked = nullptr;
  EXPECT_FALSE(m_Framework.GetInteractionMgr()->OnButton(0, true));
  EXPECT_EQ(Selected(), "2");
}

TEST_F(CZSelectionDispatchTest, ABandDragPicksItsRectangleAtTheRelease) {
  StartDispatch();
  CZNullObject* pA = Null(4);
  CZNullObject* pB = Null(5);
  m_Host.m_pPicked = nullptr;
  Pointer(10, 20);
  ASSERT_TRUE(m_Framework.GetInteractionMgr()->OnButton(0, true));
  EXPECT_TRUE(m_pSensor->IsDragging());
  EXPECT_TRUE(m_Host.m_bSelectionDragging);
  Pointer(30, 60);
  // Filled in after the press, so the objects can only have been fetched at the release. The
  // selection keeps the host's order, 5 before 4.
  m_Host.m_InRect = {pB, pA};
  EXPECT_TRUE(m_Framework.GetInteractionMgr()->OnButton(0, false));
  // From (10, 20) to (30, 60) the midpoint is (20, 40) and the extent is also 20 by 40, so both
  // halves of the vector hold the same pair.
  EXPECT_EQ(m_Host.m_BandRect, (std::vector<int32_t>{20, 40, 20, 40}));
  EXPECT_EQ(Selected(), "5 4");
  EXPECT_FALSE(m_pSensor->IsDragging());
  EXPECT_FALSE(m_Host.m_bSelectionDragging);
}

}  // namespace
