#include "ZRegisterProcessorClasses.h"

#include "CZMovieRenderer.h"
#include "CZPoseMixer.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterProcessorClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  pfnRegister(kZClassPoseMixer, &Create<CZPoseMixer>);
  pfnRegister(kZClassMovieRenderer, &Create<CZMovieRenderer>);
}
