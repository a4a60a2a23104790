// The 3D viewer's frames read back from a real context: transparent objects
// blend farthest first, a cross-fade mixes the new frame over the old, and a
// finished antialiased image is redisplayed as it was read back; image objects
// show their pictures where their cameras place them and are picked by them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGraphPortPicking_OGL.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZImageBuffer.h"
#include "CZImageObject.h"
#include "CZLabelBitmap.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeasurementViewer.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPicker.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "IZViewer3DOwner.h"
#include "ZGLTestPort.h"
#include "ZPictureDecode.h"
#include "ZPixelFormat.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZTextTestDoubles.h"

namespace {

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// A 2 x 2 square in its own XY plane, in one colour per render mode of the camera drawn through.
class CZQuadShape : public CZShape {
 public:
  CZQuadShape(float fTransparency, const float* pRGB, const float* pToonRGB = nullptr)
      : m_fTransparency(fTransparency) {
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
    if (m_nExtraName) pPort->PushSelectionName(m_nExtraName);
    pPort->BeginQuads();
    pPort->AddVertex(-1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, 1.0f, 0.0f);
    pPort->AddVertex(-1.0f, 1.0f, 0.0f);
    pPort->End();
    if (m_nExtraName) pPort->PopSelectionName();
  }
  float m_fTransparency;
  int32_t m_nExtraName = 0;
  float m_fRGB[3];
  float m_fToonRGB[3];
};

constexpr float kRed[3] = {1.0f, 0.0f, 0.0f};
constexpr float kBlue[3] = {0.0f, 0.0f, 1.0f};
constexpr float kWhite[3] = {1.0f, 1.0f, 1.0f};

class CZViewer3DGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ZStartRenderServices();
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
    ZStopRenderServices();
  }
  CZFullKS* State(const CZVector3& position) {
    CZFullKS* pState = new CZFullKS();
    m_Framework.AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  CZQuadShape* AddQuad(CZQuadShape* pShape, float z) {
    CZMeshCube* pCube = new CZMeshCube();  // the framework owns it
    m_Framework.AddDataMap(pCube, 0);
    pShape->SetGeometry(pCube);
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

// A white band over the upper half of a black view, rendered into an image
// (grey levels only: JPEG's halved colour resolution would blur a coloured edge).
TEST_P(CZViewer3DGLTest, OffscreenRenderKeepsTopRowFirstInTheImageAndSurvivesJpeg) {
  AddQuad(new CZQuadShape(0.0f, kWhite), 0.0f);
  CZQuadShape* pQuad =
      static_cast<CZQuadShape*>(m_Framework.GetUniverse()->GetWorld(0)->GetObjects().GetLast());
  static_cast<CZFullKS*>(pQuad->GetKinematicState())->SetPosition(CZVector3(0.0f, 1.6f, 0.0f));
  m_Viewer.ReleasePort();
  m_Viewer.AttachPort(&m_Port, kZPortKindMemory);
  // The scheduler's entry draws nothing on a memory port.
  EXPECT_EQ(m_Viewer.Draw(false, false, false), 0);
  CZImageBuffer image;
  ASSERT_EQ(m_Viewer.RenderToImageBuffer(false, false, true, 0, &image), 7);
  ASSERT_EQ(image.GetWidth(), kW);
  ASSERT_EQ(image.GetHeight(), kH);
  ASSERT_EQ(image.GetFormat(), static_cast<uint32_t>(kZPixelRGB));
  auto ImageAt = [&](int x, int yFromTop) {
    return image.GetPixels() + yFromTop * image.GetRowBytes() + 3 * x;
  };
  // The square covers rows 12 to 20 from the top.
  const uint8_t* pTop = ImageAt(kW / 2, 16);
  const uint8_t* pBottom = ImageAt(kW / 2, kH - 1 - 16);
  EXPECT_NEAR(pTop[0], 255, 2);
  EXPECT_NEAR(pBottom[0], 0, 2);
  // The viewer's own frame image keeps OpenGL's order: its first row is the bottom.
  const uint8_t* pFrame = m_Viewer.GetFrameImage();
  EXPECT_NEAR(pFrame[(static_cast<size_t>(16) * kW + kW / 2) * 3], 0, 2);
  EXPECT_NEAR(pFrame[(static_cast<size_t>(kH - 1 - 16) * kW + kW / 2) * 3], 255, 2);
  // Without force, once an antialiased image of the quality is complete it is handed out again
  // without drawing.
  ASSERT_EQ(m_Viewer.RenderToImageBuffer(false, false, false, 2, &image), 7);
  const uint8_t* pPixels = nullptr;
  int32_t w = 0, h = 0;
  uint32_t nFormat = 0;
  m_pCamera->SetBackgroundRGB(0.0f, 1.0f, 0.0f);
  ASSERT_EQ(m_Viewer.RenderOffscreen(false, false, false, 2, &pPixels, &w, &h, &nFormat), 7);
  EXPECT_NEAR(pPixels[1], 0, 2);  // still the black picture of before
  // JPEG at quality 100 decodes to the same picture.
  m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 0.0f);
  ASSERT_EQ(m_Viewer.RenderToImageBuffer(false, false, true, 0, &image), 7);
  uint8_t* pJpeg = nullptr;
  int32_t nJpeg = 0;
  ASSERT_EQ(image.EncodeJpeg(0, &pJpeg, &nJpeg), 7);
  uint8_t* pDecoded = nullptr;
  int32_t dw = 0, dh = 0;
  uint32_t nDecodedFormat = 0;
  float fMin = 0, fMax = 0;
  ASSERT_EQ(ZDecodePicture(pJpeg, nJpeg, &pDecoded, &dw, &dh, &nDecodedFormat, &fMin, &fMax), 7);
  ZDeleteBytes(&pJpeg);
  ASSERT_EQ(dw, kW);
  ASSERT_EQ(dh, kH);
  const int32_t nBytes = static_cast<int32_t>(ZPixelFormatBytes(nDecodedFormat));
  double fSquared = 0.0;
  const uint8_t* pOriginal = m_Viewer.GetFrameImage();  // bottom row first, as decoded
  for (int32_t i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(pDecoded[i * nBytes + c]) - pOriginal[i * 3 + c];
      fSquared += d * d;
    }
  delete[] pDecoded;
  const double fMse = fSquared / (3.0 * kW * kH);
  const double fPsnr = fMse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / fMse) : 99.0;
  EXPECT_GE(fPsnr, 40.0);
}

