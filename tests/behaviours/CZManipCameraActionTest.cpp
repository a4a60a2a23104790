// The manipulate-camera action on a real framework: the kinds it knows, the
// cameras it leaves alone, the exclusive level switches, the life of the
// controller and of the mixer it writes (through the scheduler's manipulation
// step), deletions during a drag, and the stream form.
#include "CZManipCameraAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "CZCamera.h"
#include "CZCameraTestFramework.h"
#include "CZEntityFactory.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZCameraController.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// Each test starts from one world with one camera at (0, 0, 10) and one action under test. The
// camera is made the primary one on a recording port, so an action started without further setup
// has something to manipulate. The helpers scan the processor list of the world instead of asking
// the action, so a controller or mixer left behind shows up even when the action has already
// forgotten it.
class CZManipCameraActionTest : public testing::Test {
 protected:
  // The classes are registered first because the world, camera and state are then created through
  // the framework by class id. A failed ASSERT here leaves the function at once, and the test
  // framework then skips the test body, so the tests need not check these pointers again.
  void SetUp() override {
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(m_pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
    m_pCamera = static_cast<CZCamera*>(m_Framework.CreateObject(kZClassCamera));
    m_pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    ASSERT_NE(m_pCamera, nullptr);
    ASSERT_NE(m_pState, nullptr);
    m_pState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    m_Framework.AddProperty(m_pState, 0);
    m_pCamera->InitWithState(m_pState, true);
    m_pCamera->SetFocusDistance(10.0f);
    m_Framework.AddObject(m_pCamera, 0);
    m_pWorld->AddMember(m_pCamera);
    m_Framework.GivePrimary(m_pCamera, &m_Port, m_Port.m_nWidth, m_Port.m_nHeight);
    m_pAction = new CZManipCameraAction();
    m_pAction->SetUniverseMgr(&m_Framework);
    m_Framework.AddAction(m_pAction, 0);
  }

  // Places the cursor and does nothing else. The camera reacts at the next Tick, so a drag in
  // these tests is Pointer, Start, Pointer, Tick, with the first Pointer giving the position the
  // drag is measured from.
  void Pointer(int32_t nX, int32_t nY) { m_Framework.GetCursorState()->SetPosition(nX, nY, nullptr); }
  void Tick() { m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true); }
  // The camera controllers and the pose mixers in the world.
  int CountControllers() const {
    int n = 0;
    const CZProcessorPtrFArray& processors = m_pWorld->GetProcessors();
    for (int i = 0; i < processors.GetCount(); ++i) {
      CZProcessor* p = processors.GetAt(i);
      // The three checks are joined with ||, which gives 0 or 1, so one processor adds at most one
      // to the count.
      n += p->IsKindOf(kZClassOrbitCamera) || p->IsKindOf(kZClassPanCamera) || p->IsKindOf(kZClassZoomCamera);
    }
    return n;
  }
  // Every mixer of the world is the camera's here.
  int CountMixers() const {
    int n = 0;
    const CZProcessorPtrFArray& processors = m_pWorld->GetProcessors();
    for (int i = 0; i < processors.GetCount(); ++i) n += processors.GetAt(i)->IsKindOf(kZClassPoseMixer);
    return n;
  }

  CZCameraTestFramework m_Framework;
  CZRecordingGraphPort m_Port;
  // These are plain pointers that the fixture never deletes. A test that deletes one of the
  // objects has to clear its pointer too, as DeletionsDuringADrag does.
  CZWorld* m_pWorld = nullptr;               // the universe's
  CZCamera* m_pCamera = nullptr;             // the world's
  CZFullKS* m_pState = nullptr;              // the world's
  CZManipCameraAction* m_pAction = nullptr;  // the world's
};

