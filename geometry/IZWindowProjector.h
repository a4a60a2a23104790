// What geometry needs of a camera: the projection of a world point into the
// window pixels of a viewport and back. The camera implements it; the geometry
// library knows cameras only through it.
#pragma once

#include <cstdint>

class CZVector3;
class IZGraphPort3D;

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
  // True with the world point on the near plane under window pixel (x, y), y counted
  // from the top of the viewport; false with (0, 0, 0) when the viewport has no
  // height or the point cannot be unprojected. A projector without the inverse
  // answers false.
  virtual bool WindowToWorld(float x, float y, const SZViewportRect& viewport, CZVector3& out);

 protected:
  ~IZWindowProjector() {}
};

// The viewport of a graph port: (left, top, right - left, bottom - top) of its
// rectangle; all zero without a port.
SZViewportRect ZViewportOfPort(IZGraphPort3D* pPort);
