// A joint that turns freely about its pivot. Its rotation is a parameter
// (animated, manipulated or written by a chain updater) or, in free mode,
// follows wherever the child was dragged; an optional cone keeps one axis of
// the child within a half-angle of an axis fixed to the parent.
#pragma once

#include <cstdint>

#include "CZJointCns.h"

constexpr int32_t kZClassBallJointCns = 69;

// The ids are not contiguous: 40210004, 40210018 and 40210019 have no constant here, so a range
// test from the first id to the last would also accept ids without a name.
constexpr int32_t kZParamBallChildPivot = 40210000;
constexpr int32_t kZParamBallParentPivot = 40210001;
constexpr int32_t kZParamBallFree = 40210002;
constexpr int32_t kZParamBallRotation = 40210003;
constexpr int32_t kZParamBallConeLimit = 40210005;
constexpr int32_t kZParamBallChildAxisFrame = 40210006;
constexpr int32_t kZParamBallChildAxisX = 40210007;
constexpr int32_t kZParamBallChildAxisY = 40210008;
constexpr int32_t kZParamBallConeFrame = 40210009;
constexpr int32_t kZParamBallConeAxisX = 40210010;
constexpr int32_t kZParamBallConeAxisY = 40210011;
constexpr int32_t kZParamBallConeAngle = 40210012;
constexpr int32_t kZParamBallRangeMin = 40210013;
constexpr int32_t kZParamBallRangeMax = 40210014;
constexpr int32_t kZParamBallRange = 40210015;
constexpr int32_t kZParamBallPivotGlobal = 40210016;
constexpr int32_t kZParamBallConeFrameGlobal = 40210017;
constexpr int32_t kZParamBallChildAxisPreset = 40210020;

// Holds the joint's own state: two pivots, the rotation, two frames, and the cone and range
// values. The child, parent and mixer handed to Init are not among the fields declared here.
class CZBallJointCns : public CZJointCns {
  ZDECLARE_CLASS_ID(kZClassBallJointCns, CZJointCns)

 public:
  CZBallJointCns();

  // Entity.
  int GetChunkTag() const override { return 10204; }
  int GetChunkVersion() const override { return 10205; }
  // The kind reported for an id has to agree with the typed getter and setter that handle it, so a
  // new parameter needs matching changes in each of them.
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  // Rejects just kZParamAll, the id for the whole entity; any other id passes, whether or not it
  // belongs to this class.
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
  // Must consume the fields in the order WriteData emits them, so a field added to one has to be
  // added at the same place in the other.
  int ReadData(CZIStream& stream) override;

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  bool IsParamManipulable(int32_t nParamID) override;
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  // Tests bit 0 alone: kinds 1 and 3 give the rotation parameter, while kind 2 gives kZParamNone.
  int32_t GetDOFParam(int nKind) override { return (nKind & 1) ? kZParamBallRotation : kZParamNone; }

  // Constraint.
  int GetAllowedTranslation(CZTypedValue& value) override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void UpdateGizmoBounds() override;
  // Overriding one overload hides the base's others of the same name; the using-declaration below
  // keeps them callable on this class.
  void SwapParentChild(CZPoseMixer* pMixer) override;
  using CZJointCns::SwapParentChild;

  // Binds the joint; the stream's references do the same.
  void Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput);
  void SetPivotGlobal(const CZVector3& point);
  void RecaptureChildPivot() override;
  void RecaptureChildAxisFrame() override;
  void UpdateJointRotation();
  // Being const, it cannot touch m_Rotation: the limit is applied in place to the orientation
  // passed in, and storing the result is up to the caller.
  void ApplyConeLimit(CZOri& joint) const;

  const CZVector3& GetParentPivot() const { return m_ParentPivot; }
  const CZVector3& GetChildPivot() const { return m_ChildPivot; }
  const CZOri& GetJointRotation() const { return m_Rotation; }
  bool IsConeLimited() const { return m_bConeLimit; }
  // Returns the stored angle even while the cone is switched off, so check IsConeLimited before
  // treating it as a limit in force.
  float GetConeAngle() const { return m_fConeAngle; }

 private:
  // The frame's X or Y axis turned onto d, the other axes with it.
  static void TurnFrameAxis(CZOri& frame, int nAxis, const CZVector3& d);
  void SetAxisParam(CZOri& frame, int nAxis, CZFullKS* pSpace, int32_t nSpace, const CZVector3& value);
  void GetAxisParam(const CZOri& frame, int nAxis, CZFullKS* pSpace, int32_t nSpace, CZVector3& out) const;

  CZVector3 m_ParentPivot;
  CZVector3 m_ChildPivot;
  CZOri m_Rotation;
  // The flags and floats from here down have no default initializers, so the constructor must set
  // them, and must also set any plain field added later.
  bool m_bRotationSet;
  bool m_bReservedFlag;
  float m_fReservedValue;
  bool m_bConeLimit;
  CZOri m_ConeFrame;
  CZOri m_ChildAxisFrame;
  // A half-angle, measured from the cone's axis to its side: the full opening is twice this value.
  float m_fConeAngle;
  float m_fRangeMin;
  float m_fRangeMax;
};
