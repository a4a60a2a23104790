// The page's door into the player: names routed by prefix in their order, the
// read-only variables, the last result and the strict flag; the download queue,
// its page variables and the page callbacks at each request's end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZScriptedWebBrowser.h"
#include "CZWebIntegrationMgr.h"
#include "IZDownloadRequester.h"
#include "IZFrameworkServiceFactory.h"
#include "ZStartWebServices.h"

namespace {

// Leaves the manager's requests when it goes, as the scene's requesters do.
class CZQueueRequester : public IZDownloadRequester {
 public:
  // The pointer is borrowed, and null is allowed: the destructor then has nothing to leave.
  explicit CZQueueRequester(CZWebIntegrationMgr* pWeb) : m_pWeb(pWeb) {}
  // A requester that is a local of a test dies before TearDown and before a browser declared above
  // it, so the manager still exists when this call reaches it. A requester that outlived the
  // framework would call through a stale pointer.
  ~CZQueueRequester() {
    if (m_pWeb) m_pWeb->DetachRequester(this);
  }
  // The overrides record instead of asserting, so a test can compare a whole vector and catch an
  // extra or repeated call as well as a missing one.
  void OnDownloadProgress(float fFraction) override { m_Progress.push_back(fFraction); }
  void OnDataDownloaded(const CZFileSpec& file) override { m_Files.push_back(file.GetPath()); }
  // The state is stored before the hook runs, so a hook that calls back into the manager already
  // finds this end recorded.
  void OnDownloadFinished(int32_t nState) override {
    m_States.push_back(nState);
    if (m_pOnFinished) m_pOnFinished();
  }
  void GetTargetObject(SZEntityAddr*) override {}
  void SetLoadedObject(CZObject*) override {}
  std::vector<float> m_Progress;
  std::vector<std::string> m_Files;
  std::vector<int32_t> m_States;
  // Empty unless a test sets it. It lets a test re-enter the manager from inside a notification.
  std::function<void()> m_pOnFinished;
  CZWebIntegrationMgr* m_pWeb;
};

// GoogleTest builds a new fixture object for each test, so settings, queue and recorded calls do
// not carry over from one test to the next.
class CZWebIntegrationMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    // The services start before the framework is created, and TearDown undoes the two steps in the
    // reverse order.
    ZStartWebServices();
    m_Browser.CreateFramework();
    m_pWeb = m_Browser.GetWebIntegrationMgr();
    // A fatal failure in SetUp keeps the test body from running, which is why the bodies use
    // m_pWeb without a check.
    ASSERT_NE(m_pWeb, nullptr);
  }
  void TearDown() override {
    m_Browser.DestroyFramework();
    ZStopWebServices();
  }

  // The answer text of a read, or "(code)" when it failed.
  std::string Get(const char* szName, int* pResult = nullptr) {
    // Both outputs start with values no good answer leaves behind. If a read returned 7 without
    // writing them, the length -1, cast to size_t, could not match the five characters of "unset".
    const char* szText = "unset";
    int32_t nLength = -1;
    const int nResult = m_Browser.GetVariable(szName, &szText, &nLength);
    if (pResult) *pResult = nResult;
    // 7 is the success code. The parentheses keep a failed read apart from a good one whose text
    // is itself a number: "(-1)" is a failure, "-1" is what ZLastError may answer.
    if (nResult != 7) return "(" + std::to_string(nResult) + ")";
    // The reported length leaves out the terminating null.
    EXPECT_EQ(static_cast<size_t>(nLength), std::string(szText).size()) << szName;
    return szText;
  }
  // Hands back the raw code, which is 7 on success and depends on the strict flag otherwise.
  int Set(const char* szName, const char* szValue) { return m_Browser.SetVariable(szName, szValue); }

  CZScriptedWebBrowser m_Browser;
  CZWebIntegrationMgr* m_pWeb = nullptr;
};

