// A prismatic joint: the child keeps the parent's orientation (through the
// two axis frames) and slides along the X axis of the parent's axis frame
// by one distance, the translation, set as a parameter or, in free mode,
// following the child; optional limits hold it within [minimum, maximum].
#pragma once

#include <cstdint>

#include "CZCoordFrame.h"
#include "CZJointCns.h"

constexpr int32_t kZClassSliderJointCns = 70;

// These ids are not contiguous: 40212006 has no constant here, so code that walks from the child
// pivot to the axis preset must not assume that each number in between is a parameter.
constexpr int32_t kZParamSliderChildPivot = 40212000;
constexpr int32_t kZParamSliderParentPivot = 40212001;
constexpr int32_t kZParamSliderChildAxisFrame = 40212002;
constexpr int32_t kZParamSliderParentAxisFrame = 40212003;
constexpr int32_t kZParamSliderFree = 40212004;
constexpr int32_t kZParamSliderTranslation = 40212005;
constexpr int32_t kZParamSliderLimits = 40212007;
constexpr int32_t kZParamSliderMinimum = 40212008;
constexpr int32_t kZParamSliderMaximum = 40212009;
constexpr int32_t kZParamSliderRange = 40212010;
constexpr int32_t kZParamSliderPivotGlobal = 40212011;
constexpr int32_t kZParamSliderParentAxisFrameGlobal = 40212012;
constexpr int32_t kZParamSliderAxisGlobal = 40212013;
constexpr int32_t kZParamSliderAxisPreset = 40212014;

// The fields here are the two axis frames, the distance and its limits. The child, parent and
// mixer passed to Init have no field in this class, so code that needs them has to go through the
// base class.
class CZSliderJointCns : public CZJointCns {
  ZDECLARE_CLASS_ID(kZClassSliderJointCns, CZJointCns)

 public:
  // Starts with the values Init sets.
  CZSliderJointCns();

  // Entity.
  int GetChunkTag() const override { return 10206; }
  int GetChunkVersion() const override { return 10207; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  // Every id except kZParamAll answers true, even one this class does not define, because the base
  // class is not asked. A true result is therefore no proof that the parameter exists.
  bool IsParamAnimatable(int32_t nParamID) override { return nParamID != kZParamAll; }
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int32_t PivotParamOf(int32_t nParamID) const override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  bool IsParamManipulable(int32_t nParamID) override;
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  // Only the lowest bit of the kind is tested, so kinds 1, 3 and 9 all give the translation, while
  // 2 or 8 gives kZParamNone. The slide distance is the one parameter offered as a degree of
  // freedom.
  int32_t GetDOFParam(int nKind) override { return (nKind & 1) ? kZParamSliderTranslation : kZParamNone; }

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  int GetAllowedTranslation(CZTypedValue& value) override;
  int GetAllowedRotation(CZTypedValue& value) override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void UpdateGizmoBounds() override;
  // Declaring this override hides the base overloads of the same name, which is why the using
  // declaration after it is needed to keep them callable on this class.
  void SwapParentChild(CZPoseMixer* pMixer) override;
  using CZJointCns::SwapParentChild;

  void Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput, bool bCapture);
  void SetTranslation(float fTranslation);
  // Returns the stored distance as it is, with no clamping or refresh from the child at the time
  // of the call.
  float GetTranslation() const { return m_fTranslation; }
  void SetLimits(bool bOn);
  bool HasLimits() const { return m_bLimits; }
  // Each keeps the minimum at or below the maximum.
  void SetMinimum(float fMinimum);
  void SetMaximum(float fMaximum);
  float GetMinimum() const { return m_fMinimum; }
  float GetMaximum() const { return m_fMaximum; }
  void SetPivotGlobal(const CZVector3& point);
  void SetParentAxisFrameGlobal(const CZOri& rotation);
  void SetSlideAxisGlobal(const CZVector3& direction);
  void RecaptureChildPivot() override;
  void RecaptureChildAxisFrame() override;
  void UpdateTranslation();

  // Both frame getters return references into the joint. They show later changes and end with the
  // joint, so copy the frame if an old value must be kept.
  const CZCoordFrame& GetParentFrame() const { return m_ParentFrame; }
  const CZCoordFrame& GetChildFrame() const { return m_ChildFrame; }

 protected:
  // Its stream names the parent before the child.
  bool IsParentWrittenFirst() const override { return true; }

 private:
  void ClampTranslation();
  // The parent pivot and the slide axis in global space.
  void GlobalAxis(CZVector3& pivot, CZVector3& axis) const;

  CZCoordFrame m_ParentFrame;
  CZCoordFrame m_ChildFrame;
  float m_fTranslation;
  // Kept as a separate flag because 0 is itself a usable distance, so no value of m_fTranslation
  // could stand for "not set".
  bool m_bTranslationSet;
  bool m_bLimits;
  // Code that writes these two fields directly must keep the minimum at or below the maximum, as
  // the setters promise. With a minimum of 5 and a maximum of 2, no distance could satisfy both
  // ends.
  float m_fMinimum;
  float m_fMaximum;
};
