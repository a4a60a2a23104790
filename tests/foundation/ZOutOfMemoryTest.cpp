/*
 * Runs the out-of-memory handler against scripted alert answers. Each call takes the next queued
 * answer: retry or OK returns to the caller, ignore throws bad_alloc, and abort ends the process.
 * The retry count outlives a call, so the tests that depend on it reset it first.
 */
#include "ZOutOfMemory.h"

#include <gtest/gtest.h>
#include <limits>

#include "CZScriptedPlatformServices.h"
#include "IZFrameworkMgr.h"
#include "ZResult.h"

namespace {
// Logs suspends and resumes in one string, so their order and pairing can be checked.
class CZRecordingMgr : public IZFrameworkMgr {
 public:
  void SuspendAll() override { m_Log += "S"; }
  void ResumeAll() override { m_Log += "R"; }
  std::string m_Log;
};
}  // namespace

TEST(ZOutOfMemoryTest, RetryReturnsWithFrameworksResumedAndIsBounded) {
  CZScriptedPlatformServices services;
  CZRecordingMgr mgr;
  ZSetFrameworkMgr(&mgr);
  ZResetOutOfMemoryRetries();
  for (int i = 0; i < kZMaxOutOfMemoryRetries; ++i) {
    services.QueueAnswer(kZIDRetry);
    EXPECT_NO_THROW(ZNewHandler());
  }
  // One retry beyond the limit throws although the answer is the same; without the bound a
  // hopeless allocation would loop forever.
  services.QueueAnswer(kZIDRetry);
  EXPECT_THROW(ZNewHandler(), std::bad_alloc);
  // The bound resets, and the plain acknowledgement counts as a retry.
  services.QueueAnswer(kZIDOk);
  EXPECT_NO_THROW(ZNewHandler());
  // The manager is a local object, so it is unregistered before it goes out of scope.
  ZSetFrameworkMgr(nullptr);
  // Five suspend and resume pairs for five calls, so the frameworks are resumed even when the
  // handler throws.
  EXPECT_EQ(mgr.m_Log, "SRSRSRSRSR");
  ASSERT_EQ(services.GetAlerts().size(), 5u);
  const auto& alert = services.GetAlerts()[0];
  EXPECT_EQ(alert.m_Title, "Quarvel 3D Viewer - Error");
  EXPECT_EQ(alert.m_nStyle, 0x41132u);
  EXPECT_EQ(alert.m_Text,
            "Application is running out of memory\nClose other applications and press RETRY\n"
            "ABORT will close the application.  All data will be lost.");
}

TEST(ZOutOfMemoryTest, IgnoreThrowsForTheCallbacksToCatch) {
  CZScriptedPlatformServices services;
  ZResetOutOfMemoryRetries();
  services.QueueAnswer(kZIDIgnore);
  EXPECT_THROW(ZNewHandler(), std::bad_alloc);
}

TEST(ZOutOfMemoryDeathTest, AbortOrNoAlertEndsTheProcessWithFailure) {
  // This style runs the death test in a freshly started process instead of a bare fork, which is
  // more reliable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CZScriptedPlatformServices services;
        services.QueueAnswer(kZIDAbort);
        ZNewHandler();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
  EXPECT_EXIT(
      {
        ZSetPlatformServices(nullptr);  // nothing can be shown
        ZNewHandler();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// (The address sanitizer reports impossible allocations instead of failing them.)
TEST(ZOutOfMemoryTest, InstalledHandlerRunsWhenNewFails) {
  CZScriptedPlatformServices services;
  ZResetOutOfMemoryRetries();
  // The handler is global to the process, so the old one is kept and put back below.
  std::new_handler pOld = std::set_new_handler(ZGetNewHandler());
  services.QueueAnswer(kZIDRetry);
  services.QueueAnswer(kZIDIgnore);
  // An allocation that cannot succeed: the handler runs twice, then bad_alloc escapes.
  // Half the address space and more, whatever the width of size_t.
  volatile size_t nHuge = std::numeric_limits<size_t>::max() / 2 + 1;
  EXPECT_THROW(
      {
        void* p = ::operator new(nHuge);
        ::operator delete(p);
      },
      std::bad_alloc);
  std::set_new_handler(pOld);
  EXPECT_EQ(services.GetAlerts().size(), 2u);
}
#endif
