/*
 * Ties one embedded player together. Settings may arrive before a framework or viewer exists, so
 * they are stored here and applied when CreateFramework and CreateViewer run. A load goes from
 * LoadStreamURL to the platform's StartDownload; progress and the end come back through
 * OnDownloadProgress and OnDownloadFinished, which pass the news on to the framework's
 * web-integration manager. StartPlayer needs a framework, which PrepareNewWorld creates when there
 * is none. If StartPlayer fails, the framework is parked in a retired slot and freed later, so
 * code that runs after the failure must cope with a null m_pFramework.
 */
#include "CZWebBrowser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "CZClock.h"
#include "CZDownloadRequest.h"
#include "CZDownloaderZWS.h"
#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZUpdateScheduler.h"
#include "CZUpgradeChecker.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "ZMediaURL.h"

namespace {

// The lower bound keeps the redraw interval, 1 / rate, finite: 0.01 gives 100 seconds and 100
// gives 0.01 seconds.
constexpr float kMinFrameRate = 0.01f;
constexpr float kMaxFrameRate = 100.0f;
constexpr long kMaxHWAASamples = 256;

// Browser-sensor ports.
constexpr int kPortStreamDone = 0;
constexpr int kPortWorldBlockLoaded = 1;

// Works on the long before callers narrow it to int32_t, so a huge value cannot wrap: 300 becomes
// 256 and -5 becomes 0.
long ClampSamples(long n) {
  return n < 0 ? 0 : (n > kMaxHWAASamples ? kMaxHWAASamples : n);
}

}  // namespace

CZWebBrowser::CZWebBrowser()
    : m_pFramework(nullptr),
      m_pViewer(nullptr),
      m_bHardwareAccel(false),
      m_nMinHWAASamples(2),
      m_nMaxHWAASamples(4),
      m_fTargetFrameRate(20.0f),
      m_bFrameRateGiven(false),
      m_bExclusiveDownload(false),
      m_nParallelDownloads(0),
      m_fLoadProgress(0.0f),
      m_BackgroundColor(0.0f, 0.0f, 0.0f, 1.0f),
      m_bBackgroundColorGiven(false),
      m_pSharedResourceKey(nullptr),
      m_bPassSharedResourceKey(true),
      m_bParallelDownloadDisabled(false),
      m_bHostFrameworks(false),
      m_bOnDemand(false),
      m_bPlaying(false),
      m_bProgressRepaint(false) {
  CZFrameworkMgr* pMgr = ZGetFrameworkMgrObject();
  // Decided once, at construction; CreateViewer reads it to choose how the viewer is initialised
  // and whether it becomes the primary one.
  m_bHostFrameworks = pMgr && pMgr->HasHostFrameworks();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CZWebBrowser::~CZWebBrowser() {
  // The platform layer has destroyed the framework by now; one left behind by
  // a failed start would otherwise outlive its player.
  FreeRetiredFramework();
  m_DownloadRequests.FreeBuffer();
  m_Downloaders.Free();
}

CZWebIntegrationMgr* CZWebBrowser::GetWebIntegrationMgr() const {
  // Null without a framework, and also when the framework's manager is of another type, so callers
  // test the result each time.
  return m_pFramework ? dynamic_cast<CZWebIntegrationMgr*>(m_pFramework->GetWebIntegrationMgr()) : nullptr;
}

CZClock* CZWebBrowser::UniverseClock() const {
  return m_pFramework ? m_pFramework->GetUniverseClock() : nullptr;
}

// ---- Framework and viewer ----

void CZWebBrowser::CreateFramework() {
  FreeRetiredFramework();
  // A second call keeps the existing framework; only a retired one is freed.
  if (m_pFramework) return;
  // The framework manager takes a number for the shared sound device; the key
  // is an address, and only whether two players share it matters.
  int32_t nKey = 0;
  // Zero stands for no sharing. The mask keeps the number non-negative and the low bit keeps it
  // from being zero: an address of 0x80001000 becomes 0x1000 and then 0x1001. On 64-bit builds
  // only the low 31 bits count.
  if (m_bPassSharedResourceKey && m_pSharedResourceKey)
    nKey = static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_pSharedResourceKey) & 0x7FFFFFFF) | 1;
  CZFrameworkMgr* pMgr = ZGetFrameworkMgrObject();
  m_pFramework = pMgr ? pMgr->CreateFramework(false, m_bOnDemand, nKey) : new CZFramework(false, m_bOnDemand);
  m_pFramework->Init(nullptr, 0, nullptr);
  // Settings given before the framework existed are handed over here; a stream URL set later
  // reaches the manager through SetStreamURL.
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) {
    pWeb->SetBrowser(this);
    pWeb->SetStreamURL(GetStreamURL());
    if (m_bParallelDownloadDisabled) pWeb->SetParallelDownloadAllowed(false);
  }
}

