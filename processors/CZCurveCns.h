// Places objects on the curve geometry of a shape. Single mode puts its object
// at one curve position, which follows the object (the nearest curve point) or
// is set through a parameter, optionally within a maximum distance of the
// curve and turned so that one of its axes follows the tangent. Distributed
// mode places every member of a composite at its nearest curve point and, with
// overlap avoidance, slides members along the curve until their boxes stand
// clear, each member then reporting the free space around it.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZConstraint.h"
#include "CZFlexArray.h"
#include "CZMatrix4.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZCompositeObject;
class CZCurve;
class CZFullKS;
class CZObject;
class CZShape;
class IZPoseMixer;

constexpr int32_t kZClassCurveCnsLevelDefault = 2000;

constexpr int32_t kZParamCurveTrack = 40200000;
constexpr int32_t kZParamCurvePosition = 40200001;
constexpr int32_t kZParamCurveMaxDistance = 40200003;
constexpr int32_t kZParamCurveOrient = 40200004;
constexpr int32_t kZParamCurveAimAxis = 40200005;
constexpr int32_t kZParamCurveParameterization = 40200006;
constexpr int32_t kZParamCurveSpare = 40200008;
constexpr int32_t kZParamCurveAimAxisCode = 40200009;
constexpr int32_t kZParamCurveCacheBoxes = 40200010;
constexpr int32_t kZParamCurveDistributed = 40200011;
constexpr int32_t kZParamCurveAvoidOverlaps = 40200012;
constexpr int32_t kZParamCurveUpMode = 40200013;
constexpr int32_t kZParamCurveUpAxis = 40200014;
constexpr int32_t kZParamCurveUpAxisCode = 40200015;
constexpr int32_t kZParamCurveUpPoint = 40200016;
constexpr int32_t kZParamCurveUpDirection = 40200017;
constexpr int32_t kZParamCurveTangentSide = 40200018;
constexpr int32_t kZParamCurveSearchStep = 40200019;
constexpr int32_t kZParamCurveReturnDistance = 40200020;
constexpr int32_t kZParamCurveSlide = 40200021;

// A free-position search walks at most this many steps along a curve.
constexpr float kZCurveMaxSearchSteps = 10000.0f;

// One member of a distributing curve constraint.
class CZCurveCnsedObjInfo {
 public:
  CZCurveCnsedObjInfo();
  ~CZCurveCnsedObjInfo();
  CZCurveCnsedObjInfo(const CZCurveCnsedObjInfo&) = delete;
  CZCurveCnsedObjInfo& operator=(const CZCurveCnsedObjInfo&) = delete;

  CZObject* GetMemberObject() const;
  CZFullKS* GetState() const;
  IZPoseMixer* GetMixer() const;

  SZEntityAddr m_Object;
  SZEntityAddr m_State;
  SZEntityAddr m_Mixer;
  float m_fPosition;          // curve parameter
  float m_fLastFreePosition;  // -1: none
  CZBox3D m_LocalBox;         // cached, in the member's frame
  CZBox3D m_PlacedBox;        // global, at the placed pose
  CZVector3 m_PlacedPosition;
  CZOri m_PlacedRotation;
  CZMatrix4 m_InversePose;
  CZVector3 m_FreeBefore;
  CZVector3 m_FreeAfter;
  bool m_bNeedsPlacement;
  bool m_bShown;
};

class CZCurveCns : public CZConstraint {
  ZDECLARE_CLASS_ID(kZClassCurveCns, CZConstraint)

