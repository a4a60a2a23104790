// A ray-tracer test world with mesh shapes: materials that the ray tracer
// traces, cubes and grids placed by their own kinematic states.
#pragma once

#include <cstdint>

#include "CZFullKS.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "ZMeshFixture.h"
#include "ZRayTracerFixture.h"

class CZRTShapeScene : public CZRTScene {
 public:
  CZRTShapeScene() {
    // The camera looks down -z from z = 10.
    static_cast<CZFullKS*>(m_pCamera->GetKinematicState())->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
  }
  CZFullKS* AddState(const CZVector3& position) {
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(&m_Framework);
    m_Framework.AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  // A material of colour scheme 2 (traced) unless told otherwise.
  CZMaterial* AddMaterial(int32_t nScheme = 2) {
    CZMaterial* pMaterial = new CZMaterial();
    pMaterial->SetUniverseMgr(&m_Framework);
    m_Framework.AddProperty(pMaterial, 0);
    pMaterial->SetParamLong(kZParamMatRTColorMode, 0, nScheme);
    return pMaterial;
  }
  // A cube of half size h, owned by the framework.
  CZMeshSurface* AddCube(float h) {
    CZMeshSurface* pMesh = new CZMeshSurface();
    pMesh->SetUniverseMgr(&m_Framework);
    ZFillCube(*pMesh, h);
    m_Framework.AddDataMap(pMesh, 0);
    return pMesh;
  }
  CZShape* AddShape(CZGeometry* pGeometry, const CZVector3& position, CZMaterial* pMaterial) {
    CZShape* pShape = new CZShape();
    pShape->SetUniverseMgr(&m_Framework);
    pShape->SetKinematicState(AddState(position));
    pShape->SetGeometry(pGeometry);
    if (pMaterial) pShape->SetMaterial(pMaterial, false);
    m_Framework.AddObject(pShape, 0);
    return pShape;
  }
};
