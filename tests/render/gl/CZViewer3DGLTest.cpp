// The 3D viewer's frames read back from a real context: transparent objects
// blend farthest first, a cross-fade mixes the new frame over the old, and a
// finished antialiased image is redisplayed as it was read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMeshCube.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZWorld.h"
#include "ZGLTestPort.h"
#include "ZPixelFormat.h"

namespace {

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// A 2 x 2 square in its own XY plane, in one colour per render mode of the camera drawn through.
class CZQuadShape : public CZShape {
 public:
  CZQuadShape(float fTransparency, const float* pRGB, const float* pToonRGB = nullptr)
      : m_fTransparency(fTransparency) {
    SetGeometry(new CZMeshCube());
    for (int i = 0; i < 3; ++i) {
      m_fRGB[i] = pRGB[i];
      m_fToonRGB[i] = pToonRGB ? pToonRGB[i] : pRGB[i];
    }
  }
  float GetEffectiveTransparency() override { return m_fTransparency; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override {
    const bool bToon = pOptions->m_pCamera && pOptions->m_pCamera->GetRenderMode() == kZRenderModeToon;
    const float* p = bToon ? m_fToonRGB : m_fRGB;
    pPort->SetColor(p[0], p[1], p[2], 1.0f - m_fTransparency);
    pPort->BeginQuads();
    pPort->AddVertex(-1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, 1.0f, 0.0f);
    pPort->AddVertex(-1.0f, 1.0f, 0.0f);
    pPort->End();
  }
  float m_fTransparency;
  float m_fRGB[3];
  float m_fToonRGB[3];
};

constexpr float kRed[3] = {1.0f, 0.0f, 0.0f};
constexpr float kBlue[3] = {0.0f, 0.0f, 1.0f};

class CZViewer3DGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), kW, kH), 7);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pCamera = new CZCamera();
    m_pCamera->InitWithState(State(CZVector3(0.0f, 0.0f, 5.0f)), true);
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);  // no outlines, no antialiasing
    m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 0.0f);
    m_Framework.AddObject(m_pCamera, 0);
    m_Viewer.Init(false, &m_Framework);
    m_Viewer.AttachPort(&m_Port, kZPortKindWindowed);
    m_Viewer.SetCamera(m_pCamera);
  }
  void TearDown() override {
    m_Viewer.DetachOwner();
    m_Viewer.ReleasePort();
    m_Framework.Teardown();
  }
  CZFullKS* State(const CZVector3& position) {
    CZFullKS* pState = new CZFullKS();
    m_Framework.AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  CZQuadShape* AddQuad(CZQuadShape* pShape, float z) {
    pShape->SetKinematicState(State(CZVector3(0.0f, 0.0f, z)));
    m_Framework.AddObject(pShape, 0);
    return pShape;
  }
  std::vector<uint8_t> Centre() {
    std::vector<uint8_t> v(4);
    EXPECT_TRUE(m_Port.ReadPixels(kW / 2, kH / 2, 1, 1, kZPixelRGBA, v.data()));
    return v;
  }
  static void ExpectNear(const std::vector<uint8_t>& v, int r, int g, int b) {
    EXPECT_NEAR(v[0], r, 2);
    EXPECT_NEAR(v[1], g, 2);
    EXPECT_NEAR(v[2], b, 2);
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  CZGLTestPort m_Port;
  CZFramework m_Framework{false, false};
  CZCamera* m_pCamera = nullptr;
  CZViewer3D m_Viewer;
};

// Red behind blue, both half transparent, over black: blue over (red over black).
TEST_P(CZViewer3DGLTest, TwoHalfTransparentQuadsBlendBackToFront) {
  // Listed nearest first so that drawing in list order would give the other answer.
  AddQuad(new CZQuadShape(0.5f, kBlue), 1.0f);
  AddQuad(new CZQuadShape(0.5f, kRed), 0.0f);
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  ExpectNear(Centre(), 64, 0, 128);
  std::vector<uint8_t> corner(4);
  ASSERT_TRUE(m_Port.ReadPixels(0, 0, 1, 1, kZPixelRGBA, corner.data()));
  ExpectNear(corner, 0, 0, 0);
}

TEST_P(CZViewer3DGLTest, HalfWayFadeDrawsTheNewFrameAtAlpha127OverTheOld) {
  // Blue in the old mode, red in the new one, filling the view.
  CZQuadShape* pQuad = AddQuad(new CZQuadShape(0.0f, kBlue, kRed), 0.0f);
  (void)pQuad;
  m_pCamera->SetParamFloat(kZParamCamTransitionTime, 0, 2.0f);
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  ExpectNear(Centre(), 0, 0, 255);
  m_pCamera->SetRenderMode(kZRenderModeToon);
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  options.m_pCamera = m_pCamera;
  EXPECT_EQ(m_Viewer.StartCrossFade(&options, nullptr, 10.0f), kZRenderModeGouraud);
  EXPECT_EQ(m_pCamera->GetRenderMode(), kZRenderModeToon);
  ASSERT_NE(m_Viewer.GetFadeImage(), nullptr);
  EXPECT_EQ(m_Viewer.DrawCrossFadeFrame(&options, nullptr, 11.0f), kZRenderModeToon);
  ExpectNear(Centre(), 127, 0, 128);
  // Past the transition time the fade ends with a plain frame of the new mode.
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  EXPECT_LT(m_Viewer.GetFadeStart(), 0.0f);
  EXPECT_EQ(m_Viewer.GetStableMode(), kZRenderModeToon);
  ExpectNear(Centre(), 255, 0, 0);
}

TEST_P(CZViewer3DGLTest, FinishedAntialiasedImageIsRedisplayed) {
  AddQuad(new CZQuadShape(0.0f, kRed), 0.0f);
  m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 3);
  m_pCamera->SetParamLong(kZParamCamAAQuality, 0, 2);
  for (int i = 0; i < 4; ++i) m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  ASSERT_NE(m_Viewer.GetFrameImage(), nullptr);
  EXPECT_FALSE(m_Viewer.IsAccumulationInvalid());
  // The centre of the finished image is the quad's; the corner the background.
  const uint8_t* p = m_Viewer.GetFrameImage() + (static_cast<size_t>(kH / 2) * kW + kW / 2) * 3;
  EXPECT_NEAR(p[0], 255, 2);
  EXPECT_NEAR(p[2], 0, 2);
  // A redisplay over a cleared port shows the same picture.
  m_Port.SetClearColor(0.0f, 1.0f, 0.0f);
  m_Port.BeginFrame(nullptr, false);
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  ExpectNear(Centre(), 255, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewer3DGLTest, testing::Values("EGL", "OSMesa"));

}  // namespace
