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
  // 7 done, 10 more to do, -8 already running, -1 not ready.
  virtual int Start(int32_t nBudgetMs, const uint8_t* pBackdropRGB) = 0;
  // 7 done, 10 more to do, -1 not started.
  virtual int Continue(int32_t nBudgetMs) = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  // Frees the per-thread task data and images; the manager calls it before deleting.
  virtual void FreeTaskData() = 0;
  virtual void SetCamera(CZCamera* pCamera) = 0;
  virtual void SetImageSize(int32_t nWidth, int32_t nHeight) = 0;
  virtual void SetView(int32_t nWidth, int32_t nHeight, CZCamera* pCamera) = 0;
  virtual bool CheckSceneChanges(bool* pRestartNeeded) = 0;
  virtual bool GetMovedObjects(CZObjectPtrFArray* pOut) = 0;
  // Negative when not running; -2 finished.
  virtual int32_t GetStage() const = 0;
  virtual void GetProgress(int32_t* pDone, int32_t* pTotal) const = 0;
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
