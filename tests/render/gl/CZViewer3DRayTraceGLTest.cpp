// The 3D viewer's ray-traced display read back from a real context: the first
// frame is OpenGL's preview, then the ray tracer's own picture; a dragged
// object is drawn by OpenGL where it moved; the progress bar shows only while
// work remains; resizes while tracing stay within their buffers; an offscreen
// render traces the whole picture. The ray tracer's samples are coloured by a
// stand-in shader (one colour per shape), so that its picture is told from
// OpenGL's by colour alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZImageBuffer.h"
#include "CZInteractionMgr.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZRTShape.h"
#include "CZRTTaskData.h"
#include "CZRayTracer.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "IZPoseMixer.h"
#include "IZRTDriverHooks.h"
#include "IZRTSampleShader.h"
#include "IZRayTracer.h"
#include "ZGLTestPort.h"
#include "ZPixelFormat.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 64;
constexpr int32_t kParamShowProgressBar = 30003105;
constexpr int32_t kClassManipulator = 96;

struct SZRGB {
  int r, g, b;
};

// Traces the camera rays against the ray tracer's own scene tree and gives
// each hit its shape's colour, each miss the camera's background.
class CZShapeColourShader : public IZRTSampleShader {
 public:
  void TraceSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, CZRTTaskData_RayTracing&,
                    CZRTTaskData_Traversal& traversal) override {
    for (int32_t i = 0; i < batch.m_nCount; ++i) {
      const SZRTSamplePoint& point = batch.m_pPoints[i];
      SZRTPixelHit& hit = batch.m_pHits[i];
      hit.Clear();
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(point.m_nX), static_cast<float>(point.m_nY), point.m_fOffsetX,
                           point.m_fOffsetY, ray);
      SZRayHit rayHit;
      int32_t nShape = -1;
      if (tracer.TraceRay(ray, traversal, rayHit, nShape, nullptr, true) && nShape >= 0) {
        hit.m_nShape = nShape;
        hit.m_nFace = 0;
        hit.m_fDistance = 1.0f;
      }
    }
  }
  void ShadeSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, bool, CZRTTaskData_RayTracing&,
                    CZRTTaskData_Traversal&) override {
    for (int32_t i = 0; i < batch.m_nCount; ++i) {
      const SZRTPixelHit& hit = batch.m_pHits[i];
      SZRTSampleResult& result = batch.m_pResults[i];
      result.Clear();
      result.m_nPixel = i;
      result.m_cColour = tracer.GetBackgroundHDR();
      if (hit.m_nShape >= 0 && static_cast<size_t>(hit.m_nShape) < tracer.GetShapes().size()) {
        auto it = m_Colours.find(tracer.GetShapes()[hit.m_nShape]->GetShape());
        if (it != m_Colours.end()) result.m_cColour = it->second;
      }
    }
  }
  // Filled before tracing starts, only read while it runs.
  std::map<const CZShape*, CZVector3> m_Colours;
};

// A clock that moves on by a step at every reading: a slice ends after a few
// chunks, so that tracing takes many frames.
class CZSteppingClock : public IZRTDriverHooks {
 public:
  void GetNow(CZTimeStamp* pNow) override {
    *pNow = CZTimeStamp(1000 + static_cast<int32_t>(m_nMs / 1000), static_cast<int16_t>(m_nMs % 1000));
    m_nMs += m_nStepMs;
  }
  void OnStageEntered(int32_t) override {}
  int64_t m_nMs = 0;
  int64_t m_nStepMs = 0;
};

