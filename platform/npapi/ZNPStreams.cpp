/*
 * Decides for each browser stream callback which object handles it. A version file is recognised
 * by its URL and keeps its checker in pdata; other streams carry a downloader in notifyData, which
 * is looked up with the player before use. Until the player is ready, such a stream is the
 * element's own: ZNPNewStream creates its downloader, and ZNPDestroyStream finishes it and marks
 * the player ready. After that, streams belong to requests the player made, and their downloaders
 * end in ZNPURLNotify instead.
 */
#include "ZNPStreams.h"

#include <new>

#include "CZDownloadRequest.h"
#include "CZDownloaderZWS_NP.h"
#include "CZFileSpec.h"
#include "CZUpgradeChecker_NP.h"
#include "CZWebBrowserNPBase.h"
#include "ZNPBrowserCalls.h"

namespace {

bool IsVersionFile(const NPStream* pStream) {
  return ZNPIsVersionFileURL(pStream->url);
}

// The stream's downloader, only when it is one the player made and still has.
CZDownloaderZWS_NP* DownloaderOf(CZWebBrowserNPBase* pPlayer, void* pNotifyData) {
  // Ownership is checked on the raw pointer before the cast, because the browser may hand back a
  // pointer whose downloader has already been deleted.
  return pPlayer->OwnsDownloader(pNotifyData) ? static_cast<CZDownloaderZWS_NP*>(pNotifyData) : nullptr;
}

// With 100 bytes needed and 60 gathered this asks for 40. With 100 gathered it asks for 1, since 0
// would stall the stream.
int32_t NeededBytes(const CZDownloaderZWS_NP* pDownloader) {
  const int32_t nNeed = pDownloader->GetBytesNeeded() - pDownloader->GetBytesGathered();
  return nNeed > 0 ? nNeed : 1;
}

}  // namespace

NPError ZNPNewStream(CZWebBrowserNPBase* pPlayer, NPStream* pStream, uint16_t* pStreamType) {
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pStream || !pStreamType) return NPERR_INVALID_PARAM;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  if (IsVersionFile(pStream)) {
    *pStreamType = NP_NORMAL;
    // The non-throwing form turns a failed allocation into an NPAPI error code. The stream's pdata
    // owns the checker until ZNPDestroyStream deletes it.
    CZUpgradeChecker_NP* pChecker = new (std::nothrow) CZUpgradeChecker_NP(pPlayer);
    if (!pChecker) return NPERR_OUT_OF_MEMORY_ERROR;
    pStream->pdata = pChecker;
    return NPERR_NO_ERROR;
  }
  CZDownloaderZWS_NP* pDownloader = nullptr;
  // A ready player already put its downloader in notifyData when it asked for the URL. Otherwise
  // one is made here and stored there, so the later callbacks can find it.
  if (pPlayer->IsReady()) {
    pDownloader = DownloaderOf(pPlayer, pStream->notifyData);
  } else {
    pDownloader = pPlayer->CreateStreamDownloader(pStream->url);
    pStream->notifyData = pDownloader;
  }
  if (pDownloader && pDownloader->IsLive()) {
    // Data requests are delivered as a finished file through ZNPStreamAsFile; the rest arrive in
    // pieces through ZNPWrite.
    const bool bData = pDownloader->GetRequest() && pDownloader->GetRequest()->IsData();
    *pStreamType = bData ? NP_ASFILEONLY : NP_NORMAL;
  } else {
    // With no live downloader the browser is asked to end the stream, while the callback itself
    // still reports success.
    NPN_DestroyStream(pPlayer->GetInstance(), pStream, NPRES_USER_BREAK);
  }
  return NPERR_NO_ERROR;
}

int32_t ZNPWriteReady(CZWebBrowserNPBase* pPlayer, NPStream* pStream) {
  if (!pPlayer || !pStream) return -1;
  const bool bVersion = IsVersionFile(pStream);
  CZDownloaderZWS_NP* pDownloader = bVersion ? nullptr : DownloaderOf(pPlayer, pStream->notifyData);
  const bool bLive = pDownloader && pDownloader->IsLive();
  // A known end is what such browsers want; an unknown one (0) would stall the stream,
  // so the part's need is asked for then.
  if (ZNPBrowserMinorVersion() == 12 || bVersion) {
    // The end is clamped to fit the signed result: 3000000000 becomes 2147483647.
    if (pStream->end > 0) return static_cast<int32_t>(pStream->end > INT32_MAX ? INT32_MAX : pStream->end);
    if (bVersion) {
      const CZUpgradeChecker_NP* pChecker = static_cast<const CZUpgradeChecker_NP*>(pStream->pdata);
      return pChecker && pChecker->GetNeededCount() > 0 ? pChecker->GetNeededCount() : 1;
    }
  }
  return bLive ? NeededBytes(pDownloader) : -1;
}

