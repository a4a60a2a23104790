#include "CZPosixPlatformServices.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "CZTimeStamp.h"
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
