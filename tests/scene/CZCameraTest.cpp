// The camera: clamped settings, cached matrices against the closed forms,
// window and world round trips, culling, parameters, copies and every stream
// layout it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CZCamera.h"
#include "CZClipBox.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "IZGraphPort3D.h"
#include "ZRegisterSceneClasses.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kDeg = 0.017453292f;

// Takes the size first so that the usual viewport at the origin needs two arguments. The structure
// itself is filled with the position first.
SZViewportRect Viewport(int32_t w, int32_t h, int32_t x = 0, int32_t y = 0) {
  return SZViewportRect{x, y, w, h};
}

// The glOrtho and glFrustum matrices in OpenGL memory order (m[column][row]
// of the column-vector form, which is the row-vector layout), in double.
void OrthoOracle(double l, double r, double b, double t, double n, double f, double m[4][4]) {
  // Clears all 16 entries so that only the non-zero ones need setting. For a view from -5 to 5,
  // m[0][0] is 2 / 10 = 0.2, which takes x = 5 to 1.
  std::memset(m, 0, sizeof(double) * 16);
  m[0][0] = 2 / (r - l);
  m[1][1] = 2 / (t - b);
  m[2][2] = -2 / (f - n);
  m[3][0] = -(r + l) / (r - l);
  m[3][1] = -(t + b) / (t - b);
  m[3][2] = -(f + n) / (f - n);
  m[3][3] = 1;
}

void FrustumOracle(double l, double r, double b, double t, double n, double f, double m[4][4]) {
  std::memset(m, 0, sizeof(double) * 16);
  m[0][0] = 2 * n / (r - l);
  m[1][1] = 2 * n / (t - b);
  m[2][0] = (r + l) / (r - l);
  m[2][1] = (t + b) / (t - b);
  m[2][2] = -(f + n) / (f - n);
  // Makes the fourth component -z, the depth in front of the eye, and dividing by it gives the
  // perspective. m[3][3] stays 0, where the orthographic form has 1.
  m[2][3] = -1;
  m[3][2] = -2 * f * n / (f - n);
}

// The tolerance is absolute for small entries and relative for large ones: with 1e-5 an entry of 0
// may be off by 1e-5 and one of 200 by about 2e-3. A purely relative one would demand exact zeros.
void ExpectMatrixNear(const CZMatrix4& a, const double m[4][4], double fRelTol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(a.m_fM[i][j], m[i][j], fRelTol * (1 + std::fabs(m[i][j]))) << "[" << i << "][" << j << "]";
}

void ExpectIdentity(const CZMatrix4& a, const CZMatrix4& b, double fTol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Summed in double so that the check adds no float rounding of its own to the error it
      // measures.
      double s = 0;
      for (int k = 0; k < 4; ++k) s += static_cast<double>(a.m_fM[i][k]) * b.m_fM[k][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, fTol) << "[" << i << "][" << j << "]";
    }
}

// A camera placed by its own state, with a framework double that counts render-mode notices.
class CZCountingUniverse : public CZFakeUniverseMgr {
 public:
  int m_nRenderModeNotices = 0;
  CZCamera* m_pPrimary = nullptr;
  void OnCameraRenderModeChanged(CZCamera*) override { ++m_nRenderModeNotices; }
  // Together with IsCameraShown this lets the shown parameter make a round trip: setting it makes
  // the camera primary, and reading it asks whether the camera is the primary one.
  void SetPrimaryCamera(CZCamera* pCamera) override { m_pPrimary = pCamera; }
  bool IsCameraShown(CZCamera* pCamera) override { return pCamera == m_pPrimary; }
};

// A camera with its universe and its own kinematic state, orthographic until a test says
// otherwise. Tests move the state and not the camera, which has to notice the move by itself.
struct CameraFixture : ::testing::Test {
  CZCountingUniverse m_Universe;
  CZFullKS m_State;
  CZCamera m_Camera;
  void SetUp() override {
    m_Camera.SetUniverseMgr(&m_Universe);
    m_Camera.InitWithState(&m_State, true);
  }
  void TearDown() override { m_Camera.Reset(); }
  // The angle is in radians. With no rotation the camera looks along -z, so points ahead of it
  // have a smaller z than the position.
  void Place(const CZVector3& position, const CZVector3& axis, float fAngle) {
    m_State.SetPosition(position);
    CZOri r;
    r.SetAxisAngle(axis, fAngle);
    m_State.SetRotation(r);
  }
};

}  // namespace

TEST(CZCameraTest, Defaults) {
  CZCamera camera;
  EXPECT_EQ(camera.GetClassID(), 47);
  EXPECT_TRUE(camera.IsKindOf(kZClassUnitObject));
  EXPECT_TRUE(camera.IsCamera());
  EXPECT_EQ(camera.GetChunkTag(), 3100);
  EXPECT_EQ(camera.GetChunkVersion(), 3101);
  EXPECT_TRUE(camera.IsOrthographic());
  EXPECT_EQ(camera.GetNearClip(), 1.0f);
  EXPECT_EQ(camera.GetFarClip(), 100.0f);
  EXPECT_EQ(camera.GetFocusDistance(), 20.0f);
  EXPECT_EQ(camera.GetViewSize(), 10.0f);
  // Derived from the view size and the near plane: 2 * atan((10 / 2) / 1) = 2.7468 radians. An
  // orthographic camera keeps this value up to date as well.
  EXPECT_NEAR(camera.GetFieldOfView(), 2.7468, 1e-4);
  EXPECT_EQ(camera.GetRenderMode(), 4);
  EXPECT_EQ(camera.GetQualityMode(), 2);
  EXPECT_EQ(camera.GetAAQuality(), 1);
  EXPECT_EQ(camera.GetChangeCounter(), 0);
  CZColor bg = camera.GetBackgroundColor();
  for (float f : bg.m_fRGBA) EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(camera.HasFlag(kZObjFlagVisible));
  EXPECT_EQ(camera.GetDisplayOptions().m_nMode, 1);
  // The options point back to the camera that holds them, which is why copying a camera needs
  // care.
  EXPECT_EQ(camera.GetDisplayOptions().m_pCamera, &camera);
  EXPECT_EQ(kZDisplayPassPicking, 1);
}

