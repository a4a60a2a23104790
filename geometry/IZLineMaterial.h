// What curve drawing needs of a material: its line width and the sending of
// its colours to a graph port. The material lives with the scene content and
// implements this layer; geometry reaches it through the material pointers
// it already holds (an object's material, the display options' default).
#pragma once

#include <cstdint>

#include "CZProperty.h"

class IZGraphPort3D;

constexpr int32_t kZClassMaterial = 50;

class IZLineMaterial : public CZProperty {
 public:
  // Kind casts to this layer test for the material's class id.
  static constexpr int32_t kClassID = kZClassMaterial;

  virtual float GetLineWidth() const = 0;
  virtual void ApplyToGraphPort(IZGraphPort3D* pPort, float fTransparency) = 0;
};

// The width curve lines are drawn with: the outline pass widens by 1.3 (the
// material's width when at least 1, else 1); otherwise at least 1. A NaN
// width counts as none.
float ZCurveLineWidth(const IZLineMaterial* pMaterial, bool bOutline);
