// The built-in example as the player draws it: loaded through the downloader,
// ticked, drawn by the 3D viewer into a window-less port and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CZAnimKey.h"
#include "CZBehavior.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZEGLContextProvider.h"
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZFontconfigLookup.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGraphPort_OGL.h"
#include "CZKeyboardSensor.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZMouseSensor.h"
#include "CZMouseState.h"
#include "CZOSMesaContextProvider.h"
#include "CZParamAnimDriver.h"
#include "CZPlayAnimAction.h"
#include "CZPlayerHost.h"
#include "CZPlayerInput.h"
#include "CZPosixTempFileService.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZFontLookup.h"
#include "IZGLContextProvider.h"
#include "IZRayTracer.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZInteractionTestDoubles.h"
#include "ZPngEncode.h"
#include "ZStartRayTracerServices.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 60;

// The reviewed picture of the example's first frame at 80 x 60 and the renderer it was made with.
constexpr const char* kReferenceRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
constexpr const char* kReferenceVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";

class CZPlayerPictureTest : public testing::Test {
 protected:
  // Within 2 per channel on all but 0.1 % of the pixels; skipped on another renderer.
  void CompareWithReference(CZPlayerHost& host, const std::vector<uint8_t>& pixels) {
    IZGraphPort3D* pPort = host.GetViewer()->GetPort();
    ASSERT_NE(pPort, nullptr);
    pPort->MakeCurrent();
    const SZGLFunctions& gl = static_cast<CZGraphPort_OGL*>(pPort)->GL();
    const char* szRenderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    const char* szVersion = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    const std::string sRenderer = szRenderer ? szRenderer : "", sVersion = szVersion ? szVersion : "";
    if (sRenderer != kReferenceRenderer || sVersion != kReferenceVersion) {
      GTEST_SKIP() << "the reference picture was made with \"" << kReferenceRenderer << "\" / \""
                   << kReferenceVersion << "\", this context is \"" << sRenderer << "\" / \"" << sVersion
                   << "\"";
    }
    std::ifstream in(std::string(QV_TOOLS_TEST_DATA) + "/example-frame.png", std::ios::binary);
    ASSERT_TRUE(in) << "reference picture missing";
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    ASSERT_EQ(ZDecodePNG(png.data(), png.size(), &w, &h, &reference), 7);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    ASSERT_EQ(reference.size(), pixels.size());
    int nOff = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      bool bOff = false;
      for (size_t c = 0; c < 3; ++c) bOff |= std::abs(int(pixels[i + c]) - int(reference[i + c])) > 2;
      nOff += bOff ? 1 : 0;
    }
    EXPECT_LE(nOff * 1000, kW * kH) << nOff << " pixels differ from the reference";
  }

  void SetUp() override {
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    if (pEGL->Init() == 7)
      m_pProvider = std::move(pEGL);
    else
      m_pProvider = std::make_unique<CZOSMesaContextProvider>();
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    ZSetTempFileService(&m_TempFiles);
    ZRegisterPlayerClasses();
  }
  void TearDown() override {
    ZSetTempFileService(nullptr);
    ZStopViewerServices();
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }
  // Loads the example in pieces as the player does.
  void Load(CZPlayerHost& host) {
    std::vector<uint8_t> bytes;
    ASSERT_GE(ZBuildExampleStream(&bytes), 0);
    Load(host, bytes);
  }
  void Load(CZPlayerHost& host, const std::vector<uint8_t>& bytes) {
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    for (size_t nPos = 0; nPos < bytes.size(); nPos += 4096) {
      const size_t n = std::min<size_t>(4096, bytes.size() - nPos);
      uint32_t nConsumed = 0;
      ASSERT_GE(downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed), 0);
    }
    EXPECT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
    downloader.Close();
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  CZPosixTempFileService m_TempFiles;
};