TEST_F(CZWebIntegrationMgrTest, WritesAreRoutedByPrefixInOrder) {
  // The codes tell the routes apart: -12345 means no route took the name, while -1 and -6 come
  // from a route that refused. So "ZMO" with nothing after it still counts as routed, but "ZModel"
  // does not.
  struct {
    const char* szName;
    const char* szValue;
    int nResult;  // strict mode
  } const cases[] = {
      // Player commands: any name beginning "ZFunction".
      {"ZFunction", "ForceFullUpdate", 7},
      {"ZFunctionSetImageQuality", "High", 7},
      {"ZFunctionNoSuchCommand", "1", -9999},
      {"ZFunction", "EnableAuthoringMode", -6},
      // Names are compared with regard to case: these are web parameters.
      {"zfunction", "StopErrorReport", -12345},
      {"ZLastErrorX", "1", -12345},
      {"ZModel", "1", -12345},
      {"Box.Transparency", "0.5", -12345},
      // Download control, measurements and macro objects.
      {"ZDownloadQVX_Start", "1", -1},
      {"ZDownload_OnSuccess", "Done()", -1},
      {"ZMeasurements_Units", "mm", -1},
      {"ZMOx", "1", -1},
      {"ZMO", "1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szName;
    // In strict mode the code returned to the page and the stored one are the same, for successes
    // and failures alike.
    EXPECT_EQ(m_pWeb->GetLastResult(), c.nResult) << c.szName;
  }
  // Nothing to route: refused without touching the last result.
  EXPECT_EQ(Set(nullptr, "1"), -1);
  // The last table row left -1 behind. Had this call been routed, "ZModel" would have stored
  // -12345, so the -1 read next shows that the stored result was left alone.
  EXPECT_EQ(Set("ZModel", nullptr), -1);
  EXPECT_EQ(m_pWeb->GetLastResult(), -1);
  // Asks the manager directly, past the player, with null for the name and both outputs.
  EXPECT_EQ(m_pWeb->GetVariable(nullptr, nullptr, nullptr, m_Browser.GetFramework()), -1);
  EXPECT_EQ(m_pWeb->GetLastResult(), -1);
  // Without a framework the player answers itself.
  CZScriptedWebBrowser bare;
  // With a framework this name answers -12345, so -1 shows that the call was not routed.
  EXPECT_EQ(bare.SetVariable("ZModel", "1"), -1);
  const char* szText = "unset";
  int32_t nLength = 5;
  // A failed read still overwrites its outputs: "unset" becomes an empty string and 5 becomes 0,
  // so a caller is not left with old values.
  EXPECT_EQ(bare.GetVariable("ZBuildDate", &szText, &nLength), -1);
  EXPECT_STREQ(szText, "");
  EXPECT_EQ(nLength, 0);
}

TEST_F(CZWebIntegrationMgrTest, TheLastErrorIsReadOnceAndTheStrictFlagOnlyChangesTheAnswer) {
  EXPECT_EQ(Set("ZModel", "1"), -12345);
  // The read hands out the stored code and puts 7 in its place, so the second read answers "7".
  EXPECT_EQ(Get("ZLastError"), "-12345");
  EXPECT_EQ(Get("ZLastError"), "7");
  // This name is matched whole, not as a prefix.
  EXPECT_EQ(Get("ZLastErrorX"), "(-12345)");

  EXPECT_EQ(Set("ZFunction", "StopErrorReport"), 7);
  EXPECT_FALSE(m_pWeb->IsStrict());
  // With the strict flag off a failure is answered with 0, yet the real code is still stored. That
  // is how the next write returns 0 and ZLastError then reads "-6". Successes go on returning 7,
  // otherwise Get would show that read in parentheses.
  EXPECT_EQ(Set("ZModel", "1"), 0);
  EXPECT_EQ(Set("ZFunction", "EnableAuthoringMode"), 0);
  EXPECT_EQ(Get("ZLastError"), "-6");
  // Reads follow the same rule: the page gets 0 where strict mode gives -1, and the -1 is found
  // through ZLastError.
  EXPECT_EQ(Get("ZHardwareAccel"), "(0)");
  EXPECT_EQ(Get("ZLastError"), "-1");
  EXPECT_EQ(Set("ZFunction", "StartErrorReport"), 7);
  EXPECT_TRUE(m_pWeb->IsStrict());
  // The same write would have returned 0 a moment ago; the strict answer is back.
  EXPECT_EQ(Set("ZMOx", "1"), -1);
}

TEST_F(CZWebIntegrationMgrTest, ReadOnlyVariablesAnswerTheirText) {
  // A null answer marks a variable whose exact text is not fixed here. It must merely be non-empty
  // and not in the failure form that Get produces.
  struct {
    const char* szName;
    const char* szAnswer;
  } const cases[] = {
      {"ZBuildDate", "Oct 26 2011, 12:58:19"},
      {"ZImageQuality", "Medium"},
      {"ZWPG.length", "0"},
      {"ZGetDownloadRequests", "[StartedRequests][NonStartedRequests]"},
      {"ZIsDownloadInProgress", "No"},
      {"ZPerformanceStats", "none"},
      {"ZGetCurRenderBox", nullptr},
      // Without a primary viewer, outside authoring mode, and until their handlers exist.
      {"ZHardwareAccel", "(-1)"},
      {"ZLastGeneratedImage_JPEG", "(-1)"},
      {"ZGetImageStream_JPEG(1)", "(-1)"},
      {"ZGetImageDataByRef_JPEG", "(-1)"},
      {"ZMeasurements_Units", "(-1)"},
      {"ZMOSelected", "(-1)"},
      {"ZModel", "(-12345)"},
  };
  for (const auto& c : cases) {
    const std::string sAnswer = Get(c.szName);
    if (c.szAnswer)
      EXPECT_EQ(sAnswer, c.szAnswer) << c.szName;
    else
      EXPECT_FALSE(sAnswer.empty() || sAnswer[0] == '(') << c.szName << ": " << sAnswer;
  }
  // Queued and started requests, in queue order.
  const char* const kURLs[] = {"http://a/1.qvx", "http://a/2.qvx", "http://a/3.qvx"};
  // The started request sits in the middle, so the expected text can come out right only if the
  // requests are grouped by state: 2 first, then 1 and 3 in queue order.
  const int32_t kStates[] = {CZDownloadRequest::kStateQueued, CZDownloadRequest::kStateStarted,
                             CZDownloadRequest::kStateQueued};
  for (int i = 0; i < 3; ++i) {
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init(kURLs[i], false, 0, false, 0, nullptr, nullptr, nullptr);
    pRequest->SetState(kStates[i]);
    // Appended straight to the queue, so the order stays 1, 2, 3. The manager's own request
    // functions would put a newer request of equal priority in front.
    m_pWeb->GetQueue().Append(pRequest);
  }
  EXPECT_EQ(Get("ZGetDownloadRequests"),
            "[StartedRequests]http://a/2.qvx;[NonStartedRequests]http://a/1.qvx;http://a/3.qvx;");
  // The answer was "No" for the empty queue above. A waiting request is enough for "Yes", even
  // with nothing started.
  EXPECT_EQ(Get("ZIsDownloadInProgress"), "Yes");
  // The reset at teardown empties the queue and unbinds the player.
  m_pWeb->Reset();
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 0);
  EXPECT_EQ(m_pWeb->GetBrowser(), nullptr);
}

