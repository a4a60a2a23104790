// The browser-side player as the engine sees it: the downloader tells it when a
// replacing stream's world arrives and when the player, its input and its clock
// may start; the web-integration manager asks it for downloads, page calls and
// links. The web subsystem's CZWebBrowser implements the common half, each
// platform the rest. No operation takes script text: the page is reached only
// through parsed calls with literal values.
#pragma once

#include <cstdint>

#include "SZPageCall.h"
#include "ZResult.h"

class CZDownloadRequest;
class CZFileSpec;
class CZFramework;
class CZString;
struct SZScriptContext;

class IZWebBrowser {
 public:
  // After block 0 of a replacing stream; whether the browser sensor fired.
  virtual bool OnWorldBlockLoaded() = 0;
  virtual void OnDownloadProgress(CZDownloadRequest* pRequest, float fFraction) = 0;
  // A data request's file is complete.
  virtual void OnDataDownloaded(CZDownloadRequest* pRequest, const CZFileSpec& file) = 0;
  // A request ended: 3 done, 4 failed, 5 cancelled.
  virtual void OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) = 0;
  // Creates and attaches the viewer; anything but 7 stops the download.
  virtual int StartPlayer() = 0;
  virtual void StartClock() = 0;
  virtual void StartUserInteractions() = 0;
  virtual void StopPlayer() = 0;
  virtual void StopClock() = 0;
  virtual void StopUserInteractions() = 0;
  // Before block 0 of a replacing stream: makes the framework, or unloads the playing world.
  virtual void PrepareNewWorld() = 0;
  virtual void SetPlaying(bool bPlaying) = 0;
  // Runs the oldest page call that waited for another one to end.
  virtual void RunQueuedScript() = 0;
  // Calls one page function with literal values (never a text to evaluate):
  // 7, -1 when the page could not run it. A holder, when given, is emptied
  // before the call returns.
  virtual int CallPageFunction(const SZPageCall& call, SZScriptContext* pResult) = 0;
  // Opens an absolute URL that has passed the link check: target "_blank" for a
  // new window, "_self" otherwise.
  virtual int OpenURL(const char* szURL, bool bNewWindow) = 0;
  // 7, -1 for a bad request, -8 when refused now.
  virtual int StartDownload(CZDownloadRequest* pRequest) = 0;
  // The request's index or release count; negative for a request not listed.
  virtual int CancelDownload(CZDownloadRequest* pRequest) = 0;
  // Reloads the stream from its URL; 0 without one.
  virtual int LoadStreamURL() = 0;
  virtual void OpenPlayerDownloadPage() = 0;
  virtual bool IsDownloadInProgress() = 0;
  virtual int ResolveURL(const char* szText, CZString* pOutURL) = 0;
  virtual void SetKeyboardFocus(bool bTake) = 0;
  // The player's framework, null before one exists.
  virtual CZFramework* GetFramework() = 0;
  virtual void CancelAllDownloads(bool bForgetOwner) = 0;
  // Gives the viewer its platform port; negative when there is none to draw into.
  virtual int AttachViewer() = 0;
  virtual void DetachViewer() = 0;
  virtual bool CheckForUpgrade() = 0;

 protected:
  ~IZWebBrowser() {}
};
