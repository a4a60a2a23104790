/*
 * Keeps a path as text and answers questions about it or about the file it names. The name and
 * extension come from scanning the text alone, while sizes, reading and deletion go to the file
 * system on each call. Both slash and backslash count as separators.
 */
#include "CZFileSpec.h"

#include <cstring>
#include <limits>
#include <new>

#include "ZPlatformServices.h"
#include "ZResult.h"

void CZFileSpec::SetPath(const char* szPath) {
  IZPlatformServices* pServices = ZGetPlatformServices();
  // Conversion goes into a local; if it fails or no services are installed, the given text is
  // stored as it stands.
  CZString path;
  if (szPath && *szPath && pServices && pServices->ConvertFilePath(szPath, &path))
    m_Path = path;
  else
    m_Path.AssignText(szPath);
}

void CZFileSpec::Assign(const CZFileSpec& other, bool bParent) {
  // Self-assignment has work to do only when the parent is wanted; the local copy below makes that
  // case work.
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
    // "/a/b" becomes "/a", "/a" keeps its root as "/", and a bare "a" becomes empty. The temporary
    // copy keeps the source text apart from the string being overwritten.
    if (nCut < 0)
      path.Empty();
    else
      path.AssignAtMost(CZString(path).GetText(), nCut == 0 ? 1 : nCut);
  }
  m_Path = path;
}

// Points into the stored path, so it must not be used after the path changes. A trailing separator
// gives "".
const char* CZFileSpec::GetFileName() const {
  const char* szPath = m_Path.GetText();
  const char* szName = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == '\\') szName = p + 1;
  return szName;
}

const char* CZFileSpec::GetExtension() const {
  const char* szName = GetFileName();
  // Searching only the file name ignores dots in directories. "a.tar.gz" gives "gz"; with no dot
  // the result is the name's own terminator.
  const char* szDot = std::strrchr(szName, '.');
  return szDot ? szDot + 1 : szName + std::strlen(szName);
}

bool CZFileSpec::Delete() const {
  IZPlatformServices* pServices = ZGetPlatformServices();
  return IsValid() && pServices && pServices->RemoveFile(GetPath());
}

namespace {
// The length of an open file, its position back at the start; -1 when it cannot be told.
int64_t LengthOf(std::FILE* pFile) {
  if (std::fseek(pFile, 0, SEEK_END) != 0) return -1;
  const long nLength = std::ftell(pFile);
  if (nLength < 0 || std::fseek(pFile, 0, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(nLength);
}
}  // namespace

int64_t CZFileSpec::GetSize() const {
  std::FILE* pFile = IsValid() ? ZOpenFileForReading(GetPath()) : nullptr;
  if (!pFile) return 0;
  const int64_t nLength = LengthOf(pFile);
  std::fclose(pFile);
  // An empty file and a length that cannot be told both give 0.
  return nLength > 0 ? nLength : 0;
}

int CZFileSpec::ReadAll(int64_t* pSize, uint8_t** ppBytes) const {
  // Both outputs are reset before any check, so every failure path leaves them empty.
  if (pSize) *pSize = 0;
  if (ppBytes) *ppBytes = nullptr;
  if (!pSize || !ppBytes) return kZFail;
  std::FILE* pFile = IsValid() ? ZOpenFileForReading(GetPath()) : nullptr;
  if (!pFile) return kZFail;
  const int64_t nLength = LengthOf(pFile);
  uint8_t* pBytes = nullptr;
  // The limit test matters where size_t is narrower than 64 bits. A zero or unknown length leaves
  // pBytes null, which ends as a failure below.
  if (nLength > 0 && static_cast<uint64_t>(nLength) <= std::numeric_limits<size_t>::max())
    pBytes = new (std::nothrow) uint8_t[static_cast<size_t>(nLength)];
  const bool bRead =
      pBytes && std::fread(pBytes, 1, static_cast<size_t>(nLength), pFile) == static_cast<size_t>(nLength);
  std::fclose(pFile);
  if (!bRead) {
    delete[] pBytes;
    return kZFail;
  }
  *pSize = nLength;
  *ppBytes = pBytes;
  return kZOk;
}

// The caller owns the returned stream and must close it.
std::FILE* CZFileSpec::OpenFile(const char* szMode) const {
  return IsValid() && szMode ? std::fopen(GetPath(), szMode) : nullptr;
}
