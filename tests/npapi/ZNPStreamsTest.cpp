// The shared stream callbacks against the test browser: the element's own stream, the
// streams the player asks for, data files, the version file and hostile data.
#include "ZNPStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZDownloaderZWS_NP.h"
#include "CZRecordingWebBrowser.h"
#include "CZScriptedPlatformServices.h"
#include "CZString.h"
#include "CZUpgradeChecker_NP.h"
#include "ZNPSharedPlugin.h"
#include "ZResult.h"

namespace {

// The .invalid top-level domain is reserved and never resolves, so these names cannot reach a real
// server.
constexpr const char* kInitialURL = "http://test.invalid/w/main.qvx";
constexpr const char* kRequestedURL = "http://test.invalid/w/next.qvx";

class ZNPStreamsTest : public CZSharedPluginTest {
 protected:
  // Feeds the element's own stream: no notify data is set, which is what sets it apart from a
  // stream the player asked for. nMaxPiece caps the bytes offered per write, and bEndKnown says
  // whether the browser announces the length.
  SZNPStreamResult FeedInitial(const std::vector<uint8_t>& bytes, NPReason nReason = NPRES_DONE,
                               bool bEndKnown = true, uint32_t nMaxPiece = 65536) {
    SZNPStreamFeed feed;
    feed.url = kInitialURL;
    feed.bytes = bytes;
    feed.nReason = nReason;
    feed.bEndKnown = bEndKnown;
    feed.nMaxPiece = nMaxPiece;
    return m_pHost->FeedStream(m_nElement, feed);
  }
  // Asks for a stream as the player does; answers the request (the caller's reference).
  CZDownloadRequest* Request(const char* szURL, bool bData) {
    // The new request's first reference goes to the caller, who must Release it after checking the
    // count.
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init(szURL, bData, CZDownloadRequest::kLoadMerge, false, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(7, Player()->StartDownload(pRequest));
    return pRequest;
  }
  // Answers the newest request, so Request must have been called before. The URL and notify data
  // are taken from what the browser logged; the notify data is how the plug-in matches the stream
  // to its downloader. szFile names the file handed over for a data request.
  SZNPStreamResult FeedRequested(const std::vector<uint8_t>& bytes, NPReason nReason,
                                 const char* szFile = nullptr) {
    SZNPStreamFeed feed;
    feed.url = m_pHost->Requests().back().url;
    feed.pNotifyData = m_pHost->Requests().back().pNotifyData;
    feed.bURLNotify = true;
    feed.bytes = bytes;
    feed.nReason = nReason;
    if (szFile) feed.asFile = szFile;
    feed.bFileOnlyWithoutWrites = true;
    return m_pHost->FeedStream(m_nElement, feed);
  }
  // 300 bytes of one value, which the stream parser rejects well before the end.
  std::vector<uint8_t> Garbage() const { return std::vector<uint8_t>(300, 0x5A); }
};

// Counts the visits to the download page, so a test can tell that a Yes answer opened it exactly
// once.
class CZPageOwner : public CZRecordingWebBrowser {
 public:
  void OpenPlayerDownloadPage() override { ++m_nPagesOpened; }
  int m_nPagesOpened = 0;
};

}  // namespace

TEST_F(ZNPStreamsTest, TheInitialStreamEndsWithTheReasonsStateAndMakesThePlayerReady) {
  const std::vector<uint8_t> stream = ZNPSharedTestStream();
  const struct {
    NPReason nReason;
    int32_t nState;
  } cases[] = {{NPRES_DONE, 3}, {NPRES_NETWORK_ERR, 4}, {NPRES_USER_BREAK, 5}};
  // The browser's reason decides the final state of the initial stream: done gives 3, a network
  // error 4 and a user break 5. The player becomes ready in all three cases, even though two of
  // them report a failure after the full data arrived.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nReason);
    // A fresh browser for each reason, because the player must start out not ready and with an
    // empty m_Finished.
    MakeBrowser(24);
    EXPECT_FALSE(Player()->IsReady());
    const SZNPStreamResult result = FeedInitial(stream, c.nReason);
    EXPECT_EQ(NP_NORMAL, result.nType);
    EXPECT_EQ(stream.size(), result.nDelivered);
    ASSERT_EQ(1u, Player()->m_Finished.size());
    EXPECT_EQ(kInitialURL, Player()->m_Finished[0].first);
    EXPECT_EQ(c.nState, Player()->m_Finished[0].second);
    EXPECT_TRUE(Player()->IsReady());
    EXPECT_STREQ(kInitialURL, Player()->GetStreamURL());
    EXPECT_EQ(0, Player()->GetDownloaders().GetCount());
    EXPECT_EQ(0, Player()->GetDownloadRequests().GetCount());
  }
}

