// What the clip box needs of a camera: the projection of a world point into the
// window pixels of a viewport. The camera implements it; the geometry library
// knows cameras only through it.
#pragma once

#include <cstdint>

class CZVector3;

// A viewport rectangle in window pixels.
struct tagSZViewportRect {
  int32_t m_nX;
  int32_t m_nY;
  int32_t m_nWidth;
  int32_t m_nHeight;
};
typedef tagSZViewportRect SZViewportRect;

class IZWindowProjector {
 public:
  // True with the window point (x right from the viewport's x origin, y up
  // from its y origin, z the depth in [0, 1]) when the point lies between the
  // near and far planes; false with (0, 0, 0) otherwise.
  virtual bool WorldToWindow(const CZVector3& world, const SZViewportRect& viewport, CZVector3& out) = 0;

 protected:
  ~IZWindowProjector() {}
};
