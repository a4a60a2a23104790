// The receiver of the player version file: it fills the upgrade checker's 16-byte
// version buffer from the browser's writes.
#pragma once

#include <cstdint>

#include "CZUpgradeChecker.h"

class IZWebBrowser;

// A stream is the version file exactly when its URL is the build's version-file URL;
// a build without an upgrade host has none, and then no stream is.
bool ZNPIsVersionFileURL(const char* szURL);

class CZUpgradeChecker_NP : public CZUpgradeChecker {
 public:
  // Bound to its player with asking off (flag 0).
  explicit CZUpgradeChecker_NP(IZWebBrowser* pPlayer) { Init(pPlayer, 0); }

  int ReceiveData(int32_t nLength, const void* pBytes, int32_t* pnConsumed) override;
  // One browser write: what the checker takes (the version is compared once 16 bytes
  // are held); from then on the rest of the file is taken and dropped, so that the
  // browser is not left offering it. The bytes taken, or -1 on an error.
  int32_t OnStreamWrite(int32_t nLength, const void* pBytes);

  int32_t GetNeededCount() const { return kBufferSize - GetBytesHeld(); }
};
