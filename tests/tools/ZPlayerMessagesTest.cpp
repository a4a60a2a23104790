// What the command-line player says about files it cannot read, streams it
// refuses, and how often it reports progress.

#include "ZPlayerMessages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CZFramework.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZPosixFrameworkPlatform.h"
#include "CZRecordingWebBrowser.h"
#include "CZScriptedPlatformServices.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZStreamFixture.h"

namespace {

// Checks the player's texts by exact comparison, so a change of wording has to be made here too.
// File reasons come from real paths in a temporary folder, while refusals come from streams built
// in memory, altered in one place and pushed through a downloader by the fixture's Refusal. The
// progress throttle is given its times as numbers, so nothing waits on a clock.
TEST(ZPlayerMessagesTest, AFileThatCannotBeReadSaysWhy) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char szDir[] = "/tmp/qv_messages_XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string sDir = szDir;
  const std::string sSmall = sDir + "/small.qvx";
  const std::string sLarge = sDir + "/large.qvx";
  // The large file has 1048577 bytes, one more than the limit of 1 << 20 passed below.
  for (const auto& file : {std::make_pair(sSmall, 10), std::make_pair(sLarge, (1 << 20) + 1)}) {
    std::FILE* pFile = std::fopen(file.first.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::vector<char> bytes(static_cast<size_t>(file.second), 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), pFile);
    std::fclose(pFile);
  }
  struct {
    std::string m_sPath;
    const char* m_szReason;
  } cases[] = {
      {sDir + "/missing.qvx", "no such file"},
      {sDir, "it is a folder"},
      {sLarge, "it is larger than 1 MiB"},
      {sSmall, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZUnreadableFileReason(c.m_sPath.c_str(), 1 << 20), c.m_szReason) << c.m_sPath;
  // rmdir removes only an empty folder, so both files go first.
  std::remove(sSmall.c_str());
  std::remove(sLarge.c_str());
  rmdir(szDir);
}

class ZRefusedStreamTest : public testing::Test {
 protected:
  // The platform is installed before the framework is made and taken out after it is destroyed, so
  // the framework spends its whole life on m_Platform.
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
  }
  void TearDown() override {
    m_pFramework->Teardown();
    m_pFramework.reset();
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  // Four data blocks that name no data map.
  static SZFixtureStream FourBlocks() {
    SZFixtureStream s;
    for (int i = 0; i < 4; ++i) {
      SZFixtureBlock b;
      b.m_Bytes = ZBuildDataBlock({}, true);
      b.m_bCompress = true;
      s.m_Blocks.push_back(b);
    }
    return s;
  }
  // Loads the bytes in one piece; the refusal text, or "loaded".
  std::string Refusal(const std::vector<uint8_t>& bytes) {
    CZRecordingWebBrowser browser(m_pFramework.get());
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&browser, nullptr);
    uint32_t nConsumed = 0;
    int nResult = downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed);
    // The text is taken from the downloader before Close, and only for a negative result; anything
    // else counts as loaded.
    std::string sText = nResult < 0 ? ZRefusedStreamText(downloader) : "loaded";
    downloader.Close();
    return sText;
  }

  CZScriptedPlatformServices m_Alerts;
  CZPosixFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  std::unique_ptr<CZFramework> m_pFramework;
};

TEST_F(ZRefusedStreamTest, NamesWhatWasRefused) {
  EXPECT_EQ(Refusal(ZBuildFixtureStream(FourBlocks())), "loaded");
  std::vector<uint8_t> text(64, 'x');
  EXPECT_EQ(Refusal(text), "not a stream file");
  SZFixtureStream newer = FourBlocks();
  // Only the header's version changes; the blocks are the ones that loaded above, so the refusal
  // can come from nothing else.
  newer.m_nMajor = 6;
  EXPECT_EQ(Refusal(ZBuildFixtureStream(newer)), "made by a newer version");
  SZFixtureStream older = FourBlocks();
  older.m_nMajor = 1;
  older.m_nBuild = 700;
  EXPECT_EQ(Refusal(ZBuildFixtureStream(older)), "made by a version too old to play");
  SZFixtureStream damaged = FourBlocks();
  // Blocks count from 0, so this is the last of the four.
  damaged.m_Blocks[3].m_nDeclaredDelta = 5;  // inflates to less than it declares
  EXPECT_EQ(Refusal(ZBuildFixtureStream(damaged)), "the stream is damaged (block 3)");
  EXPECT_EQ(ZEndedEarlyText(120), "the stream ended early (after 120 bytes)");
}

