// Moves the position of one kinematic state by point-mass dynamics: gravity,
// the forces other processors add during a frame, and a velocity damping per
// step. Orientation and scale are never changed. It is a top-level writer of
// its state, like the pose mixer, and steps only while the clock runs forward.
#pragma once

#include <cstdint>

#include "CZVector3.h"
#include "IZConstraint.h"

class CZClock;
class CZFullKS;
class CZObject;
struct tagSZKSSnapshot;

// Channel ids of the simulator's outputs and links.
constexpr int32_t kZParamRigidBodyLinear = 40302000;  // position and force
constexpr int32_t kZParamRigidBodyAngular = 40302001;
constexpr int32_t kZParamRigidBodyBoth = 40302002;

class CZRigidBodySimulator : public IZRigidBodySimulator {
  ZDECLARE_CLASS_ID(kZClassRigidBodySim, IZRigidBodySimulator)
 public:
  CZRigidBodySimulator();
  ~CZRigidBodySimulator() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10300; }
  int GetChunkVersion() const override { return 10301; }
  bool ParamIDsMatch(int32_t nA, int32_t nB) const override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its state: the reader refuses it without.
  bool IsPersistent() const override { return m_pState != nullptr; }

  // Processor.
  bool IsKSController() const override { return true; }
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 8000; }
  int GetInputPriority(int i) override { return i == 2 ? 7999 : 1000000; }
  bool IsSimulation() override { return true; }
  float GetMaxTimeStep() override;
  void OnActivate() override;
  int Evaluate() override;
  void OnDeactivate() override;

  // IZRigidBodySimulator.
  bool HasSnapshot() const override { return m_pSnapshot != nullptr; }
  void EnsureDynamics() override { EnsureSnapshot(); }
  void ReleaseSnapshot() override { FreeSnapshot(); }
  void GetDrivenChannels(bool& bLinear, bool& bAngular, bool& bAll) override;
  void Init(CZObject* pObject) override;
  void SetLinearDamping(float fDamping) override;

  void EnsureSnapshot();
  void FreeSnapshot();
  // The first rigid-body simulator among the writers of the object's state.
  static CZRigidBodySimulator* FindForObject(CZObject* pObject);

  // Forces added during a frame, used and cleared by the next step.
  void AddForce(const CZVector3& force);
  void SetGravity(const CZVector3& gravity);
  void SetMass(float fMass);
  const CZVector3& GetGravity() const { return m_vGravity; }
  float GetMass() const { return m_fMass; }
  float GetInverseMass() const { return m_fInverseMass; }
  float GetLinearDamping() const { return m_fLinearDamping; }
  float GetAngularDamping() const { return m_fAngularDamping; }
  const CZVector3& GetForce() const { return m_vForce; }
  CZFullKS* GetState() const { return m_pState; }

 private:
  void Link();
  void Unlink();

  CZFullKS* m_pState;  // not owned
  CZClock* m_pClock;   // not owned
  CZVector3 m_vGravity;
  float m_fMass;
  float m_fInverseMass;
  float m_fLinearDamping;
  float m_fAngularDamping;
  CZVector3 m_vForce;
  float m_fLastStepTime;
  tagSZKSSnapshot* m_pSnapshot;  // owned
};
