// The player's start-up: once the ray tracer's services run after the viewer
// services, a framework's viewer manager answers a configured ray tracer for
// each viewer, keeps it while asked again, and frees it with the viewer.
#include "ZStartRayTracerServices.h"

#include <gtest/gtest.h>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZRayTracer.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZRayTracer.h"
#include "ZStartViewerServices.h"

TEST(ZStartRayTracerServicesTest, TheViewerManagerAnswersAConfiguredRayTracerPerViewer) {
  ZStartViewerServices();
  ZStartRayTracerServices();
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&framework);
    ASSERT_NE(pMgr, nullptr);
    CZViewer3D first, second;
    first.Init(false, &framework);
    second.Init(false, &framework);
    framework.AddViewer(&first);
    framework.AddViewer(&second);
    IZRayTracer* pTracer = pMgr->GetOrCreateRayTracer(&first);
    ASSERT_NE(pTracer, nullptr);
    CZRayTracer* pOurs = dynamic_cast<CZRayTracer*>(pTracer);
    ASSERT_NE(pOurs, nullptr);
    EXPECT_EQ(pTracer->GetStage(), kZRTStageReady);
    EXPECT_EQ(pMgr->GetOrCreateRayTracer(&first), pTracer);
    IZRayTracer* pOther = pMgr->GetOrCreateRayTracer(&second);
    ASSERT_NE(pOther, nullptr);
    EXPECT_NE(pOther, pTracer);
    // The viewer's camera goes: so does the ray tracer's.
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(&framework);
    framework.AddProperty(pState, 0);
    CZCamera* pCamera = new CZCamera();
    pCamera->SetUniverseMgr(&framework);
    pCamera->InitWithState(pState, true);
    framework.AddObject(pCamera, 0);
    pMgr->ShowCamera(&first, pCamera);
    pTracer->SetCameraAndSize(16, 16, pCamera);
    EXPECT_EQ(pOurs->GetCamera(), pCamera);
    pMgr->RemoveCamera(pCamera);
    EXPECT_EQ(pOurs->GetCamera(), nullptr);
    EXPECT_EQ(pTracer->Start(100, nullptr, 0, 0), -1);
    framework.RemoveViewer(&first);
    EXPECT_EQ(pMgr->GetRayTracer(&first), nullptr);
    framework.RemoveViewer(&second);
    framework.Teardown();
  }
  ZStopRayTracerServices();
  EXPECT_EQ(ZCreateRayTracer(), nullptr);
  ZStopViewerServices();
}
