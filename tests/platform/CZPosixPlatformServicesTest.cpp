#include "CZPosixPlatformServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CZFontconfigLookup.h"
#include "CZTimeStamp.h"
#include "IZFontLookup.h"
#include "ZResult.h"

TEST(CZPosixPlatformServicesTest, AlertsAnswerTheirDefaultButton) {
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
  for (volatile int i = 0; i < 2000000; i = i + 1) {
  }
  b.Init(true);
  EXPECT_GE(b.DiffMs(a), 0);
  EXPECT_LT(b.DiffMs(a), 60000);
  EXPECT_GE(ZTimeNowSeconds(), f0);
  EXPECT_GE(a.GetMilliseconds(), 0);
  EXPECT_LE(a.GetMilliseconds(), 999);

  char szPath[] = "/tmp/qv_removeXXXXXX";
  int fd = mkstemp(szPath);
  ASSERT_GE(fd, 0);
  close(fd);
  CZPosixPlatformServices services;
  EXPECT_TRUE(services.RemoveFile(szPath));
  EXPECT_FALSE(services.RemoveFile(szPath));
  ZSetPlatformServices(nullptr);
}

TEST(CZPosixPlatformServicesTest, StartUpInstallsTheFontLookupOfFamilyNames) {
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
    const std::string path(szPath), wanted = std::string("/") + c.szFile;
    ASSERT_GT(path.size(), wanted.size());
    EXPECT_EQ(path.substr(path.size() - wanted.size()), wanted);
    EXPECT_EQ(nIndex, 0);
  }
  // A path that does not fit the buffer is refused, not cut short.
  CZFontconfigLookup lookup;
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
  const size_t kSizes[] = {size_t(9) << 20, size_t(3) << 20, 4096, 1};
  for (size_t nSize : kSizes) {
    std::vector<unsigned char> block(nSize);
    services.AdviseRandomAccess(block.data(), block.size());
    for (size_t i = 0; i < nSize; i += 4096) block[i] = static_cast<unsigned char>(i >> 12);
    EXPECT_EQ(block[nSize - 1 - (nSize - 1) % 4096], static_cast<unsigned char>((nSize - 1) >> 12)) << nSize;
  }
  services.AdviseRandomAccess(nullptr, size_t(8) << 20);
  services.AdviseRandomAccess(reinterpret_cast<void*>(~uintptr_t(0) - 100), 1000);  // would wrap around
}
