// The rendering interface as far as the geometry library draws through it. The
// render library implements the whole interface; the operations here keep the
// order they have there, so that one implementation serves both.
#pragma once

#include <cstdint>

class IZGraphPort3D {
 public:
  virtual ~IZGraphPort3D() {}

  // Point size in pixels, cached by the port.
  virtual void SetPointSize(float fSize) = 0;
  virtual void BeginPoints() = 0;
  // Four floats: red, green, blue, alpha.
  virtual void SetColorv(const float* pRGBA) = 0;
  // Three floats: one vertex of the open primitive.
  virtual void AddVertexv(const float* pXYZ) = 0;
  virtual void End() = 0;
  // The selection-name stack; it matters only on the picking port.
  virtual void LoadSelectionName(int32_t nName) = 0;
  virtual void PushSelectionName(int32_t nName) = 0;
  virtual void PopSelectionName() = 0;
};
