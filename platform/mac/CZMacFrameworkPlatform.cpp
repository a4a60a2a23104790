/*
 * Answers the framework's platform queries, chiefly by comparing the Gestalt system version with a
 * requested one.
 */
#include "CZMacFrameworkPlatform.h"

#include "CZMacCursor.h"
#include "ZMacFrameworks.h"

bool ZMacIsSystemVersionAtLeast(int nMajor, int nMinor, int nRevision) {
  if (nMajor < 10) return false;
  SInt32 nVersion = 0;
  if (Gestalt(kZGestaltSystemVersion, &nVersion) != noErr) return false;
  // The major version is the decimal digits above the low byte, four bits each.
  int nSystemMajor = 0;
  // Shifts 12 and 8 pick the two major digits: 0x1068 gives 1, then 0, so 10.
  for (int nShift = 12; nShift >= 8; nShift -= 4) {
    int nDigit = (nVersion >> nShift) & 0xF;
    if (nDigit > 9) nDigit = 9;
    nSystemMajor = nSystemMajor * 10 + nDigit;
  }
  // The version word has a single digit for each of these, so separate queries supply values above
  // 9.
  SInt32 nSystemMinor = 0, nSystemRevision = 0;
  if (Gestalt(kZGestaltSystemVersionMinor, &nSystemMinor) != noErr) return false;
  if (Gestalt(kZGestaltSystemVersionBugFix, &nSystemRevision) != noErr) return false;
  // The first differing part decides: 10.6.0 satisfies 10.5.8 because 6 exceeds 5.
  if (nSystemMajor != nMajor) return nSystemMajor > nMajor;
  if (nSystemMinor != nMinor) return nSystemMinor > nMinor;
  return nSystemRevision >= nRevision;
}

bool CZMacFrameworkPlatform::IsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) {
  return ZMacIsSystemVersionAtLeast(nMajor, nMinor, nPatch);
}

void CZMacFrameworkPlatform::AcquirePlatformToken(int32_t* pToken) {
  if (pToken) *pToken = 0;
}

int CZMacFrameworkPlatform::OpenSoundObject(int32_t, IZSoundObject** ppObject) {
  // The result is 7 although the object is null, so callers must not take 7 to mean an object
  // exists.
  if (ppObject) *ppObject = nullptr;
  return 7;
}

IZPlatformCursor* CZMacFrameworkPlatform::CreatePlatformCursor() {
  return new CZMacCursor();
}
