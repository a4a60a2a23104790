/*
 * Registers the script map, custom sensor and custom action with the given callback, each through
 * its own heap-allocating creator; a null callback registers nothing.
 */
#include "ZRegisterScriptClasses.h"

#include "CZCustomAction.h"
#include "CZCustomSensor.h"
#include "CZScriptMap.h"

namespace {
template <class T>
CZEntity* CreateScriptClass() {
  return new T();
}
}  // namespace

void ZRegisterScriptClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  pfnRegister(kZClassScriptMap, &CreateScriptClass<CZScriptMap>);
  pfnRegister(kZClassCustomSensor, &CreateScriptClass<CZCustomSensor>);
  pfnRegister(kZClassCustomAction, &CreateScriptClass<CZCustomAction>);
}
