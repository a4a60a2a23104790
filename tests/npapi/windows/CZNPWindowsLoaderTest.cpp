// The dummy plug-in as a DLL, loaded the way a Windows browser loads one.
#include "CZNPWindowsLoader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "CZNPStepScript.h"
#include "ZNPScenarios.h"

TEST(CZNPWindowsLoaderTest, ExportsByPlainNames) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  EXPECT_TRUE(loader.Exports("NP_GetEntryPoints"));
  EXPECT_TRUE(loader.Exports("NP_Initialize"));
  EXPECT_TRUE(loader.Exports("NP_Shutdown"));
  // On 32-bit Windows stdcall names can carry an underscore and the byte count of their
  // parameters, here 4 for one pointer. A browser asks for the plain name, so the decorated ones
  // must not be found.
  EXPECT_FALSE(loader.Exports("NP_GetEntryPoints@4"));
  EXPECT_FALSE(loader.Exports("_NP_GetEntryPoints@4"));
  EXPECT_FALSE(loader.Exports("main"));
}

TEST(CZNPWindowsLoaderTest, EveryCallbackInTableOrder) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  CZNPWindowsPlatform platform;
  // Declared after the loader and the platform, so the host is destroyed first, while the library
  // and the system objects it uses still exist.
  CZNPBrowserHost host(14, &platform);
  CZNPStepScript script(&host, loader.Entries());
  std::string text = kZNPAllCallbacksScript;
  // A DIB context: the window-less form the Windows player paints into.
  text.replace(text.find("window pixels"), 13, "window dib");
  ASSERT_TRUE(script.Run(text)) << script.Error();
  std::string log = loader.PluginLog();
  EXPECT_EQ(ZNPAllCallbackNames(), ZNPCallbackNames(log)) << log;
  EXPECT_EQ("NP_GetEntryPoints size=0", ZNPLogLines(log, "NP_GetEntryPoints")[0]);
  // The 14 given to the host appears as the minor version, and the size follows the pointer width
  // of the build.
  EXPECT_EQ("NP_Initialize version=0.14 size=" + std::to_string(sizeof(NPNetscapeFuncs)),
            ZNPLogLines(log, "NP_Initialize")[0]);
  EXPECT_EQ(0, host.LiveAllocations());
}

TEST(CZNPWindowsLoaderTest, TableSizeZeroFilledTooSmallRefused) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  {
    CZNPBrowserHost host(19);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(loader.Entries()));
    // Both are fifteen pointer widths: 15 x 4 = 60 and 15 x 8 = 120.
    EXPECT_EQ(sizeof(void*) == 4 ? 60 : 120, host.PluginFuncs().size);
  }
  CZNPBrowserHost host(19);
  // 56 is below both sizes, so it is refused in either build.
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, host.Load(loader.Entries(), false, 56));
  if (sizeof(void*) == 8) {
    // A 32-bit table's size is too small for the 64-bit record.
    CZNPBrowserHost wide(19);
    EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, wide.Load(loader.Entries(), false, 60));
  }
}

// Invalidated, then painted through a DIB device context, read back, kept as a picture.
TEST(CZNPWindowsLoaderTest, DibContextPaintedAndReadBack) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(24, &platform);
  CZNPStepScript script(&host, loader.Entries());
  ASSERT_TRUE(
      script.Run("load\nnew Windowless=true Invalidate=true Color=#20A040\n"
                 "window dib 0 0 12 8\n"))
      << script.Error();
  // The request was made inside NPP_SetWindow during the window step, so it is on record before
  // anything is painted.
  ASSERT_EQ(1u, host.Invalidations(script.Element()).size());
  EXPECT_EQ(1, host.Paint(script.Element()));
  std::string log = loader.PluginLog();
  // Must stop the test on failure, because the next check reads the first line found.
  ASSERT_EQ(1u, ZNPLogLines(log, "painted").size()) << log;
  EXPECT_EQ("painted 0 0 12 8 -> 1", ZNPLogLines(log, "painted")[0]);
  std::vector<uint8_t> rgba;
  int32_t nWidth = 0, nHeight = 0;
  ASSERT_TRUE(host.ReadPixels(script.Element(), &rgba, &nWidth, &nHeight));
  // 384 bytes; checked first so that the loop reads whole pixels.
  ASSERT_EQ(12u * 8u * 4u, rgba.size());
  // The fourth byte is not compared, since ReadPixels sets it to 255 whatever was painted.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(0x20, rgba[i]) << i;
    ASSERT_EQ(0xA0, rgba[i + 1]) << i;
    ASSERT_EQ(0x40, rgba[i + 2]) << i;
  }
  std::string path = ::testing::TempDir() + "npapi-dib.png";
  EXPECT_TRUE(script.Run("png " + path)) << script.Error();
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, pFile);
  unsigned char signature[8] = {};
  EXPECT_EQ(8u, std::fread(signature, 1, 8, pFile));
  std::fclose(pFile);
  // Removed once closed, because Windows refuses to delete a file held open this way, and before
  // the last checks, so a wrong signature leaves no file behind.
  std::remove(path.c_str());
  // A PNG file starts with the byte 0x89 followed by the letters PNG.
  EXPECT_EQ(0x89, signature[0]);
  EXPECT_EQ('P', signature[1]);
}

TEST(CZNPWindowsLoaderTest, ElementDestroyedInPageCallLeavesHostClean) {
  CZNPWindowsLoader loader;
  ASSERT_TRUE(loader.Open(QV_NPAPI_DUMMY_PLUGIN)) << loader.Error();
  loader.ClearPluginLog();
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, loader.Entries());
  // NPP_SetWindow calls Gone, which destroys the element before that callback has returned.
  ASSERT_TRUE(script.Run("load\npage Gone destroy\nnew PageCall=Gone\nwindow dib 0 0 4 4\n"))
      << script.Error();
  EXPECT_FALSE(host.IsLive(script.Element()));
  // The element may outlive the destroy step only until its callback returns; by the end of the
  // script nothing may be waiting.
  EXPECT_EQ(0, host.ZombieElements());
  EXPECT_EQ(2, host.LiveObjects());
  EXPECT_EQ(0, host.LiveAllocations());
  // The plug-in must have put its own clean-up off exactly once.
  EXPECT_EQ(1u, ZNPLogLines(loader.PluginLog(), "deferred delete").size());
}
