// Generated images on a real GL context: the options size the picture, the
// offscreen viewer renders supersampled pictures that are scaled back, the
// pictures show the scene, and the page gets them as Base64 JPEG text or as a
// kept block; nothing the offscreen render made stays in the world.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZEGLContextProvider.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZImageBuffer.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZOSMesaContextProvider.h"
#include "CZShape.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "IZGLContextProvider.h"
#include "IZRayTracer.h"
#include "ZPictureDecode.h"
#include "ZPixelFormat.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRayTracerServices.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {

// Builds one small scene, a blue box on black, and asks the web integration manager for pictures
// of it in several ways. GenerateImage fills a CZImageBuffer whose rows the tests read directly,
// while the ZGetImage variables go through Get and come back as text or as a block held by the
// manager, which DecodeBase64 and DecodeJpeg turn into an SZPicture. The fixture must bring up
// platform, GL provider, services, framework, world and viewer in that order, and TearDown undoes
// them in reverse because the later ones use the earlier ones. A result of 7 is success and -1 a
// refused request.
constexpr int32_t kW = 80;
constexpr int32_t kH = 60;

// Standard Base64 with "=" padding; line breaks are skipped, anything else fails.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>* pOut) {
  // The position of a character in this string is its 6-bit value, so the order must not change.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  pOut->clear();
  uint32_t nBits = 0;
  // Counts the bits in nBits not yet written out. It is 0, 2, 4 or 6 between characters, so at
  // most 12 bits matter at once, and older ones may fall off the top of the unsigned word
  // harmlessly.
  int nHave = 0;
  size_t nPadding = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++nPadding;
      continue;
    }
    const size_t n = kAlphabet.find(c);
    // Padding may only end the text: a letter after "=" fails, though line breaks are still
    // skipped there.
    if (n == std::string::npos || nPadding > 0) return false;
    nBits = (nBits << 6) | static_cast<uint32_t>(n);
    nHave += 6;
    // A byte is complete once 8 bits are waiting. For "/9j/" the values are 63, 61, 35 and 63: the
    // second character brings 12 bits and yields 0xFF with 4 left, the third yields 0xD8 with 2
    // left, the fourth yields 0xFF with none left.
    if (nHave >= 8) {
      nHave -= 8;
      pOut->push_back(static_cast<uint8_t>((nBits >> nHave) & 0xFF));
    }
  }
  return nPadding <= 2;
}

// A decoded picture as tightly packed RGB, three bytes a pixel with no padding between rows. At
// does no range check, so x and y must lie inside the picture; in a 64 wide picture At(32, 24) is
// byte (24 * 64 + 32) * 3 = 4704.
struct SZPicture {
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  std::vector<uint8_t> m_RGB;  // top row first
  const uint8_t* At(int x, int y) const {
    return &m_RGB[(static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x)) * 3];
  }
};

// Through the project's picture decoder: rows come bottom row first.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, SZPicture* pOut) {
  // The decoder allocates this array and the caller frees it, with delete[], once the pixels are
  // copied.
  uint8_t* pPixels = nullptr;
  uint32_t nFormat = 0;
  float fMin = 0.0f, fMax = 0.0f;
  if (ZDecodePicture(bytes.data(), static_cast<int32_t>(bytes.size()), &pPixels, &pOut->m_nWidth,
                     &pOut->m_nHeight, &nFormat, &fMin, &fMax) != 7)
    return false;
  // A format other than plain RGB is read as four bytes a pixel, of which the copy below takes the
  // first three.
  const int nChannels = nFormat == kZPixelRGB ? 3 : 4;
  pOut->m_RGB.resize(static_cast<size_t>(pOut->m_nWidth) * static_cast<size_t>(pOut->m_nHeight) * 3);
  // Turns the rows over while copying: in a picture 48 high, output row 0 comes from decoded row
  // 47.
  for (int y = 0; y < pOut->m_nHeight; ++y)
    for (int x = 0; x < pOut->m_nWidth; ++x)
      for (int c = 0; c < 3; ++c)
        pOut->m_RGB[(static_cast<size_t>(y) * pOut->m_nWidth + x) * 3 + c] =
            pPixels[(static_cast<size_t>(pOut->m_nHeight - 1 - y) * pOut->m_nWidth + x) * nChannels + c];
  delete[] pPixels;
  return true;
}