TEST(CZCameraTest, ClampTable) {
  {
    CZCamera camera;
    camera.SetFarClip(0.5f);
    // A far plane at or before the near plane is moved just beyond it, to 1.1 with near at 1. The
    // focus, 20 until then, is pulled in with it.
    EXPECT_NEAR(camera.GetFarClip(), 1.1f, 1e-6);
    EXPECT_NEAR(camera.GetFocusDistance(), 1.1f, 1e-6);  // focus stays within [near, far]
  }
  {
    CZCamera camera;
    camera.SetOrthographic(false);
    camera.SetFieldOfView(60 * kDeg);
    float fSize = camera.GetViewSize();
    int32_t nCounter = camera.GetChangeCounter();
    // In perspective the near plane moves under a fixed field of view, so the view size grows in
    // proportion: 2 * tan(30 degrees) = 1.155 at near 1 becomes 2.309 at near 2. The whole change
    // counts once, although two values are altered.
    camera.SetNearClip(2.0f);
    EXPECT_NEAR(camera.GetFieldOfView(), 60 * kDeg, 1e-6);
    EXPECT_NEAR(camera.GetViewSize(), 2 * fSize, 1e-5);
    EXPECT_EQ(camera.GetChangeCounter(), nCounter + 1);
    camera.SetNearClip(2.0f);  // unchanged: no count
    EXPECT_EQ(camera.GetChangeCounter(), nCounter + 1);
    // An 800 x 100 viewport limits the horizontal half-angle to 85 degrees.
    camera.SetNearClip(1.0f);
    // The window's aspect of 8 is kept as it is, but the effective aspect, which the projection
    // uses, is held at 170 / 60 = 2.83.
    camera.RefreshAspect(Viewport(800, 100));
    EXPECT_NEAR(camera.GetEffectiveAspect(), 170.0 / 60.0, 1e-4);
    EXPECT_EQ(camera.GetAspect(), 8.0f);
    // The field of view is clamped to [1, 170] degrees, the near plane to its minimum.
    camera.SetFieldOfView(3.5f);
    EXPECT_NEAR(camera.GetFieldOfView(), 170 * kDeg, 1e-6);
    camera.SetFieldOfView(0.0f);
    EXPECT_NEAR(camera.GetFieldOfView(), kDeg, 1e-7);
    camera.SetNearClip(-1.0f);
    // The minimum equals 0.00005 / tan(0.5 degrees): the distance at which the smallest view size,
    // 0.0001, fills the smallest field of view, 1 degree.
    EXPECT_NEAR(camera.GetNearClip(), 0.0057294, 1e-6);
    // NaN changes nothing.
    float fNear = camera.GetNearClip();
    camera.SetNearClip(NAN);
    camera.SetFarClip(NAN);
    camera.SetViewSize(NAN);
    camera.SetFieldOfView(NAN);
    EXPECT_EQ(camera.GetNearClip(), fNear);
    EXPECT_EQ(camera.GetFarClip(), 100.0f);
  }
  {
    CZCamera camera;
    float fFov = camera.GetFieldOfView();
    // In an orthographic view the field of view follows from the view size and the near plane, so
    // it cannot be set on its own.
    camera.SetFieldOfView(1.0f);  // ignored by an orthographic camera
    EXPECT_EQ(camera.GetFieldOfView(), fFov);
    camera.SetViewSize(-3.0f);
    EXPECT_EQ(camera.GetViewSize(), 0.0001f);
  }
}

TEST(CZCameraTest, OrthographicNearZeroGivesABoundedPerspectiveView) {
  CZCamera camera;
  camera.SetNearClip(0.0f);
  EXPECT_EQ(camera.GetNearClip(), 0.0f);
  camera.SetViewSize(12.0f);
  // With near at 0 the half-angle is atan(6 / 0), a right angle, and the field of view becomes pi.
  // An orthographic camera may hold that, a perspective one may not.
  EXPECT_NEAR(camera.GetFieldOfView(), kPi, 1e-6);
  // Switching has to bring both values back into range: near goes up to its minimum and the field
  // of view down to 170 degrees. The view size then follows as 0.0057294 * 2 * tan(85 degrees),
  // about 0.131.
  camera.SetOrthographic(false);
  float fNear = camera.GetNearClip();
  EXPECT_NEAR(fNear, 0.0057294, 1e-6);
  EXPECT_NEAR(camera.GetViewSize(), fNear * 2 * std::tan(85.0 * kPi / 180), 1e-5);
  // The orthographic inverse exists for near 0 too.
  CZCamera ortho;
  ortho.SetNearClip(0.0f);
  SZViewportRect vp = Viewport(64, 48);
  const CZMatrix4& p = ortho.GetProjection(vp);
  // Copied because GetProjection returns a reference to the camera's own matrix, which later calls
  // may recompute.
  CZMatrix4 projection = p;
  const CZMatrix4& inverse = ortho.GetInverseProjection(vp);
  EXPECT_FALSE(ortho.IsInverseProjectionStale());
  ExpectIdentity(inverse, projection, 1e-5);
}

