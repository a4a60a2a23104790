// Keeps an object's footprint in contact with the contour of a target object:
// the target's closed curve, or one face of the target's box. While sliding it
// only pushes the object onto the contour's wanted side (an absolute
// position); while following it keeps the offsets captured against the
// target, solving the contact again only when the target face changes size.
// Attaching and snapping generate such constraints with two radii.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZConstraint.h"
#include "CZMatrix4.h"
#include "CZOri.h"
#include "CZPlane.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "SZContourContact.h"

class CZContourCns;
class CZCurve;
class CZFullKS;
class CZGeometry;
class CZObject;
class CZPoseMixer;

constexpr int32_t kZParamContourKeepInside = kZParamContourFlagA;    // 40214000
constexpr int32_t kZParamContourUseFootprint = kZParamContourFlagB;  // 40214001
constexpr int32_t kZParamContourKeepHeight = kZParamContourFlagC;    // 40214002
constexpr int32_t kZParamContourFace = 40214003;
constexpr int32_t kZParamContourSliding = kZParamContourNoCapture;  // 40214004

// The contour's plane and the two boxes of one use, built on the stack and thrown away.
struct tagSZContourFrame {
  CZBox3D m_TargetBox;    // the target's box of kind 2, in its own frame
  CZBox3D m_OwnBox;       // the constrained object's, or empty without the footprint
  CZPlane m_Plane;        // the contour's unit normal through the origin
  CZOri m_PlaneRotation;  // carries the normal onto +Z
  CZVector3 m_Centroid;   // global
  bool m_bRebuildContour = true;
  bool m_bRebuildOwnBox = true;

  void Init();
  // The plane and the contour points of the constraint, in the plane frame.
  void UpdateContour(CZContourCns& cns);
  void UpdatePlane(CZContourCns& cns);
  void BuildContour(CZContourCns& cns);
  void UpdateOwnBox(CZContourCns& cns);
};
typedef tagSZContourFrame SZContourFrame;

class CZContourCns : public CZConstraintOf<IZContourConstraint> {
  ZDECLARE_CLASS_ID(kZClassContourCns, CZConstraintOf<IZContourConstraint>)
  friend struct tagSZContourFrame;

 public:
  CZContourCns() = default;
  ~CZContourCns() override;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10222; }
  int GetChunkVersion() const override { return 10223; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only bound: the reader refuses it without its references.
  bool IsPersistent() const override { return m_pState && m_pTarget && m_pMixer; }

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  int GetNbInputs() override;
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int GetInputPriority(int i) override { return i == 2 ? GetPriority() - 1 : 1000000; }
  void OnActivate() override { m_Contact.Reset(); }
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  int GetAllowedTranslation(CZTypedValue& value) override;
  bool IsEngaged() override;
  void Recapture() override { CaptureCurrentState(2, kZParamAll); }
  void SuspendForManipulation(bool& bRemove) override;
  void ResumeAfterManipulation() override { SetSliding(false); }

  // Contour constraint as lower layers see it. The capture value and the
  // reference state of the snapping code have no place here: they are taken
  // and ignored.
  void InitContour(CZKinematicStateBase* pState, CZObject* pTarget, IZPoseMixer* pOutput) override;
  void SetContourMode(int32_t nMode) override { SetFace(nMode); }
  void SetCaptureValue(int32_t /*nValue*/) override {}
  void SetReferenceState(const CZKinematicStateBase& /*state*/) override {}

  void Init(CZFullKS* pState, CZObject* pTarget, CZPoseMixer* pOutput);
  void SetKeepInside(bool bOn);
  void SetUseFootprint(bool bOn);
  void SetKeepHeight(bool bOn) { m_bKeepHeight = bOn; }
  // Clamped to 0..5.
  void SetFace(int32_t nFace);
  // Turning sliding off captures the offsets; either change re-binds the inputs.
  void SetSliding(bool bOn);

  bool GetKeepInside() const { return m_bKeepInside; }
  bool GetUseFootprint() const { return m_bUseFootprint; }
  bool GetKeepHeight() const { return m_bKeepHeight; }
  bool IsSliding() const { return m_bSliding; }
  int32_t GetFace() const { return m_nFace; }
  const CZVector3& GetOffsetPosition() const { return m_OffsetPosition; }
  const CZOri& GetOffsetRotation() const { return m_OffsetRotation; }
  const CZVector2& GetFaceSize() const { return m_FaceSize; }
  int32_t GetContourPointCount() const { return m_nContourPoints; }
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  CZObject* GetTarget() const { return m_pTarget; }

  // Evaluation steps over a built frame.
  void ComputeContactPosition(const SZContourFrame& frame, CZVector3& out);
  void ApplyContact(const SZContourFrame& frame, CZVector3& out);
  void ApplyOffsets(const SZContourFrame& frame);
  void CaptureOffsets(const SZContourFrame& frame, const CZVector3& position, const CZOri& rotation);
  void GetFaceSize(const SZContourFrame& frame, CZVector2& out) const;

 private:
  void Link();
  void Unlink();
  void Derive();
  bool IsBound() const { return m_pState && m_pTarget && m_pTargetState && m_pMixer; }
  void ResizeContour(int32_t nCount);

  bool m_bKeepInside = true;
  bool m_bUseFootprint = true;
  bool m_bKeepHeight = false;
  bool m_bSliding = true;
  CZVector3 m_OffsetPosition;
  CZOri m_OffsetRotation;
  CZVector2 m_FaceSize;
  CZObject* m_pObject = nullptr;         // first owner of the state
  CZGeometry* m_pOwnGeometry = nullptr;  // the object's, when a shape; joined as a reader with the footprint
  CZFullKS* m_pState = nullptr;          // joined as a reader
  CZMatrix4 m_InversePose;               // global to local of the last pose written
  CZObject* m_pTarget = nullptr;         // joined as a reader
  CZCurve* m_pTargetCurve = nullptr;     // the target's curve geometry, joined as a reader
  int32_t m_nFace = 0;
  CZFullKS* m_pTargetState = nullptr;  // joined as a reader
  CZPoseMixer* m_pMixer = nullptr;     // joined as a writer
  CZVector3 m_OwnPoints[4];
  int32_t m_nOwnPoints = 0;
  CZVector3* m_pContourPoints = nullptr;  // owned, in the plane frame
  int32_t m_nContourPoints = 0;
  SZContourContact m_Contact;
};
