/*
 * Routes each free platform function to the one installed IZFrameworkPlatform and supplies a fixed
 * fallback while none is installed. The pointer is a plain global, neither owned nor synchronized
 * here, so swap it only between matching enter/leave, acquire/release and open/close pairs.
 */
#include "IZFrameworkPlatform.h"

#include "ZResult.h"

namespace {
IZFrameworkPlatform* g_pFrameworkPlatform = nullptr;
}  // namespace

IZFrameworkPlatform* ZSetFrameworkPlatform(IZFrameworkPlatform* pPlatform) {
  IZFrameworkPlatform* pOld = g_pFrameworkPlatform;
  g_pFrameworkPlatform = pPlatform;
  return pOld;
}

IZFrameworkPlatform* ZGetFrameworkPlatform() {
  return g_pFrameworkPlatform;
}

void ZEnterGlobalLock() {
  if (g_pFrameworkPlatform) g_pFrameworkPlatform->EnterGlobalLock();
}

void ZLeaveGlobalLock() {
  if (g_pFrameworkPlatform) g_pFrameworkPlatform->LeaveGlobalLock();
}

bool ZIsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) {
  return g_pFrameworkPlatform && g_pFrameworkPlatform->IsSystemVersionAtLeast(nMajor, nMinor, nPatch);
}

void ZAcquirePlatformToken(int32_t* pToken) {
  *pToken = 0;
  if (g_pFrameworkPlatform) g_pFrameworkPlatform->AcquirePlatformToken(pToken);
}

void ZReleasePlatformToken(int32_t nToken) {
  if (g_pFrameworkPlatform) g_pFrameworkPlatform->ReleasePlatformToken(nToken);
}

int ZOpenSoundObject(int32_t nKey, IZSoundObject** ppObject) {
  *ppObject = nullptr;
  // With no platform the open still succeeds with a null object, so a good result alone does not
  // prove that there is an object to use.
  return g_pFrameworkPlatform ? g_pFrameworkPlatform->OpenSoundObject(nKey, ppObject) : kZOk;
}

void ZCloseSoundObject(IZSoundObject* pObject) {
  if (g_pFrameworkPlatform) {
    g_pFrameworkPlatform->CloseSoundObject(pObject);
  } else {
    // Deleting null does nothing, so the null object of a platform-less open may come back here.
    delete pObject;
  }
}

IZPlatformCursor* ZCreatePlatformCursor() {
  return g_pFrameworkPlatform ? g_pFrameworkPlatform->CreatePlatformCursor() : nullptr;
}
