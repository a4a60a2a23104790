// Draws a shape through its geometry's own drawing, with the line width and
// colour of the shape's material. It keeps no cached data.
#pragma once

#include "CZShader.h"

class CZWireframeShader : public CZShader {
  ZDECLARE_CLASS_ID(kZClassWireframeShader, CZShader)

 public:
  int32_t GetShadingType() const override { return kZShaderWireframe; }
  bool SupportsShadingType(int32_t nType) const override {
    return nType == kZShaderWireframe || nType == kZShaderAllWireframe;
  }
  void Prepare(CZShape*, tagSZDisplayOptions*, IZGraphPort3D*) override {}
  void DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  virtual bool IsWireframe() const { return true; }
};
