// Dragging the world's selection: only the selected objects that allow the
// action's channel and mode move, nothing starts without such an object, a
// trigger while running starts over, what goes during a drag leaves it, and
// the reference to the selection is written and read back.
#include "CZManipSelectionAction.h"

#include <memory>
#include <vector>

#include "CZCamera.h"
#include "CZInterfacePersister.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZUpdateScheduler.h"
#include "CZWorldStreamBuilder.h"
#include "IZPoseMixer.h"
#include "ZSelectionFixture.h"

namespace {

// Each test starts with a camera, a selection and an action set to move in translation mode 1. An
// object is thus dragged only if its info lists mode 1; tests for turning change the channel and
// the rotation mode themselves.
class CZManipSelectionActionTest : public CZSelectionFixture {
 protected:
  void SetUp() override {
    // The base comes first: it provides the framework, world and selection that the lines below
    // use.
    CZSelectionFixture::SetUp();
    // A camera 10 units in front of the origin, looking at it.
    m_pCamera = static_cast<CZCamera*>(m_Framework.CreateObject(kZClassCamera));
    ASSERT_NE(m_pCamera, nullptr);
    CZFullKS* pState = NewState(CZVector3(0, 0, 10));
    m_pCamera->InitWithState(pState, true);
    m_pCamera->SetFocusDistance(10.0f);
    m_Framework.AddObject(m_pCamera, 0);
    m_pWorld->AddMember(m_pCamera);
    // Makes the camera the primary one of the recording port, with the port's own size, so pointer
    // positions on the port have a view to refer to.
    m_Framework.GivePrimary(m_pCamera, &m_Port, m_Port.m_nWidth, m_Port.m_nHeight);
    m_pAction = new CZManipSelectionAction();
    m_pAction->SetUniverseMgr(&m_Framework);
    // The framework holds the action from here on. The tests keep a plain pointer and do not
    // delete it.
    m_Framework.AddAction(m_pAction, 0);
    m_pAction->SetSelection(m_pSelection);
    m_pAction->SetManipulatedParam(kZManipChannelPosition);
    m_pAction->SetParamLong(kZParamManipObjTranslationMode, 0, 1);
  }
  void TearDown() override {
    // A drag left running by a test is ended while its objects still exist. The pointer is null
    // when SetUp gave up before creating the action.
    if (m_pAction && m_pAction->IsRunning()) m_pAction->Stop();
    CZSelectionFixture::TearDown();
  }
  // A selected null object at the position allowing those modes.
  CZNullObject* Selected(int32_t nID, const CZVector3& position, std::initializer_list<int32_t> translation,
                         std::initializer_list<int32_t> rotation = {}) {
    CZNullObject* pObject = Null(nID);
    static_cast<CZFullKS*>(pObject->GetKinematicState())->SetPosition(position);
    Info(pObject)->SetModes(translation, rotation);
    m_pSelection->Select(pObject);
    return pObject;
  }
  static CZVector3 PositionOf(CZObject* pObject) {
    return static_cast<CZFullKS*>(pObject->GetKinematicState())->GetPosition();
  }
  // True while the action is registered as a writer of the object. The tests use it to see that a
  // drag took hold of an object and later let go of it.
  bool Writes(CZObject* pObject) const { return pObject->GetWriterActions().Contains(m_pAction); }
  // Looks the manipulator up anew on each call, because it exists just while a drag runs. The
  // answer is null otherwise, which the tests use as the sign that nothing was started.
  IZObjectManipulator* Manipulator() {
    return ZKindCast<IZObjectManipulator>(m_Framework.FindProcessorByClass(kZClassKSManipulator));
  }

  CZRecordingGraphPort m_Port;
  CZCamera* m_pCamera = nullptr;
  CZManipSelectionAction* m_pAction = nullptr;
};

// Mode 1 is wanted. The first object lists it alone, the second lists only 3, and the third lists
// it after 3, so its place in the list must not matter.
TEST_F(CZManipSelectionActionTest, AnObjectWithoutTheMoveModeStaysWhileTheOthersMove) {
  CZNullObject* pFree = Selected(1, CZVector3(-1, 0, 0), {1});
  CZNullObject* pHorizontal = Selected(2, CZVector3(0, 0, 0), {3});
  CZNullObject* pBoth = Selected(3, CZVector3(1, 0, 0), {3, 1});
  // The fixture does not set a pivot kind, so 2 is what the action itself starts with.
  EXPECT_EQ(m_pAction->GetParamLong(kZParamManipObjPivotKind, 0), 2);
  EXPECT_EQ(m_pAction->GetTargetEntity(), m_pSelection);
  // The drag starts from this pointer position; the movement comes from the difference to the
  // later one.
  Pointer(50, 50);
  m_pAction->Start(0.0f);
  ASSERT_TRUE(m_pAction->IsRunning());
  ASSERT_EQ(m_pAction->GetObjectCount(), 2);
  EXPECT_EQ(m_pAction->GetObject(0), pFree);
  // The refused object leaves no gap: the third selected object is the second dragged one.
  EXPECT_EQ(m_pAction->GetObject(1), pBoth);
  EXPECT_TRUE(Writes(pFree) && Writes(pBoth));
  EXPECT_FALSE(Writes(pHorizontal));
  ASSERT_NE(Manipulator(), nullptr);
  EXPECT_EQ(Manipulator()->GetTargetCount(), 2);

  Pointer(70, 40);
  // Moving the pointer alone changes nothing here; the timer steps let the manipulator write the
  // new poses.
  for (int i = 0; i < 2; ++i) m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true);
  EXPECT_GT((PositionOf(pFree) - CZVector3(-1, 0, 0)).Length(), 0.5f);
  EXPECT_GT((PositionOf(pBoth) - CZVector3(1, 0, 0)).Length(), 0.5f);
  EXPECT_EQ(PositionOf(pHorizontal), CZVector3(0, 0, 0));