// At the first frame the box is opaque: the background fills the corners and
// the box's orange (red well above blue) shows around the centre.
TEST_F(CZPlayerPictureTest, ExampleFrameShowsTheBackgroundAndTheBox) {
  std::FILE* pSink = std::tmpfile();
  ASSERT_NE(pSink, nullptr);
  {
    CZPlayerHost host(pSink);
    host.SetViewSize(kW, kH);
    Load(host);
    ASSERT_NE(host.GetViewer(), nullptr);
    ASSERT_NE(host.GetViewer()->GetCamera(), nullptr);
    host.Tick(1.0f / 30.0f);
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_EQ(host.ReadPicture(&pixels, &w, &h), "");
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    auto At = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * kW + x) * 4]; };
    for (const auto& corner : {std::pair<int, int>{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
      const uint8_t* p = At(corner.first, corner.second);
      EXPECT_NEAR(p[0], 26, 2);
      EXPECT_NEAR(p[1], 38, 2);
      EXPECT_NEAR(p[2], 89, 2);
      EXPECT_EQ(p[3], 255);
    }
    int nOrange = 0;
    for (int y = kH / 2 - 4; y <= kH / 2 + 4; ++y)
      for (int x = kW / 2 - 4; x <= kW / 2 + 4; ++x) {
        const uint8_t* p = At(x, y);
        if (p[0] > 150 && p[2] < 100) ++nOrange;
      }
    EXPECT_GT(nOrange, 0);
    CompareWithReference(host, pixels);
  }
  std::fclose(pSink);
}

// The road of a click: the framework's input dispatch picks through the primary
// viewer and offers the press to the sensor on the object under the pointer.
TEST_F(CZPlayerPictureTest, APressOverTheBoxReachesItsSensor) {
  std::FILE* pSink = std::tmpfile();
  ASSERT_NE(pSink, nullptr);
  {
    CZPlayerHost host(pSink);
    host.SetViewSize(kW, kH);
    Load(host);
    CZFramework* pFramework = host.GetFramework();
    ASSERT_NE(pFramework, nullptr);
    CZWorld* pWorld = pFramework->GetUniverse()->GetWorld(0);
    CZObject* pBox = nullptr;
    for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i)
      if (!std::strcmp(pWorld->GetObjects().GetAt(i)->GetName().GetText(), "Box"))
        pBox = pWorld->GetObjects().GetAt(i);
    ASSERT_NE(pBox, nullptr);
    ZEventLog log;
    CZRecMouseSensor* pSensor = new CZRecMouseSensor(&log, "box");
    pSensor->m_pWatched = pBox;
    pBox->AddSensor(pSensor);
    pFramework->AddSensor(pSensor, 0);
    host.Tick(1.0f / 30.0f);
    const int32_t rect[4] = {0, 0, kW, kH};
    struct SCase {
      int32_t m_nX, m_nY;
      ZEventLog m_Expected;
    } cases[] = {{2, 2, {}}, {kW / 2, kH / 2, {"box:press0", "box:release0"}}};
    for (const SCase& c : cases) {
      log.clear();
      pFramework->GetCursorState()->SetPosition(c.m_nX, c.m_nY, rect);
      pFramework->GetEventMgr()->OnButton(0, true, false);
      pFramework->GetEventMgr()->OnButton(0, false, false);
      EXPECT_EQ(log, c.m_Expected) << c.m_nX << ", " << c.m_nY;
    }
    pBox->RemoveSensor(pSensor);
  }
  std::fclose(pSink);
}

// The input example of the player's library (ZBuildInputExampleStream).
std::vector<uint8_t> WriteInputWorld() {
  std::vector<uint8_t> bytes;
  if (ZBuildInputExampleStream(&bytes) < 0) bytes.clear();
  return bytes;
}

// The player's input options on the written stream: the box is there until the
// input's time and gone a few frames after a click on it or the "B" key, and
// stays for a click beside it or another key.
TEST_F(CZPlayerPictureTest, AClickOnTheBoxOrItsKeyStartsTheAnimationThePictureShows) {
  const std::vector<uint8_t> bytes = WriteInputWorld();
  ASSERT_FALSE(bytes.empty());
  struct SCase {
    const char* m_szClick;
    const char* m_szKey;
    bool m_bMoved;
  } const cases[] = {{"40,30@0.1", nullptr, true},
                     {"2,2@0.1", nullptr, false},
                     {nullptr, "b@0.1", true},
                     {nullptr, "C@0.1", false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_szClick ? c.m_szClick : c.m_szKey);
    const bool bClick = c.m_szClick != nullptr;
    std::FILE* pSink = std::tmpfile();
    ASSERT_NE(pSink, nullptr);
    {
      CZPlayerHost host(pSink);
      host.SetViewSize(kW, kH);
      Load(host, bytes);
      ASSERT_NE(host.GetViewer(), nullptr);
      CZPlayerInput input(1.0 / 30.0);
      ASSERT_TRUE(bClick ? input.AddClick(c.m_szClick) : input.AddKey(c.m_szKey));
      auto CentreIsRed = [&]() {
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_EQ(host.ReadPicture(&pixels, &w, &h), "");
        if (pixels.empty()) return false;
        const uint8_t* p = &pixels[(static_cast<size_t>(kH / 2) * kW + kW / 2) * 4];
        return p[0] > 250 && p[1] < 5 && p[2] < 5;
      };
      for (int n = 0; n < 18; ++n) {
        if (n == 3) {
          EXPECT_TRUE(CentreIsRed()) << "before the input";
        }
        input.Send(host.GetFramework(), kW, kH, n / 30.0);
        host.Tick(1.0f / 30.0f);
      }
      EXPECT_EQ(input.GetPendingCount(), 0u);
      EXPECT_EQ(CentreIsRed(), !c.m_bMoved);
    }
    std::fclose(pSink);
  }
}

