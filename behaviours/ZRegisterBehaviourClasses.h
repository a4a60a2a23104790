// Hands the behaviours library's entity constructors (sensors, actions, scripts) to the
// entity factory. The start-up code passes the factory's registration function; the
// factory never includes this library's headers.
#pragma once

#include <cstdint>

class CZEntity;

typedef CZEntity* (*ZEntityCreator)();
typedef void (*ZEntityClassRegistrar)(int32_t nClassID, ZEntityCreator pfnCreate);

void ZRegisterBehaviourClasses(ZEntityClassRegistrar pfnRegister);