TEST_F(CZWebIntegrationMgrTest, PageCallsGoThroughTheRouterAndTheResetDropsThoseWaiting) {
  // The result tells whether the script was accepted, not that it ran: accepted calls wait until
  // RunQueuedPageCalls.
  EXPECT_EQ(m_pWeb->RunPageScript("Notify(1)", nullptr), 7);
  EXPECT_EQ(m_pWeb->RunPageScript("eval('x')", nullptr), -1);
  m_pWeb->RunQueuedPageCalls();
  // The refused script leaves a trace of its own: an alert takes its place in the queue, behind
  // the call accepted before it.
  EXPECT_EQ(m_Browser.m_PageCalls, (std::vector<std::string>{"Notify", "alert"}));
  m_pWeb->SetKeyboardFocus(true);
  EXPECT_EQ(m_Browser.m_Focus, (std::vector<bool>{true}));
  // False means that no request is waiting. The pump still has the player run its queued scripts
  // once, so it is worth calling with an empty queue.
  EXPECT_FALSE(m_pWeb->PumpDownloads());
  EXPECT_EQ(m_Browser.m_nQueuedScriptRuns, 1);
  // Accepted but still waiting when Shutdown comes. The page call count stays at 2, so it was
  // dropped and not run late.
  EXPECT_EQ(m_pWeb->RunPageScript("Later()", nullptr), 7);
  m_pWeb->Shutdown();
  m_pWeb->RunQueuedPageCalls();
  EXPECT_EQ(m_Browser.m_PageCalls.size(), 2u);
  EXPECT_EQ(m_pWeb->RunPageScript("Later()", nullptr), -1);
  // After the shutdown the focus change no longer reaches the player, whose record stays at one
  // entry.
  m_pWeb->SetKeyboardFocus(true);
  EXPECT_EQ(m_Browser.m_Focus.size(), 1u);
}

TEST_F(CZWebIntegrationMgrTest, TheByteBufferOnlyGrows) {
  // What a new manager starts with.
  EXPECT_EQ(m_pWeb->GetLastResult(), 7);
  EXPECT_TRUE(m_pWeb->IsStrict());
  EXPECT_EQ(m_pWeb->GetStreamLoadMode(), CZDownloadRequest::kLoadNone);
  EXPECT_EQ(m_pWeb->GetStreamPriority(), 0);
  EXPECT_TRUE(m_pWeb->IsStartFlagSet());
  EXPECT_FALSE(m_pWeb->IsPumpRunning());
  EXPECT_TRUE(m_pWeb->IsParallelDownloadAllowed());
  EXPECT_FALSE(m_pWeb->IsDrawingPaused());
  EXPECT_EQ(m_pWeb->GetImageQuality(), CZWebIntegrationMgr::kQualityMedium);
  EXPECT_EQ(m_pWeb->GetByteBuffer(), nullptr);
  m_pWeb->EnsureByteBuffer(16);
  const uint8_t* pFirst = m_pWeb->GetByteBuffer();
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 16);
  // A smaller request keeps both the block and its size, so a pointer taken earlier stays good as
  // long as the buffer need not grow.
  m_pWeb->EnsureByteBuffer(8);
  EXPECT_EQ(m_pWeb->GetByteBuffer(), pFirst);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 16);
  // The old pointer is not compared after this call, since a larger buffer may lie at another
  // address.
  m_pWeb->EnsureByteBuffer(1 << 20);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 1 << 20);
  m_pWeb->Reset();
  EXPECT_EQ(m_pWeb->GetByteBuffer(), nullptr);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 0);
}

// ---- The download queue ----

