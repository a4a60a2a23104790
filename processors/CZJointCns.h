// The base of the joints that hang a child state on a parent state at a
// pivot. Joints run at the highest constraint level and read their child at
// the level below, so they act on the pose every other level has composed.
#pragma once

#include <cstdint>

#include "CZConstraint.h"
#include "CZCoordFrame.h"

class CZFullKS;
class CZOri;
class CZVector3;
class IZGraphPort3D;
class CZPoseMixer;
class CZIStream;
class CZOStream;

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

  // Entity.
  void Reset() override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its states and mixer: the reader refuses it without.
  bool IsPersistent() const override { return m_pChild && m_pParent && m_pMixer; }

  // Processor: inputs are the joint, the parent and the child; outputs the
  // child's mixer and, in free mode, the joint's own degree of freedom.
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return m_bFree ? 2 : 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // The pivot of a frame parameter is the vector parameter PivotParamOf names.
  void GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) override;
  void SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) override;
  virtual int32_t PivotParamOf(int32_t /*nParamID*/) const { return kZParamNone; }

  // Constraint.
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;

  void Link();
  void Unlink();
  void SetFree(bool bFree);
  bool IsFree() const { return m_bFree; }
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  virtual void RecaptureChildPivot() = 0;
  virtual void RecaptureChildAxisFrame() = 0;

  // The parameter space that reads and writes pivots and frames globally.
  static constexpr int32_t kGlobalSpace = 3;
  // A pivot or rotation held in pState's space, read or written globally
  // when bGlobal; non-finite values are ignored.
  static void GetPivot(const CZVector3& pivot, const CZFullKS* pState, bool bGlobal, CZVector3& out);
  static void SetPivot(CZVector3& pivot, const CZFullKS* pState, bool bGlobal, const CZVector3& value);
  static void GetFrame(const CZOri& frame, const CZFullKS* pState, bool bGlobal, CZOri& out);
  static void SetFrame(CZOri& frame, const CZFullKS* pState, bool bGlobal, const CZOri& value);
  static bool IsUsableDirection(const CZVector3& v);
  // The state's global rotation; identity without a state.
  static void Rotation(const CZFullKS* pState, CZOri& out);
  // The gizmo colour: orange when marked.
  static void SetGizmoColor(IZGraphPort3D* pPort, bool bMarked, float r, float g, float b);

 protected:
  // The state that becomes the child on a swap.
  CZFullKS* GetParentState() const { return m_pParent; }
  // Leaves the old states and mixer, joins the new ones.
  void Bind(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput);
  // The order the stream holds the two states in.
  virtual bool IsParentWrittenFirst() const { return false; }
  // The record of the joints with one axis after the joint's own data: the
  // parent and child axis frames, the degree of freedom (an old stream adds a
  // dropped value after it), free mode and the limits. Reading sets the
  // arguments only when the whole record is sound.
  int WriteAxisRecord(CZOStream& stream, const CZCoordFrame& parentFrame, const CZCoordFrame& childFrame,
                      float fValue, bool bLimits, float fMin, float fMax);
  static int ReadAxisRecord(CZIStream& stream, CZCoordFrame& parentFrame, CZCoordFrame& childFrame,
                            float& fValue, bool& bFree, bool& bLimits, float& fMin, float& fMax);

  // The recapture of the child's pivot and axis frame the pose channel asks for.
  int RecaptureChild(int nKind, int32_t nParamID);

  // fFactor x the lengths of the two objects' boxes in global space; 1 when both are empty.
  float GizmoSize(CZFullKS* pChild, CZFullKS* pParent, float fFactor) const;
  // Leaves the old mixer's writers, joins the new one's.
  static void Retarget(CZProcessor* pSelf, CZPoseMixer*& pMixer, CZPoseMixer* pNew);
  void TellInputsChanged();

  bool m_bChainMember = false;
  CZFullKS* m_pChild = nullptr;     // not owned; joined as a reader
  CZFullKS* m_pParent = nullptr;    // not owned; joined as a reader
  CZPoseMixer* m_pMixer = nullptr;  // not owned; joined as a writer
  bool m_bFree = true;
};
