// The authoring host's pointer and key hook: while active it sees every event
// before the engine; an event it handles goes no further.
#pragma once

#include <cstdint>

class CZObject;

class IZHostEventHook {
 public:
  virtual ~IZHostEventHook() {}
  virtual bool OnButton(int nButton, bool bDown, bool bDoubleClick) = 0;
  virtual bool OnKey(int32_t nKey, bool bDown) = 0;
  virtual bool OnWheel(float fDelta) = 0;
  virtual bool OnHover(CZObject* pObject, bool bEntering) = 0;
};
