// The upgrade-check settings in the registry of the current user: the key
// "Software\Tessaline\QOVAPlayer" with "AutoUpgrade" (REG_BINARY, 1 byte, 1 when
// the user agreed to periodic checks) and "Time" (REG_BINARY, 8 bytes, seconds
// since 1 January 1970 UTC of the last check).
//
// A missing maker or player key is a first run (no answer yet). A value of the
// wrong type or size disables the check: "AutoUpgrade" then reads as not agreed,
// "Time" as failed.
#pragma once

#include <string>

#include "CZUpgradeChecker.h"

class CZRegistryUpgradeSettings : public IZUpgradeSettings {
 public:
  static constexpr const char* kMakerKey = "Tessaline";
  static constexpr const char* kPlayerKey = "QOVAPlayer";
  static constexpr const char* kEnabledValue = "AutoUpgrade";
  static constexpr const char* kTimeValue = "Time";

  // Tests name a player key of their own below the maker key.
  explicit CZRegistryUpgradeSettings(const char* szPlayerKey = kPlayerKey);

  int ReadEnabled(bool* pbEnabled) override;
  int WriteEnabled(bool bEnabled) override;
  int ReadLastCheck(int64_t* pnSeconds) override;
  int WriteLastCheck(int64_t nSeconds) override;
  // Seconds since 1970 (UTC) from the system clock.
  int64_t GetTimeNow() override;

  // "Software\Tessaline\<player key>"
  const std::string& GetKeyPath() const { return m_KeyPath; }

 private:
  int WriteBinary(const char* szName, const void* pBytes, unsigned long nSize);

  std::string m_PlayerKey;
  std::string m_KeyPath;
};
