// The orbit camera: the turn against the drag at half the frame's angle about
// the target, the dead zone before the axis choice, orbiting about the camera
// itself, and what the three controllers share: classes, levels, outputs and
// writer lists.
#include "CZOrbitCamera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CZPanCamera.h"
#include "CZZoomCamera.h"
#include "ZCameraFixture.h"

namespace {

constexpr float kPi = 3.14159265358979f;

class CZOrbitCameraTest : public CZCameraFixture {};

TEST_F(CZOrbitCameraTest, AFrameAngleOfSixtyDegreesTurnsTheCameraThirtyTheOtherWay) {
  // Turn about the reference Y axis (world Y here); the radius is 0.3 x 10 = 3,
  // and 20 pixels of the 10-unit orthographic view are 2 units: 60 degrees.
  CZOrbitCamera* pOrbit = Begin<CZOrbitCamera>(50, 50, false, false, 10);
  ASSERT_NE(pOrbit, nullptr);
  EXPECT_NEAR(pOrbit->GetFrame().m_fRadius, 3.0f, 1e-6f);
  Pointer(70, 50);
  ASSERT_EQ(Step(), kZOk);
  const float fFrameAngle = pOrbit->GetFrame().m_fAngle;
  EXPECT_NEAR(fFrameAngle, kPi / 3.0f, 1e-3f);
  CZVector3 axis = pOrbit->GetFrame().m_vAxis;
  EXPECT_TRUE(axis.IsNearlyEqual(CZVector3(0, 1, 0), 1e-6f));
  // The camera turned by -30 degrees about Y and went round the target with it.
  CZVector3 x;
  Rotation().GetXAxis(x);
  EXPECT_NEAR(std::atan2(-x[2], x[0]), -fFrameAngle / 2.0f, 1e-5f);
  const CZVector3& position = m_pState->GetPosition();
  EXPECT_NEAR(position[0], 10.0f * std::sin(-fFrameAngle / 2.0f), 1e-4f);
  EXPECT_NEAR(position[1], 0.0f, 1e-5f);
  EXPECT_NEAR(position[2], 10.0f * std::cos(fFrameAngle / 2.0f), 1e-4f);
  CZVector3 target;
  m_pCamera->GetTargetPoint(target);
  EXPECT_TRUE(target.IsNearlyZero(1e-4f));
  // The pointer back at the press puts the camera back where it started.
  Pointer(50, 50);
  EXPECT_EQ(Step(), kZOk);
  EXPECT_TRUE(m_pState->GetPosition().IsNearlyEqual(CZVector3(0, 0, 10), 1e-4f));
}

TEST_F(CZOrbitCameraTest, ModeTwelveWritesNothingWithinFourPixelsOfThePress) {
  CZOrbitCamera* pOrbit = Begin<CZOrbitCamera>(50, 50, false, false, 12);
  ASSERT_NE(pOrbit, nullptr);
  const int32_t nCounter = m_pState->GetChangeCounter();
  const struct { int32_t dx, dy; } quiet[] = {{3, 0}, {0, 4}, {4, -4}, {-4, 2}, {0, 0}};
  for (const auto& d : quiet) {
    Pointer(50 + d.dx, 50 + d.dy);
    EXPECT_EQ(Step(), kZNothingToDo) << d.dx << " " << d.dy;
    EXPECT_TRUE(pOrbit->GetFrame().IsAxisChoicePending());
  }
  EXPECT_EQ(m_pState->GetChangeCounter(), nCounter);
  EXPECT_TRUE(m_pState->GetPosition() == CZVector3(0, 0, 10));
  // Five pixels across: the drag runs along the camera's X, so it turns about world Y.
  Pointer(55, 50);
  EXPECT_EQ(Step(), kZOk);
  EXPECT_FALSE(pOrbit->GetFrame().IsAxisChoicePending());
  EXPECT_EQ(pOrbit->GetFrame().m_nAxisIndex, 1);
  EXPECT_LT(m_pState->GetPosition()[0], -0.1f);
  // Once chosen, small motions turn too.
  Pointer(51, 50);
  EXPECT_EQ(Step(), kZOk);
}

TEST_F(CZOrbitCameraTest, AboutTheCameraTurnsInPlace) {
  CZOrbitCamera* pOrbit = ZKindCast<CZOrbitCamera>(m_Framework.CreateProcessor(kZClassOrbitCamera));
  ASSERT_NE(pOrbit, nullptr);
  pOrbit->Init(false, false, 1.0f);
  m_pMixer = m_Framework.GetPoseMixer(m_pState, pOrbit->GetPriority(), true);
  pOrbit->Setup(m_pCamera, m_pMixer, &m_Port);
  pOrbit->SetMode(10);
  pOrbit->SetAboutCamera(true);
  m_Framework.AddProcessorToCurrentWorld(pOrbit, true);
  m_pController = pOrbit;
  Pointer(50, 50);
  pOrbit->Start();
  // The pivot is the centre of the near plane, the radius 0.3 of its smaller side.
  EXPECT_TRUE(
      pOrbit->GetFrame().m_vPivot.IsNearlyEqual(CZVector3(0, 0, 10.0f - m_pCamera->GetNearClip()), 1e-5f));
  EXPECT_NEAR(pOrbit->GetFrame().m_fRadius, 0.3f * m_pCamera->GetViewSize(), 1e-5f);
  CZEntity* pOut = nullptr;
  int32_t nChannel = 0;
  pOrbit->GetOutput(0, &pOut, &nChannel);
  EXPECT_EQ(pOut, m_pMixer);
  EXPECT_EQ(nChannel, kZPoseChannelOrientation);
  Pointer(60, 50);
  EXPECT_EQ(Step(), kZOk);
  EXPECT_TRUE(m_pState->GetPosition() == CZVector3(0, 0, 10));
  EXPECT_GT(Rotation().GetAngle(), 0.1f);
}

TEST_F(CZOrbitCameraTest, ARadiusBelowTheFloorTakesTheFloor) {
  // The smallest orthographic view makes 0.3 of it less than 1e-4.
  m_pCamera->SetViewSize(0.0f);
  CZOrbitCamera* pOrbit = ZKindCast<CZOrbitCamera>(m_Framework.CreateProcessor(kZClassOrbitCamera));
  ASSERT_NE(pOrbit, nullptr);
  m_pMixer = m_Framework.GetPoseMixer(m_pState, pOrbit->GetPriority(), true);
  pOrbit->Setup(m_pCamera, m_pMixer, &m_Port);
  pOrbit->SetMode(1);
  pOrbit->SetAboutCamera(true);
  m_Framework.AddProcessorToCurrentWorld(pOrbit, true);
  m_pController = pOrbit;
  Pointer(50, 50);
  pOrbit->Start();
  EXPECT_EQ(pOrbit->GetFrame().m_fRadius, 1e-4f);
  Pointer(90, 10);
  EXPECT_EQ(Step(), kZOk);
  CZVector3 x;
  Rotation().GetXAxis(x);
  EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
}

// ---- What the three controllers share ----

// The world goes with a controller still in it, after the mixer it writes:
// the controller leaves the mixer's list before the mixer is freed.
TEST_F(CZOrbitCameraTest, AControllerStillInTheWorldWhenItGoes) {
  for (int32_t nClass : {kZClassOrbitCamera, kZClassPanCamera, kZClassZoomCamera}) {
    IZCameraController* pController = static_cast<IZCameraController*>(m_Framework.CreateProcessor(nClass));
    ASSERT_NE(pController, nullptr);
    pController->Init(false, false, 1.0f);
    IZPoseMixer* pMixer = m_Framework.GetPoseMixer(m_pState, pController->GetPriority(), true);
    pController->Setup(m_pCamera, pMixer, &m_Port);
    m_Framework.AddProcessorToCurrentWorld(pController, true);
  }
  m_Framework.UnloadWorld(0);
  EXPECT_EQ(m_Framework.GetUniverse()->GetWorldCount(), 0);
}

TEST_F(CZOrbitCameraTest, APortGoneWithItsViewerDuringTheDragIsNotUsed) {
  for (int32_t nClass : {kZClassOrbitCamera, kZClassPanCamera}) {
    m_Framework.GivePrimary(m_pCamera, &m_Port, 100, 100);
    if (nClass == kZClassOrbitCamera)
      Begin<CZOrbitCamera>(50, 50, false, false, 10);
    else
      Begin<CZPanCamera>(50, 50);
    CZRecordingGraphPort other;
    m_Framework.GivePrimary(m_pCamera, &other, 100, 100);
    const int32_t nCounter = m_pState->GetChangeCounter();
    Pointer(80, 20);
    EXPECT_EQ(Step(), kZNothingToDo) << nClass;
    EXPECT_EQ(m_pState->GetChangeCounter(), nCounter);
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }
}

TEST_F(CZOrbitCameraTest, ClassesLevelsOutputsAndWriterLists) {
  struct {
    int32_t nClass;
    bool bProcessorFlag, bMixableFlag;
    int nLevel;
  } const cases[] = {
      {kZClassOrbitCamera, false, false, 1000}, {kZClassOrbitCamera, true, false, 5000},
      {kZClassOrbitCamera, false, true, 5000},  {kZClassPanCamera, false, false, 1000},
      {kZClassPanCamera, true, false, 2000},    {kZClassPanCamera, false, true, 2000},
      {kZClassZoomCamera, false, false, 1000},  {kZClassZoomCamera, true, false, 2000},
      {kZClassZoomCamera, false, true, 2000},
  };
  for (const auto& c : cases) {
    CZProcessor* pProcessor = m_Framework.CreateProcessor(c.nClass);
    ASSERT_NE(pProcessor, nullptr) << c.nClass;
    for (int32_t nKind : {4, 5, 60, 61, c.nClass}) EXPECT_TRUE(pProcessor->IsKindOf(nKind)) << c.nClass;
    EXPECT_EQ(pProcessor->GetClassID(), c.nClass);
    EXPECT_FALSE(pProcessor->IsPersistent());
    EXPECT_FALSE(pProcessor->HasPersistentName());
    EXPECT_EQ(pProcessor->GetChunkTag(), 1);
    EXPECT_EQ(pProcessor->GetChunkVersion(), 1);
    EXPECT_TRUE(pProcessor->IsManipulator());
    IZCameraController* pController = static_cast<IZCameraController*>(pProcessor);
    pController->Init(c.bProcessorFlag, c.bMixableFlag, 1.0f);
    EXPECT_EQ(pController->GetPriority(), c.nLevel) << c.nClass;
    IZPoseMixer* pMixer = m_Framework.GetPoseMixer(m_pState, c.nLevel, true);
    pController->Setup(m_pCamera, pMixer, &m_Port);
    const bool bZoom = c.nClass == kZClassZoomCamera;
    ASSERT_EQ(pController->GetNbOutputs(), bZoom ? 2 : 1);
    CZEntity* pOut = nullptr;
    int32_t nChannel = 0;
    pController->GetOutput(bZoom ? 1 : 0, &pOut, &nChannel);
    EXPECT_EQ(pOut, pMixer);
    EXPECT_EQ(nChannel, c.nClass == kZClassOrbitCamera ? kZPoseChannelPosOri : kZPoseChannelPosition);
    if (bZoom) {
      pController->GetOutput(0, &pOut, &nChannel);
      EXPECT_EQ(pOut, m_pCamera);
      EXPECT_EQ(nChannel, kZParamAll);
    }
    EXPECT_GE(pMixer->GetWriterProcessors().Find(pController), 0);
    EXPECT_EQ(m_pCamera->GetWriterProcessors().Find(pController) >= 0, bZoom);
    // Reset leaves every list it joined.
    pController->Reset();
    EXPECT_LT(pMixer->GetWriterProcessors().Find(pController), 0);
    EXPECT_LT(m_pCamera->GetWriterProcessors().Find(pController), 0);
    m_Framework.DeleteProcessor(pController);
    m_Framework.RemoveUnusedPoseMixers(m_pState);
  }
}

}  // namespace