TEST(CZCameraTest, ProjectionsMatchTheClosedForms) {
  struct Case {
    bool bOrtho;
    float fNear, fFar, fSizeOrFov;
    int32_t w, h;
    bool bOffset;
  };
  const Case kCases[] = {
      {true, 1, 100, 10, 640, 480, false},         {true, 0.5f, 20, 3, 300, 600, true},
      {false, 1, 100, 60 * kDeg, 640, 480, false}, {false, 0.1f, 1000, 30 * kDeg, 200, 800, true},
      {false, 2, 50, 120 * kDeg, 1000, 100, true},
  };
  for (const Case& c : kCases) {
    CZCamera camera;
    // The kind of view comes first since it decides which setters take effect: the field of view
    // is ignored in an orthographic camera. The size or angle comes last, after the near plane it
    // is tied to.
    camera.SetOrthographic(c.bOrtho);
    camera.SetFarClip(c.fFar);
    camera.SetNearClip(c.fNear);
    if (c.bOrtho)
      camera.SetViewSize(c.fSizeOrFov);
    else
      camera.SetFieldOfView(c.fSizeOrFov);
    camera.EnablePixelOffset(c.bOffset);
    camera.SetPixelOffset(0.25f, -0.5f);
    SZViewportRect vp = Viewport(c.w, c.h);
    CZMatrix4 projection = camera.GetProjection(vp);
    // Read after the projection has been built, so that the oracle works with the size and
    // effective aspect the camera then holds. They may differ from the case's figures: 120 degrees
    // at 1000 x 100 has its aspect limited.
    double s = camera.GetViewSize(), a = camera.GetEffectiveAspect();
    double t = s / 2, r = s / 2 * a;
    // The offset is given in pixels and turned into view units: one pixel is s * a / w wide and s
    // / h high. At size 3 and 300 x 600 the shift is 3 * 0.25 * 0.5 / 300 = 0.00125 in x and 3 *
    // -0.5 / 600 = -0.0025 in y.
    double dx = c.bOffset ? s * 0.25 * a / c.w : 0, dy = c.bOffset ? s * -0.5 / c.h : 0;
    double oracle[4][4];
    if (c.bOrtho)
      OrthoOracle(-r + dx, r + dx, -t + dy, t + dy, camera.GetNearClip(), camera.GetFarClip(), oracle);
    else
      FrustumOracle(-r + dx, r + dx, -t + dy, t + dy, camera.GetNearClip(), camera.GetFarClip(), oracle);
    SCOPED_TRACE(testing::Message() << "ortho " << c.bOrtho << " offset " << c.bOffset);
    ExpectMatrixNear(projection, oracle, 1e-5);
    // Looser than the check above because the product collects the rounding of both matrices.
    ExpectIdentity(camera.GetInverseProjection(vp), projection, 2e-4);
  }
}

TEST_F(CameraFixture, CachesFollowTheCounters) {
  SZViewportRect vp = Viewport(100, 100);
  // Fills the caches, so that every stale mark seen below was set by the call just before it.
  m_Camera.GetViewProjection(vp);
  EXPECT_FALSE(m_Camera.IsProjectionStale());
  int32_t nCounter = m_Camera.GetChangeCounter();
  m_Camera.SetFocusDistance(30);  // no projection setting
  EXPECT_FALSE(m_Camera.IsProjectionStale());
  EXPECT_EQ(m_Camera.GetChangeCounter(), nCounter);
  // The offset changes the projection without being a camera setting. The matrix must be rebuilt,
  // but code that watches the counter is not told of a change.
  m_Camera.EnablePixelOffset(true);  // stale, but no count
  EXPECT_TRUE(m_Camera.IsProjectionStale());
  EXPECT_EQ(m_Camera.GetChangeCounter(), nCounter);
  // The view-projection follows the state's moves.
  CZVector3 w1, w2;
  m_Camera.EnablePixelOffset(false);
  ASSERT_EQ(m_Camera.WorldToWindowInViewport(CZVector3(0, 0, -10), vp, w1), 1);
  // Only the state moves and nothing is called on the camera. The cached view-projection has to be
  // found out of date from the state itself, or w2 would equal w1.
  m_State.SetPosition(CZVector3(1, 0, 0));
  ASSERT_EQ(m_Camera.WorldToWindowInViewport(CZVector3(0, 0, -10), vp, w2), 1);
  EXPECT_NEAR(w2[0] - w1[0], -10.0f, 1e-3);  // 1 unit of 10 across 100 pixels
}

TEST_F(CameraFixture, WindowWorldRoundTrips) {
  std::mt19937 rng(7);
  // The fixed seed gives the same points on every run. Staying within 0.9 keeps them off the
  // edges, where rounding could push a point outside the view.
  std::uniform_real_distribution<float> unit(-0.9f, 0.9f);
  for (bool bOrtho : {true, false}) {
    m_Camera.SetOrthographic(bOrtho);
    if (!bOrtho) m_Camera.SetFieldOfView(50 * kDeg);
    Place(CZVector3(3, -2, 5), CZVector3(0.3f, 1, 0.2f), 0.7f);
    SZViewportRect vp = Viewport(320, 200);
    CZVector3 eye = m_State.GetPosition(), z;
    CZOri rot;
    m_State.GetRotation(rot);
    rot.GetZAxis(z);
    for (int i = 0; i < 50; ++i) {
      // A point inside the frustum, built from the camera's frame.
      CZVector3 x, y;
      rot.GetXAxis(x);
      rot.GetYAxis(y);
      // Depths run from 2 + 40 * 0.1 = 6 to 2 + 40 * 1.9 = 78, well between the near plane at 1
      // and the far plane at 100.
      float d = 2 + 40 * (unit(rng) + 1);
      // Half the visible height at depth d: half the view size of 10 for parallel rays, d * tan(25
      // degrees) for a field of view of 50 degrees.
      float fHalfH = bOrtho ? 5 : d * std::tan(25 * kDeg);
      float fHalfW = fHalfH * m_Camera.GetEffectiveAspect();
      CZVector3 p = eye - z * d + x * (unit(rng) * fHalfW) + y * (unit(rng) * fHalfH);
      CZVector3 window, world;
      ASSERT_EQ(m_Camera.WorldToWindowInViewport(p, vp, window), 1);
      // The two directions count y from opposite ends: WorldToWindow from the bottom,
      // WindowToWorld from the top. With 200 rows, row 50 from the bottom is row 149 from the top.
      ASSERT_EQ(m_Camera.WindowToWorldInViewport(window[0], 200 - 1 - window[1], vp, world), 1);
      // The result lies on the near plane, on the line of sight through p.
      EXPECT_NEAR((world - eye).Dot(z), -m_Camera.GetNearClip(), 1e-3);
      // A parallel ray keeps its sideways position and only slides along z by d - near. A
      // perspective ray shrinks towards the eye: at depth 10 with near 1 the point is a tenth of
      // the way to p.
      CZVector3 expected =
          bOrtho ? p + z * (d - m_Camera.GetNearClip()) : eye + (p - eye) * (m_Camera.GetNearClip() / d);
      EXPECT_NEAR(world.DistanceTo(expected), 0.0f, 2e-3f) << "point " << i;
    }
  }
  // A viewport without height answers 0 and zero points.
  CZVector3 out(1, 1, 1);
  EXPECT_EQ(m_Camera.WindowToWorldInViewport(1, 1, Viewport(10, 0), out), 0);
  EXPECT_TRUE(out.IsZero());
  out.Set(1, 1, 1);
  EXPECT_EQ(m_Camera.WorldToWindowInViewport(CZVector3(0, 0, -5), Viewport(10, 0), out), 0);
  EXPECT_TRUE(out.IsZero());
  // Points behind the camera are outside the depth range and do not project.
  CZVector3 back;
  CZOri rot;
  m_State.GetRotation(rot);
  rot.GetZAxis(back);
  // A return of 0 is the only sign that the point did not project, so callers have to test it
  // before they use the window position.
  EXPECT_EQ(m_Camera.WorldToWindowInViewport(m_State.GetPosition() + back * 5, Viewport(10, 10), out), 0);
}

