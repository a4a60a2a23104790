// The road of a click: a world with an object, a mouse sensor watching it and
// a trigger to an action, written by the project's writer, loaded through the
// downloader into another framework, and a press where the object is (a fake
// pick) starts the loaded action.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeAction.h"
#include "CZControlTimeAction.h"
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGotoTimeAction.h"
#include "CZInteractionMgr.h"
#include "CZKeyboardSensor.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMouseSensor.h"
#include "CZNullObject.h"
#include "CZParamAnimDriver.h"
#include "CZPlayAnimAction.h"
#include "CZPosixFrameworkPlatform.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "CZRecordingWebBrowser.h"
#include "CZTooltipTextAction.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "CZWriterZWS_Base.h"
#include "IZFrameworkPlatform.h"
#include "IZTempFileService.h"
#include "ZInteractionTestDoubles.h"
#include "ZRegisterBehaviourClasses.h"

namespace {

// The class id and the chunk tag form a chain that SetUp registers: the tag leads to the id, and
// the id to a function that makes the action. Both links are needed for the loader to turn a
// stored chunk back into this class, and TearDown undoes both.
constexpr int32_t kClassClickAction = 1174;
constexpr uint16_t kTagClickAction = 30410;

// A stored action that counts its starts.
class CZClickAction : public CZAction {
  ZDECLARE_CLASS_ID(kClassClickAction, CZAction)

