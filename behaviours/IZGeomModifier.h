// What the deform actions need of a geometry modifier they create by class id:
// binding to a shape, the fade rates and the gesture. The processors library
// derives its modifiers from this; each overrides what it takes part in.
#pragma once

#include "CZProcessor.h"
#include "CZVector3.h"

class CZGeometry;
class CZShape;

constexpr int32_t kZClassGeomModifier = 109;

class IZGeomModifier : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassGeomModifier;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassGeomModifier || CZProcessor::IsKindOf(nClassID);
  }
  // The geometry the modifier writes, or null when unbound.
  virtual CZGeometry* GetTargetGeometry() = 0;
  // Binds the shape's geometry (and state) and joins the lists.
  virtual void Init(CZShape* /*pShape*/) {}
  virtual void SetRampRates(float /*fIn*/, float /*fOut*/) {}
  virtual void Start() {}
  // True when the effect is over at once; false when a fade-out has begun.
  virtual bool Release() { return true; }
  virtual void SetCentre(const CZVector3& /*centre*/) {}
  virtual void SetDirection(const CZVector3& /*direction*/) {}
};