TEST_F(CameraFixture, CentrePixelLandsOnTheNearPlaneCentre) {
  Place(CZVector3(1, 2, 3), CZVector3(0, 1, 0), 0.4f);
  m_Camera.SetOrthographic(false);
  // Odd sizes have a true middle pixel: 100 has 100 columns on each side of it and 50 has 50 rows.
  SZViewportRect vp = Viewport(201, 101);
  CZVector3 world, centre;
  ASSERT_EQ(m_Camera.WindowToWorldInViewport(100.0f, 50.0f, vp, world), 1);
  m_Camera.GetNearPlaneCentre(centre);
  // Within a pixel of the near plane's size.
  EXPECT_LT(world.DistanceTo(centre), m_Camera.GetViewSize() / 101);
}

// The port forms answer what the viewport forms answer for the port's rectangle,
// and a port without height gives 0 and a zero point.
TEST_F(CameraFixture, PortFormsUseThePortsRectangle) {
  Place(CZVector3(1, 2, 3), CZVector3(0, 1, 0), 0.4f);
  m_Camera.SetOrthographic(false);
  CZRecordingGraphPort port;
  // The recording port starts at the origin of its window, so a viewport of the same size at (0,
  // 0) describes the same rectangle.
  port.m_nWidth = 201;
  port.m_nHeight = 101;
  const SZViewportRect vp = Viewport(201, 101);
  CZVector3 viaPort, viaViewport, centre;
  ASSERT_EQ(m_Camera.WindowToWorld(100.0f, 50.0f, &port, viaPort), 1);
  ASSERT_EQ(m_Camera.WindowToWorldInViewport(100.0f, 50.0f, vp, viaViewport), 1);
  EXPECT_EQ(viaPort, viaViewport);
  m_Camera.GetNearPlaneCentre(centre);
  EXPECT_LT(viaPort.DistanceTo(centre), m_Camera.GetViewSize() / 101);
  // A point ahead of the camera, beyond the near plane.
  const CZVector3 world = centre + (centre - m_State.GetPosition()) * 20.0f + CZVector3(0.1f, 0.2f, 0);
  // The point is 21 near distances from the eye, plus a small sideways shift that keeps it off the
  // axis, where mixed-up signs or coordinates would go unnoticed.
  ASSERT_EQ(m_Camera.WorldToWindow(world, &port, viaPort), 1);
  ASSERT_EQ(m_Camera.WorldToWindowInViewport(world, vp, viaViewport), 1);
  EXPECT_EQ(viaPort, viaViewport);
  // Copied and not bound by reference, so that the second call cannot overwrite the matrix it is
  // to be compared with.
  const CZMatrix4 inverse = m_Camera.GetInverseViewProjection(&port);
  const CZMatrix4& expected = m_Camera.GetInverseViewProjectionInViewport(vp);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(inverse.m_fM[r][c], expected.m_fM[r][c]);
  CZBox3D box;
  box.AddPoint(world[0] - 0.5f, world[1] - 0.5f, world[2] - 0.5f);
  box.AddPoint(world[0] + 0.5f, world[1] + 0.5f, world[2] + 0.5f);
  int32_t x = 0, y = 0, vx = 0, vy = 0;
  // Kinds 0 and 1 ask for the lowest and highest x, 2 and 3 for the lowest and highest y.
  for (int kind = 0; kind < 4; ++kind) {
    ASSERT_EQ(m_Camera.GetBoxScreenExtreme(box, nullptr, kind, &port, x, y), 1) << kind;
    ASSERT_EQ(m_Camera.GetBoxScreenExtremeInViewport(box, nullptr, kind, vp, vx, vy), 1) << kind;
    EXPECT_EQ(x, vx) << kind;
    EXPECT_EQ(y, vy) << kind;
  }
  port.m_nHeight = 0;
  EXPECT_EQ(m_Camera.WindowToWorld(1, 1, &port, viaPort), 0);
  EXPECT_EQ(viaPort, CZVector3(0, 0, 0));
  EXPECT_EQ(m_Camera.WorldToWindow(world, &port, viaPort), 0);
  EXPECT_EQ(viaPort, CZVector3(0, 0, 0));
}

