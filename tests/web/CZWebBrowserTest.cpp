// The common browser-side player: the progressive start a stream drives, a
// player that cannot start, the embed settings, the download lists and the
// load progress.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CZAction.h"
#include "CZBehavior.h"
#include "CZBrowserSensor.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZInteractionMgr.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZScriptedWebBrowser.h"
#include "CZUniverse.h"
#include "CZUpgradeChecker.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZViewerMgrServiceFactory.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZDownloadRequester.h"
#include "IZFrameworkServiceFactory.h"
#include "IZViewerMgr.h"
#include "ZStartWebServices.h"
#include "ZStreamAddress.h"
#include "ZStreamFixture.h"

namespace {

// Remembers how each request it waits for ended.
class CZEndingRequester : public IZDownloadRequester {
 public:
  void OnDownloadProgress(float) override {}
  void OnDataDownloaded(const CZFileSpec&) override {}
  // Only the final state is kept, in order of arrival, so a test can see both how often and how a
  // request was ended.
  void OnDownloadFinished(int32_t nState) override { m_States.push_back(nState); }
  void GetTargetObject(SZEntityAddr*) override {}
  void SetLoadedObject(CZObject*) override {}
  std::vector<int32_t> m_States;
};

constexpr int32_t kClassCountingAction = 1175;
constexpr uint16_t kTagCountingAction = 30411;

// An action that counts its starts.
class CZCountingAction : public CZAction {
  ZDECLARE_CLASS_ID(kClassCountingAction, CZAction)

 public:
  int GetChunkTag() const override { return kTagCountingAction; }
  int GetChunkVersion() const override { return kTagCountingAction + 1; }
  // Replaces the base start completely: the argument is ignored and nothing but the counter
  // changes.
  void Start(float) override { ++m_nStarts; }
  int m_nStarts = 0;
};

class CZWebBrowserTest : public testing::Test {
 protected:
  // The viewer factory is put in place before the web services start, and the previous one is
  // remembered. TearDown undoes this in reverse order while m_Viewers still exists, so no pointer
  // to a destroyed factory stays behind.
  void SetUp() override {
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Viewers);
    ZStartWebServices();
  }
  void TearDown() override {
    ZStopWebServices();
    ZSetFrameworkServiceFactory(m_pOldFactory);
  }

  // A world block of one empty world, then empty data blocks, with the three start indices.
  static std::vector<uint8_t> Stream(int32_t nPlayer, int32_t nInteractions, int32_t nClock) {
    // A throwaway framework, needed only to write the clock and to own the world during writing.
    // It is torn down before the stream is built and never meets the browser under test.
    CZFramework source(false, false);
    source.Init(nullptr, 0, nullptr);
    CZWorldStreamBuilder builder(5, 0, 94);
    builder.WriteClock(source);
    {
      // The inner scope ends the world before source.Teardown(), since the world was given a
      // pointer to that framework.
      CZWorld world;
      world.SetUniverseMgr(&source);
      CZWorldStreamBuilder::SetAddress(&world, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
      builder.WriteLong(1);
      builder.WriteLong(0);
      for (int i = 0; i < 7; ++i) builder.WriteLong(0);
      builder.WriteChunk(&world, 3);
      builder.WriteTail(0);
    }
    source.Teardown();
    SZFixtureStream s;
    // The indices tie each start to a block. As the call lists in the tests show, 0 starts before
    // OnWorldBlockLoaded, while 1, 2 and 3 follow it in that order.
    s.m_nStartPlayer = nPlayer;
    s.m_nStartInteractions = nInteractions;
    s.m_nStartClock = nClock;
    SZFixtureBlock world;
    world.m_nType = 1;
    world.m_Bytes = builder.GetBytes();
    s.m_Blocks.push_back(world);
    // Three data blocks after the world block give each index up to 3 a block of its own to wait
    // for.
    for (int i = 0; i < 3; ++i) {
      SZFixtureBlock data;
      data.m_Bytes = ZBuildDataBlock({}, true);
      s.m_Blocks.push_back(data);
    }
    return ZBuildFixtureStream(s);
  }

  // Feeds the whole stream as the platform layer does, then ends it.
  int Play(CZScriptedWebBrowser& browser, const std::vector<uint8_t>& bytes, int32_t* pFinal = nullptr) {
    // Created with one reference that belongs to this function and is given back at the end; the
    // browser's lists keep their own.
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init("http://example.com/w.qvx", false, CZDownloadRequest::kLoadReplace, false, 0, nullptr,
                   nullptr, nullptr);
    // Lives on the stack while the browser lists its address, so OnDownloadFinished has to take it
    // off the lists before Play returns.
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&browser, pRequest);
    browser.AddDownload(pRequest, &downloader);
    uint32_t nConsumed = 0;
    const int nResult =
        downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed);
    // Counted between the last data and the end of the download, the moment at which a failed
    // start must not yet have freed its framework.
    m_nFrameworksWhenReturned = m_Frameworks.GetPlayerFrameworkCount();
    // Completed needs both a result that is not negative and a downloader that reached its own
    // completed status, so a stream that stops short without an error still ends as failed.
    const int32_t nFinal = nResult >= 0 && downloader.GetStatus() == CZDownloaderZWS::kStatusCompleted
                               ? CZDownloadRequest::kStateCompleted
                               : CZDownloadRequest::kStateFailed;
    if (pFinal) *pFinal = nFinal;
    browser.OnDownloadFinished(pRequest, nFinal);
    downloader.Close();
    pRequest->Release();
    return nResult;
  }

  CZFrameworkMgr m_Frameworks;
  CZViewerMgrServiceFactory m_Viewers;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  int m_nFrameworksWhenReturned = -1;
};

