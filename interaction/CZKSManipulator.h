// The object manipulator: turns pointer drags into moves, rotations and
// scalings of the kinematic states whose pose mixers are its targets. The
// manipulate-object action configures it, attaches the objects' mixers at its
// level and starts the gesture at the press; every evaluation then writes one
// drag step for the channel, with the mix weight; at the release the action
// reads the drop record and the release velocity and detaches the mixers. A
// run-time processor, never streamed; the scheduler runs it as a manipulator.
//
// Moves know the view-relative modes 1 (free), 9 (horizontal), 10 (vertical),
// 11 (front/back) and 14 (back/front) on a depth plane tilted towards the
// camera, and the object-axis modes 3, 4, 5 and 13 (custom axis), with the
// grid increment and the release velocity. Rotations go through the rotation drag
// frame about the pivot of the pivot kind, the increment an angle step in
// degrees; scales take the modes 1, 3, 4, 5 and 12 with keep volume. Any other
// mode writes nothing.
//
// With collision avoidance on, the targets that are obstacle macro objects
// become movers of a placement engine when a move or rotation starts: each step
// first tries the whole offset or turn, re-bases the drag at the last
// collision-free pointer point when it collides, then lets the engine slide the
// move or sweep the turn up to the obstacles.
#pragma once

#include <memory>
#include <vector>

#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "IZObjectManipulator.h"
#include "SZRotateDragFrame.h"
#include "ZObjectGestures.h"

class CZCamera;
class CZFullKS;
class CZWorld;
struct SZPlacementEngine;
class CZObject;
class IZGraphPort3D;
struct SZSnapEngine;

class CZKSManipulator : public IZObjectManipulator {
  ZDECLARE_CLASS_ID(kZClassKSManipulator, CZMixableProcessor)
 public:
  CZKSManipulator();
  ~CZKSManipulator() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  int GetNbOutputs() override { return GetTargetCount(); }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  // 1000 without graph flags, else 2000, 5000 for rotations.
  int GetPriority() override;
  // A target mixer that goes takes only its own records; the manipulator stays for the others.
  bool IsOutput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override { return false; }
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  // One drag step; always 7.
  int Evaluate() override;
  // The snapping ghost and markers of a single moved macro object.
  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  // Only while a pulsing ghost can be shown.
  bool IsTimeDependent() override;

  // IZObjectManipulator.
  void Init(int32_t nChannel, bool bProcessorGraphFlag, bool bMixableGraphFlag, float fIncrement,
            float fRotationDivisor) override;
  void SetDragTransparency(float fTransparency) override;
  void SetCollisionAvoidance(bool bOn) override { m_bCollisionAvoidance = bOn; }
  void SetSnapEnabled(bool bOn) override;
  void SetShowSnapPreview(bool bOn) override;
  void SetSnapPreviewPeriod(float fSeconds) override;
  void SetGhostTransparency(float fTransparency) override;
  void SetColor(int nIndex, const CZColor& color) override;
  void SetMoveMode(int32_t nMode, const CZVector3* pAxis) override;
  void SetRotationMode(int32_t nMode, const CZVector3* pAxis) override;
  void SetScaleMode(int32_t nMode) override { m_nScaleMode = nMode; }
  void SetPivot(int32_t nKind, const CZVector3& point) override;
  void SetDialRotation(bool bOn) override { m_bDial = bOn; }
  void SetKeepVolume(bool bOn) override { m_bKeepVolume = bOn; }
  bool AttachMixer(IZPoseMixer* pMixer) override;
  void DetachMixer(IZPoseMixer* pMixer) override;
  int32_t GetTargetCount() const override { return static_cast<int32_t>(m_Targets.size()); }
  void BeginDrag() override;
  void GetSnapResult(IZPoseMixer* pMixer, tagSZPlacement& out) override;
  void GetReleaseVelocity(CZVector3& out) const override { out = m_vReleaseVelocity; }

  int32_t GetChannel() const { return m_nChannel; }
  int32_t GetMoveMode() const { return m_nMoveMode; }
  int32_t GetRotationMode() const { return m_nRotationMode; }
  int32_t GetScaleMode() const { return m_nScaleMode; }
  int32_t GetPivotKind() const { return m_nPivotKind; }
  float GetIncrement() const { return m_fIncrement; }
  float GetDragTransparency() const { return m_fDragTransparency; }
  IZPoseMixer* GetTarget(int32_t i) const;
  // The engine while obstacle macro objects are dragged, else null.
  const SZPlacementEngine* GetPlacementEngine() const { return m_pPlacement.get(); }
  // The snapping engine of the single moved macro object, or null.
  SZSnapEngine* GetSnapEngine() const { return m_pSnapEngine.get(); }
  bool IsSnapArmed() const { return m_bSnapArmed; }

 private:
  struct SZTarget {
    IZPoseMixer* m_pMixer;  // not owned; the manipulator is on its writer list
    CZVector3 m_vPressPosition;
    CZVector3 m_vStartPosition;
    CZVector3 m_vLastPosition;
    CZQuat m_StartRotation;
    CZQuat m_LastRotation;
    CZVector3 m_vStartScale;
    bool m_bMover;  // among the placement engine's movers, in target order
  };

