// What the manipulate-object actions ask of the object manipulator: the
// run-time processor of the interaction library that turns pointer drags into
// moves, rotations and scalings of the kinematic states whose pose mixers it
// writes. An action makes one through the framework's factory by class id (or
// reuses the one already in the current world), configures it, attaches the
// objects' mixers and begins the drag; at the release it reads each object's
// drop record and release velocity and detaches the mixers.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"

class CZColor;
class CZVector3;
class IZPoseMixer;
struct tagSZPlacement;

constexpr int32_t kZClassKSManipulator = 96;

// The kinematic-state channels a manipulator edits.
constexpr int32_t kZManipChannelPosition = 20002000;
constexpr int32_t kZManipChannelOrientation = 20002004;
constexpr int32_t kZManipChannelScale = 20002005;

// The custom-axis modes of moves and rotations.
constexpr int32_t kZManipMoveCustomAxis = 13;
constexpr int32_t kZManipRotateCustomAxis = 15;

class IZObjectManipulator : public CZMixableProcessor {
 public:
  static constexpr int32_t kClassID = kZClassKSManipulator;

  // Every setting to its default, then the channel, the two graph flags (either
  // raises the evaluation level), the increment (grid step of moves, angle step
  // in degrees of rotations, step of scale factors; 0 none) and the rotation divisor.
  virtual void Init(int32_t nChannel, bool bProcessorGraphFlag, bool bMixableGraphFlag, float fIncrement,
                    float fRotationDivisor) = 0;
  // Clamped to [0, 1]; given to the dragged objects.
  virtual void SetDragTransparency(float fTransparency) = 0;
  virtual void SetCollisionAvoidance(bool bOn) = 0;
  virtual void SetSnapEnabled(bool bOn) = 0;
  virtual void SetShowSnapPreview(bool bOn) = 0;
  // The ghost's pulse period in seconds; 0 steady.
  virtual void SetSnapPreviewPeriod(float fSeconds) = 0;
  virtual void SetGhostTransparency(float fTransparency) = 0;
  // 0 the markers, 1 the ghost's fill, 2 its outline.
  virtual void SetColor(int nIndex, const CZColor& color) = 0;
  // The modes of the three gestures; the axis (a unit vector in the object's
  // frame) is read only by the custom-axis modes and may be null otherwise.
  virtual void SetMoveMode(int32_t nMode, const CZVector3* pAxis) = 0;
  virtual void SetRotationMode(int32_t nMode, const CZVector3* pAxis) = 0;
  virtual void SetScaleMode(int32_t nMode) = 0;
  virtual void SetPivot(int32_t nKind, const CZVector3& point) = 0;
  virtual void SetDialRotation(bool bOn) = 0;
  virtual void SetKeepVolume(bool bOn) = 0;

  // False when the mixer is already attached.
  virtual bool AttachMixer(IZPoseMixer* pMixer) = 0;
  virtual void DetachMixer(IZPoseMixer* pMixer) = 0;
  virtual int32_t GetTargetCount() const = 0;
  // The press: captures the targets and the pointer.
  virtual void BeginDrag() = 0;
  // The snapped pose of an attached mixer's object at the release (nothing set without a snap).
  virtual void GetSnapResult(IZPoseMixer* pMixer, tagSZPlacement& out) = 0;
  // The velocity of the last drag steps, for the inertia hand-off.
  virtual void GetReleaseVelocity(CZVector3& out) const = 0;
};
