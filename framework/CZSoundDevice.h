// A platform sound device shared by the frameworks that play into one window.
#pragma once

#include <cstdint>

class IZSoundObject;

class CZSoundDevice {
 public:
  explicit CZSoundDevice(int32_t nKey)
      : m_nKey(nKey), m_nRefCount(0), m_pSoundObject(nullptr), m_bOpen(false) {}
  ~CZSoundDevice() { Close(); }
  CZSoundDevice(const CZSoundDevice&) = delete;
  CZSoundDevice& operator=(const CZSoundDevice&) = delete;

  // 7, or negative when the platform cannot open the window's sound object.
  int Open();
  void Close();

  int32_t GetKey() const { return m_nKey; }
  int32_t GetRefCount() const { return m_nRefCount; }
  void SetRefCount(int32_t nCount) { m_nRefCount = nCount; }
  IZSoundObject* GetSoundObject() const { return m_pSoundObject; }

 private:
  int32_t m_nKey;  // the platform window the device plays through
  int32_t m_nRefCount;
  IZSoundObject* m_pSoundObject;
  bool m_bOpen;
};
