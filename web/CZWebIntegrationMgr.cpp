/*
 * Answers the variables a page reads and writes on the player, and queues the downloads asked for
 * by the page and the world. SetVariable and GetVariable choose a handler by the name's prefix,
 * and most handlers record their result for ZLastError. A request is put in m_Queue by priority,
 * PumpDownloads hands it to the browser, and FinishRequest tells its requesters, runs its script
 * and drops it. A started request stays in m_Queue and is also listed in m_Started, but only
 * m_Queue holds a reference. Scripts and requesters may call back in, so loops reread the queue or
 * walk a copy.
 */
#include "CZWebIntegrationMgr.h"

#include <cstdio>
#include <cstring>

#include "CZBox3D.h"
#include "CZDownloadRequest.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZTypedValue.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZDownloadRequester.h"
#include "IZViewerMgr.h"
#include "IZWebBrowser.h"
#include "ZMediaURL.h"
#include "ZResult.h"

namespace {

const char kBuildDate[] = "Oct 26 2011, 12:58:19";

// Exact names are compared with their terminating zero, prefixes without.
bool IsExactly(const char* szName, const char* szWord) {
  return std::strcmp(szName, szWord) == 0;
}
// Compares only the prefix's length, so the prefix itself with nothing after it also matches.
bool BeginsWith(const char* szName, const char* szPrefix) {
  return std::strncmp(szName, szPrefix, std::strlen(szPrefix)) == 0;
}

// The typed value's text of a boolean.
const char* BoolText(bool b) {
  return b ? "Yes" : "No";
}

// Exact text; an empty address matches nothing.
bool SameURL(const CZString& url, const char* szURL) {
  // A null on either side gives false, so two requests without a URL do not count as the same
  // address.
  return url.GetText() && szURL && std::strcmp(url.GetText(), szURL) == 0;
}

// A page callback as stored: empty or "none" clears it.
void StoreCallback(CZString& script, const char* szValue) {
  script.AssignText(IsExactly(szValue, "none") ? "" : szValue);
}

}  // namespace

CZWebIntegrationMgr::CZWebIntegrationMgr()
    : m_pBrowser(nullptr),
      m_nLastResult(kZOk),
      m_bStrict(true),
      m_nStreamLoadMode(CZDownloadRequest::kLoadNone),
      m_nStreamPriority(0),
      m_bStartFlag(true),
      m_bPumpRunning(false),
      m_bParallelDownloads(true),
      m_pByteBuffer(nullptr),
      m_nByteBufferSize(0),
      m_bDrawingPaused(false),
      m_nImageQuality(kQualityMedium),
      m_pPageImageData(nullptr),
      m_nPageImageSize(0),
      m_nParamGeneration(0),
      m_pFramework(nullptr) {}

CZWebIntegrationMgr::~CZWebIntegrationMgr() {
  Reset();
}

void CZWebIntegrationMgr::Bind(IZUniverseMgr* pFramework) {
  // An unchecked downcast: the object passed in must really be a CZFramework.
  m_pFramework = static_cast<CZFramework*>(pFramework);
}

void CZWebIntegrationMgr::SetBrowser(IZWebBrowser* pBrowser) {
  m_pBrowser = pBrowser;
  // Calls waiting for the page go with the page they were meant for.
  m_Router.SetBrowser(pBrowser);
}

// Also run by the destructor, so pointers and sizes are zeroed to make a second run harmless.
// Requests are cancelled while the browser is still set, because started ones have to be cancelled
// there; the browser is cleared last.
void CZWebIntegrationMgr::Reset() {
  ClearWebParameters();
  ForgetCachedPath();
  CancelAllRequests();
  delete[] m_pByteBuffer;
  m_pByteBuffer = nullptr;
  m_nByteBufferSize = 0;
  FreePageImageData();
  m_ImageBuffer.ReleasePixels();
  m_Router.ClearQueue();
  ClearBrowser();
}

