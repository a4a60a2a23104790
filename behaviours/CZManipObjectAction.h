// Lets the user move, rotate or scale objects with the pointer: started by a
// trigger (a press, typically), it sets up the interaction library's object
// manipulator on the pose mixers of the objects' kinematic states (or joins
// the one already running in the current world), copies its own settings into
// a new one and begins the drag. Stopping (the release) commits the snapped
// placement through a kinematic-state edit driver, rebuilds the objects'
// generated constraints, optionally hands the last drag velocity to a
// rigid-body simulator, and detaches the mixers; the last action to leave the
// manipulator deletes it. This class manipulates one object; derived actions
// manipulate other object lists through the three object-list operations.
#pragma once

#include <cstdint>
#include <vector>

#include "CZAction.h"
#include "CZColor.h"
#include "CZMacroObjectInfoBase.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZFullKS;
class IZObjectManipulator;

constexpr int32_t kZClassManipObjectAction = 184;
constexpr uint16_t kZChunkManipObjectAction = 40104;

constexpr int32_t kZParamManipObjTranslationMode = 50006000;
constexpr int32_t kZParamManipObjRotationMode = 50006001;
constexpr int32_t kZParamManipObjScaleMode = 50006002;
constexpr int32_t kZParamManipObjScaleFlag = 50006003;
constexpr int32_t kZParamManipObjPivotPoint = 50006004;
// Two exclusive switches: setting one true clears the other.
constexpr int32_t kZParamManipObjFirstLevel = 50006005;
constexpr int32_t kZParamManipObjSecondLevel = 50006006;
constexpr int32_t kZParamManipObjWeight = 50006007;
constexpr int32_t kZParamManipObjDragJoints = 50006008;
constexpr int32_t kZParamManipObjInertia = 50006009;
constexpr int32_t kZParamManipObjInertiaFriction = 50006010;
constexpr int32_t kZParamManipObjRotationSnapStep = 50006011;
constexpr int32_t kZParamManipObjPivotKind = 50006012;
constexpr int32_t kZParamManipObjDragTransparency = 50006013;
constexpr int32_t kZParamManipObjCollision = 50006014;
constexpr int32_t kZParamManipObjSnapping = 50006015;
constexpr int32_t kZParamManipObjFirstColor = 50006016;
constexpr int32_t kZParamManipObjSnapPreview = 50006017;
constexpr int32_t kZParamManipObjSecondColor = 50006018;
constexpr int32_t kZParamManipObjPreviewTransparency = 50006019;
constexpr int32_t kZParamManipObjPreviewPeriod = 50006020;
constexpr int32_t kZParamManipObjThirdColor = 50006021;
constexpr int32_t kZParamManipObjRotationFlag = 50006022;

// The first index whose entry is the same pointer as the text or equals it as
// a string (a null entry or text matches only the same pointer), or -1.
int ZFindStringIndex(const char* szText, const char* const* pTable, int nCount);

class CZManipObjectAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassManipObjectAction, CZAction)

 public:
  CZManipObjectAction();
  ~CZManipObjectAction() override;
  CZManipObjectAction(const CZManipObjectAction&) = delete;
  CZManipObjectAction& operator=(const CZManipObjectAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkManipObjectAction; }
  int GetChunkVersion() const override { return kZChunkManipObjectAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  // The pivot point, in global space (3) converted from the one object's frame for pivot kinds 3 and 5.
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  bool IsRunning() override { return GetManipulator() != nullptr; }
  int GetTargetCount() override { return GetObjectCount(); }
  CZObject* GetTarget(int i) override { return GetObject(i); }
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode == 1 || nEdgeMode == 2; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultEdgeMode() override { return 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }

  // The object-list operations derived actions override.
  virtual CZObject* GetTargetEntity() { return m_pObject; }
  virtual int GetObjectCount() { return m_pObject ? 1 : 0; }
  virtual CZObject* GetObject(int /*i*/) { return m_pObject; }

  // What only the stream sets, and the run-time state.
  void SetObject(CZObject* pObject);
  void SetManipulatedParam(int32_t nParamID) { m_nManipulatedParam = nParamID; }
  int32_t GetManipulatedParam() const { return m_nManipulatedParam; }
  IZObjectManipulator* GetManipulator() const;

 private:
  // Detaches the objects' mixers and deletes a manipulator no action uses any more.
  // With bCommit the release's results are kept first (inertia, snapped pose, constraints).
  void EndManipulation(bool bCommit);
  void SuspendGeneratedConstraints(CZFullKS* pState);
  void RerootJoints(CZFullKS* pState, std::vector<CZFullKS*>& visited);
  void ConfigureManipulator(IZObjectManipulator* pManipulator);
  void HandOffInertia(CZObject* pObject, CZFullKS* pState, IZObjectManipulator* pManipulator);
  // Applies the running manipulator's counterpart of a parameter just written.
  void ApplyToManipulator(int32_t nParamID);
  CZFullKS* GetSingleObjectState();

  CZObject* m_pObject;          // not owned; the action is its writer
  SZEntityAddr m_Manipulator;   // the manipulator while the action runs; unlinked when it goes
  int32_t m_nManipulatedParam;  // 20002000 move, 20002004 rotate, 20002005 scale
  int32_t m_nTranslationMode;
  int32_t m_nRotationMode;
  int32_t m_nScaleMode;
  int32_t m_nPivotKind;
  CZVector3 m_vPivotPoint;
  CZColor m_FirstColor;
  CZColor m_SecondColor;
  CZColor m_ThirdColor;
  float m_fWeight;
  float m_fInertiaFriction;
  float m_fRotationSnapStep;
  float m_fDragTransparency;
  float m_fPreviewTransparency;
  float m_fPreviewPeriod;
  bool m_bRotationFlag;
  bool m_bScaleFlag;
  bool m_bFirstLevel;
  bool m_bSecondLevel;
  bool m_bDragJoints;
  bool m_bInertia;
  bool m_bCollision;
  bool m_bSnapping;
  bool m_bSnapPreview;
};
