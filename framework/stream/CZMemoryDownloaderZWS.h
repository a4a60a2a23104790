// A downloader fed from bytes in memory, as the command-line player and the
// tests feed it; the plug-in layers bring their own.
#pragma once

#include "CZDownloaderZWS.h"

class CZMemoryDownloaderZWS : public CZDownloaderZWS {
 public:
  int FetchBytes(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) override {
    return FetchFromMemory(nAvailable, pData, nConsumed);
  }
};
