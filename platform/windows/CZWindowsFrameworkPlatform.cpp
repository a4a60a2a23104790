#include "CZWindowsFrameworkPlatform.h"

#include "CZDirectSoundObject.h"
#include "CZWindowsCursor.h"
#include "ZGdiplusImage.h"
#include "ZResult.h"
#include "ZWindowsModule.h"

CZWindowsFrameworkPlatform::CZWindowsFrameworkPlatform(HMODULE hModule)
    : m_hModule(hModule ? hModule : ZGetWindowsModule()) {}

bool CZWindowsFrameworkPlatform::IsSystemVersionAtLeast(int /*nMajor*/, int /*nMinor*/, int /*nPatch*/) {
  return true;
}

// Each framework holds its own GDI+ start-up from Init to Teardown.
void CZWindowsFrameworkPlatform::AcquirePlatformToken(int32_t* pToken) {
  *pToken = ZAcquireGdiplusToken();
}

void CZWindowsFrameworkPlatform::ReleasePlatformToken(int32_t nToken) {
  ZReleaseGdiplusToken(nToken);
}

// The key is the window the sound plays through; its DirectSound object is the device.
int CZWindowsFrameworkPlatform::OpenSoundObject(int32_t nKey, IZSoundObject** ppObject) {
  *ppObject = nullptr;
  HWND hWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(nKey));
  CZDirectSoundObject* pObject = new CZDirectSoundObject();
  if (pObject->Open(hWindow) != kZOk) {
    delete pObject;
    return kZFail;
  }
  *ppObject = pObject;
  return kZOk;
}

void CZWindowsFrameworkPlatform::CloseSoundObject(IZSoundObject* pObject) {
  delete pObject;
}

IZPlatformCursor* CZWindowsFrameworkPlatform::CreatePlatformCursor() {
  return new CZWindowsCursor(m_hModule);
}