TEST_F(CZWebBrowserTest, TheStreamsStartIndicesDriveTheStartInTheirOrder) {
  CZScriptedWebBrowser browser;
  int32_t nFinal = 0;
  // The arguments are player 2, interactions 3, clock 1. The calls therefore come as clock,
  // player, interactions, which is the order of the indices and not of the arguments.
  ASSERT_EQ(Play(browser, Stream(2, 3, 1), &nFinal), 7);
  EXPECT_EQ(nFinal, CZDownloadRequest::kStateCompleted);
  EXPECT_EQ(browser.m_Calls,
            (std::vector<std::string>{"PrepareNewWorld", "OnWorldBlockLoaded", "StartClock", "StartPlayer",
                                      "AttachViewer", "StartUserInteractions"}));
  CZFramework* pFramework = browser.GetFramework();
  ASSERT_NE(pFramework, nullptr);
  EXPECT_EQ(m_Frameworks.GetPlayerFrameworkCount(), 1);
  // The world from the stream is in the universe, so the starts ran on a real load and not just on
  // the scripted calls.
  EXPECT_EQ(pFramework->GetUniverse()->GetWorldCount(), 1);
  EXPECT_TRUE(browser.IsPlaying());
  // The player's start stops the clock the earlier block started.
  EXPECT_FALSE(pFramework->GetUniverseClock()->IsRunning());
  EXPECT_TRUE(pFramework->GetInteractionMgr()->AreUserInteractionsOn());
  // The viewer is registered and primary; the manager is bound to the player.
  ASSERT_NE(browser.GetViewer(), nullptr);
  ASSERT_NE(CZViewerMgr::Of(pFramework), nullptr);
  // Asks the framework's viewer manager and not the browser, which shows that the viewer was
  // registered and not merely created.
  EXPECT_EQ(CZViewerMgr::Of(pFramework)->GetPrimaryViewerAlways(), browser.GetViewer());
  ASSERT_NE(browser.GetWebIntegrationMgr(), nullptr);
  EXPECT_EQ(browser.GetWebIntegrationMgr()->GetBrowser(), &browser);
  EXPECT_FALSE(browser.IsDownloadInProgress());
  // Play's downloader is about to go out of scope, so a leftover entry here would point at a dead
  // object.
  EXPECT_EQ(browser.GetDownloaders().GetCount(), 0);

  // A second stream replaces the first: the player stops and the world goes first.
  browser.m_Calls.clear();
  // With all indices 0 the three starts come before the world block, in the fixed order player,
  // interactions, clock. The old viewer is detached once the new world is being prepared.
  ASSERT_EQ(Play(browser, Stream(0, 0, 0)), 7);
  EXPECT_EQ(browser.m_Calls,
            (std::vector<std::string>{"PrepareNewWorld", "DetachViewer", "StartPlayer", "AttachViewer",
                                      "StartUserInteractions", "StartClock", "OnWorldBlockLoaded"}));
  // Replacing a stream keeps the framework and swaps the world inside it, hence one world and not
  // two.
  EXPECT_EQ(browser.GetFramework(), pFramework);
  EXPECT_EQ(pFramework->GetUniverse()->GetWorldCount(), 1);
  // Runs this time because StartClock came after the player's start, which stops the clock. In the
  // first stream the order was the other way round and the clock ended up stopped.
  EXPECT_TRUE(pFramework->GetUniverseClock()->IsRunning());
  browser.DestroyFramework();
  EXPECT_EQ(m_Frameworks.GetPlayerFrameworkCount(), 0);
  EXPECT_FALSE(browser.IsPlaying());
}