TEST_F(CZWebIntegrationMgrTest, TheQueueStartsTheHighestPriorityFirstAndAmongEqualsTheOldest) {
  CZQueueRequester a(m_pWeb), b(m_pWeb), c(m_pWeb);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/b.png", true, false, &b), 7);
  // The setting is read when a request is made. The two requests already queued keep priority 0,
  // and the next one gets 10.
  EXPECT_EQ(Set("ZDownload_Priority", "High"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/c.png", true, false, &c), 7);
  EXPECT_EQ(Set("ZDownload_Priority", "Low"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/d.png", true, false, &c), 7);
  // Ascending, and among equal priorities the newer first.
  auto& queue = m_pWeb->GetQueue();
  ASSERT_EQ(queue.GetCount(), 4);
  // Traced: a enters alone, b goes in front of its equal a, c with 10 goes to the back, and d with
  // -10 goes to the front.
  const char* const kQueued[] = {"http://h/d.png", "http://h/b.png", "http://h/a.png", "http://h/c.png"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(queue.GetAt(i)->GetURL().GetText(), kQueued[i]);
  EXPECT_EQ(queue.GetAt(3)->GetPriority(), 10);
  EXPECT_EQ(queue.GetAt(0)->GetPriority(), -10);
  // Taking requests from the back gives the highest priority first and, among equals, the oldest:
  // c, a, b, d. One pump starts all four.
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_EQ(m_Browser.m_StartedURLs, (std::vector<std::string>{"http://h/c.png", "http://h/a.png",
                                                               "http://h/b.png", "http://h/d.png"}));
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 4);
  // Starting does not take a request out of the queue. It stays there with a new state and is on
  // the started list as well, until it ends.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(queue.GetAt(i)->GetState(), CZDownloadRequest::kStateStarted);
  EXPECT_EQ(m_pWeb->NextStartableRequest(), -1);
  // All started, none waits.
  EXPECT_FALSE(m_pWeb->PumpDownloads());
  // Both pumps count, the one that started downloads and the one that found nothing to do.
  EXPECT_EQ(m_Browser.m_nQueuedScriptRuns, 2);
  // A data request's item index is -1.
  EXPECT_EQ(queue.GetAt(0)->GetItemIndex(), -1);
  EXPECT_TRUE(queue.GetAt(0)->IsData());
  EXPECT_EQ(queue.GetAt(0)->GetLoadMode(), CZDownloadRequest::kLoadNone);
}

TEST_F(CZWebIntegrationMgrTest, ADataRequestForAQueuedURLJoinsItAndABusyURLWaits) {
  CZQueueRequester a(m_pWeb), b(m_pWeb);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  // The second requester joins the waiting request, and asking again with the same requester adds
  // nothing: three calls give one request with two requesters.
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &b), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &b), 7);
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 1);
  CZDownloadRequest* pFirst = m_pWeb->GetQueue().GetAt(0);
  EXPECT_EQ(pFirst->GetRequesterCount(), 2);
  // An empty address is no request.
  EXPECT_EQ(m_pWeb->RequestDataDownload("", true, false, &a), -1);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  ASSERT_EQ(m_Browser.m_Started.size(), 1u);
  // Started: a new request for its URL is a request of its own, and waits.
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 2);
  // One request is still queued, but its URL is busy, so there is no index to start.
  EXPECT_EQ(m_pWeb->NextStartableRequest(), -1);
  // True here means that a request is still waiting, not that one was started.
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_EQ(m_Browser.m_Started.size(), 1u);
  // Ending the first request tells both of its requesters, takes it off the queue and frees the
  // URL. The waiting request then becomes startable at index 0.
  m_pWeb->FinishRequest(pFirst, CZDownloadRequest::kStateCompleted);
  EXPECT_EQ(a.m_States, (std::vector<int32_t>{3}));
  EXPECT_EQ(b.m_States, (std::vector<int32_t>{3}));
  EXPECT_EQ(m_pWeb->NextStartableRequest(), 0);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_EQ(m_Browser.m_Started.size(), 2u);
  // A request the manager does not hold is ignored.
  m_pWeb->FinishRequest(pFirst, CZDownloadRequest::kStateFailed);
  // The second end for the same request told nobody: the count is still the one from the first
  // end.
  EXPECT_EQ(a.m_States.size(), 1u);
}

TEST_F(CZWebIntegrationMgrTest, BufferingModeAndRefusalsKeepRequestsWaiting) {
  CZQueueRequester a(m_pWeb);
  // The variable's name alone does the switching; its value is not looked at, as "" here and "x"
  // below both work.
  EXPECT_EQ(Set("ZDownload_EnableBufferingMode", ""), 7);
  EXPECT_FALSE(m_pWeb->IsStartFlagSet());
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  // Buffering holds back the starts, not the queueing, so the pump reports a waiting request and
  // the player is not asked.
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_TRUE(m_Browser.m_Started.empty());
  EXPECT_EQ(Get("ZIsDownloadInProgress"), "Yes");
  EXPECT_EQ(Set("ZDownload_DisableBufferingMode", "x"), 7);
  // Not now: back to queued and off the started list.
  m_Browser.m_nStartDownloadResult = -8;
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  // The player records the attempt even though it answered -8, so this counts tries and not
  // running downloads.
  ASSERT_EQ(m_Browser.m_Started.size(), 1u);
  CZDownloadRequest* pRequest = m_pWeb->GetQueue().GetAt(0);
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateQueued);
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 0);
  m_Browser.m_nStartDownloadResult = 7;
  // The same request object is offered again by the next pump; nothing has to be requested anew.
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateStarted);
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 1);
  EXPECT_FALSE(m_pWeb->PumpDownloads());
}

