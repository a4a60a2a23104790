// Moves a point of an object (its snap point) onto the nearest of a list of
// target points, each carried by a state of its own and with an orientation
// the object takes. The move eases in over a transition timed by the universe
// clock; while the object is manipulated the nearest point is chosen anew
// every frame. Position and orientation at level 2000.
#pragma once

#include <cstdint>
#include <vector>

#include "CZConstraint.h"
#include "CZCoordFrame.h"

class CZFullKS;
class CZPoseMixer;

constexpr int32_t kZClassSnapToPointCns = 76;

constexpr int32_t kZParamSnapPoint = 40207000;
constexpr int32_t kZParamSnapDuration = 40207001;
constexpr int32_t kZParamSnapTargetMark = 40207002;
constexpr int32_t kZParamSnapTargetOrigin = 40207003;
constexpr int32_t kZParamSnapTargetRotation = 40207004;

class CZSnapToPointCns : public CZConstraint {
  ZDECLARE_CLASS_ID(kZClassSnapToPointCns, CZConstraint)

 public:
  CZSnapToPointCns();
  ~CZSnapToPointCns() override;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10214; }
  int GetChunkVersion() const override { return 10215; }
  uint32_t GetParamType(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) override;
  void GetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZQuat& out) override;
  void SetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZQuat& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  void GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out) override;
  void SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  void GetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float* pOut3) override;
  void SetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const float* pValue3) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool HasChangedParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only bound: the reader refuses it without its states and mixer.
  bool IsPersistent() const override;

  // Processor.
  bool YieldsToManipulator() const override { return true; }
  void OnManipulatorStart() override;
  void OnManipulatorEnd() override { m_bKeepChoice = true; }
  bool IsParamManipulable(int32_t nParamID) override { return nParamID != kZParamSnapPoint; }
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  int GetNbInputs() override { return 2 + GetPointCount(); }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int GetInputPriority(int i) override { return i == 1 ? 1999 : 1000000; }
  bool IsTimeDependent() override { return m_fDuration > 0.0f; }
  void OnActivate() override;
  int Evaluate() override { return EvaluateSnap(); }
  int CaptureCurrentState(int nKind, int32_t nParamID) override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint.
  CZKinematicStateBase* GetConstrainedKS() override;
  void UpdateGizmoBounds() override;

  int EvaluateSnap();
  float GetGizmoSize();

  // Building in code: the states and the mixer (joined), and the points.
  void Init(CZFullKS* pConstrained, CZPoseMixer* pOutput);
  // A target point: its origin and rotation in the target state's frame.
  void AddTargetPoint(CZFullKS* pTarget, const CZVector3& origin, const CZOri& rotation);
  // Values <= 0 store 0; NaN is ignored.
  void SetDuration(float fSeconds);

  int GetPointCount() const { return static_cast<int>(m_Points.size()); }
  int32_t GetChoice() const { return m_nChoice; }
  float GetProgress() const { return m_fProgress; }
  float GetDuration() const { return m_fDuration; }
  const CZVector3& GetSnapPoint() const { return m_SnapPoint; }
  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  CZFullKS* GetTargetState(int i) const;

 private:
  void Link();
  void Unlink();
  void ClearPoints();
  float Now();
  // The point's global origin and rotation (through its state).
  void GetGlobalOrigin(int i, CZVector3& out) const;
  void GetGlobalRotation(int i, CZOri& out) const;
  bool IsPointIndex(int32_t i) const { return i >= 0 && i < GetPointCount(); }
  std::vector<uint8_t>* MarksOf(int32_t nParamID);

  CZFullKS* m_pConstrained;            // not owned; joined as a reader
  CZVector3 m_SnapPoint;               // in the constrained state's frame
  std::vector<CZFullKS*> m_Targets;    // not owned; joined as a reader each
  std::vector<CZCoordFrame> m_Points;  // one per target state
  CZPoseMixer* m_pMixer;               // not owned; joined as a writer
  float m_fDuration;
  int32_t m_nChoice;
  bool m_bKeepChoice;
  float m_fElapsed;
  float m_fLastTime;
  float m_fProgress;
  // Per point: the changed marks of 40207002, 40207003 and 40207004.
  std::vector<uint8_t> m_Marks[3];
};