// The offset is ignored, so bytes are taken in the order they arrive. A zero length is accepted
// even with a null buffer.
int32_t ZNPWrite(CZWebBrowserNPBase* pPlayer, NPStream* pStream, int32_t, int32_t nLength, void* pBuffer) {
  if (!pPlayer || !pStream || nLength < 0 || (nLength > 0 && !pBuffer)) return -1;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  const uint8_t* pBytes = static_cast<const uint8_t*>(pBuffer);
  // Exceptions must not escape into the browser's calling code. Whatever is thrown is reported to
  // the player as running out of memory.
  try {
    if (IsVersionFile(pStream)) {
      CZUpgradeChecker_NP* pChecker = static_cast<CZUpgradeChecker_NP*>(pStream->pdata);
      if (!pChecker) return -1;
      return pChecker->OnStreamWrite(nLength, pBuffer);
    }
    CZDownloaderZWS_NP* pDownloader = DownloaderOf(pPlayer, pStream->notifyData);
    if (!pDownloader || !pDownloader->IsLive()) return -1;
    uint32_t nConsumed = 0;
    // A negative result cancels the download and repaints the view; returning -1 then tells the
    // browser that the write failed.
    if (pDownloader->OnDataArrived(static_cast<uint32_t>(nLength), pBytes, nConsumed) < 0) {
      pDownloader->Cancel(false);
      pPlayer->InvalidateView(nullptr, false);
      return -1;
    }
    pDownloader->ReportProgress();
    return static_cast<int32_t>(nConsumed);
  } catch (...) {
    pPlayer->OnOutOfMemory();
    return -1;
  }
}

// Handles only the data requests that ZNPNewStream marked as file-only. The browser passes a null
// name when it could not produce the file.
void ZNPStreamAsFile(CZWebBrowserNPBase* pPlayer, NPStream* pStream, const char* szFileName) {
  if (!pPlayer || !pStream || !szFileName || IsVersionFile(pStream)) return;
  CZDownloaderZWS_NP* pDownloader = DownloaderOf(pPlayer, pStream->notifyData);
  if (!pDownloader || !pDownloader->IsLive() || !pDownloader->GetRequest() ||
      !pDownloader->GetRequest()->IsData())
    return;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  CZFileSpec file;
  file.SetPath(szFileName);
  pPlayer->OnDataDownloaded(pDownloader->GetRequest(), file);
}

NPError ZNPDestroyStream(CZWebBrowserNPBase* pPlayer, NPStream* pStream, NPReason nReason) {
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pStream) return NPERR_INVALID_PARAM;
  // Clearing pdata after the delete means a late write finds no checker and returns -1.
  if (IsVersionFile(pStream)) {
    delete static_cast<CZUpgradeChecker_NP*>(pStream->pdata);
    pStream->pdata = nullptr;
    return NPERR_NO_ERROR;
  }
  // Requested streams are finished in ZNPURLNotify, so ending them here as well would report them
  // too early.
  if (pPlayer->IsReady()) return NPERR_NO_ERROR;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  // The end of the element's own stream, whatever its outcome.
  if (CZDownloaderZWS_NP* pDownloader = DownloaderOf(pPlayer, pStream->notifyData)) {
    // The request is reached through the downloader, so the report must come before the delete.
    pPlayer->OnDownloadFinished(pDownloader->GetRequest(), ZNPStateFromReason(nReason));
    pPlayer->DeleteDownloader(pDownloader);
  }
  pStream->notifyData = nullptr;
  pPlayer->SetReady();
  return NPERR_NO_ERROR;
}

void ZNPURLNotify(CZWebBrowserNPBase* pPlayer, const char*, NPReason nReason, void* pNotifyData) {
  if (!pPlayer) return;
  CZDownloaderZWS_NP* pDownloader = DownloaderOf(pPlayer, pNotifyData);
  if (!pDownloader) return;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  CZDownloadRequest* pRequest = pDownloader->GetRequest();
  // Failed is the default: a non-data download whose own status is not yet completed, failed or
  // cancelled counts as failed, whatever reason the browser gave.
  int32_t nState = CZDownloadRequest::kStateFailed;
  if (pRequest && pRequest->IsData()) {
    nState = ZNPStateFromReason(nReason);
  } else {
    const int32_t nStatus = pDownloader->GetStatus();
    if (nStatus == CZDownloaderZWS::kStatusCompleted || nStatus == CZDownloaderZWS::kStatusFailed ||
        nStatus == CZDownloaderZWS::kStatusCancelled)
      nState = nStatus;
  }
  if (pRequest) pPlayer->OnDownloadFinished(pRequest, nState);
  pPlayer->DeleteDownloader(pDownloader);
}