TEST_P(CZViewer3DGLTest, PickerFindsTheNearestObjectAndNothingOverTheBackground) {
  CZGraphPortPicking_OGL picking;
  picking.SetContextProvider(m_pProvider.get());
  ASSERT_EQ(picking.Init(nullptr), 7);
  CZPicker picker;
  picker.SetPort(&picking);
  // Drawn farther first so that draw order alone would not give the answer.
  CZQuadShape* pFar = AddQuad(new CZQuadShape(0.0f, kRed), 0.0f);
  CZQuadShape* pNear = AddQuad(new CZQuadShape(0.0f, kBlue), 1.0f);
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  options.m_nPass = kZDisplayPassPicking;
  options.m_pCamera = m_pCamera;
  picker.Pick(&m_Viewer, &options, kW / 2, kH / 2, 4, 4);
  EXPECT_EQ(picker.GetHitCount(), 2);
  EXPECT_EQ(picker.GetNearest(), pNear);
  ASSERT_EQ(picker.GetHits()->GetCount(), 2);
  EXPECT_EQ(picker.GetHits()->GetAt(0), pFar);
  // A non-pickable object is not hit in the player's pass.
  pNear->SetFlag(kZObjFlag1, false);
  picker.Pick(&m_Viewer, &options, kW / 2, kH / 2, 4, 4);
  EXPECT_EQ(picker.GetNearest(), pFar);
  // A record with a name of the object's own under its name counts for nothing.
  pFar->m_nExtraName = 77;
  picker.Pick(&m_Viewer, &options, kW / 2, kH / 2, 4, 4);
  EXPECT_EQ(picker.GetHitCount(), 1);
  EXPECT_EQ(picker.GetNearest(), nullptr);
  EXPECT_EQ(picker.GetHits()->GetCount(), 0);
  pFar->m_nExtraName = 0;
  picker.Pick(&m_Viewer, &options, 1, 1, 4, 4);
  EXPECT_EQ(picker.GetHitCount(), 0);
  EXPECT_EQ(picker.GetNearest(), nullptr);
  // With two worlds nothing is drawn and nothing is hit.
  CZWorld* pSecond = new CZWorld();
  pSecond->SetUniverseMgr(&m_Framework);
  m_Framework.GetUniverse()->AddWorld(pSecond);
  picker.Pick(&m_Viewer, &options, kW / 2, kH / 2, 4, 4);
  EXPECT_EQ(picker.GetNearest(), nullptr);
  EXPECT_EQ(picker.GetHits()->GetCount(), 0);
  picker.Release();
}

// An object that draws nothing but its label.
class CZBareObject : public CZNullObject {
 public:
  void DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D*) override {}
};

