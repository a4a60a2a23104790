// The operating-system pieces the framework needs: the engine's global lock,
// the system-version test, the platform token kept from Init to Teardown, and
// the per-window sound object. The platform layer installs its implementation
// at start-up; before that the lock does nothing, no system version qualifies,
// the token is 0 and a sound object opens without holding anything.
#pragma once

#include <cstdint>

// What a platform opens for one window's shared sound device.
class IZSoundObject {
 public:
  virtual ~IZSoundObject() {}
};

class IZPlatformCursor;

class IZFrameworkPlatform {
 public:
  virtual ~IZFrameworkPlatform() {}
  virtual void EnterGlobalLock() = 0;
  virtual void LeaveGlobalLock() = 0;
  virtual bool IsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch) = 0;
  virtual void AcquirePlatformToken(int32_t* pToken) = 0;
  virtual void ReleasePlatformToken(int32_t nToken) = 0;
  // 7 with the object (which may be null where the platform keeps nothing),
  // negative when the window's sound object cannot be opened.
  virtual int OpenSoundObject(int32_t nKey, IZSoundObject** ppObject) = 0;
  virtual void CloseSoundObject(IZSoundObject* pObject) = 0;
  // The cursor of a new framework's mouse state; null where the platform shows none.
  virtual IZPlatformCursor* CreatePlatformCursor() { return nullptr; }
};

// Installs the platform's implementation (null uninstalls); returns the previous one.
IZFrameworkPlatform* ZSetFrameworkPlatform(IZFrameworkPlatform* pPlatform);
IZFrameworkPlatform* ZGetFrameworkPlatform();

void ZEnterGlobalLock();
void ZLeaveGlobalLock();
bool ZIsSystemVersionAtLeast(int nMajor, int nMinor, int nPatch);
void ZAcquirePlatformToken(int32_t* pToken);
void ZReleasePlatformToken(int32_t nToken);
int ZOpenSoundObject(int32_t nKey, IZSoundObject** ppObject);
void ZCloseSoundObject(IZSoundObject* pObject);
IZPlatformCursor* ZCreatePlatformCursor();

// Holds the global lock for one scope.
class CZGlobalLockGuard {
 public:
  CZGlobalLockGuard() { ZEnterGlobalLock(); }
  ~CZGlobalLockGuard() { ZLeaveGlobalLock(); }
  CZGlobalLockGuard(const CZGlobalLockGuard&) = delete;
  CZGlobalLockGuard& operator=(const CZGlobalLockGuard&) = delete;
};
