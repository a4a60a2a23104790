// Copies a reference state's pose onto the state of one pose mixer with
// captured offsets, per channel: position (in one of four offset spaces),
// orientation and scale. The base of the pose constraint and the group
// constraint; all contributions are absolute.
#pragma once

#include <cstdint>

#include "CZConstraint.h"

class CZFullKS;
class CZPoseMixer;

// Parameters of the base pose constraint.
constexpr int32_t kZParamPoseCnsPosition = 40206000;
constexpr int32_t kZParamPoseCnsOrientation = 40206001;
constexpr int32_t kZParamPoseCnsScale = 40206002;
constexpr int32_t kZParamPoseCnsPositionOn = 40206003;
constexpr int32_t kZParamPoseCnsOrientationOn = 40206004;
constexpr int32_t kZParamPoseCnsScaleOn = 40206005;
constexpr int32_t kZParamPoseCnsFollowsRotation = 40206006;
constexpr int32_t kZParamPoseCnsFollowsScale = 40206007;

// The flag bits.
constexpr uint8_t kZPoseCnsPosition = 1;
constexpr uint8_t kZPoseCnsOrientation = 2;
constexpr uint8_t kZPoseCnsScale = 4;
constexpr uint8_t kZPoseCnsChannels = 7;
constexpr uint8_t kZPoseCnsIgnoreRotation = 16;
constexpr uint8_t kZPoseCnsIgnoreScale = 32;

// The space index in which the offsets read and write as global values.
constexpr int32_t kZSpaceGlobalTarget = 3;

class CZBasePoseCns : public CZConstraintOf<IZBasePoseConstraint> {
 public:
  CZBasePoseCns();

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassBasePoseCns || CZConstraintOf<IZBasePoseConstraint>::IsKindOf(nClassID);
  }

  // Entity.
  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  int GetNbInputs() override { return (m_nFlags & kZPoseCnsChannels) ? 2 : 0; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint.
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  int GetAllowedTranslation(CZTypedValue& value) override;

  // Base pose constraint.
  void InitPose(CZKinematicStateBase* pReference, IZPoseMixer* pOutput, bool bCapture) override;
  void Init(CZFullKS* pReference, CZPoseMixer* pOutput, bool bCapture);
  void Link();
  void Unlink();
  void SetPositionEnabled(bool bOn) override;
  void SetOrientationEnabled(bool bOn) override;
  void SetScaleEnabled(bool bOn) override;
  void SetOffsetFollowsRotation(bool bFollows);
  void SetOffsetFollowsScale(bool bFollows);
  void CapturePositionOffset();
  void CaptureOrientationOffset();
  void CaptureScaleRatio();
  void CaptureAllOffsets() override;
  void CaptureOffsets(int32_t nEditedParamID) override;
  void SetPositionOffset(const CZVector3& offset) override;
  void SetRotationOffset(const CZOri& offset) override;
  void SetScaleOffset(const CZVector3& ratios) override;

  // The targets the offsets give under the reference's current pose.
  void GetTargetPosition(CZVector3& out) const;
  void GetTargetOrientation(CZOri& out) const;
  void GetTargetScale(CZVector3& out) const;

  CZFullKS* GetReference() const { return m_pReference; }
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  // Written only with its reference and mixer: the reader refuses it without.
  bool IsPersistent() const override { return m_pReference && m_pMixer; }
  CZFullKS* GetConstrainedState() const;
  const CZVector3& GetPositionOffset() const { return m_PositionOffset; }
  const CZOri& GetOrientationOffset() const { return m_OrientationOffset; }
  const CZVector3& GetScaleRatio() const { return m_ScaleRatio; }
  uint8_t GetFlags() const { return m_nFlags; }
  void SetFlags(uint8_t nFlags) { m_nFlags = nFlags; }

 private:
  void SetChannel(uint8_t nBit, bool bOn);
  void SetOffsetSpaceBit(uint8_t nBit, bool bIgnore);
  // The offset that puts the constrained position at the global point.
  void OffsetFromGlobal(const CZVector3& global, CZVector3& out) const;
  void NotifyInputsChanged();

  CZFullKS* m_pReference;  // not owned; joined as a reader
  CZPoseMixer* m_pMixer;   // not owned; joined as a writer
  CZVector3 m_PositionOffset;
  CZOri m_OrientationOffset;
  CZVector3 m_ScaleRatio;
  uint8_t m_nFlags;
};
