/*
 * Connects the geometry classes to the entity system: it installs the axis cross drawing hook,
 * then hands the registrar one creation function for each class constant. Creation by class
 * constant can work for these classes only after this has run.
 */
#include "ZRegisterGeometryClasses.h"

#include "CZCircleCurve.h"
#include "CZClipBox.h"
#include "CZCompositeGeom.h"
#include "CZMeshCone.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshExtrusion.h"
#include "CZMeshGrid.h"
#include "CZMeshLowRes.h"
#include "CZMeshRevolution.h"
#include "CZMeshSphere.h"
#include "CZMeshSurface.h"
#include "CZParticleSystem.h"
#include "CZTextGeom.h"
#include "ZDrawRoutines.h"
#include "ZObjectDrawHooks.h"

namespace {
// Gives each class a plain function with the same signature, so its address can be passed as a
// pointer. The object comes from new and belongs to the caller.
template <class T>
CZEntity* Create() {
  return new T();
}
}  // namespace

void ZRegisterGeometryClasses(ZEntityClassRegistrar pfnRegister) {
  // The objects below draw through the routines that live beside the port interface.
  SZObjectDrawHooks hooks = ZGetObjectDrawHooks();
  // The current hooks are read, changed and written back, so the others keep their values.
  hooks.m_pDrawAxisCross = &ZDrawAxisCross;
  ZSetObjectDrawHooks(hooks);
  // A null registrar still leaves the hook installed.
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
  pfnRegister(kZClassMeshRevolution, &Create<CZMeshRevolution>);
  pfnRegister(kZClassMeshExtrusion, &Create<CZMeshExtrusion>);
  pfnRegister(kZClassSubdivCurve, &Create<CZSubdivCurve>);
  pfnRegister(kZClassCircleCurve, &Create<CZCircleCurve>);
  pfnRegister(kZClassRectangleCurve, &Create<CZRectangleCurve>);
  pfnRegister(kZClassParticleSystem, &Create<CZParticleSystem>);
  pfnRegister(kZClassText3D, &Create<CZTextGeom>);
}
