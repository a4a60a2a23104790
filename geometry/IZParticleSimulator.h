// What a particle system asks of the processor that owns its particles. The
// simulator lives with the processors; it implements this interface and
// registers itself in the particle system it animates.
#pragma once

#include <cstdint>

class CZObject;
class CZProcessor;
struct tagSZParticle;

class IZParticleSimulator {
 public:
  virtual ~IZParticleSimulator() {}

  // The simulator as the framework's processor (enabled, enable and disable).
  virtual CZProcessor* GetProcessor() = 0;
  // Told that the emission parameters changed the number of particles needed.
  virtual void CheckCapacity() = 0;
  // The particle slots, live and dead.
  virtual int32_t GetParticleSlotCount() = 0;
  virtual tagSZParticle* GetParticles() = 0;
  // Set: the particles must be reloaded from the vertices before the next step.
  virtual void SetReloadPending(bool bPending) = 0;
  virtual int32_t GetFieldObjectCount() = 0;
  virtual CZObject* GetFieldObject(int32_t nIndex) = 0;
};
