// The dummy plug-in as a library of the Mac form, loaded the way a browser loads one.
#include "CZNPDlopenLoader.h"

#include <gtest/gtest.h>

#include "CZNPStepScript.h"
#include "ZNPScenarios.h"

TEST(CZNPDlopenLoaderTest, EveryCallbackInTableOrderThroughEachEntry) {
  CZNPDlopenLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  ASSERT_NE(nullptr, loader.Entries().pMain) << "the Mac form exports main";
  // Both rounds share one loaded library, so the log is cleared first and the host is new each
  // time.
  for (bool bMain : {false, true}) {
    loader.ClearPluginLog();
    CZNPBrowserHost host(24);
    CZNPStepScript script(&host, loader.Entries());
    std::string text = kZNPAllCallbacksScript;
    // Only the first "load" changes; the remaining steps are the same for both ways in.
    if (bMain) text.replace(text.find("load"), 4, "load main");
    ASSERT_TRUE(script.Run(text)) << script.Error();
    std::string log = loader.PluginLog();
    EXPECT_EQ(ZNPAllCallbackNames(), ZNPCallbackNames(log)) << log;
    EXPECT_EQ(bMain ? 1u : 0u, ZNPLogLines(log, "main").size());
    EXPECT_EQ(1u, ZNPLogLines(log, "NP_Shutdown").size());
    EXPECT_EQ(0, host.LiveAllocations());
  }
}

TEST(CZNPDlopenLoaderTest, TableSizeRuleAcrossTheLibraryBoundary) {
  CZNPDlopenLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  {
    CZNPBrowserHost host(24);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(loader.Entries(), true, 0));
    // The table went in with size 0 and must come back with its size filled in.
    EXPECT_EQ(kZNPPluginFuncsMinSize, host.PluginFuncs().size);
  }
  CZNPBrowserHost host(24);
  // 56 is one 4-byte pointer short of 60, so it is too small with 8-byte pointers as well.
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, host.Load(loader.Entries(), true, 60 - 4));
}

TEST(CZNPDlopenLoaderTest, ElementDestroyedInPageCallLeavesHostClean) {
  CZNPDlopenLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  CZNPBrowserHost host(14);
  CZNPStepScript script(&host, loader.Entries());
  // The window step runs NPP_SetWindow, which calls Gone, so the element is destroyed while its
  // own callback is still running. The paint and stream steps then address an element that is
  // gone, and the script must still succeed.
  ASSERT_TRUE(
      script.Run("load main\npage Gone destroy\nnew PageCall=Gone\nwindow pixels 0 0 3 3\n"
                 "paint\nstream 10\n"))
      << script.Error();
  EXPECT_FALSE(host.IsLive(script.Element()));
  EXPECT_EQ(0, host.ZombieElements());
  EXPECT_EQ(2, host.LiveObjects());
  EXPECT_EQ(0, host.LiveAllocations());
  std::string log = loader.PluginLog();
  EXPECT_EQ(1u, ZNPLogLines(log, "deferred delete").size()) << log;
  // Neither of the late steps may reach the plug-in.
  EXPECT_EQ(0u, ZNPLogLines(log, "NPP_HandleEvent").size());
  EXPECT_EQ(0u, ZNPLogLines(log, "NPP_NewStream").size());
}
