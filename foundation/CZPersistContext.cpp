/*
 * Keeps two format versions and answers version gates against the one currently selected. The
 * three public tests share one three-way comparison, which reads the version through GetVersion,
 * so switching the selection changes the answer of every gate at once. The revision is stored but
 * takes no part.
 */
#include "CZPersistContext.h"

// With every part at -1, an unset version counts as older than any gate of non-negative numbers,
// even 0.0.0.
CZPersistContext::CZPersistContext()
    : m_Version1{-1, -1, -1, -1},
      m_Version2{-1, -1, -1, -1},
      m_nStreamMode(0),
      m_nOptionFlags(0),
      m_bBlocksEnabled(false),
      m_bIFlag(false),
      m_bUseFirstVersion(false),
      m_nHeadCheckValue(0),
      m_nTailCheckValue(0) {}

void CZPersistContext::SetVersion(int16_t nMajor, int16_t nMinor, int16_t nBuild, int16_t nRevision) {
  m_Version2 = SZStreamVersion{nMajor, nMinor, nBuild, nRevision};
}

void CZPersistContext::SetFirstVersion(int16_t nMajor, int16_t nMinor, int16_t nBuild, int16_t nRevision) {
  m_Version1 = SZStreamVersion{nMajor, nMinor, nBuild, nRevision};
}

int CZPersistContext::CompareVersion(int nMajor, int nMinor, int nBuild) const {
  const SZStreamVersion& v = GetVersion();
  // The first differing part decides: 2.1.9 against 2.3.0 returns -1 at the minor number, and the
  // build is not looked at.
  if (v.m_nMajor != nMajor) return v.m_nMajor < nMajor ? -1 : 1;
  if (v.m_nMinor != nMinor) return v.m_nMinor < nMinor ? -1 : 1;
  if (v.m_nBuild != nBuild) return v.m_nBuild < nBuild ? -1 : 1;
  return 0;
}

bool CZPersistContext::IsVersionNewerThan(int nMajor, int nMinor, int nBuild) const {
  return CompareVersion(nMajor, nMinor, nBuild) > 0;
}

bool CZPersistContext::IsVersionOlderThan(int nMajor, int nMinor, int nBuild) const {
  return CompareVersion(nMajor, nMinor, nBuild) < 0;
}

bool CZPersistContext::IsVersionAtMost(int nMajor, int nMinor, int nBuild) const {
  return CompareVersion(nMajor, nMinor, nBuild) <= 0;
}
