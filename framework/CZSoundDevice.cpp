/*
 * Opens and closes a device's platform sound object; repeated calls do nothing, and a failed open
 * leaves it closed for retrying.
 */
#include "CZSoundDevice.h"

#include "IZFrameworkPlatform.h"
#include "ZResult.h"

int CZSoundDevice::Open() {
  if (m_bOpen) return kZOk;
  int nResult = ZOpenSoundObject(m_nKey, &m_pSoundObject);
  if (nResult < 0) {
    m_pSoundObject = nullptr;
    return nResult;
  }
  m_bOpen = true;
  return nResult;
}

void CZSoundDevice::Close() {
  if (!m_bOpen) return;
  ZCloseSoundObject(m_pSoundObject);
  m_pSoundObject = nullptr;
  m_bOpen = false;
}
