// The base of the constraints that place one state with respect to a target
// state and write the result into the constrained state's pose mixer.
#pragma once

#include <cstdint>

#include "CZConstraint.h"

class CZFullKS;
class CZPoseMixer;

class CZTwoStateCns : public CZConstraint {
 public:
  // Entity.
  void Reset() override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its states and mixer: the reader refuses it without.
  bool IsPersistent() const override { return m_pConstrained && m_pTarget && m_pMixer; }

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return 1; }
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint: the gizmo stands between the two states.
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void UpdateGizmoBounds() override;

  void Init(CZFullKS* pConstrained, CZFullKS* pTarget, CZPoseMixer* pOutput);
  void Link();
  void Unlink();
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }

 protected:
  // The inputs (the constraint, the target with nTargetParam, the
  // constrained state with nConstrainedParam) and the one output, the
  // mixer's nChannel.
  void GetStateInput(int i, int32_t nTargetParam, int32_t nConstrainedParam, CZEntity** ppEntity,
                     int32_t* pParamID);
  void GetMixerOutput(int i, int32_t nChannel, CZEntity** ppEntity, int32_t* pParamID);

  CZFullKS* m_pConstrained = nullptr;  // not owned; joined as a reader
  CZFullKS* m_pTarget = nullptr;       // not owned; joined as a reader
  CZPoseMixer* m_pMixer = nullptr;     // not owned; joined as a writer
};
