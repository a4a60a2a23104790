// How the framework binds an entity it has just created.
#pragma once

#include <cstdint>

class IZUniverseMgr;

class IZEntityInit {
 public:
  virtual void SetUniverseMgr(IZUniverseMgr* pUniverseMgr) = 0;
  virtual void SetWorldIndex(int32_t nWorldIndex) = 0;
  // No effect when the text is the current name; null empties the name.
  virtual void SetName(const char* szName) = 0;

 protected:
  ~IZEntityInit() {}
};
