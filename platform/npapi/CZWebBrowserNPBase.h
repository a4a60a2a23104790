// What both plug-in layers' players share on the browser plug-in interface: downloads
// through browser streams, links, the ready flag of the element's own stream, the
// scriptable object and the page-call queue. Each layer derives its player from it and
// adds windows, drawing and input.
//
// Lifetime: the entry layer tears the player down, clears the instance data and then
// calls Destroy; while a page call runs the player stays until that call has returned.
#pragma once

#include <cstdint>
#include <vector>

#include "CZWebBrowser.h"
#include "SZPageCall.h"
#include "ZNPAPI.h"

class CZDownloaderZWS_NP;
class CZScriptingObject_NP;

class CZWebBrowserNPBase : public CZWebBrowser {
 public:
  CZWebBrowserNPBase(NPP instance, uint16_t nMode);
  CZWebBrowserNPBase(const CZWebBrowserNPBase&) = delete;
  CZWebBrowserNPBase& operator=(const CZWebBrowserNPBase&) = delete;

  // Deletes the player now, or once the outermost callback or page call has returned.
  static void Destroy(CZWebBrowserNPBase* pPlayer);

  // Held by every callback body that works with the player: a Destroy that comes
  // meanwhile (the page may destroy the element from inside) waits for the outermost.
  class CZCallScope {
   public:
    explicit CZCallScope(CZWebBrowserNPBase* pPlayer);
    ~CZCallScope();
    CZCallScope(const CZCallScope&) = delete;
    CZCallScope& operator=(const CZCallScope&) = delete;

   private:
    CZWebBrowserNPBase* m_pPlayer;
  };

  // IZWebBrowser, alike in both layers.
  void OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) override;
  int CancelDownload(CZDownloadRequest* pRequest) override;
  void CancelAllDownloads(bool bForgetOwner) override;
  void RunQueuedScript() override;
  int CallPageFunction(const SZPageCall& call, SZScriptContext* pResult) override;
  int OpenURL(const char* szURL, bool bNewWindow) override;
  int StartDownload(CZDownloadRequest* pRequest) override;
  int ResolveURL(const char* szText, CZString* pOutURL) override;

  // The shared half of Teardown: the framework, every download (owners forgotten), the
  // scriptable object (told first that its player goes) and the waiting page calls.
  virtual void Teardown();
  // The out-of-memory path; the layers add the alert and the timer stop.
  virtual void OnOutOfMemory() { m_bOutOfMemory = true; }
  bool IsOutOfMemory() const { return m_bOutOfMemory; }

  // The element's own stream, before the player is ready: a request and a downloader
  // for it; null once ready.
  CZDownloaderZWS_NP* CreateStreamDownloader(const char* szURL);
  // The page's reads and writes of web variables through the scriptable object.
  virtual int GetWebVariable(const char* szName, const char** pszOut, int32_t* pnLength) {
    return GetVariable(szName, pszOut, pnLength);
  }
  virtual int SetWebVariable(const char* szName, const char* szValue) { return SetVariable(szName, szValue); }
  // SetStreamURL, and once ready a reload; the SetStreamURL result.
  int SetUniverseURL(const char* szURL);
  // The scriptable object, made once and retained for every request; null when it
  // cannot be made.
  NPObject* GetScriptableObject();

  bool IsReady() const { return m_bReady; }
  void SetReady() { m_bReady = true; }
  NPP GetInstance() const { return m_Instance; }
  uint16_t GetMode() const { return m_nMode; }
  // Whether the downloader is one this player made and has not deleted.
  bool OwnsDownloader(const void* pDownloader) const;
  // Closes and deletes a downloader of this player.
  void DeleteDownloader(CZDownloaderZWS_NP* pDownloader);
  size_t GetQueuedCallCount() const { return m_QueuedCalls.size(); }
  bool IsCallRunning() const { return m_bCallRunning; }

 protected:
  virtual ~CZWebBrowserNPBase();
  // After a viewer is attached: the element's frame rate sets the viewer's redraw
  // interval, and browsers of minor version 12 get the adaptive frame rate.
  void TakeAttachedViewerRates(CZViewer3D* pViewer);

 private:
  CZDownloaderZWS_NP* MakeDownloader(CZDownloadRequest* pRequest);
  int RunPageCall(const SZPageCall& call, SZScriptContext* pResult);

  NPP m_Instance;
  uint16_t m_nMode;
  bool m_bReady = false;
  bool m_bOutOfMemory = false;
  bool m_bCallRunning = false;
  int32_t m_nCallDepth = 0;        // page calls under way, nested ones included
  bool m_bDestroyPending = false;  // Destroy came while a page call ran
  std::vector<SZPageCall> m_QueuedCalls;
  std::vector<CZDownloaderZWS_NP*> m_OwnedDownloaders;  // owned until their stream ends
  CZScriptingObject_NP* m_pScriptingObject = nullptr;   // one reference of the player's
};