TEST_F(CZWebIntegrationMgrTest, ARequestRefusedForGoodFailsAndFreesItsURL) {
  CZQueueRequester a(m_pWeb);
  EXPECT_EQ(Set("ZDownload_ErrorCallback", "Failed(TOREPLACE_ITEMINDEX);"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/b.png", true, false, &a), 7);
  // One answer is used up per start. Equal priorities start oldest first, so a.png gets the -1 and
  // b.png the 7.
  m_Browser.m_StartDownloadResults = {-1, 7};
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  // The refused one left the queue with its error script; the next one started.
  EXPECT_EQ(m_Browser.m_StartedURLs, (std::vector<std::string>{"http://h/a.png", "http://h/b.png"}));
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 1);
  EXPECT_STREQ(m_pWeb->GetQueue().GetAt(0)->GetURL().GetText(), "http://h/b.png");
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 1);
  // State 4 is the failed end. Both requests share this requester, so a single entry also shows
  // that b.png has not ended.
  EXPECT_EQ(a.m_States, (std::vector<int32_t>{4}));
  m_pWeb->RunQueuedPageCalls();
  // A data request has item index -1, which replaces the placeholder, and the trailing semicolon
  // is gone from the call.
  EXPECT_EQ(m_Browser.m_PageCallTexts, (std::vector<std::string>{"Failed(-1)"}));
  // Its URL is free again.
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  // The new request stands in front of its equal b.png, which is already started, so index 0 is
  // the one that can start.
  EXPECT_EQ(m_pWeb->NextStartableRequest(), 0);
}

TEST_F(CZWebIntegrationMgrTest, APumpInsideAStartDownloadStartsNothingMore) {
  CZQueueRequester a(m_pWeb);
  int nNested = 0;
  m_Browser.m_OnStartDownload = [&](CZDownloadRequest*) {
    EXPECT_TRUE(m_pWeb->IsPumpRunning());
    // Without the running flag this nested pump would start b.png from inside the start of a.png.
    // Two nested calls and two starts show that only the outer pump starts downloads.
    m_pWeb->PumpDownloads();
    ++nNested;
  };
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/b.png", true, false, &a), 7);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_EQ(nNested, 2);
  EXPECT_EQ(m_Browser.m_Started.size(), 2u);
  EXPECT_FALSE(m_pWeb->IsPumpRunning());
  // A player that ends the request inside its start.
  m_Browser.m_OnStartDownload = [&](CZDownloadRequest* p) {
    // The request is already gone when the start returns -1, so the pump must not end it again.
    // One state 4 for the requester and two requests left in the queue show that it does not.
    m_pWeb->FinishRequest(p, CZDownloadRequest::kStateFailed);
  };
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/c.png", true, false, &a), 7);
  m_Browser.m_nStartDownloadResult = -1;
  m_pWeb->PumpDownloads();
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 2);
  EXPECT_EQ(a.m_States, (std::vector<int32_t>{4}));
}

