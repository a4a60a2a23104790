/*
 * Runs the POSIX platform services against the real system: alert answers, the clock, file
 * removal, font lookup, memory advice and access to media files. The font and clock tests begin
 * with ZStartServices, while others use a services object of their own. The installed services,
 * font lookup and service factory are global state, so tests that change them clear or restore
 * them before they end. The file tests create their entries under /tmp and remove them again.
 */
#include "CZPosixPlatformServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CZFileSpec.h"
#include "CZFontconfigLookup.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZPageWebIntegrationMgr.h"
#include "CZTimeStamp.h"
#include "IZFontLookup.h"
#include "IZFrameworkServiceFactory.h"
#include "ZResult.h"

TEST(CZPosixPlatformServicesTest, AlertsAnswerTheirDefaultButton) {
  // The low bits choose the button set and 0x100 or 0x200 moves the default along it. OK/Cancel
  // with 0x100 answers Cancel, the second button, and Yes/No/Cancel with 0x200 answers Cancel, the
  // third. An icon flag does not change the answer, and the style 0xE still answers OK.
  struct {
    uint32_t nStyle;
    int nAnswer;
  } cases[] = {
      {kZMBOk, kZIDOk},
      {kZMBOkCancel | 0x100, kZIDCancel},
      {0x41132, kZIDRetry},
      {kZMBAbortRetryIgnore, kZIDAbort},
      {kZMBYesNo | kZMBIconQuestion, kZIDYes},
      {kZMBYesNoCancel | 0x200, kZIDCancel},
      {kZMBRetryCancel, kZIDRetry},
      {0xE, kZIDOk},
  };
  for (const auto& c : cases) EXPECT_EQ(ZDefaultAlertAnswer(c.nStyle), c.nAnswer) << c.nStyle;
  CZPosixPlatformServices services;
  EXPECT_EQ(services.ShowAlert("", "t", 0), kZIDNotShown);
  // The alert is printed to stderr, so its text can be checked there. The "&&" in the message
  // comes out as a line break followed by a two-space indent.
  testing::internal::CaptureStderr();
  EXPECT_EQ(services.ShowAlert("Message&&Details", "Title", kZMBYesNo), kZIDYes);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Title"), std::string::npos);
  EXPECT_NE(printed.find("Message\n  Details"), std::string::npos);
}

TEST(CZPosixPlatformServicesTest, TimeMovesForwardAndFilesAreRemoved) {
  ZStartServices();
  CZTimeStamp a, b;
  a.Init(true);
  float f0 = ZTimeNowSeconds();
  // The volatile counter keeps the compiler from dropping this empty loop, so some work lies
  // between the two stamps. It may still take less than a millisecond, which is why a difference
  // of 0 is accepted below.
  for (volatile int i = 0; i < 2000000; i = i + 1) {
  }
  b.Init(true);
  EXPECT_GE(b.DiffMs(a), 0);
  EXPECT_LT(b.DiffMs(a), 60000);
  EXPECT_GE(ZTimeNowSeconds(), f0);
  EXPECT_GE(a.GetMilliseconds(), 0);
  EXPECT_LE(a.GetMilliseconds(), 999);

  char szPath[] = "/tmp/qv_removeXXXXXX";
  // mkstemp replaces the X characters in place, so the path must be a writable array and holds the
  // real name only after this call.
  int fd = mkstemp(szPath);
  ASSERT_GE(fd, 0);
  close(fd);
  CZPosixPlatformServices services;
  EXPECT_TRUE(services.RemoveFile(szPath));
  // The file is already gone, so the second removal must report failure.
  EXPECT_FALSE(services.RemoveFile(szPath));
  ZSetPlatformServices(nullptr);
}

TEST(CZPosixPlatformServicesTest, StartUpInstallsTheFontLookupOfFamilyNames) {
  // Taking out the current lookup first means that a non-null one after ZStartServices was
  // installed by start-up. The old one goes back at the end.
  IZFontLookup* pOld = ZSetFontLookup(nullptr);
  ZStartServices();
  ASSERT_NE(ZGetFontLookup(), nullptr);
  struct {
    const char* szFamily;
    bool bBold;
    const char* szFile;
  } cases[] = {{"DejaVu Sans", false, "DejaVuSans.ttf"},
               {"DejaVu Sans", true, "DejaVuSans-Bold.ttf"},
               {"DejaVu Serif", false, "DejaVuSerif.ttf"}};
  for (const auto& c : cases) {
    char szPath[kZFontPathSize];
    int32_t nIndex = -1;
    ASSERT_TRUE(ZFindFontFile(c.szFamily, c.bBold, false, szPath, kZFontPathSize, &nIndex)) << c.szFamily;
    // Only the end of the path is compared, because the font directory differs between systems.
    const std::string path(szPath), wanted = std::string("/") + c.szFile;
    // Guards the subtraction below: with a path shorter than the wanted name the unsigned
    // difference would wrap around and substr would throw.
    ASSERT_GT(path.size(), wanted.size());
    EXPECT_EQ(path.substr(path.size() - wanted.size()), wanted);
    EXPECT_EQ(nIndex, 0);
  }
  // A path that does not fit the buffer is refused, not cut short.
  CZFontconfigLookup lookup;
  // Even "/DejaVuSans.ttf" alone needs 16 bytes with its terminator, so no full path to the font
  // can fit in 8.
  char szTiny[8];
  int32_t nIndex = 0;
  EXPECT_FALSE(lookup.FindFont("DejaVu Sans", false, false, szTiny, sizeof szTiny, &nIndex));
  // A lookup that goes away uninstalls itself.
  CZFontconfigLookup* pGone = new CZFontconfigLookup();
  ZSetFontLookup(pGone);
  delete pGone;
  EXPECT_EQ(ZGetFontLookup(), nullptr);
  ZSetPlatformServices(nullptr);
  ZSetFontLookup(pOld);
}

