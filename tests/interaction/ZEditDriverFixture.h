// A framework with one world and kinematic states made on demand, with the
// interaction library's classes made through the factory by class id.
#pragma once

#include <gtest/gtest.h>

#include "CZCameraTestFramework.h"
#include "CZEntityFactory.h"
#include "CZFullKS.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZPoseMixer.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

// Gives each test its own framework with one world. SetUp registers the classes first, because
// everything after it is made by class id. NewState hands its state to the framework, Mixer then
// looks up a mixer for that state, and New only creates a processor: initialising it and adding it
// to the world is left to the test.
class CZEditDriverFixture : public testing::Test {
 protected:
  void SetUp() override {
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(pWorld);
  }

  CZFullKS* NewState(const CZVector3& position, const CZVector3& scale) {
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    EXPECT_NE(pState, nullptr);
    pState->SetPosition(position);
    pState->SetScale(scale);
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  // The priority is fixed at 1000, so two drivers on one state that both come here ask for the
  // same level.
  IZPoseMixer* Mixer(CZFullKS* pState) { return m_Framework.GetPoseMixer(pState, 1000, true); }
  template <class T>
  T* New(int32_t nClassID) {
    T* p = ZKindCast<T>(m_Framework.CreateProcessor(nClassID));
    // EXPECT_NE does not stop the test, so a failed cast still reaches the caller as null.
    EXPECT_NE(p, nullptr);
    return p;
  }
  static CZOri Rotation(const CZFullKS* pState) {
    CZOri r;
    pState->GetRotation(r);
    return r;
  }

  CZCameraTestFramework m_Framework;
};
