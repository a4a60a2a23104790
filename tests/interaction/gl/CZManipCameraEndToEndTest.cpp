// The road of an orbit: a world with a camera, a lit box in front of its
// target and a mouse sensor on the box whose left button drives a
// manipulate-camera action, written by the project's writer and loaded
// through the downloader; the 3D viewer on a window-less port picks the box
// under the pointer, the press starts the orbit, the drag turns the camera
// (and the box it shows moves with the pointer), the release ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CZBehavior.h"
#include "CZCamera.h"
#include "CZCameraTestFramework.h"
#include "CZEGLContextProvider.h"
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZFullKS.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZInteractionMgr.h"
#include "CZLight.h"
#include "CZManipCameraAction.h"
#include "CZMaterial.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZMouseSensor.h"
#include "CZOSMesaContextProvider.h"
#include "CZPosixTempFileService.h"
#include "CZRecordingWebBrowser.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerInteractionHost.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZCameraController.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "SZMacEvents.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 60;

// Starts user interactions and the clock when the stream says so, as the page's player does.
class CZStartingBrowser : public CZRecordingWebBrowser {
 public:
  using CZRecordingWebBrowser::CZRecordingWebBrowser;
  void StartUserInteractions() override {
    CZRecordingWebBrowser::StartUserInteractions();
    m_pFramework->GetInteractionMgr()->StartUserInteractions();
  }
  void StartClock() override {
    CZRecordingWebBrowser::StartClock();
    m_pFramework->ResumeWorld();
  }
};

class CZManipCameraEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    if (pEGL->Init() == 7)
      m_pProvider = std::move(pEGL);
    else
      m_pProvider = std::make_unique<CZOSMesaContextProvider>();
    m_pOldProvider = ZSetGLContextProvider(m_pProvider.get());
    ZStartViewerServices();
    std::random_device device;
    m_Dir = std::filesystem::temp_directory_path() / ("qvorbit_" + std::to_string(device()));
    std::filesystem::create_directory(m_Dir);
    m_pTempFiles.reset(new CZPosixTempFileService(m_Dir.c_str()));
    ZSetTempFileService(m_pTempFiles.get());
    ZRegisterPlayerClasses();
  }
  void TearDown() override {
    ZSetTempFileService(nullptr);
    std::filesystem::remove_all(m_Dir);
    ZStopViewerServices();
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }

  // Camera 10 in front of the origin (its target), perspective; an orange box
  // at z = 3 with a mouse sensor whose left button orbits the camera.
  std::vector<uint8_t> WriteWorld() {
    CZFramework f(false, false);
    f.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
    CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    f.AddProperty(pCameraState, 0);
    pCamera->InitWithState(pCameraState, true);
    pCamera->SetOrthographic(false);
    pCamera->SetFieldOfView(0.8f);
    pCamera->SetFocusDistance(10.0f);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    pCamera->SetBackgroundRGB(0.1f, 0.15f, 0.35f);
    f.AddObject(pCamera, 0);
    pWorld->AddMember(pCamera);
    CZPointLight* pLight = static_cast<CZPointLight*>(f.CreateObject(kZClassPointLight));
    CZFullKS* pLightState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pLightState->SetPosition(CZVector3(3.0f, 4.0f, 10.0f));
    f.AddProperty(pLightState, 0);
    pLight->SetKinematicState(pLightState);
    f.AddObject(pLight, 0);
    pWorld->AddMember(pLight);
    CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
    pMaterial->SetMainColor(CZColor(1.0f, 0.5f, 0.1f, 1.0f));
    f.AddProperty(pMaterial, 0);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    f.AddDataMap(pCube, 0);
    CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    pBox->SetName("Box");
    CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pBoxState->SetPosition(CZVector3(0.0f, 0.0f, 3.0f));
    f.AddProperty(pBoxState, 0);
    pBox->SetKinematicState(pBoxState);
    pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
    pBox->SetMaterial(pMaterial, false);
    f.AddObject(pBox, 0);
    pWorld->AddMember(pBox);

    CZBehavior* pBehavior = f.CreateBehavior();
    pBehavior->InitAsDefault(true);
    f.AddBehavior(pBehavior, 0);
    CZManipCameraAction* pOrbit = new CZManipCameraAction();
    pOrbit->SetUniverseMgr(&f);
    pOrbit->SetKind(kZManipCameraOrbit);
    f.AddAction(pOrbit, 0);
    pBehavior->AddActionTree(pOrbit);
    CZMouseSensor* pSensor = ZKindCast<CZMouseSensor>(f.CreateSensor(kZClassMouseSensor));
    EXPECT_NE(pSensor, nullptr);
    if (!pSensor) return {};
    for (const char* szName : {"Left", "Middle", "Right", "Over", "OnWheelForward", "OnWheelBackward"})
      pSensor->AddEventPort(szName);
    pSensor->SetWatchedObject(pBox, CZMouseSensor::kRoleObject);
    pBehavior->AddSensor(pSensor);
    f.AddSensor(pSensor, 0);
    EXPECT_NE(pSensor->BindAction(pOrbit, 0), nullptr);

    CZFileSpec target;
    ZCreateTempFile(&target, "orbit");
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    EXPECT_EQ(writer.Publish(target, 1, true, 0, 0), kZOk);
    writer.Reset();
    std::ifstream in(target.GetPath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    f.Teardown();
    return bytes;
  }

  // The player's viewer: a 3D viewer on a window-less port, primary, looking
  // through the world's camera, with the viewers' input host.
  bool AttachViewer(CZFramework& f) {
    CZViewerMgr* pMgr = CZViewerMgr::Of(&f);
    if (!pMgr) return false;
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(f.IsHostMode(), &f);
    pMgr->AddViewer(m_pViewer);
    if (m_pViewer->CreateWindowlessPort(nullptr, kW, kH, 0) != 7) return false;
    pMgr->SetPrimaryViewer(m_pViewer);
    f.GetScheduler()->AddViewer(m_pViewer);
    m_pHost.reset(new CZViewerInteractionHost(&f));
    f.GetInteractionMgr()->SetHost(m_pHost.get());
    pMgr->AttachFirstCamera(m_pViewer);
    return m_pViewer->GetCamera() != nullptr;
  }
  void DetachViewer(CZFramework& f) {
    if (!m_pViewer) return;
    f.GetInteractionMgr()->SetHost(nullptr);
    f.GetScheduler()->RemoveViewer(m_pViewer);
    m_pViewer->ReleasePort();
    f.GetViewerMgr()->RemoveViewer(m_pViewer);
    m_pViewer->DetachOwner();
    delete m_pViewer;
    m_pViewer = nullptr;
  }
  // A pointer event as the plug-in layer hands it to the event entry.
  bool Mouse(CZFramework& f, uint32_t nType, int32_t nX, int32_t nY) {
    SZMacCocoaEvent event = {};
    event.m_nType = nType;
    event.m_Mouse.m_fPluginX = nX;
    event.m_Mouse.m_fPluginY = nY;
    event.m_Mouse.m_nClickCount = 1;
    return f.GetEventMgr()->OnCocoaEvent(event);
  }
  void Tick(CZFramework& f) { f.GetScheduler()->OnTimer(1.0f / 30.0f, true); }

  // The mean x of the box's orange pixels in the frame drawn now (-1: none).
  float BoxCentreX(CZFramework& f) {
    if (m_pViewer->Draw(f.IsHostMode(), false, false) < 0) return -1.0f;
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4u, 0);
    SZGLHostSurface surface;
    surface.m_pPixels = pixels.data();
    surface.m_nWidth = kW;
    surface.m_nHeight = kH;
    surface.m_nRowBytes = 4 * kW;
    SZWindowRect all = {0, 0, static_cast<int16_t>(kH), static_cast<int16_t>(kW)};
    m_pViewer->PaintWindowless(&surface, all);
    double dSum = 0.0;
    int nCount = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
        if (p[0] > 120 && p[0] > p[2] + 60) {
          dSum += x;
          ++nCount;
        }
      }
    return nCount > 0 ? static_cast<float>(dSum / nCount) : -1.0f;
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  std::filesystem::path m_Dir;
  std::unique_ptr<CZPosixTempFileService> m_pTempFiles;
  CZViewer3D* m_pViewer = nullptr;  // owned
  std::unique_ptr<CZViewerInteractionHost> m_pHost;
};

