// Which objects the ray-traced view holds: those it shows at all, and of
// them the opaque mesh shapes that the ray tracer traces itself; everything
// else it shows is drawn by OpenGL over the traced image.
#pragma once

class CZMaterial;
class CZObject;
class CZWorld;

// Whether the object is part of the ray-traced view. The default material
// stands in for a shape without one.
bool ZClassifyForRayTracing(CZObject* pObject, CZMaterial* pDefaultMaterial);
// Whether a shown object is traced as a ray-traced shape.
bool ZIsRayTraceable(CZObject* pObject, CZMaterial* pDefaultMaterial, bool bShown);
// Sets the shown and traced marks of every object of the world.
void ZUpdateRayTraceFlags(CZWorld* pWorld, CZMaterial* pDefaultMaterial);
