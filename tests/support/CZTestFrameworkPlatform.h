// The framework's platform pieces for tests, on any system: a recursive global
// lock, every system version qualifies, the token is 0, and sound objects that hold
// nothing but are counted as they are opened and closed; a test can make opening fail.
#pragma once

#include <mutex>

#include "IZFrameworkPlatform.h"
#include "ZResult.h"

class CZTestFrameworkPlatform : public IZFrameworkPlatform {
 public:
  void EnterGlobalLock() override { m_Lock.lock(); }
  void LeaveGlobalLock() override { m_Lock.unlock(); }
  bool IsSystemVersionAtLeast(int /*nMajor*/, int /*nMinor*/, int /*nPatch*/) override { return true; }
  void AcquirePlatformToken(int32_t* pToken) override {
    *pToken = 0;
    ++m_nTokensOut;
  }
  void ReleasePlatformToken(int32_t /*nToken*/) override { --m_nTokensOut; }
  int OpenSoundObject(int32_t /*nKey*/, IZSoundObject** ppObject) override {
    *ppObject = nullptr;
    if (m_bSoundOpenFails) return kZFail;
    *ppObject = new CZNullSoundObject();
    ++m_nSoundOpens;
    return kZOk;
  }
  void CloseSoundObject(IZSoundObject* pObject) override {
    if (!pObject) return;
    delete pObject;
    ++m_nSoundCloses;
  }

  void SetSoundOpenFails(bool bFail) { m_bSoundOpenFails = bFail; }
  int GetSoundOpenCount() const { return m_nSoundOpens; }
  int GetSoundCloseCount() const { return m_nSoundCloses; }
  int GetOpenSoundObjectCount() const { return m_nSoundOpens - m_nSoundCloses; }
  int GetTokenBalance() const { return m_nTokensOut; }

 private:
  class CZNullSoundObject : public IZSoundObject {};

  std::recursive_mutex m_Lock;
  bool m_bSoundOpenFails = false;
  int m_nSoundOpens = 0;
  int m_nSoundCloses = 0;
  int m_nTokensOut = 0;
};