TEST_F(CZWebBrowserTest, APlayerThatCannotStartFreesItsFrameworkOnlyAfterTheDownloaderReturned) {
  CZScriptedWebBrowser browser;
  // Makes AttachViewer fail, so the start breaks off inside the downloader's data call, with the
  // downloader still on the call stack.
  browser.m_nAttachResult = -1;
  int32_t nFinal = 0;
  EXPECT_EQ(Play(browser, Stream(2, 3, 1), &nFinal), -1);
  EXPECT_EQ(nFinal, CZDownloadRequest::kStateFailed);
  // The player stopped at its start; the framework was still there while the downloader ran.
  EXPECT_EQ(browser.m_Calls.back(), "AttachViewer");
  // One framework while the downloader was returning and none after OnDownloadFinished: the
  // release is put off until the code that still works with the framework has returned.
  EXPECT_EQ(m_nFrameworksWhenReturned, 1);
  EXPECT_EQ(m_Frameworks.GetPlayerFrameworkCount(), 0);
  EXPECT_EQ(browser.GetFramework(), nullptr);
  // No framework may stay parked here once the download has finished.
  EXPECT_EQ(browser.GetRetiredFramework(), nullptr);
  EXPECT_EQ(browser.GetViewer(), nullptr);
  EXPECT_FALSE(browser.IsPlaying());
  // The next stream makes a new framework.
  browser.m_nAttachResult = 7;
  // The browser stays usable after a failed start: with attaching allowed again, it builds another
  // framework and plays.
  EXPECT_EQ(Play(browser, Stream(0, 0, 0)), 7);
  EXPECT_NE(browser.GetFramework(), nullptr);
}

TEST_F(CZWebBrowserTest, TheFrameRateAndSampleBoundsAreClamped) {
  // Rates are held between 0.01 and 100. Only an exact 0 selects on-demand mode: -3 is stored as
  // 0.01 too, but leaves the mode alone, so the mode has to be decided on the given value before
  // clamping.
  struct {
    float fRate;
    bool bFrameworkFirst;
    float fStored;
    bool bOnDemand;
  } const cases[] = {
      {0.0f, false, 0.01f, true},
      {500.0f, false, 100.0f, false},
      {15.0f, false, 15.0f, false},
      {-3.0f, false, 0.01f, false},
      {std::numeric_limits<float>::infinity(), false, 100.0f, false},
      // Once the framework exists the mode stays.
      {0.0f, true, 0.01f, false},
  };
  for (const auto& c : cases) {
    CZScriptedWebBrowser browser;
    // An existing framework has already been made for one mode, so a later 0 changes the stored
    // rate but not the mode.
    if (c.bFrameworkFirst) browser.CreateFramework();
    browser.SetTargetFrameRate(c.fRate);
    EXPECT_FLOAT_EQ(browser.GetTargetFrameRate(), c.fStored) << c.fRate;
    EXPECT_EQ(browser.IsOnDemand(), c.bOnDemand) << c.fRate;
    EXPECT_TRUE(browser.IsFrameRateGiven());
  }
  // NaN (atof of "nan") is refused before it reaches any comparison.
  CZScriptedWebBrowser browser;
  // Sets a state that differs from the defaults, so the NaN call after it can be seen to leave
  // both the rate and the mode untouched.
  browser.SetTargetFrameRate(0.0f);
  browser.SetTargetFrameRate(std::nanf(""));
  EXPECT_FLOAT_EQ(browser.GetTargetFrameRate(), 0.01f);
  EXPECT_TRUE(browser.IsOnDemand());
  CZScriptedWebBrowser fresh;
  fresh.SetTargetFrameRate(std::nanf(""));
  // A refused value leaves the default of 20 and does not count as given.
  EXPECT_FLOAT_EQ(fresh.GetTargetFrameRate(), 20.0f);
  EXPECT_FALSE(fresh.IsFrameRateGiven());
  // An on-demand framework is made offscreen.
  browser.CreateFramework();
  ASSERT_NE(browser.GetFramework(), nullptr);
  EXPECT_TRUE(browser.GetFramework()->IsOnDemand());

  CZScriptedWebBrowser samples;
  // The bounds are held between 0 and 256 and push each other to keep the minimum at or below the
  // maximum. 300 becomes 256 and lifts the maximum with it; -5 below becomes 0 and pulls the
  // minimum down.
  samples.SetMinHWAASamples(300);
  EXPECT_EQ(samples.GetMinHWAASamples(), 256);
  EXPECT_EQ(samples.GetMaxHWAASamples(), 256);
  samples.SetMaxHWAASamples(-5);
  EXPECT_EQ(samples.GetMaxHWAASamples(), 0);
  EXPECT_EQ(samples.GetMinHWAASamples(), 0);
  samples.SetMaxHWAASamples(8);
  // 3 is kept as it is: a value inside the range is not rounded to a power of two.
  samples.SetMinHWAASamples(3);
  EXPECT_EQ(samples.GetMinHWAASamples(), 3);
  EXPECT_EQ(samples.GetMaxHWAASamples(), 8);
}

