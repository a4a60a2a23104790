// Emits and moves the particles of one particle system from the position of the
// shape that shows it, and lets spherical force fields (other shapes) push the
// particles away; a field driven by a rigid-body simulator is pushed back. The
// particles live here; after each step the particle system is marked so that its
// next geometry access copies them into its vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "CZParticleSystem.h"
#include "CZProcessor.h"
#include "CZRandom.h"
#include "CZVector3.h"
#include "IZParticleSimulator.h"

class CZClock;
class CZFullKS;
class CZRigidBodySimulator;
class CZShape;
struct tagSZParticle;
struct tagSZParticleConversion;

constexpr int32_t kZClassParticleSimulator = 118;

class CZParticleSimulator : public CZProcessor, public IZParticleSimulator {
  ZDECLARE_CLASS_ID(kZClassParticleSimulator, CZProcessor)
 public:
  CZParticleSimulator();
  ~CZParticleSimulator() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10302; }
  int GetChunkVersion() const override { return 10303; }
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its particle system: the reader refuses it without.
  bool IsPersistent() const override { return m_pSystem != nullptr; }

  // Processor.
  int GetNbInputs() override { return 3 + 2 * FieldCount(); }
  int GetNbOutputs() override { return m_nBodyCount + 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  // The simulator goes with its particle system and its emitter's state; a field's
  // shape, geometry, state or body going takes only that field.
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override;
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override;
  bool IsSimulation() override { return true; }
  float GetMaxTimeStep() override;
  void OnActivate() override;
  int Evaluate() override;

  // IZParticleSimulator.
  CZProcessor* GetProcessor() override { return this; }
  void CheckCapacity() override;
  int32_t GetParticleSlotCount() override { return static_cast<int32_t>(m_Particles.size()); }
  tagSZParticle* GetParticles() override;
  void SetReloadPending(bool bPending) override { m_bGeometryEdited = bPending; }
  int32_t GetFieldObjectCount() override { return FieldCount(); }
  CZObject* GetFieldObject(int32_t nIndex) override;

  // Binds the particle system (its back pointer to this simulator, the emitter state
  // of the shape that owns it); null unbinds.
  void BindParticleSystem(CZParticleSystem* pSystem);
  // A field made of a shape (its state and the rigid-body simulator writing that
  // state, if any); false when the shape is already a field.
  bool AddField(CZShape* pShape);
  // False when the shape is not a field.
  bool RemoveField(CZShape* pShape);

  CZParticleSystem* GetParticleSystem() const { return m_pSystem; }
  CZFullKS* GetEmitterState() const { return m_pEmitterState; }
  // The state streams before the particle system's own record named; kept only.
  CZFullKS* GetLegacyState() const { return m_pLegacyState; }
  bool IsResizeNeeded() const { return m_bResizeNeeded; }
  float GetAccumulator() const { return m_fAccumulator; }
  void SetAccumulator(float f) { m_fAccumulator = f; }
  const CZVector3& GetEmitterVelocity() const { return m_vEmitterVelocity; }
  int32_t GetBodyCount() const { return m_nBodyCount; }
  // Capacity the particle system's settings need, at most the particle limit.
  int32_t NeededCapacity() const;

 private:
  int32_t FieldCount() const { return static_cast<int32_t>(m_FieldShapes.size()); }
  void Link();
  void Unlink();
  void LinkField(int i);
  void UnlinkField(int i);
  void RemoveFieldAt(int i);
  void ClearFields();
  float NextRandom();
  void StepParticles(float dt);
  void Resize();
  void SampleEmitterVelocity(float t, const CZVector3& p);
  void EmitParticles(float t);
  void ApplyFields();

  std::vector<tagSZParticle> m_Particles;
  bool m_bResizeNeeded;
  CZParticleSystem* m_pSystem;  // not owned; points back here while bound
  bool m_bGeometryEdited;
  CZFullKS* m_pLegacyState;   // not owned
  CZClock* m_pClock;          // not owned
  CZFullKS* m_pEmitterState;  // not owned
  // The fields, in parallel; vectors, as a stream sets their count.
  std::vector<CZShape*> m_FieldShapes;
  std::vector<CZFullKS*> m_FieldStates;
  std::vector<CZRigidBodySimulator*> m_FieldBodies;  // null where no body writes the state
  int32_t m_nBodyCount;
  float m_fLastStepTime;
  float m_fVelocityTime;
  CZVector3 m_vVelocityPosition;
  CZVector3 m_vEmitterVelocity;
  float m_fAccumulator;
  CZRandom m_Random;
};

// What the loader of old streams needs of the simulator; installed at registration.
const tagSZParticleConversion* ZParticleSimulatorConversion();
