// The web-integration manager of a framework without a browser: no web
// parameters, no downloads, and -1 for everything that needs the page.
#pragma once

#include "IZWebIntegrationMgr.h"
#include "ZResult.h"

class CZNullWebIntegrationMgr : public IZWebIntegrationMgr {
 public:
  void Bind(IZUniverseMgr* pFramework) override { m_pFramework = pFramework; }
  void Shutdown() override { m_pFramework = nullptr; }
  void ClearWebParameters() override {}
  void RemoveOrphanWebParameters() override {}
  // Reads the parameters and groups past without keeping any; writes none.
  int ReadWebParameters(CZIStream& stream, int32_t nLoadMode) override;
  int WriteWebParameters(CZOStream& stream) override;
  bool PumpDownloads() override { return false; }
  int RequestStreamDownload(const char*, int32_t, bool, IZDownloadRequester*) override { return kZFail; }
  int RequestDataDownload(const char*, bool, bool, IZDownloadRequester*) override { return kZFail; }
  int CancelRequestsOf(IZDownloadRequester*) override { return kZFail; }
  int DetachRequester(IZDownloadRequester*) override { return kZFail; }
  int RunPageScript(const char*, SZScriptContext*) override { return kZFail; }
  void RunQueuedPageCalls() override {}
  int OpenHyperlink(const char*, bool) override { return kZFail; }
  const char* GetStreamURL() override { return ""; }
  int ResolveURL(const char*, CZString*) override { return kZFail; }
  bool IsAnyDownloadPending() override { return false; }
  void SetKeyboardFocus(bool) override {}

 private:
  IZUniverseMgr* m_pFramework = nullptr;
};
