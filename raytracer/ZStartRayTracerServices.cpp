/*
 * Puts a static factory in place of the current one and later restores it. The flag keeps a second
 * start from saving this factory as the previous one, and makes an unmatched stop harmless.
 */
#include "ZStartRayTracerServices.h"

#include <new>

#include "CZRayTracer.h"
#include "IZRayTracer.h"

namespace {

class CZRayTracerFactory : public IZRayTracerFactory {
 public:
  IZRayTracer* CreateRayTracer() override { return new (std::nothrow) CZRayTracer(); }
};

CZRayTracerFactory g_Factory;
IZRayTracerFactory* g_pPrevious = nullptr;
bool g_bStarted = false;

}  // namespace

void ZStartRayTracerServices() {
  if (g_bStarted) return;
  g_pPrevious = ZSetRayTracerFactory(&g_Factory);
  g_bStarted = true;
}

void ZStopRayTracerServices() {
  if (!g_bStarted) return;
  ZSetRayTracerFactory(g_pPrevious);
  g_pPrevious = nullptr;
  g_bStarted = false;
}
