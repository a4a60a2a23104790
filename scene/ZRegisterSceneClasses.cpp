/*
 * Connects the scene classes to the layers beneath them, which reach them only through installed
 * hooks and factory functions. One call to ZRegisterSceneClasses installs label rendering and the
 * material adapter, hands the registrar one factory per class id, then installs the media reader
 * and the shape geometry accessor. The adapters take base pointers and narrow them with a kind
 * cast, so an object of another class gets a neutral answer.
 */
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
#include "IZGeometryMaterials.h"
#include "IZMediaMapNames.h"
#include "ZMediaMapNames.h"

namespace {
// Each instantiation is a plain function whose address fits the registrar; every call makes a new
// heap object.
template <class T>
CZEntity* Create() {
  return new T();
}

// Combined geometries of composites ask every member shape for its geometry.
CZGeometry* ShapeGeometry(CZObject* pObject) {
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  return pShape ? pShape->GetGeometry() : nullptr;
}
// What geometry asks of a material (particle systems draw with their shape's).
class CZSceneGeometryMaterials : public IZGeometryMaterials {
 public:
  void SetMainColor(CZProperty* pMaterial, const CZColor& color) override {
    if (CZMaterial* p = ZKindCast<CZMaterial>(pMaterial)) p->SetMainColor(color);
  }
  int32_t GetShadingMode(CZProperty* pMaterial) override {
    CZMaterial* p = ZKindCast<CZMaterial>(pMaterial);
    // Null and properties that are not materials report mode 2 rather than failing.
    return p ? p->GetShadingMode() : 2;
  }
  bool HasEnabledTexture(CZProperty* pMaterial) override {
    CZMaterial* p = ZKindCast<CZMaterial>(pMaterial);
    // The layer's enabled flag counts only when a texture map is present.
    return p && p->GetTextureMap() && p->GetTextureLayer().m_bEnabled;
  }
  bool BindTexture(CZProperty* pMaterial, IZGraphPort3D* pPort) override {
    CZMaterial* p = ZKindCast<CZMaterial>(pMaterial);
    return p && pPort && p->BindTexture(pPort);
  }
  void UnbindTexture(CZProperty* pMaterial, IZGraphPort3D* pPort) override {
    CZMaterial* p = ZKindCast<CZMaterial>(pMaterial);
    if (p && pPort) p->UnbindTexture(pPort);
  }
};

CZSceneGeometryMaterials g_GeometryMaterials;

}  // namespace

void ZRegisterSceneClasses(ZEntityClassRegistrar pfnRegister) {
  // Object labels are rendered and placed by this layer's camera.
  ZInstallLabelRendering();
  ZSetGeometryMaterials(&g_GeometryMaterials);
  // A null registrar ends the call here: labels and geometry materials are already installed, but
  // no class, media reader or shape accessor follows.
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