TEST_F(CZWebIntegrationMgrTest, DownloadVariablesStoreTheirSettingsAndScriptsAreCopiedIntoEachRequest) {
  // The rows depend on their order, as settings build up from one to the next. ZDownloadQVX_Start
  // is refused until both URL and mode are stored, and a refused mode such as "merge" leaves the
  // mode unset.
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
  } const cases[] = {
      {"ZDownloadQVX_Start", "", -1},  // neither URL nor mode
      {"ZDownloadQVX_URL", "", -1},
      {"ZDownloadQVX_URL", "http://h/more.qvx", 7},
      {"ZDownloadQVX_Start", "", -1},  // no mode yet
      {"ZDownloadQVX_Mode", "merge", -1},
      {"ZDownloadQVX_Mode", "MergeAndConnect", 7},
      {"ZDownloadQVX_Other", "1", -1},
      {"ZDownload_Priority", "High", 7},
      {"ZDownload_Priority", "", 7},
      {"ZDownload_SuccessCallback", "Loaded(TOREPLACE_ITEMINDEX)", 7},
      {"ZDownload_ErrorCallback", "Failed()", 7},
      {"ZDownload_EmptyBufferCallback", "Empty()", 7},
      {"ZDownload_Other", "1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szName << " " << c.szValue;
    EXPECT_EQ(m_pWeb->GetLastResult(), c.nResult) << c.szName;
  }
  EXPECT_STREQ(m_pWeb->GetDownloadStreamURL().GetText(), "http://h/more.qvx");
  EXPECT_EQ(m_pWeb->GetStreamLoadMode(), CZDownloadRequest::kLoadMergeAndConnect);
  // The row with the empty priority put "High" back to 0.
  EXPECT_EQ(m_pWeb->GetStreamPriority(), 0);
  EXPECT_EQ(Set("ZDownloadQVX_Start", "ignored"), 7);
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 1);
  CZDownloadRequest* pRequest = m_pWeb->GetQueue().GetAt(0);
  EXPECT_FALSE(pRequest->IsData());
  EXPECT_EQ(pRequest->GetLoadMode(), CZDownloadRequest::kLoadMergeAndConnect);
  EXPECT_FALSE(pRequest->IsExclusive());
  // Later changes reach new requests only; "none" and "" clear.
  EXPECT_EQ(Set("ZDownload_SuccessCallback", "none"), 7);
  EXPECT_EQ(Set("ZDownload_ErrorCallback", ""), 7);
  EXPECT_TRUE(m_pWeb->GetSuccessScript().IsEmpty());
  EXPECT_TRUE(m_pWeb->GetErrorScript().IsEmpty());
  // The request carries its own copies of the scripts, so clearing the settings does not reach it.
  EXPECT_STREQ(pRequest->GetSuccessScript().GetText(), "Loaded(TOREPLACE_ITEMINDEX)");
  EXPECT_STREQ(pRequest->GetErrorScript().GetText(), "Failed()");
  // URL and mode stay set; the page's stream must be a stream address.
  EXPECT_EQ(Set("ZDownloadQVX_Start", ""), 7);
  // Streams do not join a waiting request for the same URL as data requests do; the second start
  // makes a second entry.
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 2);
  // Any non-empty address is not checked when stored here; the refusal comes at the start. The
  // next address ends in .qvx and is still refused, because its scheme counts too.
  EXPECT_EQ(Set("ZDownloadQVX_URL", "http://h/picture.png"), 7);
  EXPECT_EQ(Set("ZDownloadQVX_Start", ""), -1);
  EXPECT_EQ(Set("ZDownloadQVX_URL", "javascript:alert(1)//.qvx"), 7);
  EXPECT_EQ(Set("ZDownloadQVX_Start", ""), -1);
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 2);
  // The merged stream's group index goes into its success script.
  pRequest->SetItemIndex(3);
  m_pWeb->FinishRequest(pRequest, CZDownloadRequest::kStateCompleted);
  m_pWeb->RunQueuedPageCalls();
  // One call and no more: the error script does not run for a completed request, and the
  // empty-queue script stays silent because the second stream is still queued.
  EXPECT_EQ(m_Browser.m_PageCallTexts, (std::vector<std::string>{"Loaded(3)"}));
}

TEST_F(CZWebIntegrationMgrTest, StreamRequestsNeedAPlayerAndAStreamAddress) {
  CZQueueRequester a(m_pWeb);
  EXPECT_EQ(Set("ZDownload_Priority", "Low"), 7);
  EXPECT_EQ(Set("ZDownload_SuccessCallback", "Done()"), 7);
  struct {
    const char* szURL;
    int nResult;
  } const cases[] = {
      {"http://h/w.qvx", 7},
      {"https://h/a/b.qvx", 7},
      {"http://h/w.png", -1},
      {"ftp://h/w.qvx", -1},
      {"", -1},
      {nullptr, -1},
      {"javascript:x//.qvx", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(m_pWeb->RequestStreamDownload(c.szURL, CZDownloadRequest::kLoadMerge, false, &a), c.nResult)
        << (c.szURL ? c.szURL : "null");
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 2);
  // The two accepted rows have equal priority, so the newer https request is at index 0 and the
  // first row's at index 1.
  CZDownloadRequest* pRequest = m_pWeb->GetQueue().GetAt(1);
  EXPECT_STREQ(pRequest->GetURL().GetText(), "http://h/w.qvx");
  EXPECT_FALSE(pRequest->IsData());
  EXPECT_FALSE(pRequest->IsExclusive());
  EXPECT_EQ(pRequest->GetPriority(), -10);
  EXPECT_EQ(pRequest->GetRequester(0), &a);
  EXPECT_STREQ(pRequest->GetSuccessScript().GetText(), "Done()");
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateQueued);
  // Not on demand: they wait for the tick's pump.
  EXPECT_TRUE(m_Browser.m_Started.empty());
  EXPECT_EQ(Get("ZGetDownloadRequests"),
            "[StartedRequests][NonStartedRequests]https://h/a/b.qvx;http://h/w.qvx;");
  // Without a player nothing is queued.
  m_pWeb->ClearBrowser();
  EXPECT_EQ(m_pWeb->RequestStreamDownload("http://h/w.qvx", CZDownloadRequest::kLoadMerge, false, &a), -1);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), -1);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  EXPECT_TRUE(m_Browser.m_Started.empty());
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 2);
}