// A labelled object shows its label at its projected place over the view: the
// background quad from a little left of and below the text's origin, the text
// in its colour on it, and nothing of it anywhere else.
TEST_P(CZViewer3DGLTest, LabelShowsItsQuadAndTextAtTheProjectedPosition) {
  CZBoxTextRasterizer text;  // boxes for glyphs: no machine fonts needed
  ZInstallLabelRendering();
  const CZVector3 position(-2.0f, -1.0f, 0.0f);
  CZBareObject* pObject = new CZBareObject();
  pObject->SetKinematicState(State(position));
  m_Framework.AddObject(pObject, 0);
  pObject->SetLabel("A b");
  pObject->SetLabelTextColor(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  const CZFontBitmap* pBitmap = pObject->GetLabelBitmap();
  ASSERT_NE(pBitmap, nullptr);
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
  ASSERT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, frame.data()));

  // The anchor in window pixels (origin bottom-left) by the camera's own projection.
  SZViewportRect viewport = {0, 0, kW, kH};
  CZVector3 anchor;
  ASSERT_NE(m_pCamera->WorldToWindowInViewport(position, viewport, anchor), 0);
  // The quad in pixels: half an average character's width either side of the text,
  // from two pixels below the text's bottom row to its top.
  const int kChars = 3;  // "A b"
  const double d = pBitmap->m_nWidth / (2.0 * kChars);
  const double left = anchor[0] - d, right = anchor[0] + pBitmap->m_nWidth + d;
  const double bottom = anchor[1] - pBitmap->m_nYOrigin - 2.0,
               top = anchor[1] - pBitmap->m_nYOrigin + pBitmap->m_nHeight;
  ASSERT_GT(left, 2.0);
  ASSERT_LT(right, kW - 2.0);
  ASSERT_GT(bottom, 2.0);
  ASSERT_LT(top, kH - 2.0);

  int nInside = 0, nBackground = 0, nText = 0, nStray = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = frame.data() + (static_cast<size_t>(y) * kW + x) * 4;
      const double cx = x + 0.5, cy = y + 0.5;
      const bool bInside = cx > left + 1.0 && cx < right - 1.0 && cy > bottom + 1.0 && cy < top - 1.0;
      const bool bOutside = cx < left - 1.0 || cx > right + 1.0 || cy < bottom - 1.0 || cy > top + 1.0;
      const bool bBackground = p[0] > 250 && p[1] > 250 && std::abs(p[2] - 225) <= 2;
      const bool bRed = p[0] > 250 && p[1] < 5 && p[2] < 5;
      if (bInside) {
        ++nInside;
        nBackground += bBackground;
        nText += bRed;
      } else if (bOutside && (p[0] > 2 || p[1] > 2 || p[2] > 2)) {
        ++nStray;
      }
    }
  ASSERT_GT(nInside, 0);
  EXPECT_EQ(nBackground + nText, nInside) << "only the quad and the text inside the label";
  EXPECT_GT(nBackground, nInside / 3);
  EXPECT_GT(nText, 3);
  EXPECT_EQ(nStray, 0) << "nothing of the label away from it";
  // The margin left of the text's first column and below its bottom row is quad, not text.
  const int cornerX = static_cast<int>(left + 1.5), cornerY = static_cast<int>(bottom + 1.5);
  const uint8_t* pCorner = frame.data() + (static_cast<size_t>(cornerY) * kW + cornerX) * 4;
  ExpectNear({pCorner[0], pCorner[1], pCorner[2]}, 255, 255, 225);

  // Without its text the object shows nothing.
  pObject->SetLabel(nullptr);
  m_Viewer.DrawFrame(false, false, nullptr, nullptr);
  ASSERT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, frame.data()));
  for (size_t i = 0; i < frame.size(); i += 4) ASSERT_LE(frame[i] + frame[i + 1] + frame[i + 2], 6) << i / 4;
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewer3DGLTest, testing::Values("EGL", "OSMesa"));

// The viewer with the render library's own manager, which image objects need to
// find the camera of the viewer drawing them.
class CZViewer3DImageGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    ZStartViewerServices();
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), kW, kH), 7);
    m_pFramework.reset(new CZFramework(false, false));
    m_pFramework->Init(nullptr, 0, nullptr);
    ASSERT_NE(CZViewerMgr::Of(m_pFramework.get()), nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    m_pCamera = new CZCamera();
    CZFullKS* pCameraState = State(CZVector3(1.0f, 2.0f, 5.0f));
    CZOri turn;
    turn.SetAxisAngle(CZVector3(0.0f, 1.0f, 0.0f), 0.5f);
    pCameraState->SetRotation(turn);
    m_pCamera->InitWithState(pCameraState, true);
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);
    m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 0.0f);
    m_pFramework->AddObject(m_pCamera, 0);
    m_pViewer.reset(new CZViewer3D());
    m_pViewer->Init(false, m_pFramework.get());
    m_pViewer->AttachPort(&m_Port, kZPortKindWindowed);
    m_pViewer->SetCamera(m_pCamera);
  }
  void TearDown() override {
    if (m_pViewer) {
      m_pViewer->DetachOwner();
      m_pViewer->ReleasePort();
      m_pViewer.reset();
    }
    if (m_pFramework) m_pFramework->Teardown();
    m_pFramework.reset();
    ZStopViewerServices();
    ZStopRenderServices();
  }
  CZFullKS* State(const CZVector3& position) {
    CZFullKS* pState = new CZFullKS();
    m_pFramework->AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  // A pure green picture of w x h pixels, pinned at a screen position by its lower left corner
  // (the default alignments).
  CZImageObject* AddPicture(int32_t w, int32_t h, const CZVector2& at) {
    CZImage* pImage = new CZImage();
    pImage->SetUniverseMgr(m_pFramework.get());
    m_pFramework->AddDataMap(pImage, 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3, 0), packed;
    for (size_t i = 1; i < pixels.size(); i += 3) pixels[i] = 255;
    ZEncodePixelBlock(pixels.data(), w, h, 3, &packed);
    CZOMemoryStream block;
    block.WriteInt32(w);
    block.WriteInt32(h);
    block.WriteIndex(5, 3);
    block.WriteUInt32(static_cast<uint32_t>(packed.size()));
    block.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    EXPECT_EQ(pImage->ReadPixelBlock(in, kZPixelRGB, 1.0f, 1.0f), 7);
    CZImageObject* pObject = new CZImageObject();
    pObject->SetUniverseMgr(m_pFramework.get());
    pObject->SetKinematicState(State(CZVector3()));
    pObject->SetImage(pImage);
    pObject->SetScreenPosition(at);
    m_pFramework->AddObject(pObject, 0);
    return pObject;
  }

  static void ExpectPixel(const std::vector<uint8_t>& v, int r, int g, int b) {
    EXPECT_NEAR(v[0], r, 2);
    EXPECT_NEAR(v[1], g, 2);
    EXPECT_NEAR(v[2], b, 2);
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  CZGLTestPort m_Port;
  std::unique_ptr<CZFramework> m_pFramework;
  CZCamera* m_pCamera = nullptr;
  std::unique_ptr<CZViewer3D> m_pViewer;
};

// An 8 x 6 picture pinned at (0.25, 0.75) of a 64 x 48 view, through a turned
// orthographic camera: exactly the pixels from (16, 36) to (23, 41) are the picture's, and a
// pick at its centre finds it while a pick beside it finds nothing.
TEST_P(CZViewer3DImageGLTest, APinnedPictureShowsItsPixelsAndIsPickedByItsArea) {
  CZImageObject* pObject = AddPicture(8, 6, CZVector2(0.25f, 0.75f));
  m_pViewer->DrawFrame(false, false, nullptr, nullptr);
  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
  ASSERT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, frame.data()));
  int nWrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = frame.data() + (static_cast<size_t>(y) * kW + x) * 4;
      const bool bPicture = x >= 16 && x < 24 && y >= 36 && y < 42;
      const bool bGreen = p[0] < 3 && p[1] > 252 && p[2] < 3;
      const bool bBlack = p[0] < 3 && p[1] < 3 && p[2] < 3;
      if (bPicture ? !bGreen : !bBlack) {
        if (++nWrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1]);
      }
    }
  EXPECT_EQ(nWrong, 0);

  CZGraphPortPicking_OGL picking;
  picking.SetContextProvider(m_pProvider.get());
  ASSERT_EQ(picking.Init(nullptr), 7);
  CZPicker picker;
  picker.SetPort(&picking);
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  options.m_nPass = kZDisplayPassPicking;
  options.m_pCamera = m_pCamera;
  // Window coordinates grow downwards: the picture's centre (20, 39) is at y = 48 - 1 - 39.
  picker.Pick(m_pViewer.get(), &options, 20, kH - 1 - 39, 2, 2);
  EXPECT_EQ(picker.GetNearest(), pObject);
  struct SAt {
    int32_t x, y;
  } const beside[] = {{30, kH - 1 - 39}, {20, kH - 1 - 30}, {10, kH - 1 - 39}};
  for (const SAt& at : beside) {
    picker.Pick(m_pViewer.get(), &options, at.x, at.y, 2, 2);
    EXPECT_EQ(picker.GetNearest(), nullptr) << at.x << "," << at.y;
  }
  picker.Release();
}