// While a stream loads the view shows "Loading ... 50.0 %" near its bottom in a
// grey against the background; the overlay goes when the load ends.
TEST_F(CZPlayerPictureTest, TheLoadingOverlayShowsWhileTheStreamLoads) {
  CZFontconfigLookup fonts;
  if (!fonts.IsReady()) GTEST_SKIP() << "no font lookup here";
  IZFontLookup* pOldFonts = ZSetFontLookup(&fonts);
  std::FILE* pSink = std::tmpfile();
  ASSERT_NE(pSink, nullptr);
  {
    CZPlayerHost host(pSink);
    host.SetViewSize(kW, kH);
    Load(host, WriteInputWorld());
    ASSERT_NE(host.GetViewer(), nullptr);
    auto GreyPixels = [&]() {
      std::vector<uint8_t> pixels;
      int32_t w = 0, h = 0;
      EXPECT_EQ(host.ReadPicture(&pixels, &w, &h), "");
      int n = 0;
      for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        n += pixels[i] > 60 && std::abs(pixels[i] - pixels[i + 1]) < 20 && pixels[i + 2] > 60 &&
             pixels[i + 1] > 60;
      return n;
    };
    EXPECT_EQ(GreyPixels(), 0);
    ZShowLoadProgress(host.GetViewer(), 0.5f, false);
    EXPECT_GT(GreyPixels(), 20);
    ZShowLoadProgress(host.GetViewer(), 1.0f, false);
    EXPECT_EQ(GreyPixels(), 0);
  }
  std::fclose(pSink);
  ZSetFontLookup(pOldFonts);
}

// A stream whose orthographic camera is in the ray-traced mode: a matte box
// facing the camera under a sun behind the camera, one sample a pixel, tone
// mode 0, no photons. Head on, N.L = 1 and the half vector is the normal, so
// the middle of the front face shows C x Lc; tone mode 0 shows a fortieth of it through
// the display gamma of 2.2.
int BuildRayTracedStream(std::vector<uint8_t>* pBytes, const float colour[3], const float sun[3],
                         const float background[3]) {
  pBytes->clear();
  CZFramework f(false, false);
  f.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // One sample a pixel, no photons, no antialiasing, no passes.
  for (const auto& param :
       {std::pair<int32_t, int32_t>{30003108, 1}, {30003401, 0}, {30003201, 0}, {30003301, 0}}) {
    switch (pWorld->GetParamType(param.first)) {
      case 1:
        pWorld->SetParamBool(param.first, param.second != 0);
        break;
      case 2:
        pWorld->SetParamFloat(param.first, 0, static_cast<float>(param.second));
        break;
      default:
        pWorld->SetParamLong(param.first, 0, param.second);
        break;
    }
  }
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
  f.AddProperty(pCameraState, 0);
  pCamera->InitWithState(pCameraState, true);
  pCamera->SetOrthographic(true);
  pCamera->SetViewSize(6.0f);
  pCamera->SetRenderMode(kZRenderModeRayTraced);
  pCamera->SetBackgroundRGB(background[0], background[1], background[2]);
  f.AddObject(pCamera, 0);
  pWorld->AddMember(pCamera);
  CZDirectionalLight* pSun = static_cast<CZDirectionalLight*>(f.CreateObject(kZClassDirectionalLight));
  CZFullKS* pSunState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pSunState->SetPosition(CZVector3(0.0f, 0.0f, 5.0f));
  f.AddProperty(pSunState, 0);
  pSun->SetKinematicState(pSunState);
  const float sunRGBA[4] = {sun[0], sun[1], sun[2], 1.0f};
  pSun->SetColor(1, sunRGBA);
  f.AddObject(pSun, 0);
  pWorld->AddMember(pSun);
  CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
  pMaterial->SetParamColor(kZParamMatColor, 0, CZColor(colour[0], colour[1], colour[2], 1.0f));
  pMaterial->SetParamFloat(kZParamMatRoughness, 0, 1.0f);
  pMaterial->SetParamLong(kZParamMatRTColorMode, 0, 2);
  f.AddProperty(pMaterial, 0);
  CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
  f.AddDataMap(pCube, 0);
  CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
  CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pBoxState->SetScaleXYZ(2.0f, 2.0f, 2.0f);
  f.AddProperty(pBoxState, 0);
  pBox->SetKinematicState(pBoxState);
  pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
  pBox->SetMaterial(pMaterial, false);
  f.AddObject(pBox, 0);
  pWorld->AddMember(pBox);
  CZFileSpec target;
  ZCreateTempFile(&target, "qvplay_rt_");
  int nResult = kZFail;
  if (target.IsValid()) {
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    nResult = writer.Publish(target, 1, true, 0, 0);
    writer.Reset();
    if (nResult >= 0) {
      std::ifstream in(target.GetPath(), std::ios::binary);
      pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    target.Delete();
  }
  f.Teardown();
  return nResult;
}

// The byte the display shows for a linear value: gamma 2.2, rounded.
int DisplayByte(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 1.0) return 255;
  return static_cast<int>(std::floor(255.0 * std::pow(x, 1.0 / 2.2) + 0.5));
}

