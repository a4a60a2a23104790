/*
 * Serves alerts, time and file paths through Carbon and the path helpers. The time functions share
 * one microsecond counter, which runs from system startup and is not a calendar time.
 */
#include "CZMacPlatformServices.h"

#include <cstring>
#include <string>

#include "CZString.h"
#include "ZMacFrameworks.h"
#include "ZMacPaths.h"

namespace {

uint64_t MicrosecondsNow() {
  UnsignedWide now;
  Microseconds(&now);
  return (uint64_t(now.hi) << 32) | now.lo;
}

CFStringRef MakeString(const std::string& text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingWindowsLatin1);
}

}  // namespace

// The low byte picks the icon by range: 0x34 is 52 and gives the caution alert.
int16_t ZMacAlertTypeOf(uint32_t nStyle) {
  const uint32_t nIcon = nStyle & 0xFF;
  if (nIcon >= 16 && nIcon <= 31) return kAlertStopAlert;
  if (nIcon >= 32 && nIcon <= 63) return kAlertCautionAlert;
  if (nIcon >= 64 && nIcon <= 79) return kAlertNoteAlert;
  return kAlertPlainAlert;
}

int CZMacPlatformServices::ShowAlert(const char* szText, const char* /*szTitle*/, uint32_t nStyle) {
  if (!szText || !*szText) return 0;
  InitCursor();
  std::string message(szText), detail;
  // Text after the first "&&" becomes the smaller explanation: "Save failed&&Disk full" shows
  // "Save failed" above "Disk full".
  const size_t nSplit = message.find("&&");
  if (nSplit != std::string::npos) {
    detail = message.substr(nSplit + 2);
    message.erase(nSplit);
  }
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, 1);
  params.defaultText = MakeString("OK");
  params.cancelText = MakeString("Cancel");
  params.defaultButton = kAlertStdAlertOKButton;
  params.cancelButton = kAlertStdAlertCancelButton;
  CFStringRef error = MakeString(message);
  CFStringRef explanation = detail.empty() ? nullptr : MakeString(detail);
  DialogRef alert = nullptr;
  DialogItemIndex nHit = kAlertStdAlertOKButton;
  bool bShown = false;
  if (CreateStandardAlert(ZMacAlertTypeOf(nStyle), error, explanation, &params, &alert) == noErr && alert)
    bShown = RunStandardAlert(alert, nullptr, &nHit) == noErr;
  // The strings are released only after the alert has run, and on failure too; the explanation may
  // be null.
  for (CFStringRef s : {params.defaultText, params.cancelText, error, explanation})
    if (s) CFRelease(s);
  if (!bShown) return 0;
  // The low four bits choose the answer codes: 1 gives 1 or 2, 4 gives 6 or 7, and other values
  // give 1. Zero is kept for an alert that was not shown.
  switch (nStyle & 0xF) {
    case 1:
      return nHit == kAlertStdAlertOKButton ? 1 : 2;
    case 4:
      return nHit == kAlertStdAlertOKButton ? 6 : 7;
  }
  return 1;
}

uint32_t ZMilliseconds() {
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; compare times
  // by unsigned difference.
  return static_cast<uint32_t>(MicrosecondsNow() / 1000u);
}

double ZMacTimeNowSeconds() {
  return static_cast<double>(MicrosecondsNow()) / 1000000.0;
}

void CZMacPlatformServices::GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) {
  // One reading feeds both outputs so that they agree: 12345678 microseconds give 12 seconds and
  // 345 milliseconds.
  const uint64_t nNow = MicrosecondsNow();
  if (pSeconds) *pSeconds = static_cast<int32_t>(nNow / 1000000u);
  if (pMilliseconds) *pMilliseconds = static_cast<int32_t>((nNow / 1000u) % 1000u);
}

double CZMacPlatformServices::GetTimeNowSeconds() {
  return ZMacTimeNowSeconds();
}

bool CZMacPlatformServices::RemoveFile(const char* szPath) {
  return ZMacDeleteFile(szPath);
}

bool CZMacPlatformServices::ConvertFilePath(const char* szText, CZString* pPath) {
  if (!pPath) return false;
  pPath->AssignText(ZMacFilePathOfText(szText).c_str());
  return true;
}