// A ray tracer whose stage, progress and picture the test sets, noting what
// the viewer asks of it.
class CZFakeRayTracer : public IZRayTracer {
 public:
  struct SZCall {
    char m_cKind;  // 'S' start, 'C' continue
    int32_t m_nBudget;
    bool m_bBackdrop;
    int32_t m_nWidth, m_nHeight;
    SZRGB m_Centre;  // of the backdrop handed over
  };
  void Configure(CZFramework*) override {}
  int Start(int32_t nBudgetMs, const uint8_t* pBackdrop, int32_t w, int32_t h) override {
    SZCall call = {'S', nBudgetMs, pBackdrop != nullptr, w, h, {0, 0, 0}};
    if (pBackdrop && w > 0 && h > 0) {
      const uint8_t* p = pBackdrop + (static_cast<size_t>(h / 2) * w + w / 2) * 3;
      call.m_Centre = {p[0], p[1], p[2]};
    }
    m_Calls.push_back(call);
    if (m_nStage >= 0) return -8;
    m_nStage = m_nStageAfterStart;
    return m_nStage == -2 ? 7 : 10;
  }
  int Continue(int32_t nBudgetMs) override {
    m_Calls.push_back({'C', nBudgetMs, false, 0, 0, {0, 0, 0}});
    return m_nStage == -2 ? 7 : 10;
  }
  void Stop() override {
    if (m_nStage >= 0) m_nStage = -1;
  }
  void Reset() override { m_nStage = -3; }
  void Free() override {}
  void SetCamera(CZCamera*) override {}
  void SetImageSize(int32_t w, int32_t h) override {
    m_Image.ReleasePixels();
    if (w <= 0 || h <= 0) return;
    uint8_t* p = new uint8_t[static_cast<size_t>(w) * h * 3];
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      p[3 * i] = static_cast<uint8_t>(m_Colour.r);
      p[3 * i + 1] = static_cast<uint8_t>(m_Colour.g);
      p[3 * i + 2] = static_cast<uint8_t>(m_Colour.b);
    }
    m_Image.AttachPixels(p, w, h, kZPixelRGB);
  }
  void SetCameraAndSize(int32_t w, int32_t h, CZCamera* pCamera) override {
    SetCamera(pCamera);
    SetImageSize(w, h);
  }
  bool DetectChanges(bool* pStale) override {
    if (pStale) *pStale = m_bStale;
    const bool b = m_bChanges;
    m_bChanges = m_bStale = false;
    return b;
  }
  bool ListMovedShapes(CZObjectPtrFArray*) override { return false; }
  void ForceRedraw(bool, int32_t) override {}
  int32_t GetStage() const override { return m_nStage; }
  void GetProgress(int64_t* pDone, int64_t* pTotal) const override {
    *pDone = m_nDone;
    *pTotal = m_nTotal;
  }
  CZImageBuffer* GetOutputImage() override { return &m_Image; }
  bool HasPicture() const override { return m_bPicture; }
  float GetLightValue() const override { return 0.0f; }

  int32_t m_nStage = -3;
  int32_t m_nStageAfterStart = 6;
  int64_t m_nDone = 0, m_nTotal = 0;
  bool m_bPicture = false, m_bChanges = false, m_bStale = false;
  SZRGB m_Colour = {100, 150, 200};
  CZImageBuffer m_Image;
  std::vector<SZCall> m_Calls;
};

class CZTestRayTracerFactory : public IZRayTracerFactory {
 public:
  IZRayTracer* CreateRayTracer() override {
    if (m_bFake) return m_pFake = new CZFakeRayTracer();
    m_pReal = new CZRayTracer();
    m_pReal->SetSampleShader(&m_Shader);
    if (m_Clock.m_nStepMs > 0) m_pReal->SetHooks(&m_Clock);
    return m_pReal;
  }
  bool m_bFake = false;
  CZShapeColourShader m_Shader;
  CZSteppingClock m_Clock;
  CZRayTracer* m_pReal = nullptr;
  CZFakeRayTracer* m_pFake = nullptr;
};

// A processor with one output entity, as the pose mixer and the object manipulator are.
template <int32_t ClassID, class Base>
class CZOneOutput : public Base {
  ZDECLARE_CLASS_ID(ClassID, Base)

 public:
  int GetNbOutputs() override { return m_pOut ? 1 : 0; }
  void GetOutput(int, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_pOut;
    *pParamID = -1;
  }
  int Evaluate() override { return 7; }
  CZEntity* m_pOut = nullptr;
};

class CZStillMixer : public CZOneOutput<kZClassPoseMixer, IZPoseMixer> {
 public:
  void AddPosition(const CZVector3&, float) override {}
  void AddRelativePosition(const CZVector3&, float) override {}
  void AddOrientation(const CZOri&, float) override {}
  void AddOrientationQuat(const CZQuat&, float) override {}
  void AddRelativeOrientation(const CZOri&, float) override {}
  void AddScale(const CZVector3&, float) override {}
  void AddRelativeScale(const CZVector3&, float) override {}
};
typedef CZOneOutput<kClassManipulator, CZProcessor> CZFakeManipulator;