// Returns true if a download was started or a request is still queued, even one held back by
// buffering or by a busy URL; false means that nothing is left to start.
bool CZWebIntegrationMgr::PumpDownloads() {
  // Page calls that waited for another evaluation run first.
  if (m_pBrowser) m_pBrowser->RunQueuedScript();
  if (!m_bPumpRunning && m_bStartFlag && m_pBrowser) {
    // A StartDownload may call back into the manager; no second pump starts then.
    m_bPumpRunning = true;
    bool bStarted = false;
    // The index is looked up anew each round and the browser tested again, since StartDownload may
    // change the queue or detach the browser.
    for (int nIndex = NextStartableRequest(); nIndex >= 0 && m_pBrowser; nIndex = NextStartableRequest()) {
      CZDownloadRequest* pRequest = m_Queue.GetAt(nIndex);
      // Held across the call: if the download ends inside StartDownload, FinishRequest drops the
      // queue's reference.
      pRequest->AddRef();
      // Marked and listed before the call, so code that runs inside it sees the request as started
      // and cancels it the right way.
      pRequest->SetState(CZDownloadRequest::kStateStarted);
      m_Started.Append(pRequest);
      const int nResult = m_pBrowser->StartDownload(pRequest);
      if (nResult == kZRefused) {
        // Not now: it waits for a later pump.
        if (m_Started.Remove(pRequest)) pRequest->SetState(CZDownloadRequest::kStateQueued);
        pRequest->Release();
        break;
      }
      if (nResult >= 0) {
        bStarted = true;
      } else if (m_Queue.Contains(pRequest)) {
        // Refused for good: left started, it would block its URL for ever.
        FinishRequest(pRequest, CZDownloadRequest::kStateFailed);
      }
      pRequest->Release();
    }
    m_bPumpRunning = false;
    // Tested before the scan below, because a started request no longer counts as queued.
    if (bStarted) return true;
  }
  for (int i = 0; i < m_Queue.GetCount(); ++i)
    if (m_Queue.GetAt(i)->GetState() == CZDownloadRequest::kStateQueued) return true;
  return false;
}

// Takes over the caller's reference without adding one; whoever removes the request from the queue
// must release it. With priorities 1, 2, 2 queued, a new 2 goes to index 1, in front of the older
// ones.
void CZWebIntegrationMgr::EnqueueRequest(CZDownloadRequest* pRequest) {
  // Ascending priorities; a newer request stands before older ones of its priority.
  int nAt = 0;
  while (nAt < m_Queue.GetCount() && m_Queue.GetAt(nAt)->GetPriority() < pRequest->GetPriority()) ++nAt;
  // The page sets how many wait: the list grows geometrically.
  if (m_Queue.GetCount() == m_Queue.GetCapacity()) m_Queue.Reserve(m_Queue.GetCount() * 2 + 4);
  pRequest->SetState(CZDownloadRequest::kStateQueued);
  m_Queue.Insert(nAt, pRequest);
}

int CZWebIntegrationMgr::NextStartableRequest() const {
  // From the end: the highest priority first and, among equals, the oldest.
  for (int i = m_Queue.GetCount() - 1; i >= 0; --i) {
    CZDownloadRequest* pRequest = m_Queue.GetAt(i);
    if (pRequest->GetState() != CZDownloadRequest::kStateQueued) continue;
    // A URL already being fetched is passed over, so a request of lower priority may start ahead
    // of it. It becomes startable once the running one has left m_Started.
    bool bBusy = false;
    for (int j = 0; j < m_Started.GetCount() && !bBusy; ++j)
      bBusy = SameURL(m_Started.GetAt(j)->GetURL(), pRequest->GetURL().GetText());
    if (!bBusy) return i;
  }
  return -1;
}

