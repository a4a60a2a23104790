// A file specifier: names a file by its path.
#pragma once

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
  void SetPath(const char* szPath) { m_Path.AssignText(szPath); }
  bool IsValid() const { return !m_Path.IsEmpty(); }
  // The extension after the last "." of the file name; "" when none.
  const char* GetExtension() const;
  // The last path component; "" when none.
  const char* GetFileName() const;
  // Deletes the file; true on success.
  bool Delete() const;

 private:
  CZString m_Path;
};
