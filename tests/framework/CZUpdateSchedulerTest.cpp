/*
 * Drives the frame scheduler and its real-time timer through a framework built on test doubles.
 * The services, managers, timer targets and processors write short words into one log, so a whole
 * tick can be compared as a list of names. The fixture installs the doubles before the framework
 * is created and puts the former ones back after it is gone. Tests with several cases call the
 * teardown and setup themselves to give each case a new framework. Time is passed in by hand, so
 * no result depends on the real clock.
 */
#include "CZUpdateScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CZClock.h"
#include "CZFramework.h"
#include "CZGraphTestProcessor.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZNullViewerMgr.h"
#include "CZNullWebIntegrationMgr.h"
#include "CZOStream.h"
#include "CZObjectRegistry.h"
#include "CZPDGNode.h"
#include "CZRealTimeTimer.h"
#include "CZScriptedPlatformServices.h"
#include "CZUpdateGraph.h"
#include "IZFrameServices.h"
#include "IZFrameworkServiceFactory.h"
#include "IZMediaMapNames.h"
#include "ZFrameworkTestDoubles.h"
#include "ZMediaTestDoubles.h"
#include "ZResult.h"

namespace {

using Names = std::vector<std::string>;

// A viewer as the frame services see it; the scheduler only holds its address.
struct SZFakeViewer {
  // At 0.05 seconds a viewer asks for 20 redraws per second. Tests raise the value to get a slower
  // viewer.
  float m_fInterval = 0.05f;
  float m_fAccumulated = 0.0f;
  bool m_bCanDraw = true;
  bool m_bRefining = false;
  int m_nPauses = 0;
  // The frame counter at each draw, which shows when a viewer had its turn as well as how often.
  std::vector<int32_t> m_DrawFrames;
};

// The pointer makes a round trip: it is cast here and cast back in AsFake before use. No real
// viewer stands behind it, so it must not reach code that calls a viewer directly.
CZViewer* AsViewer(SZFakeViewer* p) {
  return reinterpret_cast<CZViewer*>(p);
}
SZFakeViewer* AsFake(CZViewer* p) {
  return reinterpret_cast<SZFakeViewer*>(p);
}

class CZRecordingFrameServices : public IZFrameServices {
 public:
  // The answer decides what the caller does next: true means that a browser takes over the reload,
  // false that the clock has to go on by itself.
  bool ReloadStream() override {
    m_pLog->push_back("reload");
    return m_bHasBrowser;
  }
  void ServiceMovie(CZDataMap*) override { m_pLog->push_back("movie"); }
  void ServiceSound(CZDataMap*) override { m_pLog->push_back("sound"); }
  bool CanDraw(CZViewer* p) override { return AsFake(p)->m_bCanDraw; }
  float GetRedrawInterval(CZViewer* p) override { return AsFake(p)->m_fInterval; }
  float GetAccumulatedTime(CZViewer* p) override { return AsFake(p)->m_fAccumulated; }
  void SetAccumulatedTime(CZViewer* p, float f) override { AsFake(p)->m_fAccumulated = f; }
  bool Is3DViewer(CZViewer*) override { return true; }
  bool NeedsContinuousRedraw(CZViewer* p) override { return AsFake(p)->m_bRefining; }
  void Draw(CZViewer* p, bool, bool) override {
    // The counter falls back to 0 when no scheduler has been set yet.
    AsFake(p)->m_DrawFrames.push_back(m_pScheduler ? m_pScheduler->GetFrameCounter() : 0);
    m_pLog->push_back("draw");
  }
  // Pausing adds one and resuming takes one away, so a balanced pair ends at 0 and an unmatched
  // call stays visible.
  void PauseViewer(CZViewer* p) override { ++AsFake(p)->m_nPauses; }
  void ResumeViewer(CZViewer* p) override { --AsFake(p)->m_nPauses; }
  // Puts the pointer at x 500, far right of a view that spans 0 to 100, and y 20 inside it. The
  // tick has to clip x to 100 and leave y alone.
  bool GetCursorPosition(CZViewer*, int32_t* pX, int32_t* pY, int32_t* pRect) override {
    *pX = 500;
    *pY = 20;
    pRect[0] = 0;
    pRect[1] = 0;
    pRect[2] = 100;
    pRect[3] = 100;
    return true;
  }
  void ReleaseButtonsUp(CZFramework*) override { m_pLog->push_back("poll"); }
  void HoverPick(CZFramework*) override { m_pLog->push_back("hover"); }
  void FireDueTriggers(CZFramework*, float) override { m_pLog->push_back("triggers"); }
  bool HasPendingDelayedTriggers(CZFramework*) override { return m_bTriggerPending; }
  void CollectIdleGeneratedConstraints(CZProcessor*, CZProcessorPtrFArray*) override {}