int CZWebIntegrationMgr::RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool,
                                               IZDownloadRequester* pRequester) {
  if (!m_pBrowser || !ZIsValidMediaURL(szURL, kZMediaKindStream)) return kZFail;
  const bool bOnDemand = m_pFramework && m_pFramework->IsOnDemand();
  // Exclusive only on demand, and only when the stream is added to the world rather than replacing
  // it.
  const bool bExclusive = bOnDemand && nLoadMode != CZDownloadRequest::kLoadReplace;
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  // Priority and callbacks are those set at this moment; changing the variables later concerns
  // later requests.
  pRequest->Init(szURL, false, nLoadMode, bExclusive, m_nStreamPriority, m_SuccessScript.GetText(),
                 m_ErrorScript.GetText(), pRequester);
  EnqueueRequest(pRequest);
  // Other requests wait for the next PumpDownloads. kZOk means the request was queued, not that
  // its download succeeded.
  if (bExclusive) PumpDownloads();
  return kZOk;
}

int CZWebIntegrationMgr::RequestDataDownload(const char* szURL, bool, bool bExclusive,
                                             IZDownloadRequester* pRequester) {
  // The requester has checked the address for its media kind.
  if (!m_pBrowser || !szURL || !*szURL) return kZFail;
  for (int i = 0; i < m_Queue.GetCount(); ++i) {
    CZDownloadRequest* pQueued = m_Queue.GetAt(i);
    // Only a request that has not started is joined. If the URL is already running, a new request
    // is queued and waits until that one is done.
    if (!pQueued->IsData() || pQueued->GetState() != CZDownloadRequest::kStateQueued) continue;
    if (SameURL(pQueued->GetURL(), szURL)) {
      // The joined request keeps its own priority, scripts and exclusive flag; those of this call
      // are dropped.
      pQueued->AddRequester(pRequester);
      return kZOk;
    }
  }
  const bool bOnDemand = m_pFramework && m_pFramework->IsOnDemand();
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  pRequest->Init(szURL, true, CZDownloadRequest::kLoadNone, bOnDemand || bExclusive, m_nStreamPriority,
                 m_SuccessScript.GetText(), m_ErrorScript.GetText(), pRequester);
  EnqueueRequest(pRequest);
  // Depends on the mode alone: an exclusive request outside on-demand mode still waits for a pump.
  if (bOnDemand) PumpDownloads();
  return kZOk;
}

// Takes the requester off every request it waits on and cancels those nobody else waits on.
// Returns kZFail if it was on none.
int CZWebIntegrationMgr::CancelRequestsOf(IZDownloadRequester* pRequester) {
  if (!pRequester) return kZFail;
  // The requesters told and the player may change the queue: walk a copy.
  CZDownloadRequestPtrFArray holding;
  for (int i = m_Queue.GetCount() - 1; i >= 0; --i) {
    CZDownloadRequest* pRequest = m_Queue.GetAt(i);
    for (int j = 0; j < pRequest->GetRequesterCount(); ++j) {
      if (pRequest->GetRequester(j) != pRequester) continue;
      pRequest->AddRef();
      holding.Append(pRequest);
      // One entry per request, even if the requester is listed on it twice.
      break;
    }
  }
  const bool bAny = holding.GetCount() > 0;
  for (int i = 0; i < holding.GetCount(); ++i) {
    CZDownloadRequest* pRequest = holding.GetAt(i);
    // Read before the removal below changes the count.
    const bool bOnly = pRequest->GetRequesterCount() == 1;
    // The requester that cancels is not told: it may be on its way out.
    pRequest->RemoveRequester(pRequester);
    // The request lives on when others still wait for it; when it has already left the queue, its
    // ending was handled elsewhere. In both cases only the walk's reference is returned.
    if (!bOnly || !m_Queue.Remove(pRequest)) {
      pRequest->Release();
      continue;
    }
    // Being in m_Started decides whether the browser has a download to stop; a merely queued
    // request just changes state.
    if (m_Started.Remove(pRequest)) {
      pRequest->NotifyFinished(CZDownloadRequest::kStateCancelled);
      if (m_pBrowser) m_pBrowser->CancelDownload(pRequest);
    } else {
      pRequest->SetState(CZDownloadRequest::kStateCancelled);
    }
    RunRequestScript(pRequest->GetErrorScript(), pRequest->GetItemIndex());
    pRequest->Release();  // the queue's
    if (m_Queue.GetCount() == 0) RunRequestScript(m_EmptyQueueScript, -1);
    pRequest->Release();  // the walk's
  }
  holding.FreeBuffer();
  return bAny ? kZOk : kZFail;
}

