// The platform services on the Mac: alerts are the system's standard alerts, time
// comes from the microsecond clock, files are removed through the File Manager and
// path texts become file URLs' POSIX paths.
#pragma once

#include "ZPlatformServices.h"

class CZMacPlatformServices : public IZPlatformServices {
 public:
  // The cursor goes back to the arrow; the text's first "&&" parts the message from
  // the informative text; the icon bits of the style choose the alert's kind; the
  // alert has "OK" and "Cancel" and runs modally. OK and Cancel styles answer 1 or
  // 2, Yes and No styles 6 or 7, every other style 1. The title is not shown.
  int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) override;
  void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) override;
  double GetTimeNowSeconds() override;
  bool RemoveFile(const char* szPath) override;
  // A path text is read as Windows Latin-1 and taken as a POSIX path, or as an HFS
  // path when only that form names a file; the specifier keeps its URL's POSIX path.
  bool ConvertFilePath(const char* szText, CZString* pPath) override;
};

// The alert kind of a message-box style: stop, caution, note or plain.
int16_t ZMacAlertTypeOf(uint32_t nStyle);
// The microsecond clock in milliseconds (32 bits) and in seconds.
uint32_t ZMilliseconds();
double ZMacTimeNowSeconds();
