// Base of shared objects: deletes itself when the last holder releases it.
#pragma once

#include <cstdint>

class CZRefCounted {
 public:
  CZRefCounted() : m_nRefCount(0) {}
  CZRefCounted(const CZRefCounted&) = delete;
  CZRefCounted& operator=(const CZRefCounted&) = delete;

  void AddRef() { ++m_nRefCount; }
  // Returns the remaining count; at 0 (or when already 0) runs OnFinalRelease,
  // deletes the object and returns 0.
  int32_t Release();
  int32_t GetRefCount() const { return m_nRefCount; }

 protected:
  virtual void OnFinalRelease() {}
  virtual ~CZRefCounted() {}

 private:
  int32_t m_nRefCount;
};