// Unlike CancelRequestsOf, this lets the downloads run on; the requester is only no longer told
// about them.
int CZWebIntegrationMgr::DetachRequester(IZDownloadRequester* pRequester) {
  if (!pRequester) return kZFail;
  bool bAny = false;
  for (int i = 0; i < m_Queue.GetCount(); ++i) {
    CZDownloadRequest* pRequest = m_Queue.GetAt(i);
    const int nBefore = pRequest->GetRequesterCount();
    pRequest->RemoveRequester(pRequester);
    bAny = bAny || pRequest->GetRequesterCount() != nBefore;
  }
  return bAny ? kZOk : kZFail;
}

void CZWebIntegrationMgr::RunRequestScript(const CZString& script, int32_t nItemIndex) {
  // An unset callback is an empty script and is not sent to the router.
  if (!script.IsEmpty()) m_Router.RunRequestScript(script.GetText(), nItemIndex);
}

int CZWebIntegrationMgr::ResolveURL(const char* szText, CZString* pOutURL) {
  return m_pBrowser ? m_pBrowser->ResolveURL(szText, pOutURL) : kZFail;
}

bool CZWebIntegrationMgr::IsAnyDownloadPending() {
  // The browser also knows of downloads that bypass this queue, such as its own stream load; the
  // loop adds those not yet started.
  if (m_pBrowser && m_pBrowser->IsDownloadInProgress()) return true;
  for (int i = 0; i < m_Queue.GetCount(); ++i)
    if (m_Queue.GetAt(i)->GetState() == CZDownloadRequest::kStateQueued) return true;
  return false;
}

void CZWebIntegrationMgr::SetKeyboardFocus(bool bTake) {
  if (m_pBrowser) m_pBrowser->SetKeyboardFocus(bTake);
}

void CZWebIntegrationMgr::ForwardProgress(CZDownloadRequest* pRequest, float fFraction) {
  // A request that is not in the queue, because it has ended or never entered it, is ignored.
  if (pRequest && m_Queue.Contains(pRequest)) pRequest->NotifyProgress(fFraction);
}

void CZWebIntegrationMgr::ForwardDownloadedData(CZDownloadRequest* pRequest, const CZFileSpec& file) {
  if (pRequest && pRequest->IsData() && file.IsValid() && m_Queue.Contains(pRequest))
    pRequest->NotifyDataDownloaded(file);
}

// Leaving the queue comes first and makes a second call for the same request do nothing. The
// queue's reference is kept until the script has run.
void CZWebIntegrationMgr::FinishRequest(CZDownloadRequest* pRequest, int32_t nState) {
  if (!pRequest || !m_Queue.Remove(pRequest)) return;
  m_Started.Remove(pRequest);
  pRequest->NotifyFinished(nState);
  RunRequestScript(nState == CZDownloadRequest::kStateCompleted ? pRequest->GetSuccessScript()
                                                                : pRequest->GetErrorScript(),
                   pRequest->GetItemIndex());
  pRequest->Release();
  // Checked after the request's own script: if that script queues another download, the queue is
  // not empty and this one does not run.
  if (m_Queue.GetCount() == 0) RunRequestScript(m_EmptyQueueScript, -1);
}

