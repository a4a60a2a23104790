/*
 * Builds and takes down the objects that all players in the process share. The start creates each
 * platform object and registers it with the engine before starting the services that follow, and
 * the stop undoes this in reverse order. The static pointers own the objects, and s_pServices
 * doubles as the sign that the services are running. There is no locking, so start and stop must
 * not run at the same time.
 */
#include "ZMacServices.h"

#include <new>

#include "CZCGLContextProvider.h"
#include "CZEntityFactory.h"
#include "CZFrameworkMgr.h"
#include "CZMacFrameworkPlatform.h"
#include "CZMacPlatformServices.h"
#include "CZMacTimerPlatform.h"
#include "ZMacFrameworks.h"
#include "ZOutOfMemory.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {
CZMacPlatformServices* s_pServices = nullptr;
CZMacFrameworkPlatform* s_pPlatform = nullptr;
CZMacTimerPlatform* s_pTimers = nullptr;
CZCGLContextProvider* s_pContexts = nullptr;
CZFrameworkMgr* s_pFrameworks = nullptr;
// The handler in force before the start, put back by the stop.
std::new_handler s_previousHandler = nullptr;
// Not reset by the stop: a later start in the same process must not register the classes again.
bool s_bClassesRegistered = false;
}  // namespace

int ZStartMacServices() {
  // Later calls return here, so start calls are not counted and a single stop ends the services
  // for everyone.
  if (s_pServices) return 0;
  EnterMovies();
  // Installed before the first allocation below, so that the engine's handler already covers the
  // start-up itself.
  s_previousHandler = std::set_new_handler(ZGetNewHandler());
  s_pServices = new CZMacPlatformServices();
  ZSetPlatformServices(s_pServices);
  s_pPlatform = new CZMacFrameworkPlatform();
  ZSetFrameworkPlatform(s_pPlatform);
  s_pTimers = new CZMacTimerPlatform();
  ZSetRealTimeTimerPlatform(s_pTimers);
  s_pContexts = new CZCGLContextProvider();
  ZSetGLContextProvider(s_pContexts);
  ZStartRenderServices();
  if (!s_bClassesRegistered) {
    // Every library files its stored classes once per process.
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    s_bClassesRegistered = true;
  }
  s_pFrameworks = new CZFrameworkMgr();
  ZStartWebServices();
  ZStartViewerServices();
  return 0;
}

void ZStopMacServices() {
  if (!s_pServices) return;
  // The services go before the objects registered for them, so none is left running on a platform
  // piece that has been deleted.
  ZStopViewerServices();
  ZStopWebServices();
  delete s_pFrameworks;
  s_pFrameworks = nullptr;
  ZStopRenderServices();
  // The registration is cleared before the delete, here and for the three objects below, so the
  // engine never holds a pointer to a deleted object.
  ZSetGLContextProvider(nullptr);
  delete s_pContexts;
  s_pContexts = nullptr;
  ZSetRealTimeTimerPlatform(nullptr);
  delete s_pTimers;
  s_pTimers = nullptr;
  ZSetFrameworkPlatform(nullptr);
  delete s_pPlatform;
  s_pPlatform = nullptr;
  ZSetPlatformServices(nullptr);
  delete s_pServices;
  s_pServices = nullptr;
  std::set_new_handler(s_previousHandler);
  ExitMovies();
}

// This getter and the three below lend their pointers: null before the start and after the stop,
// and never to be deleted by the caller.
CZMacPlatformServices* ZGetMacPlatformServices() {
  return s_pServices;
}
CZMacFrameworkPlatform* ZGetMacFrameworkPlatform() {
  return s_pPlatform;
}
CZMacTimerPlatform* ZGetMacTimerPlatform() {
  return s_pTimers;
}
CZCGLContextProvider* ZGetCGLContextProvider() {
  return s_pContexts;
}
