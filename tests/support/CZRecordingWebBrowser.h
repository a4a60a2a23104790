// A browser-side player that records what the downloader tells it, with the
// load progress at each call, and answers StartPlayer as told.
#pragma once

#include <string>
#include <vector>

#include "CZDownloaderZWS.h"
#include "IZWebBrowser.h"

class CZRecordingWebBrowser : public IZWebBrowser {
 public:
  explicit CZRecordingWebBrowser(CZFramework* pFramework = nullptr) : m_pFramework(pFramework) {}
  virtual ~CZRecordingWebBrowser() {}

  CZFramework* GetFramework() override { return m_pFramework; }
  void PrepareNewWorld() override { Record("PrepareNewWorld"); }
  void OnWorldBlockLoaded() override { Record("OnWorldBlockLoaded"); }
  int StartPlayer() override {
    Record("StartPlayer");
    return m_nStartPlayerResult;
  }
  void StartClock() override { Record("StartClock"); }
  void StartUserInteractions() override { Record("StartUserInteractions"); }
  int OpenURL(const char* szURL, bool bNewWindow) override {
    m_OpenedURLs.push_back(std::string(szURL ? szURL : "") + (bNewWindow ? " _blank" : " _self"));
    return m_nPageResult;
  }
  int CallPageFunction(const SZPageCall& call) override {
    m_PageCalls.push_back(call);
    if (m_pOnPageCall) m_pOnPageCall(this, call);
    return m_nPageResult;
  }

  // Each call with the block being loaded and the progress then.
  void Record(const char* szCall) {
    std::string entry = szCall;
    if (m_pDownloader) {
      float f = -1.0f;
      m_pDownloader->GetProgress(&f);
      entry += " block " + std::to_string(m_pDownloader->GetBlockIndex()) + " progress " + std::to_string(f);
      m_Progress.push_back(f);
    }
    m_Calls.push_back(entry);
  }

  CZFramework* m_pFramework;
  CZDownloaderZWS* m_pDownloader = nullptr;
  int m_nStartPlayerResult = 7;
  std::vector<std::string> m_Calls;
  std::vector<float> m_Progress;
  // The page side: links opened ("url _blank" or "url _self") and functions called.
  std::vector<std::string> m_OpenedURLs;
  std::vector<SZPageCall> m_PageCalls;
  int m_nPageResult = 0;
  // Runs inside every page call (a page function that reaches back into the player).
  void (*m_pOnPageCall)(CZRecordingWebBrowser*, const SZPageCall&) = nullptr;
  void* m_pContext = nullptr;
};