// Points are taken from the picture back into the world, and none of them may be culled. Culling
// may keep too much, but dropping something visible makes it vanish from the view, so the random
// part tests that direction and the fixed spheres at the end test the other.
TEST_F(CameraFixture, CullingKeepsEverythingThePictureShows) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pixel(0.0f, 1.0f);
  struct Case {
    bool bOrtho;
    float fFov;
    int32_t w, h;
  };
  // Landscape, square and portrait views; the portrait one is where a narrower half-width lost shapes.
  const Case kCases[] = {{false, 60 * kDeg, 640, 360},
                         {false, 90 * kDeg, 300, 300},
                         {false, 100 * kDeg, 200, 800},
                         {false, 30 * kDeg, 100, 900},
                         {true, 0, 200, 800}};
  for (const Case& c : kCases) {
    m_Camera.SetOrthographic(c.bOrtho);
    if (!c.bOrtho) m_Camera.SetFieldOfView(c.fFov);
    Place(CZVector3(-4, 1, 2), CZVector3(1, 1, 0), 0.9f);
    SZViewportRect vp = Viewport(c.w, c.h);
    // A reference to the camera's matrix, valid for the whole loop because nothing in it changes a
    // setting, the state or the viewport.
    const CZMatrix4& inverse = m_Camera.GetInverseViewProjectionInViewport(vp);
    CZVector3 eye = m_State.GetPosition();
    int nChecked = 0;
    for (int i = 0; i < 400; ++i) {
      // Unproject a random pixel to a random depth inside [near, far]: that point is in the picture.
      float px = pixel(rng) * (c.w - 1), py = pixel(rng) * (c.h - 1), pz = pixel(rng) * 1.6f - 0.8f;
      // Turns the pixel into the range from -1 to 1, so pixel 0 gives -1 and the middle column
      // gives 0. The depth is already in that range, kept within 0.8 so that rounding cannot carry
      // it past a clip plane.
      float ndc[4] = {px * 2 / c.w - 1, py * 2 / c.h - 1, pz, 1};
      float h[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) h[j] += ndc[k] * inverse.m_fM[k][j];
      // After the inverse projection the fourth component is no longer 1 in a perspective view,
      // and without the division the point would lie in the wrong place.
      CZVector3 p(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
      CZVector3 window;
      ASSERT_EQ(m_Camera.WorldToWindowInViewport(p, vp, window), 1);
      // The sphere's centre is given relative to the eye, not as a world position. The small
      // radius leaves room for rounding only.
      EXPECT_TRUE(m_Camera.IsSphereInView(p - eye, 1e-3f))
          << "view " << c.w << "x" << c.h << " pixel " << px << "," << py;
      ++nChecked;
    }
    EXPECT_EQ(nChecked, 400);
    // The local box holds every one of those points too.
    const CZBox3D* pBox = m_Camera.GetBBox();
    ASSERT_NE(pBox, nullptr);
    CZVector3 corner;
    // Half the height at the widest place: the far plane in perspective, any depth in an
    // orthographic view. At 60 degrees with far at 100 that is 100 * tan(30 degrees) = 57.7. The
    // factor 0.999 below allows for float rounding.
    float a = c.bOrtho ? m_Camera.GetViewSize() / 2
                       : m_Camera.GetFarClip() * std::tan(m_Camera.GetFieldOfView() / 2);
    float b = a * m_Camera.GetEffectiveAspect();
    EXPECT_GE(pBox->m_Max[0], b * 0.999f);
    EXPECT_GE(pBox->m_Max[1], a * 0.999f);
  }
  // Outside: behind the far plane, in front of the near plane, far off to the side.
  m_Camera.SetOrthographic(false);
  m_Camera.SetFieldOfView(60 * kDeg);
  // With the eye at the origin and no rotation, the relative centres below are also world
  // positions and depth is simply -z.
  Place(CZVector3(0, 0, 0), CZVector3(0, 0, 1), 0);
  EXPECT_FALSE(m_Camera.IsSphereInView(CZVector3(0, 0, -200), 1));
  EXPECT_FALSE(m_Camera.IsSphereInView(CZVector3(0, 0, -0.5f), 0.1f));
  EXPECT_FALSE(m_Camera.IsSphereInView(CZVector3(100, 0, -10), 1));
  // Just behind the near plane with a radius reaching across it.
  EXPECT_TRUE(m_Camera.IsSphereInView(CZVector3(0, 0, -0.9f), 0.2f));
}

TEST_F(CameraFixture, BoxProjections) {
  Place(CZVector3(0, 0, 10), CZVector3(0, 0, 1), 0);
  SZViewportRect vp = Viewport(100, 100);
  CZBox3D box;
  // The odd corners avoid pixel boundaries. At 10 pixels a unit, -1.04 falls on 50 - 10.4 = 39.6
  // and rounds to 40, 1.04 on 60.4 giving 60, and 2.04 on 70.4 giving 70.
  box.AddPoint(-1.04f, -1.04f, -1);
  box.AddPoint(1.04f, 2.04f, 1);
  // Orthographic, view size 10: a unit is 10 pixels, the centre is pixel 50.
  int32_t x = 0, y = 0;
  const int32_t kExpected[4][2] = {{40, 40}, {60, 40}, {40, 40}, {40, 70}};
  for (int kind = 0; kind < 4; ++kind) {
    ASSERT_EQ(m_Camera.GetBoxScreenExtremeInViewport(box, nullptr, kind, vp, x, y), 1) << kind;
    // Only the coordinate the kind asks for is compared; the other column of the table plays no
    // part.
    EXPECT_EQ(kind < 2 ? x : y, kExpected[kind][kind < 2 ? 0 : 1]) << kind;
  }
  int32_t lo[2], hi[2];
  ASSERT_EQ(ZProjectBoxRect(box, nullptr, vp, m_Camera.GetViewProjection(vp), lo, hi), 1);
  // The rectangle reaches two pixels beyond the extremes found above on each side: 40 - 2 = 38, 60
  // + 2 = 62 and 70 + 2 = 72.
  EXPECT_EQ(lo[0], 38);
  EXPECT_EQ(hi[0], 62);
  EXPECT_EQ(lo[1], 38);
  EXPECT_EQ(hi[1], 72);
  // A box wholly off the window, and an empty one.
  CZBox3D off;
  // x = 20 would be pixel 250 of 100. The answer is 0, the same as for an empty box, so a caller
  // need not tell the two apart.
  off.AddPoint(20, 20, 0);
  off.AddPoint(21, 21, 1);
  EXPECT_EQ(ZProjectBoxRect(off, nullptr, vp, m_Camera.GetViewProjection(vp), lo, hi), 0);
  EXPECT_EQ(m_Camera.GetBoxScreenExtremeInViewport(off, nullptr, 0, vp, x, y), 0);
  EXPECT_EQ(ZProjectBoxRect(CZBox3D(), nullptr, vp, m_Camera.GetViewProjection(vp), lo, hi), 0);
}