  Names* m_pLog = nullptr;
  CZUpdateScheduler* m_pScheduler = nullptr;
  bool m_bHasBrowser = true;
  bool m_bTriggerPending = false;
};

// The viewer manager's per-tick passes go into the tick's log as "prepare" and "flush".
class CZPrimaryViewerMgr : public CZNullViewerMgr {
 public:
  // Reads through a pointer to the factory's field, so a test can choose or clear the primary
  // viewer long after this manager was created.
  CZViewer* GetPrimaryViewer() override { return *m_ppPrimary; }
  void CheckLightsAndCameras() override { m_pLog->push_back("prepare"); }
  void FlushDeletions() override { m_pLog->push_back("flush"); }
  CZViewer** m_ppPrimary = nullptr;
  Names* m_pLog = nullptr;
};

class CZPumpWebMgr : public CZNullWebIntegrationMgr {
 public:
  bool PumpDownloads() override {
    m_pLog->push_back("pump");
    // Reads the busy flag at each call, so a test can set it between creating the manager and
    // ticking.
    return *m_pbBusy;
  }
  Names* m_pLog = nullptr;
  bool* m_pbBusy = nullptr;
};

// Creates the managers with new and hands them over without keeping a pointer. They refer back to
// fields of this factory, so it has to outlive the framework, which the member order of the
// fixture ensures.
class CZTickServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override {
    CZPrimaryViewerMgr* p = new CZPrimaryViewerMgr();
    p->m_ppPrimary = &m_pPrimary;
    p->m_pLog = m_pLog;
    return p;
  }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override {
    CZPumpWebMgr* p = new CZPumpWebMgr();
    p->m_pLog = m_pLog;
    p->m_pbBusy = &m_bBusy;
    return p;
  }
  Names* m_pLog = nullptr;
  CZViewer* m_pPrimary = nullptr;
  bool m_bBusy = false;
};

class CZLoggingTarget : public IZRealTimeTimerTarget {
 public:
  CZLoggingTarget(Names* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  void OnTimer(float, bool bFromTimer) override {
    m_pLog->push_back(m_szName);
    m_bLastFromTimer = bFromTimer;
    // Calls back into the scheduler from within its own tick. The label is logged first, so a
    // nested tick that got through would show up as a second entry and would call this target
    // again without end.
    if (m_pReenter) m_pReenter->OnTimer(0.01f, true);
  }
  Names* m_pLog;
  std::string m_szName;
  // Starts as true so that a later false can come only from a call that passed it.
  bool m_bLastFromTimer = true;
  IZRealTimeTimerTarget* m_pReenter = nullptr;
};

// Deleted by the framework at the start of a tick.
class CZDoomedProcessor : public CZGraphTestProcessor {
 public:
  explicit CZDoomedProcessor(Names* pLog) : CZGraphTestProcessor(pLog, "doomed") {}
  // Logging from the destructor marks the moment of the actual deletion, not of the request.
  ~CZDoomedProcessor() override { m_pLog->push_back("removal"); }
};

// Records the clock time at each evaluation.
class CZSteppedProcessor : public CZGraphTestProcessor {
 public:
  CZSteppedProcessor(Names* pLog, CZClock* pClock) : CZGraphTestProcessor(pLog, "eval"), m_pClock(pClock) {}
  // The time is taken before the base call. With sub-steps the list shows which moments the clock
  // was set to.
  int Evaluate() override {
    m_Times.push_back(m_pClock->GetTime());
    return CZGraphTestProcessor::Evaluate();
  }
  CZClock* m_pClock;
  std::vector<float> m_Times;
};

class CZUpdateSchedulerTest : public testing::Test {
 protected:
  // Each setter returns what was installed before, and TearDown needs those values. The factory
  // must be in place before Start, because the framework gets its managers from it.
  void SetUp() override {
    m_Factory.m_pLog = &m_Log;
    m_Services.m_pLog = &m_Log;
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Factory);
    m_pOldServices = ZSetFrameServices(&m_Services);
    m_pOldPlatform = ZSetPlatformServices(&m_Time);
    // The maps here are stand-ins: no media reader may take them for real movies or sounds.
    m_pOldNames = ZSetMediaMapNames(nullptr);
  }
  void TearDown() override {
    // There is no framework when a test ended its last case by hand or never called Start.
    if (m_pFramework) {
      // The processors leave the scheduler while it still exists. They are deleted further down,
      // after the framework is gone, so no node is left pointing at a freed processor.
      for (CZGraphTestProcessor* p : m_Owned) GetScheduler()->RemoveProcessor(p);
      m_pFramework->Teardown();
    }
    m_pFramework.reset();
    // The pointers stay in the list, so a test that calls TearDown itself after using Own must
    // clear m_Owned before the next TearDown, or they would be deleted twice.
    for (CZGraphTestProcessor* p : m_Owned) delete p;
    ZSetMediaMapNames(m_pOldNames);
    ZSetPlatformServices(m_pOldPlatform);
    ZSetFrameServices(m_pOldServices);
    ZSetFrameworkServiceFactory(m_pOldFactory);
  }
  void Start(bool bOnDemand = false) {
    m_pFramework = std::make_unique<CZFramework>(false, bOnDemand);
    m_pFramework->Init(nullptr, 0, nullptr);
    // Set after Init so that Draw can ask this framework's scheduler for the frame number.
    m_Services.m_pScheduler = GetScheduler();
  }
  CZUpdateScheduler* GetScheduler() { return m_pFramework->GetScheduler(); }
  CZClock* Clock() { return m_pFramework->GetUniverseClock(); }
  // Creates a processor on the heap and leaves its deletion to TearDown. A test must not delete it
  // or keep it in a local of its own.
  template <class T, class... A>
  T* Own(A... args) {
    T* p = new T(args...);
    m_Owned.push_back(p);
    return p;
  }
  // Passes true as a real timer would. The targets are expected to see false, since their call
  // comes from the scheduler.
  void Tick(float fSeconds = 0.05f) { GetScheduler()->OnTimer(fSeconds, true); }

