/*
 * Keeps one installed factory of each kind in a global, null until set; each setter returns the
 * previous pointer so that a caller can put it back, and the factories are not owned here.
 */
#include "IZPickerFactory.h"
#include "IZRayTracer.h"

namespace {
IZRayTracerFactory* g_pRayTracerFactory = nullptr;
IZPickerFactory* g_pPickerFactory = nullptr;
}  // namespace

IZRayTracerFactory* ZSetRayTracerFactory(IZRayTracerFactory* pFactory) {
  IZRayTracerFactory* pOld = g_pRayTracerFactory;
  g_pRayTracerFactory = pFactory;
  return pOld;
}

IZRayTracer* ZCreateRayTracer() {
  return g_pRayTracerFactory ? g_pRayTracerFactory->CreateRayTracer() : nullptr;
}

IZPickerFactory* ZSetPickerFactory(IZPickerFactory* pFactory) {
  IZPickerFactory* pOld = g_pPickerFactory;
  g_pPickerFactory = pFactory;
  return pOld;
}

IZPickerFactory* ZGetPickerFactory() {
  return g_pPickerFactory;
}