// Through a perspective camera, an anchored picture behind an opaque quad is
// pulled in front of the near plane: its pixels show at its anchor's projection
// over the quad.
TEST_P(CZViewer3DImageGLTest, AnAnchoredPictureBehindAQuadShowsAtItsAnchor) {
  CZFullKS* pCameraState = static_cast<CZFullKS*>(m_pCamera->GetKinematicState());
  CZVector3 x, z;
  pCameraState->GetRotationRef().GetAxis(0, x);
  pCameraState->GetRotationRef().GetAxis(2, z);
  const CZVector3 eye = pCameraState->GetPosition();
  m_pCamera->SetOrthographic(false);
  m_pCamera->SetFieldOfView(60.0f * 0.017453292f);
  const CZVector3 anchor = eye - z * 6.0f - x * 0.3f;
  CZImageObject* pObject = AddPicture(8, 6, CZVector2(0.0f, 0.0f));
  pObject->SetAnchored(true);
  static_cast<CZFullKS*>(pObject->GetKinematicState())->SetPosition(anchor);
  // A red quad facing the camera between it and the picture, covering it.
  CZQuadShape* pQuad = new CZQuadShape(0.0f, kRed);
  CZMeshCube* pCube = new CZMeshCube();
  m_pFramework->AddDataMap(pCube, 0);
  pQuad->SetGeometry(pCube);
  CZFullKS* pQuadState = State(eye - z * 3.0f);
  pQuadState->SetRotation(pCameraState->GetRotationRef());
  pQuad->SetKinematicState(pQuadState);
  m_pFramework->AddObject(pQuad, 0);
  m_pViewer->DrawFrame(false, false, nullptr, nullptr);
  SZViewportRect viewport = {0, 0, kW, kH};
  CZVector3 window;
  ASSERT_NE(m_pCamera->WorldToWindowInViewport(anchor, viewport, window), 0);
  const int ax = static_cast<int>(std::floor(window[0] + 0.5f));
  const int ay = static_cast<int>(std::floor(window[1] + 0.5f));
  ASSERT_GT(ax, 4);
  ASSERT_LT(ax + 12, kW);
  ASSERT_GT(ay, 4);
  ASSERT_LT(ay + 10, kH);
  auto At = [&](int px, int py) {
    std::vector<uint8_t> v(4);
    EXPECT_TRUE(m_Port.ReadPixels(px, py, 1, 1, kZPixelRGBA, v.data()));
    return v;
  };
  {
    SCOPED_TRACE("ax + 1, ay + 1");
    ExpectPixel(At(ax + 1, ay + 1), 0, 255, 0);
  }  // the picture's lower left corner
  {
    SCOPED_TRACE("ax + 6, ay + 4");
    ExpectPixel(At(ax + 6, ay + 4), 0, 255, 0);
  }
  {
    SCOPED_TRACE("ax - 2, ay + 3");
    ExpectPixel(At(ax - 2, ay + 3), 255, 0, 0);
  }  // beside it, the quad
  {
    SCOPED_TRACE("ax + 9, ay + 3");
    ExpectPixel(At(ax + 9, ay + 3), 255, 0, 0);
  }
  {
    SCOPED_TRACE("ax + 4, ay + 8");
    ExpectPixel(At(ax + 4, ay + 8), 255, 0, 0);
  }
  EXPECT_GT(pObject->GetCurrentDepth(), 4.0f);
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewer3DImageGLTest, testing::Values("EGL", "OSMesa"));

}  // namespace

