/*
 * Tests the streaming loader by building small streams in memory, pushing them through
 * OnDataArrived in chosen pieces, and checking what reached the data maps and the recording
 * browser. The fixture sets up a framework with one world and three data maps. Block i of the
 * usual stream carries the value 100 + i for map i, so the collected values show how far a load
 * got. Feed runs one load and gathers its outcome in an SZRun, while tests that look at the
 * downloader or browser in detail drive them directly. The last tests cover the download request's
 * reference count, requesters and states.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include <random>
#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZRecordingWebBrowser.h"
#include "CZScriptedPlatformServices.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZDownloadRequester.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"
#include "ZStreamFixture.h"

namespace {

// The opening tag of the pair; the closing tag is one higher, 0x3001. It has to stay constexpr,
// because PhaseData narrows its bytes inside braces, which C++ accepts only for constants that
// fit.
constexpr uint16_t kPhaseTag = 0x3000;

// A data map with load-phase-2 data: one value framed by its chunk tags.
class CZPhaseDataMap : public CZTestDataMap {
 public:
  CZPhaseDataMap() : CZTestDataMap(1130) {}
  int GetChunkTag() const override { return kPhaseTag; }
  int GetChunkVersion() const override { return kPhaseTag + 1; }
  bool SupportsLoadPhase(int nPhase) const override { return nPhase == 2; }
  // Reads just the four value bytes, so the tags that PhaseData puts around them are left to the
  // caller. A failed read stores nothing and hands its negative result on, which makes m_Values a
  // list of successful reads.
  int ReadPhaseData(CZIStream& stream, int, int32_t, int32_t) override {
    if (m_OnRead) m_OnRead();
    int32_t n = 0;
    int r = stream.ReadInt32(n);
    if (r >= 0) m_Values.push_back(n);
    return r;
  }
  std::vector<int32_t> m_Values;
  // Lets a test act in the middle of a load. A hook that captures a test's locals must be cleared
  // before they go out of scope, since the map itself lives on until TearDown.
  std::function<void()> m_OnRead;  // runs before each read
};

// Builds the eight bytes of one framed value, low byte first: PhaseData(100) gives 00 30, then 64
// 00 00 00, then 01 30. The value becomes unsigned before the shifts so that a negative one also
// splits into well-defined bytes.
std::vector<uint8_t> PhaseData(int32_t nValue) {
  std::vector<uint8_t> b = {kPhaseTag & 0xFF, kPhaseTag >> 8};
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(nValue) >> (8 * i)) & 0xFF));
  b.push_back((kPhaseTag + 1) & 0xFF);
  b.push_back((kPhaseTag + 1) >> 8);
  return b;
}

// Keeps one text entry per notification in order of arrival, so a single vector comparison checks
// the kind, the number and the order of the calls. std::to_string prints six decimals, hence
// "progress 0.500000" for 0.5.
class CZRecordingRequester : public IZDownloadRequester {
 public:
  void OnDownloadProgress(float f) override { m_Calls.push_back("progress " + std::to_string(f)); }
  void OnDataDownloaded(const CZFileSpec&) override { m_Calls.push_back("data"); }
  void OnDownloadFinished(int32_t nState) override {
    m_Calls.push_back("finished " + std::to_string(nState));
  }
  void GetTargetObject(SZEntityAddr*) override {}
  void SetLoadedObject(CZObject*) override {}
  std::vector<std::string> m_Calls;
};

class CZDownloaderZWSTest : public testing::Test {
 protected:
  // The test platform and service factory go in before the framework is constructed, and the
  // setters hand back the previous ones for TearDown to restore.
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    m_pFramework = new CZFramework(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework);
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    // The maps are added in index order, so ZDataMapReference(i) in a block leads to m_Maps[i].
    // The fixture keeps plain pointers and never deletes the maps itself; they are usable up to
    // Teardown.
    for (int i = 0; i < 3; ++i) {
      m_Maps[i] = new CZPhaseDataMap();
      m_Maps[i]->SetUniverseMgr(m_pFramework);
      m_pFramework->AddDataMap(m_Maps[i], 0);
    }
  }
  // Runs SetUp backwards: the framework is torn down and deleted while the test platform and
  // factory are still installed, and only then do the old ones return.
  void TearDown() override {
    m_pFramework->Teardown();
    delete m_pFramework;
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // Three data blocks, each filling one data map; block 1 compressed.
  SZFixtureStream ThreeBlocks() {
    SZFixtureStream s;
    for (int i = 0; i < 3; ++i) {
      SZFixtureBlock b;
      b.m_Bytes = ZBuildDataBlock({{ZDataMapReference(i), PhaseData(100 + i)}}, true);
      b.m_bCompress = (i == 1);
      s.m_Blocks.push_back(b);
    }
    return s;
  }

  // Collects by map, not by time of arrival: the values of map 0 come first, then those of map 1
  // and map 2. A block that was never read shows as a missing number, so {100, 101} means block 2
  // did not get through.
  std::vector<int32_t> Values() const {
    std::vector<int32_t> v;
    for (CZPhaseDataMap* p : m_Maps) v.insert(v.end(), p->m_Values.begin(), p->m_Values.end());
    return v;
  }

  // The outcome of one Feed. It holds copies, because the browser and the downloader are gone once
  // Feed returns. m_nResult is the answer of the last call, while m_nConsumed adds up all calls.
  struct SZRun {
    int m_nResult = 0;
    uint32_t m_nConsumed = 0;
    int32_t m_nStatus = 0;
    std::vector<std::string> m_Calls;
    std::vector<int32_t> m_Values;
    float m_fProgress = -1.0f;
  };

  // Feeds the bytes in pieces of the given sizes (the rest in one piece).
  SZRun Feed(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces, int32_t nMode = 0) {
    // Several tests call Feed repeatedly on the same maps, so the old values are dropped to make
    // each run show only its own.
    for (CZPhaseDataMap* p : m_Maps) p->m_Values.clear();
    CZRecordingWebBrowser browser(m_pFramework);
    CZMemoryDownloaderZWS downloader;
    browser.m_pDownloader = &downloader;
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    pRequest->Init("a.qvx", false, nMode, false, 0, "", "", nullptr);
    downloader.Init(&browser, pRequest);
    // The downloader took its own reference in Init, so the one from new can be given up here. The
    // request then lasts until Close lets go of it.
    pRequest->Release();
    SZRun run;
    size_t nPos = 0;
    size_t nPiece = 0;
    while (nPos < bytes.size()) {
      // Once the list of sizes is used up, the remainder goes in one piece, so an empty list means
      // a single call. A size past the end is cut in the next line, which lets callers pass sizes
      // that add up to more than the stream. A size of 0 would end the run early, since an empty
      // call answers 7.
      size_t n = nPiece < pieces.size() ? pieces[nPiece++] : bytes.size() - nPos;
      if (n > bytes.size() - nPos) n = bytes.size() - nPos;
      uint32_t nConsumed = 0;
      run.m_nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed);
      run.m_nConsumed += nConsumed;
      // Moves on by what was offered, not by what was consumed: a call that answers 0 has taken
      // its whole piece. With any other answer the loop stops, so leftover bytes are never offered
      // again.
      nPos += n;
      if (run.m_nResult != 0 || downloader.GetStatus() == CZDownloaderZWS::kStatusCompleted) break;
    }
    // Status and progress have to be read before Close, which puts the downloader back to idle.
    run.m_nStatus = downloader.GetStatus();
    downloader.GetProgress(&run.m_fProgress);
    run.m_Calls = browser.m_Calls;
    run.m_Values = Values();
    downloader.Close();
    return run;
  }

  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  CZFramework* m_pFramework = nullptr;
  CZPhaseDataMap* m_Maps[3] = {};
};

// How the network cuts the stream must not change the outcome. The single-call run is the
// reference, and the same bytes are then sent one at a time and in 50 random splits of 1 to 40
// bytes. The three markers sit on different blocks, so notifications are spread over the entire
// load.
TEST_F(CZDownloaderZWSTest, WholeByteByByteAndRandomSplitsAgree) {
  SZFixtureStream s = ThreeBlocks();
  s.m_nStartPlayer = 0;
  s.m_nStartClock = 1;
  s.m_nStartInteractions = 2;
  std::vector<uint8_t> bytes = ZBuildFixtureStream(s);

  SZRun whole = Feed(bytes, {});
  EXPECT_EQ(whole.m_nResult, 7);
  EXPECT_EQ(whole.m_nStatus, CZDownloaderZWS::kStatusCompleted);
  EXPECT_EQ(whole.m_nConsumed, bytes.size());
  EXPECT_EQ(whole.m_Values, (std::vector<int32_t>{100, 101, 102}));
  // Fixes the length of the reference log first; otherwise two empty logs would compare equal
  // below and prove nothing.
  ASSERT_EQ(whole.m_Calls.size(), 5u);

  SZRun single = Feed(bytes, std::vector<size_t>(bytes.size(), 1));
  EXPECT_EQ(single.m_nResult, 7);
  EXPECT_EQ(single.m_Calls, whole.m_Calls);
  EXPECT_EQ(single.m_Values, whole.m_Values);
  EXPECT_EQ(single.m_fProgress, whole.m_fProgress);

  std::mt19937 random(1234);
  for (int nTrial = 0; nTrial < 50; ++nTrial) {
    std::vector<size_t> pieces;
    for (size_t n = 0; n < bytes.size();) {
      size_t k = 1 + random() % 40;
      pieces.push_back(k);
      n += k;
    }
    SZRun split = Feed(bytes, pieces);
    EXPECT_EQ(split.m_nResult, 7);
    EXPECT_EQ(split.m_nConsumed, bytes.size());
    EXPECT_EQ(split.m_Calls, whole.m_Calls);
    EXPECT_EQ(split.m_Values, whole.m_Values);
  }
}

// The starting value 99 shows that nConsumed is written even by an empty call, which answers 7 and
// takes nothing. Ten bytes do not complete the first part, so they are kept, the answer is 0 and
// the state does not move.
TEST_F(CZDownloaderZWSTest, IncompletePartsAnswerZeroAndEmptyCallsSeven) {
  std::vector<uint8_t> bytes = ZBuildFixtureStream(ThreeBlocks());
  CZRecordingWebBrowser browser(m_pFramework);
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 99;
  EXPECT_EQ(downloader.OnDataArrived(0, bytes.data(), nConsumed), 7);
  EXPECT_EQ(nConsumed, 0u);
  EXPECT_EQ(downloader.OnDataArrived(10, bytes.data(), nConsumed), 0);
  EXPECT_EQ(nConsumed, 10u);
  EXPECT_EQ(downloader.GetState(), CZDownloaderZWS::kStatePreamble);
  EXPECT_EQ(downloader.GetBytesNeeded(), 24);
}

// The downloader stops at the end of the last block and reports five bytes fewer than it was
// offered, leaving them to the caller. Once completed it stays so: offering the same five bytes
// again answers 7 and consumes 0.
TEST_F(CZDownloaderZWSTest, BytesAfterTheLastBlockAreLeftUnconsumed) {
  SZFixtureStream s = ThreeBlocks();
  s.m_Trailing = {1, 2, 3, 4, 5};
  std::vector<uint8_t> bytes = ZBuildFixtureStream(s);
  CZRecordingWebBrowser browser(m_pFramework);
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  EXPECT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), 7);
  EXPECT_EQ(nConsumed, bytes.size() - 5);
  EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
  EXPECT_EQ(downloader.OnDataArrived(5, bytes.data() + bytes.size() - 5, nConsumed), 7);
  EXPECT_EQ(nConsumed, 0u);
}

struct SZMarkerCase {
  int32_t m_nPlayer, m_nClock, m_nInteractions;
  std::vector<std::string> m_Replace;  // calls without their progress
};

// Cuts each log entry at " progress", so the marker tests can compare names and block numbers
// without exact fractions. An entry lacking that word is kept whole, because find then returns
// npos and substr runs to the end.
std::vector<std::string> Names(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& c : calls) names.push_back(c.substr(0, c.find(" progress")));
  return names;
}

// Each marker names the block after which its notification is sent. With 0/1/2 the clock starts at
// block 1 and interactions at block 2; with 0/0/0 all come at block 0, in the fixed order listed.
// Markers 3, -1 and 7 match none of the three blocks, so only PrepareNewWorld and
// OnWorldBlockLoaded remain. The same bytes loaded in merge mode complete without a single browser
// call.
TEST_F(CZDownloaderZWSTest, MarkersTriggerTheirNotificationsOnlyWhenReplacing) {
  const std::vector<SZMarkerCase> cases = {
      {0,
       0,
       0,
       {"PrepareNewWorld block 0", "StartPlayer block 0", "StartUserInteractions block 0",
        "StartClock block 0", "OnWorldBlockLoaded block 0"}},
      {0,
       1,
       2,
       {"PrepareNewWorld block 0", "StartPlayer block 0", "OnWorldBlockLoaded block 0", "StartClock block 1",
        "StartUserInteractions block 2"}},
      {3, -1, 7, {"PrepareNewWorld block 0", "OnWorldBlockLoaded block 0"}},
  };
  for (const SZMarkerCase& c : cases) {
    SZFixtureStream s = ThreeBlocks();
    s.m_nStartPlayer = c.m_nPlayer;
    s.m_nStartClock = c.m_nClock;
    s.m_nStartInteractions = c.m_nInteractions;
    std::vector<uint8_t> bytes = ZBuildFixtureStream(s);
    SZRun replace = Feed(bytes, {});
    EXPECT_EQ(replace.m_nResult, 7);
    EXPECT_EQ(Names(replace.m_Calls), c.m_Replace)
        << c.m_nPlayer << "/" << c.m_nClock << "/" << c.m_nInteractions;
    SZRun merge = Feed(bytes, {}, CZDownloadRequest::kLoadMerge);
    EXPECT_EQ(merge.m_nResult, 7);
    EXPECT_EQ(merge.m_nStatus, CZDownloaderZWS::kStatusCompleted);
    EXPECT_TRUE(merge.m_Calls.empty());
  }
}

// Block 0 is read before the player is started, so 100 is present although the load fails. The
// browser's negative answer becomes the result of OnDataArrived, and neither the later blocks nor
// OnWorldBlockLoaded follow; the two logged calls are PrepareNewWorld and StartPlayer.
TEST_F(CZDownloaderZWSTest, AFailingStartPlayerStopsTheLoad) {
  std::vector<uint8_t> bytes = ZBuildFixtureStream(ThreeBlocks());
  CZRecordingWebBrowser browser(m_pFramework);
  browser.m_nStartPlayerResult = -1;
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  EXPECT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), -1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{100}));
  EXPECT_EQ(browser.m_Calls.size(), 2u);
}

// A player that runs out of memory when asked to start.
class CZOutOfMemoryWebBrowser : public CZRecordingWebBrowser {
 public:
  using CZRecordingWebBrowser::CZRecordingWebBrowser;
  int StartPlayer() override { throw std::bad_alloc(); }
};

// The exception thrown deep inside the load must not leave OnDataArrived: it turns into the result
// -1 and one alert. nResult is assigned inside EXPECT_NO_THROW so that both the absence of a throw
// and the answer can be checked.
TEST_F(CZDownloaderZWSTest, AnAllocationThatFailsInTheLoadIsCaughtAtTheEntry) {
  CZScriptedPlatformServices alerts;
  // The setter returns the services in use until now; they are put back at the end, because alerts
  // is a local object.
  IZPlatformServices* pOld = ZSetPlatformServices(&alerts);
  std::vector<uint8_t> bytes = ZBuildFixtureStream(ThreeBlocks());
  CZOutOfMemoryWebBrowser browser(m_pFramework);
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  int nResult = 0;
  EXPECT_NO_THROW(nResult =
                      downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed));
  EXPECT_EQ(nResult, -1);
  ASSERT_EQ(alerts.GetAlerts().size(), 1u);
  EXPECT_EQ(alerts.GetAlerts()[0].m_Title, "Quarvel 3D Viewer - Error");
  downloader.Close();
  ZSetPlatformServices(pOld);
}

TEST_F(CZDownloaderZWSTest, UnsupportedVersionsAreRefused) {
  struct {
    int16_t nMajor, nMinor, nBuild;
    size_t nAlerts;
  } cases[] = {{1, 0, 799, 1}, {5, 0, 95, 0}, {6, 0, 0, 0}, {0, 9, 999, 1}};
  for (const auto& c : cases) {
    CZScriptedPlatformServices services;
    SZFixtureStream s = ThreeBlocks();
    s.m_nMajor = c.nMajor;
    s.m_nMinor = c.nMinor;
    s.m_nBuild = c.nBuild;
    SZRun run = Feed(ZBuildFixtureStream(s), {});
    EXPECT_EQ(run.m_nResult, -1);
    ASSERT_EQ(services.GetAlerts().size(), c.nAlerts);
    if (c.nAlerts) {
      EXPECT_EQ(
          services.GetAlerts()[0].m_Text,
          "The version of the file you are trying to load is no longer supported by the Quarvel 3D Viewer.");
      EXPECT_EQ(services.GetAlerts()[0].m_Title, "Quarvel 3D Viewer");
    }
    EXPECT_TRUE(run.m_Calls.empty());
  }
}

// The expected total is the prefix plus the stored sizes up to and including the start-clock
// block, here blocks 0 and 1; block 2 is left out. All bytes arrive in one call, yet the progress
// still differs between notifications, so the received count must advance part by part and not
// jump to the size of the call.
TEST_F(CZDownloaderZWSTest, ProgressReachesOneExactlyAtTheStartClockBlock) {
  SZFixtureStream s = ThreeBlocks();
  s.m_nStartPlayer = 0;
  s.m_nStartClock = 1;
  s.m_nStartInteractions = 2;
  std::vector<uint8_t> bytes = ZBuildFixtureStream(s);
  std::vector<int32_t> sizes = ZFixtureStoredSizes(s);
  CZRecordingWebBrowser browser(m_pFramework);
  CZMemoryDownloaderZWS downloader;
  browser.m_pDownloader = &downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  float f = 0.0f;
  EXPECT_FALSE(downloader.GetProgress(&f));  // nothing known before the table
  ASSERT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), 7);
  EXPECT_EQ(downloader.GetExpectedTotal(),
            static_cast<uint32_t>(ZFixturePrefixSize(s) + sizes[0] + sizes[1]));
  // Calls: Prepare, StartPlayer, OnWorldBlockLoaded (block 0), StartClock (1), interactions (2).
  ASSERT_EQ(browser.m_Progress.size(), 5u);
  EXPECT_LT(browser.m_Progress[1], 1.0f);
  EXPECT_EQ(browser.m_Progress[3], 1.0f);
  // Past the start-clock block the received count exceeds the expected total: no progress.
  EXPECT_EQ(browser.m_Progress[4], -1.0f);
}

// A wrong declared size is judged differently by kind of block: a stored block may declare 100
// bytes too many and still load, while a compressed one must inflate to exactly the declared size,
// and one byte either way gives -1. Block 0 was read by then, so 100 remains.
TEST_F(CZDownloaderZWSTest, CompressedAndStoredBlocksAndDeclaredSizes) {
  // Stored with a declared size larger than what is stored: only the stored bytes are read.
  SZFixtureStream s = ThreeBlocks();
  s.m_Blocks[0].m_nDeclaredDelta = 100;
  EXPECT_EQ(Feed(ZBuildFixtureStream(s), {}).m_Values, (std::vector<int32_t>{100, 101, 102}));
  // A compressed block that inflates to another size than declared fails the load.
  for (int32_t nDelta : {-1, 1}) {
    SZFixtureStream t = ThreeBlocks();
    t.m_Blocks[1].m_nDeclaredDelta = nDelta;
    SZRun run = Feed(ZBuildFixtureStream(t), {});
    EXPECT_EQ(run.m_nResult, -1);
    EXPECT_EQ(run.m_Values, (std::vector<int32_t>{100}));
  }
  // A stored block whose bytes are not zlib data but are flagged as compressed.
  SZFixtureStream u = ThreeBlocks();
  std::vector<uint8_t> bytes = ZBuildFixtureStream(u);
  bytes[28 + 41 + 4] = 1;  // block 0's flags byte
  EXPECT_EQ(Feed(bytes, {}).m_nResult, -1);
}

// In a 1.5.101 stream the blocks are inflated without a flag saying so, and so all three are built
// compressed here.
TEST_F(CZDownloaderZWSTest, OldStreamsHaveNoFlagsByteAndInflateEveryBlock) {
  SZFixtureStream s = ThreeBlocks();
  s.m_nMajor = 1;
  s.m_nMinor = 5;
  s.m_nBuild = 101;
  // Taken by reference on purpose: the address of b minus that of the first block gives the index,
  // so the second block yields 1 and gets map reference 1 with the value 101. A copy would break
  // that arithmetic.
  for (SZFixtureBlock& b : s.m_Blocks) {
    b.m_bCompress = true;
    // No record lengths before 1.5.116.
    b.m_Bytes = ZBuildDataBlock({{ZDataMapReference(static_cast<int32_t>(&b - &s.m_Blocks[0])),
                                  PhaseData(100 + static_cast<int32_t>(&b - &s.m_Blocks[0]))}},
                                false);
  }
  SZRun run = Feed(ZBuildFixtureStream(s), {});
  EXPECT_EQ(run.m_nResult, 7);
  EXPECT_EQ(run.m_Values, (std::vector<int32_t>{100, 101, 102}));
}

// Four records sit in one block, and the middle two lead to no data map. In build 116 each record
// carries its length, so the reader steps over them and still reaches the value 4. In build 115
// there is no length to skip by, so the load fails at the second record, after the value 1 was
// read.
TEST_F(CZDownloaderZWSTest, DataRecordsThatNameNothingAreSkippedByTheirLength) {
  auto Stream = [](int16_t nBuild, bool bLengths) {
    SZFixtureStream s;
    s.m_nMajor = 1;
    s.m_nMinor = 5;
    s.m_nBuild = nBuild;
    SZFixtureBlock b;
    b.m_Bytes = ZBuildDataBlock({{ZDataMapReference(0), PhaseData(1)},
                                 {ZDataMapReference(40), PhaseData(2)},  // beyond the world's data maps
                                 {static_cast<int32_t>(0x10001), PhaseData(3)},  // not a data map's kind
                                 {ZDataMapReference(2), PhaseData(4)}},
                                bLengths);
    s.m_Blocks.push_back(b);
    return ZBuildFixtureStream(s);
  };
  SZRun with = Feed(Stream(116, true), {});
  EXPECT_EQ(with.m_nResult, 7);
  EXPECT_EQ(with.m_Values, (std::vector<int32_t>{1, 4}));
  SZRun without = Feed(Stream(115, false), {});
  EXPECT_EQ(without.m_nResult, -1);
  EXPECT_EQ(without.m_Values, (std::vector<int32_t>{1}));
}

// The record names no data map, so its length is really used for skipping. One case runs past the
// block, one makes the length of an 8-byte payload negative, and two claim more records than
// exist. All answer -4, unlike the -1 of a failed inflate.
TEST_F(CZDownloaderZWSTest, RecordLengthsAndCountsAreCheckedAgainstTheBlock) {
  struct {
    int32_t nCountDelta;
    int32_t nLengthDelta;
  } cases[] = {{0, 1000}, {0, -100}, {1, 0}, {1000000, 0}};
  for (const auto& c : cases) {
    std::vector<SZFixtureRecord> records = {{ZDataMapReference(40), PhaseData(2), c.nLengthDelta}};
    std::vector<uint8_t> block = ZBuildDataBlock(records, true);
    // The count is patched byte by byte. With one record and a delta of 1000000, or 0x0F4240, the
    // bytes become 41 42 0F, which reads as 1000001. No carry is needed, because the original
    // count is just 1.
    block[0] = static_cast<uint8_t>(block[0] + c.nCountDelta);
    block[1] = static_cast<uint8_t>(block[1] + (c.nCountDelta >> 8));
    block[2] = static_cast<uint8_t>(block[2] + (c.nCountDelta >> 16));
    SZFixtureStream s;
    SZFixtureBlock b;
    b.m_Bytes = block;
    s.m_Blocks.push_back(b);
    EXPECT_EQ(Feed(ZBuildFixtureStream(s), {}).m_nResult, -4);
  }
}

// With no block to wait for, the call that delivers the table also completes the load and answers
// 7. The browser is not called, since its first notification comes with block 0.
TEST_F(CZDownloaderZWSTest, AStreamWithoutBlocksCompletesAfterItsTable) {
  SZFixtureStream s;
  SZRun run = Feed(ZBuildFixtureStream(s), {});
  EXPECT_EQ(run.m_nResult, 7);
  EXPECT_EQ(run.m_nStatus, CZDownloaderZWS::kStatusCompleted);
  EXPECT_TRUE(run.m_Calls.empty());
}

TEST_F(CZDownloaderZWSTest, ALargeBlockInSmallPiecesMatchesOnePiece) {
  // Blocks of several megabytes (stored and compressed), each a record nobody
  // names followed by one that fills a map: the part buffer grows many times.
  SZFixtureStream s;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> filler(static_cast<size_t>(3 * 1024 * 1024 + 12345 * i));
    // Fills the block with varied but repeatable bytes, so a piece that is lost, doubled or moved
    // during buffering would not go unnoticed behind equal neighbours.
    for (size_t k = 0; k < filler.size(); ++k) filler[k] = static_cast<uint8_t>((k * 2654435761u) >> 13);
    SZFixtureBlock b;
    b.m_Bytes =
        ZBuildDataBlock({{ZDataMapReference(40), filler}, {ZDataMapReference(i), PhaseData(100 + i)}}, true);
    b.m_bCompress = (i == 1);
    s.m_Blocks.push_back(b);
  }
  s.m_nStartPlayer = 0;
  s.m_nStartClock = 1;
  s.m_nStartInteractions = 2;
  std::vector<uint8_t> bytes = ZBuildFixtureStream(s);

  SZRun whole = Feed(bytes, {});
  EXPECT_EQ(whole.m_nResult, 7);
  EXPECT_EQ(whole.m_nConsumed, bytes.size());
  EXPECT_EQ(whole.m_Values, (std::vector<int32_t>{100, 101, 102}));
  ASSERT_EQ(whole.m_Calls.size(), 5u);
  for (size_t nPiece : {size_t{16 * 1024}, size_t{4093}, size_t{65537}}) {
    // Rounds up so the list always covers the stream: 10000 bytes in pieces of 4093 give 3
    // entries, and Feed cuts the last one to 1814. The sizes 4093 and 65537 are no powers of two,
    // so piece borders drift against round buffer sizes.
    SZRun split = Feed(bytes, std::vector<size_t>(bytes.size() / nPiece + 1, nPiece));
    EXPECT_EQ(split.m_nResult, 7) << nPiece;
    EXPECT_EQ(split.m_nStatus, CZDownloaderZWS::kStatusCompleted) << nPiece;
    EXPECT_EQ(split.m_nConsumed, bytes.size()) << nPiece;
    EXPECT_EQ(split.m_Calls, whole.m_Calls) << nPiece;
    EXPECT_EQ(split.m_Values, whole.m_Values) << nPiece;
    EXPECT_EQ(split.m_fProgress, whole.m_fProgress) << nPiece;
  }
}

// The first block inflates to over 2 MiB and the later ones to about a thousand bytes, so the
// buffer is far larger than they need. The limit must therefore come from each block's declared
// size, not from the room available.
TEST_F(CZDownloaderZWSTest, CompressedBlocksOneAfterAnotherShareNothingButTheBuffer) {
  // A large compressed block, then smaller ones: each reads its own bytes, and a later
  // block that inflates to more than it declares fails though the buffer has room.
  auto Stream = [](int32_t nLastDelta) {
    SZFixtureStream s;
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> filler(static_cast<size_t>(i == 0 ? 2 * 1024 * 1024 : 1000 + i));
      for (size_t k = 0; k < filler.size(); ++k) filler[k] = static_cast<uint8_t>((k * 2654435761u) >> 13);
      SZFixtureBlock b;
      b.m_Bytes = ZBuildDataBlock(
          {{ZDataMapReference(40), filler}, {ZDataMapReference(i), PhaseData(100 + i)}}, true);
      b.m_bCompress = true;
      b.m_nDeclaredDelta = i == 2 ? nLastDelta : 0;
      s.m_Blocks.push_back(b);
    }
    return ZBuildFixtureStream(s);
  };
  const std::vector<uint8_t> good = Stream(0);
  std::mt19937 random(99);
  for (int nTrial = 0; nTrial < 4; ++nTrial) {
    std::vector<size_t> pieces;
    for (size_t n = 0; n < good.size();) {
      // Trial 0 sends everything at once; the condition also keeps random() % 0 from being
      // evaluated there. Trials 1 to 3 use pieces of up to 20000, 40000 and 60000 bytes.
      size_t k = nTrial == 0 ? good.size() : 1 + random() % (nTrial * 20000);
      pieces.push_back(k);
      n += k;
    }
    SZRun run = Feed(good, pieces);
    EXPECT_EQ(run.m_nResult, 7) << nTrial;
    EXPECT_EQ(run.m_nConsumed, good.size()) << nTrial;
    EXPECT_EQ(run.m_Values, (std::vector<int32_t>{100, 101, 102})) << nTrial;
  }
  // Only the last block declares a wrong size, so the first two still deliver 100 and 101 before
  // the load fails.
  for (int32_t nDelta : {-1, 1, -500}) {
    SZRun run = Feed(Stream(nDelta), {4096, 4096, 100000});
    EXPECT_EQ(run.m_nResult, -1) << nDelta;
    EXPECT_EQ(run.m_Values, (std::vector<int32_t>{100, 101})) << nDelta;
  }
}

// Close is called from inside the read of block 1, while OnDataArrived is still on the stack. The
// bytes being read have to survive that close, and the call must come back without an error.
TEST_F(CZDownloaderZWSTest, AReadThatClosesTheDownloaderStillReadsItsBlock) {
  // Block 1 is compressed: its bytes are the inflater's buffer while the map reads them.
  std::vector<uint8_t> bytes = ZBuildFixtureStream(ThreeBlocks());
  CZRecordingWebBrowser browser(m_pFramework);
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&browser, nullptr);
  int nCloses = 0;
  m_Maps[1]->m_OnRead = [&] {
    ++nCloses;
    downloader.Close();
  };
  uint32_t nConsumed = 0;
  EXPECT_GE(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), 0);
  // The hook refers to nCloses and downloader by reference, so it is removed before these locals
  // end.
  m_Maps[1]->m_OnRead = nullptr;
  EXPECT_EQ(nCloses, 1);
  // The map read its value from the block after the close; the later block names nothing now.
  EXPECT_EQ(Values(), (std::vector<int32_t>{100, 101}));
  downloader.Close();
}

// Runs 3000 damaged streams, a third for each kind of damage, with fixed seeds so a failing trial
// can be repeated. Any outcome is accepted as long as it is 7, negative, or 0 with all bytes
// taken; the closing checks make sure that both failures and unfinished loads really occurred.
TEST_F(CZDownloaderZWSTest, RandomMutationsNeverCrashOrHang) {
  std::vector<uint8_t> valid = ZBuildFixtureStream(ThreeBlocks());
  std::mt19937 random(77);
  int nOk = 0, nFailed = 0, nIncomplete = 0;
  for (int nTrial = 0; nTrial < 3000; ++nTrial) {
    std::vector<uint8_t> bytes = valid;
    switch (nTrial % 3) {
      case 0:  // flipped bytes
        // n is drawn once, in the loop header, and gives 1 to 4 flips. XOR with 1 to 255 changes
        // the byte every time, as 0 is excluded.
        for (int k = 0, n = 1 + static_cast<int>(random() % 4); k < n; ++k)
          bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      case 1:  // truncation
        // Removes at least one byte and possibly all. With an empty vector Feed makes no call, so
        // result and consumed count stay 0 and the trial counts as incomplete.
        bytes.resize(random() % bytes.size());
        break;
      default: {  // a 32-bit field inflated somewhere
        size_t nAt = random() % (bytes.size() - 4);
        // Either the largest signed 32-bit value or one close to the most negative, the sizes and
        // counts most likely to overflow later arithmetic.
        uint32_t v = random() % 2 ? 0x7FFFFFFFu : 0x80000000u + static_cast<uint32_t>(random() % 1000);
        for (int i = 0; i < 4; ++i) bytes[nAt + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
    std::vector<size_t> pieces;
    for (size_t n = 0; n < bytes.size();) {
      size_t k = 1 + random() % 64;
      pieces.push_back(k);
      n += k;
    }
    SZRun run = Feed(bytes, pieces, static_cast<int32_t>(random() % 2));
    if (run.m_nResult == 7) {
      ++nOk;
    } else if (run.m_nResult < 0) {
      ++nFailed;
    } else {
      // Still waiting for bytes that never came: everything offered was taken.
      ASSERT_EQ(run.m_nResult, 0);
      EXPECT_EQ(run.m_nConsumed, bytes.size());
      ++nIncomplete;
    }
  }
  EXPECT_GT(nFailed, 0);
  EXPECT_GT(nIncomplete, 0);
}

// Init registers the requester it is given, so adding a again answers nonzero without a second
// entry, and with b the count is 2. Null is refused on adding and ignored on removal. The
// downloader holds one reference between Init and Close, seen as the count going from 1 to 2 and
// back.
TEST(CZDownloadRequestTest, LifecycleAndRequesters) {
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  EXPECT_EQ(pRequest->GetRefCount(), 1);
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateNew);
  EXPECT_EQ(pRequest->GetLoadMode(), CZDownloadRequest::kLoadNone);
  CZRecordingRequester a, b;
  pRequest->Init("x.qvx", false, 1, true, 3, "ok()", "bad()", &a);
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateQueued);
  EXPECT_EQ(pRequest->AddRequester(nullptr), 0);
  EXPECT_NE(pRequest->AddRequester(&a), 0);
  EXPECT_NE(pRequest->AddRequester(&b), 0);
  EXPECT_EQ(pRequest->GetRequesterCount(), 2);
  pRequest->NotifyProgress(0.5f);
  pRequest->RemoveRequester(&b);
  pRequest->RemoveRequester(nullptr);
  EXPECT_EQ(pRequest->GetRequesterCount(), 1);

  CZMemoryDownloaderZWS downloader;
  downloader.Init(nullptr, pRequest);
  EXPECT_EQ(pRequest->GetRefCount(), 2);
  EXPECT_EQ(downloader.GetReader().GetReactionMode(), 1);
  downloader.Close();
  EXPECT_EQ(pRequest->GetRefCount(), 1);
  EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusIdle);

  // Failing while queued ends in the failed state, not looking queued.
  pRequest->NotifyFinished(CZDownloadRequest::kStateFailed);
  EXPECT_EQ(pRequest->GetState(), CZDownloadRequest::kStateFailed);
  EXPECT_EQ(pRequest->GetRequesterCount(), 0);
  // b was removed after the progress call and so misses the end, while a gets both. Finishing also
  // empties the list of requesters.
  EXPECT_EQ(a.m_Calls, (std::vector<std::string>{"progress 0.500000", "finished 4"}));
  EXPECT_EQ(b.m_Calls, (std::vector<std::string>{"progress 0.500000"}));
  pRequest->Release();
}

// Each row holds the state before, the final state asked for, and the state expected. Only 1 and 2
// accept a new one; 3, 5 and 0 stay as they are. The requester is told the state that results, so
// asking 3 to become 4 reports "finished 3".
TEST(CZDownloadRequestTest, OnlyPendingRequestsTakeTheFinalState) {
  const int32_t nCases[][3] = {{2, 5, 5}, {1, 4, 4}, {3, 4, 3}, {5, 4, 5}, {0, 4, 0}};
  for (const auto& c : nCases) {
    CZDownloadRequest* pRequest = new CZDownloadRequest();
    CZRecordingRequester r;
    pRequest->AddRequester(&r);
    pRequest->SetState(c[0]);
    pRequest->NotifyFinished(c[1]);
    EXPECT_EQ(pRequest->GetState(), c[2]);
    EXPECT_EQ(r.m_Calls, (std::vector<std::string>{"finished " + std::to_string(c[2])}));
    pRequest->Release();
  }
}

}  // namespace
