// The road of a sticky drop: a world with a camera, a box that snaps by its
// centre, a sticky peg and a mouse sensor on the box whose left button drives a
// manipulate-object action with snapping on, written by the project's writer
// and loaded through the downloader; the press on the box (a fake pick) starts
// the drag, the pointer takes the box near the peg, the manipulator's drawing
// pass searches the snap, and the release drops the box onto the peg with a
// generated constraint that keeps it there when the peg moves.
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
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZFileSpec.h"
#include "CZFullKS.h"
#include "CZInteractionMgr.h"
#include "CZKSManipulator.h"
#include "CZMacroObjectInfo.h"
#include "CZManipObjectAction.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZMouseSensor.h"
#include "CZMouseState.h"
#include "CZPosixTempFileService.h"
#include "CZRecordingGraphPort.h"
#include "CZRecordingWebBrowser.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "CZWriterZWS_Base.h"
#include "IZConstraint.h"
#include "IZTempFileService.h"
#include "SZSnapEngine.h"
#include "SZSnapEntry.h"
#include "ZInteractionTestDoubles.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

constexpr int kLeftButton = 0;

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

class CZStickyDropEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ZRegisterStreamTestClasses();
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    std::random_device device;
    m_Dir = std::filesystem::temp_directory_path() / ("qvsticky_" + std::to_string(device()));
    std::filesystem::create_directory(m_Dir);
    m_pTempFiles.reset(new CZPosixTempFileService(m_Dir.c_str()));
    ZSetTempFileService(m_pTempFiles.get());
  }
  void TearDown() override {
    ZSetTempFileService(nullptr);
    std::filesystem::remove_all(m_Dir);
  }

  static CZShape* AddBox(CZFramework& f, CZWorld* pWorld, CZDataMap* pCube, const char* szName,
                         const CZVector3& position) {
    CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    pBox->SetName(szName);
    CZFullKS* pState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    pState->SetPosition(position);
    f.AddProperty(pState, 0);
    pBox->SetKinematicState(pState);
    pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
    pBox->SetFlag(kZObjFlagVisible, true);
    f.AddObject(pBox, 0);
    pBox->SetMacroObjectInfo(true);
    pWorld->AddMember(pBox);
    return pBox;
  }
  // A snap point at the object's centre, of the type "peg".
  static void AddCentre(CZObject* pObject, bool bTarget) {
    CZMacroObjectInfo* pInfo = ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
    ASSERT_NE(pInfo, nullptr);
    SZSnapEntry* e = pInfo->AddSnapEntry(bTarget);
    e->SetNature(kZSnapPointCustom);
    e->SetParamVct3(kZSnapSetPointPos, CZVector3());
    e->SetSnapTypes("peg");
    if (bTarget)
      e->SetParamBool(kZSnapSetSticky, true);
    else
      e->SetParamFloat(kZSnapSetSnapDist, 1.5f);
    pInfo->SetParamString(kZParamMOSnapTypes, 0, "peg");
  }

  // Camera 10 in front of the origin, perspective; the box "Mover" at the
  // origin, the box "Peg" 2 units to its right.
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
    f.AddObject(pCamera, 0);
    pWorld->AddMember(pCamera);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    f.AddDataMap(pCube, 0);
    CZShape* pMover = AddBox(f, pWorld, pCube, "Mover", CZVector3());
    CZShape* pPeg = AddBox(f, pWorld, pCube, "Peg", CZVector3(2.0f, 0.0f, 0.0f));
    AddCentre(pMover, false);
    AddCentre(pPeg, true);

    CZBehavior* pBehavior = f.CreateBehavior();
    pBehavior->InitAsDefault(true);
    f.AddBehavior(pBehavior, 0);
    CZManipObjectAction* pDrag = new CZManipObjectAction();
    pDrag->SetUniverseMgr(&f);
    f.AddAction(pDrag, 0);
    pDrag->SetObject(pMover);
    pDrag->SetManipulatedParam(kZManipChannelPosition);
    pDrag->SetParamBool(kZParamManipObjSnapping, true);
    pBehavior->AddActionTree(pDrag);
    CZMouseSensor* pSensor = ZKindCast<CZMouseSensor>(f.CreateSensor(kZClassMouseSensor));
    EXPECT_NE(pSensor, nullptr);
    if (!pSensor) return {};
    for (const char* szName : {"Left", "Middle", "Right", "Over", "OnWheelForward", "OnWheelBackward"})
      pSensor->AddEventPort(szName);
    pSensor->SetWatchedObject(pMover, CZMouseSensor::kRoleObject);
    pBehavior->AddSensor(pSensor);
    f.AddSensor(pSensor, 0);
    EXPECT_NE(pSensor->BindAction(pDrag, 0), nullptr);

    CZFileSpec target;
    ZCreateTempFile(&target, "sticky");
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    EXPECT_EQ(writer.Publish(target, 1, true, 0, 0), kZOk);
    writer.Reset();
    std::ifstream in(target.GetPath(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    f.Teardown();
    return bytes;
  }

  // The pointer, and the left button as the platform layer hands them to the event entry.
  static void Pointer(CZFramework& f, int32_t nX, int32_t nY) {
    f.GetCursorState()->SetPosition(nX, nY, nullptr);
  }
  static bool Button(CZFramework& f, bool bDown) {
    f.GetCursorState()->SetButtonDown(kLeftButton, bDown);
    return f.GetEventMgr()->OnButton(kLeftButton, bDown, false);
  }
  static void Tick(CZFramework& f) { f.GetScheduler()->OnTimer(1.0f / 30.0f, true); }
  static CZObject* Named(CZWorld* pWorld, const char* szName) {
    for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i) {
      CZObject* pObject = pWorld->GetObjects().GetAt(i);
      if (pObject && pObject->GetName() && std::string(pObject->GetName()) == szName) return pObject;
    }
    return nullptr;
  }

  std::filesystem::path m_Dir;
  std::unique_ptr<CZPosixTempFileService> m_pTempFiles;
};

}  // namespace

