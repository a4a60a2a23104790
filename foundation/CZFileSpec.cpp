#include "CZFileSpec.h"

#include <cstring>

#include "ZPlatformServices.h"

void CZFileSpec::Assign(const CZFileSpec& other, bool bParent) {
  if (&other == this && !bParent) return;
  CZString path(other.m_Path);
  if (bParent) {
    // The parent directory: everything before the last separator.
    const char* szPath = path.GetText();
    int32_t nCut = -1;
    for (int32_t i = path.GetLength() - 1; i >= 0; --i) {
      if (szPath[i] == '/' || szPath[i] == '\\') {
        nCut = i;
        break;
      }
    }
    if (nCut < 0)
      path.Empty();
    else
      path.AssignAtMost(CZString(path).GetText(), nCut == 0 ? 1 : nCut);
  }
  m_Path = path;
}

const char* CZFileSpec::GetFileName() const {
  const char* szPath = m_Path.GetText();
  const char* szName = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == '\\') szName = p + 1;
  return szName;
}

const char* CZFileSpec::GetExtension() const {
  const char* szName = GetFileName();
  const char* szDot = std::strrchr(szName, '.');
  return szDot ? szDot + 1 : szName + std::strlen(szName);
}

bool CZFileSpec::Delete() const {
  IZPlatformServices* pServices = ZGetPlatformServices();
  return IsValid() && pServices && pServices->RemoveFile(GetPath());
}
