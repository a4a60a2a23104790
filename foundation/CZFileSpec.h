// A file specifier: names a file by its path.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CZString.h"

class CZFileSpec {
 public:
  CZFileSpec() {}
  ~CZFileSpec() {}

  // The path, "" when the specifier is empty.
  const char* GetPath() const { return m_Path.GetText(); }
  // A copy of another specifier, or with bParent set its parent directory.
  void Assign(const CZFileSpec& other, bool bParent = false);
  void Clear() { m_Path.AssignText(nullptr); }
  // The path text as the platform reads path texts (the installed services may
  // convert it); null or "" empties the specifier.
  void SetPath(const char* szPath);
  // A path the platform itself gave, kept as it stands.
  void SetNativePath(const char* szPath) { m_Path.AssignText(szPath); }
  bool IsValid() const { return !m_Path.IsEmpty(); }
  // The extension after the last "." of the file name; "" when none.
  const char* GetExtension() const;
  // The last path component; "" when none.
  const char* GetFileName() const;
  // Deletes the file; true on success.
  bool Delete() const;
  // The file's length in bytes; 0 when it cannot be opened.
  int64_t GetSize() const;
  // The whole file in a new buffer the caller frees with delete[]: 7, or -1 with
  // size 0 and no buffer when the file is empty, cannot be opened or reads short.
  int ReadAll(int64_t* pSize, uint8_t** ppBytes) const;
  // The file opened in the std::fopen mode; null for an empty specifier.
  std::FILE* OpenFile(const char* szMode) const;

 private:
  CZString m_Path;
};