TEST_F(CameraFixture, NearPlaneAndTargetQueries) {
  Place(CZVector3(1, 2, 3), CZVector3(0, 0, 1), 0);
  CZVector3 out;
  m_Camera.GetTargetPoint(out);
  // The target lies one focus distance ahead of the eye: 20 units along -z from z = 3.
  EXPECT_EQ(out, CZVector3(1, 2, -17));
  // Aspect 2 makes the view 20 wide, so x = 11 is 10 right of the eye and lies exactly on the
  // edge. The third component is z relative to the eye: -5 - 3 = -8.
  m_Camera.RefreshAspect(Viewport(200, 100));
  // Orthographic: the right edge of the view maps to x = 1.
  m_Camera.ProjectToNearPlane(CZVector3(11, 2, -5), out);
  EXPECT_NEAR(out[0], 1.0f, 1e-5);
  EXPECT_NEAR(out[1], 0.0f, 1e-5);
  EXPECT_NEAR(out[2], -8.0f, 1e-5);
  // Perspective: a point on the view's upper edge maps to y = 1 at any depth.
  m_Camera.SetOrthographic(false);
  m_Camera.SetFieldOfView(90 * kDeg);
  // At 90 degrees the half-height equals the depth, so 7 up at 7 ahead is on the edge. Any equal
  // pair of numbers would do.
  m_Camera.ProjectToNearPlane(CZVector3(1, 2 + 7, 3 - 7), out);
  EXPECT_NEAR(out[1], 1.0f, 1e-4);
  // A perspective point in the camera's own plane is parallel to the near plane.
  m_Camera.ProjectToNearPlane(CZVector3(2, 2, 3), out);
  // Depth 0 would mean a division by zero, so -2 in all three components is returned as a marker
  // instead.
  EXPECT_EQ(out, CZVector3(-2, -2, -2));
}

TEST_F(CameraFixture, RenderModeParameters) {
  struct Case {
    int32_t nParam, nStored, nReported;
  };
  // The parameter numbers the modes differently from the camera: 0 to 4 stand for 2, 3, 4, 1 and
  // 0, while 5 and 6 are the same in both. Values below 0 count as 0, and 7 or more become 8, so
  // the stored value 7 does not arise.
  const Case kCases[] = {{0, 2, 0}, {1, 3, 1}, {2, 4, 2}, {3, 1, 3},  {4, 0, 4}, {5, 5, 5},
                         {6, 6, 6}, {7, 8, 8}, {8, 8, 8}, {12, 8, 8}, {-3, 2, 0}};
  for (const Case& c : kCases) {
    m_Camera.SetParamLong(kZParamCamRenderMode, 0, c.nParam);
    EXPECT_EQ(m_Camera.GetRenderMode(), c.nStored) << c.nParam;
    EXPECT_EQ(m_Camera.GetParamLong(kZParamCamRenderMode, 0), c.nReported) << c.nParam;
  }
  m_Camera.SetParamLong(kZParamCamRenderMode, 0, 4);
  EXPECT_TRUE(m_Camera.GetParamBool(kZParamCamMaterialShading));
  // Parameter 4 has stored mode 0, which counts as material shading. Switching that off selects
  // stored mode 4, which the parameter reports as 2.
  m_Camera.SetParamBool(kZParamCamMaterialShading, false);
  EXPECT_EQ(m_Camera.GetRenderMode(), 4);
  EXPECT_EQ(m_Camera.GetParamLong(kZParamCamRenderMode, 0), 2);
  // The same mode twice notifies once; 7 and values above 8 are ignored.
  int n = m_Universe.m_nRenderModeNotices;
  m_Camera.SetRenderMode(3);
  m_Camera.SetRenderMode(3);
  m_Camera.SetRenderMode(7);
  m_Camera.SetRenderMode(9);
  EXPECT_EQ(m_Universe.m_nRenderModeNotices, n + 1);
  EXPECT_EQ(m_Camera.GetRenderMode(), 3);
  // A stored mode outside the table is reported as 0 and not used as an index.
  EXPECT_EQ(ZRenderModeToParam(20), 0);
}