TEST_F(ZNPStreamsTest, ARequestedStreamWhoseParserFinishedIsDoneWhateverTheBrowserSays) {
  const std::vector<uint8_t> stream = ZNPSharedTestStream();
  // The initial stream has to finish first; it also takes index 0 of m_Finished, so the requested
  // streams below are found at 1 and 2.
  FeedInitial(stream);
  ASSERT_TRUE(Player()->IsReady());
  // Complete, but the browser reports a network error; then one cut short.
  CZDownloadRequest* pRequest = Request(kRequestedURL, false);
  ASSERT_EQ(1u, m_pHost->Requests().size());
  EXPECT_EQ(4, pRequest->GetRefCount())
      << "the caller's, the list's, the downloader's and the notification's";
  FeedRequested(stream, NPRES_NETWORK_ERR);
  ASSERT_EQ(2u, Player()->m_Finished.size());
  // State 3 although the browser reported a network error: the parser had already reached the end
  // of the stream, and that outweighs the reason.
  EXPECT_EQ(3, Player()->m_Finished[1].second);
  // The list, the downloader and the notification have each let go, which leaves the caller's
  // reference alone.
  EXPECT_EQ(1, pRequest->GetRefCount());
  pRequest->Release();

  pRequest = Request(kRequestedURL, false);
  // Forty bytes stop short of the end, so the parser is still waiting for data when the browser
  // says NPRES_DONE. The opposite of the case above: a good reason does not rescue an incomplete
  // stream.
  FeedRequested(std::vector<uint8_t>(stream.begin(), stream.begin() + 40), NPRES_DONE);
  ASSERT_EQ(3u, Player()->m_Finished.size());
  EXPECT_EQ(4, Player()->m_Finished[2].second) << "a parser still running: failed";
  EXPECT_EQ(1, pRequest->GetRefCount());
  pRequest->Release();
  EXPECT_EQ(0, Player()->GetDownloaders().GetCount());
}

TEST_F(ZNPStreamsTest, OnMinorTwelveWriteReadyIsTheEndAndWithoutOneTheNeed) {
  const std::vector<uint8_t> stream = ZNPSharedTestStream();
  for (uint16_t nMinor : {uint16_t(12), uint16_t(24)}) {
    for (bool bEndKnown : {true, false}) {
      SCOPED_TRACE(std::to_string(nMinor) + (bEndKnown ? " end known" : " end unknown"));
      MakeBrowser(nMinor);
      // The piece limit equals the stream's length, so the browser itself never splits it. The
      // number of steps then shows what WriteReady answered: one step if it offered room for
      // everything, more if it asked for just the bytes the parser needs next.
      const SZNPStreamResult result = FeedInitial(stream, NPRES_DONE, bEndKnown, uint32_t(stream.size()));
      EXPECT_FALSE(result.bStalled);
      EXPECT_EQ(stream.size(), result.nDelivered);
      ASSERT_EQ(1u, Player()->m_Finished.size());
      EXPECT_EQ(3, Player()->m_Finished[0].second);
      // The whole stream in one piece only when the browser was told its end.
      if (nMinor == 12 && bEndKnown)
        EXPECT_EQ(1, result.nSteps);
      else
        EXPECT_LT(1, result.nSteps);
    }
  }
}

TEST_F(ZNPStreamsTest, ADataRequestIsAskedForAsAFileAndHandedOn) {
  FeedInitial(ZNPSharedTestStream());
  // The file is handed on for a user break as well as for a finished download, so m_DataFiles ends
  // with two names while the recorded states differ, 3 and 5.
  for (NPReason nReason : {NPRES_DONE, NPRES_USER_BREAK}) {
    SCOPED_TRACE(nReason);
    CZDownloadRequest* pRequest = Request("http://test.invalid/w/data.bin", true);
    const SZNPStreamResult result = FeedRequested(Garbage(), nReason, "got.bin");
    EXPECT_EQ(NP_ASFILEONLY, result.nType);
    EXPECT_EQ(nReason == NPRES_DONE ? 3 : 5, Player()->m_Finished.back().second);
    pRequest->Release();
  }
  EXPECT_EQ((std::vector<std::string>{"got.bin", "got.bin"}), Player()->m_DataFiles);
}

