// The receiver of the player version file: it keeps the file's first 16 bytes for the
// upgrade check of its player.
#pragma once

#include <cstdint>

class CZWebBrowserNPBase;

// The version file on the maker's web site; a stream is the version file exactly when
// its URL is this text.
extern const char* const kZNPVersionFileURL;
bool ZNPIsVersionFileURL(const char* szURL);

class CZUpgradeChecker_NP {
 public:
  static constexpr uint32_t kVersionBytes = 16;

  explicit CZUpgradeChecker_NP(CZWebBrowserNPBase* pPlayer) : m_pPlayer(pPlayer) {}
  virtual ~CZUpgradeChecker_NP() = default;

  // Copies at most 16 minus the bytes held; 7 once 16 are held, else 0.
  int ReceiveData(uint32_t nLength, const uint8_t* pBytes, uint32_t& nConsumed);
  // One browser write: what ReceiveData takes; once the 16 bytes are held the rest of
  // the file is taken and dropped, so that the browser is not left offering it.
  int OnDataArrived(uint32_t nLength, const uint8_t* pBytes, uint32_t& nConsumed);

  uint32_t GetHeldCount() const { return m_nHeld; }
  uint32_t GetNeededCount() const { return kVersionBytes - m_nHeld; }
  const uint8_t* GetVersionBytes() const { return m_Version; }
  CZWebBrowserNPBase* GetPlayer() const { return m_pPlayer; }

 private:
  CZWebBrowserNPBase* m_pPlayer;  // not owned
  uint8_t m_Version[kVersionBytes] = {};
  uint32_t m_nHeld = 0;
};
