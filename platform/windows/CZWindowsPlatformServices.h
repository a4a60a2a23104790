// The platform services on Windows: alerts are message boxes, time comes from the
// performance counter and the tick count, the date from the local clock.
#pragma once

#include <string>

#include "ZPlatformServices.h"

class CZWindowsPlatformServices : public IZPlatformServices {
 public:
  CZWindowsPlatformServices();
  // MessageBoxA with no owner window, always on top and modal to the task.
  int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) override;
  void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) override;
  double GetTimeNowSeconds() override;
  bool RemoveFile(const char* szPath) override;
  bool GetLocalDate(SZLocalDate* pOut) override;
  // Nothing: large pages must be asked for when the block is allocated, and need
  // a privilege ("lock pages in memory") that a browser's process does not hold.
  void AdviseRandomAccess(void* pBlock, size_t nSize) override;
  // Only files on disk: a pipe or a device named by a stream is refused.
  std::FILE* OpenFileForReading(const char* szPath) override;

 private:
  int64_t m_nStartCount;
  double m_fCountsPerSecond;
};

// The text a message box shows: every "&&" (message and informative text) becomes
// an empty line between the two.
std::string ZMessageBoxText(const char* szText);
// The style MessageBoxA is given: always on top, and modal to the task unless the
// caller chose another modality.
uint32_t ZMessageBoxStyle(uint32_t nStyle);