// Runs no page scripts, unlike CancelRequestsOf, and only started requests notify their
// requesters.
void CZWebIntegrationMgr::CancelAllRequests() {
  // Requesters told of the end may touch the queue: each round takes what is queued then.
  while (m_Queue.GetCount() > 0) {
    CZDownloadRequestPtrFArray round;
    for (int i = 0; i < m_Queue.GetCount(); ++i) round.Append(m_Queue.GetAt(i));
    // Emptied before anyone is told, so a FinishRequest arriving from the browser finds nothing
    // and cannot release a request twice. The round now holds the references.
    m_Queue.RemoveAll();
    for (int i = round.GetCount() - 1; i >= 0; --i) {
      CZDownloadRequest* pRequest = round.GetAt(i);
      if (m_Started.Remove(pRequest)) {
        pRequest->NotifyFinished(CZDownloadRequest::kStateCancelled);
        if (m_pBrowser) m_pBrowser->CancelDownload(pRequest);
      }
      pRequest->Release();
    }
    round.FreeBuffer();
  }
  m_Queue.FreeBuffer();
  m_Started.FreeBuffer();
}

// Only grows, and does not keep the old contents: after 100 bytes, a call for 60 changes nothing
// and one for 200 replaces the buffer.
void CZWebIntegrationMgr::EnsureByteBuffer(int32_t nSize) {
  if (nSize <= m_nByteBufferSize) return;
  delete[] m_pByteBuffer;
  // Pointer and size are reset before the allocation, so if new throws, no freed buffer is left
  // behind with its old size.
  m_pByteBuffer = nullptr;
  m_nByteBufferSize = 0;
  m_pByteBuffer = new uint8_t[static_cast<size_t>(nSize)];
  m_nByteBufferSize = nSize;
}

// When not strict, every code but kZOk becomes 0, so the page sees no negative result; ZLastError
// still reports the real one.
int CZWebIntegrationMgr::Answer(int nCode) const {
  if (m_bStrict) return nCode;
  return nCode == kZOk ? kZOk : 0;
}

// Records successes as well: passing kZOk replaces an earlier error.
int CZWebIntegrationMgr::Fail(int nCode) {
  m_nLastResult = nCode;
  return Answer(nCode);
}

int CZWebIntegrationMgr::Reply(const char* szText, const char** pszOut, int32_t* pnLength) {
  // The text is kept in m_Answer, so the returned pointer is good only until the next Reply.
  // szText must not be null, as its length is measured below.
  m_Answer.AssignText(szText);
  if (pszOut) *pszOut = m_Answer.GetText() ? m_Answer.GetText() : "";
  if (pnLength) *pnLength = static_cast<int32_t>(std::strlen(szText));
  return kZOk;
}

