#include "ZRegisterProcessorClasses.h"

#include "CZBallJointCns.h"
#include "CZBendDeform.h"
#include "CZCopyGeometry.h"
#include "CZCurveCns.h"
#include "CZCustomRelation.h"
#include "CZDirectionCns.h"
#include "CZDistCns.h"
#include "CZGeometryGenerator.h"
#include "CZGroupCns.h"
#include "CZMovieRenderer.h"
#include "CZPinJointCns.h"
#include "CZPoseCns.h"
#include "CZPoseMixer.h"
#include "CZPushSurfaceDeform.h"
#include "CZRigidBodySimulator.h"
#include "CZSliderJointCns.h"
#include "CZSnapToPointCns.h"
#include "CZSpringDamper.h"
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
  pfnRegister(kZClassPoseCns, &Create<CZPoseCns>);
  pfnRegister(kZClassGroupCns, &Create<CZGroupCns>);
  pfnRegister(kZClassDirectionCns, &Create<CZDirectionCns>);
  pfnRegister(kZClassDistCns, &Create<CZDistCns>);
  pfnRegister(kZClassBallJointCns, &Create<CZBallJointCns>);
  pfnRegister(kZClassPinJointCns, &Create<CZPinJointCns>);
  pfnRegister(kZClassSliderJointCns, &Create<CZSliderJointCns>);
  // Geometry modifiers and deformers.
  pfnRegister(kZClassCopyGeometry, &Create<CZCopyGeometry>);
  pfnRegister(kZClassGeometryGenerator, &Create<CZGeometryGenerator>);
  pfnRegister(kZClassBendDeform, &Create<CZBendDeform>);
  pfnRegister(kZClassWaveDeform, &Create<CZWaveDeform>);
  pfnRegister(kZClassPushSurfaceDeform, &Create<CZPushSurfaceDeform>);
  pfnRegister(kZClassRigidBodySim, &Create<CZRigidBodySimulator>);
  pfnRegister(kZClassSpringDamper, &Create<CZSpringDamper>);
  // The snap-to-point and curve constraints and the scripted relation.
  pfnRegister(kZClassSnapToPointCns, &Create<CZSnapToPointCns>);
  pfnRegister(kZClassCurveCns, &Create<CZCurveCns>);
  pfnRegister(kZClassCustomRelation, &Create<CZCustomRelation>);
  ZRegisterCustomRelationOwner();
}
