// The constraints and the rigid-body simulator as the kinematic-relation
// utilities of the scene content see them. The classes live with the
// processors; the utilities (limits of interactive moves, linked objects,
// group offsets, generated constraints, the active writer of a state) reach
// them through these abstract layers.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"

class CZFullKS;
class CZKinematicStateBase;
class CZObject;
class CZOri;
class CZTypedValue;
class CZVector3;
class IZPoseMixer;

constexpr int32_t kZClassConstraint = 63;
constexpr int32_t kZClassBasePoseCns = 64;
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

class IZConstraint : public CZMixableProcessor {
 public:
  static constexpr int32_t kClassID = kZClassConstraint;

  // The state the constraint places, or null.
  virtual CZKinematicStateBase* GetConstrainedKS() = 0;
  // The state it places its own from (the reference or the target), or null.
  virtual CZKinematicStateBase* GetReferenceKS() { return nullptr; }
  // The same kind of constraint made for another state through the framework
  // and added enabled to its current world; null for kinds that are not cloned.
  virtual IZConstraint* CloneTo(CZKinematicStateBase* /*pState*/) { return nullptr; }
  // Whether the constraint still holds its object.
  virtual bool IsEngaged() { return true; }
  // Told that its object starts to be moved; bRemove asks the caller to delete it.
  virtual void SuspendForManipulation(bool& bRemove) { bRemove = false; }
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
  // The engagement radii of a generated constraint: the first while it is
  // disabled, the second while enabled.
  virtual void SetRadii(float /*fFirst*/, float /*fSecond*/) {}
  // The free distances around an object along its own axes (before: -x, -y,
  // -z; after: +x, +y, +z), for a constraint that keeps objects apart; false
  // when the constraint does not report it for the object. (Not GetFreeSpace:
  // a Windows header defines that name as a macro.)
  virtual bool GetFreeSpaceOf(CZObject* /*pObject*/, CZVector3& /*before*/, CZVector3& /*after*/) {
    return false;
  }
};

// The pose and group constraints: offsets of a state relative to a reference
// state, per channel. Both kinds share this layer; the finders tell them apart
// by class id (kZClassGroupCns, kZClassPoseCns), and whatever answers either id
// derives from it. The operations do nothing unless a kind overrides them.
class IZBasePoseConstraint : public IZConstraint {
 public:
  static constexpr int32_t kClassID = kZClassBasePoseCns;
  // Binds the constraint: the reference state, the mixer it writes into, and
  // whether it captures its offsets now.
  virtual void InitPose(CZKinematicStateBase* /*pReference*/, IZPoseMixer* /*pOutput*/, bool /*bCapture*/) {}
  // A channel switched on captures its offset first; each switch tells the
  // framework, unless the channel already had that state.
  virtual void SetPositionEnabled(bool /*bOn*/) {}
  virtual void SetOrientationEnabled(bool /*bOn*/) {}
  virtual void SetScaleEnabled(bool /*bOn*/) {}
  // Re-captures what an edit of that parameter of the constrained state changed.
  virtual void CaptureOffsets(int32_t /*nEditedParamID*/) {}
  virtual void CaptureAllOffsets() {}
  // Raw offsets, for a group whose own pose was rewritten.
  virtual void SetPositionOffset(const CZVector3& /*offset*/) {}
  virtual void SetRotationOffset(const CZOri& /*offset*/) {}
  virtual void SetScaleOffset(const CZVector3& /*ratios*/) {}
};
using IZGroupConstraint = IZBasePoseConstraint;
using IZPoseConstraint = IZBasePoseConstraint;

// A joint of a kinematic chain as the chain code sees it.
class IZJointConstraint : public IZConstraint {
 public:
  static constexpr int32_t kClassID = kZClassJointCns;
  virtual void SwapParentChild() {}
  // Joints that belong to a chain are left out of a group member's driven channels.
  virtual bool IsChainMember() const { return false; }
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
  // Which components of its state the simulator's writers make it drive.
  virtual void GetDrivenChannels(bool& bPosition, bool& bOrientation, bool& bScale) {
    bPosition = bOrientation = bScale = false;
  }
  // Binds a new simulator to the object's state and the universe clock.
  virtual void Init(CZObject* /*pObject*/) {}
  // The velocity factor per step; NaN is ignored.
  virtual void SetLinearDamping(float /*fDamping*/) {}
};