 public:
  // The writer and the loader must agree on this tag, so it has to be the same one SetUp registers
  // with the factory.
  int GetChunkTag() const override { return kTagClickAction; }
  int GetChunkVersion() const override { return kTagClickAction + 1; }
  // Counting starts instead of setting a flag lets the test tell one start from two for a single
  // press.
  void Start(float) override { ++m_nStarts; }
  int m_nStarts = 0;
};

// Starts user interactions when the stream says so, as the page's player does.
class CZStartingBrowser : public CZRecordingWebBrowser {
 public:
  using CZRecordingWebBrowser::CZRecordingWebBrowser;
  // The recording base only belongs to the test side, so the call is passed on to the interaction
  // manager of the framework being loaded. The test bodies do not enable interactions themselves;
  // a press that works therefore also shows that loading the stream reached this method.
  void StartUserInteractions() override {
    CZRecordingWebBrowser::StartUserInteractions();
    m_pFramework->GetInteractionMgr()->StartUserInteractions();
  }
  // Sets the running parameter on the universe clock of the framework being loaded. The test
  // bodies only send timer ticks and leave starting the clock to the stream.
  void StartClock() override {
    CZRecordingWebBrowser::StartClock();
    m_pFramework->GetUniverseClock()->SetParamBool(kZParamClockRunning, true);
  }
};

// Installs the process-wide services and factory entries that both writing and loading depend on,
// and builds the stream the tests load. Each test writes its world in one framework and inspects
// it in a second, so whatever it finds there has come through the bytes.
class CZClickEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    // The setters return what was installed before, which TearDown puts back so that later tests
    // in the same program see their own platform and services.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldServices = ZSetPlatformServices(&m_PlatformServices);
    ZRegisterStreamTestClasses();
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    CZEntityFactory::RegisterClass(kClassClickAction, []() -> CZEntity* { return new CZClickAction(); });
    CZEntityFactory::RegisterChunkTag(kTagClickAction, kClassClickAction);
    std::random_device device;
    // The random suffix keeps test processes running at the same time from sharing a directory,
    // which matters because TearDown removes the whole directory.
    m_Dir = std::filesystem::temp_directory_path() / ("qvclick_" + std::to_string(device()));
    std::filesystem::create_directory(m_Dir);
    m_pTempFiles.reset(new CZPosixTempFileService(m_Dir.c_str()));
    // The global service is a plain pointer; the fixture keeps ownership through m_pTempFiles.
    ZSetTempFileService(m_pTempFiles.get());
  }
  void TearDown() override {
    // The global pointer is cleared first, so nothing can reach the service once its directory is
    // gone and the fixture has destroyed it.
    ZSetTempFileService(nullptr);
    std::filesystem::remove_all(m_Dir);
    // Registering a null creator withdraws a class, and the tag is withdrawn by mapping it to -1.
    // This list is kept by hand.
    for (int32_t nClass :
         {kClassClickAction, kZClassMouseSensor, kZClassKeyboardSensor, kZClassCompositeAction,
          kZClassPlayAnimAction, kZClassGotoTimeAction, kZClassControlTimeAction, kZClassTooltipTextAction})
      CZEntityFactory::RegisterClass(nClass, nullptr);
    CZEntityFactory::RegisterChunkTag(kTagClickAction, -1);
    ZSetPlatformServices(m_pOldServices);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // Used for both ends of the trip. The caller runs Teardown itself before letting the pointer go.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> p(new CZFramework(false, false));
    p->Init(nullptr, 0, nullptr);
    return p;
  }

  // A world whose object "Button" has a mouse sensor; port 0 starts the action
  // (the counting action, or a play-animation action moving the object 4 units along x in 2 s).
  enum { kCounting, kAnimation, kCompositeTooltip };
  // Builds the world, publishes it to a temporary file and returns the file's bytes. The source
  // framework is torn down before the return, so callers must look up every object again in the
  // loaded world. An empty result means that no usable stream was made, which is why each test
  // checks for it first.
  std::vector<uint8_t> WriteClickWorld(int nKind = kCounting) {
    auto pSource = MakeFramework();
    CZFramework& f = *pSource;
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
    pObject->SetName("Button");
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    f.AddObject(pObject, 0);
    pWorld->AddMember(pObject);
    CZBehavior* pBehavior = f.CreateBehavior();
    pBehavior->InitAsDefault(true);
    f.AddBehavior(pBehavior, 0);
    CZAction* pAction = nullptr;
    if (nKind == kAnimation) {
      // The clock's end lies well beyond the 4.5 seconds of ticks that the animation test sends in
      // all.
      f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 60.0f);
      CZKeyedAnimMap_Float* pKeys =
          static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
      for (float t : {0.0f, 2.0f}) {
        auto* pKey = static_cast<CZAnimKey_Float*>(pKeys->CreateKey());
        pKey->m_nValueMode = kZKeyValueHeld;
        pKey->m_fTime = t;
        // Gives the keys (0 s, 0) and (2 s, 4), so the object ends 4 units along x.
        pKey->m_fValue = t * 2.0f;
        pKeys->AppendKey(pKey);
      }
      // Runs after both keys are appended, since a tangent depends on the neighbouring keys.
      pKeys->UpdateAllTangents();
      f.AddDataMap(pKeys, 0);
      CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
      // Joins the keyed values to the x position of the same state that was given to the object
      // above; this link is what makes the played keys move the object.
      pDriver->Bind(pKeys, pState, kZParamKSPositionX);
      f.AddProcessor(pDriver, 0, true);
      CZPlayAnimAction* pPlay = new CZPlayAnimAction();
      pPlay->SetUniverseMgr(&f);
      f.AddAction(pPlay, 0);
      pPlay->SetDriver(pDriver);
      pAction = pPlay;
    } else if (nKind == kCompositeTooltip) {
      CZTooltipTextAction* pTip = new CZTooltipTextAction();
      pTip->SetUniverseMgr(&f);
      f.AddAction(pTip, 0);
      pTip->SetTargetObject(pObject);
      pTip->SetParamString(kZParamTooltipText, 0, "Hello");
      CZCompositeAction* pComposite = new CZCompositeAction();
      pComposite->SetUniverseMgr(&f);
      f.AddAction(pComposite, 0);
      // Both actions belong to the framework, but only the composite becomes pAction. The mouse
      // sensor therefore reaches the tooltip solely through the composite.
      pComposite->AddSubAction(pTip);
      pAction = pComposite;
    } else {
      pAction = new CZClickAction();
      f.AddAction(pAction, 0);
    }
    pBehavior->AddActionTree(pAction);
    CZMouseSensor* pSensor = ZKindCast<CZMouseSensor>(f.CreateSensor(kZClassMouseSensor));
    // A gtest ASSERT cannot be used in a function that returns a value, so the check is an EXPECT
    // followed by an explicit return.
    EXPECT_NE(pSensor, nullptr);
    if (!pSensor) return {};
    // The order fixes the port numbers: "Left" becomes port 0, the one bound to the action below,
    // and the loaded sensor must again have six.
    for (const char* szName : {"Left", "Middle", "Right", "Over", "OnWheelForward", "OnWheelBackward"})
      pSensor->AddEventPort(szName);
    pSensor->SetWatchedObject(pObject, CZMouseSensor::kRoleObject);
    pSensor->SetParamLong(kZParamMouseCursorShape, 0, 3);
    pBehavior->AddSensor(pSensor);
    f.AddSensor(pSensor, 0);
    EXPECT_NE(pSensor->BindAction(pAction, 0), nullptr);

    CZFileSpec target;
    ZCreateTempFile(&target, "click");
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    EXPECT_EQ(writer.Publish(target, 1, true, 0, 0), kZOk);
    writer.Reset();
    std::ifstream in(target.GetPath(), std::ios::binary);
    // Read in binary mode so that no byte of the stream is translated on the way in.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pSource->Teardown();
    return bytes;
  }

  CZPosixFrameworkPlatform m_Platform;
  CZPosixPlatformServices m_PlatformServices;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZPlatformServices* m_pOldServices = nullptr;
  std::filesystem::path m_Dir;
  std::unique_ptr<CZPosixTempFileService> m_pTempFiles;
};

