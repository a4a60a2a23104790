#include "CZRegistryUpgradeSettings.h"

#include <windows.h>

#include <cstring>

#include "ZResult.h"

namespace {

// Opens HKEY_CURRENT_USER "Software" and the keys below it, one by one, for reading.
// 7 with the key, 0 when the maker or player key is missing, -1 when "Software"
// cannot be opened.
int OpenForReading(const std::string& playerKey, HKEY* phKey) {
  HKEY hSoftware = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &hSoftware) != ERROR_SUCCESS) return kZFail;
  HKEY hMaker = nullptr;
  LONG nResult = RegOpenKeyExA(hSoftware, CZRegistryUpgradeSettings::kMakerKey, 0, KEY_READ, &hMaker);
  RegCloseKey(hSoftware);
  if (nResult != ERROR_SUCCESS) return 0;
  nResult = RegOpenKeyExA(hMaker, playerKey.c_str(), 0, KEY_READ, phKey);
  RegCloseKey(hMaker);
  return nResult == ERROR_SUCCESS ? kZOk : 0;
}

// Reads a REG_BINARY value of exactly nSize bytes: 7, 0 for another type or size,
// -1 when the query failed.
int ReadBinary(HKEY hKey, const char* szName, void* pBytes, DWORD nSize) {
  DWORD nType = 0;
  DWORD nHeld = 0;
  if (RegQueryValueExA(hKey, szName, nullptr, &nType, nullptr, &nHeld) != ERROR_SUCCESS) return kZFail;
  if (nType != REG_BINARY || nHeld != nSize) return 0;
  if (RegQueryValueExA(hKey, szName, nullptr, &nType, static_cast<BYTE*>(pBytes), &nHeld) != ERROR_SUCCESS)
    return kZFail;
  return nType == REG_BINARY && nHeld == nSize ? kZOk : 0;
}

}  // namespace

CZRegistryUpgradeSettings::CZRegistryUpgradeSettings(const char* szPlayerKey)
    : m_PlayerKey(szPlayerKey && *szPlayerKey ? szPlayerKey : kPlayerKey),
      m_KeyPath(std::string("Software\\") + kMakerKey + "\\" + m_PlayerKey) {}

int CZRegistryUpgradeSettings::ReadEnabled(bool* pbEnabled) {
  if (!pbEnabled) return kZFail;
  *pbEnabled = false;
  HKEY hKey = nullptr;
  const int nOpen = OpenForReading(m_PlayerKey, &hKey);
  if (nOpen != kZOk) return nOpen;
  uint8_t nEnabled = 0;
  const int nRead = ReadBinary(hKey, kEnabledValue, &nEnabled, sizeof nEnabled);
  RegCloseKey(hKey);
  if (nRead < 0) return kZFail;
  *pbEnabled = nRead == kZOk && nEnabled != 0;
  return kZOk;
}

int CZRegistryUpgradeSettings::ReadLastCheck(int64_t* pnSeconds) {
  if (!pnSeconds) return kZFail;
  HKEY hKey = nullptr;
  const int nOpen = OpenForReading(m_PlayerKey, &hKey);
  if (nOpen != kZOk) return nOpen;
  uint8_t bytes[8] = {};
  const int nRead = ReadBinary(hKey, kTimeValue, bytes, sizeof bytes);
  RegCloseKey(hKey);
  // Another size is not a time the check can trust.
  if (nRead != kZOk) return kZFail;
  uint64_t nValue = 0;
  for (int i = 7; i >= 0; --i) nValue = (nValue << 8) | bytes[i];
  *pnSeconds = static_cast<int64_t>(nValue);
  return kZOk;
}

int CZRegistryUpgradeSettings::WriteBinary(const char* szName, const void* pBytes, unsigned long nSize) {
  // The maker and player keys are made on the first write.
  HKEY hKey = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, m_KeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &hKey, nullptr) != ERROR_SUCCESS)
    return kZFail;
  const LONG nResult = RegSetValueExA(hKey, szName, 0, REG_BINARY, static_cast<const BYTE*>(pBytes), nSize);
  RegCloseKey(hKey);
  return nResult == ERROR_SUCCESS ? kZOk : kZFail;
}

int CZRegistryUpgradeSettings::WriteEnabled(bool bEnabled) {
  const uint8_t nEnabled = bEnabled ? 1 : 0;
  return WriteBinary(kEnabledValue, &nEnabled, sizeof nEnabled);
}

int CZRegistryUpgradeSettings::WriteLastCheck(int64_t nSeconds) {
  uint8_t bytes[8];
  uint64_t nValue = static_cast<uint64_t>(nSeconds);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(nValue & 0xFF);
    nValue >>= 8;
  }
  return WriteBinary(kTimeValue, bytes, sizeof bytes);
}

int64_t CZRegistryUpgradeSettings::GetTimeNow() {
  // FILETIME counts 100 ns from 1601; 1970 is 11644473600 s later.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t nTicks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<int64_t>(nTicks / 10000000ULL) - 11644473600LL;
}