// The random-access hint takes any block: whole 2 MB pages inside a large one
// are advised, blocks with none inside and null blocks are left alone, and the
// memory stays the caller's to use.
TEST(CZPosixPlatformServicesTest, RandomAccessHintLeavesBlocksUsable) {
  CZPosixPlatformServices services;
  // Wherever it starts, a 9 MB block holds at least three whole 2 MB pages. A 3 MB block holds one
  // or none depending on its alignment, and the last two sizes hold none.
  const size_t kSizes[] = {size_t(9) << 20, size_t(3) << 20, 4096, 1};
  for (size_t nSize : kSizes) {
    std::vector<unsigned char> block(nSize);
    services.AdviseRandomAccess(block.data(), block.size());
    // Writes one byte in each 4096-byte step, with the step's number cut to 8 bits. In the 9 MB
    // block the last step is 2303, stored as 255, and the check below reads that one back.
    for (size_t i = 0; i < nSize; i += 4096) block[i] = static_cast<unsigned char>(i >> 12);
    EXPECT_EQ(block[nSize - 1 - (nSize - 1) % 4096], static_cast<unsigned char>((nSize - 1) >> 12)) << nSize;
  }
  services.AdviseRandomAccess(nullptr, size_t(8) << 20);
  services.AdviseRandomAccess(reinterpret_cast<void*>(~uintptr_t(0) - 100), 1000);  // would wrap around
}

// Media files a stream names in its folder: a pipe or a folder never holds the
// reader and is refused, a link out of the folder is refused, regular files and
// links that stay in the folder open.
TEST(CZPosixPlatformServicesTest, OnlyRegularFilesOfTheStreamsFolderOpen) {
  char szDir[] = "/tmp/qv_mediaXXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  char szOutside[] = "/tmp/qv_outsideXXXXXX";
  int fdOutside = mkstemp(szOutside);
  ASSERT_GE(fdOutside, 0);
  ASSERT_EQ(write(fdOutside, "secret", 6), 6);
  close(fdOutside);
  const std::string dir = szDir;
  for (const char* szName : {"/real.png", "/main.qvx"}) {
    std::FILE* pFile = std::fopen((dir + szName).c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::fputs("bytes", pFile);
    std::fclose(pFile);
  }
  // A plain blocking open of a pipe for reading waits until a writer appears. Nothing writes to
  // this one, so the test would hang if the stream opened it that way.
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink(szOutside, (dir + "/out.png").c_str()), 0);
  // The relative target is resolved from the link's own directory, so this link stays inside the
  // folder.
  ASSERT_EQ(symlink("real.png", (dir + "/in.png").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/folder.png").c_str(), 0700), 0);

  CZPosixPlatformServices services;
  IZPlatformServices* pOld = ZSetPlatformServices(&services);
  // Opening and lying in the folder are separate answers. The link out.png opens, because its
  // target is a regular file, but does not count as in its folder; the pipe and the directory are
  // in the folder but do not open; a missing file fails both.
  struct {
    const char* szName;
    bool bOpens;
    bool bInFolder;
  } const cases[] = {
      {"real.png", true, true},  {"in.png", true, true},      {"out.png", true, false},
      {"pipe.png", false, true}, {"folder.png", false, true}, {"missing.png", false, false},
  };
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.szName;
    CZFileSpec spec;
    spec.SetPath(path.c_str());
    CZIFileStream in;
    EXPECT_EQ(in.Open(spec) >= 0, c.bOpens) << c.szName;
    EXPECT_EQ(ZIsFileInItsFolder(path.c_str()), c.bInFolder) << c.szName;
  }

  // The framework hands out only what lies in the folder of a local stream.
  CZPageServiceFactory pages;
  // Makes the temporary directory the stream's folder, against which the bare names below are
  // resolved.
  pages.m_StreamURL = "file://" + dir + "/main.qvx";
  IZFrameworkServiceFactory* pOldFactory = ZSetFrameworkServiceFactory(&pages);
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    CZFileSpec spec;
    framework.GetFileSpec("real.png", &spec);
    EXPECT_EQ(std::string(spec.IsValid() ? spec.GetPath() : ""), dir + "/real.png");
    // The spec is still valid from the call before, so this also shows that a refusal clears it.
    framework.GetFileSpec("out.png", &spec);
    EXPECT_FALSE(spec.IsValid());
    framework.Teardown();
  }
  ZSetFrameworkServiceFactory(pOldFactory);
  ZSetPlatformServices(pOld);
  // rmdir removes only empty directories, so the entries go first. Unlinking out.png removes the
  // link and not its target, which is unlinked on its own at the end.
  for (const char* szName : {"/real.png", "/main.qvx", "/pipe.png", "/out.png", "/in.png"})
    unlink((dir + szName).c_str());
  rmdir((dir + "/folder.png").c_str());
  rmdir(szDir);
  unlink(szOutside);
}
