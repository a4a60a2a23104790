// The upgrade-check settings in the plug-in's preferences domain: "AutoUpdate" (a
// one-byte number, 1 agreed, 0 refused, missing until asked) and "LastUpdated" (a
// 32-bit number of seconds of the Mac OS clock, missing counts as 0).
#pragma once

#include "CZUpgradeChecker.h"

class CZMacUpgradeSettings : public IZUpgradeSettings {
 public:
  static constexpr const char* kDomain = "com.quarvel.viewer.plugin";
  static constexpr const char* kEnabledKey = "AutoUpdate";
  static constexpr const char* kTimeKey = "LastUpdated";

  explicit CZMacUpgradeSettings(const char* szDomain = kDomain) : m_szDomain(szDomain) {}

  // 7 with the value, 0 when it is missing, -1 when it is not a number or cannot be read.
  int ReadEnabled(bool* pbEnabled) override;
  int WriteEnabled(bool bEnabled) override;
  int ReadLastCheck(int64_t* pnSeconds) override;
  int WriteLastCheck(int64_t nSeconds) override;
  // GetDateTime.
  int64_t GetTimeNow() override;

 private:
  int ReadNumber(const char* szKey, int32_t* pValue);
  int WriteNumber(const char* szKey, int32_t nValue, bool bByte);

  const char* m_szDomain;
};
