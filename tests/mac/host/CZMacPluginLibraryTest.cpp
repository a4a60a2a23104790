// The Mac plug-in as a library, loaded the way a browser loads one: only its four
// entries are exported, both ways in work, and an element is made, drawn and destroyed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "CZNPDlopenLoader.h"
#include "ZMacStandin.h"

namespace {

// The browser keeps a plug-in loaded once it has loaded it: what the plug-in holds for
// the process stays reachable after each unload.
class CZKeepPluginLoaded : public testing::Environment {
 public:
  void SetUp() override { dlopen(QV_MAC_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
};
const testing::Environment* const s_pKeep = testing::AddGlobalTestEnvironment(new CZKeepPluginLoaded);

// Pixel contexts over the stand-ins' bitmap contexts inside browser windows.
class CZLibraryHostPlatform : public IZNPHostPlatform {
 public:
  ~CZLibraryHostPlatform() override {
    for (NP_CGContext& r : m_Records) {
      CGContextRelease(static_cast<CGContextRef>(r.context));
      ZMacStandinDestroyWindow(static_cast<WindowRef>(r.window));
    }
  }
  void* CreateChildWindow(int32_t, int32_t) override { return nullptr; }
  void* CreatePixelContext(int32_t nWidth, int32_t nHeight) override {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(nullptr, size_t(nWidth), size_t(nHeight), 8,
                                                 size_t(nWidth) * 4, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    m_Records.reserve(8);
    m_Records.push_back({context, ZMacStandinCreateWindow({0, 0, 400, 400})});
    return &m_Records.back();
  }
  bool ReadPixels(void*, std::vector<uint8_t>*) override { return false; }
  void AnswerMessageBoxes(const std::vector<int32_t>&) override {}
  void PaintWindow(void*) override {}

 private:
  std::vector<NP_CGContext> m_Records;
};

}  // namespace

TEST(CZMacPluginLibraryTest, OnlyTheFourEntriesAreExported) {
  void* pLibrary = dlopen(QV_MAC_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, pLibrary) << dlerror();
  for (const char* szName : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "main"})
    EXPECT_NE(nullptr, dlsym(pLibrary, szName)) << szName;
  // Its "main" is its own, not the program's.
  EXPECT_NE(dlsym(RTLD_DEFAULT, "main"), dlsym(pLibrary, "main"));
  // Nothing of the engine or the layer is visible to the browser.
  for (const char* szName : {"_Z18ZMacGetEntryPointsP13NPPluginFuncs", "_Z16ZTranslateMacKeyi",
                             "_Z15NPN_GetURLNotifyP4_NPPPKcS2_Pv", "_Z17ZStartMacServicesv"})
    EXPECT_EQ(nullptr, dlsym(pLibrary, szName)) << szName;
  dlclose(pLibrary);
}

TEST(CZMacPluginLibraryTest, BothWaysInStartAndStopTheServicesOnce) {
  CZNPDlopenLoader loader;
  ASSERT_TRUE(loader.Open(QV_MAC_PLUGIN)) << loader.Error();
  ASSERT_NE(nullptr, loader.Entries().pMain);
  for (bool bMain : {false, true}) {
    ZMacStandinReset();
    {
      CZNPBrowserHost host(24);
      ASSERT_EQ(NPERR_NO_ERROR, host.Load(loader.Entries(), bMain, 0));
      EXPECT_EQ(kZNPPluginFuncsMinSize, host.PluginFuncs().size);
      EXPECT_EQ(24, host.PluginFuncs().version);
      EXPECT_EQ(1u, ZMacStandinCalls("EnterMovies").size());
    }
    EXPECT_EQ(1u, ZMacStandinCalls("ExitMovies").size()) << (bMain ? "main" : "entries");
  }
  CZNPBrowserHost old(13);
  EXPECT_EQ(NPERR_INCOMPATIBLE_VERSION_ERROR, old.Load(loader.Entries(), true, 0));
  CZNPBrowserHost shortTable(24);
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, shortTable.Load(loader.Entries(), true, 40));
}

TEST(CZMacPluginLibraryTest, AnElementIsMadeDrawnAndDestroyedThroughTheLibrary) {
  CZNPDlopenLoader loader;
  ASSERT_TRUE(loader.Open(QV_MAC_PLUGIN)) << loader.Error();
  ZMacStandinReset();
  CZLibraryHostPlatform platform;
  {
    CZNPBrowserHost host(24, &platform);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(loader.Entries()));
    host.AnswerGetValue(NPNVsupportsCoreGraphicsBool, NPERR_NO_ERROR, 1);
    host.AnswerGetValue(NPNVsupportsCocoaBool, NPERR_NO_ERROR, 1);
    const int32_t nElement = host.NewElement({{"TargetFrameRate", "20"}});
    ASSERT_GE(nElement, 0);
    ASSERT_EQ(NPERR_NO_ERROR, host.SetWindow(nElement, EZNPWindowKind::kPixelContext, 0, 0, 32, 24));
    EXPECT_EQ(1, host.Paint(nElement));
    const char* szName = nullptr;
    EXPECT_EQ(NPERR_NO_ERROR, host.GetPluginValue(nElement, NPPVpluginNameString, &szName));
    EXPECT_STREQ("Quarvel 3D Viewer", szName);
    EXPECT_EQ(NPERR_NO_ERROR, host.DestroyElement(nElement));
    EXPECT_EQ(0, host.ZombieElements());
  }
  EXPECT_EQ(0, ZMacStandinTimerCount());
}
