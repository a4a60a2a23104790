// A real framework with a world, a perspective camera 10 in front of the
// origin looking down -z as the primary camera on a recording port, a wall
// clock set by hand, and shapes made over meshes built by code.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "CZCamera.h"
#include "CZCameraTestFramework.h"
#include "CZEntityFactory.h"
#include "CZFullKS.h"
#include "CZMeshSurface.h"
#include "CZMouseState.h"
#include "CZRecordingGraphPort.h"
#include "CZScriptedPlatformServices.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "ZMeshFixture.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

class CZDeformTestWorld {
 public:
  CZDeformTestWorld() {
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
    m_pCamera = static_cast<CZCamera*>(m_Framework.CreateObject(kZClassCamera));
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    pState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    m_Framework.AddProperty(pState, 0);
    m_pCamera->InitWithState(pState, true);
    m_pCamera->SetOrthographic(false);
    m_pCamera->SetFocusDistance(10.0f);
    m_Framework.AddObject(m_pCamera, 0);
    m_pWorld->AddMember(m_pCamera);
    m_Framework.GivePrimary(m_pCamera, &m_Port, m_Port.m_nWidth, m_Port.m_nHeight);
    PointAtWorld(CZVector3(0.0f, 0.0f, 0.0f));
  }

  // A shape over a new mesh filled by the caller; the shape sits at the origin.
  CZShape* AddShape(CZMeshSurface** ppMesh) {
    CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(m_Framework.CreateDataMap(kZClassMeshSurface));
    m_Framework.AddDataMap(pMesh, 0);
    CZShape* pShape = static_cast<CZShape*>(m_Framework.CreateObject(kZClassShape));
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    m_Framework.AddProperty(pState, 0);
    pShape->SetKinematicState(pState);
    pShape->SetGeometry(pMesh);
    m_Framework.AddObject(pShape, 0);
    m_pWorld->AddMember(pShape);
    *ppMesh = pMesh;
    return pShape;
  }

  void PointAt(int32_t nX, int32_t nY) { m_Framework.GetCursorState()->SetPosition(nX, nY, nullptr); }
  // The pixel (y from the top) whose unprojection meets the world point: the
  // unprojection counts rows from the top from 0, the projection from the bottom.
  void PointAtWorld(const CZVector3& point) {
    CZVector3 window;
    m_pCamera->WorldToWindow(point, &m_Port, window);
    PointAt(static_cast<int32_t>(std::lround(window[0])),
            static_cast<int32_t>(std::lround(m_Port.m_nHeight - 1 - window[1])));
  }
  void SetWallClock(int32_t nSeconds, int32_t nMilliseconds = 0) {
    m_Services.SetTime(nSeconds, nMilliseconds);
  }
  void Tick() { m_Framework.GetScheduler()->OnTimer(1.0f / 30.0f, true); }
  void StartClock() { m_Framework.ResumeWorld(); }

  static std::vector<CZVector3> Positions(const CZGeometry* pGeometry) {
    std::vector<CZVector3> out;
    for (int32_t i = 0; i < pGeometry->GetVertexCount(); ++i) {
      const SZVertex& v = pGeometry->GetVertices()[i];
      out.emplace_back(v.x, v.y, v.z);
    }
    return out;
  }

  CZScriptedPlatformServices m_Services;
  CZCameraTestFramework m_Framework;
  CZRecordingGraphPort m_Port;
  CZWorld* m_pWorld = nullptr;
  CZCamera* m_pCamera = nullptr;
};
