// The pan camera: the world point under the pointer stays under it, in a
// perspective and an orthographic view, and the modes that restrict the move.
#include "CZPanCamera.h"

#include <gtest/gtest.h>

#include "ZCameraFixture.h"

namespace {

class CZPanCameraTest : public CZCameraFixture {
 protected:
  // The window point (x, y from the bottom) of a world point through the camera as it is now.
  CZVector3 Project(const CZVector3& world) {
    CZVector3 window;
    EXPECT_EQ(m_pCamera->WorldToWindowInViewport(world, Viewport(), window), 1);
    return window;
  }
};

TEST_F(CZPanCameraTest, ThePointUnderThePointerStaysUnderIt) {
  for (bool bOrthographic : {false, true}) {
    m_pState->SetPosition(CZVector3(1.0f, -2.0f, 10.0f));
    CZOri turn;
    turn.SetEuler(0.2f, -0.3f, 0.1f);
    m_pState->SetRotation(turn);
    m_pCamera->SetOrthographic(bOrthographic);
    if (!bOrthographic) m_pCamera->SetFieldOfView(0.9f);
    CZPanCamera* pPan = Begin<CZPanCamera>(40, 55);
    ASSERT_NE(pPan, nullptr);
    const CZVector3 hit = pPan->GetStartHit();
    const CZVector3 before = Project(hit);
    // The press hit lies on the plane through the target facing the view.
    CZVector3 target, z;
    m_pCamera->GetTargetPoint(target);
    turn.GetZAxis(z);
    EXPECT_NEAR((hit - target).Dot(z), 0.0f, 1e-4f);
    for (const auto& to : {std::pair<int, int>{70, 35}, {10, 90}, {41, 54}}) {
      Pointer(to.first, to.second);
      ASSERT_EQ(Step(), kZOk);
      const CZVector3 after = Project(hit);
      // The window's y runs up, the pointer's down.
      EXPECT_NEAR(after[0] - before[0], static_cast<float>(to.first - 40), 1e-2f) << bOrthographic;
      EXPECT_NEAR(after[1] - before[1], static_cast<float>(55 - to.second), 1e-2f) << bOrthographic;
    }
    // The camera slid parallel to its view.
    CZVector3 moved = m_pState->GetPosition() - CZVector3(1.0f, -2.0f, 10.0f);
    EXPECT_NEAR(moved.Dot(z), 0.0f, 1e-4f);
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
  }
}

TEST_F(CZPanCameraTest, ModesRestrictTheMove) {
  // Orthographic, 0.1 units a pixel, camera axes the world's. A drag of (+10, -10)
  // pixels is (+1, +1) in world x and y, one of (+10, +10) is (+1, -1).
  struct {
    int32_t nMode;
    int32_t nDx, nDy;
    CZVector3 expected;
  } const cases[] = {
      {1, 10, -10, CZVector3(-1, -1, 10)}, {3, 10, -10, CZVector3(-1, 0, 10)},
      {4, 10, -10, CZVector3(0, -1, 10)},  {5, 10, -10, CZVector3(0, 0, 8)},
      {5, 10, 10, CZVector3(0, 0, 10)},  // x and y cancel: no move
      {0, 10, -10, CZVector3(0, 0, 10)},   {7, 10, -10, CZVector3(0, 0, 10)},
  };
  for (const auto& c : cases) {
    m_pState->SetPosition(CZVector3(0, 0, 10));
    Begin<CZPanCamera>(50, 50, false, false, c.nMode);
    Pointer(50 + c.nDx, 50 + c.nDy);
    EXPECT_EQ(Step(), kZOk);
    EXPECT_TRUE(m_pState->GetPosition().IsNearlyEqual(c.expected, 1e-4f))
        << c.nMode << ": " << m_pState->GetPosition()[0] << " " << m_pState->GetPosition()[1] << " "
        << m_pState->GetPosition()[2];
    m_Framework.DeleteProcessor(m_pController);
    m_pController = nullptr;
    m_Framework.RemoveUnusedPoseMixers(m_pState);
  }
}

}  // namespace
