/*
 * Keeps one shared pointer to the installed materials service; replacing it hands back the old one
 * undeleted.
 */
#include "IZGeometryMaterials.h"

namespace {
IZGeometryMaterials* s_pMaterials = nullptr;
}  // namespace

IZGeometryMaterials* ZSetGeometryMaterials(IZGeometryMaterials* pService) {
  IZGeometryMaterials* pOld = s_pMaterials;
  s_pMaterials = pService;
  return pOld;
}

IZGeometryMaterials* ZGetGeometryMaterials() {
  return s_pMaterials;
}
