// The kinematic state of a scene object: position, rotation and scale, the
// lazily rebuilt matrices between local and global space, two change counters
// that consumers poll to notice movement, and the motion records simulators
// keep with the state.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZKinematicStateBase.h"
#include "CZMatrix4.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZVector3.h"
#include "SZRay.h"

// Chunk tags of the state's record.
constexpr int kZChunkFullKS = 4002;

// Parameters of the state.
constexpr int32_t kZParamKSPosition = 20002000;
constexpr int32_t kZParamKSPositionX = 20002001;
constexpr int32_t kZParamKSPositionZ = 20002003;
constexpr int32_t kZParamKSRotation = 20002004;
constexpr int32_t kZParamKSScale = 20002005;
constexpr int32_t kZParamKSScaleX = 20002006;
constexpr int32_t kZParamKSScaleZ = 20002008;
constexpr int32_t kZParamKSRotationAlt = 20002009;
constexpr int32_t kZParamKSPosRot = 20002010;
constexpr int32_t kZParamKSPosScale = 20002011;
constexpr int32_t kZParamKSRotScale = 20002012;
constexpr int32_t kZParamKSPosRotScale = 20002013;

// Every scale component keeps at least this magnitude.
constexpr float kZMinKSScale = 0.01f;

// A linear velocity and a linear acceleration.
struct tagSZKSMotion {
  CZVector3 m_Velocity;
  CZVector3 m_Acceleration;
};
typedef tagSZKSMotion SZKSMotion;

class CZFullKS;
class IZGraphPort3D;
class CZProcessor;
class IZConstraint;
class IZBasePoseConstraint;
using IZGroupConstraint = IZBasePoseConstraint;
class IZPoseMixer;

// The values and counters of a state at one moment, so that a processor that
// rewrites the same values every evaluation can undo the counter increments.
struct tagSZKSSnapshot {
  CZVector3 m_Position;
  CZQuat m_Quat;
  CZVector3 m_Scale;
  int32_t m_nChangeCounter = 0;
  int32_t m_nScaleChangeCounter = 0;

  void Capture(const CZFullKS& state);
  // 1 when the state's change counter moved since the capture and yet its values
  // still match the captured ones; otherwise 0.
  int SameValuesAs(const CZFullKS& state) const;
};
typedef tagSZKSSnapshot SZKSSnapshot;

class CZFullKS final : public CZKinematicStateBase {
  ZDECLARE_CLASS_ID(kZClassFullKS, CZKinematicStateBase)

 public:
  CZFullKS();
  ~CZFullKS() override;

  // A component with |s| < 0.01 becomes 0.01 with its sign (-0.0 counts as
  // positive); NaN passes unchanged.
  static float ClampScale(float s);

