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
};
