// A hinge: the child turns about one axis through the pivot by a single
// angle. The hinge axis is the X axis of the parent's axis frame; at angle 0
// the child's axis frame lies on the parent's. The angle is a parameter or,
// in free mode, follows the child where it was dragged, winding up to a full
// turn either way; optional limits keep it on an arc.
#pragma once

#include <cstdint>

#include "CZCoordFrame.h"
#include "CZJointCns.h"

// The id ZDECLARE_CLASS_ID registers below for this class, with CZJointCns as its base.
constexpr int32_t kZClassPinJointCns = 68;

// Parameter ids run from 40211000 to 40211016 but skip 40211008, so a range test or loop over the
// block must allow for the gap.
constexpr int32_t kZParamPinParentPivot = 40211000;
constexpr int32_t kZParamPinParentAxisFrame = 40211001;
constexpr int32_t kZParamPinChildPivot = 40211002;
constexpr int32_t kZParamPinChildAxisFrame = 40211003;
constexpr int32_t kZParamPinParentAxisX = 40211004;
constexpr int32_t kZParamPinChildAxisX = 40211005;
constexpr int32_t kZParamPinFree = 40211006;
constexpr int32_t kZParamPinAngle = 40211007;
constexpr int32_t kZParamPinLimits = 40211009;
constexpr int32_t kZParamPinMinimum = 40211010;
constexpr int32_t kZParamPinMaximum = 40211011;
constexpr int32_t kZParamPinRange = 40211012;
constexpr int32_t kZParamPinPivotGlobal = 40211013;
constexpr int32_t kZParamPinParentAxisFrameGlobal = 40211014;
constexpr int32_t kZParamPinHingeAxisGlobal = 40211015;
constexpr int32_t kZParamPinHingePreset = 40211016;

// One frame per side and a single scalar describe the whole joint. Clients reach that state either
// by parameter id, through the typed Get and Set overrides, or through the direct methods further
// down, so both routes have to agree on the same fields.
class CZPinJointCns : public CZJointCns {
  ZDECLARE_CLASS_ID(kZClassPinJointCns, CZJointCns)

 public:
  // Starts with the values Init sets.
  CZPinJointCns();

  // Entity.
  int GetChunkTag() const override { return 10202; }
  int GetChunkVersion() const override { return 10203; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  // Tests nothing but kZParamAll, so an id that does not belong to this class also gets true.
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
  // Looks at bit 0 alone: kinds 1 and 3 both name the angle, while 0 and 2 give kZParamNone. A
  // hinge has one degree of freedom, hence one parameter to offer.
  int32_t GetDOFParam(int nKind) override { return (nKind & 1) ? kZParamPinAngle : kZParamNone; }

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  int GetAllowedTranslation(CZTypedValue& value) override;
  int GetAllowedRotation(CZTypedValue& value) override;
  void GetGizmoPosition(CZVector3& out) override;
  void GetGizmoOrientation(CZOri& out) override;
  void UpdateGizmoBounds() override;
  // Declaring this overload would hide the ones inherited under the same name; the using line
  // after it keeps them callable on this type.
  void SwapParentChild(CZPoseMixer* pMixer) override;
  using CZJointCns::SwapParentChild;

  void Init(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput, bool bCapture);
  void SetAngle(float fAngle);
  // Returns the stored angle without bringing it up to date first.
  float GetAngle() const { return m_fAngle; }
  void SetPivotGlobal(const CZVector3& point);
  void SetParentAxisFrameGlobal(const CZOri& rotation);
  void SetHingeAxisGlobal(const CZVector3& direction);
  void RecaptureChildPivot() override;
  void RecaptureChildAxisFrame() override;
  void UpdateAngle();

  // GetMinimum and GetMaximum return the stored bounds whether or not limits are on, so ask this
  // before relying on them.
  bool HasLimits() const { return m_bLimits; }
  float GetMinimum() const { return m_fMinimum; }
  float GetMaximum() const { return m_fMaximum; }
  // A stored result, not a comparison of the angle with the bounds at the moment of the call.
  bool IsAtLimit() const { return m_bAtLimit; }
  // Both frame getters hand out references to members, valid only as long as the joint lives and
  // changing with it. Copy the frame to keep an old value.
  const CZCoordFrame& GetParentFrame() const { return m_ParentFrame; }
  const CZCoordFrame& GetChildFrame() const { return m_ChildFrame; }

 private:
  // The bound to change comes in by reference, so the same routine can serve either m_fMinimum or
  // m_fMaximum.
  void SetLimit(float& fLimit, float fValue);
  float GizmoSizeA() const;

  // Held by value, so the joint owns its frames and needs no cleanup for them.
  CZCoordFrame m_ParentFrame;
  CZCoordFrame m_ChildFrame;
  // The only degree of freedom. The parent and child frames fix where the hinge is; this says how
  // far it has turned.
  float m_fAngle;
  bool m_bAngleSet;
  bool m_bLimits;
  // The bounds are kept apart from m_bLimits, so their values can outlast a spell with limits
  // switched off.
  float m_fMinimum;
  float m_fMaximum;
  bool m_bAtLimit;
};