class CZViewer3DRayTraceGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    m_pOldFactory = ZSetRayTracerFactory(&m_Factory);
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    m_pFramework.reset(new CZFramework(false, false));
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pMgr = CZViewerMgr::Of(m_pFramework.get());
    ASSERT_NE(m_pMgr, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    // A camera on the z axis over blue, seeing 4 units across the view's height at the
    // cubes' front faces 9 units away (16 pixels a unit there).
    m_pCamera = Bound(new CZCamera());
    m_pCamera->InitWithState(State(CZVector3(0.0f, 0.0f, 10.0f)), true);
    m_pCamera->SetOrthographic(false);
    m_pCamera->SetFieldOfView(2.0f * std::atan(2.0f / 9.0f));
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);
    m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 1.0f);
    m_pCamera->SetRenderMode(kZRenderModeRayTraced);
    m_pFramework->AddObject(m_pCamera, 0);
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), kW, kH), 7);
    m_pViewer.reset(new CZViewer3D());
    m_pViewer->Init(false, m_pFramework.get());
    m_pMgr->AddViewer(m_pViewer.get());
    m_pViewer->AttachPort(&m_Port, kZPortKindWindowed);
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
    ZSetRayTracerFactory(m_pOldFactory);
    ZStopViewerServices();
    if (m_pProvider) ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }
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
  // A 2 x 2 cube (its front face 32 x 32 pixels) that the ray tracer traces in red and
  // OpenGL's flat toon preview fills in green.
  CZShape* AddTracedCube(const CZVector3& position) {
    CZShape* pShape = AddCube(position, CZColor(0.0f, 1.0f, 0.0f, 1.0f), 2);
    m_Factory.m_Shader.m_Colours[pShape] = CZVector3(1.0f, 0.0f, 0.0f);
    return pShape;
  }
  // A cube of the ray-traced view in a colour scheme the ray tracer does not
  // trace (1): OpenGL draws it over the picture, in its material's colour.
  CZShape* AddShownCube(const CZVector3& position, const CZColor& colour) {
    return AddCube(position, colour, 1);
  }
  CZShape* AddCube(const CZVector3& position, const CZColor& colour, int32_t nScheme) {
    CZMaterial* pMaterial = Bound(new CZMaterial());
    m_pFramework->AddProperty(pMaterial, 0);
    pMaterial->SetMainColor(colour);
    pMaterial->SetParamLong(kZParamMatRTColorMode, 0, nScheme);
    CZMeshCube* pCube = Bound(new CZMeshCube());
    pCube->Generate();
    m_pFramework->AddDataMap(pCube, 0);
    CZShape* pShape = Bound(new CZShape());
    CZFullKS* pState = State(position);
    pState->SetScaleXYZ(2.0f, 2.0f, 2.0f);
    pShape->SetKinematicState(pState);
    pShape->SetGeometry(pCube);
    pShape->SetMaterial(pMaterial, false);
    m_pFramework->AddObject(pShape, 0);
    return pShape;
  }
  CZWorld* World() { return m_pFramework->GetCurrentWorld(); }
  // One tick of the scheduler and the paint that follows it.
  void Tick() {
    m_pViewer->Draw(false, false, false);
    m_pViewer->DrawFrame(false, false, nullptr, nullptr);
  }
  // Ticks until the ray tracer finished (false when it never does).
  bool TraceToEnd() {
    for (int i = 0; i < 5000; ++i) {
      Tick();
      IZRayTracer* pTracer = m_pViewer->GetRayTracer();
      if (pTracer && pTracer->GetStage() == -2) {
        Tick();
        return true;
      }
    }
    return false;
  }
  // The port's pixels, RGB, bottom row first.
  std::vector<uint8_t> Read(int32_t w = kW, int32_t h = kH) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
    EXPECT_TRUE(m_Port.ReadPixels(0, 0, w, h, kZPixelRGB, v.data()));
    return v;
  }
  static SZRGB At(const std::vector<uint8_t>& v, int x, int y, int w = kW) {
    const uint8_t* p = &v[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
  static bool IsGreen(const SZRGB& c) { return c.r < 40 && c.g > 215 && c.b < 40; }
  // The ray tracer's red after its tone mapping.
  static bool IsRed(const SZRGB& c) { return c.r > 150 && c.g < 40 && c.b < 40; }
  static bool IsBlue(const SZRGB& c) { return c.r < 40 && c.g < 40 && c.b > 215; }
  static bool IsYellow(const SZRGB& c) { return c.r > 215 && c.g > 215 && c.b < 40; }
  // The ray tracer's picture as it is (RGB, bottom row first), or empty.
  std::vector<uint8_t> TracerPicture() {
    IZRayTracer* pTracer = m_pViewer->GetRayTracer();
    CZImageBuffer* pImage = pTracer ? pTracer->GetOutputImage() : nullptr;
    if (!pImage || !pImage->GetPixels()) return {};
    const size_t n = static_cast<size_t>(pImage->GetWidth()) * pImage->GetHeight() * 3;
    return std::vector<uint8_t>(pImage->GetPixels(), pImage->GetPixels() + n);
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  IZRayTracerFactory* m_pOldFactory = nullptr;
  CZTestRayTracerFactory m_Factory;
  CZGLTestPort m_Port;
  std::unique_ptr<CZFramework> m_pFramework;
  CZViewerMgr* m_pMgr = nullptr;
  CZCamera* m_pCamera = nullptr;
  std::unique_ptr<CZViewer3D> m_pViewer;
};

// The first frame after the switch to ray tracing is OpenGL's (green cube);
// once the ray tracer has its picture the frame is that picture, byte for
// byte (red cube), and OpenGL no longer draws the traced cube.
TEST_P(CZViewer3DRayTraceGLTest, TheFirstFrameIsTheOpenGLPreviewThenTheRayTracersPicture) {
  AddTracedCube(CZVector3());
  Tick();
  EXPECT_EQ(m_pViewer->GetPresentedMode(), kZRenderModeRayTraced);
  std::vector<uint8_t> first = Read();
  EXPECT_TRUE(IsGreen(At(first, kW / 2, kH / 2)));
  EXPECT_TRUE(IsBlue(At(first, 4, 4)));
  ASSERT_TRUE(TraceToEnd());
  std::vector<uint8_t> picture = TracerPicture();
  ASSERT_EQ(picture.size(), first.size());
  std::vector<uint8_t> frame = Read();
  EXPECT_TRUE(frame == picture) << "the frame is not the ray tracer's picture";
  EXPECT_TRUE(IsRed(At(frame, kW / 2, kH / 2)));
  EXPECT_TRUE(IsRed(At(frame, 26, 18)));
  EXPECT_TRUE(IsBlue(At(frame, 20, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, kW / 2, 50)));
  // The finished picture is kept as the backdrop.
  EXPECT_FALSE(m_pViewer->IsBackdropStale());
  ASSERT_NE(m_pViewer->GetBackdrop(), nullptr);
  EXPECT_EQ(std::memcmp(m_pViewer->GetBackdrop(), picture.data(), picture.size()), 0);
  // The page's forced redraw stops the ray tracer; the next frames start it
  // again and end with the same picture.
  m_pViewer->GetRayTracer()->ForceRedraw(true, 0);
  EXPECT_LT(m_pViewer->GetRayTracer()->GetStage(), 0);
  EXPECT_NE(m_pViewer->GetRayTracer()->GetStage(), -2);
  ASSERT_TRUE(TraceToEnd());
  EXPECT_TRUE(Read() == picture);
}

// What the ray tracer leaves out OpenGL draws over its picture, hidden where
// a traced shape lies in front: a yellow cube that is shown but not traced,
// behind a traced (red) cube that overlaps its right part.
TEST_P(CZViewer3DRayTraceGLTest, ShownObjectsTheRayTracerLeavesOutAreDrawnOverItsPicture) {
  CZShape* pYellow = AddShownCube(CZVector3(-0.75f, 0.0f, 0.0f), CZColor(1.0f, 1.0f, 0.0f, 1.0f));
  CZShape* pRed = AddTracedCube(CZVector3(0.75f, 0.0f, 1.0f));
  ASSERT_TRUE(TraceToEnd());
  EXPECT_TRUE(pYellow->HasRTMark(kZRTMarkShown));
  EXPECT_FALSE(pYellow->HasRTMark(kZRTMarkTraced));
  EXPECT_TRUE(pRed->HasRTMark(kZRTMarkTraced));
  const std::vector<uint8_t> picture = TracerPicture();
  ASSERT_FALSE(picture.empty());
  EXPECT_TRUE(IsBlue(At(picture, 16, kH / 2))) << "the ray tracer draws no yellow cube";
  const std::vector<uint8_t> frame = Read();
  EXPECT_TRUE(IsYellow(At(frame, 16, kH / 2)));
  EXPECT_TRUE(IsRed(At(frame, 40, kH / 2))) << "the traced cube in front hides the drawn one";
  EXPECT_TRUE(IsRed(At(frame, 65, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, 5, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, 77, kH / 2)));
  // The backdrop is the picture as traced: captured before OpenGL draws over it.
  ASSERT_NE(m_pViewer->GetBackdrop(), nullptr);
  const uint8_t* p = m_pViewer->GetBackdrop() + (static_cast<size_t>(kH / 2) * kW + 16) * 3;
  EXPECT_FALSE(IsYellow({p[0], p[1], p[2]})) << "captured before the drawn objects";
}

// The page's forced preview redraw outside ray tracing classifies the world
// and draws the ray-traced view's objects; a ray-traced camera is left to the frames.
TEST_P(CZViewer3DRayTraceGLTest, TheForcedPreviewRedrawClassifiesAndDrawsOutsideRayTracing) {
  CZShape* pCube = AddTracedCube(CZVector3());
  m_pViewer->RedrawRayTracingPreview(false, false);
  EXPECT_FALSE(pCube->HasRTMark(kZRTMarkTraced)) << "a ray-traced camera's frames classify";
  EXPECT_EQ(m_pViewer->GetBackdrop(), nullptr);
  m_pCamera->SetRenderMode(kZRenderModeFlatToon);
  m_pViewer->RedrawRayTracingPreview(false, false);
  EXPECT_TRUE(pCube->HasRTMark(kZRTMarkTraced));
  const std::vector<uint8_t> frame = Read();
  EXPECT_TRUE(IsGreen(At(frame, kW / 2, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, 4, 4)));
  ASSERT_NE(m_pViewer->GetBackdrop(), nullptr);
  EXPECT_EQ(std::memcmp(m_pViewer->GetBackdrop(), frame.data(), frame.size()), 0);
  EXPECT_EQ(m_pViewer->GetRayTracer(), nullptr) << "no ray tracer is made for a preview";
}

// A window-less viewer, as the player's, shows the same in its own ticks:
// the paint only copies what the tick presented.
TEST_P(CZViewer3DRayTraceGLTest, AWindowlessViewerTracesInItsOwnTicks) {
  m_pViewer->ReleasePort();
  ASSERT_EQ(m_pViewer->CreateWindowlessPort(nullptr, kW, kH, 0), 7);
  AddTracedCube(CZVector3());
  auto Paint = [&]() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4, 0);
    SZGLHostSurface surface;
    surface.m_pPixels = pixels.data();
    surface.m_nWidth = kW;
    surface.m_nHeight = kH;
    surface.m_nRowBytes = 4 * kW;
    const SZWindowRect all = {0, 0, static_cast<int16_t>(kH), static_cast<int16_t>(kW)};
    m_pViewer->PaintWindowless(&surface, all);
    const uint8_t* p = &pixels[(static_cast<size_t>(kH / 2) * kW + kW / 2) * 4];
    return SZRGB{p[0], p[1], p[2]};
  };
  m_pViewer->Draw(false, false, false);
  EXPECT_TRUE(IsGreen(Paint()));
  bool bDone = false;
  for (int i = 0; i < 5000 && !bDone; ++i) {
    m_pViewer->Draw(false, false, false);
    bDone = m_pViewer->GetRayTracer() && m_pViewer->GetRayTracer()->GetStage() == -2;
  }
  ASSERT_TRUE(bDone);
  m_pViewer->Draw(false, false, false);
  EXPECT_TRUE(IsRed(Paint()));
}

