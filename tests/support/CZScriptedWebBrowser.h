// The common browser-side player with a scripted platform half: it records the
// calls the engine makes, the repaint requests and the page calls, and answers
// AttachViewer and StartDownload as told.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZString.h"
#include "CZWebBrowser.h"
#include "SZScriptContext.h"

class CZScriptedWebBrowser : public CZWebBrowser {
 public:
  ~CZScriptedWebBrowser() { DestroyFramework(); }

  // The progressive start, recorded before the common player acts.
  bool OnWorldBlockLoaded() override {
    m_Calls.push_back("OnWorldBlockLoaded");
    return CZWebBrowser::OnWorldBlockLoaded();
  }
  int StartPlayer() override {
    m_Calls.push_back("StartPlayer");
    return CZWebBrowser::StartPlayer();
  }
  void StartClock() override {
    m_Calls.push_back("StartClock");
    CZWebBrowser::StartClock();
  }
  void StartUserInteractions() override {
    m_Calls.push_back("StartUserInteractions");
    CZWebBrowser::StartUserInteractions();
  }
  void PrepareNewWorld() override {
    m_Calls.push_back("PrepareNewWorld");
    CZWebBrowser::PrepareNewWorld();
  }

  void RunQueuedScript() override { ++m_nQueuedScriptRuns; }
  int CallPageFunction(const SZPageCall& call, SZScriptContext*) override {
    m_PageCalls.push_back(call.m_Name);
    m_PageCallTexts.push_back(FormatCall(call));
    return m_nPageResult;
  }
  int OpenURL(const char* szURL, bool bNewWindow) override {
    m_OpenedURLs.push_back(std::string(szURL ? szURL : "") + (bNewWindow ? " _blank" : " _self"));
    return kZOk;
  }
  int StartDownload(CZDownloadRequest* pRequest) override {
    m_Started.push_back(pRequest);
    m_StartedURLs.push_back(pRequest->GetURL().GetText() ? pRequest->GetURL().GetText() : "");
    int nResult = m_nStartDownloadResult;
    if (!m_StartDownloadResults.empty()) {
      nResult = m_StartDownloadResults.front();
      m_StartDownloadResults.pop_front();
    }
    // Listed as the platform half lists what it starts, so that its end reaches the manager.
    if (m_bListStarted && nResult >= 0) AddDownload(pRequest, nullptr);
    if (m_OnStartDownload) m_OnStartDownload(pRequest);
    return nResult;
  }
  int CancelDownload(CZDownloadRequest* pRequest) override {
    m_CancelledDownloads.push_back(pRequest);
    return CZWebBrowser::CancelDownload(pRequest);
  }
  int ResolveURL(const char* szText, CZString* pOutURL) override {
    if (pOutURL) pOutURL->AssignText(szText);
    return kZOk;
  }
  void SetKeyboardFocus(bool bTake) override { m_Focus.push_back(bTake); }
  int AttachViewer() override {
    m_Calls.push_back("AttachViewer");
    return m_nAttachResult;
  }
  void DetachViewer() override { m_Calls.push_back("DetachViewer"); }
  bool CheckForUpgrade() override { return false; }

  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect* pRect, bool bNow) override {
    m_Invalidations.push_back(std::string(pRect ? "rect" : "all") + (bNow ? " now" : ""));
  }
  void GetViewScreenRect(SZWindowRect& out) override { GetViewRect(out); }
  void GetViewRect(SZWindowRect& out) override { out = {0, 0, 60, 80}; }
  int GetCursorPosition(int16_t& x, int16_t& y) override {
    x = y = 0;
    return kZFail;
  }

  using CZWebBrowser::FreeRetiredFramework;

  // A page call as the page would read it: Name(-1, "text", true).
  static std::string FormatCall(const SZPageCall& call) {
    std::string text = call.m_Name + "(";
    for (size_t i = 0; i < call.m_Values.size(); ++i) {
      const SZPageValue& value = call.m_Values[i];
      if (i) text += ", ";
      if (value.m_nKind == SZPageValue::kNumber) {
        char szNumber[32];
        std::snprintf(szNumber, sizeof szNumber, "%g", value.m_fNumber);
        text += szNumber;
      } else if (value.m_nKind == SZPageValue::kBool) {
        text += value.m_bValue ? "true" : "false";
      } else {
        text += "\"" + value.m_Text + "\"";
      }
    }
    return text + ")";
  }

  int m_nAttachResult = kZOk;
  int m_nStartDownloadResult = kZOk;
  // Answers of the next StartDownload calls, before m_nStartDownloadResult.
  std::deque<int> m_StartDownloadResults;
  bool m_bListStarted = false;
  // Runs inside every StartDownload (a player that reaches back into the manager).
  std::function<void(CZDownloadRequest*)> m_OnStartDownload;
  std::vector<CZDownloadRequest*> m_CancelledDownloads;
  std::vector<std::string> m_PageCallTexts;
  int m_nPageResult = kZOk;
  int m_nQueuedScriptRuns = 0;
  std::vector<std::string> m_Calls;
  std::vector<std::string> m_Invalidations;
  std::vector<std::string> m_PageCalls;
  std::vector<std::string> m_OpenedURLs;
  std::vector<CZDownloadRequest*> m_Started;  // may have ended since
  std::vector<std::string> m_StartedURLs;
  std::vector<bool> m_Focus;
};