// One action goes through the whole table, so each start also depends on the previous Stop having
// cleaned up. Kind 3 lies between valid kinds and still makes nothing, so the check cannot be a
// plain range test.
TEST_F(CZManipCameraActionTest, OnlyPanZoomAndOrbitMakeAController) {
  struct {
    int32_t nKind;
    int32_t nClass;  // 0: none
  } const cases[] = {{0, 0},
                     {3, 0},
                     {5, 0},
                     {255, 0},
                     {-1, 0},
                     {1, kZClassPanCamera},
                     {2, kZClassZoomCamera},
                     {4, kZClassOrbitCamera}};
  for (const auto& c : cases) {
    m_pAction->SetKind(c.nKind);
    m_pAction->Start(0.0f);
    if (c.nClass == 0) {
      EXPECT_EQ(m_pAction->GetController(), nullptr) << c.nKind;
      EXPECT_FALSE(m_pAction->IsRunning());
      EXPECT_EQ(CountMixers(), 0) << c.nKind;
    } else {
      ASSERT_NE(m_pAction->GetController(), nullptr) << c.nKind;
      EXPECT_EQ(m_pAction->GetController()->GetClassID(), c.nClass);
      EXPECT_TRUE(m_pAction->GetController()->IsEnabled());
      EXPECT_EQ(m_pAction->GetCamera(), m_pCamera);
      EXPECT_EQ(CountControllers(), 1);
      EXPECT_EQ(CountMixers(), 1);
    }
    // Stop also runs after a start that made nothing, and must then leave the counts at zero.
    m_pAction->Stop();
    EXPECT_EQ(m_pAction->GetController(), nullptr);
    EXPECT_EQ(CountControllers(), 0);
    EXPECT_EQ(CountMixers(), 0);
  }
  // This is a running total, unlike CountMixers, which sees what exists now. Kinds 1, 2 and 4 make
  // one mixer each, which gives 3, so a refused start did not make one and throw it away again.
  EXPECT_EQ(m_Framework.m_nMixersMade, 3);
}

TEST_F(CZManipCameraActionTest, ACameraOutsideAnyWorldOrNoCameraIsNotManipulated) {
  m_pAction->SetKind(4);
  for (int32_t nWorld : {4093, 4094, 4095}) {
    m_pCamera->SetWorldIndex(nWorld);
    m_pAction->Start(0.0f);
    EXPECT_EQ(m_pAction->GetController(), nullptr) << nWorld;
    EXPECT_EQ(m_pAction->GetCamera(), nullptr);
  }
  // Back to a usable world index, so that the next refusal can come only from the missing primary
  // camera.
  m_pCamera->SetWorldIndex(0);
  m_Framework.GivePrimary(nullptr, &m_Port, 100, 100);
  m_pAction->Start(0.0f);
  EXPECT_EQ(m_pAction->GetController(), nullptr);
  m_pAction->Stop();
  EXPECT_EQ(m_Framework.m_nMixersMade, 0);
  EXPECT_EQ(CountControllers(), 0);
}

// Setting a switch to true clears the other one, while setting it to false touches just itself.
// The steps build on each other: after the third the first switch is on, so turning the second off
// in the fourth changes nothing, and the last step likewise leaves the second on.
TEST_F(CZManipCameraActionTest, TheLevelSwitchesExcludeEachOtherAndRaiseTheLevel) {
  struct {
    int32_t nParam;
    bool bValue;
    bool bFirst, bSecond;
  } const steps[] = {
      {kZParamManipCamFirstLevel, true, true, false},   {kZParamManipCamSecondLevel, true, false, true},
      {kZParamManipCamFirstLevel, true, true, false},   {kZParamManipCamSecondLevel, false, true, false},
      {kZParamManipCamFirstLevel, false, false, false}, {kZParamManipCamSecondLevel, true, false, true},
      {kZParamManipCamFirstLevel, false, false, true},
  };
  for (const auto& s : steps) {
    m_pAction->SetParamBool(s.nParam, s.bValue);
    EXPECT_EQ(m_pAction->GetParamBool(kZParamManipCamFirstLevel), s.bFirst);
    EXPECT_EQ(m_pAction->GetParamBool(kZParamManipCamSecondLevel), s.bSecond);
  }
  // Without a switch the level is 1000. Either switch raises it to 5000 for kind 4, but to 2000
  // for kinds 1 and 2.
  struct {
    int32_t nKind;
    bool bFirst, bSecond;
    int nLevel;
  } const levels[] = {{4, false, false, 1000}, {4, true, false, 5000}, {4, false, true, 5000},
                      {1, false, false, 1000}, {1, true, false, 2000}, {2, false, true, 2000}};
  for (const auto& l : levels) {
    m_pAction->SetKind(l.nKind);
    // Both switches are written for each row, so nothing carries over from the row before. The
    // order does not matter because no row has both set.
    m_pAction->SetParamBool(kZParamManipCamFirstLevel, l.bFirst);
    m_pAction->SetParamBool(kZParamManipCamSecondLevel, l.bSecond);
    m_pAction->Start(0.0f);
    ASSERT_NE(m_pAction->GetController(), nullptr);
    EXPECT_EQ(m_pAction->GetController()->GetPriority(), l.nLevel);
    // The mixer is looked up on the camera state by level, so it has to sit at the same level as
    // the controller that writes it.
    EXPECT_NE(CZFullKS::FindPoseMixer(m_pState, l.nLevel), nullptr) << l.nLevel;
    m_pAction->Stop();
  }
}

