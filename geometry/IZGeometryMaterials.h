// What geometry asks of a material, which lives with the scene content: its
// main colour, its shading mode and its texture. Geometry sees materials as
// properties; the scene library installs the service at start-up. Without a
// service a material has no texture and shading mode 2.
#pragma once

#include <cstdint>

class CZColor;
class CZProperty;
class IZGraphPort3D;

class IZGeometryMaterials {
 public:
  virtual ~IZGeometryMaterials() {}

  virtual void SetMainColor(CZProperty* pMaterial, const CZColor& color) = 0;
  // The stored shading type: 1 wireframe, 2 Gouraud, 3 toon, 5 flat toon, 8 its variant.
  virtual int32_t GetShadingMode(CZProperty* pMaterial) = 0;
  virtual bool HasEnabledTexture(CZProperty* pMaterial) = 0;
  // Whether the texture is now bound on the port.
  virtual bool BindTexture(CZProperty* pMaterial, IZGraphPort3D* pPort) = 0;
  virtual void UnbindTexture(CZProperty* pMaterial, IZGraphPort3D* pPort) = 0;
};

// Installs the service (null uninstalls); returns the previous one.
IZGeometryMaterials* ZSetGeometryMaterials(IZGeometryMaterials* pService);
IZGeometryMaterials* ZGetGeometryMaterials();
