#include "ZRegisterGeometryClasses.h"

#include "CZClipBox.h"
#include "CZCompositeGeom.h"
#include "CZMeshCone.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshGrid.h"
#include "CZMeshLowRes.h"
#include "CZMeshSphere.h"
#include "CZMeshSurface.h"
#include "CZParticleSystem.h"
#include "CZTextGeom.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterGeometryClasses(ZEntityClassRegistrar pfnRegister) {
  if (!pfnRegister) return;
  pfnRegister(kZClassCompositeGeom, &Create<CZCompositeGeom>);
  pfnRegister(kZClassMeshSurface, &Create<CZMeshSurface>);
  pfnRegister(kZClassMeshCube, &Create<CZMeshCube>);
  pfnRegister(kZClassMeshGrid, &Create<CZMeshGrid>);
  pfnRegister(kZClassClipBox, &Create<CZClipBox>);
  pfnRegister(kZClassMeshCylinder, &Create<CZMeshCylinder>);
  pfnRegister(kZClassMeshCone, &Create<CZMeshCone>);
  pfnRegister(kZClassMeshSphere, &Create<CZMeshSphere>);
  pfnRegister(kZClassMeshLowRes, &Create<CZMeshLowRes>);
  pfnRegister(kZClassParticleSystem, &Create<CZParticleSystem>);
  pfnRegister(kZClassText3D, &Create<CZTextGeom>);
}
