// Temporary files for the stream writer. Neither plug-in installs a service, so
// there no temporary file results and the writer stops before writing; the
// command-line tools and the tests install the platform's service.
#pragma once

class CZFileSpec;
class CZOByteSink;

class IZTempFileService {
 public:
  virtual ~IZTempFileService() {}
  // A new empty file that only this user may read and write, its name starting
  // with the prefix; the specifier is left empty when none can be made.
  virtual void CreateTempFile(CZFileSpec* pSpec, const char* szPrefix) = 0;
  // Writes a file this service created, from its start; null for any other file.
  virtual CZOByteSink* OpenForWriting(const CZFileSpec& spec) = 0;
};

// Installs the service (null uninstalls); returns the previous one.
IZTempFileService* ZSetTempFileService(IZTempFileService* pService);
IZTempFileService* ZGetTempFileService();
// Without a service the specifier is only cleared.
void ZCreateTempFile(CZFileSpec* pSpec, const char* szPrefix);
