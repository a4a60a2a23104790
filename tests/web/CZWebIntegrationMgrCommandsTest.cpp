// Player commands: the command words of "ZFunction" by exact and prefix match,
// the longer names, the image-server mode that stops and restarts the update
// timer, the image quality and the ray tracer's redraw options.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CZCamera.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeomModelingMgr.h"
#include "CZInteractionMgr.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "IZRayTracer.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {

// Records what the commands ask of a ray tracer.
class CZRecordingRayTracer : public IZRayTracer {
 public:
  // The overrides answer as a tracer with nothing to do, so a test sees just the redraw requests
  // that ForceRedraw collects.
  void Configure(CZFramework*) override {}
  int Start(int32_t, const uint8_t*, int32_t, int32_t) override { return 7; }
  int Continue(int32_t) override { return 7; }
  void Stop() override {}
  void Reset() override {}
  void Free() override {}
  void SetCamera(CZCamera*) override {}
  void SetImageSize(int32_t, int32_t) override {}
  void SetCameraAndSize(int32_t, int32_t, CZCamera*) override {}
  bool DetectChanges(bool* pStale) override {
    if (pStale) *pStale = false;
    return false;
  }
  bool ListMovedShapes(CZObjectPtrFArray*) override { return false; }
  // Each call is stored in order with its decoded arguments, so a test can check how often a
  // redraw was asked for and with which values.
  void ForceRedraw(bool bAll, int32_t nQuality) override { m_Redraws.emplace_back(bAll, nQuality); }
  int32_t GetStage() const override { return -1; }
  void GetProgress(int64_t* pDone, int64_t* pTotal) const override { *pDone = *pTotal = 0; }
  CZImageBuffer* GetOutputImage() override { return nullptr; }
  bool HasPicture() const override { return false; }
  float GetLightValue() const override { return 0.0f; }
  std::vector<std::pair<bool, int32_t>> m_Redraws;
};

// Hands out a new tracer and keeps a second pointer to it, through which the test reads the
// recorded redraws. The factory deletes nothing, so m_pLast may be read only while the tracer
// lives, here until DeleteRayTracer.
class CZRecordingRayTracerFactory : public IZRayTracerFactory {
 public:
  IZRayTracer* CreateRayTracer() override {
    m_pLast = new CZRecordingRayTracer();
    return m_pLast;
  }
  CZRecordingRayTracer* m_pLast = nullptr;
};

class CZWebIntegrationMgrCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test platform is in place before Init, and the old one is kept for TearDown. The entity
    // classes are registered before CreateObject is asked for a world or a camera.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZStartViewerServices();
    ZStartWebServices();
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWeb = dynamic_cast<CZWebIntegrationMgr*>(m_Framework.GetWebIntegrationMgr());
    ASSERT_NE(m_pWeb, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pCamera = ZKindCast<CZCamera>(m_Framework.CreateObject(kZClassCamera));
    CZFullKS* pState = ZKindCast<CZFullKS>(m_Framework.CreateProperty(kZClassFullKS));
    m_Framework.AddProperty(pState, 0);
    m_pCamera->InitWithState(pState, true);
    // Gouraud differs from both modes the ray tracing commands set, so a later check of the mode
    // can't pass by the starting value alone.
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_Framework.AddObject(m_pCamera, 0);
    pWorld->AddMember(m_pCamera);
    // The player's viewer: registered, primary and shown, without a port.
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(false, &m_Framework);
    m_Framework.AddViewer(m_pViewer);
    Mgr()->SetPrimaryViewer(m_pViewer);
    Mgr()->SetViewerCamera(m_pViewer, m_pCamera);
    m_pViewer->Show();
  }
  // The viewer stops being primary and leaves the manager before it is deleted, while the
  // framework still stands. The platform comes last: m_Platform is a member that dies with the
  // fixture, so the global must not go on pointing at it.
  void TearDown() override {
    Mgr()->SetPrimaryViewer(nullptr);
    m_Framework.RemoveViewer(m_pViewer);
    m_pViewer->DetachOwner();
    delete m_pViewer;
    m_Framework.Teardown();
    ZStopWebServices();
    ZStopViewerServices();
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  CZViewerMgr* Mgr() { return CZViewerMgr::Of(&m_Framework); }
  // The command word travels as the value of "ZFunction"; Set below serves the longer names, where
  // the command is the variable's name.
  int Run(const char* szWord) { return m_pWeb->SetVariable("ZFunction", szWord, &m_Framework); }
  int Set(const char* szName, const char* szValue) {
    return m_pWeb->SetVariable(szName, szValue, &m_Framework);
  }
  // A successful read is copied by its length, not up to a terminator. A failed one gives its code
  // in brackets, such as "(-1)", so a failing comparison shows the reason.
  std::string Get(const char* szName) {
    const char* szText = nullptr;
    int32_t nLength = 0;
    const int nResult = m_pWeb->GetVariable(szName, &szText, &nLength, &m_Framework);
    return nResult == 7 ? std::string(szText, static_cast<size_t>(nLength))
                        : "(" + std::to_string(nResult) + ")";
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  CZFramework m_Framework{false, false};
  CZWebIntegrationMgr* m_pWeb = nullptr;
  CZCamera* m_pCamera = nullptr;
  CZViewer3D* m_pViewer = nullptr;
};

// A tail tells exact words from prefixes: "ForceImmediateUpdateX" is unknown with -9999, while
// "EnteringRayTracingModeNow" still gives 7. "ForceFullUpdateAndRedraw" is a word of its own, not
// "ForceFullUpdate" with a tail, since a further "X" is refused. Case counts too, as the last row
// shows.
TEST_F(CZWebIntegrationMgrCommandsTest, CommandWordsMatchExactlyOrByPrefix) {
  struct {
    const char* szWord;
    int nResult;
  } const cases[] = {
      {"", -9999},
      {"Nothing", -9999},
      {"ForceImmediateUpdate", 7},
      {"ForceImmediateUpdateX", -9999},
      {"ForceFullUpdate", 7},
      {"ForceFullUpdateAndRedraw", 7},
      {"ForceFullUpdateAndRedrawX", -9999},
      {"CheckForMaterialChanges", 7},
      {"CheckForCameraChanges", 7},
      {"CheckForObjectChanges", 7},
      {"CheckForObjectChangesNow", -9999},
      {"EnteringRayTracingModeNow", 7},
      {"EnableAutoClockControl", 7},
      {"DisableAutoClockControl", 7},
      {"EnableUserInteractions", 7},
      {"DisableUserInteractions", 7},
      {"EnableGeometrySharing", 7},
      {"DisableGeometrySharing", 7},
      {"EnableAuthoringMode", -6},
      {"DisableAuthoringMode", 5555},
      {"forceimmediateupdate", -9999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.szWord), c.nResult) << c.szWord;
    // The stored result has to follow the return value for refused words as well, not just for 7.
    EXPECT_EQ(m_pWeb->GetLastResult(), c.nResult) << c.szWord;
  }
  // Longer names: exact unless a prefix, everything else unknown.
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
  } const names[] = {
      {"ZFunctionGenerateImage_JPEG", "_temp", -6}, {"ZFunctionGenerateImage_JPEG(640,480)", "a.jpg", -6},
      {"ZFunctionPublishContent", "out.qvx", -6},   {"ZFunctionSetMinRenderBox", "0 0 0 1 1 1", -9999},
      {"ZFunctionInitImageServerModeX", "", -9999}, {"ZFunctionNothing", "", -9999},
  };
  for (const auto& c : names) EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szName;
}

TEST_F(CZWebIntegrationMgrCommandsTest, CommandsChangeWhatTheyName) {
  CZUpdateScheduler* pScheduler = m_Framework.GetScheduler();
  // The counter is read first because the check is relative: one ForceFullUpdate advances it by
  // exactly one and leaves no update pending.
  const int32_t nFrame = pScheduler->GetFrameCounter();
  EXPECT_EQ(Run("ForceFullUpdate"), 7);
  EXPECT_EQ(pScheduler->GetFrameCounter(), nFrame + 1);
  EXPECT_FALSE(pScheduler->IsUpdatePending());

  EXPECT_EQ(Run("EnableAutoClockControl"), 7);
  EXPECT_TRUE(pScheduler->IsAutoClockControl());
  // The clock is stopped by hand, so finding it running afterwards shows that
  // DisableAutoClockControl starts it again.
  m_Framework.GetUniverseClock()->SetParamBool(kZParamClockRunning, false);
  EXPECT_EQ(Run("DisableAutoClockControl"), 7);
  EXPECT_FALSE(pScheduler->IsAutoClockControl());
  EXPECT_TRUE(m_Framework.GetUniverseClock()->IsRunning());

  EXPECT_EQ(Run("EnableGeometrySharing"), 7);
  EXPECT_TRUE(m_Framework.GetGeomModelingMgr()->IsGeometrySharing());
  EXPECT_EQ(Run("DisableGeometrySharing"), 7);
  EXPECT_FALSE(m_Framework.GetGeomModelingMgr()->IsGeometrySharing());

  // Interactions come back only once they were started.
  CZInteractionMgr* pInteractions = m_Framework.GetInteractionMgr();
  // The answer is 7 although nothing gets enabled, so the code alone doesn't tell whether
  // interactions are on.
  EXPECT_EQ(Run("EnableUserInteractions"), 7);
  EXPECT_FALSE(pInteractions->AreUserInteractionsEnabled());
  pInteractions->StartUserInteractions();
  EXPECT_EQ(Run("DisableUserInteractions"), 7);
  EXPECT_FALSE(pInteractions->AreUserInteractionsEnabled());
  EXPECT_EQ(Run("EnableUserInteractions"), 7);
  EXPECT_TRUE(pInteractions->AreUserInteractionsEnabled());

  EXPECT_EQ(Run("EnableRayTracing"), 7);
  EXPECT_EQ(m_pCamera->GetRenderMode(), kZRenderModeRayTraced);
  EXPECT_EQ(Run("DisableRayTracing"), 7);
  EXPECT_EQ(m_pCamera->GetRenderMode(), kZRenderModeFlatToon);
  // A second disable is accepted too and leaves the mode alone. FlatToon also shows that the
  // Gouraud mode from SetUp isn't brought back.
  EXPECT_EQ(Run("DisableRayTracing"), 7);
  EXPECT_EQ(m_pCamera->GetRenderMode(), kZRenderModeFlatToon);
}