// Asks for a clear lead of blue over red and green instead of an exact colour, since lighting,
// scaling and JPEG loss all shift the values. The unshaded box colour, about 26, 77, 255, passes
// with room to spare.
bool IsBlue(const uint8_t* p) {
  return p[2] > 90 && p[2] > p[0] + 40 && p[2] > p[1] + 20;
}
// Leaves a margin above zero so that JPEG loss in the dark background doesn't fail the check.
bool IsBlack(const uint8_t* p) {
  return p[0] < 30 && p[1] < 30 && p[2] < 30;
}

// Keeps everything a generated image depends on alive for one test. The raw old-platform and
// old-provider pointers are only remembered so that TearDown can put them back; m_pProvider itself
// is destroyed with the fixture, after it has been taken out of use.
class CZWebIntegrationMgrImagesGLTest : public testing::Test {
 protected:
  void SetUp() override {
    // Installed before the framework exists and restored last, so the framework runs its whole
    // life on the test platform.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    // EGL is preferred; where it can't start, the OSMesa provider draws in software instead.
    if (pEGL->Init() == 7)
      m_pProvider = std::move(pEGL);
    else
      m_pProvider = std::make_unique<CZOSMesaContextProvider>();
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    ZStartWebServices();
    ZStartRayTracerServices();
    // BuildWorld creates its entities by class id, so the classes are registered before it runs.
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pWeb = dynamic_cast<CZWebIntegrationMgr*>(m_pFramework->GetWebIntegrationMgr());
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. By this
    // point the framework exists, which TearDown relies on.
    ASSERT_NE(m_pWeb, nullptr);
    BuildWorld(*m_pFramework);
    ASSERT_TRUE(AttachViewer(*m_pFramework));
  }
  void TearDown() override {
    // The viewer goes first, while the framework it is registered with and the GL provider behind
    // its port are both still there.
    DetachViewer(*m_pFramework);
    m_pFramework->Teardown();
    m_pFramework.reset();
    ZStopRayTracerServices();
    ZStopWebServices();
    ZStopViewerServices();
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // A camera 10 in front of the origin over black, a light and a blue box at the origin.
  void BuildWorld(CZFramework& f) {
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    m_pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
    m_pCamera->SetName("Front");
    CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    f.AddProperty(pCameraState, 0);
    m_pCamera->InitWithState(pCameraState, true);
    m_pCamera->SetOrthographic(false);
    m_pCamera->SetFieldOfView(0.8f);
    m_pCamera->SetFocusDistance(10.0f);
    // The starting mode; the ray tracing tests change it on this same camera before they ask for a
    // picture.
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pCamera->SetBackgroundRGB(0.0f, 0.0f, 0.0f);
    f.AddObject(m_pCamera, 0);
    pWorld->AddMember(m_pCamera);
    CZObject* pLight = f.CreateObject(kZClassPointLight);
    CZFullKS* pLightState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    // On the camera's side of the box, so that the face the pictures show is lit.
    pLightState->SetPosition(CZVector3(3.0f, 4.0f, 10.0f));
    f.AddProperty(pLightState, 0);
    pLight->SetKinematicState(pLightState);
    f.AddObject(pLight, 0);
    pWorld->AddMember(pLight);
    CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
    pMaterial->SetMainColor(CZColor(0.1f, 0.3f, 1.0f, 1.0f));
    pMaterial->SetParamLong(kZParamMatRTColorMode, 0, 2);
    f.AddProperty(pMaterial, 0);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    f.AddDataMap(pCube, 0);
    static_cast<CZGeometry*>(pCube)->RegenerateAfterLoad();
    CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pBoxState->SetScaleXYZ(3.0f, 3.0f, 3.0f);
    f.AddProperty(pBoxState, 0);
    pBox->SetKinematicState(pBoxState);
    pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
    pBox->SetMaterial(pMaterial, false);
    f.AddObject(pBox, 0);
    pWorld->AddMember(pBox);
  }
  // Gives the framework an on-screen viewer without a window, kW by kH, showing the Front camera.
  // Its size is what a request without a size gets.
  bool AttachViewer(CZFramework& f) {
    CZViewerMgr* pMgr = CZViewerMgr::Of(&f);
    if (!pMgr) return false;
    // Stored in the member before any step that can fail, so DetachViewer can still clean up after
    // an early return.
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(false, &f);
    pMgr->AddViewer(m_pViewer);
    if (m_pViewer->CreateWindowlessPort(nullptr, kW, kH, 0) != 7) return false;
    pMgr->SetPrimaryViewer(m_pViewer);
    f.GetScheduler()->AddViewer(m_pViewer);
    pMgr->SetViewerCamera(m_pViewer, m_pCamera);
    m_pViewer->Show();
    // Confirms that the manager really gave the viewer this camera, since SetViewerCamera's own
    // outcome isn't looked at.
    return m_pViewer->GetCamera() == m_pCamera;
  }
  void DetachViewer(CZFramework& f) {
    // Also reached when SetUp stopped before a viewer was made; then there is nothing to undo.
    if (!m_pViewer) return;
    // The manager and the scheduler must let go of the viewer before it is deleted, or they would
    // keep a dangling pointer.
    CZViewerMgr::Of(&f)->SetPrimaryViewer(nullptr);
    f.GetScheduler()->RemoveViewer(m_pViewer);
    m_pViewer->ReleasePort();
    f.GetViewerMgr()->RemoveViewer(m_pViewer);
    m_pViewer->DetachOwner();
    delete m_pViewer;
    m_pViewer = nullptr;
  }

  // Reads a page variable as a string. On failure the result code comes back in parentheses, such
  // as "(-1)", so that one comparison covers both outcomes; pResult tells them apart when the text
  // itself is wanted.
  std::string Get(const std::string& name, int* pResult = nullptr) {
    const char* szText = nullptr;
    int32_t nLength = 0;
    const int nResult = m_pWeb->GetVariable(name.c_str(), &szText, &nLength, m_pFramework.get());
    if (pResult) *pResult = nResult;
    // Copies by the reported length, so the string no longer depends on the manager's buffer when
    // the next call is made.
    return nResult == 7 ? std::string(szText, static_cast<size_t>(nLength))
                        : "(" + std::to_string(nResult) + ")";
  }
  CZWorld* World() const { return m_pFramework->GetUniverse()->GetCurrentWorld(); }
  CZViewer3D* Offscreen() const { return CZViewerMgr::Of(m_pFramework.get())->GetOffscreenViewer(); }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  std::unique_ptr<CZFramework> m_pFramework;
  CZWebIntegrationMgr* m_pWeb = nullptr;
  // Not owned by the fixture: BuildWorld hands it to the framework and the world.
  CZCamera* m_pCamera = nullptr;
  CZViewer3D* m_pViewer = nullptr;  // owned
};

// Options count only inside parentheses: the last case has none and gets the viewer's 80 by 60.
// Names match in either case and unknown ones are ignored. Sampling multiplies the drawn size and
// not the picture's, so 100 by 100 at 4 is drawn at 400 by 400. For 1000 by 2 at 100 the factor
// drops to 8, the largest whole one that keeps 1000 times it within 8192, giving 8000 by 16.
TEST_F(CZWebIntegrationMgrImagesGLTest, OptionsSizeThePictureAndTheOffscreenRender) {
  struct {
    const char* szOptions;
    int nResult;
    int32_t nWidth, nHeight;   // of the picture
    int32_t nDrawnW, nDrawnH;  // of the offscreen viewer after the render
  } const cases[] = {
      {"", 7, kW, kH, kW, kH},
      {"(640,480)", 7, 640, 480, 640, 480},
      {"(640,)", -1, 0, 0, 0, 0},
      {"(9000,10)", -1, 0, 0, 0, 0},
      {"(0,10)", -1, 0, 0, 0, 0},
      {"(Size=9000 10)", -1, 0, 0, 0, 0},
      {"(Size=100)", -1, 0, 0, 0, 0},
      {"(Size=100 100&Sampling=4)", 7, 100, 100, 400, 400},
      {"(size=60 40&sampling=2&offscreenrender=Yes&Other=1)", 7, 60, 40, 120, 80},
      // The supersampled picture stays within 8192 on each side.
      {"(Size=1000 2&Sampling=100)", 7, 1000, 2, 8000, 16},
      {"(Sampling=0)", -1, 0, 0, 0, 0},
      {"(OffscreenRender=maybe)", -1, 0, 0, 0, 0},
      {"(Camera=Nobody)", -1, 0, 0, 0, 0},
      {"(Camera=Front&Size=30 20)", 7, 30, 20, 30, 20},
      {"Size=30 20", 7, kW, kH, kW, kH},
  };
  // Taken before the first render, so that anything a picture leaves in the world shows as a
  // higher count, even several cases later.
  const int nObjects = World()->GetObjects().GetCount();
  const int nProperties = World()->GetProperties().GetCount();
  for (const auto& c : cases) {
    CZImageBuffer image;
    // Shrinks the viewer first, so a size left over from the case before can't pass for the one
    // this render set.
    Offscreen()->Resize(1, 1);
    EXPECT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), c.szOptions, &image, false), c.nResult)
        << c.szOptions;
    // A refused request has no picture to check; the zero sizes in its row are only fillers.
    if (c.nResult != 7) continue;
    EXPECT_EQ(image.GetWidth(), c.nWidth) << c.szOptions;
    EXPECT_EQ(image.GetHeight(), c.nHeight) << c.szOptions;
    int32_t w = 0, h = 0;
    Offscreen()->GetSize(w, h);
    EXPECT_EQ(w, c.nDrawnW) << c.szOptions;
    EXPECT_EQ(h, c.nDrawnH) << c.szOptions;
    // The picture's camera and its state went with the render.
    EXPECT_EQ(Offscreen()->GetCamera(), nullptr) << c.szOptions;
    EXPECT_EQ(World()->GetObjects().GetCount(), nObjects) << c.szOptions;
    EXPECT_EQ(World()->GetProperties().GetCount(), nProperties) << c.szOptions;
  }
  // Printing needs the measurement viewer.
  CZImageBuffer image;
  EXPECT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), "", &image, true), -1);
}

