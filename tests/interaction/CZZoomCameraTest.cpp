// The zoom camera: the orthographic view size and its floor, the perspective
// dolly between doubling the distance and the near clip with the far clip
// following, and a viewer without height.
#include "CZZoomCamera.h"

#include <gtest/gtest.h>

#include "ZCameraFixture.h"

namespace {

class CZZoomCameraTest : public CZCameraFixture {};

TEST_F(CZZoomCameraTest, OrthographicSizeNeverGoesBelowHalf) {
  struct {
    int32_t nPointerY;  // pressed at 50 of 100
    float fExpected;
  } const cases[] = {{25, 5.0f}, {90, 2.4f}, {150, 0.5f}, {140, 0.5f}, {50, 4.0f}, {-50, 8.0f}};
  for (const auto& c : cases) {
    m_pCamera->SetViewSize(4.0f);
    Begin<CZZoomCamera>(50, 50);
    Pointer(50, c.nPointerY);
    EXPECT_EQ(Step(), kZOk);
    EXPECT_NEAR(m_pCamera->GetViewSize(), c.fExpected, 1e-5f) << c.nPointerY;
    EXPECT_TRUE(m_pState->GetPosition() == CZVector3(0, 0, 10));
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }
}

TEST_F(CZZoomCameraTest, AFullHeightDragDoublesTheDistanceOrStopsAtTheNearClip) {
  m_pCamera->SetOrthographic(false);
  m_pCamera->SetFieldOfView(0.8f);
  ASSERT_EQ(m_pCamera->GetNearClip(), 1.0f);
  ASSERT_EQ(m_pCamera->GetFarClip(), 100.0f);
  struct {
    int32_t nPressY, nPointerY;
    float fFocus, fFar;
  } const cases[] = {
      {100, 0, 20.0f, 110.0f},  // up the whole height: twice the distance
      {0, 100, 1.0f, 91.0f},    // down the whole height: the near clip
      {0, 250, 1.0f, 91.0f},    // and no closer
      {50, 25, 12.5f, 102.5f},
  };
  for (const auto& c : cases) {
    m_pState->SetPosition(CZVector3(0, 0, 10));
    m_pCamera->SetFarClip(100.0f);
    m_pCamera->SetFocusDistance(10.0f);
    Begin<CZZoomCamera>(50, c.nPressY);
    Pointer(50, c.nPointerY);
    EXPECT_EQ(Step(), kZOk);
    EXPECT_NEAR(m_pCamera->GetFocusDistance(), c.fFocus, 1e-4f) << c.nPointerY;
    EXPECT_NEAR(m_pCamera->GetFarClip(), c.fFar, 1e-4f) << c.nPointerY;
    // The camera moved along its view axis by the change of distance: the target stays.
    EXPECT_TRUE(m_pState->GetPosition().IsNearlyEqual(CZVector3(0, 0, c.fFocus), 1e-4f));
    CZVector3 target;
    m_pCamera->GetTargetPoint(target);
    EXPECT_TRUE(target.IsNearlyZero(1e-4f));
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }
}

TEST_F(CZZoomCameraTest, AViewerWithoutHeightWritesNothing) {
  m_pCamera->SetOrthographic(false);
  m_pCamera->SetFieldOfView(0.8f);
  for (int32_t nHeight : {0, -10}) {
    m_Framework.GivePrimary(m_pCamera, &m_Port, 100, nHeight);
    Begin<CZZoomCamera>(50, 50);
    const int32_t nCounter = m_pState->GetChangeCounter();
    Pointer(50, 10);
    EXPECT_EQ(Step(), kZNothingToDo);
    EXPECT_EQ(m_pCamera->GetFocusDistance(), 10.0f);
    EXPECT_EQ(m_pCamera->GetFarClip(), 100.0f);
    EXPECT_EQ(m_pState->GetChangeCounter(), nCounter);
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }
}

}  // namespace