TEST_F(CZManipCameraActionTest, ParametersAndDefaults) {
  EXPECT_EQ(m_pAction->GetClassID(), 186);
  EXPECT_TRUE(m_pAction->IsKindOf(173));
  EXPECT_EQ(m_pAction->GetChunkTag(), 40114);
  EXPECT_EQ(m_pAction->GetChunkVersion(), 40115);
  EXPECT_EQ(m_pAction->GetParamType(kZParamManipCamOrbitMode), 3u);
  EXPECT_EQ(m_pAction->GetParamType(kZParamManipCamPanMode), 3u);
  EXPECT_EQ(m_pAction->GetParamType(kZParamManipCamFirstLevel), 1u);
  EXPECT_EQ(m_pAction->GetParamType(kZParamManipCamSecondLevel), 1u);
  EXPECT_EQ(m_pAction->GetParamType(kZParamManipCamWeight), 2u);
  EXPECT_EQ(m_pAction->GetParamLong(kZParamManipCamOrbitMode, 0), 12);
  EXPECT_EQ(m_pAction->GetParamLong(kZParamManipCamPanMode, 0), 1);
  EXPECT_EQ(m_pAction->GetParamFloat(kZParamManipCamWeight, 0), 1.0f);
  for (int32_t nMode : {2, 0, 2, 4}) EXPECT_EQ(m_pAction->IsEdgeModeAllowed(nMode), nMode == 2) << nMode;
  for (int32_t nKind : {1, 2, 3, 4}) EXPECT_EQ(m_pAction->IsStopKindAllowed(nKind), nKind == 2) << nKind;
  // The default edge mode and the default stop kind are both values that the checks above accept.
  EXPECT_EQ(m_pAction->GetDefaultEdgeMode(), 2);
  EXPECT_EQ(m_pAction->GetDefaultStartKind(), 1);
  EXPECT_EQ(m_pAction->GetDefaultStopKind(), 2);
  // Stored unchanged, without range checks; a weight that is not a number is ignored.
  m_pAction->SetParamLong(kZParamManipCamOrbitMode, 0, 1000);
  m_pAction->SetParamLong(kZParamManipCamPanMode, 0, -7);
  m_pAction->SetParamFloat(kZParamManipCamWeight, 0, 0.25f);
  // Written after 0.25 so that the two outcomes differ: an ignored value leaves 0.25, a reset
  // would show the default 1.0.
  m_pAction->SetParamFloat(kZParamManipCamWeight, 0, std::nanf(""));
  EXPECT_EQ(m_pAction->GetParamLong(kZParamManipCamOrbitMode, 0), 1000);
  EXPECT_EQ(m_pAction->GetParamLong(kZParamManipCamPanMode, 0), -7);
  EXPECT_EQ(m_pAction->GetParamFloat(kZParamManipCamWeight, 0), 0.25f);
  // The weight and the mode reach the controller.
  m_pAction->SetKind(1);
  m_pAction->Start(0.0f);
  ASSERT_NE(m_pAction->GetController(), nullptr);
  EXPECT_EQ(m_pAction->GetController()->GetMixWeight(), 0.25f);
  m_pAction->Stop();
  // The value 1 stands at indexes 1 and 3, and the first is returned. The 9 at index 2 is not
  // found when the count is 2, and a null table gives -1 even with a count of 4.
  const int32_t table[] = {4, 1, 9, 1};
  EXPECT_EQ(ZFindIntIndex(1, table, 4), 1);
  EXPECT_EQ(ZFindIntIndex(9, table, 4), 2);
  EXPECT_EQ(ZFindIntIndex(7, table, 4), -1);
  EXPECT_EQ(ZFindIntIndex(9, table, 2), -1);
  EXPECT_EQ(ZFindIntIndex(4, nullptr, 4), -1);
}

