// The common browser-side player with a scripted platform half: it records the
// calls the engine makes, the repaint requests and the page calls, and answers
// AttachViewer and StartDownload as told.
#pragma once

#include <string>
#include <vector>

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
    return m_nPageResult;
  }
  int OpenURL(const char* szURL, bool bNewWindow) override {
    m_OpenedURLs.push_back(std::string(szURL ? szURL : "") + (bNewWindow ? " _blank" : " _self"));
    return kZOk;
  }
  int StartDownload(CZDownloadRequest* pRequest) override {
    m_Started.push_back(pRequest);
    return m_nStartDownloadResult;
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

  int m_nAttachResult = kZOk;
  int m_nStartDownloadResult = kZOk;
  int m_nPageResult = kZOk;
  int m_nQueuedScriptRuns = 0;
  std::vector<std::string> m_Calls;
  std::vector<std::string> m_Invalidations;
  std::vector<std::string> m_PageCalls;
  std::vector<std::string> m_OpenedURLs;
  std::vector<CZDownloadRequest*> m_Started;
  std::vector<bool> m_Focus;
};
