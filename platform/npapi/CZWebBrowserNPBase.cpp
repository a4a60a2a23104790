/*
 * Connects a player to the browser's plug-in calls: it starts downloads as browser streams, calls
 * functions of the page and hands out the scriptable object. A download gets a downloader that
 * goes to the browser as notify data and stays in m_OwnedDownloaders until it is deleted. Page
 * calls run one at a time, and one made during another waits in m_QueuedCalls for RunQueuedScript.
 * Since page code can destroy the element from inside a call, m_nCallDepth and m_bDestroyPending
 * put off the deletion until the outermost call returns.
 */
#include "CZWebBrowserNPBase.h"

#include <algorithm>
#include <string>

#include "CZDownloadRequest.h"
#include "CZDownloaderZWS_NP.h"
#include "CZFramework.h"
#include "CZScriptingObject_NP.h"
#include "CZString.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "SZScriptContext.h"
#include "ZNPBrowserCalls.h"
#include "ZResult.h"

CZWebBrowserNPBase::CZWebBrowserNPBase(NPP instance, uint16_t nMode) : m_Instance(instance), m_nMode(nMode) {
  // Neither plug-in passes a sound-device key.
  SetPassSharedResourceKey(false);
}

CZWebBrowserNPBase::~CZWebBrowserNPBase() {
  // The instance data is cleared by now: a late stream callback finds no player, so the
  // downloaders Teardown cancelled go here.
  std::vector<CZDownloaderZWS_NP*> downloaders;
  // The member list is emptied before the first Close, so OwnsDownloader already denies these
  // downloaders while they are being closed.
  downloaders.swap(m_OwnedDownloaders);
  for (CZDownloaderZWS_NP* pDownloader : downloaders) {
    pDownloader->Close();
    delete pDownloader;
  }
  // Teardown leaves this pointer null; it is set here only if Teardown did not run or
  // GetScriptableObject made a new object afterwards.
  if (m_pScriptingObject) {
    m_pScriptingObject->SetOwner(nullptr);
    NPN_ReleaseObject(m_pScriptingObject);
    m_pScriptingObject = nullptr;
  }
}

void CZWebBrowserNPBase::Destroy(CZWebBrowserNPBase* pPlayer) {
  if (!pPlayer) return;
  if (pPlayer->m_nCallDepth > 0) {
    pPlayer->m_bDestroyPending = true;
    return;
  }
  delete pPlayer;
}

CZWebBrowserNPBase::CZCallScope::CZCallScope(CZWebBrowserNPBase* pPlayer) : m_pPlayer(pPlayer) {
  if (m_pPlayer) ++m_pPlayer->m_nCallDepth;
}

CZWebBrowserNPBase::CZCallScope::~CZCallScope() {
  // The player may be deleted here, at the end of a method such as StartDownload, so a caller that
  // goes on using the player needs a scope of its own. With two scopes open the depth goes 2, 1,
  // 0, and only the last step deletes.
  if (m_pPlayer && --m_pPlayer->m_nCallDepth == 0 && m_pPlayer->m_bDestroyPending) delete m_pPlayer;
}

void CZWebBrowserNPBase::Teardown() {
  DestroyFramework();
  CancelAllDownloads(true);
  if (m_pScriptingObject) {
    // The browser may keep calling the object: it answers false or void from now on.
    m_pScriptingObject->SetOwner(nullptr);
    NPObject* pObject = m_pScriptingObject;
    // Cleared before the release, so that code reached from the release finds no object rather
    // than one that is going away.
    m_pScriptingObject = nullptr;
    NPN_ReleaseObject(pObject);
  }
  m_QueuedCalls.clear();
}

// ---- Downloads ----

bool CZWebBrowserNPBase::OwnsDownloader(const void* pDownloader) const {
  return pDownloader && std::find(m_OwnedDownloaders.begin(), m_OwnedDownloaders.end(), pDownloader) !=
                            m_OwnedDownloaders.end();
}

CZDownloaderZWS_NP* CZWebBrowserNPBase::MakeDownloader(CZDownloadRequest* pRequest) {
  CZDownloaderZWS_NP* pDownloader = new CZDownloaderZWS_NP();
  pDownloader->Init(this, pRequest);
  m_OwnedDownloaders.push_back(pDownloader);
  AddDownload(pRequest, pDownloader);
  return pDownloader;
}

