#include "ZRegisterProcessorClasses.h"

#include "CZBendDeform.h"
#include "CZCopyGeometry.h"
#include "CZGeometryGenerator.h"
#include "CZMovieRenderer.h"
#include "CZPoseMixer.h"
#include "CZPushSurfaceDeform.h"
#include "CZWaveDeform.h"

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
  // Geometry modifiers and deformers.
  pfnRegister(kZClassCopyGeometry, &Create<CZCopyGeometry>);
  pfnRegister(kZClassGeometryGenerator, &Create<CZGeometryGenerator>);
  pfnRegister(kZClassBendDeform, &Create<CZBendDeform>);
  pfnRegister(kZClassWaveDeform, &Create<CZWaveDeform>);
  pfnRegister(kZClassPushSurfaceDeform, &Create<CZPushSurfaceDeform>);
}