TEST_F(CZWebIntegrationMgrImagesGLTest, BothViewersPictureTheScene) {
  // The first two requests use the offscreen viewer, which is the default, and the last two turn
  // it off, once with "no" and once with "0". All must show the same scene.
  for (const char* szOptions : {"(Size=64 48)", "(Size=64 48&Sampling=3)", "(OffscreenRender=no)",
                                "(Size=40 30&OffscreenRender=0)"}) {
    CZImageBuffer image;
    ASSERT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), szOptions, &image, false), 7) << szOptions;
    ASSERT_EQ(image.GetFormat(), kZPixelRGB);
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    const uint8_t* pRows = image.GetPixels();
    // Rows are stepped by this length and not by width times three, as a row may be longer than
    // its pixels.
    const int32_t nRow = image.GetRowBytes();
    EXPECT_TRUE(IsBlue(pRows + (h / 2) * nRow + (w / 2) * 3)) << szOptions;
    // Two opposite corners are checked, one pixel in from the edges, which holds whichever way up
    // the rows are.
    EXPECT_TRUE(IsBlack(pRows + 1 * nRow + 1 * 3)) << szOptions;
    EXPECT_TRUE(IsBlack(pRows + (h - 2) * nRow + (w - 2) * 3)) << szOptions;
  }
}

