#include "ZRegisterSceneClasses.h"

#include "CZ2DText.h"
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
  pfnRegister(kZClass2DText, &Create<CZ2DText>);
}
