// The script classes of the behaviours library (the script map, the custom
// sensor and the custom action), handed to the entity factory by
// ZRegisterBehaviourClasses.
#pragma once

#include "ZRegisterBehaviourClasses.h"

void ZRegisterScriptClasses(ZEntityClassRegistrar pfnRegister);
