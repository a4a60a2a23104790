// The constraints and the rigid-body simulator as the kinematic-relation
// utilities of the scene content see them. The classes live with the
// processors; the utilities (limits of interactive moves, linked objects,
// group offsets, generated constraints, the active writer of a state) reach
// them through these abstract layers.
#pragma once

#include <cstdint>

#include "CZProcessor.h"

class CZKinematicStateBase;
class CZObject;
class CZOri;
class CZTypedValue;
class CZVector3;
class IZPoseMixer;

constexpr int32_t kZClassConstraint = 63;
constexpr int32_t kZClassJointCns = 65;
constexpr int32_t kZClassGroupCns = 66;
constexpr int32_t kZClassPoseCns = 71;
constexpr int32_t kZClassCurveCns = 72;
constexpr int32_t kZClassContourCns = 74;
constexpr int32_t kZClassRigidBodySim = 117;

// Bool parameters of the contour constraint that generated contour constraints set.
constexpr int32_t kZParamContourFlagA = 40214000;
constexpr int32_t kZParamContourFlagB = 40214001;
constexpr int32_t kZParamContourFlagC = 40214002;
constexpr int32_t kZParamContourNoCapture = 40214004;

// Answers of the move limits.
constexpr int kZLimitFixed = 0;         // translation: a point; rotation: an orientation
constexpr int kZLimitAlongAxis = 1;     // translation: a direction; rotation: an axis
constexpr int kZLimitAlongSegment = 2;  // translation: two end points
constexpr int kZLimitNone = 3;

class IZConstraint : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassConstraint;

  // The state the constraint places, or null.
  virtual CZKinematicStateBase* GetConstrainedKS() = 0;
  // The limit the constraint puts on moving its state: kZLimitFixed with the
  // point (type 15, global), kZLimitAlongAxis with the direction (type 15,
  // global), kZLimitAlongSegment with the two end points (type 23, global),
  // kZLimitNone leaving the value empty.
  virtual int GetAllowedTranslation(CZTypedValue& value) = 0;
  // kZLimitFixed with the orientation (type 20, global), kZLimitAlongAxis with
  // the axis (type 15, global), kZLimitNone leaving the value empty.
  virtual int GetAllowedRotation(CZTypedValue& value) = 0;
  // Re-captures a pose or contour constraint's offsets from the current state.
  virtual void Recapture() = 0;
  // Resumes a contour constraint suspended while its object was manipulated.
  virtual void ResumeAfterManipulation() = 0;
  // Generated constraints are those that snapping made.
  virtual bool IsGenerated() const = 0;
  virtual void SetGenerated(bool bGenerated) = 0;
};

// The group constraint keeps a member's offsets relative to its group.
class IZGroupConstraint : public IZConstraint {
 public:
  static constexpr int32_t kClassID = kZClassGroupCns;
  virtual void SetPositionOffset(const CZVector3& offset) = 0;
  virtual void SetRotationOffset(const CZOri& offset) = 0;
  virtual void SetScaleOffset(const CZVector3& ratios) = 0;
};

class IZPoseConstraint : public IZConstraint {
 public:
  static constexpr int32_t kClassID = kZClassPoseCns;
  // Binds the constraint: the reference state, the mixer it writes into, and
  // whether it captures its offsets now.
  virtual void InitPose(CZKinematicStateBase* pReference, IZPoseMixer* pOutput, bool bCapture) = 0;
};

class IZContourConstraint : public IZConstraint {
 public:
  static constexpr int32_t kClassID = kZClassContourCns;
  // Binds the constraint for the state, the contour's object and the mixer it writes into.
  virtual void InitContour(CZKinematicStateBase* pState, CZObject* pTarget, IZPoseMixer* pOutput) = 0;
  // The constraint keeps the mode within 0..5.
  virtual void SetContourMode(int32_t nMode) = 0;
  virtual void SetCaptureValue(int32_t nValue) = 0;
  // Copies the reference state's values.
  virtual void SetReferenceState(const CZKinematicStateBase& state) = 0;
};

// The rigid-body simulator's share in the active-writer choice of a state.
class IZRigidBodySimulator : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassRigidBodySim;
  virtual bool HasSnapshot() const = 0;
  virtual void EnsureDynamics() = 0;
  virtual void ReleaseSnapshot() = 0;
};
