// The player half both plug-ins share: downloads the browser refuses, teardown with
// downloads under way, links and the page-call queue, against the test browser.
#include "CZWebBrowserNPBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "ZNPSharedPlugin.h"

namespace {

// Starts from an element whose player has not had its own stream yet. Tests that need downloads
// call MakeReady first, the others work on the player as it is.
class CZWebBrowserNPBaseTest : public CZSharedPluginTest {
 protected:
  void MakeReady() {
    SZNPStreamFeed feed;
    feed.url = "http://test.invalid/w/main.qvx";
    feed.bytes = ZNPSharedTestStream();
    // The player gets ready by receiving the element's own stream, so its end is already on the
    // list of finished downloads when a test goes on.
    m_pHost->FeedStream(m_nElement, feed);
    ASSERT_TRUE(Player()->IsReady());
  }
  // The caller owns one reference and must release it. Tests compare the count with 1 to see that
  // everyone else has let go.
  static CZDownloadRequest* NewRequest(const char* szURL) {
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init(szURL, false, CZDownloadRequest::kLoadMerge, false, 0, nullptr, nullptr, nullptr);
    return pRequest;
  }
  static SZPageCall Call(const char* szName, double fNumber) {
    SZPageCall call;
    call.m_Name = szName;
    SZPageValue value;
    value.m_nKind = SZPageValue::kNumber;
    value.m_fNumber = fNumber;
    call.m_Values.push_back(value);
    return call;
  }
};

}  // namespace

TEST_F(CZWebBrowserNPBaseTest, DownloadsWaitForTheReadyPlayerAndAGoodRequest) {
  CZDownloadRequest* pRequest = NewRequest("http://test.invalid/w/next.qvx");
  // A player that is not ready answers -8, a missing or empty request -1. The first refusal does
  // not spoil the request, as the same one is accepted below.
  EXPECT_EQ(-8, Player()->StartDownload(pRequest)) << "the element's own stream comes first";
  EXPECT_EQ(-1, Player()->StartDownload(nullptr));
  CZDownloadRequest* pEmpty = NewRequest("");
  EXPECT_EQ(-1, Player()->StartDownload(pEmpty));
  pEmpty->Release();
  MakeReady();
  EXPECT_EQ(7, Player()->StartDownload(pRequest));
  ASSERT_EQ(1u, m_pHost->Requests().size());
  EXPECT_EQ("http://test.invalid/w/next.qvx", m_pHost->Requests()[0].url);
  // The notify data given to the browser stands for the downloader, which is how a later
  // NPP_URLNotify finds its way back to it.
  EXPECT_TRUE(Player()->OwnsDownloader(m_pHost->Requests()[0].pNotifyData));
  EXPECT_EQ(1, Player()->GetDownloaders().GetCount());
  pRequest->Release();
}

TEST_F(CZWebBrowserNPBaseTest, ARefusedDownloadEndsFailedAndLeavesNothingBehind) {
  MakeReady();
  m_pHost->RefuseGetURLNotify(true);
  CZDownloadRequest* pRequest = NewRequest("http://test.invalid/w/next.qvx");
  // The start still counts as done. The refusal is reported through the normal end of the
  // download, so callers have one place to handle failure.
  EXPECT_EQ(7, Player()->StartDownload(pRequest));
  // The first entry is the element's own stream from MakeReady, so the refused download is the
  // second.
  ASSERT_EQ(2u, Player()->m_Finished.size());
  EXPECT_EQ(4, Player()->m_Finished[1].second);
  EXPECT_EQ(0, Player()->GetDownloaders().GetCount());
  EXPECT_EQ(0, Player()->GetDownloadRequests().GetCount());
  EXPECT_EQ(0, Player()->GetParallelDownloadCount());
  EXPECT_EQ(1, pRequest->GetRefCount()) << "only the caller's reference is left";
  pRequest->Release();
}

TEST_F(CZWebBrowserNPBaseTest, TeardownDeletesTheDownloadersItCancelledOnceThePlayerGoes) {
  MakeReady();
  CZDownloadRequest* pRequest = NewRequest("http://test.invalid/w/next.qvx");
  ASSERT_EQ(7, Player()->StartDownload(pRequest));
  // Copied while the element is alive, to be sent back later as a browser with a late notification
  // would.
  void* pNotifyData = m_pHost->Requests()[0].pNotifyData;
  // Copies the instance structure, since the host's own goes away with the element.
  _NPP npp = *m_pHost->Instance(m_nElement);
  EXPECT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(m_nElement));
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive);
  EXPECT_EQ(1, pRequest->GetRefCount()) << "the downloader and the notification gave theirs back";
  // A late notification finds no player.
  npp.pdata = nullptr;
  // The notify data now points at a deleted downloader. With pdata null the plug-in has to return
  // without looking at it.
  m_pHost->PluginFuncs().urlnotify(&npp, "http://test.invalid/w/next.qvx", NPRES_DONE, pNotifyData);
  pRequest->Release();
}

