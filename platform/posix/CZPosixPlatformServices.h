// The platform services on a POSIX machine: alerts go to standard error and
// answer their default button; time comes from the monotonic clock.
#pragma once

#include "ZPlatformServices.h"

class CZPosixPlatformServices : public IZPlatformServices {
 public:
  CZPosixPlatformServices();
  int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) override;
  void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) override;
  double GetTimeNowSeconds() override;
  bool RemoveFile(const char* szPath) override;
  bool GetLocalDate(SZLocalDate* pOut) override;
  // Transparent huge pages for the whole 2 MB pages inside the block, where
  // the kernel offers them.
  void AdviseRandomAccess(void* pBlock, size_t nSize) override;
  // Opened without blocking (a pipe or device never holds the caller), then kept
  // only when it is a regular file.
  std::FILE* OpenFileForReading(const char* szPath) override;
  // The real path of the file, links resolved, has the real path of the named
  // folder as its parent.
  bool IsFileInItsFolder(const char* szPath) override;

 private:
  double m_fStartSeconds;
};

// The message-box code of the default button of a style (1 for a plain OK).
int ZDefaultAlertAnswer(uint32_t nStyle);

// Plug-in start-up: installs the platform services (alerts, time, files, and the
// framework's lock, system test, token and sound objects, the font lookup) and the
// out-of-memory handler.
// Answers 0, as the start-up entry of the plug-in layers does.
int ZStartServices();
