// A browser-side player that records what the downloader and the page router
// tell it, with the load progress at each call, and answers StartPlayer as told.
#pragma once

#include <string>
#include <vector>

#include "CZDownloaderZWS.h"
#include "CZString.h"
#include "IZWebBrowser.h"
#include "SZScriptContext.h"

class CZRecordingWebBrowser : public IZWebBrowser {
 public:
  explicit CZRecordingWebBrowser(CZFramework* pFramework = nullptr) : m_pFramework(pFramework) {}
  virtual ~CZRecordingWebBrowser() {}

  bool OnWorldBlockLoaded() override {
    Record("OnWorldBlockLoaded");
    return false;
  }
  void OnDownloadProgress(CZDownloadRequest*, float) override {}
  void OnDataDownloaded(CZDownloadRequest*, const CZFileSpec&) override {}
  void OnDownloadFinished(CZDownloadRequest*, int32_t nState) override {
    Record(("OnDownloadFinished " + std::to_string(nState)).c_str());
  }
  int StartPlayer() override {
    Record("StartPlayer");
    return m_nStartPlayerResult;
  }
  void StartClock() override { Record("StartClock"); }
  void StartUserInteractions() override { Record("StartUserInteractions"); }
  void StopPlayer() override { Record("StopPlayer"); }
  void StopClock() override { Record("StopClock"); }
  void StopUserInteractions() override { Record("StopUserInteractions"); }
  void PrepareNewWorld() override { Record("PrepareNewWorld"); }
  void SetPlaying(bool) override {}
  void RunQueuedScript() override {}
  int CallPageFunction(const SZPageCall& call, SZScriptContext* pResult) override {
    m_PageCalls.push_back(call);
    // The page's answer goes into the holder; the caller must empty it.
    if (pResult) pResult->m_Value.SetLong(m_nPageResult);
    m_bHolderGiven.push_back(pResult != nullptr);
    if (m_pOnPageCall) m_pOnPageCall(this, call);
    return m_nPageResult;
  }
  int OpenURL(const char* szURL, bool bNewWindow) override {
    m_OpenedURLs.push_back(std::string(szURL ? szURL : "") + (bNewWindow ? " _blank" : " _self"));
    return m_nPageResult;
  }
  int StartDownload(CZDownloadRequest*) override { return kZFail; }
  int CancelDownload(CZDownloadRequest*) override { return kZFail; }
  int LoadStreamURL() override { return 0; }
  void OpenPlayerDownloadPage() override {}
  bool IsDownloadInProgress() override { return false; }
  int ResolveURL(const char* szText, CZString* pOutURL) override {
    if (pOutURL) pOutURL->AssignText(szText);
    return kZOk;
  }
  void SetKeyboardFocus(bool) override {}
  CZFramework* GetFramework() override { return m_pFramework; }
  void CancelAllDownloads(bool) override {}
  int AttachViewer() override { return kZFail; }
  void DetachViewer() override {}
  bool CheckForUpgrade() override { return false; }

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
  // The page side: links opened ("url _blank" or "url _self") and functions called,
  // each with whether a result holder came with it.
  std::vector<std::string> m_OpenedURLs;
  std::vector<SZPageCall> m_PageCalls;
  std::vector<bool> m_bHolderGiven;
  int m_nPageResult = 0;
  // Runs inside every page call (a page function that reaches back into the player).
  void (*m_pOnPageCall)(CZRecordingWebBrowser*, const SZPageCall&) = nullptr;
  void* m_pContext = nullptr;
};
