#include "ZRegisterProcessorClasses.h"

#include "CZDirectionCns.h"
#include "CZDistCns.h"
#include "CZGroupCns.h"
#include "CZMovieRenderer.h"
#include "CZPoseCns.h"
#include "CZPoseMixer.h"
#include "CZRigidBodySimulator.h"
#include "CZSpringDamper.h"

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
  pfnRegister(kZClassPoseCns, &Create<CZPoseCns>);
  pfnRegister(kZClassGroupCns, &Create<CZGroupCns>);
  pfnRegister(kZClassDirectionCns, &Create<CZDirectionCns>);
  pfnRegister(kZClassDistCns, &Create<CZDistCns>);
  pfnRegister(kZClassRigidBodySim, &Create<CZRigidBodySimulator>);
  pfnRegister(kZClassSpringDamper, &Create<CZSpringDamper>);
}
