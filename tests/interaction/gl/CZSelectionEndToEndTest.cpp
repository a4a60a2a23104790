// The selection on a real window-less GL port: a press on a selectable box
// goes through the event entry, the interaction manager and the 3D viewer's
// picking to the selection sensor, which selects the box; a press on empty
// space starts a rubber band that the viewer's overlays draw in the band
// colour while it is dragged, and no longer after the release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "CZBehavior.h"
#include "CZCamera.h"
#include "CZCameraTestFramework.h"
#include "CZEGLContextProvider.h"
#include "CZEventMgr.h"
#include "CZFullKS.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZInteractionMgr.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZOSMesaContextProvider.h"
#include "CZSelectionInfo.h"
#include "CZSelectionSensor.h"
#include "CZShape.h"
#include "CZTestMacroObjectInfo.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerInteractionHost.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "SZMacEvents.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 60;

class CZSelectionEndToEndTest : public testing::Test {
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
    ZRegisterPlayerClasses();
    CZTestMacroObjectInfo::Register();
  }
  void TearDown() override {
    CZTestMacroObjectInfo::Unregister();
    ZStopViewerServices();
    ZSetGLContextProvider(m_pOldProvider);
    ZStopRenderServices();
  }

  // A camera 10 in front of the origin, a light and a blue selectable box at the origin.
  CZShape* BuildWorld(CZFramework& f) {
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    CZBehavior* pBehavior = f.CreateBehavior();
    pBehavior->InitAsDefault(true);
    f.AddBehavior(pBehavior, 0);
    CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
    CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
    f.AddProperty(pCameraState, 0);
    pCamera->InitWithState(pCameraState, true);
    pCamera->SetOrthographic(false);
    pCamera->SetFieldOfView(0.8f);
    pCamera->SetFocusDistance(10.0f);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    pCamera->SetBackgroundRGB(0.0f, 0.0f, 0.0f);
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
    pMaterial->SetMainColor(CZColor(0.1f, 0.3f, 1.0f, 1.0f));
    f.AddProperty(pMaterial, 0);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    f.AddDataMap(pCube, 0);
    // As a load ends: the generated cube holds what its parameters make.
    static_cast<CZGeometry*>(pCube)->RegenerateAfterLoad();
    CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    f.AddProperty(pBoxState, 0);
    pBox->SetKinematicState(pBoxState);
    pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
    pBox->SetMaterial(pMaterial, false);
    f.AddObject(pBox, 0);
    pWorld->AddMember(pBox);
    pBox->SetMacroObjectInfo(true);
    CZTestMacroObjectInfo* pInfo = CZTestMacroObjectInfo::Of(pBox);
    if (pInfo) {
      pInfo->m_nID = 0;
      pInfo->SetBit(kZMacroInfoSelectable, true);
    }
    f.AddDefaultInteraction();
    return pBox;
  }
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
  bool Mouse(CZFramework& f, uint32_t nType, int32_t nX, int32_t nY) {
    SZMacCocoaEvent event = {};
    event.m_nType = nType;
    event.m_Mouse.m_fPluginX = nX;
    event.m_Mouse.m_fPluginY = nY;
    event.m_Mouse.m_nClickCount = 1;
    return f.GetEventMgr()->OnCocoaEvent(event);
  }
  // The yellow pixels of the frame drawn now, as (x, y) from the top-left.
  std::vector<std::pair<int, int>> YellowPixels(CZFramework& f) {
    std::vector<std::pair<int, int>> out;
    if (m_pViewer->Draw(f.IsHostMode(), false, false) < 0) return out;
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4u, 0);
    SZGLHostSurface surface;
    surface.m_pPixels = pixels.data();
    surface.m_nWidth = kW;
    surface.m_nHeight = kH;
    surface.m_nRowBytes = 4 * kW;
    SZWindowRect all = {0, 0, static_cast<int16_t>(kH), static_cast<int16_t>(kW)};
    m_pViewer->PaintWindowless(&surface, all);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
        if (p[0] > 200 && p[1] > 200 && p[2] < 80) out.emplace_back(x, y);
      }
    return out;
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  IZGLContextProvider* m_pOldProvider = nullptr;
  CZViewer3D* m_pViewer = nullptr;  // owned
  std::unique_ptr<CZViewerInteractionHost> m_pHost;
};

TEST_F(CZSelectionEndToEndTest, APressSelectsTheBoxAndABandIsDrawnOnlyWhileDragged) {
  CZCameraTestFramework f;
  f.Init(nullptr, 0, nullptr);
  CZShape* pBox = BuildWorld(f);
  CZSelectionInfo* pSelection = ZKindCast<CZSelectionInfo>(f.GetSelectionInfo());
  CZSelectionSensor* pSensor = ZKindCast<CZSelectionSensor>(f.GetInteractionMgr()->GetSelectionSensor());
  ASSERT_NE(pSelection, nullptr);
  ASSERT_NE(pSensor, nullptr);
  pSensor->SetParamBool(kZParamSensorEnabled, true);
  f.GetInteractionMgr()->StartUserInteractions();
  ASSERT_TRUE(AttachViewer(f));
  EXPECT_TRUE(YellowPixels(f).empty());

  // The press on the box, through the real dispatch and picking.
  EXPECT_TRUE(Mouse(f, kZCocoaMouseDown, kW / 2, kH / 2));
  EXPECT_TRUE(pSelection->Contains(pBox));
  EXPECT_FALSE(pSensor->IsDragging());
  Mouse(f, kZCocoaMouseUp, kW / 2, kH / 2);

  // A press on empty space clears and starts the band; the drag shows it.
  EXPECT_TRUE(Mouse(f, kZCocoaMouseDown, 5, 5));
  EXPECT_FALSE(pSelection->Contains(pBox));
  ASSERT_TRUE(pSensor->IsDragging());
  Mouse(f, kZCocoaMouseDragged, 30, 20);
  const std::vector<std::pair<int, int>> band = YellowPixels(f);
  ASSERT_FALSE(band.empty()) << "no band in the picture";
  // Every band pixel lies on the rectangle's outline between the press and the pointer.
  for (const auto& p : band) {
    const bool bOnVertical =
        (std::abs(p.first - 5) <= 1 || std::abs(p.first - 30) <= 1) && p.second >= 4 && p.second <= 21;
    const bool bOnHorizontal =
        (std::abs(p.second - 5) <= 1 || std::abs(p.second - 20) <= 1) && p.first >= 4 && p.first <= 31;
    EXPECT_TRUE(bOnVertical || bOnHorizontal) << p.first << "," << p.second;
  }
  // The release over the box selects it through the band, and the band is gone.
  Mouse(f, kZCocoaMouseDragged, kW - 5, kH - 5);
  Mouse(f, kZCocoaMouseUp, kW - 5, kH - 5);
  EXPECT_FALSE(pSensor->IsDragging());
  EXPECT_TRUE(pSelection->Contains(pBox));
  EXPECT_TRUE(YellowPixels(f).empty());

  DetachViewer(f);
  f.Teardown();
}

}  // namespace