// Real shapes (cube meshes with materials) drawn through the viewer manager's
// shaders and passes, on ports the manager makes over this machine's OpenGL.
namespace {

constexpr int32_t kSceneW = 64;
constexpr int32_t kSceneH = 48;

struct SZRGB {
  int r, g, b;
};

class CZViewer3DSceneGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    // The manager makes its materials and the print camera through the entity factory.
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    m_pFramework.reset(new CZFramework(false, false));
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pMgr = CZViewerMgr::Of(m_pFramework.get());
    ASSERT_NE(m_pMgr, nullptr);
    AddWorld();
    m_pViewer.reset(new CZViewer3D());
    m_pViewer->Init(false, m_pFramework.get());
    m_pMgr->AddViewer(m_pViewer.get());
    ASSERT_EQ(m_pViewer->CreateWindowlessPort(nullptr, kSceneW, kSceneH, 0), 7);
    m_pMgr->ShowCamera(m_pViewer.get(), m_pCamera);
  }
  void TearDown() override {
    if (m_pViewer) {
      m_pViewer->ReleasePort();
      if (m_pMgr) m_pMgr->RemoveViewer(m_pViewer.get());
      m_pViewer->DetachOwner();
      m_pViewer.reset();
    }
    if (m_pFramework) m_pFramework->Teardown();
    m_pFramework.reset();
    ZStopViewerServices();
    if (m_pProvider) ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }
  // A world with an orthographic camera on the z axis, 4 units high, over a blue background.
  void AddWorld() {
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    m_pCamera = Bound(new CZCamera());
    m_pCamera->InitWithState(State(CZVector3(0.0f, 0.0f, 10.0f)), true);
    m_pCamera->SetOrthographic(true);
    m_pCamera->SetViewSize(4.0f);
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);  // no outlines, no antialiasing
    m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 1.0f);
    m_pFramework->AddObject(m_pCamera, 0);
  }
  // Entities as the factory makes them: they reach the manager through the framework.
  template <class T>
  T* Bound(T* pEntity) {
    pEntity->SetUniverseMgr(m_pFramework.get());
    return pEntity;
  }
  CZFullKS* State(const CZVector3& position) {
    CZFullKS* pState = Bound(new CZFullKS());
    m_pFramework->AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  CZMaterial* Material(const CZColor& colour) {
    CZMaterial* pMaterial = Bound(new CZMaterial());
    m_pFramework->AddProperty(pMaterial, 0);
    pMaterial->SetMainColor(colour);
    return pMaterial;
  }
  // A 2 x 2 x 2 cube mesh at the position.
  CZShape* AddCube(const CZVector3& position, CZMaterial* pMaterial) {
    CZMeshCube* pCube = Bound(new CZMeshCube());
    pCube->Generate();
    m_pFramework->AddDataMap(pCube, 0);
    CZShape* pShape = Bound(new CZShape());
    CZFullKS* pState = State(position);
    pState->SetScaleXYZ(2.0f, 2.0f, 2.0f);
    pShape->SetKinematicState(pState);
    pShape->SetGeometry(pCube);
    if (pMaterial) pShape->SetMaterial(pMaterial, false);
    m_pFramework->AddObject(pShape, 0);
    return pShape;
  }
  // The viewer's frame as the browser's paint gets it: RGBA rows, top row first.
  std::vector<uint8_t> Paint(CZViewer3D* pViewer) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSceneW) * kSceneH * 4, 0);
    SZGLHostSurface surface;
    surface.m_pPixels = pixels.data();
    surface.m_nWidth = kSceneW;
    surface.m_nHeight = kSceneH;
    surface.m_nRowBytes = 4 * kSceneW;
    const SZWindowRect all = {0, 0, static_cast<int16_t>(kSceneH), static_cast<int16_t>(kSceneW)};
    pViewer->PaintWindowless(&surface, all);
    return pixels;
  }
  std::vector<uint8_t> Frame() {
    EXPECT_GE(m_pViewer->Draw(false, false, false), 0);  // the mode drawn
    return Paint(m_pViewer.get());
  }
  static SZRGB At(const std::vector<uint8_t>& v, int x, int yFromTop, int nWidth = kSceneW) {
    const uint8_t* p = &v[(static_cast<size_t>(yFromTop) * nWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static bool Near(const SZRGB& c, int r, int g, int b, int nTolerance = 3) {
    return std::abs(c.r - r) <= nTolerance && std::abs(c.g - g) <= nTolerance &&
           std::abs(c.b - b) <= nTolerance;
  }
  // Pixels of the colour in the frame.
  static int Count(const std::vector<uint8_t>& v, int r, int g, int b) {
    int n = 0;
    for (size_t i = 0; i + 3 < v.size(); i += 4)
      n += std::abs(v[i] - r) <= 3 && std::abs(v[i + 1] - g) <= 3 && std::abs(v[i + 2] - b) <= 3;
    return n;
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  std::unique_ptr<CZFramework> m_pFramework;
  CZViewerMgr* m_pMgr = nullptr;
  CZCamera* m_pCamera = nullptr;
  std::unique_ptr<CZViewer3D> m_pViewer;
};

// The toon render modes fill the mesh with the flat toon shader and outline it:
// mode 8 a white body with black outlines whatever the material, mode 5 the
// material's colour with its outline colour; the body covers the cube's 24 x 24 pixels.
TEST_P(CZViewer3DSceneGLTest, FlatToonModesFillTheMeshAndOutlineIt) {
  CZMaterial* pRed = Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  pRed->SetParamColor(kZParamMatOutlineColor, 0, CZColor(0.0f, 1.0f, 0.0f, 1.0f));
  pRed->SetParamFloat(kZParamMatOutlineWidth, 0, 2.0f);
  pRed->SetParamBool(kZParamMatSilhouettes, true);
  AddCube(CZVector3(), pRed);
  struct SCase {
    int32_t m_nMode;
    SZRGB m_Body, m_Outline;
  } const cases[] = {{kZRenderModeFlatToonWhite, {255, 255, 255}, {0, 0, 0}},
                     {kZRenderModeFlatToon, {255, 0, 0}, {0, 255, 0}}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_nMode);
    m_pCamera->SetRenderMode(c.m_nMode);
    const std::vector<uint8_t> frame = Frame();
    EXPECT_TRUE(Near(At(frame, kSceneW / 2, kSceneH / 2), c.m_Body.r, c.m_Body.g, c.m_Body.b));
    EXPECT_TRUE(Near(At(frame, 2, 2), 0, 0, 255));
    const int nBody = Count(frame, c.m_Body.r, c.m_Body.g, c.m_Body.b);
    const int nOutline = Count(frame, c.m_Outline.r, c.m_Outline.g, c.m_Outline.b);
    EXPECT_GT(nBody, 18 * 18);
    EXPECT_LE(nBody, 24 * 24);
    EXPECT_GT(nOutline, 4 * 20) << "outlines along the square's four sides";
    // The outline runs over the square's left edge at x = 20.
    int nEdge = 0;
    for (int x = 17; x <= 22; ++x)
      nEdge += Near(At(frame, x, kSceneH / 2), c.m_Outline.r, c.m_Outline.g, c.m_Outline.b, 40);
    EXPECT_GE(nEdge, 1);
  }
}

// An object without a material draws in the manager's white default material,
// not in the colour the object before it left: a still scene gives the same frame twice.
TEST_P(CZViewer3DSceneGLTest, AnObjectWithoutMaterialDrawsWhiteFrameAfterFrame) {
  AddCube(CZVector3(-1.2f, 0.0f, 0.0f), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  AddCube(CZVector3(1.2f, 0.0f, 0.0f), nullptr);
  for (int32_t nMode : {kZRenderModeGouraud, kZRenderModeFlatToon}) {
    SCOPED_TRACE(nMode);
    m_pCamera->SetRenderMode(nMode);
    const std::vector<uint8_t> first = Frame();
    const std::vector<uint8_t> second = Frame();
    EXPECT_TRUE(Near(At(first, kSceneW / 2 - 14, kSceneH / 2), 255, 0, 0));
    EXPECT_TRUE(Near(At(first, kSceneW / 2 + 14, kSceneH / 2), 255, 255, 255));
    EXPECT_TRUE(first == second);
  }
}

// A shape whose material emits but has its light switch off lights nothing: the
// frame is the one without any emission; switched on, it lights the lit cube.
TEST_P(CZViewer3DSceneGLTest, AnEmitterSwitchedOffLightsNothing) {
  CZPointLight* pLight = Bound(new CZPointLight());
  pLight->SetKinematicState(State(CZVector3(-20.0f, 0.0f, 10.0f)));
  m_pFramework->AddObject(pLight, 0);
  AddCube(CZVector3(), Material(CZColor(1.0f, 1.0f, 1.0f, 1.0f)));
  CZMaterial* pGlow = Material(CZColor(1.0f, 1.0f, 1.0f, 1.0f));
  pGlow->SetParamFloat(kZParamMatEmissionRange, 0, 50.0f);
  pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 1.0f);
  // Out of view on the right, facing the cube's right side and the camera.
  AddCube(CZVector3(8.0f, 0.0f, 3.0f), pGlow);
  auto FrameWith = [&](float fIntensity, bool bEmits) {
    pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, fIntensity);
    pGlow->SetParamBool(kZParamMatEmitsLight, bEmits);
    return Frame();
  };
  const std::vector<uint8_t> none = FrameWith(0.0f, false);
  const std::vector<uint8_t> off = FrameWith(1.0f, false);
  const std::vector<uint8_t> on = FrameWith(1.0f, true);
  EXPECT_TRUE(off == none);
  EXPECT_FALSE(on == none);
  const SZRGB lit = At(on, kSceneW / 2, kSceneH / 2), unlit = At(none, kSceneW / 2, kSceneH / 2);
  EXPECT_GT(lit.r + lit.g + lit.b, unlit.r + unlit.g + unlit.b);
}

// The browser's paint reads the window-less port's own frame, whichever context
// another port, a pick or the deferred deletions left current.
TEST_P(CZViewer3DSceneGLTest, PaintShowsTheViewersOwnFrameAfterAnotherPortDrew) {
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  ASSERT_GE(m_pViewer->Draw(false, false, false), 0);
  // A second viewer draws green after it, and a pick leaves the picking port current.
  CZViewer3D other;
  other.Init(false, m_pFramework.get());
  m_pMgr->AddViewer(&other);
  ASSERT_EQ(other.CreateWindowlessPort(nullptr, kSceneW, kSceneH, 0), 7);
  CZCamera* pGreen = Bound(new CZCamera());
  pGreen->InitWithState(State(CZVector3(0.0f, 0.0f, 10.0f)), true);
  pGreen->SetBackgroundRGB(0.0f, 1.0f, 0.0f);
  pGreen->SetRenderMode(kZRenderModeGouraud);
  m_pFramework->AddObject(pGreen, 0);
  m_pMgr->ShowCamera(&other, pGreen);
  ASSERT_GE(other.Draw(false, false, false), 0);
  // After the other frame, a pick, and deferred deletions carried out on the manager's first ports.
  for (int nStep = 0; nStep < 3; ++nStep) {
    SCOPED_TRACE(nStep);
    if (nStep == 1) m_pViewer->PickAt(false, false, kZDisplayPassPicking, 2, 2, 4, 4);
    if (nStep == 2) {
      m_pMgr->QueueTextureDeletion(4321);
      m_pMgr->QueueSecondaryTextureDeletion(4321);
      m_pMgr->FlushDeletions();
    }
    const std::vector<uint8_t> frame = Paint(m_pViewer.get());
    EXPECT_TRUE(Near(At(frame, kSceneW / 2, kSceneH / 2), 255, 0, 0));
    EXPECT_TRUE(Near(At(frame, 2, 2), 0, 0, 255));
  }
  EXPECT_TRUE(Near(At(Paint(&other), 2, 2), 0, 255, 0));
  other.ReleasePort();
  m_pMgr->RemoveViewer(&other);
  other.DetachOwner();
}

// A browser repaints a window-less element only when asked: each drawn frame asks for
// its dirty rectangle, not at once unless the caller says so.
class CZRecordingOwner : public IZViewer3DOwner {
 public:
  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect* pRect, bool bNow) override {
    m_Rects.push_back(pRect ? *pRect : SZWindowRect{-9, -9, -9, -9});
    m_Now.push_back(bNow);
  }
  void GetViewScreenRect(SZWindowRect& out) override { out = SZWindowRect{0, 0, 0, 0}; }
  void GetViewRect(SZWindowRect& out) override { out = SZWindowRect{0, 0, 0, 0}; }
  int GetCursorPosition(int16_t& x, int16_t& y) override {
    x = y = 0;
    return -1;
  }
  bool IsCursorInView() override { return false; }
  std::vector<SZWindowRect> m_Rects;
  std::vector<bool> m_Now;
};

