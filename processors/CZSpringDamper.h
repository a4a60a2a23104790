// A damped spring between two kinematic states. It writes no pose: each step
// it adds a force along B to A to the rigid-body simulator of A, which then
// moves A. A simulator of B may be named so that the update graph orders it
// after the spring, but it receives no force.
#pragma once

#include <cstdint>

#include "CZConstraint.h"

class CZClock;
class CZFullKS;
class CZRigidBodySimulator;

constexpr int32_t kZClassSpringDamper = 119;

constexpr int32_t kZParamSpringRestLength = 40300000;
constexpr int32_t kZParamSpringStiffness = 40300001;
constexpr int32_t kZParamSpringDamping = 40300002;

class CZSpringDamper : public CZConstraint {
  ZDECLARE_CLASS_ID(kZClassSpringDamper, CZConstraint)

 public:
  CZSpringDamper();

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10304; }
  int GetChunkVersion() const override { return 10305; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its two states and body A: the reader refuses it without.
  bool IsPersistent() const override { return m_pStateA && m_pStateB && m_pBodyA; }

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int GetNbInputs() override { return 4; }
  int GetNbOutputs() override { return m_pBodyB ? 2 : 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 8000; }
  int GetInputPriority(int i) override;
  void OnActivate() override;
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;

  // Constraint.
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void UpdateGizmoBounds() override;

  // Binds the spring; the clock is the universe clock. Body B may be null.
  void Init(CZFullKS* pStateA, CZFullKS* pStateB, CZRigidBodySimulator* pBodyA, CZRigidBodySimulator* pBodyB);
  // Setter rules: rest length above 0 else 0, stiffness 0..1000, damping 0..200; NaN is ignored.
  void SetRestLength(float fLength);
  void SetStiffness(float fStiffness);
  void SetDamping(float fDamping);
  float GetRestLength() const { return m_fRestLength; }
  float GetStiffness() const { return m_fStiffness; }
  float GetDamping() const { return m_fDamping; }
  // 0.3 x the summed global bounding-box diagonals of the two owners, or 1.
  float GetGizmoSize();

 private:
  void Link();
  void Unlink();
  double CurrentLength() const;

  CZRigidBodySimulator* m_pBodyA;  // not owned; joined as a writer
  CZFullKS* m_pStateA;             // not owned; joined as a reader
  CZRigidBodySimulator* m_pBodyB;  // not owned; joined as a writer; may be null
  CZFullKS* m_pStateB;             // not owned; joined as a reader
  CZClock* m_pClock;               // not owned; joined as a reader
  float m_fStiffness;
  float m_fDamping;
  float m_fRestLength;
  double m_dPreviousLength;
  float m_fLastStepTime;
};