// The player's picture of a stream in the ray-traced mode is the traced,
// shaded picture, on either context provider.
TEST_F(CZPlayerPictureTest, ARayTracedCameraShowsTheTracedShadedPicture) {
  const float colour[3] = {0.6f, 0.3f, 0.8f};
  const float sun[3] = {0.9f, 0.7f, 0.5f};
  const float background[3] = {0.2f, 0.4f, 0.1f};
  std::vector<uint8_t> bytes;
  ASSERT_GE(BuildRayTracedStream(&bytes, colour, sun, background), 0);
  ZStartRayTracerServices();
  for (const char* szProvider : {"EGL", "OSMesa"}) {
    SCOPED_TRACE(szProvider);
    std::unique_ptr<IZGLContextProvider> pProvider;
    if (!std::strcmp(szProvider, "EGL")) {
      auto pEGL = std::make_unique<CZEGLContextProvider>();
      if (pEGL->Init() != 7) continue;
      pProvider = std::move(pEGL);
    } else {
      pProvider = std::make_unique<CZOSMesaContextProvider>();
    }
    IZGLContextProvider* pOld = ZSetGLContextProvider(pProvider.get());
    std::FILE* pSink = std::tmpfile();
    ASSERT_NE(pSink, nullptr);
    {
      CZPlayerHost host(pSink);
      host.SetViewSize(kW, kH);
      Load(host, bytes);
      ASSERT_NE(host.GetViewer(), nullptr);
      bool bDone = false;
      for (int i = 0; i < 2000 && !bDone; ++i) {
        host.Tick(1.0f / 30.0f);
        IZRayTracer* pTracer = host.GetViewer()->GetRayTracer();
        bDone = pTracer && pTracer->GetStage() == -2;
      }
      ASSERT_TRUE(bDone) << "the picture was never traced to the end";
      host.Tick(1.0f / 30.0f);
      std::vector<uint8_t> pixels;
      int32_t w = 0, h = 0;
      ASSERT_EQ(host.ReadPicture(&pixels, &w, &h), "");
      ASSERT_EQ(w, kW);
      ASSERT_EQ(h, kH);
      auto At = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * kW + x) * 4]; };
      // The middle of the box's front face, where the mesh's smoothed
      // normals agree with the face's own.
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(At(kW / 2, kH / 2)[c], DisplayByte(colour[c] * sun[c] / 40.0), 2) << "channel " << c;
      for (const auto& at : {std::pair<int, int>{1, 1}, {kW - 2, kH - 2}, {kW / 2, 3}})
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(At(at.first, at.second)[c], DisplayByte(background[c]), 2)
              << at.first << "," << at.second << " channel " << c;
      // An orthographic view: the box is a third of the height wide, not a sliver.
      int nBox = 0;
      for (int x = 0; x < kW; ++x) nBox += At(x, kH / 2)[0] != At(1, 1)[0];
      EXPECT_NEAR(nBox, kH / 3, 3);
    }
    std::fclose(pSink);
    ZSetGLContextProvider(pOld);
  }
  ZStopRayTracerServices();
}

}  // namespace
