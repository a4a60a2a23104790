// What a web-integration manager does for the page on its browser: links go out
// only after the link check, page scripts only as single calls with literal
// values. Calls without a result holder wait in a queue that runs after the
// tick, in order, so page code never runs inside the sensor pass that asked for
// it. The web subsystem's manager owns one; tests use it with a recording browser.
#pragma once

#include <cstdint>
#include <vector>

#include "CZString.h"
#include "SZPageCall.h"

class IZWebBrowser;
struct SZScriptContext;

class CZWebPageRouter {
 public:
  CZWebPageRouter() : m_pBrowser(nullptr), m_bRunningQueue(false) {}

  // Null unbinds; calls waiting then are dropped.
  void SetBrowser(IZWebBrowser* pBrowser);
  IZWebBrowser* GetBrowser() const { return m_pBrowser; }
  // The address of the playing stream: links and downloads resolve against it.
  void SetStreamURL(const char* szURL) { m_StreamURL.AssignText(szURL ? szURL : ""); }
  const char* GetStreamURL() const { return m_StreamURL.GetText() ? m_StreamURL.GetText() : ""; }

  // 7 when the browser took the link; -1 without a browser or for a refused link.
  int OpenHyperlink(const char* szLink, bool bNewWindow);
  // A single plain call: with a holder it runs at once and the page's answer is
  // returned; without one it is queued (7). Any other text is refused (-1) and
  // the page gets the blocked-script notice instead, by the same route.
  int RunPageScript(const char* szScript, SZScriptContext* pHolder);
  // A download request's success or error script, or the empty-queue script:
  // every "TOREPLACE_ITEMINDEX" becomes the item index first; then as RunPageScript without a holder.
  int RunRequestScript(const char* szScript, int32_t nItemIndex);
  // Runs the calls queued so far, oldest first; calls queued meanwhile wait for the next round.
  void RunQueuedPageCalls();
  void ClearQueue() { m_Queue.clear(); }
  int GetQueuedCount() const { return static_cast<int>(m_Queue.size()); }

 private:
  int Deliver(const SZPageCall& call, SZScriptContext* pHolder);

  IZWebBrowser* m_pBrowser;  // not owned
  CZString m_StreamURL;
  std::vector<SZPageCall> m_Queue;
  bool m_bRunningQueue;
};
