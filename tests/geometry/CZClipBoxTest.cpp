// Clip box: the window rectangle of its projected corners, its resets, its class facts.
#include <gtest/gtest.h>

#include <vector>

#include "CZClipBox.h"
#include "CZFullKS.h"
#include "CZNullObject.h"
#include "CZVector3.h"
#include "ZGeometryTestTypes.h"

namespace {

// A camera at the origin looking down -z with a 90-degree view: ndc = (x, y) / -z,
// visible between the near plane at 0.1 and the far plane at 100.
class CZTestPerspective : public IZWindowProjector {
 public:
  bool WorldToWindow(const CZVector3& world, const SZViewportRect& viewport, CZVector3& out) override {
    float fDepth = -world.m_fXYZ[2];
    if (fDepth < 0.1f || fDepth > 100.0f) {
      out.Set(0, 0, 0);
      return false;
    }
    out.Set(viewport.m_nX + (world.m_fXYZ[0] / fDepth + 1) * viewport.m_nWidth / 2,
            viewport.m_nY + (world.m_fXYZ[1] / fDepth + 1) * viewport.m_nHeight / 2, 0.5f);
    return true;
  }
};

// Answers the scripted window points in call order; a missing point fails.
class CZScriptedProjector : public IZWindowProjector {
 public:
  struct SPoint {
    bool bVisible;
    float x, y;
  };
  explicit CZScriptedProjector(std::vector<SPoint> points) : m_Points(std::move(points)) {}
  bool WorldToWindow(const CZVector3&, const SZViewportRect&, CZVector3& out) override {
    SPoint p = m_nNext < m_Points.size() ? m_Points[m_nNext] : SPoint{false, 0, 0};
    ++m_nNext;
    out.Set(p.bVisible ? p.x : 0, p.bVisible ? p.y : 0, 0);
    return p.bVisible;
  }
  std::vector<SPoint> m_Points;
  size_t m_nNext = 0;
};

struct ClipBoxFixture : ::testing::Test {
  CZClipBox m_Box;
  CZNullObject m_Owner;
  CZFullKS m_State;
  SZViewportRect m_Viewport{0, 0, 100, 80};
  void SetUp() override {
    m_Owner.SetKinematicState(&m_State);
    m_Box.AddOwner(&m_Owner);
    m_Box.Regenerate();
  }
  void TearDown() override {
    m_Box.RemoveOwnerAt(0);
    m_Owner.Reset();
  }
  void ExpectRect(int32_t nMinX, int32_t nMaxX, int32_t nMinY, int32_t nMaxY, bool bValid) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(m_Box.GetClipRect(a, b, c, d), bValid);
    EXPECT_EQ(a, nMinX);
    EXPECT_EQ(b, nMaxX);
    EXPECT_EQ(c, nMinY);
    EXPECT_EQ(d, nMaxY);
  }
};

}  // namespace

TEST_F(ClipBoxFixture, ProjectedCornersThroughTheOwnersState) {
  ExpectRect(-1, -1, -1, -1, false);
  // The size changes first, so the box regenerates inside the computation.
  // A 2-unit box 5 units in front: corners at depths 4 and 6, x and y +-1.
  m_Box.SetParamFloat(kZParamCubeSizeX, 0, 2.0f);
  m_Box.SetParamFloat(kZParamCubeSizeY, 0, 2.0f);
  m_Box.SetParamFloat(kZParamCubeSizeZ, 0, 2.0f);
  m_State.SetPosition(CZVector3(0, 0, -5));
  CZTestPerspective camera;
  m_Box.ComputeClipRect(m_Viewport, &camera);
  // x: (+-1/4 + 1) * 50 = 37.5 .. 62.5; y: (+-1/4 + 1) * 40 = 30 .. 50.
  ExpectRect(37, 63, 30, 50, true);
  EXPECT_EQ(m_Box.GetAccessDepth(), 0);

  // Behind the camera: the reset bounds of the viewport, the valid flag as it was.
  m_State.SetPosition(CZVector3(0, 0, 10));
  m_Box.ComputeClipRect(m_Viewport, &camera);
  ExpectRect(101, -1, 81, -1, true);
  m_Box.ResetClipRect();
  m_Box.ComputeClipRect(m_Viewport, &camera);
  ExpectRect(101, -1, 81, -1, false);

  // A viewport origin shifts the window coordinates.
  m_State.SetPosition(CZVector3(0, 0, -5));
  SZViewportRect shifted{10, 20, 100, 80};
  m_Box.ComputeClipRect(shifted, &camera);
  ExpectRect(47, 73, 50, 70, true);
}

