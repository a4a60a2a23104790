#include "CZWebIntegrationMgr.h"

#include <cstdio>
#include <cstring>

#include "CZBox3D.h"
#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZTypedValue.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "IZDownloadRequester.h"
#include "IZViewerMgr.h"
#include "IZWebBrowser.h"
#include "ZResult.h"

namespace {

const char kBuildDate[] = "Oct 26 2011, 12:58:19";

// Exact names are compared with their terminating zero, prefixes without.
bool IsExactly(const char* szName, const char* szWord) {
  return std::strcmp(szName, szWord) == 0;
}
bool BeginsWith(const char* szName, const char* szPrefix) {
  return std::strncmp(szName, szPrefix, std::strlen(szPrefix)) == 0;
}

// The typed value's text of a boolean.
const char* BoolText(bool b) {
  return b ? "Yes" : "No";
}

// Not allowed outside authoring mode.
constexpr int kNotAuthoring = -6;

void ReleaseAll(CZDownloadRequestPtrFArray& list) {
  while (list.GetCount() > 0) {
    CZDownloadRequest* pRequest = list.GetLast();
    list.RemoveAt(list.GetCount() - 1);
    if (pRequest) pRequest->Release();
  }
  list.FreeBuffer();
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
      m_pFramework(nullptr) {}

CZWebIntegrationMgr::~CZWebIntegrationMgr() {
  Reset();
}

void CZWebIntegrationMgr::Bind(IZUniverseMgr* pFramework) {
  m_pFramework = static_cast<CZFramework*>(pFramework);
}

void CZWebIntegrationMgr::SetBrowser(IZWebBrowser* pBrowser) {
  m_pBrowser = pBrowser;
  // Calls waiting for the page go with the page they were meant for.
  m_Router.SetBrowser(pBrowser);
}

void CZWebIntegrationMgr::DeleteWebParameters() {
  // Neither kind is made yet; the lists stay empty until they are.
  m_WebParams.Free();
  m_WebParamGroups.Free();
}

void CZWebIntegrationMgr::ClearWebParameters() {
  DeleteWebParameters();
}

void CZWebIntegrationMgr::Reset() {
  DeleteWebParameters();
  CancelAllRequests();
  delete[] m_pByteBuffer;
  m_pByteBuffer = nullptr;
  m_nByteBufferSize = 0;
  m_pPageImageData = nullptr;
  m_Router.ClearQueue();
  ClearBrowser();
}

bool CZWebIntegrationMgr::PumpDownloads() {
  // Page calls that waited for another evaluation run first.
  if (m_pBrowser) m_pBrowser->RunQueuedScript();
  return false;
}

int CZWebIntegrationMgr::RequestStreamDownload(const char*, int32_t, bool, IZDownloadRequester*) {
  return kZFail;
}

int CZWebIntegrationMgr::RequestDataDownload(const char*, bool, bool, IZDownloadRequester*) {
  return kZFail;
}

int CZWebIntegrationMgr::CancelRequestsOf(IZDownloadRequester* pRequester) {
  return DetachRequester(pRequester);
}

int CZWebIntegrationMgr::DetachRequester(IZDownloadRequester* pRequester) {
  if (!pRequester) return kZFail;
  // A requester that goes leaves every request that would have told it.
  for (CZDownloadRequestPtrFArray* pList : {&m_Queue, &m_Started})
    for (int i = 0; i < pList->GetCount(); ++i) pList->GetAt(i)->RemoveRequester(pRequester);
  return kZOk;
}

int CZWebIntegrationMgr::ResolveURL(const char* szText, CZString* pOutURL) {
  return m_pBrowser ? m_pBrowser->ResolveURL(szText, pOutURL) : kZFail;
}

bool CZWebIntegrationMgr::IsAnyDownloadPending() {
  if (m_pBrowser && m_pBrowser->IsDownloadInProgress()) return true;
  for (int i = 0; i < m_Queue.GetCount(); ++i)
    if (m_Queue.GetAt(i)->GetState() == CZDownloadRequest::kStateQueued) return true;
  return false;
}

void CZWebIntegrationMgr::SetKeyboardFocus(bool bTake) {
  if (m_pBrowser) m_pBrowser->SetKeyboardFocus(bTake);
}

void CZWebIntegrationMgr::ForwardProgress(CZDownloadRequest* pRequest, float fFraction) {
  if (pRequest) pRequest->NotifyProgress(fFraction);
}

void CZWebIntegrationMgr::ForwardDownloadedData(CZDownloadRequest* pRequest, const CZFileSpec& file) {
  if (pRequest) pRequest->NotifyDataDownloaded(file);
}

void CZWebIntegrationMgr::FinishRequest(CZDownloadRequest* pRequest, int32_t nState) {
  if (!pRequest) return;
  CZDownloadRequestPtrFArray* pList = m_Started.Contains(pRequest) ? &m_Started : nullptr;
  if (!pList && m_Queue.Contains(pRequest)) pList = &m_Queue;
  if (!pList) return;
  pList->Remove(pRequest);
  pRequest->NotifyFinished(nState);
  const CZString& script = nState == CZDownloadRequest::kStateCompleted ? pRequest->GetSuccessScript()
                                                                        : pRequest->GetErrorScript();
  if (!script.IsEmpty()) m_Router.RunRequestScript(script.GetText(), pRequest->GetItemIndex());
  pRequest->Release();
}

void CZWebIntegrationMgr::CancelAllRequests() {
  ReleaseAll(m_Started);
  ReleaseAll(m_Queue);
}

void CZWebIntegrationMgr::EnsureByteBuffer(int32_t nSize) {
  if (nSize <= m_nByteBufferSize) return;
  delete[] m_pByteBuffer;
  m_pByteBuffer = nullptr;
  m_nByteBufferSize = 0;
  m_pByteBuffer = new uint8_t[static_cast<size_t>(nSize)];
  m_nByteBufferSize = nSize;
}

int CZWebIntegrationMgr::Answer(int nCode) const {
  if (m_bStrict) return nCode;
  return nCode == kZOk ? kZOk : 0;
}

int CZWebIntegrationMgr::Fail(int nCode) {
  m_nLastResult = nCode;
  return Answer(nCode);
}

int CZWebIntegrationMgr::Reply(const char* szText, const char** pszOut, int32_t* pnLength) {
  m_Answer.AssignText(szText);
  if (pszOut) *pszOut = m_Answer.GetText() ? m_Answer.GetText() : "";
  if (pnLength) *pnLength = static_cast<int32_t>(std::strlen(szText));
  return kZOk;
}

int CZWebIntegrationMgr::GetVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                                     CZFramework* pFramework) {
  if (!szName) return kZFail;
  char szNumber[32];
  if (IsExactly(szName, "ZLastError")) {
    std::snprintf(szNumber, sizeof szNumber, "%ld", static_cast<long>(m_nLastResult));
    m_nLastResult = kZOk;
    return Reply(szNumber, pszOut, pnLength);
  }
  if (IsExactly(szName, "ZBuildDate")) return Reply(kBuildDate, pszOut, pnLength);
  if (IsExactly(szName, "ZHardwareAccel")) {
    IZViewerMgr* pViewers = pFramework ? pFramework->GetViewerMgr() : nullptr;
    CZViewer3D* pViewer = pViewers ? ZKindCast<CZViewer3D>(pViewers->GetPrimaryViewer()) : nullptr;
    IZGraphPort3D* pPort = pViewer ? pViewer->GetPort() : nullptr;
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
    if (m_nImageQuality >= kQualityHighest && m_nImageQuality <= kQualityLow)
      szQuality = kNames[m_nImageQuality];
    return Reply(szQuality, pszOut, pnLength);
  }
  // Outside authoring mode there is no image file; the player never enters it.
  if (IsExactly(szName, "ZLastGeneratedImage_JPEG")) return Fail(kZFail);
  if (BeginsWith(szName, "ZGetImageStream_JPEG") || BeginsWith(szName, "ZGetImageDataByRef_JPEG"))
    return Fail(kZFail);
  if (IsExactly(szName, "ZIsDownloadInProgress")) {
    if (pFramework && pFramework->IsOnDemand()) PumpDownloads();
    return Reply(BoolText(IsAnyDownloadPending()), pszOut, pnLength);
  }
  if (IsExactly(szName, "ZGetDownloadRequests")) {
    CZString text;
    text.AssignText("[StartedRequests]");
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
  if (BeginsWith(szName, "ZMeasurements_") || BeginsWith(szName, "ZMO")) return Fail(kZFail);
  if (IsExactly(szName, "ZWPG.length")) {
    std::snprintf(szNumber, sizeof szNumber, "%ld", static_cast<long>(m_WebParamGroups.GetCount()));
    m_nLastResult = kZOk;
    return Reply(szNumber, pszOut, pnLength);
  }
  return GetWebParameter(szName, pszOut, pnLength, pFramework);
}

int CZWebIntegrationMgr::SetVariable(const char* szName, const char* szValue, CZFramework* pFramework) {
  if (!szName || !szValue) return kZFail;
  if (BeginsWith(szName, "ZFunction")) return RunFunction(szName, szValue, pFramework);
  // Download control, measurements and macro objects come with their handlers.
  if (BeginsWith(szName, "ZDownloadQVX_") || BeginsWith(szName, "ZDownload_") ||
      BeginsWith(szName, "ZMeasurements_") || BeginsWith(szName, "ZMO"))
    return Fail(kZFail);
  return SetWebParameter(szName, szValue, pFramework);
}

int CZWebIntegrationMgr::RunFunction(const char* szName, const char* szValue, CZFramework* pFramework) {
  if (!szName) return kZNotImplemented;
  if (IsExactly(szName, "ZFunction") && szValue) {
    if (IsExactly(szValue, "StartErrorReport") || IsExactly(szValue, "StopErrorReport")) {
      m_bStrict = IsExactly(szValue, "StartErrorReport");
      m_nLastResult = kZOk;
      return Answer(kZOk);
    }
    if (IsExactly(szValue, "EnableAuthoringMode")) {
      if (pFramework && pFramework->IsAuthoringMode()) return Fail(kZNothingToDo);
      // The enabling step does nothing: the player never writes files.
      return Fail(pFramework && pFramework->IsAuthoringMode() ? kZOk : kNotAuthoring);
    }
  }
  // The other commands come with their handlers.
  return Fail(kZFail);
}

int CZWebIntegrationMgr::SetWebParameter(const char* /*szName*/, const char* /*szValue*/, CZFramework*) {
  m_nLastResult = kZOk;
  // No web parameter or property path resolves until web parameters exist.
  return Fail(kZOpenFailed);
}

int CZWebIntegrationMgr::GetWebParameter(const char* /*szName*/, const char**, int32_t*, CZFramework*) {
  m_nLastResult = kZOk;
  return Fail(kZOpenFailed);
}