TEST_F(CZWebIntegrationMgrCommandsTest, DrawingPausesByPrefixAndNeedsThePrimaryViewer) {
  EXPECT_EQ(Run("ResumeDrawing"), 5555);
  // Pauses are counted: these two words bring the count to 2, and it takes two resumes to reach 0
  // again. A resume at 0 answers 5555.
  EXPECT_EQ(Run("PauseDrawingX"), 7);
  EXPECT_EQ(Run("PauseDrawing"), 7);
  EXPECT_EQ(m_pViewer->GetPauseCount(), 2);
  EXPECT_FALSE(m_pViewer->CanDraw());
  EXPECT_EQ(Run("ResumeDrawingNow"), 7);
  EXPECT_EQ(Run("ResumeDrawing"), 7);
  EXPECT_EQ(m_pViewer->GetPauseCount(), 0);
  EXPECT_EQ(Run("ResumeDrawing"), 5555);
  // A hidden primary viewer is no primary viewer.
  m_pViewer->Hide();
  for (const char* szWord : {"PauseDrawing", "ResumeDrawing", "EnableRayTracing", "DisableRayTracing"})
    EXPECT_EQ(Run(szWord), -1) << szWord;
  // Unlike the four words above, this one is accepted without a primary viewer.
  EXPECT_EQ(Run("EnteringRayTracingMode"), 7);
  EXPECT_EQ(m_pViewer->GetPauseCount(), 0);
}

TEST_F(CZWebIntegrationMgrCommandsTest, ImageServerModeSuspendsAndRestartsTheTimer) {
  CZUpdateScheduler* pScheduler = m_Framework.GetScheduler();
  // Switched on so that the command has something to switch off.
  pScheduler->SetAdaptiveRate(true);
  ASSERT_TRUE(pScheduler->IsTimerRunning());
  EXPECT_EQ(Set("ZFunctionInitImageServerMode", ""), 7);
  EXPECT_TRUE(m_pWeb->IsDrawingPaused());
  EXPECT_FALSE(pScheduler->IsTimerRunning());
  EXPECT_FALSE(pScheduler->IsAdaptiveRate());
  EXPECT_EQ(pScheduler->GetSuspendCount(), 1);
  // A repeated Init adds no second suspension; if it did, the single Term below would leave the
  // count at 1 and the timer off.
  EXPECT_EQ(Set("ZFunctionInitImageServerMode", "again"), 5555);
  EXPECT_EQ(pScheduler->GetSuspendCount(), 1);
  EXPECT_EQ(Set("ZFunctionTermImageServerMode", ""), 7);
  EXPECT_FALSE(m_pWeb->IsDrawingPaused());
  EXPECT_TRUE(pScheduler->IsTimerRunning());
  EXPECT_EQ(pScheduler->GetSuspendCount(), 0);
  EXPECT_EQ(Set("ZFunctionTermImageServerMode", ""), 5555);
  EXPECT_EQ(m_pWeb->GetLastResult(), 5555);
  // Another suspension keeps the timer off until it ends too.
  pScheduler->Suspend();
  // The suspend count goes from 1 to 2 and back to 1 here, so Term gives back just the suspension
  // that Init took.
  EXPECT_EQ(Set("ZFunctionInitImageServerMode", ""), 7);
  EXPECT_EQ(Set("ZFunctionTermImageServerMode", ""), 7);
  EXPECT_FALSE(pScheduler->IsTimerRunning());
  pScheduler->Resume();
  EXPECT_TRUE(pScheduler->IsTimerRunning());
}

