#include "ZRegisterSceneClasses.h"

#include "CZCamera.h"
#include "CZFullKS.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterSceneClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  pfnRegister(kZClassFullKS, &Create<CZFullKS>);
  pfnRegister(kZClassCamera, &Create<CZCamera>);
}