  m_pAction->Stop();
  EXPECT_FALSE(m_pAction->IsRunning());
  EXPECT_EQ(m_pAction->GetObjectCount(), 0);
  EXPECT_FALSE(Writes(pFree) || Writes(pBoth));
  EXPECT_EQ(Manipulator(), nullptr);
  EXPECT_EQ(PositionOf(pHorizontal), CZVector3(0, 0, 0));
}

TEST_F(CZManipSelectionActionTest, AnEmptyOrRefusingSelectionStartsNoManipulator) {
  struct SZCase {
    const char* szName;
    int32_t nChannel;
    bool bSelect;     // select one object allowing translation mode 3 and rotation mode 2
    bool bSelection;  // the action knows the selection
  };
  // The selected object allows translation mode 3 and rotation mode 2, while the action asks for
  // mode 1 in both. The last two cases fail for other reasons: a channel that is neither position
  // nor orientation, and no selection to ask.
  const SZCase cases[] = {
      {"empty", kZManipChannelPosition, false, true},
      {"move mode refused", kZManipChannelPosition, true, true},
      {"rotation mode refused", kZManipChannelOrientation, true, true},
      {"other channel", 20002001, true, true},
      {"no selection", kZManipChannelPosition, true, false},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.szName);
    // The cases share one fixture, so what an earlier case selected has to go first.
    m_pSelection->UnselectAll();
    CZNullObject* pObject = nullptr;
    if (c.bSelect) pObject = Selected(10, CZVector3(0, 0, 0), {3}, {2});
    m_pAction->SetSelection(c.bSelection ? m_pSelection : nullptr);
    m_pAction->SetManipulatedParam(c.nChannel);
    m_pAction->SetParamLong(kZParamManipObjRotationMode, 0, 1);
    m_pAction->Start(0.0f);
    EXPECT_FALSE(m_pAction->IsRunning());
    EXPECT_EQ(m_pAction->GetObjectCount(), 0);
    EXPECT_EQ(Manipulator(), nullptr);
    if (pObject) {
      EXPECT_FALSE(Writes(pObject));
    }
  }
  // The same object with the rotation mode it allows is turned.
  m_pAction->SetSelection(m_pSelection);
  m_pAction->SetManipulatedParam(kZManipChannelOrientation);
  m_pAction->SetParamLong(kZParamManipObjRotationMode, 0, 2);
  m_pAction->Start(0.0f);
  EXPECT_TRUE(m_pAction->IsRunning());
  EXPECT_EQ(m_pAction->GetObjectCount(), 1);
}

TEST_F(CZManipSelectionActionTest, ATriggerWhileRunningStopsTheDragBeforeANewOne) {
  CZNullObject* pA = Selected(1, CZVector3(-1, 0, 0), {1});
  CZNullObject* pB = Selected(2, CZVector3(1, 0, 0), {1});
  m_pAction->Start(0.0f);
  ASSERT_EQ(m_pAction->GetObjectCount(), 2);
  // The running drag still has both objects when the second trigger comes. If Start merely went on
  // with it, or added to it, the count would remain 2.
  m_pSelection->Unselect(pB);
  m_pAction->Start(0.0f);
  ASSERT_TRUE(m_pAction->IsRunning());
  ASSERT_EQ(m_pAction->GetObjectCount(), 1);
  EXPECT_EQ(m_pAction->GetObject(0), pA);
  // The first drag let go of what the second does not take.
  EXPECT_FALSE(Writes(pB));
  // The manipulator writes through a pose mixer found by its priority. The mixer may be gone or
  // may remain for others; what matters is that the manipulator is no longer one of its writers,
  // or the unselected object would go on moving.
  IZPoseMixer* pMixer =
      CZFullKS::FindPoseMixer(static_cast<CZFullKS*>(pB->GetKinematicState()), Manipulator()->GetPriority());
  EXPECT_TRUE(!pMixer || !pMixer->GetWriterProcessors().Contains(ZKindCast<CZProcessor>(Manipulator())));
  EXPECT_EQ(Manipulator()->GetTargetCount(), 1);
}

