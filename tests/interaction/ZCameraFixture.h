// A framework with one world holding a camera 10 units in front of the
// origin, looking at it (focus 10), a 100 x 100 port as the primary port, and
// the camera controllers made through the factory by class id.
#pragma once

#include <gtest/gtest.h>

#include "CZCamera.h"
#include "CZCameraTestFramework.h"
#include "CZEntityFactory.h"
#include "CZFullKS.h"
#include "CZMouseState.h"
#include "CZRecordingGraphPort.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZCameraController.h"
#include "IZPoseMixer.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

class CZCameraFixture : public testing::Test {
 protected:
  void SetUp() override {
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pCamera = static_cast<CZCamera*>(m_Framework.CreateObject(kZClassCamera));
    m_pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    ASSERT_NE(m_pCamera, nullptr);
    ASSERT_NE(m_pState, nullptr);
    m_pState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    m_Framework.AddProperty(m_pState, 0);
    m_pCamera->InitWithState(m_pState, true);
    m_pCamera->SetFocusDistance(10.0f);
    m_Framework.AddObject(m_pCamera, 0);
    pWorld->AddMember(m_pCamera);
    m_Framework.GivePrimary(m_pCamera, &m_Port, m_Port.m_nWidth, m_Port.m_nHeight);
  }

  // The controller goes as the action deletes it, before the world.
  void TearDown() override {
    if (m_pController) m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }

  // A controller of the class, initialised, on the camera state's mixer of its
  // level, in the world and started with the pointer at (x, y).
  template <class T>
  T* Begin(int32_t nX, int32_t nY, bool bProcessorFlag = false, bool bMixableFlag = false,
           int32_t nMode = 1) {
    T* pController = ZKindCast<T>(m_Framework.CreateProcessor(T::kClassID));
    EXPECT_NE(pController, nullptr);
    if (!pController) return nullptr;
    pController->Init(bProcessorFlag, bMixableFlag, 1.0f);
    m_pMixer = m_Framework.GetPoseMixer(m_pState, pController->GetPriority(), true);
    pController->Setup(m_pCamera, m_pMixer, &m_Port);
    pController->SetMode(nMode);
    m_Framework.AddProcessorToCurrentWorld(pController, true);
    Pointer(nX, nY);
    pController->Start();
    m_pController = pController;
    return pController;
  }
  void Pointer(int32_t nX, int32_t nY) { m_Framework.GetCursorState()->SetPosition(nX, nY, nullptr); }
  // One evaluation of the controller and of the mixer it writes; the controller's answer.
  int Step() {
    const int nResult = m_pController->Evaluate();
    m_pMixer->Evaluate();
    return nResult;
  }
  SZViewportRect Viewport() const { return {0, 0, m_Port.m_nWidth, m_Port.m_nHeight}; }
  CZOri Rotation() const {
    CZOri r;
    m_pState->GetRotation(r);
    return r;
  }

  CZCameraTestFramework m_Framework;
  CZRecordingGraphPort m_Port;
  CZCamera* m_pCamera = nullptr;  // the world's
  CZFullKS* m_pState = nullptr;   // the world's
  IZCameraController* m_pController = nullptr;
  IZPoseMixer* m_pMixer = nullptr;
};