TEST_P(CZViewer3DSceneGLTest, AWindowlessFrameAsksTheOwnerToRepaintWhatItDrew) {
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  CZRecordingOwner owner;
  CZViewer3D viewer;
  viewer.Init(false, m_pFramework.get());
  m_pMgr->AddViewer(&viewer);
  ASSERT_EQ(viewer.CreateWindowlessPort(&owner, kSceneW, kSceneH, 0), 7);
  m_pMgr->ShowCamera(&viewer, m_pCamera);
  ASSERT_GE(viewer.Draw(false, false, false), 0);
  ASSERT_GE(viewer.Draw(false, false, true), 0);
  ASSERT_EQ(owner.m_Rects.size(), 2u);
  for (const SZWindowRect& rect : owner.m_Rects) {
    EXPECT_GE(rect.m_nTop, 0);
    EXPECT_GE(rect.m_nLeft, 0);
    EXPECT_LE(rect.m_nBottom, kSceneH);
    EXPECT_LE(rect.m_nRight, kSceneW);
    EXPECT_GT(rect.m_nBottom, rect.m_nTop);
    EXPECT_GT(rect.m_nRight, rect.m_nLeft);
  }
  EXPECT_FALSE(owner.m_Now[0]);
  EXPECT_TRUE(owner.m_Now[1]);
  EXPECT_TRUE(Near(At(Paint(&viewer), kSceneW / 2, kSceneH / 2), 255, 0, 0));
  viewer.ReleasePort();
  m_pMgr->RemoveViewer(&viewer);
  viewer.DetachOwner();
}