// Both steps reach their objects through m_pFramework, so it must still be set; callers clear or
// move the pointer only afterwards.
void CZWebBrowser::UnbindFramework() {
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->ClearBrowser();
  DestroyViewer();
}

// Takes over the framework and accepts null, so an empty retired slot can be passed straight in.
// With a framework manager present the object goes back to it and must not be deleted here.
void CZWebBrowser::ReleaseFramework(CZFramework* pFramework) {
  if (!pFramework) return;
  if (!pFramework->IsOnDemand()) pFramework->Teardown();
  if (CZFrameworkMgr* pMgr = ZGetFrameworkMgrObject()) {
    pMgr->FreeFramework(pFramework);
  } else {
    pFramework->Teardown();
    delete pFramework;
  }
}

void CZWebBrowser::DestroyFramework() {
  m_bPlaying = false;
  FreeRetiredFramework();
  if (!m_pFramework) return;
  UnbindFramework();
  CZFramework* pFramework = m_pFramework;
  // Cleared before the release, so GetFramework already answers null to whatever the teardown
  // calls.
  m_pFramework = nullptr;
  ReleaseFramework(pFramework);
}

void CZWebBrowser::FreeRetiredFramework() {
  CZFramework* pFramework = m_pRetiredFramework;
  m_pRetiredFramework = nullptr;
  ReleaseFramework(pFramework);
}

// Needs a framework. A second call returns kZOk and leaves the viewer alone; a negative status
// means that no viewer was kept.
int CZWebBrowser::CreateViewer() {
  if (!m_pFramework) return kZFail;
  if (m_pViewer) return kZOk;
  m_pViewer = new CZViewer3D();
  m_pViewer->Init(m_bHostFrameworks, m_pFramework);
  CZViewerMgr* pViewers = CZViewerMgr::Of(m_pFramework);
  // A camera is looked up only when Init left the viewer without one.
  if (!m_pViewer->GetCamera() && pViewers) pViewers->AttachFirstCamera(m_pViewer);
  const int nStatus = AttachViewer();
  // The viewer is not yet in the framework's list at this point, so undoing it takes no
  // RemoveViewer.
  if (nStatus < 0) {
    m_pViewer->DetachOwner();
    delete m_pViewer;
    m_pViewer = nullptr;
    return nStatus;
  }
  m_pFramework->AddViewer(m_pViewer);
  // The player shows no clip box, and the camera clips to its box.
  m_pViewer->ClearDisplayFlags(kZViewOptionClipBox);
  m_pViewer->EnableClipRect();
  // Only values that were really given are applied; otherwise the viewer keeps its own defaults
  // and the stored 20 frames per second is not forced on it.
  if (m_bBackgroundColorGiven) m_pViewer->SetBackgroundColor(m_BackgroundColor.m_fRGBA);
  if (m_bFrameRateGiven && m_fTargetFrameRate > 0.0f) m_pViewer->SetRedrawInterval(1.0f / m_fTargetFrameRate);
  if (!m_bHostFrameworks && pViewers) pViewers->SetPrimaryViewer(m_pViewer);
  return nStatus;
}

void CZWebBrowser::DestroyViewer() {
  if (!m_pViewer) return;
  CZViewerMgr* pViewers = m_pFramework ? CZViewerMgr::Of(m_pFramework) : nullptr;
  // The primary role is given up first, or the manager would be left pointing at a deleted viewer.
  if (pViewers && pViewers->GetPrimaryViewerAlways() == m_pViewer) pViewers->SetPrimaryViewer(nullptr);
  // The port goes back through the viewer manager before the viewer leaves it.
  DetachViewer();
  if (m_pFramework) m_pFramework->RemoveViewer(m_pViewer);
  m_pViewer->DetachOwner();
  delete m_pViewer;
  m_pViewer = nullptr;
}

// ---- Settings ----

void CZWebBrowser::SetLoadProgress(float fFraction) {
  // Set unless the fraction falls: 0.4 after 0.3 sets it, while 0.0 after 1.0, the start of
  // another load, clears it.
  m_bProgressRepaint = !(fFraction < m_fLoadProgress);
  m_fLoadProgress = fFraction;
  if (m_pViewer) {
    m_pViewer->SetLoadingProgress(fFraction);
    if (fFraction >= 1.0f) m_pViewer->ClearDisplayFlags(kZViewOptionLoading);
  } else {
    // The platform layer paints its own loading display.
    InvalidateView(nullptr, false);
  }
}

