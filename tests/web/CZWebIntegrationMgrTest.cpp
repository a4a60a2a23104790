// The page's door into the player: names routed by prefix in their order, the
// read-only variables, the last result and the strict flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZScriptedWebBrowser.h"
#include "CZWebIntegrationMgr.h"
#include "IZFrameworkServiceFactory.h"
#include "ZStartWebServices.h"

namespace {

class CZWebIntegrationMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    ZStartWebServices();
    m_Browser.CreateFramework();
    m_pWeb = m_Browser.GetWebIntegrationMgr();
    ASSERT_NE(m_pWeb, nullptr);
  }
  void TearDown() override {
    m_Browser.DestroyFramework();
    ZStopWebServices();
  }

  // The answer text of a read, or "(code)" when it failed.
  std::string Get(const char* szName, int* pResult = nullptr) {
    const char* szText = "unset";
    int32_t nLength = -1;
    const int nResult = m_Browser.GetVariable(szName, &szText, &nLength);
    if (pResult) *pResult = nResult;
    if (nResult != 7) return "(" + std::to_string(nResult) + ")";
    EXPECT_EQ(static_cast<size_t>(nLength), std::string(szText).size()) << szName;
    return szText;
  }
  int Set(const char* szName, const char* szValue) { return m_Browser.SetVariable(szName, szValue); }

  CZScriptedWebBrowser m_Browser;
  CZWebIntegrationMgr* m_pWeb = nullptr;
};

TEST_F(CZWebIntegrationMgrTest, WritesAreRoutedByPrefixInOrder) {
  struct {
    const char* szName;
    const char* szValue;
    int nResult;  // strict mode
  } const cases[] = {
      // Player commands: any name beginning "ZFunction"; their handlers answer -1 until they exist.
      {"ZFunction", "ForceFullUpdate", -1},
      {"ZFunctionSetImageQuality", "High", -1},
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
    EXPECT_EQ(m_pWeb->GetLastResult(), c.nResult) << c.szName;
  }
  // Nothing to route: refused without touching the last result.
  EXPECT_EQ(Set(nullptr, "1"), -1);
  EXPECT_EQ(Set("ZModel", nullptr), -1);
  EXPECT_EQ(m_pWeb->GetLastResult(), -1);
  EXPECT_EQ(m_pWeb->GetVariable(nullptr, nullptr, nullptr, m_Browser.GetFramework()), -1);
  EXPECT_EQ(m_pWeb->GetLastResult(), -1);
  // Without a framework the player answers itself.
  CZScriptedWebBrowser bare;
  EXPECT_EQ(bare.SetVariable("ZModel", "1"), -1);
  const char* szText = "unset";
  int32_t nLength = 5;
  EXPECT_EQ(bare.GetVariable("ZBuildDate", &szText, &nLength), -1);
  EXPECT_STREQ(szText, "");
  EXPECT_EQ(nLength, 0);
}

TEST_F(CZWebIntegrationMgrTest, TheLastErrorIsReadOnceAndTheStrictFlagOnlyChangesTheAnswer) {
  EXPECT_EQ(Set("ZModel", "1"), -12345);
  EXPECT_EQ(Get("ZLastError"), "-12345");
  EXPECT_EQ(Get("ZLastError"), "7");
  EXPECT_EQ(Get("ZLastErrorX"), "(-12345)");

  EXPECT_EQ(Set("ZFunction", "StopErrorReport"), 7);
  EXPECT_FALSE(m_pWeb->IsStrict());
  EXPECT_EQ(Set("ZModel", "1"), 0);
  EXPECT_EQ(Set("ZFunction", "EnableAuthoringMode"), 0);
  EXPECT_EQ(Get("ZLastError"), "-6");
  EXPECT_EQ(Get("ZHardwareAccel"), "(0)");
  EXPECT_EQ(Get("ZLastError"), "-1");
  EXPECT_EQ(Set("ZFunction", "StartErrorReport"), 7);
  EXPECT_TRUE(m_pWeb->IsStrict());
  EXPECT_EQ(Set("ZMOx", "1"), -1);
}

TEST_F(CZWebIntegrationMgrTest, ReadOnlyVariablesAnswerTheirText) {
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
  const int32_t kStates[] = {CZDownloadRequest::kStateQueued, CZDownloadRequest::kStateStarted,
                             CZDownloadRequest::kStateQueued};
  for (int i = 0; i < 3; ++i) {
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init(kURLs[i], false, 0, false, 0, nullptr, nullptr, nullptr);
    pRequest->SetState(kStates[i]);
    m_pWeb->GetQueue().Append(pRequest);
  }
  EXPECT_EQ(Get("ZGetDownloadRequests"),
            "[StartedRequests]http://a/2.qvx;[NonStartedRequests]http://a/1.qvx;http://a/3.qvx;");
  EXPECT_EQ(Get("ZIsDownloadInProgress"), "Yes");
  // The reset at teardown empties the queue and unbinds the player.
  m_pWeb->Reset();
  EXPECT_EQ(m_pWeb->GetQueue().GetCount(), 0);
  EXPECT_EQ(m_pWeb->GetBrowser(), nullptr);
}

TEST_F(CZWebIntegrationMgrTest, PageCallsGoThroughTheRouterAndTheResetDropsThoseWaiting) {
  EXPECT_EQ(m_pWeb->RunPageScript("Notify(1)", nullptr), 7);
  EXPECT_EQ(m_pWeb->RunPageScript("eval('x')", nullptr), -1);
  m_pWeb->RunQueuedPageCalls();
  EXPECT_EQ(m_Browser.m_PageCalls, (std::vector<std::string>{"Notify", "alert"}));
  m_pWeb->SetKeyboardFocus(true);
  EXPECT_EQ(m_Browser.m_Focus, (std::vector<bool>{true}));
  EXPECT_FALSE(m_pWeb->PumpDownloads());
  EXPECT_EQ(m_Browser.m_nQueuedScriptRuns, 1);
  EXPECT_EQ(m_pWeb->RunPageScript("Later()", nullptr), 7);
  m_pWeb->Shutdown();
  m_pWeb->RunQueuedPageCalls();
  EXPECT_EQ(m_Browser.m_PageCalls.size(), 2u);
  EXPECT_EQ(m_pWeb->RunPageScript("Later()", nullptr), -1);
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
  m_pWeb->EnsureByteBuffer(8);
  EXPECT_EQ(m_pWeb->GetByteBuffer(), pFirst);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 16);
  m_pWeb->EnsureByteBuffer(1 << 20);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 1 << 20);
  m_pWeb->Reset();
  EXPECT_EQ(m_pWeb->GetByteBuffer(), nullptr);
  EXPECT_EQ(m_pWeb->GetByteBufferSize(), 0);
}

}  // namespace
