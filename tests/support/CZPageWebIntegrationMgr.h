// A web-integration manager for tests that need the page: links and page calls
// go through the real router to a recording browser; stream requests are
// recorded, checked as the web subsystem checks them, and answered as told.
#pragma once

#include <string>
#include <vector>

#include "CZNullWebIntegrationMgr.h"
#include "CZWebPageRouter.h"
#include "IZFrameworkServiceFactory.h"
#include "ZMediaURL.h"

class CZPageWebIntegrationMgr : public CZNullWebIntegrationMgr {
 public:
  struct SZRequest {
    std::string m_URL;
    int32_t m_nLoadMode;
    IZDownloadRequester* m_pRequester;
  };

  int RunPageScript(const char* szScript, SZScriptContext* pContext) override {
    return m_Router.RunPageScript(szScript, pContext);
  }
  void RunQueuedPageCalls() override { m_Router.RunQueuedPageCalls(); }
  int OpenHyperlink(const char* szURL, bool bNewWindow) override {
    return m_Router.OpenHyperlink(szURL, bNewWindow);
  }
  const char* GetStreamURL() override { return m_Router.GetStreamURL(); }
  int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool,
                            IZDownloadRequester* pRequester) override {
    if (!m_Router.GetBrowser() || !ZIsValidMediaURL(szURL, kZMediaKindStream)) return -1;
    m_Requests.push_back({szURL, nLoadMode, pRequester});
    return m_nRequestResult;
  }
  int CancelRequestsOf(IZDownloadRequester* pRequester) override {
    m_Cancelled.push_back(pRequester);
    return 7;
  }
  int DetachRequester(IZDownloadRequester* pRequester) override {
    m_Detached.push_back(pRequester);
    return 7;
  }

  CZWebPageRouter m_Router;
  std::vector<SZRequest> m_Requests;
  std::vector<IZDownloadRequester*> m_Cancelled;
  std::vector<IZDownloadRequester*> m_Detached;
  int m_nRequestResult = 7;
};

// Makes such managers bound to one browser and stream address; remembers the last one made.
class CZPageServiceFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return nullptr; }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override {
    m_pLast = new CZPageWebIntegrationMgr();
    m_pLast->m_Router.SetBrowser(m_pBrowser);
    m_pLast->m_Router.SetStreamURL(m_StreamURL.c_str());
    return m_pLast;
  }
  IZWebBrowser* m_pBrowser = nullptr;
  std::string m_StreamURL;
  CZPageWebIntegrationMgr* m_pLast = nullptr;
};