// A ray-traced picture through the offscreen viewer leaves no ray tracer
// behind, and the next picture is traced again from nothing, alike.
TEST_F(CZWebIntegrationMgrImagesGLTest, ARayTracedOffscreenPictureDropsItsRayTracer) {
  m_pCamera->SetRenderMode(kZRenderModeRayTraced);
  std::vector<uint8_t> first;
  // The second run repeats the request unchanged, so state left by the first would show as a
  // leftover tracer or camera, or as different bytes.
  for (int nRun = 0; nRun < 2; ++nRun) {
    CZImageBuffer image;
    ASSERT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), "(Size=64 48&OffscreenRender=Yes)", &image, false), 7)
        << nRun;
    EXPECT_EQ(CZViewerMgr::Of(m_pFramework.get())->GetRayTracer(Offscreen()), nullptr) << nRun;
    EXPECT_EQ(Offscreen()->GetCamera(), nullptr) << nRun;
    ASSERT_EQ(image.GetFormat(), kZPixelRGB);
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    const uint8_t* pRows = image.GetPixels();
    const int32_t nRow = image.GetRowBytes();
    EXPECT_TRUE(IsBlue(pRows + (h / 2) * nRow + (w / 2) * 3)) << nRun;
    EXPECT_TRUE(IsBlack(pRows + 1 * nRow + 1 * 3)) << nRun;
    std::vector<uint8_t> bytes;
    // Gathers only the w * 3 pixel bytes of each row, here 64 * 48 * 3 = 9216 in all, so that
    // bytes past a row's pixels can't make equal pictures differ.
    for (int32_t y = 0; y < h; ++y) bytes.insert(bytes.end(), pRows + y * nRow, pRows + y * nRow + w * 3);
    if (nRun == 0)
      first = bytes;
    else
      EXPECT_EQ(bytes, first);
  }
}