TEST_F(CZManipCameraEndToEndTest, APressDragAndReleaseOnTheBoxOrbitsTheCamera) {
  const std::vector<uint8_t> bytes = WriteWorld();
  ASSERT_FALSE(bytes.empty());
  CZCameraTestFramework f;
  f.Init(nullptr, 0, nullptr);
  CZStartingBrowser browser(&f);
  CZMemoryDownloaderZWS downloader;
  browser.m_pDownloader = &downloader;
  downloader.Init(&browser, nullptr);
  uint32_t nConsumed = 0;
  ASSERT_EQ(downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed), kZOk);
  ASSERT_EQ(downloader.GetStatus(), CZDownloaderZWS::kStatusCompleted);
  downloader.Close();
  CZWorld* pWorld = f.GetUniverse()->GetWorld(0);
  ASSERT_NE(pWorld, nullptr);
  ASSERT_EQ(pWorld->GetActions().GetCount(), 1);
  CZManipCameraAction* pOrbit = ZKindCast<CZManipCameraAction>(pWorld->GetActions().GetAt(0));
  ASSERT_NE(pOrbit, nullptr);
  EXPECT_EQ(pOrbit->GetKind(), kZManipCameraOrbit);
  EXPECT_EQ(pOrbit->GetParamLong(kZParamManipCamOrbitMode, 0), 12);
  ASSERT_TRUE(AttachViewer(f));
  CZCamera* pCamera = m_pViewer->GetCamera();
  ASSERT_EQ(f.GetPrimaryCamera(), pCamera);
  CZFullKS* pState = ZKindCast<CZFullKS>(pCamera->GetKinematicState());
  ASSERT_NE(pState, nullptr);
  Tick(f);
  const float fBoxBefore = BoxCentreX(f);
  ASSERT_GT(fBoxBefore, 0.0f) << "the box is not in the picture";
  EXPECT_NEAR(fBoxBefore, (kW - 1) / 2.0f, 2.0f);

  // A press beside the box picks nothing and starts nothing.
  EXPECT_FALSE(Mouse(f, kZCocoaMouseDown, 2, 2));
  EXPECT_FALSE(pOrbit->IsRunning());
  Mouse(f, kZCocoaMouseUp, 2, 2);

  // The press on the box starts the orbit; the drag to the right turns the
  // camera about world Y round its target, and the box follows the pointer.
  EXPECT_TRUE(Mouse(f, kZCocoaMouseDown, kW / 2, kH / 2));
  ASSERT_TRUE(pOrbit->IsRunning());
  ASSERT_NE(pOrbit->GetController(), nullptr);
  EXPECT_EQ(pOrbit->GetController()->GetClassID(), kZClassOrbitCamera);
  for (int32_t nX = kW / 2 + 2; nX <= kW / 2 + 16; nX += 2) {
    Mouse(f, kZCocoaMouseDragged, nX, kH / 2);
    Tick(f);
  }
  const CZVector3 moved = pState->GetPosition();
  EXPECT_LT(moved[0], -0.5f);
  EXPECT_NEAR(moved[1], 0.0f, 1e-4f);
  EXPECT_NEAR(moved.Length(), 10.0f, 1e-3f);
  CZVector3 target;
  pCamera->GetTargetPoint(target);
  EXPECT_TRUE(target.IsNearlyZero(1e-3f));
  const float fBoxAfter = BoxCentreX(f);
  EXPECT_GT(fBoxAfter, fBoxBefore + 1.0f);

  // The release ends it: the camera stays where the drag took it, with no
  // controller and no mixer left on it.
  Mouse(f, kZCocoaMouseUp, kW / 2 + 16, kH / 2);
  EXPECT_FALSE(pOrbit->IsRunning());
  Mouse(f, kZCocoaMouseMoved, 5, 5);
  Tick(f);
  EXPECT_TRUE(pState->GetPosition() == moved);
  for (int i = 0; i < pWorld->GetProcessors().GetCount(); ++i) {
    CZProcessor* p = pWorld->GetProcessors().GetAt(i);
    EXPECT_FALSE(p->IsKindOf(kZClassOrbitCamera) || p->IsKindOf(kZClassPoseMixer)) << p->GetClassID();
  }
  EXPECT_EQ(f.m_nMixersMade, 1);

  DetachViewer(f);
  f.Teardown();
}

}  // namespace