TEST_F(CZWebIntegrationMgrTest, RequestEndsReachThePageAsParsedCallsAndTheEmptyQueueScriptRunsOnce) {
  CZQueueRequester a(m_pWeb), b(m_pWeb);
  m_Browser.m_bListStarted = true;
  EXPECT_EQ(Set("ZDownload_ErrorCallback", "Notify(TOREPLACE_ITEMINDEX);"), 7);
  EXPECT_EQ(Set("ZDownload_EmptyBufferCallback", "Empty ( ) ;"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/b.png", true, false, &b), 7);
  // Changed after two requests were made, so a.png and b.png keep Notify and c.png alone gets the
  // alert script.
  EXPECT_EQ(Set("ZDownload_ErrorCallback", "alert('TOREPLACE_ITEMINDEX')"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/c.png", true, false, &b), 7);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  ASSERT_EQ(m_Browser.m_Started.size(), 3u);
  // A failed one through the player, a cancelled one through its requester.
  m_Browser.OnDownloadFinished(m_Browser.m_Started[0], CZDownloadRequest::kStateFailed);
  EXPECT_EQ(a.m_States, (std::vector<int32_t>{4}));
  // The failed request was this requester's only one and has left the queue, so there is nothing
  // to cancel. For b the call ends two requests.
  EXPECT_EQ(m_pWeb->CancelRequestsOf(&a), -1);
  EXPECT_EQ(m_pWeb->CancelRequestsOf(&b), 7);
  EXPECT_EQ(m_Browser.m_CancelledDownloads.size(), 2u);
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 0);
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 0);
  EXPECT_EQ(m_Browser.GetDownloadRequests().GetCount(), 0);
  // The one cancelling is not told.
  EXPECT_TRUE(b.m_States.empty());
  m_pWeb->RunQueuedPageCalls();
  // Three error scripts and one empty-queue script. The last is queued once, after the final
  // request has gone, and its spaces and semicolon disappear in parsing.
  ASSERT_EQ(m_Browser.m_PageCallTexts.size(), 4u);
  EXPECT_EQ(m_Browser.m_PageCallTexts[0], "Notify(-1)");
  // Last first: b's (the older), then c's, which is blocked.
  EXPECT_EQ(m_Browser.m_PageCallTexts[1], "Notify(-1)");
  EXPECT_EQ(m_Browser.m_PageCalls[2], "alert");
  EXPECT_NE(m_Browser.m_PageCallTexts[2].find("Execution of this script was blocked"), std::string::npos);
  // The quoted text already holds -1, so the placeholder is filled in before the script is judged.
  EXPECT_NE(m_Browser.m_PageCallTexts[2].find("alert( -1 )"), std::string::npos);
  EXPECT_EQ(m_Browser.m_PageCallTexts[3], "Empty()");
}

TEST_F(CZWebIntegrationMgrTest, CancellingAndDetachingTouchOnlyTheirRequester) {
  CZQueueRequester a(m_pWeb), b(m_pWeb);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &b), 7);
  // The shared request survives because b still wants it; a requester leaving takes itself off and
  // nothing more.
  EXPECT_EQ(m_pWeb->CancelRequestsOf(&a), 7);
  ASSERT_EQ(m_pWeb->GetQueue().GetCount(), 1);
  EXPECT_EQ(m_pWeb->GetQueue().GetAt(0)->GetRequesterCount(), 1);
  EXPECT_EQ(m_pWeb->DetachRequester(&a), -1);
  // Detaching differs from cancelling here: the request stays queued with no requester, where
  // cancelling for the last requester would have ended it.
  EXPECT_EQ(m_pWeb->DetachRequester(&b), 7);
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 1);
  EXPECT_EQ(m_pWeb->GetQueue().GetAt(0)->GetRequesterCount(), 0);
  EXPECT_EQ(m_pWeb->DetachRequester(nullptr), -1);
  EXPECT_EQ(m_pWeb->CancelRequestsOf(nullptr), -1);
  EXPECT_TRUE(b.m_States.empty());
}

