// The one global manager that creates and frees every framework of the process
// and shares platform sound devices between frameworks that play into the same
// window. Its lists are touched only inside the engine's global lock.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "IZFrameworkMgr.h"

class CZFramework;
class CZSoundDevice;

class CZFrameworkMgr : public IZFrameworkMgr {
 public:
  // Stores itself as the process's manager; the destructor clears it.
  CZFrameworkMgr();
  ~CZFrameworkMgr() override;
  CZFrameworkMgr(const CZFrameworkMgr&) = delete;
  CZFrameworkMgr& operator=(const CZFrameworkMgr&) = delete;

  void SuspendAll() override;
  void ResumeAll() override;
  SZPixelFormatSettings* GetPixelFormatSettings() override { return &m_PixelFormatSettings; }

  // The caller then calls CZFramework::Init. No sound device is attached in
  // on-demand mode or for key 0.
  CZFramework* CreateFramework(bool bHostMode, bool bOnDemand, int32_t nSoundKey);
  // Unlists the framework, releases its sound device, tears it down when the
  // caller has not, and frees it, whatever its mode.
  void FreeFramework(CZFramework* pFramework);
  // Null when the window's sound object cannot be opened.
  CZSoundDevice* AcquireSoundDevice(int32_t nKey);
  void ReleaseSoundDevice(CZSoundDevice* pDevice);
  bool HasHostFrameworks() const;

  int GetHostFrameworkCount() const { return m_HostFrameworks.GetCount(); }
  int GetPlayerFrameworkCount() const { return m_PlayerFrameworks.GetCount(); }
  int GetSoundDeviceCount() const { return m_SoundDevices.GetCount(); }

 private:
  CZPtrArray<CZFramework> m_HostFrameworks;
  CZPtrArray<CZFramework> m_PlayerFrameworks;
  CZPtrArray<CZSoundDevice> m_SoundDevices;  // owned
  SZPixelFormatSettings m_PixelFormatSettings;
};

// The process's manager seen as itself, or null before it exists.
CZFrameworkMgr* ZGetFrameworkMgrObject();
