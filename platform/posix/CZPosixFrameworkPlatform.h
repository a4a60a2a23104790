// The framework's platform pieces on a POSIX machine: a recursive global lock,
// every system version qualifies for parallel work, the token is 0, and a sound
// object that holds nothing (there is no audio device here) but counts what is
// opened and closed; tests can make opening fail.
#pragma once

#include <mutex>

#include "IZFrameworkPlatform.h"

class CZPosixFrameworkPlatform : public IZFrameworkPlatform {
 public:
  void EnterGlobalLock() override { m_Lock.lock(); }
  void LeaveGlobalLock() override { m_Lock.unlock(); }
  bool IsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) override;
  void AcquirePlatformToken(int32_t* pToken) override;
  void ReleasePlatformToken(int32_t nToken) override;
  int OpenSoundObject(int32_t nKey, IZSoundObject** ppObject) override;
  void CloseSoundObject(IZSoundObject* pObject) override;

  void SetSoundOpenFails(bool bFail) { m_bSoundOpenFails = bFail; }
  int GetSoundOpenCount() const { return m_nSoundOpens; }
  int GetSoundCloseCount() const { return m_nSoundCloses; }
  int GetOpenSoundObjectCount() const { return m_nSoundOpens - m_nSoundCloses; }
  int GetTokenBalance() const { return m_nTokensOut; }

 private:
  std::recursive_mutex m_Lock;
  bool m_bSoundOpenFails = false;
  int m_nSoundOpens = 0;
  int m_nSoundCloses = 0;
  int m_nTokensOut = 0;
};

// Installs the one process-wide instance (at plug-in start-up) and returns it.
CZPosixFrameworkPlatform* ZStartFrameworkPlatform();
