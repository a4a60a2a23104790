// The interface the framework uses of mouse sensors: who is asked and what is
// read. The firing rules themselves belong to the behaviours; this least form
// answers "not fired" so that a bare sensor stays usable.
#pragma once

#include <cstdint>

#include "CZIOEntity.h"
#include "CZSensor.h"

class CZMouseSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassMouseSensor, CZSensor)

 public:
  static constexpr int32_t kCursorDefault = 7;

  // Button 0 left, 1 middle, 2 right. Each answers whether the sensor fired.
  virtual bool FireButton(int /*nButton*/, bool /*bPressed*/) { return false; }
  virtual bool FireOver(bool /*bEntering*/) { return false; }
  virtual bool FireWheel(float /*fDelta*/) { return false; }

  // 1 = the sensor watches a given object; without a watched object the
  // scope is 2 (asked before picking) or 3 (asked last).
  virtual int32_t GetTargetKind() const { return 0; }
  virtual CZIOEntity* GetWatchedObject() const { return nullptr; }
  virtual int32_t GetScope() const { return 2; }
  virtual int32_t GetCursorKind() const { return kCursorDefault; }
  virtual bool IsBeforePicking() const { return false; }
};
