// The framework's platform pieces on the Mac: everything runs on the browser's main
// thread, so the global lock does nothing; the system version comes from Gestalt;
// the token is 0, a sound object holds nothing, and each framework's mouse state
// gets a cursor from the plug-in's resource file.
#pragma once

#include "IZFrameworkPlatform.h"

class CZMacFrameworkPlatform : public IZFrameworkPlatform {
 public:
  void EnterGlobalLock() override {}
  void LeaveGlobalLock() override {}
  bool IsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) override;
  void AcquirePlatformToken(int32_t* pToken) override;
  void ReleasePlatformToken(int32_t) override {}
  int OpenSoundObject(int32_t nKey, IZSoundObject** ppObject) override;
  void CloseSoundObject(IZSoundObject*) override {}
  IZPlatformCursor* CreatePlatformCursor() override;
};

// False for a major below 10 and when a Gestalt query fails; else whether the running
// system is at least major.minor.revision.
bool ZMacIsSystemVersionAtLeast(int nMajor, int nMinor, int nRevision);
