// What the viewers and the viewer manager use of a ray tracer. The ray tracer
// subsystem sits above rendering, so rendering reaches it only through this
// interface and the factory below; without an installed factory there is no
// ray tracer and every caller takes its path without one.
#pragma once

#include <cstdint>

class CZCamera;
class CZFramework;
class CZImageBuffer;
class CZObjectPtrFArray;

class IZRayTracer {
 public:
  virtual ~IZRayTracer() {}
  // Copies the current world's render settings and the multithreading switch.
  virtual void Configure(CZFramework* pFramework) = 0;
  // 7 done, 10 more to do, -8 already running, -1 not ready. The backdrop (RGB,
  // 3 bytes a pixel, rows of width x 3) seeds the image only when its size is
  // the image's; else the image starts black.
  virtual int Start(int32_t nBudgetMs, const uint8_t* pBackdropRGB, int32_t nBackdropWidth,
                    int32_t nBackdropHeight) = 0;
  // 7 done, 10 more to do, -1 not started.
  virtual int Continue(int32_t nBudgetMs) = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  // Frees the converted scene, the images and the per-thread task data and
  // unbinds the framework; the manager calls it before deleting.
  virtual void Free() = 0;
  virtual void SetCamera(CZCamera* pCamera) = 0;
  virtual void SetImageSize(int32_t nWidth, int32_t nHeight) = 0;
  virtual void SetCameraAndSize(int32_t nWidth, int32_t nHeight, CZCamera* pCamera) = 0;
  // True when the scene, the camera or the settings changed; *pImageStale
  // tells whether the image on screen no longer shows the view.
  virtual bool DetectChanges(bool* pImageStale) = 0;
  // The traced shapes' objects that moved since their conversion; true when any.
  virtual bool ListMovedShapes(CZObjectPtrFArray* pOut) = 0;
  // Restarts with everything but the main samples redone (all of it with
  // bAll) at the photon quality given (0 normal, 1 high, for one image).
  virtual void ForceRedraw(bool bAll, int32_t nQuality) = 0;
  // Negative when not running; -2 finished.
  virtual int32_t GetStage() const = 0;
  virtual void GetProgress(int64_t* pDone, int64_t* pTotal) const = 0;
  virtual CZImageBuffer* GetOutputImage() = 0;
  virtual bool HasPicture() const = 0;
  virtual float GetLightValue() const = 0;
};

class IZRayTracerFactory {
 public:
  virtual ~IZRayTracerFactory() {}
  // A new ray tracer, or null.
  virtual IZRayTracer* CreateRayTracer() = 0;
};

// Installs the factory (null uninstalls); returns the previous one.
IZRayTracerFactory* ZSetRayTracerFactory(IZRayTracerFactory* pFactory);
// A new ray tracer from the installed factory; null without one.
IZRayTracer* ZCreateRayTracer();
