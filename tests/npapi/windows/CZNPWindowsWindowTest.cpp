// The Windows forms that need a window server: child windows and message boxes.
#include <gtest/gtest.h>

#include "CZNPStepScript.h"
#include "CZNPWindowsLoader.h"
#include "ZNPScenarios.h"

TEST(CZNPWindowsWindowTest, MessageBoxesAnsweredByTheHook) {
  // Declared first so that it is destroyed last: the script holds its entry points and the host
  // holds a pointer to the platform.
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  // An unanswered box would wait for ever: the watchdog ends the run instead.
  CZNPBrowserHost::SetStepTimeout(60);
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(24, &platform);
  CZNPStepScript script(&host, loader.Entries(), &platform);
  // Two answers are queued before two elements with an Ask argument are made, so the first box
  // should take 6 and the second 7.
  ASSERT_TRUE(
      script.Run("boxes 6 7\nload\nnew Ask=Continue?\nwindow dib 0 0 4 4\nnew Ask=Again?\n"
                 "window dib 0 0 4 4\n"))
      << script.Error();
  EXPECT_EQ(2, platform.MessageBoxesAnswered());
  // The hook's count shows that boxes were answered; the plug-in's log shows which answer each one
  // returned, and in what order.
  std::vector<std::string> boxes = ZNPLogLines(loader.PluginLog(), "MessageBox");
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("MessageBox 6", boxes[0]);
  EXPECT_EQ("MessageBox 7", boxes[1]);
}

TEST(CZNPWindowsWindowTest, ChildWindowGivenAndPainted) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(24, &platform);
  CZNPStepScript script(&host, loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew\nwindow child 0 0 64 48\npaint\n")) << script.Error();
  EXPECT_EQ("NPP_SetWindow 0 0 64 48 type=1", ZNPLogLines(loader.PluginLog(), "NPP_SetWindow")[0]);
  // A lower bound, as the window system may send paints beyond the one the script asks for.
  EXPECT_GE(platform.ChildPaints(), 1);
}