  // CZEntity.
  bool IsCopyable() const override { return true; }
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkFullKS; }
  int GetChunkVersion() const override { return kZChunkFullKS + 1; }
  bool ParamIDsMatch(int32_t nA, int32_t nB) const override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  void GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) override;
  void SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // CZKinematicStateBase.
  void Init() override { SetLoaded(); }
  const CZVector3& GetPosition() const override { return m_Position; }
  const CZVector3& GetScale() const override { return m_Scale; }
  void GetRotation(CZOri& out) const override;
  int32_t GetChangeCounter() const override { return m_nChangeCounter; }
  int32_t GetScaleChangeCounter() const override { return m_nScaleChangeCounter; }
  void SetPosition(const CZVector3& position) override;
  void SetRotation(const CZOri& rotation) override;
  void SetScale(const CZVector3& scale) override;
  void LocalToGlobalPoint(const CZVector3& in, CZVector3& out) const override {
    out.SetTransformedPoint(in, LocalToGlobal());
  }
  void LocalToGlobalPointInPlace(CZVector3& point) const override {
    point.TransformPointInPlace(LocalToGlobal());
  }
  void LocalToGlobalVectorInPlace(CZVector3& vector) const override {
    vector.TransformDirectionInPlace(LocalToGlobal());
  }
  void LocalToGlobalNormalInPlace(CZVector3& normal) const override {
    normal.InverseRotateInPlace(GlobalToLocal());
  }
  void GlobalToLocalPoint(const CZVector3& in, CZVector3& out) const override {
    out.SetTransformedPoint(in, GlobalToLocal());
  }
  void GlobalToLocalRay(const SZRay& in, SZRay& out) const override;
  void GetInverseMatrix(CZMatrix4& out) const override { out = GlobalToLocal(); }
  void GetLocalToGlobalMatrix(CZMatrix4& out) const override { out = LocalToGlobal(); }
  void CopyValuesFrom(const CZKinematicStateBase& source) override;
  void ApplyTransform(const CZMatrix4& matrix, const CZVector3* pScaleFactor = nullptr) override;

  // Further setters; each compares first.
  void AppendRotation(const CZOri& rotation);
  void SetScaleXYZ(float x, float y, float z);
  void MultiplyScale(const CZVector3& factor);

  // Drawing in the state's frame: the push multiplies the port's current matrix by
  // the local-to-global matrix; the pop restores the pushed one.
  void PushGraphPortMatrix(IZGraphPort3D* pPort) const;
  static void PopGraphPortMatrix(IZGraphPort3D* pPort);
  // The unit axis tripod, tinted with arrow heads while the state or its first owner
  // carries changed-parameter marks.
  void DrawAxes(IZGraphPort3D* pPort);

  // Further transforms.
  void LocalToGlobalVector(const CZVector3& in, CZVector3& out) const {
    out.SetTransformedDirection(in, LocalToGlobal());
  }
  void LocalToGlobalNormal(const CZVector3& in, CZVector3& out) const {
    out.SetInverseRotated(GlobalToLocal(), in);
  }
  void GlobalToLocalPointInPlace(CZVector3& point) const { point.TransformPointInPlace(GlobalToLocal()); }
  void GlobalToLocalVector(const CZVector3& in, CZVector3& out) const {
    out.SetTransformedDirection(in, GlobalToLocal());
  }
  void GlobalToLocalVectorInPlace(CZVector3& vector) const {
    vector.TransformDirectionInPlace(GlobalToLocal());
  }
  void GlobalToLocalNormalInPlace(CZVector3& normal) const { normal.InverseRotateInPlace(LocalToGlobal()); }
  // A point of the other state's local space expressed in this state's local space.
  void TransformPointFrom(const CZVector3& point, const CZFullKS& other, CZVector3& out) const;
  void TransformNormalFrom(CZVector3& normal, const CZFullKS& other) const;
  void GlobalToLocalRayInPlace(SZRay& ray) const;

  // Motion records: both are created together; creating replaces an existing one.
  SZKSMotion* CreateMotionRecord();
  SZKSMotion* CreateSecondMotionRecord();
  SZKSMotion* GetMotionRecord() const { return m_pMotion; }
  SZKSMotion* GetSecondMotionRecord() const { return m_pSecondMotion; }

  // Puts the counters back to a snapshot's, after a rewrite of unchanged values.
  void SetChangeCounters(int32_t nChangeCounter, int32_t nScaleChangeCounter) {
    m_nChangeCounter = nChangeCounter;
    m_nScaleChangeCounter = nScaleChangeCounter;
  }
  bool IsLocalToGlobalStale() const { return m_bLocalToGlobalStale; }
  bool IsGlobalToLocalStale() const { return m_bGlobalToLocalStale; }
  // The rotation as stored (no refresh of its forms).
  const CZOri& GetRotationRef() const { return m_Rotation; }

  // Relations to the processors writing a state (ZKinematicRelations.cpp).
  // The first pose mixer among the writers whose level equals nLevel.
  static IZPoseMixer* FindPoseMixer(const CZFullKS* pState, int32_t nLevel);
  // The group constraint writing into the mixer of level 1000.
  static IZGroupConstraint* FindGroupCns(const CZFullKS* pState);
  // The curve constraint writing into the mixer of level 6000, else of level 2000.
  static IZConstraint* FindCurveCns(const CZFullKS* pState);
  static void CollectGeneratedConstraints(const CZFullKS* pState, CZProcessorPtrFArray& list);
  static void CollectJointConstraints(const CZFullKS* pState, CZProcessorPtrFArray& list);
  // r expressed relative to the state's rotation.
  static void ToLocalRotation(const CZFullKS* pState, const CZOri& r, CZOri& out);
  // Keeps the state's snapshot with its top-level mixer or simulator.
  static void SwitchActiveWriter(CZFullKS* pState, CZProcessor* pExcluded);
  // Re-expresses the members' group-constraint offsets for the group's new values.
  static void UpdateGroupMemberOffsets(CZFullKS* pGroup, const CZVector3& position, const CZOri& rotation,
                                       const CZVector3& scale, int32_t nParamID);

 private:
  // The caches, rebuilt first when stale.
  const CZMatrix4& LocalToGlobal() const;
  const CZMatrix4& GlobalToLocal() const;
  void MarkStale() { m_bLocalToGlobalStale = m_bGlobalToLocalStale = true; }
  void CountChange();
  void CountScaleChange();

  CZVector3 m_Position;
  CZOri m_Rotation;
  CZVector3 m_Scale;
  mutable CZMatrix4 m_LocalToGlobal;
  mutable CZMatrix4 m_GlobalToLocal;
  mutable bool m_bLocalToGlobalStale;
  mutable bool m_bGlobalToLocalStale;
  SZKSMotion* m_pMotion;        // owned
  SZKSMotion* m_pSecondMotion;  // owned
  int32_t m_nChangeCounter;
  int32_t m_nScaleChangeCounter;
};
