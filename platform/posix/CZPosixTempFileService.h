// Temporary files on this machine: created with mkstemp (mode 0600, a name no
// other process can take first) in one directory, and written only when this
// service created them.
#pragma once

#include <set>
#include <string>

#include "IZTempFileService.h"

class CZPosixTempFileService : public IZTempFileService {
 public:
  // The directory is the caller's choice, never taken from the environment.
  explicit CZPosixTempFileService(const char* szDirectory = "/tmp");

  void CreateTempFile(CZFileSpec* pSpec, const char* szPrefix) override;
  CZOByteSink* OpenForWriting(const CZFileSpec& spec) override;

 private:
  std::string m_Directory;
  std::set<std::string> m_Created;
};
