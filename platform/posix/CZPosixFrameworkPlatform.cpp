/*
 * Gives the framework stand-alone platform answers and keeps tallies of tokens and sound objects,
 * so that unbalanced calls show up in the counters.
 */
#include "CZPosixFrameworkPlatform.h"

#include "ZResult.h"

namespace {
class CZNullSoundObject : public IZSoundObject {};
}  // namespace

bool CZPosixFrameworkPlatform::IsSystemVersionAtLeast(int /*nMajor*/, int /*nMinor*/, int /*nPatch*/) {
  return true;
}

void CZPosixFrameworkPlatform::AcquirePlatformToken(int32_t* pToken) {
  *pToken = 0;
  ++m_nTokensOut;
}

void CZPosixFrameworkPlatform::ReleasePlatformToken(int32_t /*nToken*/) {
  --m_nTokensOut;
}

int CZPosixFrameworkPlatform::OpenSoundObject(int32_t /*nKey*/, IZSoundObject** ppObject) {
  *ppObject = nullptr;
  // A refused open leaves the output null and the open count unchanged.
  if (m_bSoundOpenFails) return kZFail;
  *ppObject = new CZNullSoundObject();
  ++m_nSoundOpens;
  return kZOk;
}

void CZPosixFrameworkPlatform::CloseSoundObject(IZSoundObject* pObject) {
  // Null is not counted, which keeps opens minus closes equal to the objects still alive.
  if (!pObject) return;
  delete pObject;
  ++m_nSoundCloses;
}

CZPosixFrameworkPlatform* ZStartFrameworkPlatform() {
  static CZPosixFrameworkPlatform platform;
  ZSetFrameworkPlatform(&platform);
  return &platform;
}