void CZWebBrowserNPBase::DeleteDownloader(CZDownloaderZWS_NP* pDownloader) {
  auto it = std::find(m_OwnedDownloaders.begin(), m_OwnedDownloaders.end(), pDownloader);
  // The pointer is only compared, not followed, until it is found in the list, so a second delete
  // of the same downloader does nothing.
  if (it == m_OwnedDownloaders.end()) return;
  m_OwnedDownloaders.erase(it);
  pDownloader->Close();
  delete pDownloader;
}

CZDownloaderZWS_NP* CZWebBrowserNPBase::CreateStreamDownloader(const char* szURL) {
  if (m_bReady) return nullptr;
  SetStreamURL(szURL);
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  pRequest->Init(szURL ? szURL : "", false, CZDownloadRequest::kLoadReplace, false, 0, nullptr, nullptr,
                 nullptr);
  CZDownloaderZWS_NP* pDownloader = MakeDownloader(pRequest);
  // The stream's end finishes the request as a notification would: the creator's
  // reference becomes the notification's.
  pDownloader->TakeNotifyReference();
  pRequest->Release();
  return pDownloader;
}

int CZWebBrowserNPBase::StartDownload(CZDownloadRequest* pRequest) {
  if (!m_Instance || !pRequest || pRequest->GetURL().IsEmpty()) return kZFail;
  // With parallel downloads off, one running download is enough to refuse the next. The refusal
  // comes before a downloader is made, so the request is left as it was.
  if (!m_bReady || IsExclusiveDownloadRunning() ||
      (!IsParallelDownloadEnabled() && GetParallelDownloadCount() > 0))
    return kZRefused;
  // The end of a refused request runs the page's callbacks, which may destroy the element.
  CZCallScope scope(this);
  CZDownloaderZWS_NP* pDownloader = MakeDownloader(pRequest);
  if (HasHostFrameworks() && !pRequest->IsData()) InvalidateView(nullptr, false);
  pDownloader->TakeNotifyReference();
  // The downloader travels as the notify data, which the browser hands back with the stream and in
  // its URL notification.
  if (NPN_GetURLNotify(m_Instance, pRequest->GetURL().GetText(), nullptr, pDownloader) != NPERR_NO_ERROR) {
    // No stream will come: the request ends failed now and its downloader goes, with
    // every reference taken for it.
    pRequest->AddRef();
    OnDownloadFinished(pRequest, CZDownloadRequest::kStateFailed);
    DeleteDownloader(pDownloader);
    pRequest->Release();
  }
  // This is also the result when the browser turned the request down: that failure is reported
  // through OnDownloadFinished, not to the caller.
  return kZOk;
}

void CZWebBrowserNPBase::OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) {
  // The loop ends before the base class takes over, because callbacks run from there may delete
  // downloaders and change the list under the iteration.
  for (CZDownloaderZWS_NP* pDownloader : m_OwnedDownloaders)
    if (pDownloader->GetRequest() == pRequest) pDownloader->DropNotifyReference();
  CZWebBrowser::OnDownloadFinished(pRequest, nState);
}

int CZWebBrowserNPBase::CancelDownload(CZDownloadRequest* pRequest) {
  return CZWebBrowser::CancelDownload(pRequest);
}

void CZWebBrowserNPBase::CancelAllDownloads(bool bForgetOwner) {
  CZWebBrowser::CancelAllDownloads(bForgetOwner);
}

int CZWebBrowserNPBase::OpenURL(const char* szURL, bool bNewWindow) {
  if (!m_Instance || !szURL) return kZFail;
  return NPN_GetURL(m_Instance, szURL, bNewWindow ? "_blank" : "_self") == NPERR_NO_ERROR ? kZOk : kZFail;
}

int CZWebBrowserNPBase::ResolveURL(const char* szText, CZString* pOutURL) {
  // Nothing is resolved against a base: "a/b.png" comes back as "a/b.png", and null as an empty
  // text.
  if (pOutURL) pOutURL->AssignText(szText ? szText : "");
  return kZOk;
}

int CZWebBrowserNPBase::SetUniverseURL(const char* szURL) {
  const int nResult = SetStreamURL(szURL);
  if (nResult >= 0 && m_bReady) LoadStreamURL();
  return nResult;
}

NPObject* CZWebBrowserNPBase::GetScriptableObject() {
  if (!m_pScriptingObject) {
    NPObject* pObject = NPN_CreateObject(m_Instance, CZScriptingObject_NP::GetClass());
    if (!pObject) return nullptr;
    m_pScriptingObject = CZScriptingObject_NP::FromNPObject(pObject);
    m_pScriptingObject->SetOwner(this);
  }
  // A new object leaves here with two references, the player's from its creation and the caller's
  // from this retain.
  return NPN_RetainObject(m_pScriptingObject);
}