// While a manipulator moves the cube, the step answers -8 and the frame is
// drawn by OpenGL with the cube where it went; once the drag is over the ray
// tracer traces the cube there.
TEST_P(CZViewer3DRayTraceGLTest, ADragAnswersMinus8AndShowsTheMovedObjectWhereItWent) {
  CZShape* pCube = AddTracedCube(CZVector3());
  ASSERT_TRUE(TraceToEnd());
  CZInteractionMgr* pInteraction = m_pFramework->GetInteractionMgr();
  ASSERT_NE(pInteraction, nullptr);
  pInteraction->StartUserInteractions();
  CZStillMixer mixer;
  CZFakeManipulator manipulator;
  mixer.m_pOut = pCube->GetKinematicState();
  manipulator.m_pOut = &mixer;
  pInteraction->RecordManipulator(&manipulator);
  ASSERT_EQ(pInteraction->GetManipRecordCount(), 1);
  EXPECT_EQ(m_pViewer->RayTraceStep(true), 7);
  // 1.5 units to the right: from 24..56 to 48..80.
  static_cast<CZFullKS*>(pCube->GetKinematicState())->SetPosition(CZVector3(1.5f, 0.0f, 0.0f));
  EXPECT_EQ(m_pViewer->RayTraceStep(true), -8);
  EXPECT_TRUE(m_pViewer->IsAccumulationInvalid());
  Tick();
  std::vector<uint8_t> frame = Read();
  EXPECT_TRUE(IsGreen(At(frame, 70, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, 30, kH / 2))) << "the old traced cube is gone";
  // The drag ends: the manipulator's records take the state anew.
  pInteraction->RefreshManipRecords(&manipulator);
  ASSERT_TRUE(TraceToEnd());
  frame = Read();
  EXPECT_TRUE(IsRed(At(frame, 70, kH / 2)));
  EXPECT_TRUE(IsBlue(At(frame, 30, kH / 2)));
  pInteraction->DropManipRecords(&manipulator);
}

