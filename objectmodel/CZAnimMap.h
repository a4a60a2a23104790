// A data map that holds an animated curve over a range of map time.
#pragma once

#include "CZDataMap.h"

constexpr int32_t kZClassAnimMap = 131;

class CZAnimMap : public CZDataMap {
 public:
  static constexpr int32_t kClassID = kZClassAnimMap;
  CZAnimMap() {}

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassAnimMap || CZDataMap::IsKindOf(nClassID);
  }
  virtual float GetStartTime() { return 0.0f; }
  virtual float GetEndTime() { return 0.0f; }
  virtual float GetDuration() { return 0.0f; }
};
