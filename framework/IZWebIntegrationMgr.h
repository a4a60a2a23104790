// What the framework calls of its web-integration manager. The web subsystem
// implements it and installs it through the service factory; a framework made
// without one (tests, tools without a page) uses CZNullWebIntegrationMgr.
#pragma once

#include <cstdint>

class CZIStream;
class CZOStream;
class CZString;
class IZDownloadRequester;
class IZUniverseMgr;
struct SZScriptContext;

class IZWebIntegrationMgr {
 public:
  virtual ~IZWebIntegrationMgr() {}
  virtual void Bind(IZUniverseMgr* pFramework) = 0;
  // Drops its state at framework teardown, before it is freed.
  virtual void Shutdown() = 0;
  virtual void ClearWebParameters() = 0;
  virtual void RemoveOrphanWebParameters() = 0;
  // The web parameters and their groups in a world block, after the viewer
  // settings. The load mode is the persister's (1 Replace, 2 Merge, 3
  // substitution, 4 into an object).
  virtual int ReadWebParameters(CZIStream& stream, int32_t nLoadMode) = 0;
  virtual int WriteWebParameters(CZOStream& stream) = 0;
  // True when it started a download or one is still queued.
  virtual bool PumpDownloads() = 0;
  virtual int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                                    IZDownloadRequester* pRequester) = 0;
  virtual int RequestDataDownload(const char* szURL, bool bCheck, bool bExclusive,
                                  IZDownloadRequester* pRequester) = 0;
  virtual int CancelRequestsOf(IZDownloadRequester* pRequester) = 0;
  virtual int DetachRequester(IZDownloadRequester* pRequester) = 0;
  // A single plain page call only, run at once with a holder and queued without
  // one; -1 without a browser, for an empty text or for any other text.
  virtual int RunPageScript(const char* szScript, SZScriptContext* pContext) = 0;
  // Runs the page calls queued during the tick, in order; called after every tick.
  virtual void RunQueuedPageCalls() = 0;
  // Has the browser open an absolute link that passed the link check; -1 without one.
  virtual int OpenHyperlink(const char* szURL, bool bNewWindow) = 0;
  // The address of the playing stream, "" when it is not known.
  virtual const char* GetStreamURL() = 0;
  // Through the bound browser; -1 without one.
  virtual int ResolveURL(const char* szText, CZString* pOutURL) = 0;
  // Whether the browser reports a download in progress or a request still waits its turn.
  virtual bool IsAnyDownloadPending() = 0;
  // Has the bound browser take the keyboard focus (or only within its own window).
  virtual void SetKeyboardFocus(bool bTake) = 0;
};