int CZWebBrowser::SetStreamURL(const char* szURL) {
  // A refused URL changes nothing, neither the stored text nor the manager's.
  if (!ZIsValidMediaURL(szURL, kZMediaKindStream)) return kZFail;
  m_StreamURL.AssignText(szURL);
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->SetStreamURL(GetStreamURL());
  return kZOk;
}

void CZWebBrowser::SetTargetFrameRate(float fRate) {
  // NaN passes every clamp: such a rate is refused and the old one kept.
  if (std::isnan(fRate)) return;
  // A rate of exactly 0 selects on-demand mode and has to be tested before the clamp turns it into
  // 0.01. The mode is passed to the framework at creation, so it is left alone once one exists.
  if (!m_pFramework) m_bOnDemand = fRate == 0.0f;
  if (fRate < kMinFrameRate) fRate = kMinFrameRate;
  if (fRate > kMaxFrameRate) fRate = kMaxFrameRate;
  m_fTargetFrameRate = fRate;
  m_bFrameRateGiven = true;
  const float fInterval = 1.0f / fRate;
  // An unchanged interval is skipped, which spares the scheduler a recomputation.
  if (m_pViewer && m_pFramework && m_pViewer->GetRedrawInterval() != fInterval) {
    m_pViewer->SetRedrawInterval(fInterval);
    if (CZUpdateScheduler* pScheduler = m_pFramework->GetScheduler()) pScheduler->RecomputeFrameInterval();
  }
}

// Keeps minimum <= maximum by moving the other bound: with 2 and 4 stored, a minimum of 8 gives 8
// and 8. SetMaxHWAASamples does the reverse, so a maximum of 1 gives 1 and 1.
void CZWebBrowser::SetMinHWAASamples(long nSamples) {
  m_nMinHWAASamples = static_cast<int32_t>(ClampSamples(nSamples));
  if (m_nMaxHWAASamples < m_nMinHWAASamples) m_nMaxHWAASamples = m_nMinHWAASamples;
}

void CZWebBrowser::SetMaxHWAASamples(long nSamples) {
  m_nMaxHWAASamples = static_cast<int32_t>(ClampSamples(nSamples));
  if (m_nMinHWAASamples > m_nMaxHWAASamples) m_nMinHWAASamples = m_nMaxHWAASamples;
}

void CZWebBrowser::SetBackgroundColor(const CZColor& color) {
  m_BackgroundColor = color;
  m_bBackgroundColorGiven = true;
  if (!m_pViewer) return;
  m_pViewer->SetBackgroundColor(m_BackgroundColor.m_fRGBA);
  InvalidateView(nullptr, false);
}

bool CZWebBrowser::IsParallelDownloadEnabled() {
  if (!m_pFramework) return true;
  CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr();
  return !pWeb || pWeb->IsParallelDownloadAllowed();
}

// ---- The page ----

int CZWebBrowser::GetVariable(const char* szName, const char** pszOut, int32_t* pnLength) {
  // Filled in before anything can fail, so a caller that ignores the status still reads an empty
  // string.
  if (pszOut) *pszOut = "";
  if (pnLength) *pnLength = 0;
  CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr();
  if (!pWeb) return kZFail;
  return pWeb->GetVariable(szName, pszOut, pnLength, m_pFramework);
}

int CZWebBrowser::SetVariable(const char* szName, const char* szValue) {
  if (!szName || !szValue || !m_pFramework) return kZFail;
  CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr();
  return pWeb ? pWeb->SetVariable(szName, szValue, m_pFramework) : kZFail;
}

void CZWebBrowser::OpenPlayerDownloadPage() {
  CZString url;
  if (ZGetPlayerDownloadPageURL(&url)) OpenURL(url.GetText(), true);
}

bool CZWebBrowser::IsUpgradeCheckDue(IZUpgradeSettings& settings, int32_t nRule) {
  CZString url;
  if (!ZGetVersionFileURL(&url)) return false;
  // The framework is passed only while the player runs; at other times the check gets null.
  return ZIsUpgradeCheckDue(settings, nRule, m_bPlaying ? m_pFramework : nullptr);
}