  Names m_Log;
  CZTickServiceFactory m_Factory;
  CZRecordingFrameServices m_Services;
  CZScriptedPlatformServices m_Time;
  std::vector<CZGraphTestProcessor*> m_Owned;
  std::unique_ptr<CZFramework> m_pFramework;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  IZFrameServices* m_pOldServices = nullptr;
  IZPlatformServices* m_pOldPlatform = nullptr;
  IZMediaMapNames* m_pOldNames = nullptr;
};

// The whole tick as the doubles see it, and how a busy pump and on-demand mode cut it.
TEST_F(CZUpdateSchedulerTest, TickRunsItsStepsInOrder) {
  struct SZCase {
    bool m_bOnDemand;
    bool m_bPumpBusy;
    Names m_Expected;
  };
  // Timer targets run newest first, so target2 comes before target1. A busy pump ends the tick
  // right after the queued removal. On-demand mode drops poll, hover, draw, movie and sound, but
  // still evaluates, fires triggers and flushes.
  const SZCase cases[] = {
      {false,
       false,
       {"removal", "pump", "target2", "target1", "poll", "eval", "triggers", "hover", "prepare", "draw",
        "flush", "movie", "sound"}},
      {false, true, {"removal", "pump"}},
      {true, false, {"removal", "pump", "target2", "target1", "eval", "triggers", "prepare", "flush"}},
  };
  for (const SZCase& c : cases) {
    Start(c.m_bOnDemand);
    m_Factory.m_bBusy = c.m_bPumpBusy;
    CZLoggingTarget target1(&m_Log, "target1");
    CZLoggingTarget target2(&m_Log, "target2");
    GetScheduler()->AddTimerTarget(&target1);
    GetScheduler()->AddTimerTarget(&target2);
    GetScheduler()->AddProcessor(Own<CZGraphTestProcessor>(&m_Log, "eval"), true);
    // The framework takes over this processor and deletes it in the tick, so it is not created
    // through Own.
    m_pFramework->QueueEntityRemoval(new CZDoomedProcessor(&m_Log));
    SZFakeViewer viewer;
    GetScheduler()->AddViewer(AsViewer(&viewer));
    m_Factory.m_pPrimary = AsViewer(&viewer);
    CZTestDataMap movie(128), sound(130);
    m_pFramework->GetObjectRegistry()->AddMovie(&movie);
    m_pFramework->GetObjectRegistry()->AddSound(&sound);
    m_pFramework->GetInteractionMgr()->StartUserInteractions();
    Clock()->SetParamBool(kZParamClockRunning, true);
    // Whatever the setup logged is dropped, so the comparison covers the tick alone.
    m_Log.clear();
    Tick();
    EXPECT_EQ(m_Log, c.m_Expected) << c.m_bOnDemand << c.m_bPumpBusy;
    // With a busy pump the targets are not called and keep their initial true, so there is nothing
    // to check.
    if (!c.m_bPumpBusy) {
      EXPECT_FALSE(target1.m_bLastFromTimer || target2.m_bLastFromTimer);
    }
    // A busy pump freezes the world: the clock did not move.
    EXPECT_FLOAT_EQ(Clock()->GetTime(), c.m_bPumpBusy ? 0.0f : 0.05f);
    if (!c.m_bOnDemand && !c.m_bPumpBusy) {
      // The pointer is clipped to the owner's view.
      EXPECT_EQ(m_pFramework->GetCursorState()->GetX(), 100);
      EXPECT_EQ(m_pFramework->GetCursorState()->GetY(), 20);
    }
    // The maps and the viewer are locals of this iteration and must be unregistered before they go
    // out of scope.
    m_pFramework->GetObjectRegistry()->RemoveMovie(&movie);
    m_pFramework->GetObjectRegistry()->RemoveSound(&sound);
    GetScheduler()->RemoveViewer(AsViewer(&viewer));
    m_Factory.m_pPrimary = nullptr;
    TearDown();
    m_Owned.clear();
    SetUp();
    m_Log.clear();
  }
}

