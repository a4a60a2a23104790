/*
 * Sorts a world's objects for the ray-traced view by setting two marks on each.
 * ZUpdateRayTraceFlags asks first whether an object is shown and hands that answer to the second
 * test, so the traced mark is never set without the shown one. Both tests take a shape's own
 * material before the default one.
 */
#include "ZRayTraceClassify.h"

#include "CZClipBox.h"
#include "CZCurve.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "CZSurface.h"
#include "CZWorld.h"

namespace {

constexpr int32_t kParamSelectedCount = 30004000;

CZMaterial* ShownMaterial(CZShape* pShape, CZMaterial* pDefaultMaterial) {
  CZMaterial* pMaterial = pShape->GetShapeMaterial();
  return pMaterial ? pMaterial : pDefaultMaterial;
}

}  // namespace

bool ZClassifyForRayTracing(CZObject* pObject, CZMaterial* pDefaultMaterial) {
  if (!pObject || !pObject->HasFlag(kZObjFlagVisible) || !pObject->HasFlag(kZObjFlag4)) return false;
  if (pObject->IsShape()) {
    CZShape* pShape = static_cast<CZShape*>(pObject);
    // A shape counts with surface or curve geometry, but the clip box is ruled out first, whatever
    // other kind it may also be.
    CZGeometry* pGeometry = pShape->GetGeometry();
    if (!pGeometry || pGeometry->IsKindOf(kZClassClipBox)) return false;
    if (!pGeometry->IsKindOf(kZClassSurface) && !pGeometry->IsKindOf(kZClassCurve)) return false;
    CZMaterial* pMaterial = ShownMaterial(pShape, pDefaultMaterial);
    if (!pMaterial || !pMaterial->GetParamBool(kZParamMatRayTraced)) return false;
    // NaN is not "at most".
    return pMaterial->GetMinTransparency(pObject->GetEffectiveTransparency()) <= 0.99f;
  }
  // Of the lights, just spot lights are shown.
  if (pObject->IsLight()) return pObject->IsKindOf(kZClassSpotLight);
  if (pObject->IsSelectionInfo()) return pObject->GetParamLong(kParamSelectedCount, 0) > 0;
  return pObject->IsImageObject();
}

bool ZIsRayTraceable(CZObject* pObject, CZMaterial* pDefaultMaterial, bool bShown) {
  if (!bShown || !pObject || !pObject->IsShape()) return false;
  CZShape* pShape = static_cast<CZShape*>(pObject);
  // Written as a negated "less than" so that NaN is refused too: 0.005 passes, while 0.01 and NaN
  // do not. This reads the object's own transparency, not the effective one used above.
  if (!(pObject->GetParamFloat(kZParamObjTransparency, 0) < 0.01f)) return false;
  CZMaterial* pMaterial = ShownMaterial(pShape, pDefaultMaterial);
  if (!pMaterial || pMaterial->GetParamLong(kZParamMatRTColorMode, 0) != 2) return false;
  CZGeometry* pGeometry = pShape->GetGeometry();
  return pGeometry && pGeometry->IsKindOf(kZClassMeshSurface);
}

void ZUpdateRayTraceFlags(CZWorld* pWorld, CZMaterial* pDefaultMaterial) {
  if (!pWorld) return;
  CZObjectPtrFArray& objects = pWorld->GetObjects();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!pObject) continue;
    bool bShown = ZClassifyForRayTracing(pObject, pDefaultMaterial);
    pObject->SetRTMark(kZRTMarkShown, bShown);
    pObject->SetRTMark(kZRTMarkTraced, ZIsRayTraceable(pObject, pDefaultMaterial, bShown));
  }
}