 public:
  CZCurveCns();
  ~CZCurveCns() override;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10210; }
  int GetChunkVersion() const override { return 10211; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only bound: the reader refuses it without its state, curve and mixer.
  bool IsPersistent() const override { return m_pConstrained && m_pCurveObject && m_pMixer; }

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  int GetNbInputs() override;
  int GetNbOutputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return m_nLevel; }
  int GetInputPriority(int i) override { return i < 3 ? 1000000 : m_nLevel - 1; }
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override;
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override;
  int Evaluate() override;
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  int32_t GetDOFParam(int nKind) override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  int GetAllowedTranslation(CZTypedValue& value) override;
  bool GetFreeSpaceOf(CZObject* pObject, CZVector3& before, CZVector3& after) override;

  void Init(CZFullKS* pConstrained, CZShape* pCurveObject, IZPoseMixer* pOutput);
  void SetParameterization(bool bArcLength);
  void SetDistributed(bool bOn);
  // Clamped to 0..2 and 0..3.
  void SetTangentSide(int32_t nSide);
  void SetUpMode(int32_t nMode);
  // Clamped to 1..999999.
  void SetLevel(int32_t nLevel);

  // Evaluation steps.
  float GetClosestPosition(const CZVector3& point, bool bArcLength);
  void UpdatePosition();
  // The pose for the state at u; false when no rotation was computed.
  bool ComputePlacement(CZFullKS* pState, float u, bool bArcLength, CZVector3& position, CZOri& rotation);
  void ApplySingle();
  int EvaluateDistributed();
  void PlaceMember(CZCurveCnsedObjInfo& member, float u);
  // Searches over the boxes placed so far; true with the member placed there.
  bool FindFreeForward(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes, float& found);
  bool FindFreeBackward(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes, float& found);
  bool FindNearestFree(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes);
  bool ComputeFreeSpace(CZCurveCnsedObjInfo& member);
  // The straight run of curve around u: the vertex indices that end it and its global end points.
  void FindStraightRun(float u, int32_t& c, int32_t& d, CZVector3& a, CZVector3& b);

  // Members.
  void BuildMembers();
  bool SyncMembers();
  bool PruneMembers();
  void AddMember(CZObject* pObject, int nIndex);
  void RemoveMember(int nIndex, bool bDeleteMixers);
  int GetMemberCount() const { return m_Members.GetCount(); }
  CZCurveCnsedObjInfo* GetMember(int i) const;
  int FindMember(const CZObject* pObject) const;

  // Fields.
  float GetPosition() const { return m_fPosition; }
  bool IsTracking() const { return m_bTrack; }
  bool IsDistributed() const { return m_bDistributed; }
  bool IsOrienting() const { return m_bOrient; }
  bool IsArcLength() const { return m_bArcLength; }
  int32_t GetLevel() const { return m_nLevel; }
  int32_t GetTangentSide() const { return m_nTangentSide; }
  int32_t GetUpMode() const { return m_nUpMode; }
  float GetSearchStep() const { return m_fSearchStep; }
  float GetReturnDistance() const { return m_fReturnDistance; }
  bool HoldsMembers() const { return m_bHoldMembers; }
  bool CachesMemberBoxes() const { return m_bCacheBoxes; }
  bool AvoidsOverlaps() const { return m_bAvoidOverlaps; }
  const CZVector3& GetAimAxis() const { return m_AimAxis; }
  const CZVector3& GetUpAxis() const { return m_UpAxis; }
  CZShape* GetCurveObject() const { return m_pCurveObject; }
  CZCurve* GetCurve() const { return m_pCurve; }
  IZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  // The search step in curve units after the mean scale and the step cap; below 1e-4 no search runs.
  float GetEffectiveSearchStep();

 private:
  void Link();
  void Unlink();
  CZCompositeObject* GetComposite() const;
  float GetMeanScale() const;
  int32_t GetCurvePointCount() const;
  float GetCurveLength();
  float GetLastParameter() const;
  CZVector3 CurveVertex(int32_t nOrderPos) const;
  void RemoveMembersDeletingMixers();
  bool PlacedBoxIsFree(const CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes) const;
  bool Walk(CZCurveCnsedObjInfo& member, const CZBox3D* pBoxes, int nBoxes, bool bForward, float& found);
  void CopySettingsTo(CZCurveCns& other) const;

  CZFullKS* m_pConstrained;                    // not owned; joined as a reader
  CZPtrFArray<CZCurveCnsedObjInfo> m_Members;  // owned
  CZShape* m_pCurveObject;                     // not owned; joined as a reader
  CZCurve* m_pCurve;                           // not owned; the curve object's geometry, joined as a reader
  CZFullKS* m_pCurveState;                     // not owned; joined as a reader
  IZPoseMixer* m_pMixer;                       // not owned; joined as a writer
  int32_t m_nLevel;
  float m_fPosition;
  float m_fMaxDistance;
  bool m_bTrack;
  bool m_bPositionSet;
  bool m_bArcLength;
  bool m_bDistributed;
  bool m_bAvoidOverlaps;
  float m_fSearchStep;
  float m_fReturnDistance;
  bool m_bHoldMembers;
  bool m_bCacheBoxes;
  bool m_bOrient;
  CZVector3 m_AimAxis;
  int32_t m_nTangentSide;
  CZVector3 m_UpAxis;
  int32_t m_nUpMode;
  CZVector3 m_UpPoint;
  CZVector3 m_UpDirection;
  float m_fSpare;
  int32_t m_nCurveMark;
  int32_t m_nCurveStateMark;
};
