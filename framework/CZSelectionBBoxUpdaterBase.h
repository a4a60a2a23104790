// What the framework uses of the processor that keeps the selection's box:
// binding a new one to the world's selection.
#pragma once

#include <cstdint>

#include "CZProcessor.h"

class CZSelectionInfoBase;

constexpr int32_t kZClassSelectionBBoxUpdater = 116;

class CZSelectionBBoxUpdaterBase : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassSelectionBBoxUpdater;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassSelectionBBoxUpdater || CZProcessor::IsKindOf(nClassID);
  }
  virtual void Init(CZSelectionInfoBase* pSelection) = 0;
};