TEST_F(CZWebIntegrationMgrCommandsTest, ImageQualityNamesAreExactAndAnythingElseIsMedium) {
  struct {
    const char* szValue;
    int32_t nQuality;
    const char* szRead;
  } const cases[] = {
      {"Highest", 0, "Highest"}, {"High", 1, "High"}, {"Low", 3, "Low"},       {"Medium", 2, "Medium"},
      {"highest", 2, "Medium"},  {"", 2, "Medium"},   {"Higher", 2, "Medium"}, {"Low ", 2, "Medium"},
  };
  for (const auto& c : cases) {
    // Starting from Low, whose number is 3, shows that an unknown name really sets Medium:
    // "highest" has to move the value from 3 to 2, not merely leave it.
    EXPECT_EQ(Set("ZFunctionSetImageQuality", "Low"), 7);
    EXPECT_EQ(Set("ZFunctionSetImageQuality", c.szValue), 7) << c.szValue;
    EXPECT_EQ(m_pWeb->GetImageQuality(), c.nQuality) << c.szValue;
    EXPECT_EQ(Get("ZImageQuality"), c.szRead) << c.szValue;
  }
}

// The first letter of each option decides, so "(No,medium)" becomes false and 1. High, medium and
// Low give 2, 1 and 0 here, a different scale from ZFunctionSetImageQuality, where High is 1 and
// Low is 3.
TEST_F(CZWebIntegrationMgrCommandsTest, RayTracingRedrawReadsTwoLettersAndNeedsARayTracer) {
  struct {
    const char* szOptions;
    int nWithout;  // without a ray tracer
    // Malformed options give -1 in both columns, so they are refused whether or not a ray tracer
    // exists; well-formed ones give 5555 without one.
    int nWith;
    bool bAll;
    int32_t nQuality;
  } const cases[] = {
      {"(yes,High)", 5555, 7, true, 2},
      {"(No,medium)", 5555, 7, false, 1},
      {"(no,Low)", 5555, 7, false, 0},
      {"(yes,None)", 5555, 7, true, 0},
      // Each letter needs letters after it before its delimiter.
      {"(Y,H)", -1, -1, false, 0},
      {"(maybe,High)", -1, -1, false, 0},
      {"(yes,Ugly)", -1, -1, false, 0},
      {"(1es,High)", -1, -1, false, 0},
      {"yes,High", -1, -1, false, 0},
      {"", -1, -1, false, 0},
  };
  for (const auto& c : cases) {
    const std::string word = std::string("ForceRayTracingRedraw") + c.szOptions;
    EXPECT_EQ(Run(word.c_str()), c.nWithout) << c.szOptions;
  }
  EXPECT_EQ(Run("ForceEarlyComplete"), 5555);
  CZRecordingRayTracerFactory factory;
  // The factory is a local variable, so the old one has to be back before the test returns.
  // GetOrCreateRayTracer then fills m_pLast, which the loop reads.
  IZRayTracerFactory* pOld = ZSetRayTracerFactory(&factory);
  ASSERT_NE(Mgr()->GetOrCreateRayTracer(m_pViewer), nullptr);
  for (const auto& c : cases) {
    const std::string word = std::string("ForceRayTracingRedraw") + c.szOptions;
    // Cleared for each row, so that the one redraw expected below belongs to this command and not
    // to an earlier row.
    factory.m_pLast->m_Redraws.clear();
    EXPECT_EQ(Run(word.c_str()), c.nWith) << c.szOptions;
    if (c.nWith != 7) {
      EXPECT_TRUE(factory.m_pLast->m_Redraws.empty()) << c.szOptions;
      continue;
    }
    ASSERT_EQ(factory.m_pLast->m_Redraws.size(), 1u) << c.szOptions;
    EXPECT_EQ(factory.m_pLast->m_Redraws[0].first, c.bAll) << c.szOptions;
    EXPECT_EQ(factory.m_pLast->m_Redraws[0].second, c.nQuality) << c.szOptions;
  }
  // The early completion is neither stored nor turned into 0 without the strict flag.
  EXPECT_EQ(Run("StopErrorReport"), 7);
  // Leaves -9999 as the stored result; finding it unchanged after the next command shows that the
  // 7 returned there wasn't stored.
  Run("Nothing");
  EXPECT_EQ(Run("ForceEarlyCompleteNow"), 7);
  EXPECT_EQ(m_pWeb->GetLastResult(), -9999);
  Mgr()->DeleteRayTracer(m_pViewer);
  EXPECT_EQ(Run("ForceEarlyComplete"), 5555);
  ZSetRayTracerFactory(pOld);
}

}  // namespace
