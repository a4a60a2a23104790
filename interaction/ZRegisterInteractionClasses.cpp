#include "ZRegisterInteractionClasses.h"

#include "CZOrbitCamera.h"
#include "CZPanCamera.h"
#include "CZSelectionBBoxUpdater.h"
#include "CZSelectionInfo.h"
#include "CZSelectionSensor.h"
#include "CZZoomCamera.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterInteractionClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  // Run-time processors: made by class id only, never read from a stream.
  pfnRegister(kZClassPanCamera, &Create<CZPanCamera>);
  pfnRegister(kZClassZoomCamera, &Create<CZZoomCamera>);
  pfnRegister(kZClassOrbitCamera, &Create<CZOrbitCamera>);
  // The world's selection, its sensor and its box updater.
  pfnRegister(kZClassSelectionInfo, &Create<CZSelectionInfo>);
  pfnRegister(kZClassSelectionSensor, &Create<CZSelectionSensor>);
  pfnRegister(kZClassSelectionBBoxUpdater, &Create<CZSelectionBBoxUpdater>);
}