TEST_F(CZClickEndToEndTest, APressOnTheLoadedObjectStartsTheLoadedAction) {
  std::vector<uint8_t> bytes = WriteClickWorld();
  ASSERT_FALSE(bytes.empty());

  auto pTarget = MakeFramework();
  CZStartingBrowser browser(pTarget.get());
  CZMemoryDownloaderZWS downloader;
  browser.m_pDownloader = &downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  // The whole stream arrives in one call, so loading must be complete when it returns.
  ASSERT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), kZOk);
  ASSERT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);

  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  ASSERT_NE(pWorld, nullptr);
  ASSERT_EQ(pWorld->GetObjects().GetCount(), 1);
  ASSERT_EQ(pWorld->GetActions().GetCount(), 1);
  ASSERT_EQ(pWorld->GetSensors().GetCount(), 1);
  CZObject* pObject = pWorld->GetObjects().GetAt(0);
  CZClickAction* pAction = ZKindCast<CZClickAction>(pWorld->GetActions().GetAt(0));
  CZMouseSensor* pSensor = ZKindCast<CZMouseSensor>(pWorld->GetSensors().GetAt(0));
  ASSERT_NE(pAction, nullptr);
  ASSERT_NE(pSensor, nullptr);
  // Compares with the loaded object's address: the reference was resolved inside the target
  // framework.
  EXPECT_EQ(pSensor->GetWatchedObject(), pObject);
  EXPECT_EQ(pSensor->GetCursorKind(), 3);
  EXPECT_EQ(pSensor->GetEventPortCount(), 6);
  EXPECT_EQ(pTarget->GetInteractionMgr()->GetMouseSensorCount(), 1);
  EXPECT_TRUE(pTarget->GetInteractionMgr()->AreUserInteractionsEnabled());

  // The pick finds the object at the pointer; a press there elsewhere finds nothing.
  CZFakeInteractionHost host;
  host.m_pPicked = nullptr;
  pTarget->GetInteractionMgr()->SetHost(&host);
  EXPECT_FALSE(pTarget->GetEventMgr()->OnButton(0, true, false));
  // The release ends the first press, so that the next one counts as a new press.
  pTarget->GetEventMgr()->OnButton(0, false, false);
  EXPECT_EQ(pAction->m_nStarts, 0);
  host.m_pPicked = pObject;
  EXPECT_TRUE(pTarget->GetEventMgr()->OnButton(0, true, false));
  EXPECT_EQ(pAction->m_nStarts, 1);
  pTarget->GetEventMgr()->OnButton(0, false, false);
  // Hovering shows the sensor's cursor.
  pTarget->GetEventMgr()->OnHover(pObject, true);
  EXPECT_EQ(pTarget->GetCursorState()->GetCursorKind(), 3);
  // Deleting the watched object deletes the sensor that watches it; the action stays.
  pTarget->DeleteObject(pObject, true);
  EXPECT_EQ(pWorld->GetSensors().GetCount(), 0);
  EXPECT_EQ(pTarget->GetInteractionMgr()->GetMouseSensorCount(), 0);
  EXPECT_EQ(pWorld->GetActions().GetCount(), 1);
  // The pointer was still over the object and no leaving hover was sent, so the deletion alone has
  // to move the cursor from kind 3 to 7.
  EXPECT_EQ(pTarget->GetCursorState()->GetCursorKind(), 7);

  // The host is a local destroyed before the framework, so the manager must drop its pointer to it
  // first.
  pTarget->GetInteractionMgr()->SetHost(nullptr);
  downloader.Close();
  pTarget->Teardown();
}