TEST_F(CZManipCameraActionTest, AfterStopTheCameraKeepsItsPlacementAndNothingIsLeftOnIt) {
  m_pAction->SetKind(4);
  m_pAction->SetParamLong(kZParamManipCamOrbitMode, 0, 10);
  Pointer(50, 50);
  m_pAction->Start(0.0f);
  ASSERT_TRUE(m_pAction->IsRunning());
  Pointer(70, 50);
  Tick();
  // The pose is taken before Stop and compared after it, so a jump back caused by removing the
  // mixer would be noticed.
  const CZVector3 moved = m_pState->GetPosition();
  EXPECT_LT(moved[0], -1.0f);
  CZOri turned;
  m_pState->GetRotation(turned);
  m_pAction->Stop();
  EXPECT_FALSE(m_pAction->IsRunning());
  EXPECT_EQ(m_pAction->GetCamera(), nullptr);
  // The cursor moves again after Stop. A controller still alive would turn this into another
  // camera movement at the next Tick.
  Pointer(20, 80);
  Tick();
  EXPECT_TRUE(m_pState->GetPosition() == moved);
  CZOri after;
  m_pState->GetRotation(after);
  for (int i = 0; i < 3; ++i) {
    CZVector3 a, b;
    after.GetAxis(i, a);
    turned.GetAxis(i, b);
    EXPECT_TRUE(a.IsNearlyEqual(b, 1e-6f)) << i;
  }
  // Without a real turn the axis comparison above would pass for a camera that never rotated.
  EXPECT_GT(turned.GetAngle(), 0.2f);
  EXPECT_EQ(CountControllers(), 0);
  EXPECT_EQ(CountMixers(), 0);
  EXPECT_EQ(m_pCamera->GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(m_pCamera->GetWriterActions().GetCount(), 0);
}

TEST_F(CZManipCameraActionTest, AStartDuringAManipulationEndsItFirst) {
  m_pAction->SetKind(2);
  m_pAction->Start(0.0f);
  IZCameraController* pFirst = m_pAction->GetController();
  ASSERT_NE(pFirst, nullptr);
  m_pAction->Start(0.0f);
  // The new controller is not compared with pFirst, since it may be given the address of the freed
  // one. The counts of one below show that the first is gone.
  EXPECT_NE(m_pAction->GetController(), nullptr);
  EXPECT_EQ(CountControllers(), 1);
  EXPECT_EQ(CountMixers(), 1);
  EXPECT_EQ(m_pCamera->GetWriterProcessors().GetCount(), 1);
  m_pAction->Stop();
  EXPECT_EQ(CountControllers(), 0);
  EXPECT_EQ(CountMixers(), 0);
}

TEST_F(CZManipCameraActionTest, ModesTheControllersDoNotKnowMoveNothing) {
  for (int32_t nKind : {4, 1}) {
    m_pAction->SetKind(nKind);
    m_pAction->SetParamLong(nKind == 4 ? kZParamManipCamOrbitMode : kZParamManipCamPanMode, 0, 17);
    Pointer(50, 50);
    m_pAction->Start(0.0f);
    // A running action proves that a controller exists, so the unchanged position below comes from
    // the unknown mode and not from a refused start.
    ASSERT_TRUE(m_pAction->IsRunning());
    Pointer(80, 20);
    Tick();
    Tick();
    EXPECT_TRUE(m_pState->GetPosition() == CZVector3(0, 0, 10)) << nKind;
    m_pAction->Stop();
  }
}

// Whatever goes during a drag, the controller goes with it and nothing dangles.
TEST_F(CZManipCameraActionTest, DeletionsDuringADrag) {
  enum { kMixer, kAction, kCamera };
  // The order matters. The camera goes last because nothing replaces it, while a deleted action is
  // made anew at the end of its round and a new mixer comes with the next Start.
  for (int nWhat : {kMixer, kAction, kCamera}) {
    m_pAction->SetKind(2);
    Pointer(50, 50);
    m_pAction->Start(0.0f);
    ASSERT_TRUE(m_pAction->IsRunning());
    Pointer(50, 40);
    Tick();
    // Kind 2 with neither switch set works at level 1000, so its mixer is found there.
    IZPoseMixer* pMixer = CZFullKS::FindPoseMixer(m_pState, 1000);
    ASSERT_NE(pMixer, nullptr);
    if (nWhat == kMixer) {
      m_Framework.DeleteProcessor(pMixer);
      EXPECT_FALSE(m_pAction->IsRunning());
    } else if (nWhat == kAction) {
      m_Framework.DeleteAction(m_pAction);
      m_pAction = nullptr;
    } else {
      // Its state goes with it.
      m_Framework.DeleteObject(m_pCamera, false);
      m_pCamera = nullptr;
      m_pState = nullptr;
      EXPECT_FALSE(m_pAction->IsRunning());
      // The framework is told that there is no primary camera before the next Tick, as the old one
      // has just been deleted.
      m_Framework.GivePrimary(nullptr, &m_Port, 100, 100);
    }
    EXPECT_EQ(CountControllers(), 0) << nWhat;
    EXPECT_EQ(CountMixers(), 0) << nWhat;
    // A scheduler step after the deletion would run into anything still registered for the deleted
    // objects. The Stop that follows must also cope with a manipulation that has already ended.
    Tick();
    if (m_pAction) m_pAction->Stop();
    if (!m_pAction) {
      m_pAction = new CZManipCameraAction();
      m_pAction->SetUniverseMgr(&m_Framework);
      m_Framework.AddAction(m_pAction, 0);
    }
  }
}

// ---- Stream ----

std::vector<uint8_t> WriteAction(CZManipCameraAction& action) {
  CZOMemoryStream out;
  // These three numbers must match the ones ReadAction gives its reader.
  ZPrepareStreamFile(out, 5, 0, 94);
  // An ASSERT would not compile here, because it returns without a value and this function returns
  // the bytes.
  EXPECT_GE(action.WriteData(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Returns the raw result of ReadData so that callers can test for failure. The optional pLeft
// receives the number of unread bytes, where 0 means the record was consumed to its end.
int ReadAction(CZManipCameraAction& action, const std::vector<uint8_t>& bytes, int64_t* pLeft = nullptr) {
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  const int nResult = action.ReadData(reader.Stream());
  if (pLeft) *pLeft = reader.Stream().GetBytesLeft();
  return nResult;
}

TEST_F(CZManipCameraActionTest, TheStreamFormRoundTripsAndRefusesBadInput) {
  CZManipCameraAction source;
  source.SetKind(4);
  source.SetOrbitPivotFlag(true);
  source.SetParamLong(kZParamManipCamPanMode, 0, 5);
  // The mode takes one byte in the stream. 200 fits but is above 127, so reading it back as 200
  // also shows that the byte is not taken as signed.
  source.SetParamLong(kZParamManipCamOrbitMode, 0, 200);
  source.SetParamBool(kZParamManipCamSecondLevel, true);
  source.SetParamFloat(kZParamManipCamWeight, 0, 0.75f);
  const std::vector<uint8_t> bytes = WriteAction(source);
  // The own part: four bytes and the weight.
  const std::vector<uint8_t> base = WriteAction(*std::make_unique<CZManipCameraAction>());
  ASSERT_EQ(bytes.size(), base.size());
  // The own part closes the record: four single bytes and a four-byte float make 8. The equal
  // sizes checked above show that the length does not depend on the values set here.
  const size_t nOwn = bytes.size() - 8;
  EXPECT_EQ(bytes[nOwn], 4);
  EXPECT_EQ(bytes[nOwn + 1], 5);
  EXPECT_EQ(bytes[nOwn + 2], 200);
  // Two flags are set in the source, the orbit pivot flag and the second level switch, so the byte
  // is 1 + 4 = 5.
  EXPECT_EQ(bytes[nOwn + 3], 1 | 4);
  CZManipCameraAction copy;
  // Starts at -1 so that a count that was never written cannot pass for 0.
  int64_t nLeft = -1;
  ASSERT_GE(ReadAction(copy, bytes, &nLeft), 0);
  EXPECT_EQ(nLeft, 0);
  EXPECT_EQ(copy.GetKind(), 4);
  EXPECT_TRUE(copy.GetOrbitPivotFlag());
  EXPECT_EQ(copy.GetParamLong(kZParamManipCamPanMode, 0), 5);
  // A mode above 16 is kept as it came (the orbit rotates nothing with it).
  EXPECT_EQ(copy.GetParamLong(kZParamManipCamOrbitMode, 0), 200);
  EXPECT_FALSE(copy.GetParamBool(kZParamManipCamFirstLevel));
  EXPECT_TRUE(copy.GetParamBool(kZParamManipCamSecondLevel));
  EXPECT_EQ(copy.GetParamFloat(kZParamManipCamWeight, 0), 0.75f);
  // Every cut fails.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZManipCameraAction cut;
    EXPECT_EQ(
        ReadAction(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))),
        kZReadError)
        << n;
  }
  // A weight that is no finite number is refused.
  for (float fWeight :
       {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf("")}) {
    std::vector<uint8_t> bad = bytes;
    // Overwrites just the last four bytes, the weight, so the rest of the record stays valid and
    // the refusal can come only from that value.
    std::memcpy(&bad[nOwn + 4], &fWeight, 4);
    CZManipCameraAction refused;
    EXPECT_EQ(ReadAction(refused, bad), kZReadError) << fWeight;
    // The refused weight must not reach the action, which still has its default of 1.0.
    EXPECT_EQ(refused.GetParamFloat(kZParamManipCamWeight, 0), 1.0f);
  }
}

}  // namespace