TEST_F(CameraFixture, OtherParameters) {
  // The setter keeps this between 1 and 3, although 0 is a value that a stream may bring in.
  m_Camera.SetParamLong(kZParamCamAAQuality, 0, 0);
  EXPECT_EQ(m_Camera.GetAAQuality(), 1);
  m_Camera.SetParamLong(kZParamCamAAQuality, 0, 9);
  EXPECT_EQ(m_Camera.GetAAQuality(), 3);
  m_Camera.SetParamLong(kZParamCamQualityMode, 0, -1);
  EXPECT_EQ(m_Camera.GetQualityMode(), 0);
  m_Camera.SetParamFloat(kZParamCamTransitionTime, 0, -2);
  EXPECT_EQ(m_Camera.GetModeTransitionTime(), 0.0f);
  m_Camera.SetParamFloat(kZParamCamTransitionTime, 0, 1.5f);
  EXPECT_EQ(m_Camera.GetParamFloat(kZParamCamTransitionTime, 0), 1.5f);
  // Writing to a read-only parameter is ignored without an error; callers have to ask
  // IsParamWritable.
  m_Camera.SetParamFloat(kZParamCamReadOnlyValue, 0, 3);
  EXPECT_EQ(m_Camera.GetParamFloat(kZParamCamReadOnlyValue, 0), 0.0f);
  EXPECT_FALSE(m_Camera.IsParamWritable(kZParamCamReadOnlyValue));
  EXPECT_FALSE(m_Camera.IsParamAnimatable(kZParamCamReadOnlyValue));
  EXPECT_TRUE(m_Camera.IsParamWritable(kZParamCamNear));
  // Goes through the same limits as SetFarClip, so the parameter cannot bring the far plane before
  // the near plane.
  m_Camera.SetParamFloat(kZParamCamFar, 0, 0.5f);
  EXPECT_NEAR(m_Camera.GetParamFloat(kZParamCamFar, 0), 1.1f, 1e-6);
  m_Camera.SetParamBool(kZParamCamOptionBit26, true);
  // Bit 26 is 1 << 26 = 0x4000000. Comparing the whole value shows that no other option was
  // touched.
  EXPECT_EQ(m_Camera.GetDisplayOptions().m_nOptions, 0x4000000u);
  EXPECT_TRUE(m_Camera.GetParamBool(kZParamCamOptionBit26));
  m_Camera.SetParamBool(kZParamCamOrthographic, false);
  EXPECT_FALSE(m_Camera.IsOrthographic());
  EXPECT_FALSE(m_Camera.GetParamBool(kZParamCamShown));
  // Answered by the universe, not the camera: it becomes the primary camera there, and the next
  // read asks for that.
  m_Camera.SetParamBool(kZParamCamShown, true);
  EXPECT_TRUE(m_Camera.GetParamBool(kZParamCamShown));
  // The background colour parameter is stored unclamped; the RGB setter clamps.
  CZColor c;
  c.m_fRGBA[0] = 2;
  c.m_fRGBA[1] = -1;
  m_Camera.SetParamColor(kZParamCamBackground, 0, c);
  m_Camera.GetParamColor(kZParamCamBackground, 0, c);
  EXPECT_EQ(c.m_fRGBA[0], 2.0f);
  // Besides clamping to the range from 0 to 1 it sets the fourth component to 1, so a colour set
  // this way loses its earlier alpha.
  m_Camera.SetBackgroundRGB(2, -1, 0.5f);
  c = m_Camera.GetBackgroundColor();
  EXPECT_EQ(c.m_fRGBA[0], 1.0f);
  EXPECT_EQ(c.m_fRGBA[1], 0.0f);
  EXPECT_EQ(c.m_fRGBA[3], 1.0f);
  EXPECT_EQ(m_Camera.GetParamType(kZParamCamBackground), 21u);
  EXPECT_EQ(m_Camera.GetParamType(kZParamCamRenderMode), 3u);
  EXPECT_EQ(m_Camera.GetParamType(kZParamCamFieldOfView), 2u);
  EXPECT_EQ(m_Camera.GetParamType(kZParamCamShown), 1u);
}

TEST_F(CameraFixture, ResetInteractionStateClearsThePerFrameFields) {
  SZDisplayOptions& options = m_Camera.GetDisplayOptions();
  options.m_bAuthoring = options.m_bHostEvents = true;
  // Neither value is what the reset leaves behind or a new camera starts with by accident: the
  // pass has to return to drawing, while the stage has to survive.
  options.m_nPass = kZDisplayPassPicking;
  options.m_nStage = kZDisplayStageOutlines;
  SZDisplayOptions& again = m_Camera.ResetInteractionState();
  EXPECT_EQ(&again, &options);
  EXPECT_FALSE(options.m_bAuthoring);
  EXPECT_FALSE(options.m_bHostEvents);
  EXPECT_EQ(options.m_nPass, kZDisplayPassDrawing);
  EXPECT_EQ(options.m_nStage, kZDisplayStageOutlines);
}

TEST_F(CameraFixture, CopiesTakeTheSettingsButNotTheViewport) {
  CZCamera source;
  source.SetOrthographic(false);
  source.SetFieldOfView(40 * kDeg);
  source.SetFarClip(300);
  source.SetRenderMode(3);
  source.SetParamLong(kZParamCamAAQuality, 0, 3);
  source.GetDisplayOptions().m_nOptions = 0x21;
  source.SetBackgroundRGB(0.2f, 0.3f, 0.4f);
  source.SetClipRectSwitch(true);
  // The aspect of 3 and the pixel offset belong to the window the source is shown in. The assigned
  // camera keeps aspect 1 and no offset until it gets a viewport of its own.
  source.RefreshAspect(Viewport(300, 100));
  source.EnablePixelOffset(true);
  CZClipBox clip;
  source.SetClipBox(&clip);

  CZCamera assigned;
  assigned.AssignFrom(&source);
  EXPECT_FALSE(assigned.IsOrthographic());
  EXPECT_EQ(assigned.GetFieldOfView(), source.GetFieldOfView());
  EXPECT_EQ(assigned.GetFarClip(), 300.0f);
  EXPECT_EQ(assigned.GetRenderMode(), 3);
  EXPECT_EQ(assigned.GetAAQuality(), 3);
  EXPECT_EQ(assigned.GetDisplayOptions().m_nOptions, 0x21u);
  // Copying the options as a whole would have left this pointing at the source, which may be
  // destroyed before the copy.
  EXPECT_EQ(assigned.GetDisplayOptions().m_pCamera, &assigned);
  EXPECT_TRUE(assigned.GetClipRectSwitch());
  EXPECT_EQ(assigned.GetAspect(), 1.0f);
  EXPECT_FALSE(assigned.IsPixelOffsetOn());
  EXPECT_EQ(assigned.GetClipBox(), nullptr);
  EXPECT_TRUE(assigned.IsProjectionStale());

  CZFullKS state;
  CZCamera clone;
  // Cloning goes further than assigning: the clone also takes the source's clip box and is given
  // its own state, but it is not marked as persisted.
  clone.CloneFrom(&source, &state);
  EXPECT_EQ(clone.GetClipBox(), &clip);
  EXPECT_EQ(clone.GetRenderMode(), 3);
  EXPECT_FALSE(clone.IsPersisted());
  EXPECT_EQ(clone.GetKinematicState(), &state);

  // Without a box there is nothing to clip to, so the switch goes off with it. The box is declared
  // after the source and destroyed before it, so the source has to let go here.
  source.SetClipBox(nullptr);
  EXPECT_FALSE(source.GetClipRectSwitch());
  clone.Reset();
  EXPECT_EQ(clone.GetClipBox(), nullptr);
  EXPECT_EQ(clip.GetEntityAddrCount(), 0);
}