bool CZWebBrowser::IsCursorInView() {
  if (!m_pFramework || !m_pFramework->GetCursorState()) return false;
  const CZMouseState* pCursor = m_pFramework->GetCursorState();
  SZWindowRect view = {0, 0, 0, 0};
  GetViewRect(view);
  const int32_t x = pCursor->GetX(), y = pCursor->GetY();
  // Right and bottom edges are exclusive: in a view from 0 to 100, x = 99 is inside and x = 100 is
  // not. The zeroed rectangle contains no point.
  return x >= view.m_nLeft && x < view.m_nRight && y >= view.m_nTop && y < view.m_nBottom;
}

// ---- The progressive start ----

bool CZWebBrowser::OnWorldBlockLoaded() {
  if (!m_pFramework || !m_pFramework->GetInteractionMgr()) return false;
  return m_pFramework->GetInteractionMgr()->FireBrowserSensor(kPortWorldBlockLoaded);
}

// Rewinds and pauses the world before the viewer is created, so playing begins at the clock's
// start once StartClock is called. A negative status means the player did not start and
// m_pFramework is now null.
int CZWebBrowser::StartPlayer() {
  if (CZClock* pClock = UniverseClock()) {
    pClock->GotoTime(pClock->GetStart());
    m_pFramework->PauseWorld();
    pClock->SetPendingStep(0.0f);
  }
  const int nStatus = CreateViewer();
  if (nStatus < 0) {
    // The downloader that asked is still reading with the framework: it is
    // unbound now and freed once the downloader has returned.
    m_bPlaying = false;
    // There is a single retired slot, so an earlier occupant is freed before this framework takes
    // it.
    FreeRetiredFramework();
    if (m_pFramework) {
      UnbindFramework();
      m_pRetiredFramework = m_pFramework;
      m_pFramework = nullptr;
      // Nothing of it ticks while it waits.
      m_pRetiredFramework->SuspendTimer();
    }
    return nStatus;
  }
  m_bPlaying = true;
  return nStatus;
}

void CZWebBrowser::StartClock() {
  CZClock* pClock = UniverseClock();
  if (!pClock) return;
  m_pFramework->ResumeWorld();
  // Zeroed here and in StopClock, so a step left from before the switch is not carried across it.
  pClock->SetPendingStep(0.0f);
}

void CZWebBrowser::StopClock() {
  CZClock* pClock = UniverseClock();
  if (!pClock) return;
  m_pFramework->PauseWorld();
  pClock->SetPendingStep(0.0f);
}

void CZWebBrowser::StartUserInteractions() {
  if (m_pFramework && m_pFramework->GetInteractionMgr())
    m_pFramework->GetInteractionMgr()->StartUserInteractions();
}

void CZWebBrowser::StopUserInteractions() {
  if (m_pFramework && m_pFramework->GetInteractionMgr())
    m_pFramework->GetInteractionMgr()->StopUserInteractions();
}

void CZWebBrowser::StopPlayer() {
  DestroyViewer();
  m_bPlaying = false;
}

// With a framework that is not playing there is nothing to do. Otherwise input, clock and viewer
// stop in that order before the world they work on is unloaded; the framework itself is kept for
// the next world.
void CZWebBrowser::PrepareNewWorld() {
  if (!m_pFramework) {
    CreateFramework();
    return;
  }
  if (!m_bPlaying) return;
  StopUserInteractions();
  StopClock();
  StopPlayer();
  m_pFramework->UnloadWorld(0);
}

// ---- Downloads ----

void CZWebBrowser::AddDownload(CZDownloadRequest* pRequest, CZDownloaderZWS* pDownloader) {
  if (!pRequest) return;
  // The reference and the counter change together, only on the first listing. A repeated call can
  // still add another downloader for the same request.
  if (!m_DownloadRequests.Contains(pRequest)) {
    pRequest->AddRef();
    m_DownloadRequests.Append(pRequest);
    if (pRequest->IsExclusive())
      m_bExclusiveDownload = true;
    else
      ++m_nParallelDownloads;
  }
  if (pDownloader && m_Downloaders.Find(pDownloader) < 0) m_Downloaders.Append(pDownloader);
}

void CZWebBrowser::OnDownloadProgress(CZDownloadRequest* pRequest, float fFraction) {
  SetLoadProgress(fFraction);
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->ForwardProgress(pRequest, fFraction);
}

void CZWebBrowser::OnDataDownloaded(CZDownloadRequest* pRequest, const CZFileSpec& file) {
  SetLoadProgress(1.0f);
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->ForwardDownloadedData(pRequest, file);
}