  static CZFullKS* StateOf(const SZTarget& target);
  static CZObject* ObjectOf(const SZTarget& target);
  // The primary camera and port, or false without a camera.
  bool GetView(CZCamera*& pCamera, IZGraphPort3D*& pPort) const;
  bool GetPointer(int32_t& x, int32_t& y) const;
  // The pointer's world point on the near plane, and on the view plane through q.
  bool PointerPoint(CZCamera* pCamera, IZGraphPort3D* pPort, CZVector3& out) const;
  bool PointerPointOnPlane(CZCamera* pCamera, IZGraphPort3D* pPort, const CZVector3& q, CZVector3& out) const;
  void CaptureTargets();
  void ComputeBox();
  float ClockTime() const;

  void StartMove(CZCamera* pCamera, IZGraphPort3D* pPort);
  void StepMove(CZCamera* pCamera, IZGraphPort3D* pPort);
  bool ObjectAxisOffset(const SZTarget& target, const CZVector3& d, CZVector3& out) const;
  // Where the pointer's point p lands on the ground through the tilted depth
  // plane (modes 11 and 14); the first hit of a gesture fixes the minimum tilt.
  bool DepthHit(CZCamera* pCamera, const CZVector3& p, bool bFirst, CZVector3& out);
  bool DepthOffset(CZCamera* pCamera, const CZVector3& d, CZVector3& out);
  // The offset of the pointer's drag d for the move mode; false without a valid one.
  bool MoveOffset(CZCamera* pCamera, const CZVector3& d, bool& bPerObject, CZVector3& offset);
  void SampleVelocity(bool bValid, const CZVector3& offset);
  // Placement: movers taken at the start, obstacles collected again when the
  // world's macro objects changed, starts handed to the engine in mover order.
  void StartPlacement();
  void DropMover(size_t nTarget);
  bool PreparePlacement();
  void MoverStarts(CZVector3PtrFArray& starts, CZQuatPtrFArray* pRotations);
  void RebaseToLastAccepted();
  void StartRotation(CZCamera* pCamera, IZGraphPort3D* pPort);
  void StepRotation(CZCamera* pCamera, IZGraphPort3D* pPort);
  void StartScale(CZCamera* pCamera, IZGraphPort3D* pPort);
  void StepScale(CZCamera* pCamera, IZGraphPort3D* pPort);

  std::vector<SZTarget> m_Targets;
  // Configuration.
  int32_t m_nChannel;
  int32_t m_nMoveMode;
  int32_t m_nRotationMode;
  int32_t m_nScaleMode;
  CZVector3 m_vMoveAxis;
  int32_t m_nPivotKind;
  CZVector3 m_vPivotPoint;
  CZVector3 m_vRotationAxis;
  CZColor m_Colors[3];
  float m_fDragTransparency;
  float m_fIncrement;
  float m_fRotationDivisor;
  float m_fGhostTransparency;
  float m_fPreviewPeriod;
  bool m_bDial;
  bool m_bKeepVolume;
  bool m_bCollisionAvoidance;
  bool m_bSnapping;
  bool m_bShowGhost;
  // Run state.
  bool m_bStarted;
  CZVector3 m_vCentre;
  SZGestureBox m_Box;
  SZRotateDragFrame m_Frame;
  int32_t m_nPressX;
  int32_t m_nPressY;
  CZVector3 m_vStartPoint;
  CZVector3 m_vLastPoint;
  CZVector3 m_vCurrentPoint;
  CZVector3 m_vScaleDirection;
  CZVector3 m_vGroundPoint;  // the ground plane's point; its normal is (0, 0, 1)
  CZVector3 m_vTiltBase;
  CZVector3 m_vTiltNormal;
  CZVector3 m_vDepthStart;
  bool m_bDepthStartValid;
  float m_fMinTilt;  // radians; -1 until a depth gesture sets it
  float m_fLastSampleTime;
  CZVector3 m_vLastSampledOffset;
  CZVector3 m_vReleaseVelocity;
  std::unique_ptr<SZPlacementEngine> m_pPlacement;
  bool m_bPlacementDirty;
  const CZWorld* m_pObstacleWorld;  // where the obstacles were collected; never dereferenced
  int m_nObstacleWorldCount;        // its macro objects then

  // Snapping (CZKSManipulatorSnap.cpp): an engine exists only while one macro object is moved.
  void OnSnapTargetAdded();
  void OnSnapTargetRemoved(CZObject* pObject);
  void DeleteSnapEngine();
  void ArmSnap();
  void UpdateClockUse(bool bWasTimeDependent);
  void FillDropRecord(IZPoseMixer* pMixer, tagSZPlacement& out);
  void DrawGhost(IZGraphPort3D* pPort, const SZTarget& target);
  // The movers' trees at their objects' present positions.
  void PlaceMoversAtStates();
  std::unique_ptr<SZSnapEngine> m_pSnapEngine;
  CZObject* m_pSnapObject;  // not owned; the object the engine was made for
  bool m_bSnapActive;
  bool m_bSnapArmed;
  float m_fGhostStartTime;
};