int CZWebIntegrationMgr::GetVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                                     CZFramework* pFramework) {
  if (!szName) return kZFail;
  // The player's own names all begin with "Z"; others name web parameters.
  if (szName[0] != 'Z') return GetWebParameter(szName, pszOut, pnLength, pFramework);
  char szNumber[32];
  if (IsExactly(szName, "ZLastError")) {
    std::snprintf(szNumber, sizeof szNumber, "%ld", static_cast<long>(m_nLastResult));
    // Reading clears the error, but only after the number has been formatted; a second read
    // reports kZOk.
    m_nLastResult = kZOk;
    return Reply(szNumber, pszOut, pnLength);
  }
  if (IsExactly(szName, "ZBuildDate")) return Reply(kBuildDate, pszOut, pnLength);
  if (IsExactly(szName, "ZHardwareAccel")) {
    IZViewerMgr* pViewers = pFramework ? pFramework->GetViewerMgr() : nullptr;
    CZViewer3D* pViewer = pViewers ? ZKindCast<CZViewer3D>(pViewers->GetPrimaryViewer()) : nullptr;
    IZGraphPort3D* pPort = pViewer ? pViewer->GetPort() : nullptr;
    // Without a framework, a primary 3D viewer or its port there is nothing to ask, and the error
    // is recorded.
    if (!pPort) return Fail(kZFail);
    return Reply(BoolText(pPort->IsAccelerated()), pszOut, pnLength);
  }
  if (IsExactly(szName, "ZPerformanceStats")) {
    CZViewerMgr* pViewers = pFramework ? CZViewerMgr::Of(pFramework) : nullptr;
    CZViewer* pPrimary = pViewers ? pViewers->GetPrimaryViewer() : nullptr;
    // The ray tracer's timings come with the ray tracer.
    if (pPrimary && pViewers->GetRayTracer(pPrimary)) return Fail(kZFail);
    return Reply("none", pszOut, pnLength);
  }
  if (IsExactly(szName, "ZImageQuality")) {
    static const char* const kNames[] = {"Highest", "High", "Medium", "Low"};
    const char* szQuality = kNames[kQualityMedium];
    // Checked because the value indexes the table; one outside the range reads as Medium.
    if (m_nImageQuality >= kQualityHighest && m_nImageQuality <= kQualityLow)
      szQuality = kNames[m_nImageQuality];
    return Reply(szQuality, pszOut, pnLength);
  }
  if (IsExactly(szName, "ZLastGeneratedImage_JPEG")) {
    // Answered only in authoring mode and once an image file has been recorded.
    if (!pFramework || !pFramework->IsAuthoringMode() || !m_LastImageFile.IsValid()) return Fail(kZFail);
    return Reply(m_LastImageFile.GetPath(), pszOut, pnLength);
  }
  if (BeginsWith(szName, "ZGetImageStream_JPEG"))
    return Fail(GetImageStream(szName + 20, pszOut, pnLength, pFramework, false));
  if (BeginsWith(szName, "ZGetImageDataByRef_JPEG"))
    return Fail(GetImageDataByRef(szName + 23, pszOut, pnLength, pFramework, false));
  if (IsExactly(szName, "ZIsDownloadInProgress")) {
    // On demand, a page that polls this variable also keeps the queue moving.
    if (pFramework && pFramework->IsOnDemand()) PumpDownloads();
    return Reply(BoolText(IsAnyDownloadPending()), pszOut, pnLength);
  }
  if (IsExactly(szName, "ZGetDownloadRequests")) {
    CZString text;
    text.AssignText("[StartedRequests]");
    // Two passes over the queue, one per state: with a started and b and c waiting, the text is
    // [StartedRequests]a;[NonStartedRequests]b;c; and the waiting ones stand in ascending
    // priority, so the last is considered first.
    for (int32_t nState : {CZDownloadRequest::kStateStarted, CZDownloadRequest::kStateQueued}) {
      if (nState == CZDownloadRequest::kStateQueued) text.AppendText("[NonStartedRequests]");
      for (int i = 0; i < m_Queue.GetCount(); ++i) {
        CZDownloadRequest* pRequest = m_Queue.GetAt(i);
        if (pRequest->GetState() != nState) continue;
        text.AppendText(pRequest->GetURL().GetText() ? pRequest->GetURL().GetText() : "");
        text.AppendText(";");
      }
    }
    return Reply(text.GetText(), pszOut, pnLength);
  }
  if (IsExactly(szName, "ZGetCurRenderBox")) {
    CZTypedValue value;
    value.SetBox(CZBox3D());
    CZString text;
    value.Format(text, false);
    return Reply(text.GetText() ? text.GetText() : "", pszOut, pnLength);
  }
  if (BeginsWith(szName, "ZMeasurements_"))
    return GetMeasurementVariable(szName, pszOut, pnLength, pFramework);
  if (BeginsWith(szName, "ZMO")) return GetMacroObjectVariable(szName, pszOut, pnLength, pFramework);
  if (IsExactly(szName, "ZWPG.length")) {
    std::snprintf(szNumber, sizeof szNumber, "%ld", static_cast<long>(m_WebParamGroups.GetCount()));
    m_nLastResult = kZOk;
    return Reply(szNumber, pszOut, pnLength);
  }
  // A name that begins with Z but is not known above is still tried as a web parameter.
  return GetWebParameter(szName, pszOut, pnLength, pFramework);
}

