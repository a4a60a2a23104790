/*
 * Passes links and script calls to the bound browser. Script text goes through RunPageScript,
 * which parses it into a call or a notice, and Deliver either runs that at once for a holder or
 * queues it until RunQueuedPageCalls.
 */
#include "CZWebPageRouter.h"

#include <string>

#include "IZWebBrowser.h"
#include "SZScriptContext.h"
#include "ZMediaURL.h"
#include "ZResult.h"

void CZWebPageRouter::SetBrowser(IZWebBrowser* pBrowser) {
  // Binding the same browser again keeps the waiting calls; a change drops them, as they were
  // meant for the previous page.
  if (pBrowser == m_pBrowser) return;
  m_pBrowser = pBrowser;
  m_Queue.clear();
}

int CZWebPageRouter::OpenHyperlink(const char* szLink, bool bNewWindow) {
  if (!m_pBrowser) return kZFail;
  CZString url;
  if (ZResolveLinkURL(szLink, GetStreamURL(), &url) < 0) return kZFail;
  return m_pBrowser->OpenURL(url.GetText(), bNewWindow) < 0 ? kZFail : kZOk;
}

int CZWebPageRouter::RunPageScript(const char* szScript, SZScriptContext* pHolder) {
  if (!m_pBrowser || !szScript || !*szScript) return kZFail;
  SZPageCall call;
  if (ZParsePageCall(szScript, &call)) return Deliver(call, pHolder);
  SZPageCall notice;
  ZMakeBlockedScriptNotice(szScript, &notice);
  Deliver(notice, pHolder);
  return kZFail;
}

int CZWebPageRouter::RunRequestScript(const char* szScript, int32_t nItemIndex) {
  if (!szScript || !*szScript) return kZFail;
  static const char kMarker[] = "TOREPLACE_ITEMINDEX";
  const std::string marker(kMarker);
  std::string script(szScript);
  const std::string index = std::to_string(nItemIndex);
  // The search resumes behind the inserted digits, so replaced text is not scanned again. With
  // index 12, "f(TOREPLACE_ITEMINDEX)" becomes "f(12)".
  for (size_t nPos = script.find(marker); nPos != std::string::npos;
       nPos = script.find(marker, nPos + index.size()))
    script.replace(nPos, marker.size(), index);
  return RunPageScript(script.c_str(), nullptr);
}

// Needs a bound browser when a holder is given; RunPageScript checks that beforehand.
int CZWebPageRouter::Deliver(const SZPageCall& call, SZScriptContext* pHolder) {
  if (pHolder) {
    int nResult = m_pBrowser->CallPageFunction(call, pHolder);
    // Whatever the page answered does not outlive the call.
    pHolder->m_Value = CZTypedValue();
    return nResult >= 0 ? nResult : kZFail;
  }
  m_Queue.push_back(call);
  return kZOk;
}

void CZWebPageRouter::RunQueuedPageCalls() {
  // A page function may reach back here (a call that queues a call): that one waits.
  if (m_bRunningQueue || m_Queue.empty()) return;
  m_bRunningQueue = true;
  std::vector<SZPageCall> round;
  // Swapping gives the loop its own list, so a call that queues another or clears the queue cannot
  // invalidate the iteration.
  round.swap(m_Queue);
  for (const SZPageCall& call : round) {
    // The page may unbind the browser from inside a call.
    if (!m_pBrowser) break;
    m_pBrowser->CallPageFunction(call, nullptr);
  }
  m_bRunningQueue = false;
}
