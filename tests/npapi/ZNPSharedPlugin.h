// A plug-in made of the shared NPAPI half alone, as both layers' entries use it: the
// browser-call copy, the stream bodies, the scriptable object and a player that adds
// no platform: no window, no drawing. The test browser loads it like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CZFrameworkMgr.h"
#include "CZNPBrowserHost.h"
#include "CZViewerMgrServiceFactory.h"
#include "CZWebBrowserNPBase.h"

class CZSharedTestPlayer : public CZWebBrowserNPBase {
 public:
  CZSharedTestPlayer(NPP instance, uint16_t nMode) : CZWebBrowserNPBase(instance, nMode) {}

  void OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) override;
  void OnDataDownloaded(CZDownloadRequest* pRequest, const CZFileSpec& file) override;
  // Web variables as the page writes them, read back by name (no scene here has any).
  int GetWebVariable(const char* szName, const char** pszOut, int32_t* pnLength) override;
  int SetWebVariable(const char* szName, const char* szValue) override;
  void SetKeyboardFocus(bool) override {}
  int AttachViewer() override { return 7; }
  void DetachViewer() override {}
  bool CheckForUpgrade() override { return false; }
  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect*, bool) override { ++m_nInvalidations; }
  void GetViewScreenRect(SZWindowRect& out) override { GetViewRect(out); }
  void GetViewRect(SZWindowRect& out) override { out = {0, 0, 60, 80}; }
  int GetCursorPosition(int16_t& x, int16_t& y) override {
    x = y = 0;
    return -1;
  }

  // (URL, state) of every finished request, oldest first.
  std::vector<std::pair<std::string, int32_t>> m_Finished;
  std::vector<std::string> m_DataFiles;
  std::vector<std::pair<std::string, std::string>> m_Variables;
  int32_t m_nInvalidations = 0;
  // Runs inside OnDownloadFinished, before the base steps.
  std::function<void()> m_OnFinished;
  static int32_t s_nLive;

 protected:
  ~CZSharedTestPlayer() override { --s_nLive; }
};

// How NP_Initialize copies the browser's table: the bytes kept and the plug-in version
// NPN_Version reports (the Mac layer's by default).
void ZNPSharedPluginConfigure(size_t nKeepBytes, uint16_t nPluginVersion);
SZNPPluginEntries ZNPSharedPlugin();
// The player of an element's instance, null without one.
CZSharedTestPlayer* ZNPSharedPlayerOf(NPP instance);

// A stream of one empty world and three empty data blocks; the player starts at block 0.
std::vector<uint8_t> ZNPSharedTestStream();

// The services a player needs, a test browser of the minor version with the plug-in
// loaded, and one element.
class CZSharedPluginTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the browser (after TearDown's order: the old one goes first).
  void MakeBrowser(uint16_t nMinorVersion);
  CZSharedTestPlayer* Player() const { return ZNPSharedPlayerOf(m_pHost->Instance(m_nElement)); }

  CZFrameworkMgr m_Frameworks;
  CZViewerMgrServiceFactory m_Viewers;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  std::unique_ptr<CZNPBrowserHost> m_pHost;
  int32_t m_nElement = -1;
};
