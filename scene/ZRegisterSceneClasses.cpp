#include "ZRegisterSceneClasses.h"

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
}
