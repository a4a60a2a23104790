/*
 * Reads and writes two numbers in a preferences domain through Core Foundation. The public methods
 * turn a flag or a time into a 32-bit number and back, while ReadNumber and WriteNumber make the
 * key and domain strings, do the access and release what they made.
 */
#include "CZMacUpgradeSettings.h"

#include "ZMacFrameworks.h"
#include "ZResult.h"

namespace {
// The caller releases the string; it is null when the text is not ASCII.
CFStringRef Text(const char* sz) {
  return CFStringCreateWithCString(kCFAllocatorDefault, sz, kCFStringEncodingASCII);
}
}  // namespace

int CZMacUpgradeSettings::ReadNumber(const char* szKey, int32_t* pValue) {
  CFStringRef key = Text(szKey);
  CFStringRef domain = Text(m_szDomain);
  int nResult = kZFail;
  if (key && domain) {
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, domain);
    if (!value) {
      nResult = 0;
    } else {
      // CFNumberGetValue converts widths, so the one-byte flag also reads into 32 bits.
      if (ZMacCFIsNumber(value) && CFNumberGetValue(value, kCFNumberSInt32Type, pValue)) nResult = kZOk;
      CFRelease(value);
    }
  }
  if (key) CFRelease(key);
  if (domain) CFRelease(domain);
  return nResult;
}

int CZMacUpgradeSettings::WriteNumber(const char* szKey, int32_t nValue, bool bByte) {
  CFStringRef key = Text(szKey);
  CFStringRef domain = Text(m_szDomain);
  const int8_t nByte = static_cast<int8_t>(nValue);
  CFNumberRef number = bByte ? CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt8Type, &nByte)
                             : CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &nValue);
  int nResult = kZFail;
  if (key && domain && number) {
    CFPreferencesSetAppValue(key, number, domain);
    // Setting the value changes just the cached preferences; the synchronize stores them, so its
    // answer decides the result.
    if (CFPreferencesAppSynchronize(domain)) nResult = kZOk;
  }
  for (CFTypeRef p : {CFTypeRef(key), CFTypeRef(domain), CFTypeRef(number)})
    if (p) CFRelease(p);
  return nResult;
}

int CZMacUpgradeSettings::ReadEnabled(bool* pbEnabled) {
  if (!pbEnabled) return kZFail;
  int32_t nValue = 0;
  const int nResult = ReadNumber(kEnabledKey, &nValue);
  // A missing or unreadable value leaves the caller's flag as it was.
  if (nResult == kZOk) *pbEnabled = nValue != 0;
  return nResult;
}

int CZMacUpgradeSettings::WriteEnabled(bool bEnabled) {
  return WriteNumber(kEnabledKey, bEnabled ? 1 : 0, true);
}

int CZMacUpgradeSettings::ReadLastCheck(int64_t* pnSeconds) {
  if (!pnSeconds) return kZFail;
  int32_t nValue = 0;
  const int nResult = ReadNumber(kTimeKey, &nValue);
  // The stored number is the clock's unsigned 32-bit count.
  if (nResult == kZOk) *pnSeconds = static_cast<int64_t>(static_cast<uint32_t>(nValue));
  return nResult;
}

int CZMacUpgradeSettings::WriteLastCheck(int64_t nSeconds) {
  // Counts past 2^31 are stored as negative numbers: 3000000000 becomes -1294967296, and
  // ReadLastCheck's unsigned cast brings 3000000000 back.
  return WriteNumber(kTimeKey, static_cast<int32_t>(static_cast<uint32_t>(nSeconds)), false);
}

int64_t CZMacUpgradeSettings::GetTimeNow() {
  unsigned long nSeconds = 0;
  GetDateTime(&nSeconds);
  return static_cast<int64_t>(static_cast<uint32_t>(nSeconds));
}
