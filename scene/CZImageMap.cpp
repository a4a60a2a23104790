#include "CZImageMap.h"

#include <cstring>

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZResult.h"

namespace {
// What follows the last '/', ':' or '\\'.
const char* FileNamePart(const char* szPath) {
  const char* pStart = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') pStart = p + 1;
  return pStart;
}
}  // namespace

void CZImageMap::SetName(const char* szName) {
  if (!szName) szName = "";
  if (std::strcmp(m_Name.GetText(), szName) == 0) return;
  m_Name.AssignText(szName);
  BumpChangeCounter();
}

int CZImageMap::WriteData(CZOStream& stream) {
  int nResult = CZDataMap::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteCString(m_Name.GetText());
}

int CZImageMap::ReadData(CZIStream& stream) {
  int nResult = CZDataMap::ReadData(stream);
  if (nResult < 0) return nResult;
  // Older streams carry the name only when they name their sources.
  if (stream.IsVersionOlderThan(1, 5, 116) && stream.GetStreamMode() != 1) return kZOk;
  const char* szName = nullptr;
  if ((nResult = stream.ReadCString(&szName)) < 0) return nResult;
  SetName(FileNamePart(szName ? szName : ""));
  return kZOk;
}