TEST_F(CZWebBrowserTest, RequestsAreListedOnceAndCancelledWithTheirCallbacks) {
  CZScriptedWebBrowser browser;
  browser.CreateFramework();
  CZWebIntegrationMgr* pWeb = browser.GetWebIntegrationMgr();
  ASSERT_NE(pWeb, nullptr);
  CZEndingRequester requester;
  CZDownloadRequest* pStream = new CZDownloadRequest();
  pStream->Init("http://example.com/a.qvx", false, 0, false, 0, nullptr, nullptr, &requester);
  // Differs from pStream in its URL and in the fourth argument, which makes it exclusive.
  CZDownloadRequest* pExclusive = new CZDownloadRequest();
  pExclusive->Init("http://example.com/b.qvx", false, 0, true, 0, nullptr, nullptr, &requester);
  // The manager holds both, as its queue does once they are started.
  for (CZDownloadRequest* p : {pStream, pExclusive}) {
    // The queue entry needs a reference of its own. Cancelling gives it back; without this AddRef
    // the count would be off when the creators release at the end.
    p->AddRef();
    p->SetState(CZDownloadRequest::kStateStarted);
    pWeb->GetQueue().Append(p);
  }
  browser.AddDownload(pStream, nullptr);
  // Adding the same request again must neither list it twice nor take a second reference, or the
  // final Release would not reach 0.
  browser.AddDownload(pStream, nullptr);
  EXPECT_EQ(browser.GetParallelDownloadCount(), 1);
  EXPECT_FALSE(browser.IsExclusiveDownloadRunning());
  EXPECT_TRUE(browser.IsDownloadInProgress());
  browser.AddDownload(pExclusive, nullptr);
  EXPECT_TRUE(browser.IsExclusiveDownloadRunning());
  // The exclusive request stands in the same list as the parallel one, so both are found when
  // everything is cancelled.
  EXPECT_EQ(browser.GetDownloadRequests().GetCount(), 2);
  EXPECT_TRUE(pWeb->IsAnyDownloadPending());
  // An unlisted request is not cancelled.
  CZDownloadRequest* pOther = new CZDownloadRequest();
  // Refused with a negative result; the Release that follows gives back the creator's reference.
  EXPECT_LT(browser.CancelDownload(pOther), 0);
  pOther->Release();

  browser.CancelAllDownloads(false);
  // Each request reports state 5 to its requester exactly once, although it stood both in the
  // browser's list and in the manager's queue.
  EXPECT_EQ(requester.m_States, (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(browser.GetDownloadRequests().GetCount(), 0);
  EXPECT_EQ(browser.GetParallelDownloadCount(), 0);
  EXPECT_FALSE(browser.IsDownloadInProgress());
  // Cancelling reaches past the browser's own lists and empties the manager's queue as well.
  EXPECT_EQ(pWeb->GetQueue().GetCount(), 0);
  EXPECT_FALSE(pWeb->IsAnyDownloadPending());
  // Each was released by its lists: only the creators' references are left.
  EXPECT_EQ(pStream->Release(), 0);
  EXPECT_EQ(pExclusive->Release(), 0);
}

TEST_F(CZWebBrowserTest, AStreamThatEndsDoneFiresThePortADataRequestDoesNot) {
  CZScriptedWebBrowser browser;
  // Played first to get a framework to attach the sensor to. The world block of this stream passes
  // before the sensor exists and so is not counted.
  ASSERT_EQ(Play(browser, Stream(0, 0, 0)), 7);
  CZFramework* pFramework = browser.GetFramework();
  ASSERT_NE(pFramework, nullptr);
  CZBrowserSensor* pSensor = new CZBrowserSensor();
  pSensor->SetUniverseMgr(pFramework);
  // Ports are numbered in the order they are added: this one is 0 and "OnWorldBlock" is 1. The
  // BindAction calls below use these numbers, so swapping the two lines would swap the actions.
  pSensor->AddEventPort("OnStreamDone");
  pSensor->AddEventPort("OnWorldBlock");
  pFramework->AddSensor(pSensor, 0);
  pFramework->GetInteractionMgr()->AddSensor(pSensor);
  // The behavior ties the parts together: the sensor and both actions are added to the framework
  // and to this behavior before any port is bound to an action.
  CZBehavior* pBehavior = pFramework->CreateBehavior();
  pBehavior->InitAsDefault(true);
  pFramework->AddBehavior(pBehavior, 0);
  pBehavior->AddSensor(pSensor);
  CZCountingAction* pDone = new CZCountingAction();
  CZCountingAction* pBlock = new CZCountingAction();
  for (CZCountingAction* p : {pDone, pBlock}) {
    p->SetUniverseMgr(pFramework);
    pFramework->AddAction(p, 0);
    pBehavior->AddActionTree(p);
  }
  ASSERT_NE(pSensor->BindAction(pDone, 0), nullptr);
  ASSERT_NE(pSensor->BindAction(pBlock, 1), nullptr);
  // Called directly, without a stream, to fire port 1 alone; the count of the other action must
  // stay 0.
  EXPECT_TRUE(browser.OnWorldBlockLoaded());
  EXPECT_EQ(pBlock->m_nStarts, 1);
  EXPECT_EQ(pDone->m_nStarts, 0);

  // Only state 3 on a request that is not for data fires the port. A data request with the same
  // state is silent, and so are states 4 and 5.
  struct {
    bool bData;
    int32_t nState;
    int nFired;
  } const cases[] = {{false, 3, 1}, {true, 3, 0}, {false, 4, 0}, {false, 5, 0}};
  for (const auto& c : cases) {
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init("http://example.com/c.qvx", c.bData, 0, false, 0, nullptr, nullptr, nullptr);
    browser.AddDownload(pRequest, nullptr);
    // The counter runs on through all cases, so each one is judged by the difference.
    const int nBefore = pDone->m_nStarts;
    browser.OnDownloadFinished(pRequest, c.nState);
    EXPECT_EQ(pDone->m_nStarts - nBefore, c.nFired) << c.bData << " " << c.nState;
    // Whatever the state, finishing takes the request off the list and releases it, which leaves
    // only the creator's reference.
    EXPECT_EQ(browser.GetDownloadRequests().GetCount(), 0);
    EXPECT_EQ(pRequest->Release(), 0);
  }
  // Without a framework nothing fires.
  browser.DestroyFramework();
  EXPECT_FALSE(browser.OnWorldBlockLoaded());
}

TEST_F(CZWebBrowserTest, FullProgressClearsTheOverlayWithAViewerAndRepaintsWithout) {
  CZScriptedWebBrowser browser;
  // No framework or viewer exists yet, so each change of progress repaints the whole window. Going
  // up from 0 to 0.5 sets the repaint flag and falling back to 0.25 clears it, but both
  // invalidate.
  browser.SetLoadProgress(0.5f);
  EXPECT_TRUE(browser.IsProgressRepaint());
  browser.SetLoadProgress(0.25f);
  EXPECT_FALSE(browser.IsProgressRepaint());
  browser.SetLoadProgress(1.0f);
  EXPECT_EQ(browser.m_Invalidations, (std::vector<std::string>{"all", "all", "all"}));
  EXPECT_FLOAT_EQ(browser.GetLoadProgress(), 1.0f);

  ASSERT_EQ(Play(browser, Stream(0, 0, 0)), 7);
  CZViewer3D* pViewer = browser.GetViewer();
  ASSERT_NE(pViewer, nullptr);
  // The camera is a local declared after the browser and is destroyed first, so the viewer has to
  // let go of it in the last line.
  CZCamera camera;
  camera.SetUniverseMgr(browser.GetFramework());
  pViewer->SetCamera(&camera);
  pViewer->SetDisplayFlags(kZViewOptionLoading);
  // Drops what earlier calls recorded, so the list shows only the effect of the two progress calls
  // below.
  browser.m_Invalidations.clear();
  browser.SetLoadProgress(0.5f);
  EXPECT_NE(camera.GetDisplayOptions().m_nOptions & kZViewOptionLoading, 0u);
  // With a viewer the progress goes to the viewer, and its camera keeps the loading option until
  // progress reaches 1.
  EXPECT_FLOAT_EQ(pViewer->GetLoadingProgress(), 0.5f);
  browser.SetLoadProgress(1.0f);
  EXPECT_EQ(camera.GetDisplayOptions().m_nOptions & kZViewOptionLoading, 0u);
  // Neither 0.5 nor 1.0 invalidated the window: with a viewer the overlay is handled by the
  // display option alone.
  EXPECT_TRUE(browser.m_Invalidations.empty());
  pViewer->SetCamera(nullptr);
}

TEST_F(CZWebBrowserTest, TheStreamURLMustNameAStreamAndAReloadNeedsOne) {
  CZScriptedWebBrowser browser;
  // Without a stream URL a reload is not an error; it returns 0 and starts nothing.
  EXPECT_EQ(browser.LoadStreamURL(), 0);
  EXPECT_TRUE(browser.m_Started.empty());
  // Ends in .qvx and is still refused, so the ending alone does not make a stream address.
  EXPECT_EQ(browser.SetStreamURL("javascript:alert(1)//.qvx"), -1);
  EXPECT_EQ(browser.SetStreamURL(nullptr), -1);
  EXPECT_STREQ(browser.GetStreamURL(), "");
  EXPECT_EQ(browser.SetStreamURL("http://example.com/w/main.qvx"), 7);
  // A refused URL leaves the earlier one in place, as the next line checks.
  EXPECT_EQ(browser.SetStreamURL("http://example.com/w/main.txt"), -1);
  EXPECT_STREQ(browser.GetStreamURL(), "http://example.com/w/main.qvx");
  EXPECT_FALSE(browser.IsCursorInView());

  browser.CreateFramework();
  CZWebIntegrationMgr* pWeb = browser.GetWebIntegrationMgr();
  ASSERT_NE(pWeb, nullptr);
  // The URL was set before the manager existed, so CreateFramework has to hand it over; the change
  // after this goes to the manager at once.
  EXPECT_STREQ(pWeb->GetStreamURL(), "http://example.com/w/main.qvx");
  EXPECT_EQ(browser.SetStreamURL("https://example.com/other.qvx"), 7);
  EXPECT_STREQ(pWeb->GetStreamURL(), "https://example.com/other.qvx");
  // A page call waiting for the tick goes with the world a reload replaces.
  EXPECT_EQ(pWeb->RunPageScript("Later()", nullptr), 7);
  EXPECT_EQ(pWeb->GetRouter().GetQueuedCount(), 1);
  EXPECT_EQ(browser.LoadStreamURL(), 7);
  EXPECT_EQ(pWeb->GetRouter().GetQueuedCount(), 0);
  ASSERT_EQ(browser.m_Started.size(), 1u);
  browser.OpenPlayerDownloadPage();
  // The download page lives on the maker's site, which a build may leave unnamed.
  if (*ZGetUpgradeHost()) {
    ASSERT_EQ(browser.m_OpenedURLs.size(), 1u);
    // The recorded entry is the address, a space and the name of the target window, so the page
    // has to open apart from the one holding the player.
    EXPECT_EQ(browser.m_OpenedURLs[0],
              std::string("https://") + ZGetUpgradeHost() + "/en/playerdownload.htm _blank");
  } else {
    EXPECT_TRUE(browser.m_OpenedURLs.empty());
  }
  EXPECT_TRUE(browser.IsParallelDownloadEnabled());
  // "DisableParallelDownload" reaches the manager with the framework.
  CZScriptedWebBrowser serial;
  serial.SetParallelDownloadDisabled(true);
  // The setting alone changes nothing yet, because the answer turns false only after
  // CreateFramework.
  EXPECT_TRUE(serial.IsParallelDownloadEnabled());
  serial.CreateFramework();
  EXPECT_FALSE(serial.IsParallelDownloadEnabled());
}

}  // namespace