// A mode-6 camera's generated picture is the ray tracer's: the same camera
// traced to the end in the on-screen view gives the same bytes (its rows
// bottom first).
TEST_F(CZWebIntegrationMgrImagesGLTest, ARayTracedPictureIsTheRayTracersPicture) {
  m_pCamera->SetRenderMode(kZRenderModeRayTraced);
  CZImageBuffer image;
  // No size is given, so the picture gets the on-screen viewer's 80 by 60 and can be compared with
  // that viewer's own trace byte for byte.
  ASSERT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), "(OffscreenRender=Yes)", &image, false), 7);
  ASSERT_EQ(image.GetWidth(), kW);
  ASSERT_EQ(image.GetHeight(), kH);
  IZRayTracer* pTracer = nullptr;
  // Tracing advances a bit with each draw, and stage -2 marks its end. The tracer is asked for
  // again each time because there may be none before the first draw, and the limit makes a trace
  // that never ends fail instead of hang.
  for (int i = 0; i < 5000; ++i) {
    m_pViewer->Draw(false, false, false);
    pTracer = m_pViewer->GetRayTracer();
    if (pTracer && pTracer->GetStage() == -2) break;
  }
  ASSERT_TRUE(pTracer && pTracer->GetStage() == -2);
  CZImageBuffer* pTraced = pTracer->GetOutputImage();
  ASSERT_NE(pTraced, nullptr);
  ASSERT_EQ(pTraced->GetWidth(), kW);
  ASSERT_EQ(pTraced->GetHeight(), kH);
  int nDiffering = 0;
  for (int32_t y = 0; y < kH; ++y) {
    const uint8_t* pRow = image.GetPixels() + y * image.GetRowBytes();
    // The traced rows run the other way, so picture row 0 is compared with traced row 59.
    const uint8_t* pTracedRow = pTraced->GetPixels() + (kH - 1 - y) * pTraced->GetRowBytes();
    // Counts differing rows, not pixels; one wrong byte among a row's 240 is enough.
    nDiffering += std::memcmp(pRow, pTracedRow, static_cast<size_t>(kW) * 3) != 0;
  }
  EXPECT_EQ(nDiffering, 0);
  EXPECT_TRUE(IsBlue(image.GetPixels() + (kH / 2) * image.GetRowBytes() + (kW / 2) * 3));
}