TEST_F(CZManipSelectionActionTest, WhatGoesDuringADragLeavesItAndTheActionStays) {
  CZNullObject* pA = Selected(1, CZVector3(-1, 0, 0), {1});
  CZNullObject* pB = Selected(2, CZVector3(1, 0, 0), {1});
  Pointer(50, 50);
  m_pAction->Start(0.0f);
  ASSERT_EQ(m_pAction->GetObjectCount(), 2);
  // A dragged object deleted: the action keeps dragging the other.
  m_Framework.DeleteObject(pB, false);
  // Deletion is deferred, so the object is fully gone only after this call. pB must not be used
  // from here on.
  m_Framework.ProcessDeferredRemovals();
  ASSERT_TRUE(m_pAction->IsRunning());
  ASSERT_EQ(m_pAction->GetObjectCount(), 1);
  EXPECT_EQ(m_pAction->GetObject(0), pA);
  Pointer(70, 40);
  m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true);
  EXPECT_GT((PositionOf(pA) - CZVector3(-1, 0, 0)).Length(), 0.5f);
  // The selection deleted: the action forgets it, is no longer stored, and starts nothing more.
  m_Framework.DeleteObject(m_pSelection, false);
  // The fixture's pointer is cleared so that nothing reaches the deleted selection through it.
  m_pSelection = nullptr;
  EXPECT_EQ(m_pAction->GetSelection(), nullptr);
  EXPECT_EQ(m_pAction->GetTargetEntity(), nullptr);
  EXPECT_FALSE(m_pAction->IsPersistent());
  // Stop still has to release the remaining object, although the selection it came from no longer
  // exists.
  m_pAction->Stop();
  EXPECT_FALSE(Writes(pA));
  m_pAction->Start(0.0f);
  EXPECT_FALSE(m_pAction->IsRunning());
}

// Writes a world with the action from one framework and reads it into a second one. The reference
// has to arrive as the second framework's own selection, not as a pointer carried over.
TEST_F(CZManipSelectionActionTest, TheSelectionReferenceReadsBack) {
  CZSelectionTestFramework source;
  source.Init(nullptr, 0, nullptr);
  source.GetUniverse()->AddWorld(ZKindCast<CZWorld>(source.CreateObject(kZClassWorld)));
  source.AddDefaultInteraction();
  CZManipSelectionAction* pAction = new CZManipSelectionAction();
  pAction->SetUniverseMgr(&source);
  source.AddAction(pAction, 0);
  // The selection info is fetched after the default interaction was added to the source.
  pAction->SetSelection(ZKindCast<CZSelectionInfo>(source.GetSelectionInfo()));
  pAction->SetManipulatedParam(kZManipChannelOrientation);
  pAction->SetParamLong(kZParamManipObjRotationMode, 0, 2);
  ASSERT_TRUE(pAction->IsPersistent());
  CZOMemoryStream stream;
  // Version 5.0.94 is used here and again for the reader; both sides must agree on the layout.
  ZPrepareStreamFile(stream, 5, 0, 94);
  ASSERT_GE(source.GetPersister()->WriteWorld(stream), 0);
  source.Teardown();
  // The bytes are copied from the stream, which does not depend on the source framework, so that
  // framework can be torn down before reading.
  std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());

  CZSelectionTestFramework target;
  target.Init(nullptr, 0, nullptr);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.GetPersister()->ReadWorld(reader.Stream()), 0);
  target.GetPersister()->ClearLoadLists();
  // Nothing may be left over: unread bytes would mean that writer and reader disagree on the
  // length of some part.
  EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
  CZManipSelectionAction* pRead = nullptr;
  CZActionPtrFArray& actions = target.GetUniverse()->GetCurrentWorld()->GetActions();
  // Takes the first action of this class in the world that was read; the loop ends as soon as one
  // is found.
  for (int i = 0; i < actions.GetCount() && !pRead; ++i)
    pRead = ZKindCast<CZManipSelectionAction>(actions.GetAt(i));
  ASSERT_NE(pRead, nullptr);
  ASSERT_NE(target.GetSelectionInfo(), nullptr);
  EXPECT_EQ(pRead->GetSelection(), target.GetSelectionInfo());
  EXPECT_EQ(pRead->GetManipulatedParam(), kZManipChannelOrientation);
  EXPECT_EQ(pRead->GetParamLong(kZParamManipObjRotationMode, 0), 2);
  // The pivot kind was not set before writing, so the value the action starts with must also be
  // there after reading.
  EXPECT_EQ(pRead->GetParamLong(kZParamManipObjPivotKind, 0), 2);
  target.Teardown();
}

}  // namespace
