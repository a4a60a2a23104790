/*
 * Feeds the engine's parser from the chunks a browser stream delivers and passes progress on to
 * the owner. It can also hold one extra reference on its request for the browser's notification,
 * taken and dropped as a pair.
 */
#include "CZDownloaderZWS_NP.h"

#include "CZDownloadRequest.h"
#include "IZWebBrowser.h"

CZDownloaderZWS_NP::~CZDownloaderZWS_NP() {
  DropNotifyReference();
}

int CZDownloaderZWS_NP::FetchBytes(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) {
  // The browser writes every stream this layer reads in memory chunks.
  return FetchFromMemory(nAvailable, pData, nConsumed);
}

void CZDownloaderZWS_NP::Cancel(bool bForgetOwner) {
  CZDownloaderZWS::Cancel(bForgetOwner);
}

void CZDownloaderZWS_NP::ReportProgress() {
  IZWebBrowser* pOwner = GetOwner();
  // Nothing is reported without an owner or a request, nor before the first byte has arrived.
  if (!pOwner || !GetRequest() || GetBytesReceived() == 0) return;
  float fFraction = 0.0f;
  if (GetProgress(&fFraction)) pOwner->OnDownloadProgress(GetRequest(), fFraction);
}

void CZDownloaderZWS_NP::TakeNotifyReference() {
  // At most one reference is held, so a repeated call adds none and a single drop balances it.
  if (m_pNotifyRequest || !GetRequest()) return;
  m_pNotifyRequest = GetRequest();
  m_pNotifyRequest->AddRef();
}

void CZDownloaderZWS_NP::DropNotifyReference() {
  CZDownloadRequest* pRequest = m_pNotifyRequest;
  // The member is cleared before Release, which may delete the request; a second drop, such as the
  // destructor's, then finds nothing to release.
  m_pNotifyRequest = nullptr;
  if (pRequest) pRequest->Release();
}

int32_t ZNPStateFromReason(NPReason nReason) {
  switch (nReason) {
    case NPRES_DONE:
      return CZDownloadRequest::kStateCompleted;
    case NPRES_USER_BREAK:
      return CZDownloadRequest::kStateCancelled;
    // Network errors and any reason not known here count as failures.
    default:
      return CZDownloadRequest::kStateFailed;
  }
}
