// The platform-neutral half of the player embedded in a page: it owns the
// player's framework and 3D viewer, keeps the embed settings, the stream's URL,
// the running download requests with their downloaders and the load progress,
// and runs the progressive start the downloader drives. Each platform derives
// its player from it and implements the pure operations with the browser.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZString.h"
#include "IZViewer3DOwner.h"
#include "IZWebBrowser.h"

class CZClock;
class CZDownloaderZWS;
class CZViewer3D;
class CZWebIntegrationMgr;
class IZUpgradeSettings;

class CZWebBrowser : public IZWebBrowser, public IZViewer3DOwner {
 public:
  CZWebBrowser();
  CZWebBrowser(const CZWebBrowser&) = delete;
  CZWebBrowser& operator=(const CZWebBrowser&) = delete;

  // IZWebBrowser: the common operations.
  bool OnWorldBlockLoaded() override;
  void OnDownloadProgress(CZDownloadRequest* pRequest, float fFraction) override;
  void OnDataDownloaded(CZDownloadRequest* pRequest, const CZFileSpec& file) override;
  void OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) override;
  int StartPlayer() override;
  void StartClock() override;
  void StartUserInteractions() override;
  void StopPlayer() override;
  void StopClock() override;
  void StopUserInteractions() override;
  void PrepareNewWorld() override;
  void SetPlaying(bool bPlaying) override { m_bPlaying = bPlaying; }
  int CancelDownload(CZDownloadRequest* pRequest) override;
  int LoadStreamURL() override;
  // In a new window; nothing when the build names no maker's site.
  void OpenPlayerDownloadPage() override;
  // The platform's CheckForUpgrade asks this with its own store and rule
  // (kZUpgradeRuleMac or kZUpgradeRuleWindows); false without a maker's site.
  bool IsUpgradeCheckDue(IZUpgradeSettings& settings, int32_t nRule);
  bool IsDownloadInProgress() override { return m_bExclusiveDownload || m_nParallelDownloads > 0; }
  CZFramework* GetFramework() override { return m_pFramework; }
  void CancelAllDownloads(bool bForgetOwner) override;

  void CreateFramework();
  void DestroyFramework();
  int CreateViewer();
  void DestroyViewer();
  void SetLoadProgress(float fFraction);
  // Lists a request (one reference) and its platform downloader, once each.
  void AddDownload(CZDownloadRequest* pRequest, CZDownloaderZWS* pDownloader);
  int GetVariable(const char* szName, const char** pszOut, int32_t* pnLength);
  int SetVariable(const char* szName, const char* szValue);
  // 7, or -1 and the old URL kept when the text is no stream URL.
  int SetStreamURL(const char* szURL);
  void SetTargetFrameRate(float fRate);
  void SetHardwareAccel(bool bOn) { m_bHardwareAccel = bOn; }
  void SetMinHWAASamples(long nSamples);
  void SetMaxHWAASamples(long nSamples);
  void SetBackgroundColor(const CZColor& color);
  bool IsParallelDownloadEnabled();
  void SetParallelDownloadDisabled(bool bDisabled) { m_bParallelDownloadDisabled = bDisabled; }
  void SetSharedResourceKey(void* pKey) { m_pSharedResourceKey = pKey; }
  void SetPassSharedResourceKey(bool bPass) { m_bPassSharedResourceKey = bPass; }

  CZViewer3D* GetViewer() const { return m_pViewer; }
  bool IsHardwareAccel() const { return m_bHardwareAccel; }
  int32_t GetMinHWAASamples() const { return m_nMinHWAASamples; }
  int32_t GetMaxHWAASamples() const { return m_nMaxHWAASamples; }
  float GetTargetFrameRate() const { return m_fTargetFrameRate; }
  bool IsFrameRateGiven() const { return m_bFrameRateGiven; }
  int32_t GetParallelDownloadCount() const { return m_nParallelDownloads; }
  bool IsExclusiveDownloadRunning() const { return m_bExclusiveDownload; }
  float GetLoadProgress() const { return m_fLoadProgress; }
  const CZColor& GetBackgroundColor() const { return m_BackgroundColor; }
  bool IsBackgroundColorGiven() const { return m_bBackgroundColorGiven; }
  const char* GetStreamURL() const { return m_StreamURL.GetText() ? m_StreamURL.GetText() : ""; }
  bool IsOnDemand() const { return m_bOnDemand; }
  bool IsPlaying() const { return m_bPlaying; }
  bool HasHostFrameworks() const { return m_bHostFrameworks; }
  bool IsProgressRepaint() const { return m_bProgressRepaint; }
  void ClearProgressRepaint() { m_bProgressRepaint = false; }
  const CZDownloadRequestPtrFArray& GetDownloadRequests() const { return m_DownloadRequests; }
  const CZDownloaderPtrArray& GetDownloaders() const { return m_Downloaders; }
  // The framework's web-integration manager, null without one.
  CZWebIntegrationMgr* GetWebIntegrationMgr() const;
  // A framework whose player failed to start: it goes once the downloader
  // that was reading with it has returned (null otherwise).
  CZFramework* GetRetiredFramework() const { return m_pRetiredFramework; }

  // IZViewer3DOwner: whether the pointer lies in the view, from the framework's cursor.
  bool IsCursorInView() override;

 protected:
  // Frees the framework a failed start left behind; the platform layer calls it
  // (through OnDownloadFinished) once the downloader has returned.
  void FreeRetiredFramework();
  // The platform layer deletes its own derived object; nothing here is virtual.
  ~CZWebBrowser();

 private:
  void UnbindFramework();
  void ReleaseFramework(CZFramework* pFramework);
  CZClock* UniverseClock() const;

  CZFramework* m_pFramework;  // through the framework manager
  CZViewer3D* m_pViewer;      // owned
  bool m_bHardwareAccel;
  int32_t m_nMinHWAASamples;
  int32_t m_nMaxHWAASamples;
  float m_fTargetFrameRate;
  bool m_bFrameRateGiven;
  bool m_bExclusiveDownload;
  int32_t m_nParallelDownloads;
  float m_fLoadProgress;
  CZColor m_BackgroundColor;
  bool m_bBackgroundColorGiven;
  CZString m_StreamURL;
  void* m_pSharedResourceKey;  // opaque
  bool m_bPassSharedResourceKey;
  bool m_bParallelDownloadDisabled;
  bool m_bHostFrameworks;
  bool m_bOnDemand;
  bool m_bPlaying;
  bool m_bProgressRepaint;
  CZDownloadRequestPtrFArray m_DownloadRequests;  // one reference each
  CZDownloaderPtrArray m_Downloaders;             // not owned
  CZFramework* m_pRetiredFramework = nullptr;     // waits for the downloader to return
};