// The clock ends at 120 and the tick would take it to 120.03. With a browser the reload ends the
// tick and the time stays at 119.98. Without one the clock wraps to 0.03. A clock that does not
// loop stops at 120 and asks for nothing.
TEST_F(CZUpdateSchedulerTest, LoopingClockAtItsEndReloadsWhenABrowserCan) {
  struct SZCase {
    bool m_bLoop;
    bool m_bBrowser;
    bool m_bReloadAsked;
    float m_fTimeAfter;
  };
  for (const SZCase& c : {SZCase{true, true, true, 119.98f}, SZCase{true, false, true, 0.03f},
                          SZCase{false, true, false, 120.0f}}) {
    Start();
    m_Services.m_bHasBrowser = c.m_bBrowser;
    Clock()->SetParamBool(kZParamClockLoop, c.m_bLoop);
    Clock()->SetTime(119.98f);
    Clock()->SetParamBool(kZParamClockRunning, true);
    m_Log.clear();
    Tick(0.05f);
    // The size is tested first, as an empty log has no entry to look at.
    EXPECT_EQ(m_Log.size() > 0 && m_Log[0] == "reload", c.m_bReloadAsked);
    EXPECT_NEAR(Clock()->GetTime(), c.m_fTimeAfter, 1e-3);
    // The guard is cleared either way: the next tick runs.
    int32_t nFrames = GetScheduler()->GetFrameCounter();
    // A stopped clock keeps the next tick from reaching the end again, so the frame counter and
    // the prepare step show whether ticks still get through.
    Clock()->SetParamBool(kZParamClockRunning, false);
    Tick(0.05f);
    EXPECT_EQ(GetScheduler()->GetFrameCounter(), nFrames + 1);
    EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "prepare"), m_Log.end());
    TearDown();
    SetUp();
  }
}

// The nested call must return without calling the targets and without counting a frame.
TEST_F(CZUpdateSchedulerTest, ReentrantTickReturnsAtOnce) {
  Start();
  CZLoggingTarget target(&m_Log, "target");
  target.m_pReenter = GetScheduler();
  GetScheduler()->AddTimerTarget(&target);
  Tick();
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "target"), 1);
  EXPECT_EQ(GetScheduler()->GetFrameCounter(), 1);
}

