#include "ZRegisterSceneClasses.h"

#include "CZ2DText.h"
#include "CZ3DCursor.h"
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
  pfnRegister(kZClass3DCursor, &Create<CZ3DCursor>);
  pfnRegister(kZClass3DCursorUpdater, &Create<CZ3DCursorUpdater>);
}
