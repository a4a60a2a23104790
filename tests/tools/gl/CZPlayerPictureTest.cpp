// The built-in example as the player draws it: loaded through the downloader,
// ticked, drawn by the 3D viewer into a window-less port and read back.
#include <gtest/gtest.h>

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
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZFontconfigLookup.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGraphPort_OGL.h"
#include "CZKeyboardSensor.h"
#include "CZKeyedAnimMap_Float.h"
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
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZInteractionTestDoubles.h"
#include "ZPngEncode.h"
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

}  // namespace
