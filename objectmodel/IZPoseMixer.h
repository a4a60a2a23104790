// The pose mixer as its writers see it: the processor that blends the weighted
// contributions to one kinematic state at one evaluation level. It lives with
// the processors; writers below that layer (the kinematic-state animation
// drivers) reach it through this abstract layer.
#pragma once

#include <cstdint>

#include "CZProcessor.h"

class CZFullKS;
class CZOri;
class CZQuat;
class CZVector3;

constexpr int32_t kZClassPoseMixer = 120;

// Channel ids: what a writer contributes, reported as the parameter of its output.
constexpr int32_t kZPoseChannelPosition = 40400000;
constexpr int32_t kZPoseChannelRelPosition = 40400001;
constexpr int32_t kZPoseChannelOrientation = 40400002;
constexpr int32_t kZPoseChannelRelOrientation = 40400003;
constexpr int32_t kZPoseChannelScale = 40400004;
constexpr int32_t kZPoseChannelRelScale = 40400005;
constexpr int32_t kZPoseChannelPosOri = 40400006;
constexpr int32_t kZPoseChannelPosScale = 40400007;
constexpr int32_t kZPoseChannelOriScale = 40400008;
constexpr int32_t kZPoseChannelRelPosOri = 40400009;
constexpr int32_t kZPoseChannelRelPosScale = 40400010;
constexpr int32_t kZPoseChannelRelOriScale = 40400011;
constexpr int32_t kZPoseChannelAll = 40400012;
constexpr int32_t kZPoseChannelRelAll = 40400013;

class IZPoseMixer : public CZProcessor {
 public:
  // Kind casts to this layer test for the mixer's class id.
  static constexpr int32_t kClassID = kZClassPoseMixer;

  // Binds the mixer to the state it writes at the level.
  virtual void Init(CZFullKS* /*pState*/, int32_t /*nLevel*/) {}
  // The level is the mixer's evaluation level.
  virtual int32_t GetLevel() const { return const_cast<IZPoseMixer*>(this)->GetPriority(); }
  // The state the mixer writes, or null.
  virtual CZFullKS* GetState() const { return nullptr; }
  // Which components the enabled writers of the mixer drive; joints that
  // belong to a chain are left out when asked.
  virtual void GetDrivenChannels(bool /*bSkipChainMembers*/, bool& bPosition, bool& bOrientation,
                                 bool& bScale) {
    bPosition = bOrientation = bScale = false;
  }

  // Each takes the writer's weight; a weight that is not above 0 is ignored.
  virtual void AddPosition(const CZVector3& position, float fWeight) = 0;
  virtual void AddRelativePosition(const CZVector3& offset, float fWeight) = 0;
  virtual void AddOrientation(const CZOri& rotation, float fWeight) = 0;
  virtual void AddOrientationQuat(const CZQuat& rotation, float fWeight) = 0;
  virtual void AddRelativeOrientation(const CZOri& rotation, float fWeight) = 0;
  virtual void AddScale(const CZVector3& scale, float fWeight) = 0;
  virtual void AddRelativeScale(const CZVector3& factors, float fWeight) = 0;

  // The snapshot of the state that only the active (top-level) writer holds;
  // a mixer that keeps none answers false and ignores the requests.
  virtual bool HasSnapshot() const { return false; }
  virtual void EnsureSnapshot() {}
  virtual void ReleaseSnapshot() {}
};