TEST_F(ZNPStreamsTest, TheVersionFileNeverReachesADownloader) {
  std::vector<uint8_t> bytes;
  // Forty letters are neither a valid stream nor a version, and they outnumber the sixteen bytes
  // the checker keeps, so the surplus must be accepted too for nDelivered to reach 40.
  for (int i = 0; i < 40; ++i) bytes.push_back(uint8_t('A' + i % 26));
  EXPECT_FALSE(ZNPIsVersionFileURL(nullptr));
  CZString url;
  // Whether a version file exists depends on how the build is configured, so the test branches
  // here and the rest runs only with an upgrade host.
  if (!ZGetVersionFileURL(&url)) {
    // A build without an upgrade host has no version file: such a stream is the
    // element's own.
    for (const char* szURL : {"", "https:///Downloads/QOVAPlayerVersion",
                              "https://www.maker.example/Downloads/QOVAPlayerVersion"})
      EXPECT_FALSE(ZNPIsVersionFileURL(szURL)) << szURL;
    MakeBrowser(24);
    SZNPStreamFeed feed;
    feed.url = "https://www.maker.example/Downloads/QOVAPlayerVersion";
    feed.bytes = ZNPSharedTestStream();
    m_pHost->FeedStream(m_nElement, feed);
    EXPECT_EQ(1u, Player()->m_Finished.size());
    EXPECT_TRUE(Player()->IsReady());
    return;
  }
  EXPECT_TRUE(ZNPIsVersionFileURL(url.GetText()));
  // The whole URL has to match: one extra character at the end makes it an ordinary stream.
  EXPECT_FALSE(ZNPIsVersionFileURL((std::string(url.GetText()) + "x").c_str()));
  for (uint16_t nMinor : {uint16_t(12), uint16_t(24)}) {
    for (bool bEndKnown : {true, false}) {
      SCOPED_TRACE(std::to_string(nMinor) + (bEndKnown ? " end known" : " end unknown"));
      MakeBrowser(nMinor);
      SZNPStreamFeed feed;
      feed.url = url.GetText();
      feed.bytes = bytes;
      feed.bEndKnown = bEndKnown;
      const SZNPStreamResult result = m_pHost->FeedStream(m_nElement, feed);
      EXPECT_EQ(NP_NORMAL, result.nType);
      EXPECT_FALSE(result.bStalled);
      EXPECT_FALSE(result.bRefused);
      EXPECT_EQ(bytes.size(), result.nDelivered);
      // No finished download, no downloader and an empty stream URL together show that the version
      // file left the player's own state untouched.
      EXPECT_TRUE(Player()->m_Finished.empty());
      EXPECT_FALSE(Player()->IsReady()) << "the element's own stream is still to come";
      EXPECT_EQ(0, Player()->GetDownloaders().GetCount());
      EXPECT_STREQ("", Player()->GetStreamURL());
    }
  }
  // A newer version asks the user once.
  CZScriptedPlatformServices services;
  // The answer is queued before the feed because the question comes up while the stream is being
  // written.
  services.QueueAnswer(kZIDNo);
  SZNPStreamFeed feed;
  feed.url = url.GetText();
  const std::string text = "9 0 0 0         and more";
  feed.bytes.assign(text.begin(), text.end());
  // Pieces of at most five bytes spread the sixteen that are compared over at least four writes,
  // so the checker has to gather them and must ask once, not once per write.
  feed.nMaxPiece = 5;
  EXPECT_FALSE(m_pHost->FeedStream(m_nElement, feed).bRefused);
  EXPECT_EQ(1u, services.GetAlerts().size());
}

TEST(CZUpgradeChecker_NPTest, TheFirstSixteenBytesAreComparedAndTheRestDropped) {
  std::string file = "5 0 94 7";
  // Padding to 16 puts the version text alone in the compared part; what is appended next must not
  // influence the result.
  file.resize(16, ' ');
  file += "and the rest of the file";
  CZScriptedPlatformServices services;
  services.QueueAnswer(kZIDYes);
  CZPageOwner owner;
  CZUpgradeChecker_NP checker(&owner);
  EXPECT_EQ(0, checker.GetFlags()) << "asking is off";
  EXPECT_EQ(16, checker.GetNeededCount());
  // Ten of sixteen bytes are held after this write, so six are still needed and no question may
  // appear yet.
  EXPECT_EQ(10, checker.OnStreamWrite(10, file.data()));
  EXPECT_EQ(6, checker.GetNeededCount());
  EXPECT_TRUE(services.GetAlerts().empty());
  // The write brings 30 bytes: 6 complete the sixteen and 24 are dropped. The full 30 is returned
  // because a smaller count would tell the browser that part of the data was not consumed.
  EXPECT_EQ(30, checker.OnStreamWrite(30, file.data() + 10)) << "the rest of the write is taken and dropped";
  EXPECT_EQ(16, checker.GetBytesHeld());
  EXPECT_EQ(file.substr(0, 16), std::string(checker.GetBuffer(), 16));
  // The numbers are indexed from 0, so index 3 of "5 0 94 7" is 7.
  EXPECT_EQ(7, checker.GetNewestVersion(3));
  ASSERT_EQ(1u, services.GetAlerts().size());
  EXPECT_EQ(1, owner.m_nPagesOpened);
  // Later writes are dropped whole and ask nothing more.
  EXPECT_EQ(int32_t(file.size()) - 40, checker.OnStreamWrite(int32_t(file.size()) - 40, file.data() + 40));
  EXPECT_EQ(1u, services.GetAlerts().size());
  EXPECT_EQ(0, checker.OnStreamWrite(0, nullptr));
  // Hostile writes are errors, not reads.
  CZUpgradeChecker_NP lone(nullptr);
  // A negative length or a null buffer with a nonzero length gives -1, and nothing is added to the
  // held bytes. The null buffer with length 0 above is no error.
  EXPECT_EQ(-1, lone.OnStreamWrite(-1, file.data()));
  EXPECT_EQ(-1, lone.OnStreamWrite(4, nullptr));
  EXPECT_EQ(0, lone.GetBytesHeld());
}

