#include "CZWindowsFrameworkPlatform.h"

#include "CZWindowsCursor.h"
#include "ZGdiplusImage.h"
#include "ZResult.h"
#include "ZWindowsModule.h"

namespace {
class CZNullSoundObject : public IZSoundObject {};
}  // namespace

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

int CZWindowsFrameworkPlatform::OpenSoundObject(int32_t /*nKey*/, IZSoundObject** ppObject) {
  *ppObject = new CZNullSoundObject();
  return kZOk;
}

void CZWindowsFrameworkPlatform::CloseSoundObject(IZSoundObject* pObject) {
  delete pObject;
}

IZPlatformCursor* CZWindowsFrameworkPlatform::CreatePlatformCursor() {
  return new CZWindowsCursor(m_hModule);
}