void CZWebBrowser::OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) {
  // Failed and cancelled ends also count as full progress, which takes the loading flag off the
  // viewer.
  SetLoadProgress(1.0f);
  // The downloader has returned by the time its stream is finished.
  FreeRetiredFramework();
  if (!pRequest || !m_DownloadRequests.Contains(pRequest)) return;
  // Walks backwards, so removing an entry does not shift those still to be visited.
  for (int i = m_Downloaders.GetCount() - 1; i >= 0; --i)
    if (m_Downloaders.GetAt(i)->GetRequest() == pRequest) m_Downloaders.RemoveAt(i);
  if (pRequest->IsExclusive())
    m_bExclusiveDownload = false;
  else if (m_nParallelDownloads > 0)
    --m_nParallelDownloads;
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) {
    pWeb->FinishRequest(pRequest, nState);
    // The page's callbacks may have torn the framework down.
    if (nState == CZDownloadRequest::kStateCompleted && !pRequest->IsData() && m_pFramework &&
        m_pFramework->GetInteractionMgr())
      m_pFramework->GetInteractionMgr()->FireBrowserSensor(kPortStreamDone);
  }
  // The list's reference has kept the request alive through the callbacks above. One of them may
  // already have cancelled it and released that reference, so it is released here only if still
  // listed.
  if (m_DownloadRequests.Remove(pRequest)) pRequest->Release();
}

// Does not tell the integration manager: its own cancel paths call this after taking the request
// off their queue. An unlisted request returns the negative index.
int CZWebBrowser::CancelDownload(CZDownloadRequest* pRequest) {
  const int nIndex = m_DownloadRequests.Find(pRequest);
  if (!pRequest || nIndex < 0) return nIndex < 0 ? nIndex : kZFail;
  m_DownloadRequests.RemoveAt(nIndex);
  for (int i = m_Downloaders.GetCount() - 1; i >= 0; --i) {
    CZDownloaderZWS* pDownloader = m_Downloaders.GetAt(i);
    if (pDownloader->GetRequest() != pRequest) continue;
    pDownloader->Cancel(false);
    m_Downloaders.RemoveAt(i);
  }
  if (pRequest->IsExclusive())
    m_bExclusiveDownload = false;
  else if (m_nParallelDownloads > 0)
    --m_nParallelDownloads;
  return pRequest->Release();
}

void CZWebBrowser::CancelAllDownloads(bool bForgetOwner) {
  // The last entry is fetched afresh each round, because scripts and requesters called by
  // FinishRequest may change both lists.
  while (m_Downloaders.GetCount() > 0) {
    CZDownloaderZWS* pDownloader = m_Downloaders.GetAt(m_Downloaders.GetCount() - 1);
    m_Downloaders.RemoveAt(m_Downloaders.GetCount() - 1);
    CZDownloadRequest* pRequest = pDownloader->GetRequest();
    // Removal hands the list's reference to this loop, which keeps the request alive until the
    // Release below. When two downloaders share a request, only the first round finds it listed
    // and reports it.
    const bool bListed = pRequest && m_DownloadRequests.Remove(pRequest);
    pDownloader->Cancel(bForgetOwner);
    if (!bListed) continue;
    if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr())
      pWeb->FinishRequest(pRequest, CZDownloadRequest::kStateCancelled);
    pRequest->Release();
  }
  // What is left are requests listed without a downloader; they are reported as cancelled in the
  // same way.
  while (m_DownloadRequests.GetCount() > 0) {
    CZDownloadRequest* pRequest = m_DownloadRequests.GetLast();
    m_DownloadRequests.RemoveAt(m_DownloadRequests.GetCount() - 1);
    if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr())
      pWeb->FinishRequest(pRequest, CZDownloadRequest::kStateCancelled);
    pRequest->Release();
  }
  m_nParallelDownloads = 0;
  m_bExclusiveDownload = false;
  // Last come the requests still queued in the manager, which were never listed here.
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->CancelAllRequests();
}

int CZWebBrowser::LoadStreamURL() {
  if (m_StreamURL.IsEmpty()) return 0;
  StopClock();
  StopUserInteractions();
  // Runs before the new request exists, or it would be cancelled along with the old ones.
  CancelAllDownloads(false);
  // Page calls meant for the world that goes are dropped with it.
  if (CZWebIntegrationMgr* pWeb = GetWebIntegrationMgr()) pWeb->ClearPageCalls();
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  // Goes straight to StartDownload and never enters the manager's queue, so the manager's
  // FinishRequest and ForwardProgress ignore it.
  pRequest->Init(GetStreamURL(), false, CZDownloadRequest::kLoadReplace, m_bOnDemand, 0, nullptr, nullptr,
                 nullptr);
  const int nResult = StartDownload(pRequest);
  // Gives up the creator's reference; AddDownload takes one of its own for the list.
  pRequest->Release();
  return nResult;
}
