// The downloader of one browser stream: the engine's progressive parser fed from the
// memory chunks the browser writes, reporting its progress to the player. It may hold
// the request reference taken for the browser's notification, dropped when the request
// finishes (or with the downloader).
#pragma once

#include <cstdint>

#include "CZDownloaderZWS.h"
#include "ZNPAPI.h"

class CZDownloaderZWS_NP : public CZDownloaderZWS {
 public:
  CZDownloaderZWS_NP() = default;
  ~CZDownloaderZWS_NP() override;

  int FetchBytes(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) override;
  void Cancel(bool bForgetOwner) override;
  // The owner's progress, once the expected total is known and not below the bytes received.
  void ReportProgress();

  // The reference the browser's notification holds on the request.
  void TakeNotifyReference();
  void DropNotifyReference();
  bool HoldsNotifyReference() const { return m_pNotifyRequest != nullptr; }

  // Live: neither failed nor cancelled.
  bool IsLive() const { return GetStatus() != kStatusFailed && GetStatus() != kStatusCancelled; }

 private:
  CZDownloadRequest* m_pNotifyRequest = nullptr;
};

// The request state a browser's end reason gives: done 3, user break 5, anything else 4.
int32_t ZNPStateFromReason(NPReason nReason);
