#include "ZRegisterBehaviourClasses.h"

void ZRegisterBehaviourClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
}
