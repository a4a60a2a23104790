#include "ZRegisterBehaviourClasses.h"

#include "ZRegisterScriptClasses.h"

void ZRegisterBehaviourClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  ZRegisterScriptClasses(pfnRegister);
}
