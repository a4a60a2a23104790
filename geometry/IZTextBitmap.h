// The screen-text bitmaps of bitmap 3D text: a 1-bit rendering of a text
// (rows padded to 4 bytes, bottom row first) made by the text service, which
// the render library installs at start-up over its font bitmaps. The service
// also places a world point on the camera's focus plane, which geometry cannot
// do itself.
#pragma once

#include <cstdint>

class CZCamera;
class CZVector3;

class IZTextBitmap {
 public:
  virtual ~IZTextBitmap() {}
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  // The text origin's distance from the left edge and height above the bottom.
  virtual int32_t GetXOrigin() const = 0;
  virtual int32_t GetYOrigin() const = 0;
  virtual const uint8_t* GetBits() const = 0;
};

class IZTextService {
 public:
  virtual ~IZTextService() {}
  // A new bitmap of the text in the named font family, or null; the caller deletes it.
  virtual IZTextBitmap* RenderTextWithFont(const char* szFamily, int32_t nStyle, int32_t nPointSize,
                                           const char* szText) = 0;
  // The world point in normalised device coordinates on the camera's focus plane.
  virtual void ProjectToFocusPlane(CZCamera* pCamera, const CZVector3& world, CZVector3& out) = 0;
};

// Installs the service (null uninstalls); returns the previous one.
IZTextService* ZSetTextService(IZTextService* pService);
IZTextService* ZGetTextService();