TEST_F(ClipBoxFixture, MinimumTruncatedMaximumRounded) {
  // Eight corners: only visible points count; each is tested against both bounds.
  CZScriptedProjector camera({{true, 90.0f, 5.0f},
                              {true, 10.7f, 10.7f},
                              {false, 0, 0},
                              {true, 50.2f, 60.4f},
                              {true, 40.0f, 3.2f},
                              {false, 0, 0},
                              {true, 20.0f, 30.0f},
                              {true, 30.0f, 7.0f}});
  m_Box.ComputeClipRect(m_Viewport, &camera);
  EXPECT_EQ(camera.m_nNext, 8u);
  // The first vertex is furthest right; 10.7 leftmost gives 10; 60.4 highest gives 60.
  ExpectRect(10, 90, 3, 60, true);

  CZScriptedProjector right({{true, 10.7f, 1.0f}, {true, 2.0f, 10.7f}});
  m_Box.ComputeClipRect(m_Viewport, &right);
  ExpectRect(2, 11, 1, 11, true);
}

TEST_F(ClipBoxFixture, ResetsAndClassFacts) {
  CZScriptedProjector camera({{true, 5.0f, 5.0f}});
  m_Box.ComputeClipRect(m_Viewport, &camera);
  ExpectRect(5, 5, 5, 5, true);
  m_Box.Clear();
  ExpectRect(-1, -1, -1, -1, false);
  EXPECT_EQ(m_Box.GetVertexCount(), 0);

  m_Box.Regenerate();
  CZScriptedProjector again({{true, 5.0f, 5.0f}});
  m_Box.ComputeClipRect(m_Viewport, &again);
  m_Box.RemoveCustomParams();
  ExpectRect(-1, -1, -1, -1, false);

  for (int32_t id : {28, 26, 25, 24, 22, 5, 4, 125}) EXPECT_TRUE(m_Box.IsKindOf(id)) << id;
  EXPECT_EQ(m_Box.GetClassID(), 28);
  EXPECT_FALSE(m_Box.IsCopyable());
  EXPECT_FALSE(m_Box.HasPersistentName());
  EXPECT_EQ(m_Box.GetChunkTag(), 20216);
  EXPECT_EQ(m_Box.GetChunkVersion(), 20217);
  EXPECT_TRUE(m_Box.IsGenerated());
  EXPECT_EQ(m_Box.GetSizeX(), 1.0f);
}

namespace {
class CZColorPort : public CZRecordingGraphPort {
 public:
  void SetColorv(const float* pRGBA) override {
    m_Colors.push_back(std::vector<float>(pRGBA, pRGBA + 4));
    CZRecordingGraphPort::SetColorv(pRGBA);
  }
  std::vector<std::vector<float>> m_Colors;
};
}  // namespace

TEST_F(ClipBoxFixture, DrawsInRed) {
  CZColorPort port;
  SZDisplayOptions options;
  m_Box.Draw(&port, options);
  ASSERT_FALSE(port.m_Colors.empty());
  EXPECT_EQ(port.m_Colors[0], (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(CZClipBoxTest, WithoutOwnerItsFrameIsTheWorld) {
  CZClipBox box;
  box.SetParamFloat(kZParamCubeSizeZ, 0, 0.1f);
  CZTestPerspective camera;
  SZViewportRect viewport{0, 0, 100, 100};
  // Centred on the camera: every corner lies behind it or before the near plane.
  box.ComputeClipRect(viewport, &camera);
  int32_t a, b, c, d;
  EXPECT_FALSE(box.GetClipRect(a, b, c, d));
  EXPECT_EQ(a, 101);
  EXPECT_EQ(b, -1);
  // No camera: the bounds are reset and nothing is projected.
  box.ComputeClipRect(viewport, nullptr);
  EXPECT_FALSE(box.GetClipRect(a, b, c, d));
}