// A drag as the actions make one: the manipulator enters the world at its
// start and leaves it (or is deleted) at its end. During the drag the view
// answers -8; after it the ray tracer traces the cube where it went.
TEST_P(CZViewer3DRayTraceGLTest, ADragThroughTheWorldAnswersMinus8UntilItsManipulatorGoes) {
  for (bool bDelete : {false, true}) {
    SCOPED_TRACE(bDelete ? "deleted mid-drag" : "removed at the end");
    CZShape* pCube = AddTracedCube(CZVector3());
    ASSERT_TRUE(TraceToEnd());
    m_pFramework->GetInteractionMgr()->StartUserInteractions();
    CZStillMixer* pMixer = Bound(new CZStillMixer());
    pMixer->m_pOut = pCube->GetKinematicState();
    m_pFramework->AddProcessor(pMixer, 0, true);
    CZFakeManipulator* pManipulator = Bound(new CZFakeManipulator());
    pManipulator->m_pOut = pMixer;
    m_pFramework->AddProcessor(pManipulator, 0, true);
    EXPECT_EQ(m_pViewer->RayTraceStep(true), 7);
    static_cast<CZFullKS*>(pCube->GetKinematicState())->SetPosition(CZVector3(1.5f, 0.0f, 0.0f));
    EXPECT_EQ(m_pViewer->RayTraceStep(true), -8);
    Tick();
    std::vector<uint8_t> frame = Read();
    EXPECT_TRUE(IsGreen(At(frame, 70, kH / 2))) << "the moved cube is drawn by OpenGL";
    EXPECT_EQ(m_pViewer->RayTraceStep(true), -8);
    if (bDelete) {
      m_pFramework->DeleteProcessor(pManipulator);
    } else {
      m_pFramework->RemoveProcessorFromWorld(pManipulator);
      delete pManipulator;
    }
    EXPECT_NE(m_pViewer->RayTraceStep(true), -8);
    ASSERT_TRUE(TraceToEnd());
    frame = Read();
    EXPECT_TRUE(IsRed(At(frame, 70, kH / 2)));
    EXPECT_TRUE(IsBlue(At(frame, 30, kH / 2)));
    m_pFramework->DeleteProcessor(pMixer);
    m_pFramework->DeleteObject(pCube, false);
  }
}

