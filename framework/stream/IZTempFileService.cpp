/*
 * Holds one plain, unowned pointer to the installed service, so the installer must keep that
 * object alive until it installs another or null; no lock guards it.
 */
#include "IZTempFileService.h"

#include "CZFileSpec.h"

namespace {
IZTempFileService* g_pTempFileService = nullptr;
}

IZTempFileService* ZSetTempFileService(IZTempFileService* pService) {
  IZTempFileService* pPrevious = g_pTempFileService;
  g_pTempFileService = pService;
  return pPrevious;
}

IZTempFileService* ZGetTempFileService() {
  return g_pTempFileService;
}

void ZCreateTempFile(CZFileSpec* pSpec, const char* szPrefix) {
  if (!pSpec) return;
  pSpec->Clear();
  if (g_pTempFileService) g_pTempFileService->CreateTempFile(pSpec, szPrefix);
}