// Sub-steps for a simulation's step limit, only at speed 1 forward and under 1 s.
TEST_F(CZUpdateSchedulerTest, SubStepsFollowTheSmallestStep) {
  struct SZCase {
    float m_fStep;
    bool m_bForward;
    float m_fAdvance;
    int m_nSimEvaluations;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // A step of 0.02 over 0.05 seconds gives three sub-steps. A step longer than the advance, a
  // backward clock or a jump of 1.5 seconds gives a single evaluation. Zero, negative and NaN
  // steps count as no limit, and a step of 1e-9 is capped at 1000 sub-steps.
  const SZCase cases[] = {
      {0.02f, true, 0.05f, 3}, {0.1f, true, 0.05f, 1},  {0.02f, false, 0.05f, 1}, {0.02f, true, 1.5f, 1},
      {0.0f, true, 0.05f, 1},  {-1.0f, true, 0.05f, 1}, {kNaN, true, 0.05f, 1},   {1e-9f, true, 0.05f, 1000},
  };
  for (const SZCase& c : cases) {
    Start();
    Clock()->SetTime(10.0f);
    Clock()->SetParamBool(kZParamClockForward, c.m_bForward);
    CZSteppedProcessor* pSim = Own<CZSteppedProcessor>(&m_Log, Clock());
    pSim->m_fMaxStep = c.m_fStep;
    pSim->m_bNeedsUpdate = true;
    CZGraphTestProcessor* pOther = Own<CZGraphTestProcessor>(&m_Log, "other");
    GetScheduler()->AddProcessor(pSim, true);
    GetScheduler()->AddProcessor(pOther, true);
    // The flag sits on the node, which the processor gets when it is added.
    pSim->GetPDGNode()->m_bSubStep = true;
    GetScheduler()->Evaluate();  // settles the last evaluated time
    pSim->m_Times.clear();
    pOther->m_nEvaluations = 0;
    // Moving the time while the clock is stopped sets the advance exactly, without a tick adding
    // to it.
    Clock()->SetTime(c.m_bForward ? 10.0f + c.m_fAdvance : 10.0f - c.m_fAdvance);
    Clock()->SetParamBool(kZParamClockRunning, true);
    GetScheduler()->Evaluate();
    EXPECT_EQ(static_cast<int>(pSim->m_Times.size()), c.m_nSimEvaluations)
        << c.m_fStep << " " << c.m_fAdvance;
    // The other processor takes no part in the sub-steps and runs once, even when the simulation
    // runs 1000 times.
    EXPECT_EQ(pOther->m_nEvaluations, 1);
    if (c.m_nSimEvaluations == 3) {
      // The advance is split evenly instead of using 0.02 and a remainder: 0.05 / 3 is 1 / 60, so
      // the last step lands on 10.05.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(pSim->m_Times[i], 10.0f + (i + 1) / 60.0f, 1e-4);
    }
    TearDown();
    m_Owned.clear();
    SetUp();
  }
}

// The first call evaluates the newly added processor. The second finds the same time and no
// request and does nothing, until RequestUpdate makes the third one run.
TEST_F(CZUpdateSchedulerTest, NothingIsEvaluatedWhenNothingChanged) {
  Start();
  CZGraphTestProcessor* p = Own<CZGraphTestProcessor>(&m_Log, "eval");
  GetScheduler()->AddProcessor(p, true);
  GetScheduler()->Evaluate();
  EXPECT_EQ(p->m_nEvaluations, 1);
  GetScheduler()->Evaluate();
  EXPECT_EQ(p->m_nEvaluations, 1);
  GetScheduler()->RequestUpdate();
  GetScheduler()->Evaluate();
  EXPECT_EQ(p->m_nEvaluations, 2);
}

TEST_F(CZUpdateSchedulerTest, AdaptRateLowersTheTargetButNeverBelow2AndRecovers) {
  struct SZCase {
    float m_fTarget;
    float m_fMeasured;
    float m_fSeconds;
    float m_fNewTarget;
    float m_fTimerInterval;
  };
  // A measured 1.5 is raised to the floor of 2, which gives an interval of 0.5. A measured 20 is
  // taken over, while 28 is close enough to 30 to change nothing. One second is too short to judge
  // by. A target of 2 with 29 measured goes back to the full 30.
  const SZCase cases[] = {
      {30.0f, 1.5f, 1.5f, 2.0f, 0.5f},        {30.0f, 20.0f, 1.5f, 20.0f, 0.05f},
      {30.0f, 28.0f, 1.5f, 30.0f, 1 / 30.0f}, {30.0f, 1.5f, 1.0f, 30.0f, 1 / 30.0f},
      {2.0f, 29.0f, 1.5f, 30.0f, 1 / 30.0f},
  };
  for (const SZCase& c : cases) {
    Start();
    CZUpdateScheduler* s = GetScheduler();
    // This interval sets the upper rate of 30 that the target can return to. The timer is
    // restarted so that its interval starts from it too.
    s->SetFrameInterval(1 / 30.0f);
    s->RestartTimer();
    s->SetTargetRate(c.m_fTarget);
    s->SetMeasuredRate(c.m_fMeasured);
    s->AdaptRate(c.m_fSeconds);
    EXPECT_FLOAT_EQ(s->GetTargetRate(), c.m_fNewTarget) << c.m_fMeasured;
    EXPECT_FLOAT_EQ(s->GetTimerInterval(), c.m_fTimerInterval) << c.m_fMeasured;
    TearDown();
    SetUp();
  }
}

TEST_F(CZUpdateSchedulerTest, RateIsMeasuredOverTenFrames) {
  Start();
  // The start of the measurement is set before restarting it, because the elapsed time is counted
  // from there.
  m_Time.SetTime(100, 0);
  GetScheduler()->RestartRateMeasure();
  for (int i = 1; i <= 10; ++i) {
    m_Time.SetTime(100, i * 50);
    Tick();
    if (i < 10) {
      // Until ten frames have passed there is no result, and -1 says so.
      EXPECT_EQ(GetScheduler()->GetMeasuredRate(), -1.0f);
    }
  }
  // Ten frames over 10 * 50 ms are 0.5 seconds, hence 20 per second.
  EXPECT_NEAR(GetScheduler()->GetMeasuredRate(), 20.0f, 1e-3);
}

TEST_F(CZUpdateSchedulerTest, IdleViewersTakeTurns) {
  Start();
  SZFakeViewer viewers[3];
  for (SZFakeViewer& v : viewers) GetScheduler()->AddViewer(AsViewer(&v));
  m_Factory.m_pPrimary = AsViewer(&viewers[0]);
  Tick();  // the first frame redraws everything
  for (SZFakeViewer& v : viewers) {
    EXPECT_EQ(v.m_DrawFrames, (std::vector<int32_t>{1}));
    v.m_DrawFrames.clear();
  }
  for (int i = 0; i < 60; ++i) Tick();
  // The 60 ticks are frames 2 to 61. The idle primary viewer draws at every tenth frame. The
  // others draw when frame plus index is a multiple of 20: 19 + 1 for the second viewer and 18 + 2
  // for the third, so no two of them share a frame.
  EXPECT_EQ(viewers[0].m_DrawFrames, (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(viewers[1].m_DrawFrames, (std::vector<int32_t>{19, 39, 59}));
  EXPECT_EQ(viewers[2].m_DrawFrames, (std::vector<int32_t>{18, 38, 58}));
  // A refining primary viewer draws every frame; a running clock halves the others.
  viewers[0].m_bRefining = true;
  for (SZFakeViewer& v : viewers) v.m_DrawFrames.clear();
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(viewers[0].m_DrawFrames.size(), 10u);
  Clock()->SetParamBool(kZParamClockRunning, true);
  for (SZFakeViewer& v : viewers) v.m_DrawFrames.clear();
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(viewers[0].m_DrawFrames.size(), 10u);
  // With the clock running, the other viewers draw in every second frame, while the refining
  // primary one still draws in all ten.
  EXPECT_EQ(viewers[1].m_DrawFrames.size(), 5u);
  // The viewers are locals, and the scheduler must not keep their addresses for the teardown.
  for (SZFakeViewer& v : viewers) GetScheduler()->RemoveViewer(AsViewer(&v));
  m_Factory.m_pPrimary = nullptr;
}

TEST_F(CZUpdateSchedulerTest, TimerFollowsTheViewersAndNestedSuspensions) {
  Start();
  CZUpdateScheduler* s = GetScheduler();
  SZFakeViewer fast, slow;
  slow.m_fInterval = 0.1f;
  s->AddViewer(AsViewer(&slow));
  EXPECT_FLOAT_EQ(s->GetTimerInterval(), 0.1f);
  s->AddViewer(AsViewer(&fast));
  EXPECT_FLOAT_EQ(s->GetTimerInterval(), 0.05f);
  EXPECT_FLOAT_EQ(s->GetTargetRate(), 20.0f);
  EXPECT_EQ(s->GetTimer()->GetTarget(), s);
  s->Suspend();
  s->Suspend();
  EXPECT_FALSE(s->IsTimerRunning());
  s->Resume();
  // Suspensions are counted, so after two of them the first Resume must leave the timer stopped.
  EXPECT_FALSE(s->IsTimerRunning());
  s->Resume();
  EXPECT_TRUE(s->IsTimerRunning());
  // Resume without a Suspend restarts the timer.
  s->GetTimer()->Stop();
  s->Resume();
  EXPECT_TRUE(s->IsTimerRunning());
  // The unmatched Resume does not push the count below zero. A negative count would swallow the
  // next Suspend.
  EXPECT_EQ(s->GetSuspendCount(), 0);
  s->PauseViewers();
  EXPECT_EQ(fast.m_nPauses, 1);
  s->ResumeViewers();
  EXPECT_EQ(fast.m_nPauses, 0);
  s->RemoveViewer(AsViewer(&fast));
  EXPECT_FLOAT_EQ(s->GetTimerInterval(), 0.1f);
  s->RemoveViewer(AsViewer(&slow));
  // With the last viewer gone there is nothing to draw for, so the timer stops and interval and
  // rate return to their empty values.
  EXPECT_FALSE(s->IsTimerRunning());
  EXPECT_EQ(s->GetFrameInterval(), CZUpdateScheduler::kNoInterval);
  EXPECT_EQ(s->GetTargetRate(), 0.0f);
}

TEST_F(CZUpdateSchedulerTest, AutomaticClockControlRunsTheClockWhileItIsNeeded) {
  Start();
  CZUpdateScheduler* s = GetScheduler();
  s->EnableAutoClockControl();
  Clock()->SetParamBool(kZParamClockRunning, true);
  Tick();
  // The clock was started by hand, but no processor or trigger needs it, so the tick stops it.
  EXPECT_FALSE(Clock()->IsRunning());
  CZGraphTestProcessor* pSim = Own<CZGraphTestProcessor>(&m_Log, "sim");
  pSim->m_bTimeDependent = true;
  s->AddProcessor(pSim, true);
  Tick();
  EXPECT_TRUE(Clock()->IsRunning());
  s->DisableProcessor(pSim);
  Tick();
  EXPECT_FALSE(Clock()->IsRunning());
  // A pending delayed trigger is a reason of its own to run the clock, with no time-dependent
  // processor enabled.
  m_Services.m_bTriggerPending = true;
  Tick();
  EXPECT_TRUE(Clock()->IsRunning());
  // Switching it off starts a stopped clock.
  m_Services.m_bTriggerPending = false;
  // This tick stops the clock again, so that the next call has a stopped clock to start.
  Tick();
  s->DisableAutoClockControl();
  EXPECT_TRUE(Clock()->IsRunning());
}

TEST_F(CZUpdateSchedulerTest, EvaluationOrderStorageNeedsAGraphAndStreamMode2) {
  // A scheduler without a framework has no graph. Reading and writing fail with a result code, and
  // setting the restore flag has no effect.
  CZUpdateScheduler unbound;
  CZOMemoryStream out;
  EXPECT_EQ(unbound.WriteEvaluationOrder(out), kZFail);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(unbound.ReadEvaluationOrder(in), kZFail);
  unbound.SetRestoringOrder(true);
  EXPECT_FALSE(unbound.IsRestoringOrder());
  EXPECT_FALSE(unbound.CanWriteEvaluationOrder(2));
  Start();
  CZUpdateScheduler* s = GetScheduler();
  // The order is written only when the page's switch is on, and only to stream files.
  EXPECT_FALSE(s->CanWriteEvaluationOrder(2));
  s->SetStoreEvaluationOrder(true);
  EXPECT_TRUE(s->CanWriteEvaluationOrder(2));
  EXPECT_FALSE(s->CanWriteEvaluationOrder(1));
  s->SetStoreEvaluationOrder(false);
  EXPECT_FALSE(s->CanWriteEvaluationOrder(2));
  EXPECT_TRUE(s->CanRestoreEvaluationOrder(2));
  s->AddProcessor(Own<CZGraphTestProcessor>(&m_Log, "p"), false);
  // A single processor in the graph is enough to rule out a restore, since a stored order is read
  // into an empty graph.
  EXPECT_FALSE(s->CanRestoreEvaluationOrder(2));
  s->SetStoreEvaluationOrder(true);
  EXPECT_TRUE(s->GetStoreEvaluationOrder());
  // Without the host's hook, a forced update evaluates at once.
  EXPECT_EQ(s->ForceUpdate(false), kZOk);
  EXPECT_FALSE(s->IsUpdatePending());
}

// Notes the requested intervals and counts the stops. No real timer runs, so a test calls Fire for
// each tick it wants.
class CZRecordingTimerPlatform : public IZRealTimeTimerPlatform {
 public:
  void StartTimer(CZRealTimeTimer*, float fInterval) override { m_Starts.push_back(fInterval); }
  void StopTimer(CZRealTimeTimer*) override { ++m_nStops; }
  std::vector<float> m_Starts;
  int m_nStops = 0;
};

// Acts as a tick that ran out of memory, an error derived from std::exception.
class CZThrowingTarget : public IZRealTimeTimerTarget {
 public:
  void OnTimer(float, bool) override { throw std::bad_alloc(); }
};

TEST(CZRealTimeTimerTest, PlatformStartsAndStopsItAndAFailedTickStopsIt) {
  CZRecordingTimerPlatform platform;
  IZRealTimeTimerPlatform* pOld = ZSetRealTimeTimerPlatform(&platform);
  CZScriptedPlatformServices alerts;
  IZPlatformServices* pOldServices = ZSetPlatformServices(&alerts);
  {
    // The timer lives in an inner block so that it is destroyed before the doubles it uses are
    // taken away.
    CZRealTimeTimer timer;
    Names log;
    CZLoggingTarget target(&log, "tick");
    timer.Start(0.05f, &target);
    EXPECT_EQ(platform.m_Starts, (std::vector<float>{0.05f}));
    timer.Fire(0.05f);
    EXPECT_EQ(log, (Names{"tick"}));
    EXPECT_TRUE(target.m_bLastFromTimer);
    timer.Start(3.4028235e38f, &target);  // FLT_MAX: stopped
    EXPECT_FALSE(timer.IsRunning());
    // Starting with this interval reaches the platform as a stop. The failed tick below adds the
    // second one.
    EXPECT_EQ(platform.m_nStops, 1);
    CZThrowingTarget thrower;
    timer.Start(0.1f, &thrower);
    timer.Fire(0.1f);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(platform.m_nStops, 2);
  }
  ZSetPlatformServices(pOldServices);
  ZSetRealTimeTimerPlatform(pOld);
}

// Throws from its first tick, as an allocation that fails for good does.
class CZFailingOnceTarget : public CZLoggingTarget {
 public:
  using CZLoggingTarget::CZLoggingTarget;
  // The counter goes down before the throw, so the next call logs its label as usual.
  void OnTimer(float fSeconds, bool bFromTimer) override {
    if (m_nThrows > 0) {
      --m_nThrows;
      throw std::bad_alloc();
    }
    CZLoggingTarget::OnTimer(fSeconds, bFromTimer);
  }
  int m_nThrows = 1;
};

TEST_F(CZUpdateSchedulerTest, ATickThatRanOutOfMemoryDoesNotStopTheFrameLoopForGood) {
  CZRecordingTimerPlatform platform;
  IZRealTimeTimerPlatform* pOld = ZSetRealTimeTimerPlatform(&platform);
  Start();
  CZFailingOnceTarget target(&m_Log, "target");
  // The exception passes through the scheduler's own tick. Its guard against nested ticks must be
  // released on that way out too, or all later ticks would return at once and the label would
  // never appear.
  GetScheduler()->AddTimerTarget(&target);
  CZRealTimeTimer timer;
  timer.Start(0.05f, GetScheduler());
  timer.Fire(0.05f);
  EXPECT_FALSE(timer.IsRunning()) << "the failed tick stops the timer";
  // The failure is reported once through the platform services.
  EXPECT_EQ(m_Time.GetAlerts().size(), 1u);
  timer.Start(0.05f, GetScheduler());
  timer.Fire(0.05f);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "target"), 1) << "the restarted timer ticks again";
  // A direct tick, without the timer, shows that the scheduler itself is ready for work again.
  Tick();
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "target"), 2);
  timer.Stop();
  // The target is a local and has to leave the scheduler before the fixture tears the framework
  // down.
  GetScheduler()->RemoveTimerTarget(&target);
  ZSetRealTimeTimerPlatform(pOld);
}