// A stream can delete what the picture shows: a traced cube and a drawn one
// deleted while the ray tracer runs leave a picture of the background only,
// on the task pool as on one thread.
TEST_P(CZViewer3DRayTraceGLTest, ObjectsDeletedWhileTracingLeaveTheBackground) {
  for (bool bParallel : {false, true}) {
    SCOPED_TRACE(bParallel);
    m_pMgr->DeleteRayTracer(m_pViewer.get());
    m_pFramework->GetMultithreadingContext()->Create(bParallel);
    m_Factory.m_Clock.m_nStepMs = 1000;
    World()->SetParamLong(30003107, 0, 400);
    CZShape* pTraced = AddTracedCube(CZVector3(0.5f, 0.0f, 0.0f));
    CZShape* pShown = AddShownCube(CZVector3(-0.5f, 0.0f, 1.0f), CZColor(1.0f, 1.0f, 0.0f, 1.0f));
    Tick();
    ASSERT_NE(m_pViewer->GetRayTracer(), nullptr);
    ASSERT_GE(m_pViewer->GetRayTracer()->GetStage(), 0);
    m_Factory.m_Shader.m_Colours.clear();
    m_pFramework->DeleteObject(pTraced, false);
    m_pFramework->DeleteObject(pShown, false);
    ASSERT_TRUE(TraceToEnd());
    const std::vector<uint8_t> frame = Read();
    EXPECT_TRUE(frame == TracerPicture());
    int nNotBlue = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) nNotBlue += !IsBlue(At(frame, x, y));
    EXPECT_EQ(nNotBlue, 0);
  }
}

// The bar over a picture of colour c (100, 150, 200): the frame 0.8 c, its
// done part white at half over that; nothing at a progress of 1 or once the
// ray tracer stopped. Bar rows 24..36 of 64, frame columns 8..72, done part
// from column 10 to 10 + 60 x progress.
TEST_P(CZViewer3DRayTraceGLTest, TheProgressBarShowsOnlyWhileWorkRemains) {
  m_Factory.m_bFake = true;
  World()->SetParamBool(kParamShowProgressBar, true);
  ASSERT_EQ(m_pViewer->RayTraceStep(false), 10);
  CZFakeRayTracer* pFake = m_Factory.m_pFake;
  ASSERT_NE(pFake, nullptr);
  pFake->m_bPicture = true;
  const SZRGB c = {100, 150, 200};
  const SZRGB frameOnly = {80, 120, 160};
  const SZRGB done = {168, 188, 208};
  struct SCase {
    int64_t m_nDone, m_nTotal;
    int32_t m_nStage;
    bool m_bBar, m_bDonePart;
  } const cases[] = {{1, 2, 6, true, true},   {0, 0, 6, true, false},  {0, 5, 8, true, false},
                     {2, 2, 6, false, false}, {3, 2, 9, false, false}, {1, 2, -2, false, false},
                     {1, 2, -1, false, false}};
  for (const SCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.m_nDone << "/" << k.m_nTotal << " stage " << k.m_nStage);
    pFake->m_nDone = k.m_nDone;
    pFake->m_nTotal = k.m_nTotal;
    pFake->m_nStage = k.m_nStage;
    m_pViewer->DrawFrame(false, false, nullptr, nullptr);
    m_pViewer->DrawFrame(false, false, nullptr, nullptr);
    const std::vector<uint8_t> v = Read();
    auto Expect = [](const SZRGB& got, const SZRGB& want) {
      EXPECT_NEAR(got.r, want.r, 3);
      EXPECT_NEAR(got.g, want.g, 3);
      EXPECT_NEAR(got.b, want.b, 3);
    };
    Expect(At(v, 40, 10), c);
    Expect(At(v, 40, 50), c);
    Expect(At(v, 60, 30), k.m_bBar ? frameOnly : c);
    Expect(At(v, 20, 30), k.m_bDonePart ? done : k.m_bBar ? frameOnly : c);
  }
}

// What the viewer hands the ray tracer: a start with the backdrop of OpenGL's
// preview once there is one, the world's budget for a default one, a
// continue per frame while it runs, none once the progress is complete.
TEST_P(CZViewer3DRayTraceGLTest, TheRayTracerStartsFromTheCapturedPreviewAndContinuesWhileItRuns) {
  m_Factory.m_bFake = true;
  AddTracedCube(CZVector3());
  World()->SetParamLong(30003107, 0, 120);  // the slice budget
  Tick();
  CZFakeRayTracer* pFake = m_Factory.m_pFake;
  ASSERT_NE(pFake, nullptr);
  // Nothing was classified before the first start: there was nothing to seed from.
  ASSERT_EQ(pFake->m_Calls.size(), 1u);
  EXPECT_EQ(pFake->m_Calls[0].m_cKind, 'S');
  EXPECT_EQ(pFake->m_Calls[0].m_nBudget, 120);
  EXPECT_FALSE(pFake->m_Calls[0].m_bBackdrop);
  EXPECT_EQ(m_pViewer->GetRayTracePassCount(), 1);
  // The first paint drew the preview and captured it.
  EXPECT_FALSE(m_pViewer->IsBackdropStale());
  // Running: one continue per tick.
  m_pViewer->Draw(false, false, false);
  ASSERT_EQ(pFake->m_Calls.size(), 2u);
  EXPECT_EQ(pFake->m_Calls[1].m_cKind, 'C');
  EXPECT_EQ(pFake->m_Calls[1].m_nBudget, 120);
  EXPECT_EQ(m_pViewer->GetRayTracePassCount(), 2);
  // Complete progress: nothing more is asked.
  pFake->m_nDone = pFake->m_nTotal = 40;
  m_pViewer->Draw(false, false, false);
  EXPECT_EQ(pFake->m_Calls.size(), 2u);
  // The view changed and the ray tracer stopped: the backdrop is drawn anew and seeds the start.
  pFake->m_nStage = -1;
  pFake->m_bChanges = pFake->m_bStale = true;
  m_pViewer->Draw(false, false, false);
  ASSERT_EQ(pFake->m_Calls.size(), 3u);
  const CZFakeRayTracer::SZCall& start = pFake->m_Calls[2];
  EXPECT_EQ(start.m_cKind, 'S');
  EXPECT_TRUE(start.m_bBackdrop);
  EXPECT_EQ(start.m_nWidth, kW);
  EXPECT_EQ(start.m_nHeight, kH);
  EXPECT_TRUE(IsGreen(start.m_Centre));
  EXPECT_EQ(m_pViewer->GetRayTracePassCount(), 1);
  // An offscreen render in this mode traces at once with an hour's budget, unseeded.
  pFake->m_nStage = -1;
  pFake->m_nStageAfterStart = -2;
  CZImageBuffer image;
  EXPECT_EQ(m_pViewer->RenderToImageBuffer(false, false, true, 0, &image), 7);
  ASSERT_EQ(pFake->m_Calls.size(), 4u);
  EXPECT_EQ(pFake->m_Calls[3].m_nBudget, 3600000);
  EXPECT_FALSE(pFake->m_Calls[3].m_bBackdrop);
}

