/*
 * Creates, lists and frees the frameworks of the process, and hands out sound devices that are
 * shared by key and counted by reference. CreateFramework files a framework under host or player
 * and may acquire a device for it; FreeFramework undoes both before it deletes the framework. The
 * lists are changed under CZGlobalLockGuard, and that lock has to be re-entrant, because creating
 * and freeing hold it while they call the sound device methods that take it again.
 */
#include "CZFrameworkMgr.h"

#include "CZFramework.h"
#include "CZSoundDevice.h"
#include "IZFrameworkPlatform.h"

namespace {
CZFrameworkMgr* g_pFrameworkMgrObject = nullptr;
}  // namespace

CZFrameworkMgr* ZGetFrameworkMgrObject() {
  return g_pFrameworkMgrObject;
}

CZFrameworkMgr::CZFrameworkMgr() {
  g_pFrameworkMgrObject = this;
  ZSetFrameworkMgr(this);
}

CZFrameworkMgr::~CZFrameworkMgr() {
  // Both pointers are cleared only if they still name this object, so a manager constructed later
  // stays registered.
  if (g_pFrameworkMgrObject == this) g_pFrameworkMgrObject = nullptr;
  if (ZGetFrameworkMgr() == this) ZSetFrameworkMgr(nullptr);
  CZGlobalLockGuard lock;
  m_HostFrameworks.Free();
  m_PlayerFrameworks.Free();
  m_SoundDevices.DeleteAllAndFree();
}

void CZFrameworkMgr::SuspendAll() {
  CZGlobalLockGuard lock;
  for (int i = 0; i < m_HostFrameworks.GetCount(); ++i) m_HostFrameworks.GetAt(i)->SuspendTimer();
  for (int i = 0; i < m_PlayerFrameworks.GetCount(); ++i) m_PlayerFrameworks.GetAt(i)->SuspendTimer();
}

void CZFrameworkMgr::ResumeAll() {
  CZGlobalLockGuard lock;
  for (int i = 0; i < m_HostFrameworks.GetCount(); ++i) m_HostFrameworks.GetAt(i)->ResumeTimer();
  for (int i = 0; i < m_PlayerFrameworks.GetCount(); ++i) m_PlayerFrameworks.GetAt(i)->ResumeTimer();
}

CZFramework* CZFrameworkMgr::CreateFramework(bool bHostMode, bool bOnDemand, int32_t nSoundKey) {
  CZFramework* pFramework = new CZFramework(bHostMode, bOnDemand);
  CZGlobalLockGuard lock;
  if (pFramework->IsHostMode()) {
    m_HostFrameworks.Append(pFramework);
  } else {
    m_PlayerFrameworks.Append(pFramework);
  }
  // A device that fails to open arrives here as null, and the framework is still returned, just
  // without sound.
  if (!pFramework->IsOnDemand() && nSoundKey != 0) pFramework->SetSoundDevice(AcquireSoundDevice(nSoundKey));
  return pFramework;
}

void CZFrameworkMgr::FreeFramework(CZFramework* pFramework) {
  if (!pFramework) return;
  {
    // The inner block ends the lock before the teardown and the deletion below.
    CZGlobalLockGuard lock;
    CZPtrArray<CZFramework>& list = pFramework->IsHostMode() ? m_HostFrameworks : m_PlayerFrameworks;
    int i = list.Find(pFramework);
    if (i >= 0) list.RemoveAt(i);
    CZSoundDevice* pDevice = pFramework->GetSoundDevice();
    if (pDevice) {
      // The framework lets go of the device first, because the release may delete it.
      pFramework->SetSoundDevice(nullptr);
      ReleaseSoundDevice(pDevice);
    }
  }
  // An on-demand framework goes the same way: nothing of it (its timer, the
  // back pointers its members hold) may outlive the player that owned it.
  pFramework->Teardown();
  delete pFramework;
}

CZSoundDevice* CZFrameworkMgr::AcquireSoundDevice(int32_t nKey) {
  CZGlobalLockGuard lock;
  for (int i = 0; i < m_SoundDevices.GetCount(); ++i) {
    CZSoundDevice* pDevice = m_SoundDevices.GetAt(i);
    if (pDevice->GetKey() == nKey) {
      pDevice->SetRefCount(pDevice->GetRefCount() + 1);
      return pDevice;
    }
  }
  CZSoundDevice* pDevice = new CZSoundDevice(nKey);
  if (pDevice->Open() < 0) {
    delete pDevice;
    return nullptr;
  }
  pDevice->SetRefCount(1);
  m_SoundDevices.Append(pDevice);
  return pDevice;
}

void CZFrameworkMgr::ReleaseSoundDevice(CZSoundDevice* pDevice) {
  if (!pDevice) return;
  CZGlobalLockGuard lock;
  int32_t nCount = pDevice->GetRefCount();
  pDevice->SetRefCount(nCount - 1);
  // With two users the count goes from 2 to 1 and the device stays open; the release that finds 1
  // closes and deletes it.
  if (nCount != 1) return;
  int i = m_SoundDevices.Find(pDevice);
  if (i >= 0) m_SoundDevices.RemoveAt(i);
  pDevice->Close();
  delete pDevice;
}

bool CZFrameworkMgr::HasHostFrameworks() const {
  CZGlobalLockGuard lock;
  return m_HostFrameworks.GetCount() > 0;
}
