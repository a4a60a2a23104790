// The rendering interface as far as the geometry library draws through it. The
// render library implements the whole interface; the operations here keep the
// order they have there, so that one implementation serves both.
#pragma once

#include <cstdint>

class IZGraphPort3D {
 public:
  virtual ~IZGraphPort3D() {}

  // 1 plain, 2 memory, 3 windowed, 5 window-less, 6 picking.
  virtual int GetPortKind() = 0;
  // Point size in pixels, cached by the port.
  virtual void SetPointSize(float fSize) = 0;
  // Told the face counts of a mesh drawn as face outlines; does nothing in every port.
  virtual void ReservedHook(int32_t /*nZero*/, int32_t /*nTriangles*/, int32_t /*nQuads*/) {}
  virtual void BeginLineLoop() = 0;
  virtual void BeginLines() = 0;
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
