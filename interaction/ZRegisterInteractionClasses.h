// Hands the interaction library's entity constructors to the entity factory.
// The start-up code passes the factory's registration function; the factory
// never includes this library's headers.
#pragma once

#include <cstdint>

class CZEntity;

typedef CZEntity* (*ZEntityCreator)();
typedef void (*ZEntityClassRegistrar)(int32_t nClassID, ZEntityCreator pfnCreate);

void ZRegisterInteractionClasses(ZEntityClassRegistrar pfnRegister);
