#include "ZRegisterBehaviourClasses.h"

#include "CZKeyboardSensor.h"
#include "CZMouseSensor.h"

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
}
