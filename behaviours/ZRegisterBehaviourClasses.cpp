/*
 * Pairs class ids with functions that construct the matching sensor or action, and hands each pair
 * to a registration callback supplied by the caller. The callback receives only an id and a plain
 * function pointer, so whoever stores the pairs needs none of the headers included here. Nothing
 * is constructed during registration; an object comes into being when a stored creator is called
 * later. Sensors go first, then actions, and the script classes follow through
 * ZRegisterScriptClasses with the same callback.
 */
#include "ZRegisterBehaviourClasses.h"

#include "CZBendDeformAction.h"
#include "CZBrowserSensor.h"
#include "CZCameraSwitchAction.h"
#include "CZColorShiftAction.h"
#include "CZCompositeAction.h"
#include "CZControlTimeAction.h"
#include "CZDeleteAction.h"
#include "CZDownloadSensor.h"
#include "CZDownloadZWSAction.h"
#include "CZFrameRateSensor.h"
#include "CZGeomSwitchAction.h"
#include "CZGotoTimeAction.h"
#include "CZHyperlinkAction.h"
#include "CZKeyboardSensor.h"
#include "CZManipCameraAction.h"
#include "CZManipObjectAction.h"
#include "CZMaterialSwitchAction.h"
#include "CZMouseSensor.h"
#include "CZOrientationSensor.h"
#include "CZParamChangeSensor.h"
#include "CZParamRangeSensor.h"
#include "CZPlayAnimAction.h"
#include "CZPlayMovieAction.h"
#include "CZPlaySoundAction.h"
#include "CZPoseSwitchAction.h"
#include "CZPositionSensor.h"
#include "CZProximitySensor.h"
#include "CZPushSurfaceAction.h"
#include "CZSetParamValAction.h"
#include "CZTimePulseSensor.h"
#include "CZTimeSensor.h"
#include "CZToggleParamAction.h"
#include "CZTooltipTextAction.h"
#include "ZRegisterScriptClasses.h"

namespace {
// Each instantiation is a separate function with the same signature, so its address fits
// ZEntityCreator whatever T is.
template <class T>
CZEntity* Create() {
  // The implicit conversion compiles only when T derives from CZEntity and can be built without
  // arguments. The object is on the heap and passes to the caller.
  return new T();
}
}  // namespace

// Ids and classes are paired by hand. Because the creators share one type, the compiler accepts an
// id set beside the wrong class, so check both halves when adding a line.
void ZRegisterBehaviourClasses(ZEntityClassRegistrar pfnRegister) {
  // Without a callback nothing is registered, and the script classes are not reached either.
  if (!pfnRegister) return;
  // Sensors.
  pfnRegister(kZClassMouseSensor, &Create<CZMouseSensor>);
  pfnRegister(kZClassKeyboardSensor, &Create<CZKeyboardSensor>);
  pfnRegister(kZClassTimeSensor, &Create<CZTimeSensor>);
  pfnRegister(kZClassBrowserSensor, &Create<CZBrowserSensor>);
  pfnRegister(kZClassProximitySensor, &Create<CZProximitySensor>);
  pfnRegister(kZClassPositionSensor, &Create<CZPositionSensor>);
  pfnRegister(kZClassOrientationSensor, &Create<CZOrientationSensor>);
  pfnRegister(kZClassDownloadSensor, &Create<CZDownloadSensor>);
  pfnRegister(kZClassTimePulseSensor, &Create<CZTimePulseSensor>);
  pfnRegister(kZClassFrameRateSensor, &Create<CZFrameRateSensor>);
  pfnRegister(kZClassParamChangeSensor, &Create<CZParamChangeSensor>);
  pfnRegister(kZClassParamRangeSensor, &Create<CZParamRangeSensor>);
  // Actions.
  pfnRegister(kZClassCompositeAction, &Create<CZCompositeAction>);
  pfnRegister(kZClassPlayAnimAction, &Create<CZPlayAnimAction>);
  pfnRegister(kZClassGotoTimeAction, &Create<CZGotoTimeAction>);
  pfnRegister(kZClassControlTimeAction, &Create<CZControlTimeAction>);
  pfnRegister(kZClassTooltipTextAction, &Create<CZTooltipTextAction>);
  pfnRegister(kZClassHyperlinkAction, &Create<CZHyperlinkAction>);
  pfnRegister(kZClassDownloadZWSAction, &Create<CZDownloadZWSAction>);
  pfnRegister(kZClassDeleteAction, &Create<CZDeleteAction>);
  pfnRegister(kZClassPlaySoundAction, &Create<CZPlaySoundAction>);
  pfnRegister(kZClassPlayMovieAction, &Create<CZPlayMovieAction>);
  pfnRegister(kZClassToggleParamAction, &Create<CZToggleParamAction>);
  pfnRegister(kZClassSetParamValAction, &Create<CZSetParamValAction>);
  pfnRegister(kZClassPoseSwitchAction, &Create<CZPoseSwitchAction>);
  pfnRegister(kZClassCameraSwitchAction, &Create<CZCameraSwitchAction>);
  pfnRegister(kZClassGeomSwitchAction, &Create<CZGeomSwitchAction>);
  pfnRegister(kZClassMaterialSwitchAction, &Create<CZMaterialSwitchAction>);
  pfnRegister(kZClassManipCameraAction, &Create<CZManipCameraAction>);
  pfnRegister(kZClassManipObjectAction, &Create<CZManipObjectAction>);
  pfnRegister(kZClassBendDeformAction, &Create<CZBendDeformAction>);
  pfnRegister(kZClassColorShiftAction, &Create<CZColorShiftAction>);
  pfnRegister(kZClassPushSurfaceAction, &Create<CZPushSurfaceAction>);
  // Scripts, the custom sensor and the custom action.
  ZRegisterScriptClasses(pfnRegister);
}