// The manager's picker makes its picking context at the first pick, not with the
// framework: frames before it draw without one, and the first pick finds what is
// under the point, the background finding nothing.
TEST_P(CZViewer3DSceneGLTest, ThePickingPortIsMadeAtTheFirstPick) {
  CZShape* pCube = AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  CZPicker* pPicker = m_pMgr->GetPicker();
  ASSERT_NE(pPicker, nullptr);
  EXPECT_FALSE(pPicker->HasPort());
  ASSERT_GE(m_pViewer->Draw(false, false, false), 0);
  EXPECT_FALSE(pPicker->HasPort());
  struct SZCase {
    int32_t x, y;
    bool bHit;
  };
  for (const SZCase& c : {SZCase{kSceneW / 2, kSceneH / 2, true}, SZCase{2, 2, false},
                          SZCase{kSceneW / 2 + 3, kSceneH / 2 - 3, true}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(m_pViewer->PickAt(false, false, kZDisplayPassPicking, c.x, c.y, 2, 2), 7);
    EXPECT_TRUE(pPicker->HasPort());
    EXPECT_EQ(m_pViewer->GetPickedObject(), c.bHit ? pCube : nullptr);
  }
  // The viewer's own frame is unchanged by the picking context made between its frames.
  const std::vector<uint8_t> frame = Frame();
  EXPECT_TRUE(Near(At(frame, kSceneW / 2, kSceneH / 2), 255, 0, 0));
  EXPECT_TRUE(Near(At(frame, 2, 2), 0, 0, 255));
}

// A port a failed resize shut down cannot be made current: the viewer answers -1 and
// draws nothing into the context that is current.
TEST_P(CZViewer3DSceneGLTest, APortShutDownByAFailedResizeAnswersMinusOneAndDrawsNothing) {
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  CZGLTestPort bystander;
  for (int32_t nKind : {kZPortKindMemory, kZPortKindWindowed}) {
    SCOPED_TRACE(nKind);
    m_pViewer->ReleasePort();
    if (nKind == kZPortKindMemory) {
      ASSERT_EQ(m_pViewer->AttachMemoryPort(kSceneW, kSceneH), 7);
    } else {
      ASSERT_EQ(m_pViewer->AttachWindow(nullptr, nullptr, kSceneW, kSceneH, false, false, 0, 0), 7);
    }
    EXPECT_LT(m_pViewer->Resize(0, kSceneH), 0);
    // Another port is current with its own picture.
    ASSERT_EQ(bystander.Init(m_pProvider.get(), kSceneW, kSceneH), 7);
    bystander.SetClearColor(0.0f, 1.0f, 0.0f);
    bystander.BeginFrame(nullptr, false);
    bystander.Finish();
    if (nKind == kZPortKindMemory) {
      const uint8_t* pPixels = nullptr;
      int32_t w = 0, h = 0;
      uint32_t nFormat = 0;
      EXPECT_EQ(m_pViewer->RenderOffscreen(false, false, true, 0, &pPixels, &w, &h, &nFormat), -1);
      EXPECT_EQ(pPixels, nullptr);
    } else {
      EXPECT_EQ(m_pViewer->DrawFrame(false, false, nullptr, nullptr), -1);
    }
    ASSERT_EQ(bystander.MakeCurrent(), 7);
    std::vector<uint8_t> v(static_cast<size_t>(kSceneW) * kSceneH * 4);
    ASSERT_TRUE(bystander.ReadPixels(0, 0, kSceneW, kSceneH, kZPixelRGBA, v.data()));
    EXPECT_EQ(Count(v, 0, 255, 0), kSceneW * kSceneH) << "the bystander's picture is untouched";
    bystander.DestroyContextAndDrawable();
  }
}

// An offscreen render right after the camera went round to the cube's back
// culls with the new camera: the back face shows, as a ticked frame would show it.
TEST_P(CZViewer3DSceneGLTest, AnOffscreenRenderAfterACameraMoveCullsWithTheNewCamera) {
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  m_pCamera->SetRenderMode(kZRenderModeFlatToon);
  m_pViewer->ReleasePort();
  ASSERT_EQ(m_pViewer->AttachMemoryPort(kSceneW, kSceneH), 7);
  auto CentreRed = [&]() {
    const uint8_t* pPixels = nullptr;
    int32_t w = 0, h = 0;
    uint32_t nFormat = 0;
    EXPECT_EQ(m_pViewer->RenderOffscreen(false, false, true, 0, &pPixels, &w, &h, &nFormat), 7);
    if (!pPixels) return -1;
    return static_cast<int>(pPixels[(static_cast<size_t>(h / 2) * w + w / 2) * 3]);
  };
  m_pMgr->CheckLightsAndCameras();
  EXPECT_NEAR(CentreRed(), 255, 3);
  CZFullKS* pState = static_cast<CZFullKS*>(m_pCamera->GetKinematicState());
  pState->SetPosition(CZVector3(0.0f, 0.0f, -10.0f));
  CZOri back;
  back.SetAxisAngle(CZVector3(0.0f, 1.0f, 0.0f), 3.14159265f);
  pState->SetRotation(back);
  EXPECT_NEAR(CentreRed(), 255, 3);
}

// Every print of the manager's measurement viewer (render mode 5) shows the objects,
// and after a replacing load it prints the new world through a camera made there.
TEST_P(CZViewer3DSceneGLTest, MeasurementPrintsShowTheObjectsAlsoAfterAReplacingLoad) {
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  ASSERT_EQ(m_pMgr->SetMeasurementPrintSize(80, 60, 72.0f), 7);
  auto RedPixels = [&]() {
    CZMeasurementViewer* pViewer = m_pMgr->GetMeasurementViewer();
    CZImageBuffer image;
    if (!pViewer || pViewer->RenderToImageBuffer(false, false, true, 0, &image) != 7) return -1;
    EXPECT_EQ(pViewer->GetCamera()->GetRenderMode(), kZRenderModeFlatToon);
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) {
        const uint8_t* p = image.GetPixels() + y * image.GetRowBytes() + 3 * x;
        n += p[0] > 240 && p[1] < 15 && p[2] < 15;
      }
    return n;
  };
  EXPECT_GT(RedPixels(), 200);
  // The stream's world goes with everything in it, the print camera too.
  m_pMgr->DetachCamera(m_pViewer.get());
  m_pFramework->PauseWorld();
  m_pFramework->UnloadWorld(0);
  ASSERT_EQ(m_pFramework->GetUniverse()->GetWorldCount(), 0);
  AddWorld();
  ASSERT_NE(m_pFramework->GetUniverse()->GetCurrentWorld(), nullptr);
  AddCube(CZVector3(), Material(CZColor(1.0f, 0.0f, 0.0f, 1.0f)));
  EXPECT_GT(RedPixels(), 200);
  CZCamera* pPrintCamera = m_pMgr->GetMeasurementViewer()->GetCamera();
  ASSERT_NE(pPrintCamera, nullptr);
  EXPECT_NE(pPrintCamera, m_pCamera) << "the print never moves a scene's camera";
  EXPECT_EQ(pPrintCamera->GetWorldIndex(), m_pCamera->GetWorldIndex());
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewer3DSceneGLTest, testing::Values("EGL", "OSMesa"));

}  // namespace