TEST_F(ZNPStreamsTest, AParseErrorCancelsRepaintsAndRefusesLaterData) {
  // Pieces of eight bytes make the refusal visible partway: the parser fails after some writes,
  // and nDelivered stays below 300.
  const SZNPStreamResult result = FeedInitial(Garbage(), NPRES_DONE, true, 8);
  EXPECT_TRUE(result.bRefused);
  EXPECT_LT(result.nDelivered, 300u);
  EXPECT_LE(1, Player()->m_nInvalidations);
  ASSERT_EQ(1u, Player()->m_Finished.size());
  EXPECT_EQ(4, Player()->m_Finished[0].second) << "the browser ends a refused stream with an error";
  EXPECT_TRUE(Player()->IsReady());

  // A requested stream: data after the error is dropped, the request ends once.
  CZDownloadRequest* pRequest = Request(kRequestedURL, false);
  // The notify data of a request is its downloader, so the callbacks can be called directly here
  // with a hand-made stream, without the test browser stopping at the first error.
  CZDownloaderZWS_NP* pDownloader = static_cast<CZDownloaderZWS_NP*>(m_pHost->Requests().back().pNotifyData);
  NPStream stream = {};
  stream.url = kRequestedURL;
  stream.notifyData = pDownloader;
  std::vector<uint8_t> bad = Garbage();
  const int32_t nInvalidations = Player()->m_nInvalidations;
  // The first bad write cancels the downloader and returns -1. The calls that follow must then
  // fail on its status, whatever data or length they bring.
  EXPECT_EQ(-1, ZNPWrite(Player(), &stream, 0, int32_t(bad.size()), bad.data()));
  EXPECT_EQ(CZDownloaderZWS::kStatusCancelled, pDownloader->GetStatus());
  EXPECT_EQ(-1, ZNPWriteReady(Player(), &stream));
  EXPECT_EQ(-1, ZNPWrite(Player(), &stream, 0, int32_t(bad.size()), bad.data()));
  EXPECT_EQ(-1, ZNPWrite(Player(), &stream, 0, -5, bad.data()));
  EXPECT_EQ(nInvalidations + 1, Player()->m_nInvalidations) << "the error repaints once";
  // URLNotify is what ends the request, since no DestroyStream is sent for this stream. It records
  // state 5, cancelled, despite the network error reason, because the downloader was already
  // cancelled by the parse error.
  ZNPURLNotify(Player(), kRequestedURL, NPRES_NETWORK_ERR, pDownloader);
  EXPECT_EQ(5, Player()->m_Finished.back().second);
  EXPECT_EQ(1, pRequest->GetRefCount());
  pRequest->Release();
}

TEST_F(ZNPStreamsTest, AStreamWhoseDownloaderWasCancelledIsGivenBack) {
  FeedInitial(ZNPSharedTestStream());
  CZDownloadRequest* pRequest = Request(kRequestedURL, false);
  // The cancel comes before the browser opens the stream, so the notification still holds the
  // request and the stream arrives for a downloader that is no longer wanted.
  EXPECT_GE(Player()->CancelDownload(pRequest), 0);
  const SZNPStreamResult result = FeedRequested(ZNPSharedTestStream(), NPRES_DONE);
  // The plug-in ends the stream itself with NPRES_USER_BREAK before a byte is delivered.
  EXPECT_TRUE(result.bEndedByPlugin);
  EXPECT_EQ(NPRES_USER_BREAK, result.nReason);
  EXPECT_EQ(0u, result.nDelivered);
  EXPECT_EQ(1, pRequest->GetRefCount()) << "URLNotify dropped the notification's reference";
  pRequest->Release();
  // Notify data the player does not know is ignored.
  int nStranger = 0;
  // The address of a plain int stands for foreign notify data: it must be looked up among the
  // player's downloaders, not treated as one. The notification changes nothing, and WriteReady
  // answers -1 for a stream that carries it.
  ZNPURLNotify(Player(), kRequestedURL, NPRES_DONE, &nStranger);
  NPStream stream = {};
  stream.url = kRequestedURL;
  stream.notifyData = &nStranger;
  EXPECT_EQ(-1, ZNPWriteReady(Player(), &stream));
}