class CZThrowingAnythingTarget : public IZRealTimeTimerTarget {
 public:
  // An int is not derived from std::exception, so a handler for that type alone would let it pass.
  void OnTimer(float, bool) override { throw 42; }
};

TEST(CZRealTimeTimerTest, AnyExceptionFromATickIsCaughtAndStopsTheTimer) {
  CZRecordingTimerPlatform platform;
  IZRealTimeTimerPlatform* pOld = ZSetRealTimeTimerPlatform(&platform);
  CZScriptedPlatformServices alerts;
  IZPlatformServices* pOldServices = ZSetPlatformServices(&alerts);
  {
    CZRealTimeTimer timer;
    CZThrowingAnythingTarget thrower;
    timer.Start(0.1f, &thrower);
    // An exception that left Fire would end up in the platform's timer callback, so the timer has
    // to hold it back itself.
    EXPECT_NO_THROW(timer.Fire(0.1f));
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(alerts.GetAlerts().size(), 1u);
  }
  ZSetPlatformServices(pOldServices);
  ZSetRealTimeTimerPlatform(pOld);
}

}  // namespace

namespace {
// Answers one buffer for every movie and one for every sound.
class CZBufferNames : public IZMediaMapNames {
 public:
  const char* GetSoundSourceName(CZDataMap*) override { return nullptr; }
  bool IsMovieFromURL(CZDataMap*) override { return false; }
  const char* GetMovieURL(CZDataMap*) override { return nullptr; }
  const char* GetMovieName(CZDataMap*) override { return nullptr; }
  // Ignores which map is asked about. With the default null pointer a map has no buffer.
  IZMovieBuffer* GetMovieBuffer(CZDataMap*) override { return m_pMovie; }
  IZSoundBuffer* GetSoundBuffer(CZDataMap*) override { return m_pSound; }
  IZMovieBuffer* m_pMovie = nullptr;
  IZSoundBuffer* m_pSound = nullptr;
};
}  // namespace