TEST_F(CZClickEndToEndTest, APressPlaysTheLoadedAnimationAndTheNextTickShowsTheObjectMoved) {
  std::vector<uint8_t> bytes = WriteClickWorld(kAnimation);
  ASSERT_FALSE(bytes.empty());
  auto pTarget = MakeFramework();
  CZStartingBrowser browser(pTarget.get());
  CZMemoryDownloaderZWS downloader;
  browser.m_pDownloader = &downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  ASSERT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), kZOk);
  ASSERT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  ASSERT_NE(pWorld, nullptr);
  ASSERT_EQ(pWorld->GetActions().GetCount(), 1);
  CZPlayAnimAction* pPlay = ZKindCast<CZPlayAnimAction>(pWorld->GetActions().GetAt(0));
  ASSERT_NE(pPlay, nullptr);
  ASSERT_NE(pPlay->GetDriver(), nullptr);
  // The driver arrives disabled; starting the action is what enables it.
  EXPECT_FALSE(pPlay->GetDriver()->IsEnabled());
  CZObject* pObject = pWorld->GetObjects().GetAt(0);
  CZFullKS* pState = ZKindCast<CZFullKS>(pObject->GetKinematicState());
  ASSERT_NE(pState, nullptr);
  ASSERT_EQ(pPlay->GetDriver()->GetTarget(), pState);
  const float fBefore = pState->GetPosition()[0];

  // Nothing moves before the press, however long the world runs.
  pTarget->GetScheduler()->OnTimer(0.5f, true);
  EXPECT_FLOAT_EQ(pState->GetPosition()[0], fBefore);

  CZFakeInteractionHost host;
  host.m_pPicked = pObject;
  pTarget->GetInteractionMgr()->SetHost(&host);
  EXPECT_TRUE(pTarget->GetEventMgr()->OnButton(0, true, false));
  pTarget->GetEventMgr()->OnButton(0, false, false);
  EXPECT_TRUE(pPlay->IsRunning());
  EXPECT_TRUE(pPlay->GetDriver()->IsEnabled());
  pTarget->GetScheduler()->OnTimer(1.0f, true);
  const float fAfter = pState->GetPosition()[0];
  // One second into a two-second move of 4 units, an even pace would give 2. The wide bounds only
  // require that the object is clearly under way and not yet at its end.
  EXPECT_GT(fAfter, fBefore + 0.5f);
  EXPECT_LT(fAfter, 4.0f);
  // The play ends by itself: the end event stops the action at the last key.
  for (int i = 0; i < 6; ++i) pTarget->GetScheduler()->OnTimer(0.5f, true);
  EXPECT_FALSE(pPlay->IsRunning());
  EXPECT_FALSE(pPlay->GetDriver()->IsEnabled());
  EXPECT_FLOAT_EQ(pState->GetPosition()[0], 4.0f);

  pTarget->GetInteractionMgr()->SetHost(nullptr);
  downloader.Close();
  pTarget->Teardown();
}

TEST_F(CZClickEndToEndTest, ALoadedCompositeShowsItsSubActionsTooltip) {
  std::vector<uint8_t> bytes = WriteClickWorld(kCompositeTooltip);
  ASSERT_FALSE(bytes.empty());
  auto pTarget = MakeFramework();
  CZStartingBrowser browser(pTarget.get());
  CZMemoryDownloaderZWS downloader;
  browser.m_pDownloader = &downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  ASSERT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), kZOk);
  CZWorld* pWorld = pTarget->GetUniverse()->GetWorld(0);
  ASSERT_NE(pWorld, nullptr);
  ASSERT_EQ(pWorld->GetActions().GetCount(), 2);
  CZCompositeAction* pComposite = nullptr;
  CZTooltipTextAction* pTip = nullptr;
  // The order of the loaded actions is not assumed: each slot is tried as both types, and the
  // first match is kept.
  for (int i = 0; i < 2; ++i) {
    if (!pComposite) pComposite = ZKindCast<CZCompositeAction>(pWorld->GetActions().GetAt(i));
    if (!pTip) pTip = ZKindCast<CZTooltipTextAction>(pWorld->GetActions().GetAt(i));
  }
  ASSERT_NE(pComposite, nullptr);
  ASSERT_NE(pTip, nullptr);
  ASSERT_EQ(pComposite->GetSubTriggerCount(), 1);
  EXPECT_EQ(pComposite->GetSubTriggerAt(0)->GetAction(), pTip);
  // The link is checked from both ends, since the sub-action also counts the composites that hold
  // it.
  EXPECT_EQ(pTip->GetCompositeCount(), 1);
  CZObject* pObject = pWorld->GetObjects().GetAt(0);
  EXPECT_EQ(pTip->GetTarget(0), pObject);

  CZFakeInteractionHost host;
  host.m_pPicked = pObject;
  pTarget->GetInteractionMgr()->SetHost(&host);
  EXPECT_TRUE(pTarget->GetEventMgr()->OnButton(0, true, false));
  pTarget->GetEventMgr()->OnButton(0, false, false);
  // The text has travelled from the sensor's port through the composite and its sub-trigger to the
  // tooltip action, which wrote it to its target's label.
  EXPECT_STREQ(pObject->GetLabel().GetText(), "Hello");
  // Deleting the composite leaves the tooltip action in the world, out of every composite.
  pTarget->DeleteAction(pComposite);
  ASSERT_EQ(pWorld->GetActions().GetCount(), 1);
  EXPECT_EQ(pTip->GetCompositeCount(), 0);
  // The trigger on port 0 pointed at the composite, so it must go with it; otherwise the next
  // press would start a deleted action.
  EXPECT_EQ(pWorld->GetSensors().GetAt(0)->GetTriggerCount(0), 0);

  pTarget->GetInteractionMgr()->SetHost(nullptr);
  downloader.Close();
  pTarget->Teardown();
}

}  // namespace
