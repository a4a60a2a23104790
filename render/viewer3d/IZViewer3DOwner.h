// What a 3D viewer asks of the window or plug-in area that hosts it: pointer
// capture, repaint requests and the pointer's position. The browser-side
// player implements it on each platform.
#pragma once

#include <cstdint>

#include "IZGraphPort3D.h"

class IZViewer3DOwner {
 public:
  virtual ~IZViewer3DOwner() {}
  virtual void SetMouseCapture(bool bCapture) = 0;
  // Null rectangle: the whole view. Negative coordinates count as 0.
  virtual void InvalidateView(const SZWindowRect* pRect, bool bNow) = 0;
  // In global screen coordinates.
  virtual void GetViewScreenRect(SZWindowRect& out) = 0;
  // In view coordinates: (0, 0, height, width).
  virtual void GetViewRect(SZWindowRect& out) = 0;
  // View pixels from the top-left corner; 7, or -1 with (0, 0).
  virtual int GetCursorPosition(int16_t& x, int16_t& y) = 0;
  virtual bool IsCursorInView() = 0;
};
