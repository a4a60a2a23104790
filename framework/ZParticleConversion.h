// What the loader of streams older than 1.0.836 needs of the particle simulator,
// which lives with the processors: the processors library installs these when
// it registers its classes. Without them old particle simulators stay unbound.
#pragma once

class CZDataMap;
class CZEntity;
class CZObject;
class CZProperty;
class CZWorld;
class IZUniverseMgr;

struct tagSZParticleConversion {
  // The new particle system, state and material initialised, the shape given the
  // system and the material, the simulator bound to the system; 7 or negative.
  int (*pfnConvertSimulator)(CZEntity* pSimulator, CZDataMap* pSystem, CZProperty* pState,
                             CZProperty* pMaterial, CZObject* pShape);
  // The particle system a simulator drives, or null.
  CZEntity* (*pfnParticleSystemOf)(CZEntity* pSimulator);
  // After the world is loaded: the shape that shows the simulator's particle system
  // joins the world's members, and follows the state the old stream named through a
  // pose constraint added to the current world.
  void (*pfnConvertEmitter)(CZEntity* pSimulator, CZWorld* pWorld, IZUniverseMgr* pMgr);
};
typedef tagSZParticleConversion SZParticleConversion;

// Null uninstalls.
void ZSetParticleConversion(const SZParticleConversion* pConversion);
const SZParticleConversion* ZGetParticleConversion();
