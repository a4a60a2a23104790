// A framework with one world and one camera for the ray tracer's tests, a
// clock that moves on by a step at every reading and logs the stages entered.
#pragma once

#include <cstdint>
#include <vector>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZRayTracer.h"
#include "CZTimeStamp.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZRTDriverHooks.h"
#include "SZMultithreadingContext.h"

class CZStepClock : public IZRTDriverHooks {
 public:
  void GetNow(CZTimeStamp* pNow) override {
    *pNow = CZTimeStamp(1000 + static_cast<int32_t>(m_nMs / 1000), static_cast<int16_t>(m_nMs % 1000));
    m_nMs += m_nStepMs;
  }
  void OnStageEntered(int32_t nStage) override { m_Stages.push_back(nStage); }

  int64_t m_nMs = 0;
  int64_t m_nStepMs = 1;
  std::vector<int32_t> m_Stages;
};

class CZRTScene {
 public:
  CZRTScene() {
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(&m_Framework);
    m_Framework.AddProperty(pState, 0);
    m_pCamera = new CZCamera();
    m_pCamera->SetUniverseMgr(&m_Framework);
    m_pCamera->InitWithState(pState, true);
    m_Framework.AddObject(m_pCamera, 0);
  }
  ~CZRTScene() { m_Framework.Teardown(); }
  CZRTScene(const CZRTScene&) = delete;
  CZRTScene& operator=(const CZRTScene&) = delete;

  CZWorld* World() { return m_Framework.GetCurrentWorld(); }
  // Writes a world parameter by its type (1 bool, 2 float, 3 long).
  void SetParam(int32_t nID, double fValue) {
    CZWorld* pWorld = World();
    switch (pWorld->GetParamType(nID)) {
      case 1:
        pWorld->SetParamBool(nID, fValue != 0.0);
        break;
      case 2:
        pWorld->SetParamFloat(nID, 0, static_cast<float>(fValue));
        break;
      default:
        pWorld->SetParamLong(nID, 0, static_cast<int32_t>(fValue));
        break;
    }
  }
  // A configured ray tracer on the camera at that size, ready to start.
  void Configure(CZRayTracer* pTracer, bool bParallel, int32_t nWidth, int32_t nHeight,
                 IZRTDriverHooks* pHooks) {
    m_Framework.GetMultithreadingContext()->Create(bParallel);
    pTracer->SetHooks(pHooks);
    pTracer->Configure(&m_Framework);
    pTracer->SetCameraAndSize(nWidth, nHeight, m_pCamera);
  }

  CZFramework m_Framework{false, false};
  CZCamera* m_pCamera = nullptr;
};
