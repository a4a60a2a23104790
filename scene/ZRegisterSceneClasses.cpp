#include "ZRegisterSceneClasses.h"

#include "CZ2DText.h"
#include "CZ3DCursor.h"
#include "CZCamera.h"
#include "CZCompositeGeom.h"
#include "CZFullKS.h"
#include "CZImage.h"
#include "CZImageObject.h"
#include "CZLabelBitmap.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMovie.h"
#include "CZShape.h"
#include "CZSound.h"
#include "IZMediaMapNames.h"
#include "ZMediaMapNames.h"

namespace {
template <class T>
CZEntity* Create() {
  return new T();
}

// Combined geometries of composites ask every member shape for its geometry.
CZGeometry* ShapeGeometry(CZObject* pObject) {
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  return pShape ? pShape->GetGeometry() : nullptr;
}
}  // namespace

void ZRegisterSceneClasses(ZEntityClassRegistrar pfnRegister) {
  // Object labels are rendered and placed by this layer's camera.
  ZInstallLabelRendering();
  if (!pfnRegister) return;
  pfnRegister(kZClassFullKS, &Create<CZFullKS>);
  pfnRegister(kZClassCamera, &Create<CZCamera>);
  pfnRegister(kZClassShape, &Create<CZShape>);
  pfnRegister(kZClassSpotLight, &Create<CZSpotLight>);
  pfnRegister(kZClassPointLight, &Create<CZPointLight>);
  pfnRegister(kZClassDirectionalLight, &Create<CZDirectionalLight>);
  pfnRegister(kZClassMaterial, &Create<CZMaterial>);
  pfnRegister(kZClassImage, &Create<CZImage>);
  pfnRegister(kZClassImageObject, &Create<CZImageObject>);
  pfnRegister(kZClass2DText, &Create<CZ2DText>);
  pfnRegister(kZClass3DCursor, &Create<CZ3DCursor>);
  pfnRegister(kZClass3DCursorUpdater, &Create<CZ3DCursorUpdater>);
  pfnRegister(kZClassMovie, &Create<CZMovie>);
  pfnRegister(kZClassSound, &Create<CZSound>);
  ZSetMediaMapNames(ZSceneMediaMapNames());
  ZSetShapeGeometryAccessor(&ShapeGeometry);
}
