// The base of the joints that hang a child state on a parent state at a
// pivot. Joints run at the highest constraint level and read their child at
// the level below, so they act on the pose every other level has composed.
#pragma once

#include <cstdint>

#include "CZConstraint.h"

class CZFullKS;
class CZPoseMixer;

constexpr int32_t kZJointLevel = 10000;

class CZJointCns : public CZConstraintOf<IZJointConstraint> {
 public:
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassJointCns || CZConstraintOf<IZJointConstraint>::IsKindOf(nClassID);
  }
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Exchanges parent and child and retargets the output to the mixer given.
  virtual void SwapParentChild(CZPoseMixer* pMixer) = 0;
  // The re-rooting the chain code asks for: the new child's mixer of the
  // joint level comes from the framework.
  void SwapParentChild() override;
  bool IsChainMember() const override { return m_bChainMember; }
  void SetChainMember(bool bOn) { m_bChainMember = bOn; }

  int GetPriority() override { return kZJointLevel; }
  int GetInputPriority(int i) override { return i == 2 ? kZJointLevel - 1 : 1000000; }

 protected:
  // The state that becomes the child on a swap.
  virtual CZFullKS* GetParentState() const = 0;
  // fFactor x the lengths of the two objects' boxes in global space; 1 when both are empty.
  float GizmoSize(CZFullKS* pChild, CZFullKS* pParent, float fFactor) const;
  // Leaves the old mixer's writers, joins the new one's.
  static void Retarget(CZProcessor* pSelf, CZPoseMixer*& pMixer, CZPoseMixer* pNew);
  void TellInputsChanged();

  bool m_bChainMember = false;
};
