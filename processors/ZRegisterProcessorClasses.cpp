/*
 * Gives the registrar one class ID and one factory function for each processor class, so that an
 * entity can be created from its ID alone. The factories are instances of a single template, which
 * is why the header of each class has to be included here. Besides the registrar calls, the
 * function installs the particle conversion and the custom relation's owner, so both depend on it
 * having been run with a valid registrar.
 */
#include "ZRegisterProcessorClasses.h"

#include "CZBBoxUpdater.h"
#include "CZBallJointCns.h"
#include "CZBendDeform.h"
#include "CZBoundingBoxCns.h"
#include "CZBoundingSphereCns.h"
#include "CZContourCns.h"
#include "CZCopyGeometry.h"
#include "CZCurveCns.h"
#include "CZCustomRelation.h"
#include "CZDirectionCns.h"
#include "CZDistCns.h"
#include "CZGeometryGenerator.h"
#include "CZGroupCns.h"
#include "CZKineChain.h"
#include "CZKineChainUpdater.h"
#include "CZMovieRenderer.h"
#include "CZParticleSimulator.h"
#include "CZPinJointCns.h"
#include "CZPoseCns.h"
#include "CZPoseMixer.h"
#include "CZPushSurfaceDeform.h"
#include "CZRigidBodySimulator.h"
#include "CZShapeMixer.h"
#include "CZSketching.h"
#include "CZSkinDeform.h"
#include "CZSliderJointCns.h"
#include "CZSnapToPointCns.h"
#include "CZSpringDamper.h"
#include "CZTextureProjector.h"
#include "CZSurfaceCns.h"
#include "CZWaveDeform.h"
#include "ZParticleConversion.h"

namespace {
// Gives each class a plain function of the one signature the registrar takes. T must derive from
// CZEntity and have an accessible default constructor, and the object comes from new, so whoever
// calls the factory receives it unowned.
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterProcessorClasses(ZEntityClassRegistrar pfnRegister) {
  // A null registrar leaves before the two other hooks are installed as well.
  if (!pfnRegister) return;
  // All the factories share one pointer type, so the compiler cannot notice an ID paired with the
  // wrong class; keep the two names on a line in step when adding an entry.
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
  pfnRegister(kZClassParticleSimulator, &Create<CZParticleSimulator>);
  // Old streams kept a particle simulator's output inside it; their loader converts
  // it through the simulator.
  ZSetParticleConversion(ZParticleSimulatorConversion());
  // Skinning, morph mixing, texture projection and sketching.
  pfnRegister(kZClassSkinDeform, &Create<CZSkinDeform>);
  pfnRegister(kZClassShapeMixer, &Create<CZShapeMixer>);
  pfnRegister(kZClassTextureProjector, &Create<CZTextureProjector>);
  pfnRegister(kZClassSketching, &Create<CZSketching>);
  // Contour and bounding constraints, the bounding-box updater.
  pfnRegister(kZClassContourCns, &Create<CZContourCns>);
  pfnRegister(kZClassBoundingBoxCns, &Create<CZBoundingBoxCns>);
  pfnRegister(kZClassBoundingSphereCns, &Create<CZBoundingSphereCns>);
  pfnRegister(kZClassBBoxUpdater, &Create<CZBBoxUpdater>);
  // Kinematic chains, their bones and updaters, and the surface constraint.
  pfnRegister(kZClassKineChainBone, &Create<CZKineChainBone>);
  // A factory builds exactly one concrete type, so the _B and _BP variants of the chain and of its
  // updater need separate entries.
  pfnRegister(kZClassKineChain_B, &Create<CZKineChain_B>);
  pfnRegister(kZClassKineChain_BP, &Create<CZKineChain_BP>);
  pfnRegister(kZClassKineChainUpdater_B, &Create<CZKineChainUpdater_B>);
  pfnRegister(kZClassKineChainUpdater_BP, &Create<CZKineChainUpdater_BP>);
  pfnRegister(kZClassSurfaceCns, &Create<CZSurfaceCns>);
  // The snap-to-point and curve constraints and the scripted relation.
  pfnRegister(kZClassSnapToPointCns, &Create<CZSnapToPointCns>);
  pfnRegister(kZClassCurveCns, &Create<CZCurveCns>);
  pfnRegister(kZClassCustomRelation, &Create<CZCustomRelation>);
  // This call takes no registrar, so its registration does not pass through pfnRegister like the
  // entries above.
  ZRegisterCustomRelationOwner();
}