namespace {
// The registration callback is a plain function without user data, so the result has to travel
// through a global.
bool g_bCameraRegistered = false;
void RecordCamera(int32_t nClassID, ZEntityCreator pfnCreate) {
  // Called for each registered class; the others are passed over without creating anything. If the
  // camera is not registered the flag stays false and the test fails.
  if (nClassID != kZClassCamera) return;
  CZEntity* p = pfnCreate();
  g_bCameraRegistered = p && p->GetClassID() == kZClassCamera;
  delete p;
}
}  // namespace

TEST(CZCameraTest, RegistersWithTheFactory) {
  ZRegisterSceneClasses(&RecordCamera);
  EXPECT_TRUE(g_bCameraRegistered);
}

TEST(CZCameraTest, TheClipBoxProjectsThroughTheCamera) {
  CZClipBox box;
  CZNullObject owner;
  CZFullKS boxState;
  // The box has no position of its own and is placed through the state of its owner.
  owner.SetKinematicState(&boxState);
  box.AddOwner(&owner);
  box.Regenerate();
  box.SetParamFloat(kZParamCubeSizeX, 0, 2.0f);
  box.SetParamFloat(kZParamCubeSizeY, 0, 2.0f);
  box.SetParamFloat(kZParamCubeSizeZ, 0, 2.0f);
  boxState.SetPosition(CZVector3(0, 0, -5));
  CZCamera camera;
  camera.SetOrthographic(false);
  camera.SetNearClip(0.1f);
  camera.SetFieldOfView(90 * kDeg);
  camera.SetClipBox(&box);
  EXPECT_EQ(camera.GetClipBox(), &box);
  // 100 x 80: aspect 1.25; the near face at depth 4 spans x 1/(4 * 1.25) and y 1/4 of the half-window.
  camera.GetClipBox()->ComputeClipRect(Viewport(100, 80), &camera);
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // The half-window is 50 x 40 pixels, so 1 / 5 of 50 gives 50 - 10 to 50 + 10 in x, and 1 / 4 of
  // 40 gives 40 - 10 to 40 + 10 in y. The near face decides because it looks larger than the far
  // one.
  ASSERT_TRUE(box.GetClipRect(x0, x1, y0, y1));
  EXPECT_EQ(x0, 40);
  EXPECT_EQ(x1, 60);
  EXPECT_EQ(y0, 30);
  EXPECT_EQ(y1, 50);
  // Undone in the reverse order: the camera releases the box, the box its owner, and the owner its
  // state, so that each is still alive when the other lets go.
  camera.Reset();
  EXPECT_EQ(box.GetEntityAddrCount(), 0);
  box.RemoveOwnerAt(0);
  owner.Reset();
}

TEST_F(CameraFixture, TheLookAtViewIsTheStatesInverse) {
  Place(CZVector3(3, -1, 7), CZVector3(0.2f, 1, -0.4f), 1.1f);
  CZMatrix4 view, inverse;
  // The view is built from eye, target and up direction, the inverse from the state's rotation and
  // position. Two separate routes must give the same matrix.
  m_Camera.GetViewMatrix(view);
  m_State.GetInverseMatrix(inverse);
  double oracle[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) oracle[i][j] = inverse.m_fM[i][j];
  ExpectMatrixNear(view, oracle, 1e-5);
  // The plain form: the eye goes to the origin, the target onto -z.
  ZLookAtMatrix(CZVector3(0, 0, 5), CZVector3(0, 0, 0), CZVector3(0, 1, 0), view);
  CZVector3 p(0, 0, 0);
  p.TransformPointInPlace(view);
  EXPECT_NEAR(p[2], -5.0f, 1e-6);
  EXPECT_NEAR(p[0], 0.0f, 1e-6);
}

TEST_F(CameraFixture, PortSetupPushesTheProjectionAndRestoreBalancesIt) {
  Place(CZVector3(1, 2, 9), CZVector3(0, 1, 0), 0.3f);
  CZRecordingGraphPort port;
  port.m_nWidth = 320;
  port.m_nHeight = 200;
  const int32_t nDepth = port.GetProjectionDepth();
  // Setup pushes the projection stack once, so each setup needs one restore. Drawing that skips
  // the restore would let the stack grow with every frame.
  m_Camera.SetupGraphPort(&port, true);
  EXPECT_EQ(port.GetProjectionDepth(), nDepth + 1);
  const CZMatrix4& projection = m_Camera.GetProjection(Viewport(320, 200));
  double oracle[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) oracle[i][j] = projection.m_fM[i][j];
  ExpectMatrixNear(port.GetProjection(), oracle, 1e-6);
  // The model-view stack is the one left selected: the view goes there.
  port.LoadIdentity();
  // The identity was loaded into whichever stack is selected. Had that been the projection, the
  // matrix checked above would be gone; as it is, the model-view holds the view alone.
  m_Camera.ApplyViewMatrix(&port);
  CZMatrix4 view;
  m_Camera.GetViewMatrix(view);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) oracle[i][j] = view.m_fM[i][j];
  ExpectMatrixNear(port.GetModelView(), oracle, 1e-6);
  m_Camera.RestoreGraphPort(&port);
  EXPECT_EQ(port.GetProjectionDepth(), nDepth);
  // Compares addresses, so it shows which stack is selected and not merely that two matrices are
  // equal.
  EXPECT_EQ(&port.GetCurrentMatrix(), &port.GetModelView());
  // A missing port is ignored.
  m_Camera.SetupGraphPort(nullptr, true);
  m_Camera.RestoreGraphPort(nullptr);
  m_Camera.ApplyViewMatrix(nullptr);
}
