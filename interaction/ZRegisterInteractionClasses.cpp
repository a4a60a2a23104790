#include "ZRegisterInteractionClasses.h"

#include "CZKSEditDriver.h"
#include "CZKSManipulator.h"
#include "CZMacroObjectInfo.h"
#include "CZManipSelectionAction.h"
#include "CZOrbitCamera.h"
#include "CZOriParamManipulator.h"
#include "CZPanCamera.h"
#include "CZParamEditDriver.h"
#include "CZPosParamManipulator.h"
#include "CZRotateCtrlPnt.h"
#include "CZScaleCtrlPnt.h"
#include "CZSelectionBBoxUpdater.h"
#include "CZSelectionInfo.h"
#include "CZSelectionSensor.h"
#include "CZTranslateCtrlPnt.h"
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
  // The object manipulator and the edit drivers.
  pfnRegister(kZClassParamEditDriver, &Create<CZParamEditDriver>);
  pfnRegister(kZClassKSEditDriver, &Create<CZKSEditDriver>);
  pfnRegister(kZClassKSManipulator, &Create<CZKSManipulator>);
  // The macro-object info, read from streams and made when an object becomes a macro object.
  pfnRegister(kZClassMacroObjectInfo, &Create<CZMacroObjectInfo>);
  pfnRegister(kZClassPosParamManipulator, &Create<CZPosParamManipulator>);
  pfnRegister(kZClassOriParamManipulator, &Create<CZOriParamManipulator>);
  pfnRegister(kZClassTranslateCtrlPnt, &Create<CZTranslateCtrlPnt>);
  pfnRegister(kZClassRotateCtrlPnt, &Create<CZRotateCtrlPnt>);
  pfnRegister(kZClassScaleCtrlPnt, &Create<CZScaleCtrlPnt>);
  // The world's selection, its sensor and its box updater.
  pfnRegister(kZClassSelectionInfo, &Create<CZSelectionInfo>);
  pfnRegister(kZClassSelectionSensor, &Create<CZSelectionSensor>);
  pfnRegister(kZClassSelectionBBoxUpdater, &Create<CZSelectionBBoxUpdater>);
  // Dragging the selection.
  pfnRegister(kZClassManipSelectionAction, &Create<CZManipSelectionAction>);
}