int CZWebIntegrationMgr::SetVariable(const char* szName, const char* szValue, CZFramework* pFramework) {
  // Returned directly, without being recorded for ZLastError.
  if (!szName || !szValue) return kZFail;
  if (szName[0] != 'Z') return SetWebParameter(szName, szValue, pFramework);
  if (BeginsWith(szName, "ZFunction")) return RunFunction(szName, szValue, pFramework);
  // Neither this prefix nor the next is the start of the other, so the order of the two tests does
  // not matter.
  if (BeginsWith(szName, "ZDownloadQVX_")) return SetStreamDownloadVariable(szName, szValue, pFramework);
  if (BeginsWith(szName, "ZDownload_")) return SetDownloadVariable(szName, szValue);
  if (BeginsWith(szName, "ZMeasurements_")) return SetMeasurementVariable(szName, szValue, pFramework);
  if (BeginsWith(szName, "ZMO")) return SetMacroObjectVariable(szName, szValue, pFramework);
  return SetWebParameter(szName, szValue, pFramework);
}

// A download takes three writes: URL and Mode are stored, then Start queues the request and
// ignores its own value. Both settings stay, so another Start repeats the same download.
int CZWebIntegrationMgr::SetStreamDownloadVariable(const char* szName, const char* szValue, CZFramework*) {
  if (!szName || !szValue) return Fail(kZFail);
  if (IsExactly(szName, "ZDownloadQVX_URL")) {
    if (!*szValue) return Fail(kZFail);
    // Only emptiness is tested here; whether it is a stream URL comes out at Start, in
    // RequestStreamDownload.
    m_DownloadStreamURL.AssignText(szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZDownloadQVX_Mode")) {
    static const struct {
      const char* m_szName;
      int32_t m_nMode;
    } kModes[] = {{"Replace", CZDownloadRequest::kLoadReplace},
                  {"Merge", CZDownloadRequest::kLoadMerge},
                  {"MergeAndConnect", CZDownloadRequest::kLoadMergeAndConnect}};
    for (const auto& mode : kModes) {
      // Names are case-sensitive, and an unknown one leaves the stored mode as it was.
      if (!IsExactly(szValue, mode.m_szName)) continue;
      m_nStreamLoadMode = mode.m_nMode;
      return Fail(kZOk);
    }
    return Fail(kZFail);
  }
  if (IsExactly(szName, "ZDownloadQVX_Start")) {
    // The mode begins as kLoadNone, so Start fails until a mode has been set.
    if (m_DownloadStreamURL.IsEmpty() || m_nStreamLoadMode == CZDownloadRequest::kLoadNone)
      return Fail(kZFail);
    return Fail(RequestStreamDownload(m_DownloadStreamURL.GetText(), m_nStreamLoadMode, false, nullptr));
  }
  return Fail(kZFail);
}

// These settings serve both stream and data requests and affect only those made afterwards, except
// the empty-queue script and the buffering flag, which act at once.
int CZWebIntegrationMgr::SetDownloadVariable(const char* szName, const char* szValue) {
  if (!szName || !szValue) return Fail(kZFail);
  if (IsExactly(szName, "ZDownload_Priority")) {
    // Any text other than High or Low means 0 and is reported as success.
    m_nStreamPriority = IsExactly(szValue, "High")  ? kPriorityHigh
                        : IsExactly(szValue, "Low") ? kPriorityLow
                                                    : 0;
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZDownload_SuccessCallback")) {
    StoreCallback(m_SuccessScript, szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZDownload_ErrorCallback")) {
    StoreCallback(m_ErrorScript, szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZDownload_EmptyBufferCallback")) {
    StoreCallback(m_EmptyQueueScript, szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZDownload_EnableBufferingMode") ||
      IsExactly(szName, "ZDownload_DisableBufferingMode")) {
    // The name decides and the value is ignored. While buffering is on, PumpDownloads starts
    // nothing and requests pile up; turning it off starts nothing by itself, so they go out at the
    // next pump.
    m_bStartFlag = IsExactly(szName, "ZDownload_DisableBufferingMode");
    return Fail(kZOk);
  }
  return Fail(kZFail);
}