// A refused block names the record and the cause where the reader knows them.
TEST_F(ZRefusedStreamTest, NamesTheRecordAndTheCause) {
  struct {
    const char* szName;
    void (*pfnWrite)(CZWorldStreamBuilder& builder);
    const char* szExpected;
  } const cases[] = {
      {"count over the bytes left",
       [](CZWorldStreamBuilder& b) {
         // The first long lets the reader go on to the data maps, where the "no world" row stops
         // it with 0. The third is the data map count: 0x7FFFFFFF is the 2147483647 in the
         // message.
         b.WriteLong(1);
         b.WriteLong(0);
         b.WriteLong(0x7FFFFFFF);
       },
       "the stream is damaged (block 0): data map 0 of 2147483647, more than the bytes left can hold: "
       "damaged "
       "or cut short"},
      {"unknown tag",
       [](CZWorldStreamBuilder& b) {
         b.WriteLong(1);
         b.WriteLong(0);
         b.WriteLong(1);
         b.WriteWord(30998);
         // Eight zero longs put 32 bytes behind the tag, so the refusal is about the tag and not
         // about bytes running out.
         for (int i = 0; i < 8; ++i) b.WriteLong(0);
       },
       "the stream is damaged (block 0): data map 0 (chunk 30998): a record tag this player does not know"},
      {"no world", [](CZWorldStreamBuilder& b) { b.WriteLong(0); },
       "the stream is damaged (block 0): the world: damaged or cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    CZWorldStreamBuilder builder(5, 0, 94);
    builder.WriteClock(*m_pFramework);
    c.pfnWrite(builder);
    SZFixtureStream s;
    SZFixtureBlock world;
    world.m_nType = 1;
    world.m_Bytes = builder.GetBytes();
    s.m_Blocks.push_back(world);
    EXPECT_EQ(Refusal(ZBuildFixtureStream(s)), c.szExpected);
  }
  // A data block's record whose length passes the bytes left.
  SZFixtureStream s = FourBlocks();
  // The record declares 100 bytes but holds three.
  s.m_Blocks[1].m_Bytes = ZBuildDataBlock({{ZDataMapReference(0), {1, 2, 3}, 100}}, true);
  EXPECT_EQ(Refusal(ZBuildFixtureStream(s)),
            "the stream is damaged (block 1): record 0: damaged or cut short");
}

TEST(ZPlayerMessagesTest, ProgressIsLetThroughAboutOncePerTenthOfASecond) {
  // One throttle takes all the steps in order. The wait counts from the last admitted step: 0.11
  // passes because 0.00 was the last one let through, although 0.09 was refused just before. A
  // fraction of 1.00 passes at 0.15, only 0.04 later, so the end is not held back, but its repeat
  // at 0.40 is refused.
  CZProgressThrottle throttle;
  struct {
    double m_fNow;
    float m_fFraction;
    bool m_bAdmitted;
  } steps[] = {
      {0.00, 0.10f, true},  {0.02, 0.20f, false}, {0.09, 0.30f, false}, {0.11, 0.40f, true},
      {0.12, 0.40f, false}, {0.15, 1.00f, true},  {0.40, 1.00f, false},
  };
  for (const auto& s : steps) EXPECT_EQ(throttle.Admit(s.m_fNow, s.m_fFraction), s.m_bAdmitted) << s.m_fNow;
}

}  // namespace