// Without a port or without a ray tracer nothing is driven or drawn.
TEST_P(CZViewer3DRayTraceGLTest, WithoutAPortOrARayTracerTheStepsAnswerMinusOne) {
  CZViewer3D unplugged;
  unplugged.Init(false, m_pFramework.get());
  EXPECT_EQ(unplugged.RayTraceStep(false), -1);
  EXPECT_EQ(unplugged.DriveRayTracer(nullptr, nullptr, false, 0), -1);
  ZSetRayTracerFactory(nullptr);
  EXPECT_EQ(m_pViewer->RayTraceStep(false), -1);
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  EXPECT_EQ(m_pViewer->DriveRayTracer(&options, nullptr, true, 0), -1);
  EXPECT_EQ(m_pViewer->DrawRayTracedFrame(&options, nullptr, true), -1);
  CZImageBuffer image;
  EXPECT_EQ(m_pViewer->RenderToImageBuffer(false, false, true, 0, &image), -1);
  EXPECT_EQ(image.GetPixels(), nullptr);
}

// An offscreen render of a ray-traced camera traces the whole picture in the
// call and hands out the ray tracer's picture, top row first.
TEST_P(CZViewer3DRayTraceGLTest, RenderToImageBufferOfARayTracedCameraAnswersTheRayTracersPicture) {
  AddTracedCube(CZVector3(-0.5f, 0.5f, 0.0f));
  CZImageBuffer image;
  ASSERT_EQ(m_pViewer->RenderToImageBuffer(false, false, true, 0, &image), 7);
  ASSERT_NE(m_pViewer->GetRayTracer(), nullptr);
  EXPECT_EQ(m_pViewer->GetRayTracer()->GetStage(), -2);
  ASSERT_EQ(image.GetWidth(), kW);
  ASSERT_EQ(image.GetHeight(), kH);
  ASSERT_EQ(image.GetFormat(), static_cast<uint32_t>(kZPixelRGB));
  const std::vector<uint8_t> picture = TracerPicture();
  ASSERT_EQ(picture.size(), static_cast<size_t>(kW) * kH * 3);
  int nWrongRows = 0;
  for (int y = 0; y < kH; ++y)
    nWrongRows += std::memcmp(image.GetPixels() + static_cast<size_t>(y) * image.GetRowBytes(),
                              picture.data() + static_cast<size_t>(kH - 1 - y) * kW * 3, kW * 3) != 0;
  EXPECT_EQ(nWrongRows, 0);
  // The cube, up and to the left of the centre, is red in the top-first image: columns 16..48, rows 8..40.
  auto Pixel = [&](int x, int yFromTop) {
    const uint8_t* p = image.GetPixels() + static_cast<size_t>(yFromTop) * image.GetRowBytes() + 3 * x;
    return SZRGB{p[0], p[1], p[2]};
  };
  EXPECT_TRUE(IsRed(Pixel(20, 12)));
  EXPECT_TRUE(IsRed(Pixel(44, 36)));
  EXPECT_TRUE(IsBlue(Pixel(60, 12)));
  EXPECT_TRUE(IsBlue(Pixel(20, 50)));
}