// Media buffers run once per tick after drawing, and not at all in on-demand mode.
TEST_F(CZUpdateSchedulerTest, MediaBuffersRunOncePerTickAfterDrawing) {
  for (bool bOnDemand : {false, true}) {
    Start(bOnDemand);
    CZRecordingMovieBuffer movieBuffer(&m_Log);
    CZRecordingSoundBuffer soundBuffer(&m_Log);
    CZBufferNames names;
    names.m_pMovie = &movieBuffer;
    names.m_pSound = &soundBuffer;
    // Replaces the null provider that SetUp installs, so that the maps lead to the recording
    // buffers in this test.
    IZMediaMapNames* pOld = ZSetMediaMapNames(&names);
    CZTestDataMap movie(128), sound(130);
    m_pFramework->GetObjectRegistry()->AddMovie(&movie);
    m_pFramework->GetObjectRegistry()->AddSound(&sound);
    SZFakeViewer viewer;
    GetScheduler()->AddViewer(AsViewer(&viewer));
    m_Log.clear();
    Tick();
    // Keeps just the media words and the two drawing steps, so other tick steps may change without
    // touching this test.
    std::vector<std::string> media;
    for (const std::string& s : m_Log)
      if (s == "Task" || s == "SoundIdle" || s == "movie" || s == "sound" || s == "draw" || s == "flush")
        media.push_back(s);
    if (bOnDemand)
      EXPECT_EQ(media, (Names{"flush"}));
    else
      EXPECT_EQ(media, (Names{"draw", "flush", "Task", "movie", "SoundIdle", "sound"}));
    // The provider and the buffers are locals of this iteration, so the former provider returns
    // before they are destroyed.
    ZSetMediaMapNames(pOld);
    m_pFramework->GetObjectRegistry()->RemoveMovie(&movie);
    m_pFramework->GetObjectRegistry()->RemoveSound(&sound);
    GetScheduler()->RemoveViewer(AsViewer(&viewer));
    TearDown();
    m_Owned.clear();
    SetUp();
    m_Log.clear();
  }
}