// ---- Page calls ----

int CZWebBrowserNPBase::CallPageFunction(const SZPageCall& call, SZScriptContext* pResult) {
  // A queued call reports kZOk with an empty value before it has run, so its real outcome never
  // reaches this caller.
  if (m_bCallRunning) {
    m_QueuedCalls.push_back(call);
    if (pResult) pResult->m_Value = CZTypedValue();
    return kZOk;
  }
  m_bCallRunning = true;
  ++m_nCallDepth;
  const int nResult = RunPageCall(call, pResult);
  // If a CZCallScope is open outside, the depth only falls from 2 to 1 here and that scope deletes
  // the player later. After the delete below only the local nResult may be used.
  if (--m_nCallDepth == 0 && m_bDestroyPending) {
    // The page destroyed the element inside the call: the player goes now.
    delete this;
    return nResult;
  }
  // Torn down inside but still held by an outer callback: nothing more runs.
  m_bCallRunning = m_bDestroyPending;
  return nResult;
}

int CZWebBrowserNPBase::RunPageCall(const SZPageCall& call, SZScriptContext* pResult) {
  if (pResult) pResult->m_Value = CZTypedValue();
  if (call.m_Name.empty() || !m_Instance) return 0;
  NPObject* pWindow = nullptr;
  if (NPN_GetValue(m_Instance, NPNVWindowNPObject, &pWindow) != NPERR_NO_ERROR || !pWindow) return kZFail;
  // Text arguments point into the call's own strings without a copy, so the call must stay alive
  // and unchanged until NPN_Invoke returns. Lengths are in bytes.
  std::vector<NPVariant> args(call.m_Values.size());
  for (size_t i = 0; i < call.m_Values.size(); ++i) {
    const SZPageValue& value = call.m_Values[i];
    NPVariant& v = args[i];
    switch (value.m_nKind) {
      case SZPageValue::kNumber:
        v.type = NPVariantType_Double;
        v.value.doubleValue = value.m_fNumber;
        break;
      case SZPageValue::kBool:
        v.type = NPVariantType_Bool;
        v.value.boolValue = value.m_bValue;
        break;
      default:
        v.type = NPVariantType_String;
        v.value.stringValue.UTF8Characters = value.m_Text.c_str();
        v.value.stringValue.UTF8Length = static_cast<uint32_t>(value.m_Text.size());
        break;
    }
  }
  NPVariant result;
  // Starting as void gives the release below a valid variant even when the invoke fails and writes
  // nothing.
  result.type = NPVariantType_Void;
  result.value.objectValue = nullptr;
  const NPIdentifier name = NPN_GetStringIdentifier(call.m_Name.c_str());
  const bool bDone = name && NPN_Invoke(m_Instance, pWindow, name, args.empty() ? nullptr : args.data(),
                                        static_cast<uint32_t>(args.size()), &result);
  // The page's return value is dropped unread; pResult keeps the empty value set at the start.
  NPN_ReleaseVariantValue(&result);
  NPN_ReleaseObject(pWindow);
  return bDone ? kZOk : kZFail;
}

void CZWebBrowserNPBase::RunQueuedScript() {
  if (m_bCallRunning || m_QueuedCalls.empty()) return;
  // The call is moved into a local because the page may queue further calls while it runs, and a
  // growing vector would invalidate a reference to its first element. One call runs per
  // invocation, oldest first, and no member is touched afterwards, since the player may be gone.
  SZPageCall call = std::move(m_QueuedCalls.front());
  m_QueuedCalls.erase(m_QueuedCalls.begin());
  CallPageFunction(call, nullptr);
}

void CZWebBrowserNPBase::TakeAttachedViewerRates(CZViewer3D* pViewer) {
  CZFramework* pFramework = GetFramework();
  CZUpdateScheduler* pScheduler = pFramework ? pFramework->GetScheduler() : nullptr;
  // The rate becomes seconds per frame, 25 giving 0.04, and the test for a positive rate keeps
  // zero out of the division. The scheduler recomputes only after the viewer has its new interval.
  if (pViewer && IsFrameRateGiven() && GetTargetFrameRate() > 0.0f) {
    pViewer->SetRedrawInterval(1.0f / GetTargetFrameRate());
    if (pScheduler) pScheduler->RecomputeFrameInterval();
  }
  // This depends on neither the viewer nor a given frame rate.
  if (ZNPBrowserMinorVersion() == 12 && pScheduler) pScheduler->SetAdaptiveRate(true);
}