TEST_F(CZStickyDropEndToEndTest, TheReleaseNearTheLoadedPegDropsTheBoxOntoItAndItStaysThere) {
  std::vector<uint8_t> bytes = WriteWorld();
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
  CZObject* pMover = Named(pWorld, "Mover");
  CZObject* pPeg = Named(pWorld, "Peg");
  ASSERT_NE(pMover, nullptr);
  ASSERT_NE(pPeg, nullptr);
  ASSERT_EQ(pWorld->GetMacroObjects().GetCount(), 2);
  CZMacroObjectInfo* pPegInfo = ZKindCast<CZMacroObjectInfo>(pPeg->GetMacroObjectInfo());
  ASSERT_NE(pPegInfo, nullptr);
  ASSERT_EQ(pPegInfo->GetTargetCount(), 1);
  EXPECT_TRUE(pPegInfo->GetTargetAt(0)->IsSticky());
  CZCamera* pCamera = nullptr;
  for (int i = 0; i < pWorld->GetObjects().GetCount() && !pCamera; ++i)
    if (pWorld->GetObjects().GetAt(i)->IsCamera())
      pCamera = static_cast<CZCamera*>(pWorld->GetObjects().GetAt(i));
  ASSERT_NE(pCamera, nullptr);
  CZRecordingGraphPort port;
  f.GivePrimary(pCamera, &port, port.m_nWidth, port.m_nHeight);
  CZFakeInteractionHost host;
  host.m_pCamera = pCamera;
  f.GetInteractionMgr()->SetHost(&host);
  CZFullKS* pState = ZKindCast<CZFullKS>(pMover->GetKinematicState());
  ASSERT_NE(pState, nullptr);
  Tick(f);

  // The press on the box starts the drag; the pointer goes right until the box is within reach of the peg.
  host.m_pPicked = pMover;
  Pointer(f, 50, 50);
  EXPECT_TRUE(Button(f, true));
  CZKSManipulator* pManipulator = ZKindCast<CZKSManipulator>(f.FindProcessorByClass(kZClassKSManipulator));
  ASSERT_NE(pManipulator, nullptr);
  ASSERT_NE(pManipulator->GetSnapEngine(), nullptr);
  CZRecordingGraphPort gizmo;
  for (int32_t nX = 52; nX <= 64; nX += 2) {
    Pointer(f, nX, 50);
    Tick(f);
    // The viewer's manipulator pass.
    pManipulator->DrawGizmo(nullptr, &gizmo);
  }
  const CZVector3 dragged = pState->GetPosition();
  EXPECT_GT(dragged[0], 0.6f);
  EXPECT_LT(dragged[0], 1.9f);
  ASSERT_EQ(pManipulator->GetSnapEngine()->GetMatches().GetCount(), 1);

  // The release drops the box onto the peg and ends the drag.
  Button(f, false);
  EXPECT_EQ(f.FindProcessorByClass(kZClassKSManipulator), nullptr);
  Pointer(f, 10, 10);
  Tick(f);
  EXPECT_TRUE(pState->GetPosition().IsNearlyEqual(CZVector3(2.0f, 0.0f, 0.0f), 1e-3f))
      << pState->GetPosition()[0];
  int nGenerated = 0;
  for (int i = 0; i < pWorld->GetProcessors().GetCount(); ++i)
    if (IZConstraint* pCns = ZKindCast<IZConstraint>(pWorld->GetProcessors().GetAt(i)))
      nGenerated += pCns->IsGenerated() ? 1 : 0;
  EXPECT_EQ(nGenerated, 1);
  // Sticky: the box goes with the peg.
  ZKindCast<CZFullKS>(pPeg->GetKinematicState())->SetPosition(CZVector3(2.0f, 1.0f, 0.0f));
  Tick(f);
  EXPECT_TRUE(pState->GetPosition().IsNearlyEqual(CZVector3(2.0f, 1.0f, 0.0f), 1e-3f))
      << pState->GetPosition()[0] << " " << pState->GetPosition()[1];

  f.GetInteractionMgr()->SetHost(nullptr);
  f.Teardown();
}
