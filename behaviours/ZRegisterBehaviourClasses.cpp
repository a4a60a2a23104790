#include "ZRegisterBehaviourClasses.h"

#include "CZCompositeAction.h"
#include "CZControlTimeAction.h"
#include "CZGotoTimeAction.h"
#include "CZKeyboardSensor.h"
#include "CZMouseSensor.h"
#include "CZPlayAnimAction.h"
#include "CZTooltipTextAction.h"
#include "ZRegisterScriptClasses.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterBehaviourClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  // Sensors.
  pfnRegister(kZClassMouseSensor, &Create<CZMouseSensor>);
  pfnRegister(kZClassKeyboardSensor, &Create<CZKeyboardSensor>);
  // Actions.
  pfnRegister(kZClassCompositeAction, &Create<CZCompositeAction>);
  pfnRegister(kZClassPlayAnimAction, &Create<CZPlayAnimAction>);
  pfnRegister(kZClassGotoTimeAction, &Create<CZGotoTimeAction>);
  pfnRegister(kZClassControlTimeAction, &Create<CZControlTimeAction>);
  pfnRegister(kZClassTooltipTextAction, &Create<CZTooltipTextAction>);
  // Scripts, the custom sensor and the custom action.
  ZRegisterScriptClasses(pfnRegister);
}