TEST_F(CZWebIntegrationMgrTest, ProgressAndFilesReachOnlyQueuedRequestsAndCancelAllRunsNoScript) {
  CZQueueRequester a(m_pWeb), b(m_pWeb);
  EXPECT_EQ(Set("ZDownload_ErrorCallback", "Notify(1)"), 7);
  EXPECT_EQ(Set("ZDownload_EmptyBufferCallback", "Empty()"), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(Set("ZDownloadQVX_URL", "http://h/w.qvx"), 7);
  EXPECT_EQ(Set("ZDownloadQVX_Mode", "Merge"), 7);
  EXPECT_EQ(Set("ZDownloadQVX_Start", ""), 7);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  // Picked by kind and not by position, so the test does not lean on the order of two requests
  // with equal priority.
  CZDownloadRequest* pData =
      m_pWeb->GetQueue().GetAt(0)->IsData() ? m_pWeb->GetQueue().GetAt(0) : m_pWeb->GetQueue().GetAt(1);
  CZDownloadRequest* pStream =
      pData == m_pWeb->GetQueue().GetAt(0) ? m_pWeb->GetQueue().GetAt(1) : m_pWeb->GetQueue().GetAt(0);
  // The stream gets a requester so that the lack of forwarded files can be seen, along with its
  // notice when everything is cancelled.
  pStream->AddRequester(&b);
  CZFileSpec file, none;
  file.SetPath("/tmp/a.png");
  m_pWeb->ForwardProgress(pData, 0.5f);
  m_pWeb->ForwardDownloadedData(pData, file);
  // An empty file spec is not passed on, and neither is a file for a stream request, so one path
  // is recorded in all.
  m_pWeb->ForwardDownloadedData(pData, none);
  m_pWeb->ForwardDownloadedData(pStream, file);
  EXPECT_EQ(a.m_Progress, (std::vector<float>{0.5f}));
  EXPECT_EQ(a.m_Files, (std::vector<std::string>{"/tmp/a.png"}));
  EXPECT_TRUE(b.m_Files.empty());
  // A request that is not queued gets nothing.
  CZDownloadRequest* pStray = new CZDownloadRequest();
  pStray->Init("http://h/x.png", true, CZDownloadRequest::kLoadNone, false, 0, nullptr, nullptr, &a);
  m_pWeb->ForwardProgress(pStray, 0.7f);
  m_pWeb->ForwardDownloadedData(pStray, file);
  EXPECT_EQ(a.m_Progress.size(), 1u);
  EXPECT_EQ(a.m_Files.size(), 1u);
  pStray->Release();
  m_pWeb->CancelAllRequests();
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 0);
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 0);
  EXPECT_EQ(m_Browser.m_CancelledDownloads.size(), 2u);
  // Here the requesters are told, with state 5, unlike in CancelRequestsOf, where the one
  // cancelling hears nothing.
  EXPECT_EQ(a.m_States, (std::vector<int32_t>{5}));
  EXPECT_EQ(b.m_States, (std::vector<int32_t>{5}));
  m_pWeb->RunQueuedPageCalls();
  EXPECT_TRUE(m_Browser.m_PageCallTexts.empty());
}

TEST_F(CZWebIntegrationMgrTest, ARequesterToldOfTheEndMayCancelTheOthers) {
  CZQueueRequester a(m_pWeb), b(m_pWeb), c(m_pWeb);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/b.png", true, false, &b), 7);
  EXPECT_EQ(m_pWeb->RequestDataDownload("http://h/c.png", true, false, &c), 7);
  EXPECT_TRUE(m_pWeb->PumpDownloads());
  // Runs in the middle of CancelAllRequests, so the queue may be changed by a nested call while
  // the outer one is still ending requests.
  a.m_pOnFinished = [&] {
    m_pWeb->CancelRequestsOf(&b);
    m_pWeb->CancelRequestsOf(&c);
  };
  m_pWeb->CancelAllRequests();
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 0);
  EXPECT_EQ(m_pWeb->GetStarted().GetCount(), 0);
  // Three notices in total: the nested cancels neither swallow one nor add one.
  EXPECT_EQ(a.m_States.size() + b.m_States.size() + c.m_States.size(), 3u);
}

// Does without the fixture, whose SetUp would already have created the framework before the frame
// rate could be set.
TEST(CZWebIntegrationMgrOnDemandTest, AnOnDemandPlayerStartsRequestsAtOnceAndExclusively) {
  ZStartWebServices();
  {
    CZScriptedWebBrowser browser;
    browser.SetTargetFrameRate(0.0f);
    browser.CreateFramework();
    CZWebIntegrationMgr* pWeb = browser.GetWebIntegrationMgr();
    ASSERT_NE(pWeb, nullptr);
    // Declared after the browser so that it is destroyed first, and the block closes before the
    // services stop.
    CZQueueRequester a(pWeb);
    EXPECT_EQ(pWeb->RequestDataDownload("http://h/a.png", true, false, &a), 7);
    // No pump is called in this test; the request itself led to the start.
    ASSERT_EQ(browser.m_Started.size(), 1u);
    EXPECT_TRUE(browser.m_Started[0]->IsExclusive());
    // A replacing stream waits for the tick; a merged one starts at once.
    EXPECT_EQ(pWeb->RequestStreamDownload("http://h/w.qvx", CZDownloadRequest::kLoadReplace, false, nullptr),
              7);
    EXPECT_EQ(browser.m_Started.size(), 1u);
    EXPECT_EQ(pWeb->RequestStreamDownload("http://h/m.qvx", CZDownloadRequest::kLoadMerge, false, nullptr),
              7);
    // The start of the merged stream also takes up the waiting replacing one. Being older at equal
    // priority, that one comes second in the record and the merged stream third.
    ASSERT_EQ(browser.m_Started.size(), 3u);
    EXPECT_FALSE(browser.m_Started[1]->IsExclusive());
    EXPECT_TRUE(browser.m_Started[2]->IsExclusive());
  }
  ZStopWebServices();
}

}  // namespace
