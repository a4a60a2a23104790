/*
 * Routes alerts, time, dates and file access to one installed services object, and holds the
 * global framework manager pointer. Each wrapper checks for missing services and has a fallback,
 * so calls made before installation still return. ZAlert builds a title and style, then goes
 * through ZMessageBox.
 */
#include "ZPlatformServices.h"

#include "CZString.h"
#include "IZFrameworkMgr.h"
#include "ZResult.h"

const char* const kZProductName = "Quarvel 3D Viewer";

namespace {
// Both pointers are borrowed: they are replaced here but never deleted.
IZPlatformServices* g_pPlatformServices = nullptr;
IZFrameworkMgr* g_pFrameworkMgr = nullptr;
}  // namespace

// Returns the previous services so that a caller can put them back; null uninstalls.
IZPlatformServices* ZSetPlatformServices(IZPlatformServices* pServices) {
  IZPlatformServices* pOld = g_pPlatformServices;
  g_pPlatformServices = pServices;
  return pOld;
}

IZPlatformServices* ZGetPlatformServices() {
  return g_pPlatformServices;
}

int ZMessageBox(const char* szText, const char* szTitle, uint32_t nStyle) {
  // The out-of-memory handler treats kZIDNotShown like Abort and ends the process.
  if (!szText || !*szText || !g_pPlatformServices) return kZIDNotShown;
  // Only a null title is replaced here; an empty one is passed on, whereas ZAlert replaces both.
  return g_pPlatformServices->ShowAlert(szText, szTitle ? szTitle : kZProductName, nStyle);
}

int ZAlert(int nKind, const char* szText, const char* szTitle) {
  const char* szSuffix = nullptr;
  // An unknown kind keeps this plain OK style and gets the product name without a suffix.
  uint32_t nStyle = kZMBOk;
  switch (nKind) {
    case kZAlertError:
      szSuffix = " - Error";
      nStyle = kZMBOk | kZMBIconError;
      break;
    case kZAlertInformation:
    case kZAlertNotice:
      szSuffix = " - Information";
      nStyle = kZMBOk | kZMBIconInformation;
      break;
    case kZAlertQuestion:
      szSuffix = " - Question";
      nStyle = kZMBYesNo | kZMBIconQuestion;
      break;
    default:
      break;
  }
  CZString title;
  // A caller's title is used as given; the kind's suffix is added only to the product name.
  if (szTitle && *szTitle) {
    title.AssignText(szTitle);
  } else {
    title.AssignText(kZProductName);
    if (szSuffix) title.AppendText(szSuffix);
  }
  return ZMessageBox(szText, title.GetText(), nStyle);
}

float ZTimeNowSeconds() {
  return g_pPlatformServices ? static_cast<float>(g_pPlatformServices->GetTimeNowSeconds()) : 0.0f;
}

bool ZGetLocalDate(SZLocalDate* pOut) {
  // Without services this is false and pOut is left untouched.
  return pOut && g_pPlatformServices && g_pPlatformServices->GetLocalDate(pOut);
}

void ZAdviseRandomAccess(void* pBlock, size_t nSize) {
  if (pBlock && nSize && g_pPlatformServices) g_pPlatformServices->AdviseRandomAccess(pBlock, nSize);
}

std::FILE* ZOpenFileForReading(const char* szPath) {
  if (!szPath || !*szPath) return nullptr;
  // Without services the C library opens the path, in binary mode so that bytes are not
  // translated.
  return g_pPlatformServices ? g_pPlatformServices->OpenFileForReading(szPath) : std::fopen(szPath, "rb");
}

bool ZIsFileInItsFolder(const char* szPath) {
  if (!szPath || !*szPath) return false;
  // With no services to ask, any non-empty path gives true.
  return !g_pPlatformServices || g_pPlatformServices->IsFileInItsFolder(szPath);
}

void ZSetFrameworkMgr(IZFrameworkMgr* pMgr) {
  g_pFrameworkMgr = pMgr;
}

IZFrameworkMgr* ZGetFrameworkMgr() {
  return g_pFrameworkMgr;
}
