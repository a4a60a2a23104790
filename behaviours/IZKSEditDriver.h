// What the actions ask of the kinematic-state edit driver: the run-time
// processor that keeps edited poses in force by writing them into the states'
// pose mixers of level 1000. It lives in the interaction library; callers make
// one through the framework's factory by class id and fill it through this base.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"

class CZOri;
class CZVector3;
class IZPoseMixer;

constexpr int32_t kZClassKSEditDriver = 97;
constexpr int32_t kZClassParamEditDriver = 95;

class IZKSEditDriver : public CZMixableProcessor {
 public:
  static constexpr int32_t kClassID = kZClassKSEditDriver;

  // Clears the three edited kinds.
  virtual void Init() = 0;
  // Grows the entries to n (never shrinks).
  virtual void SetCount(int32_t n) = 0;
  // One more entry writing into the mixer; its index.
  virtual int32_t AddMixer(IZPoseMixer* pMixer) = 0;
  virtual void SetMixer(int32_t i, IZPoseMixer* pMixer) = 0;
  // Entry setters: an index past the entries and a non-finite value are ignored.
  virtual void SetPosition(int32_t i, const CZVector3& position) = 0;
  virtual void SetOrientation(int32_t i, const CZOri& orientation) = 0;
  // Euler angles in radians.
  virtual void SetOrientationEuler(int32_t i, const CZVector3& angles) = 0;
  virtual void SetScale(int32_t i, const CZVector3& scale) = 0;
  virtual int32_t GetCount() const = 0;
};