// Resizes while the ray tracer runs, through the viewer and behind its back:
// each buffer follows the port's size, and the finished frame is the picture
// at the new size.
TEST_P(CZViewer3DRayTraceGLTest, AResizeWhileTracingKeepsEveryBufferAtThePortsSize) {
  // Every reading of the clock ends the slice.
  m_Factory.m_Clock.m_nStepMs = 1000;
  World()->SetParamLong(30003107, 0, 400);
  AddTracedCube(CZVector3());
  Tick();
  IZRayTracer* pTracer = m_pViewer->GetRayTracer();
  ASSERT_NE(pTracer, nullptr);
  ASSERT_GE(pTracer->GetStage(), 0) << "finished before the resize";
  struct SSize {
    int32_t w, h;
  } const sizes[] = {{96, 72}, {40, 30}};
  for (const SSize& size : sizes) {
    SCOPED_TRACE(size.w);
    EXPECT_EQ(m_pViewer->Resize(size.w, size.h), 7);
    ASSERT_TRUE(TraceToEnd());
    ASSERT_EQ(pTracer->GetOutputImage()->GetWidth(), size.w);
    ASSERT_EQ(pTracer->GetOutputImage()->GetHeight(), size.h);
    EXPECT_TRUE(Read(size.w, size.h) == TracerPicture());
    EXPECT_EQ(m_pViewer->GetBackdropWidth(), size.w);
    EXPECT_EQ(m_pViewer->GetBackdropHeight(), size.h);
  }
  // The port grows behind the viewer's back: the capture makes a backdrop of the new size.
  ASSERT_EQ(m_Port.Resize(kW, kH), 7);
  m_pViewer->DrawFrame(false, false, nullptr, nullptr);
  EXPECT_EQ(m_pViewer->GetBackdropWidth(), kW);
  EXPECT_EQ(m_pViewer->GetBackdropHeight(), kH);
  m_pViewer->CaptureBackdrop();
  ASSERT_NE(m_pViewer->GetBackdrop(), nullptr);
  EXPECT_EQ(std::memcmp(m_pViewer->GetBackdrop(), Read().data(), static_cast<size_t>(kW) * kH * 3), 0);
}

// What the ray tracer refers to goes while it traces with its own shading:
// the camera (the viewer manager lets both go), the world, the viewer itself.
// Nothing is read after it went; with a new camera the picture finishes.
TEST_P(CZViewer3DRayTraceGLTest, TheCameraWorldOrViewerGoneWhileTracingIsLetGo) {
  enum { kCamera, kWorld, kViewer };
  for (int nWhat : {kCamera, kWorld, kViewer}) {
    SCOPED_TRACE(nWhat);
    if (!m_pViewer) {
      m_pViewer.reset(new CZViewer3D());
      m_pViewer->Init(false, m_pFramework.get());
      m_pMgr->AddViewer(m_pViewer.get());
      m_pViewer->AttachPort(&m_Port, kZPortKindWindowed);
    }
    if (!World()) {
      CZWorld* pWorld = new CZWorld();
      pWorld->SetUniverseMgr(m_pFramework.get());
      m_pFramework->GetUniverse()->AddWorld(pWorld);
    }
    m_pMgr->DeleteRayTracer(m_pViewer.get());
    m_pCamera = Bound(new CZCamera());
    m_pCamera->InitWithState(State(CZVector3(0.0f, 0.0f, 10.0f)), true);
    m_pCamera->SetOrthographic(false);
    m_pCamera->SetFieldOfView(0.5f);
    m_pCamera->SetRenderMode(kZRenderModeRayTraced);
    m_pFramework->AddObject(m_pCamera, 0);
    m_pMgr->ShowCamera(m_pViewer.get(), m_pCamera);
    m_Factory.m_Clock.m_nStepMs = 1000;
    World()->SetParamLong(30003107, 0, 400);
    CZShape* pCube = AddTracedCube(CZVector3(0.5f, 0.0f, 0.0f));
    Tick();
    ASSERT_NE(m_Factory.m_pReal, nullptr);
    m_Factory.m_pReal->SetSampleShader(nullptr);
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_GE(m_pViewer->GetRayTracer()->GetStage(), 0);
    CZRayTracer* pTracer = m_Factory.m_pReal;
    if (nWhat == kCamera) {
      const CZCamera* pGone = m_pCamera;
      m_pFramework->DeleteObject(m_pCamera, false);
      // The viewer shows another camera of the world, the ray tracer traces that one.
      EXPECT_NE(pTracer->GetCamera(), pGone);
      EXPECT_EQ(pTracer->GetCamera(), m_pViewer->GetCamera());
      for (int i = 0; i < 5; ++i) Tick();
      m_pFramework->DeleteObject(pCube, false);
      CZCamera* pCamera = Bound(new CZCamera());
      pCamera->InitWithState(State(CZVector3(0.0f, 0.0f, 8.0f)), true);
      pCamera->SetRenderMode(kZRenderModeRayTraced);
      m_pFramework->AddObject(pCamera, 0);
      m_pMgr->ShowCamera(m_pViewer.get(), pCamera);
      EXPECT_TRUE(TraceToEnd());
    } else if (nWhat == kWorld) {
      m_pFramework->UnloadWorld(0);
      EXPECT_EQ(pTracer->GetCamera(), nullptr);
      for (int i = 0; i < 5; ++i) Tick();
    } else {
      m_pViewer->ReleasePort();
      m_pMgr->RemoveViewer(m_pViewer.get());
      m_pViewer->DetachOwner();
      m_pViewer.reset();
      m_pFramework->DeleteObject(pCube, false);
      m_pFramework->DeleteObject(m_pCamera, false);
    }
    m_pCamera = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(Providers, CZViewer3DRayTraceGLTest, testing::Values("EGL", "OSMesa"));

}  // namespace
