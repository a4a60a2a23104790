#include "ZOutOfMemory.h"

#include <cstdlib>

#include "IZFrameworkMgr.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

const char* const kZOutOfMemoryText =
    "Application is running out of memory\nClose other applications and press RETRY\n"
    "ABORT will close the application.  All data will be lost.";
const char* const kZOutOfMemoryTitle = "Quarvel 3D Viewer - Error";

namespace {
// Consecutive retries of the current episode; bounded so that memory that never
// comes back cannot keep the process looping in the handler.
int g_nOutOfMemoryRetries = 0;
}  // namespace

std::new_handler ZGetNewHandler() {
  return &ZNewHandler;
}

void ZResetOutOfMemoryRetries() {
  g_nOutOfMemoryRetries = 0;
}

void ZReportOutOfMemory() {
  ZMessageBox(kZOutOfMemoryText, kZOutOfMemoryTitle, kZOutOfMemoryStyle);
}

void ZNewHandler() {
  IZFrameworkMgr* pMgr = ZGetFrameworkMgrInstance();
  if (pMgr) pMgr->SuspendAll();
  int nAnswer = ZMessageBox(kZOutOfMemoryText, kZOutOfMemoryTitle, kZOutOfMemoryStyle);
  if (nAnswer == kZIDNotShown || nAnswer == kZIDAbort) std::_Exit(EXIT_FAILURE);
  if (pMgr) pMgr->ResumeAll();
  if (nAnswer == kZIDIgnore || ++g_nOutOfMemoryRetries > kZMaxOutOfMemoryRetries) {
    g_nOutOfMemoryRetries = 0;
    throw std::bad_alloc();
  }
}