TEST_F(CZWebBrowserNPBaseTest, LinksOpenInTheirTarget) {
  EXPECT_EQ(7, Player()->OpenURL("http://test.invalid/a.htm", true));
  EXPECT_EQ(7, Player()->OpenURL("http://test.invalid/b.htm", false));
  std::vector<std::string> links;
  // The seven characters compared include the space after GetURL, which keeps GetURLNotify lines
  // out.
  for (const std::string& line : m_pHost->Log())
    if (line.compare(0, 7, "GetURL ") == 0) links.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"GetURL http://test.invalid/a.htm _blank",
                                      "GetURL http://test.invalid/b.htm _self"}),
            links);
  CZString resolved;
  EXPECT_EQ(7, Player()->ResolveURL("rel/x.qvx", &resolved));
  EXPECT_STREQ("rel/x.qvx", resolved.GetText());
}

TEST_F(CZWebBrowserNPBaseTest, APageCallIsAnInvokeOnTheWindowAndOneMadeInsideWaits) {
  int32_t nInner = 0;
  m_pHost->AddPageFunction("Notify", [this, &nInner](int32_t) {
    // Just the first run makes another call. Without the counter the queued call would queue one
    // more each time it ran.
    if (nInner++ == 0) {
      EXPECT_EQ(7, Player()->CallPageFunction(Call("Notify", 4), nullptr));
    }
  });
  // Taken before the first call, so the check at the end catches a window reference that either
  // call kept.
  const int32_t nObjects = m_pHost->LiveObjects();
  EXPECT_EQ(7, Player()->CallPageFunction(Call("Notify", 3), nullptr));
  ASSERT_EQ(1u, m_pHost->PageCalls().size());
  EXPECT_EQ("Notify", m_pHost->PageCalls()[0].function);
  EXPECT_EQ(std::vector<std::string>{"3"}, m_pHost->PageCalls()[0].args);
  EXPECT_EQ("window", m_pHost->PageCalls()[0].object);
  // The call made inside the page function was accepted with 7 but has not run: the page has seen
  // 3, and 4 waits until the queue is run.
  EXPECT_EQ(1u, Player()->GetQueuedCallCount());
  Player()->RunQueuedScript();
  ASSERT_EQ(2u, m_pHost->PageCalls().size());
  EXPECT_EQ(std::vector<std::string>{"4"}, m_pHost->PageCalls()[1].args);
  EXPECT_EQ(0u, Player()->GetQueuedCallCount());
  EXPECT_EQ(nObjects, m_pHost->LiveObjects()) << "the window object was given back";
  EXPECT_TRUE(m_pHost->Evaluated().empty()) << "nothing is evaluated as text";
  // A function the page does not have fails the call.
  EXPECT_EQ(-1, Player()->CallPageFunction(Call("Missing", 1), nullptr));
}

TEST_F(CZWebBrowserNPBaseTest, APageCallThatDestroysTheElementFinishesAndRunsNothingMore) {
  m_pHost->AddPageFunction("Leave", [this](int32_t nElement) {
    // Queued before the element is destroyed, so there is a waiting call that the teardown has to
    // drop.
    Player()->CallPageFunction(Call("Leave", 2), nullptr);
    EXPECT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(nElement));
  });
  CZSharedTestPlayer* pPlayer = Player();
  // The player is destroyed from inside its own method. It has to stay alive until that method has
  // its answer ready, and go just after.
  EXPECT_EQ(7, pPlayer->CallPageFunction(Call("Leave", 1), nullptr));
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive) << "the player went once the call returned";
  // One call and not two: the queued one must not reach the page of an element that is gone.
  EXPECT_EQ(1u, m_pHost->PageCalls().size());
}

TEST_F(CZWebBrowserNPBaseTest, AnElementDestroyedInsideAStreamCallbackGoesWhenTheCallbackReturns) {
  // The element's own stream ends; its end destroys the element (as a page callback may).
  Player()->m_OnFinished = [this] { EXPECT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(m_nElement)); };
  SZNPStreamFeed feed;
  feed.url = "http://test.invalid/w/main.qvx";
  feed.bytes = ZNPSharedTestStream();
  m_pHost->FeedStream(m_nElement, feed);
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive);

  // A requested stream refused by the browser, whose end destroys the element.
  MakeBrowser(24);
  MakeReady();
  m_pHost->RefuseGetURLNotify(true);
  // Set after MakeReady on purpose. Earlier, the end of the element's own stream would already
  // have destroyed it.
  Player()->m_OnFinished = [this] { EXPECT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(m_nElement)); };
  CZDownloadRequest* pRequest = NewRequest("http://test.invalid/w/next.qvx");
  // The refusal ends the download inside StartDownload, so the element is destroyed while this
  // call is still running, and it must still return its normal result.
  EXPECT_EQ(7, Player()->StartDownload(pRequest));
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive);
  EXPECT_EQ(1, pRequest->GetRefCount());
  pRequest->Release();
}
