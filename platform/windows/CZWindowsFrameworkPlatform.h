// The framework's platform pieces on Windows: the engine's global lock on a
// critical section (it guards the framework lists and the shared sound devices),
// every system version qualifies for parallel work, the platform token stands for
// the framework's GDI+ start-up, a
// sound object is the key window's DirectSound device, and each framework's mouse state gets a cursor
// loaded from the library's own resources.
#pragma once

#include <windows.h>

#include "CZCriticalSection.h"
#include "IZFrameworkPlatform.h"

class CZWindowsFrameworkPlatform : public IZFrameworkPlatform {
 public:
  // The cursors come from that module (the one holding this library when null).
  explicit CZWindowsFrameworkPlatform(HMODULE hModule = nullptr);

  void EnterGlobalLock() override { m_GlobalLock.Enter(); }
  void LeaveGlobalLock() override { m_GlobalLock.Leave(); }
  bool IsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) override;
  void AcquirePlatformToken(int32_t* pToken) override;
  void ReleasePlatformToken(int32_t nToken) override;
  int OpenSoundObject(int32_t nKey, IZSoundObject** ppObject) override;
  void CloseSoundObject(IZSoundObject* pObject) override;
  IZPlatformCursor* CreatePlatformCursor() override;

  HMODULE GetModule() const { return m_hModule; }

 private:
  CZCriticalSection m_GlobalLock;
  HMODULE m_hModule;
};