TEST_F(CZWebIntegrationMgrImagesGLTest, ThePageGetsBase64JpegInLinesOf76) {
  // Holds the text of the round before. When the "Low" round compares, that is the "Highest" text,
  // so the order of the two qualities matters.
  std::string lowText;
  for (const char* szQuality : {"Highest", "Low"}) {
    m_pWeb->SetVariable("ZFunctionSetImageQuality", szQuality, m_pFramework.get());
    int nResult = 0;
    const std::string text = Get("ZGetImageStream_JPEG(Size=64 48)", &nResult);
    ASSERT_EQ(nResult, 7) << text;
    EXPECT_EQ(m_pWeb->GetLastResult(), 7);
    // Every line but the last is 76 characters, each followed by CR LF.
    size_t nAt = 0;
    // Walks the text line by line, with nAt at the start of the current line. The last line has no
    // break after it and may be shorter.
    while (true) {
      const size_t nBreak = text.find("\r\n", nAt);
      if (nBreak == std::string::npos) {
        EXPECT_LE(text.size() - nAt, 76u);
        break;
      }
      EXPECT_EQ(nBreak - nAt, 76u);
      nAt = nBreak + 2;
    }
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(DecodeBase64(text, &jpeg));
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG stream begins with the bytes FF D8.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    SZPicture picture;
    ASSERT_TRUE(DecodeJpeg(jpeg, &picture));
    EXPECT_EQ(picture.m_nWidth, 64);
    EXPECT_EQ(picture.m_nHeight, 48);
    EXPECT_TRUE(IsBlue(picture.At(32, 24)));
    EXPECT_TRUE(IsBlack(picture.At(2, 2)));
    if (std::string(szQuality) == "Low") {
      // Quality 75 takes fewer bytes than quality 100.
      EXPECT_LT(text.size(), lowText.size());
    }
    lowText = text;
  }
  // The parentheses come from Get, which saw the call fail. The next read succeeds and returns the
  // recorded result as plain text, so it has to follow directly, before another request replaces
  // that result.
  EXPECT_EQ(Get("ZGetImageStream_JPEG(640,)"), "(-1)");
  EXPECT_EQ(Get("ZLastError"), "-1");
}

// The returned text is a hexadecimal number that goes up with each successful call, then the
// block's size in bytes. The bytes themselves stay with the manager.
TEST_F(CZWebIntegrationMgrImagesGLTest, TheKeptBlockIsReplacedByEachCall) {
  int nResult = 0;
  const std::string first = Get("ZGetImageDataByRef_JPEG(Size=32 24)", &nResult);
  ASSERT_EQ(nResult, 7);
  const int32_t nFirstSize = m_pWeb->GetPageImageSize();
  EXPECT_EQ(first, "0x1 " + std::to_string(nFirstSize));
  // Copied at once, because the manager's block is valid only until the next successful call.
  std::vector<uint8_t> firstBytes(m_pWeb->GetPageImageData(), m_pWeb->GetPageImageData() + nFirstSize);
  SZPicture picture;
  ASSERT_TRUE(DecodeJpeg(firstBytes, &picture));
  EXPECT_EQ(picture.m_nWidth, 32);
  EXPECT_EQ(picture.m_nHeight, 24);
  // The second call frees the first block (the sanitizer build reports a leak otherwise).
  const std::string second = Get("ZGetImageDataByRef_JPEG(Size=48 36)", &nResult);
  ASSERT_EQ(nResult, 7);
  EXPECT_EQ(second, "0x2 " + std::to_string(m_pWeb->GetPageImageSize()));
  std::vector<uint8_t> secondBytes(m_pWeb->GetPageImageData(),
                                   m_pWeb->GetPageImageData() + m_pWeb->GetPageImageSize());
  ASSERT_TRUE(DecodeJpeg(secondBytes, &picture));
  EXPECT_EQ(picture.m_nWidth, 48);
  // A failed call keeps the block it had.
  EXPECT_EQ(Get("ZGetImageDataByRef_JPEG(Size=0 1)"), "(-1)");
  EXPECT_NE(m_pWeb->GetPageImageData(), nullptr);
}

TEST_F(CZWebIntegrationMgrImagesGLTest, ImageServerModeEvaluatesBeforeEachPicture) {
  ASSERT_EQ(m_pWeb->SetVariable("ZFunctionInitImageServerMode", "", m_pFramework.get()), 7);
  // Read after the mode is switched on, so the difference below counts only what the picture
  // itself caused: exactly one evaluation.
  const int32_t nFrame = m_pFramework->GetScheduler()->GetFrameCounter();
  CZImageBuffer image;
  ASSERT_EQ(m_pWeb->GenerateImage(m_pFramework.get(), "(Size=40 30)", &image, false), 7);
  EXPECT_EQ(m_pFramework->GetScheduler()->GetFrameCounter(), nFrame + 1);
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_TRUE(IsBlue(image.GetPixels() + 15 * image.GetRowBytes() + 20 * 3));
  ASSERT_EQ(m_pWeb->SetVariable("ZFunctionTermImageServerMode", "", m_pFramework.get()), 7);
}

}  // namespace
