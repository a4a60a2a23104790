// The viewer manager inside a real framework, over recording ports: viewers and
// the primary one, cameras handed on when one goes, the registries, the
// world's settings block, shared texture buffers, deferred deletions and the
// shader per shape and linked camera with its change flags.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CZ3DCursor.h"
#include "CZCamera.h"
#include "CZCircleCurve.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeasurementViewer.h"
#include "CZMeshCube.h"
#include "CZMovie.h"
#include "CZOStream.h"
#include "CZOffscreenViewer.h"
#include "CZRecordingGraphPort.h"
#include "CZShader.h"
#include "CZShape.h"
#include "CZTextureBuffer.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZViewerMgrServiceFactory.h"
#include "CZWorld.h"
#include "IZPickerFactory.h"
#include "IZRayTracer.h"
#include "ZMediaTestDoubles.h"
#include "ZPixelFormat.h"
#include "ZPngEncode.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRenderServices.h"

namespace {

// Compares whole strings, so "DeleteTexture 5" matches neither "DeleteTextureSw 5" nor
// "DeleteTexture 55". A test has to spell out the call exactly as the port records it. A call that
// was not recorded gives 0, which several tests use to show that nothing has happened yet.
int Count(const CZRecordingGraphPort& port, const std::string& call) {
  int n = 0;
  for (const std::string& s : port.m_Calls) n += s == call ? 1 : 0;
  return n;
}

// One framework with the render library's viewer manager and one world.
class CZMgrScene {
 public:
  // The framework member already exists when this body runs, so the factory installed here can
  // only take effect from Init on. It therefore has to be swapped in before Init. The factory that
  // was installed before is kept so that the destructor can put it back.
  CZMgrScene() {
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Factory);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    // The scene keeps no pointer to this world and does not delete it. World() asks the framework
    // for its current world instead, and all the helpers below add to index 0.
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
  }
  // The scene owns its viewers, so each is taken out of the framework before it is deleted, and
  // Teardown then meets no pointer to a freed viewer. A viewer that a test has already removed is
  // removed here a second time. The previous factory goes back last, once the framework is down.
  ~CZMgrScene() {
    for (CZViewer3D* pViewer : m_Viewers) {
      m_Framework.RemoveViewer(pViewer);
      delete pViewer;
    }
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
  }
  CZMgrScene(const CZMgrScene&) = delete;
  CZMgrScene& operator=(const CZMgrScene&) = delete;

  CZViewerMgr* Mgr() { return CZViewerMgr::Of(&m_Framework); }
  CZWorld* World() { return m_Framework.GetCurrentWorld(); }
  // The state is handed to the framework as a property, so the pointer returned is only borrowed
  // and tests do not delete it.
  CZFullKS* AddState() {
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(&m_Framework);
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  // State and render mode are set before AddObject, so the manager registers a finished camera.
  // Adding a camera does not link it: it gets a viewer index, and shapes get shaders for it, once
  // a viewer shows it.
  CZCamera* AddCamera(int32_t nMode = kZRenderModeAllWireframe) {
    CZCamera* pCamera = new CZCamera();
    pCamera->SetUniverseMgr(&m_Framework);
    pCamera->InitWithState(AddState(), true);
    pCamera->SetRenderMode(nMode);
    m_Framework.AddObject(pCamera, 0);
    return pCamera;
  }
  CZMaterial* AddMaterial(int32_t nShading = kZShadingGouraud) {
    CZMaterial* pMaterial = new CZMaterial();
    pMaterial->SetUniverseMgr(&m_Framework);
    pMaterial->Init(false);
    // Set after Init, so the requested shading holds whatever Init puts there. It also comes
    // before the material is registered, so the manager sees the final value.
    pMaterial->SetShadingMode(nShading);
    m_Framework.AddProperty(pMaterial, 0);
    return pMaterial;
  }
  // A geometry belongs to the world's data maps, which free it with the world.
  template <class T>
  T* Own(T* pGeometry) {
    pGeometry->SetUniverseMgr(&m_Framework);
    m_Framework.AddDataMap(pGeometry, 0);
    return pGeometry;
  }
  // Each shape gets its own state and its own cube mesh, so moving one shape or changing its
  // geometry leaves the others alone. With a null material SetMaterial is not called at all. The
  // shape is added last, complete with its parts.
  CZShape* AddShape(CZMaterial* pMaterial = nullptr) {
    CZShape* pShape = new CZShape();
    pShape->SetUniverseMgr(&m_Framework);
    pShape->SetKinematicState(AddState());
    pShape->SetGeometry(Own(new CZMeshCube()));
    if (pMaterial) pShape->SetMaterial(pMaterial, false);
    m_Framework.AddObject(pShape, 0);
    return pShape;
  }
  template <class T>
  T* AddLight() {
    T* pLight = new T();
    pLight->SetUniverseMgr(&m_Framework);
    pLight->SetKinematicState(AddState());
    m_Framework.AddObject(pLight, 0);
    return pLight;
  }
  // Registers the viewer both with the scene, which deletes it, and with the framework. It is not
  // shown here, so tests that need a visible viewer call Show themselves. The order of calls
  // matters: the camera of the first viewer is linked at index 0 and the next new camera at index
  // 1.
  CZViewer3D* AddViewer(CZCamera* pCamera) {
    CZViewer3D* pViewer = new CZViewer3D();
    pViewer->Init(false, &m_Framework);
    m_Viewers.push_back(pViewer);
    m_Framework.AddViewer(pViewer);
    if (pCamera) Mgr()->ShowCamera(pViewer, pCamera);
    return pViewer;
  }
  // The index is that of the linked camera, so it picks the column of one camera in the shape's
  // shader slots. Null can mean a slot that exists but is empty, as for a curve, so tests that
  // care check GetShaderCount as well.
  CZShader* ShaderOf(CZShape* pShape, int i) {
    IZShapeShader* p = pShape->GetShader(i);
    return p ? p->AsShader() : nullptr;
  }
  // Walks the manager's own chain of shaders, so it reaches those of every shape under every
  // linked camera. Tests call it before a change so that flags left by earlier steps are not
  // mistaken for its effect.
  void ClearAllFlags() {
    for (CZShader* p = Mgr()->GetFirstShader(); p; p = p->GetNext()) p->ClearChangeFlags();
  }

  // Declared before the framework because members are destroyed in reverse order: the factory must
  // still exist while the framework is destroyed.
  CZViewerMgrServiceFactory m_Factory;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  // The second flag is the one the ray tracer test sets to true to get an offscreen-only
  // framework.
  CZFramework m_Framework{false, false};
  // Owning list. The destructor removes and deletes what is in it, so a test must not delete a
  // viewer it got from AddViewer.
  std::vector<CZViewer3D*> m_Viewers;
};

// ---------------------------------------------------------------- viewers and cameras

TEST(CZViewerMgrTest, ThePlayerFactoryGivesTheFrameworkAManagerWithAWhiteContrastMaterial) {
  CZMgrScene scene;
  ASSERT_NE(scene.Mgr(), nullptr);
  EXPECT_EQ(scene.Mgr()->GetFramework(), &scene.m_Framework);
  CZMaterial* pContrast = scene.Mgr()->GetContrastMaterial();
  ASSERT_NE(pContrast, nullptr);
  EXPECT_FLOAT_EQ(pContrast->GetMainColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(pContrast->GetMainColor()[2], 1.0f);
  // No picker and no ray tracer until their factories are installed.
  EXPECT_EQ(scene.Mgr()->GetPicker(), nullptr);
  // The viewer is registered first, so the null answer below comes from the missing factory and
  // not from a viewer the manager does not know.
  CZViewer3D* pViewer = scene.AddViewer(nullptr);
  EXPECT_EQ(scene.Mgr()->GetOrCreateRayTracer(pViewer), nullptr);
}

// A ray tracer that logs what the manager does with it.
class CZLoggingRayTracer : public IZRayTracer {
 public:
  // The log is borrowed and must outlive the tracer, because the destructor still writes to it.
  // Free and the destructor log separate entries, so a test can see that the manager calls Free
  // first and then deletes the object.
  explicit CZLoggingRayTracer(std::vector<std::string>* pLog) : m_pLog(pLog) {}
  ~CZLoggingRayTracer() override { m_pLog->push_back("delete"); }
  void Configure(CZFramework* pFramework) override {
    m_pLog->push_back(pFramework ? "Configure" : "Configure null");
  }
  int Start(int32_t, const uint8_t*, int32_t, int32_t) override { return -1; }
  int Continue(int32_t) override { return -1; }
  void Stop() override { m_pLog->push_back("Stop"); }
  void Reset() override {}
  void Free() override { m_pLog->push_back("Free"); }
  void SetCamera(CZCamera*) override {}
  void SetImageSize(int32_t, int32_t) override {}
  void SetCameraAndSize(int32_t, int32_t, CZCamera*) override {}
  bool DetectChanges(bool*) override { return false; }
  bool ListMovedShapes(CZObjectPtrFArray*) override { return false; }
  void ForceRedraw(bool, int32_t) override {}
  int32_t GetStage() const override { return -3; }
  // Writes both outputs without checking them, so a caller has to pass two valid pointers.
  void GetProgress(int64_t* pDone, int64_t* pTotal) const override { *pDone = *pTotal = 0; }
  CZImageBuffer* GetOutputImage() override { return nullptr; }
  bool HasPicture() const override { return false; }
  float GetLightValue() const override { return 0.0f; }
  std::vector<std::string>* m_pLog;
};

// One object plays both factories so that the calls for tracers and for the picker land in a
// single log, and their order relative to each other can be compared.
class CZLoggingFactories : public IZRayTracerFactory, public IZPickerFactory {
 public:
  IZRayTracer* CreateRayTracer() override { return new CZLoggingRayTracer(&m_Log); }
  CZPicker* CreatePicker(CZFramework*, CZViewerMgr* pMgr) override {
    m_Log.push_back(pMgr ? "CreatePicker" : "CreatePicker null");
    // No picker is built. The address of an int member serves as a token that the manager may
    // store and hand back but that nothing may call through. It stays distinct and valid as long
    // as this object lives.
    return reinterpret_cast<CZPicker*>(&m_PickerToken);
  }
  void DeletePicker(CZPicker* pPicker) override {
    // Checks that the manager returns the very pointer it was given. Any other pointer is logged
    // with a question mark, which makes the exact comparison of the log fail.
    m_Log.push_back(pPicker == reinterpret_cast<CZPicker*>(&m_PickerToken) ? "DeletePicker"
                                                                           : "DeletePicker ?");
  }
  std::vector<std::string> m_Log;
  int m_PickerToken = 0;
};

TEST(CZViewerMgrTest, RayTracersAndThePickerComeFromTheirFactoriesAndGoWithTheirOwners) {
  // Declared outside the scene's block because the scene's teardown still calls DeletePicker on it
  // and logs into it.
  CZLoggingFactories factories;
  IZRayTracerFactory* pOldTracers = ZSetRayTracerFactory(&factories);
  IZPickerFactory* pOldPickers = ZSetPickerFactory(&factories);
  {
    CZMgrScene scene;
    CZViewerMgr* pMgr = scene.Mgr();
    EXPECT_EQ(factories.m_Log, (std::vector<std::string>{"CreatePicker"}));
    EXPECT_NE(pMgr->GetPicker(), nullptr);
    CZViewer3D* pViewer = scene.AddViewer(nullptr);
    // This viewer is never added to the framework, so the manager refuses to make a tracer for it
    // even though a factory is installed.
    CZViewer3D stranger;
    EXPECT_EQ(pMgr->GetOrCreateRayTracer(&stranger), nullptr);
    EXPECT_EQ(pMgr->GetRayTracer(pViewer), nullptr);
    // The first request creates and configures the tracer; later ones return the same object.
    // GetRayTracer before this point gives null, since it looks up without creating. The log
    // further down holds a single "Configure" for the same reason.
    IZRayTracer* pTracer = pMgr->GetOrCreateRayTracer(pViewer);
    ASSERT_NE(pTracer, nullptr);
    EXPECT_EQ(pMgr->GetOrCreateRayTracer(pViewer), pTracer);
    EXPECT_EQ(pMgr->GetRayTracer(pViewer), pTracer);
    // Removing the viewer stops and frees its ray tracer.
    scene.m_Framework.RemoveViewer(pViewer);
    EXPECT_EQ(factories.m_Log,
              (std::vector<std::string>{"CreatePicker", "Configure", "Stop", "Free", "delete"}));
    // Put back so that the scene's destructor meets a registered viewer again. The tracer does not
    // come back with it, and after the log is cleared the only entry left to expect is the
    // picker's deletion at teardown.
    scene.m_Framework.AddViewer(pViewer);
    factories.m_Log.clear();
  }
  EXPECT_EQ(factories.m_Log, (std::vector<std::string>{"DeletePicker"}));
  // An offscreen-only framework gets neither a picker nor ray tracers.
  factories.m_Log.clear();
  {
    CZViewerMgrServiceFactory services;
    IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&services);
    // Both factories are still installed here, so the null picker, the null tracer and the empty
    // log follow from the offscreen-only flag alone.
    CZFramework framework(false, true);
    framework.Init(nullptr, 0, nullptr);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&framework);
    ASSERT_NE(pMgr, nullptr);
    EXPECT_EQ(pMgr->GetPicker(), nullptr);
    CZViewer3D viewer;
    // This viewer lives on the stack and is added to the manager directly. It has to be removed
    // again before the block ends, or the manager would hold a dangling pointer.
    pMgr->AddViewer(&viewer);
    EXPECT_EQ(pMgr->GetOrCreateRayTracer(&viewer), nullptr);
    pMgr->RemoveViewer(&viewer);
    framework.Teardown();
    ZSetFrameworkServiceFactory(pOld);
  }
  EXPECT_TRUE(factories.m_Log.empty());
  ZSetRayTracerFactory(pOldTracers);
  ZSetPickerFactory(pOldPickers);
}

TEST(CZViewerMgrTest, PrimaryViewerAnswersOnlyWhileVisibleAndNotAfterItsRemoval) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZViewer3D* pFirst = scene.AddViewer(nullptr);
  CZViewer3D* pSecond = scene.AddViewer(nullptr);
  pMgr->SetPrimaryViewer(pFirst);
  EXPECT_TRUE(pFirst->IsPrimary());
  // Registered and primary, but without a port it is not visible.
  EXPECT_EQ(pMgr->GetPrimaryViewer(), nullptr);
  // GetPrimaryViewer hides a primary viewer that is not visible, while this variant answers with
  // it regardless. Code that must find the viewer before it is shown needs this one.
  EXPECT_EQ(pMgr->GetPrimaryViewerAlways(), pFirst);
  pFirst->Show();
  EXPECT_EQ(pMgr->GetPrimaryViewer(), pFirst);
  // The primary viewer is visible now but has no camera, and the framework passes that on as null.
  EXPECT_EQ(scene.m_Framework.GetPrimaryCamera(), nullptr);
  pMgr->SetPrimaryViewer(pSecond);
  EXPECT_FALSE(pFirst->IsPrimary());
  EXPECT_TRUE(pSecond->IsPrimary());
  // The draw viewer is remembered although it is not visible yet: the getter gives null until Show
  // and then answers without a second call of the setter.
  pMgr->SetCurrentDrawViewer(pSecond);
  EXPECT_EQ(pMgr->GetCurrentDrawViewer(), nullptr);
  pSecond->Show();
  EXPECT_EQ(pMgr->GetCurrentDrawViewer(), pSecond);
  // Both viewers have this class, and the one registered first is found.
  EXPECT_EQ(pMgr->FindViewerByClass(kZClassViewer3D), pFirst);
  EXPECT_EQ(pMgr->FindViewerByClass(220), nullptr);
  // A removed viewer can be deleted without leaving the manager a dangling primary or draw viewer.
  scene.m_Framework.RemoveViewer(pSecond);
  EXPECT_EQ(pMgr->GetPrimaryViewerAlways(), nullptr);
  EXPECT_EQ(pMgr->GetCurrentDrawViewer(), nullptr);
  EXPECT_EQ(pMgr->GetViewerCount(), 1);
}

TEST(CZViewerMgrTest, TheOffscreenViewerIsMadeOnceAndGoesWithTheOffscreenViewers) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  // The first request creates and registers the viewer, and later requests return the same one.
  // Nobody has to add it to the framework, and the test must not delete it.
  CZViewer3D* pOffscreen = pMgr->GetOffscreenViewer();
  ASSERT_NE(pOffscreen, nullptr);
  EXPECT_EQ(pOffscreen->GetClassID(), kZClassOffscreenViewer);
  EXPECT_TRUE(pOffscreen->IsOffscreen());
  EXPECT_EQ(pOffscreen->GetCamera(), nullptr);
  EXPECT_EQ(pMgr->GetOffscreenViewer(), pOffscreen);
  EXPECT_EQ(pMgr->FindViewerByClass(kZClassOffscreenViewer), pOffscreen);
  CZViewer3D* pPlain = scene.AddViewer(nullptr);
  // Only the offscreen viewer goes. The plain viewer was registered after it and moves down to
  // index 0.
  pMgr->DeleteOffscreenViewers();
  EXPECT_EQ(pMgr->FindViewerByClass(kZClassOffscreenViewer), nullptr);
  EXPECT_EQ(pMgr->GetViewerCount(), 1);
  EXPECT_EQ(pMgr->GetViewer(0), pPlain);
  // One left for the framework's teardown to free.
  ASSERT_NE(pMgr->GetOffscreenViewer(), nullptr);
}

TEST(CZViewerMgrTest, TheMeasurementViewerPrintsThroughItsOwnCameraAndTakesThePagesSetUp) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZMeasurementViewer* pViewer = pMgr->GetMeasurementViewer();
  ASSERT_NE(pViewer, nullptr);
  EXPECT_EQ(pViewer->GetClassID(), kZClassMeasurementViewer);
  EXPECT_EQ(pMgr->GetMeasurementViewer(), pViewer);
  EXPECT_EQ(pMgr->FindViewerByClass(kZClassMeasurementViewer), pViewer);
  // Its camera is a camera of the current world, drawing flat toon.
  CZCamera* pCamera = pViewer->GetCamera();
  ASSERT_NE(pCamera, nullptr);
  EXPECT_EQ(pCamera->GetRenderMode(), 5);
  EXPECT_NE(pCamera->GetKinematicState(), nullptr);
  bool bListed = false;
  // The loop walks the whole camera list and keeps a hit in bListed, since the position of the
  // viewer's own camera in that list is not what matters here.
  for (int i = 0; i < pMgr->GetCameras().GetCount(); ++i) bListed |= pMgr->GetCameras().GetAt(i) == pCamera;
  EXPECT_TRUE(bListed);

  // The forwarding reaches the viewer; refused values keep the old ones.
  pMgr->SetMeasurementPrintFrame(CZVector3(1, 2, 10), CZVector3(0, 0, -1), CZVector3(0, 1, 0));
  EXPECT_FLOAT_EQ(pViewer->GetViewpointPosition()[0], 1.0f);
  EXPECT_FLOAT_EQ(pViewer->GetViewpointPosition()[2], 10.0f);
  EXPECT_FLOAT_EQ(pViewer->GetViewpointDirection()[2], -1.0f);
  // A zero size and a NaN in the last argument are both refused with -1. A NaN fails every ordered
  // comparison, so a plain test for "too small" would let it through.
  EXPECT_EQ(pMgr->SetMeasurementPrintSize(0, 100, 72.0f), -1);
  EXPECT_EQ(pMgr->SetMeasurementPrintSize(100, 100, std::nanf("")), -1);

  // The offscreen viewers go together; the camera stays with its world.
  pMgr->DeleteOffscreenViewers();
  EXPECT_EQ(pMgr->FindViewerByClass(kZClassMeasurementViewer), nullptr);
  EXPECT_FALSE(pMgr->IsCameraShown(pCamera));
}

TEST(CZViewerMgrTest, RemovingAShownCameraHandsItsViewersTheReplacement) {
  struct SZCase {
    int m_nCameras;
    int m_nRemoved;
    int m_nReplacement;  // -1 none
  };
  // The replacement is the first camera left in the list. Of three cameras, removing 0 hands over
  // 1, while removing 1 or 2 hands over 0. Removing the only camera leaves the viewers with null.
  const SZCase cases[] = {{3, 0, 1}, {3, 1, 0}, {3, 2, 0}, {2, 0, 1}, {1, 0, -1}};
  for (const SZCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_nCameras << " cameras, removing " << c.m_nRemoved);
    CZMgrScene scene;
    // Added before any camera exists, because the updater takes the first camera that is added
    // after it.
    CZ3DCursorUpdater* pUpdater = new CZ3DCursorUpdater();
    pUpdater->SetUniverseMgr(&scene.m_Framework);
    scene.m_Framework.AddProcessor(pUpdater, 0, false);
    std::vector<CZCamera*> cameras;
    for (int i = 0; i < c.m_nCameras; ++i) cameras.push_back(scene.AddCamera());
    // The first camera added becomes the 3D cursor's.
    EXPECT_EQ(pUpdater->GetCamera(), cameras[0]);
    CZCamera* pRemoved = cameras[c.m_nRemoved];
    CZViewer3D* pA = scene.AddViewer(pRemoved);
    CZViewer3D* pB = scene.AddViewer(pRemoved);
    EXPECT_TRUE(scene.Mgr()->IsCameraShown(pRemoved));
    // Takes the camera out of the world without freeing it, so its viewer index can still be read
    // below. From here on the test owns it and deletes it at the end of the round.
    scene.m_Framework.RemoveObjectFromWorld(pRemoved);
    CZCamera* pExpected = c.m_nReplacement >= 0 ? cameras[c.m_nReplacement] : nullptr;
    EXPECT_EQ(pA->GetCamera(), pExpected);
    EXPECT_EQ(pB->GetCamera(), pExpected);
    // The cursor follows only when its camera, the first, went.
    EXPECT_EQ(pUpdater->GetCamera(), c.m_nRemoved == 0 ? pExpected : cameras[0]);
    EXPECT_EQ(scene.Mgr()->GetCameras().Find(pRemoved), -1);
    EXPECT_FALSE(scene.Mgr()->IsCameraShown(pRemoved));
    // The removed camera is unlinked; the replacement is linked once for both viewers.
    EXPECT_EQ(pRemoved->GetViewerIndex(), -1);
    ASSERT_EQ(scene.Mgr()->GetLinkedCameraCount(), pExpected ? 1 : 0);
    if (pExpected) {
      EXPECT_EQ(scene.Mgr()->GetLinkedCamera(0)->m_nUseCount, 2);
    }
    delete pRemoved;
  }
}

TEST(CZViewerMgrTest, TheRayTracingSwitchTogglesThePrimaryCamerasModeBetweenSixAndFive) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZCamera* pCamera = scene.AddCamera(kZRenderModeGouraud);
  CZViewer3D* pViewer = scene.AddViewer(pCamera);
  pMgr->SetPrimaryViewer(pViewer);
  // Not visible yet: there is no primary viewer to switch.
  pMgr->StartRayTracing();
  EXPECT_EQ(pCamera->GetRenderMode(), kZRenderModeGouraud);
  pViewer->Show();
  // Stopping does nothing to a camera that is not in ray-traced mode, so the Gouraud mode
  // survives.
  pMgr->StopRayTracing();
  EXPECT_EQ(pCamera->GetRenderMode(), kZRenderModeGouraud);
  pMgr->StartRayTracing();
  EXPECT_EQ(pCamera->GetRenderMode(), kZRenderModeRayTraced);
  // Stopping does not bring back the mode from before the start: the camera began as Gouraud and
  // ends as flat toon.
  pMgr->StopRayTracing();
  EXPECT_EQ(pCamera->GetRenderMode(), kZRenderModeFlatToon);
  EXPECT_EQ(scene.m_Framework.GetPrimaryCamera(), pCamera);
  // The framework's primary-camera switch goes through the manager.
  CZCamera* pOther = scene.AddCamera();
  // The primary viewer was the only one showing the old camera, so the switch also unlinks that
  // camera and its viewer index drops to -1.
  scene.m_Framework.SetPrimaryCamera(pOther);
  EXPECT_EQ(pViewer->GetCamera(), pOther);
  EXPECT_EQ(pCamera->GetViewerIndex(), -1);
}

TEST(CZViewerMgrTest, TheFrameworksTickRunsTheChecksAndTheDeferredDeletions) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZShape* pShape = scene.AddShape();
  scene.AddViewer(scene.AddCamera());
  CZShader* pShader = scene.ShaderOf(pShape, 0);
  ASSERT_NE(pShader, nullptr);
  pShader->ClearChangeFlags();
  CZRecordingGraphPort port;
  pMgr->RegisterPort(&port);
  // The port is not marked as accelerated, so it serves the secondary queue, whose deletions it
  // records under the names ending in Sw.
  pMgr->QueueSecondaryDisplayListDeletion(31);
  scene.m_Framework.GetScheduler()->OnTimer(0.05f, true);
  // The first tick sees the new camera, and the queue goes after drawing.
  EXPECT_EQ(pShader->GetChangeFlags() & kZShaderCameraMoved, kZShaderCameraMoved);
  EXPECT_EQ(Count(port, "DeleteListSw 31"), 1);
  // The port is a local that is destroyed before the scene, so it has to be unregistered here or
  // the manager would keep a dangling pointer through teardown.
  pMgr->UnregisterPort(&port);
}

TEST(CZViewerMgrTest, LightsKeepPointAndSpotLightsFirstAndDirectionalLightsLast) {
  CZMgrScene scene;
  CZDirectionalLight* pSun = scene.AddLight<CZDirectionalLight>();
  CZPointLight* pBulb = scene.AddLight<CZPointLight>();
  CZSpotLight* pSpot = scene.AddLight<CZSpotLight>();
  CZDirectionalLight* pSky = scene.AddLight<CZDirectionalLight>();
  // A reference to the manager's live list, so the count after the deletion below is read from it
  // without fetching it again. Point and spot lights go to the front and directional lights to the
  // end: sun; bulb, sun; spot, bulb, sun; spot, bulb, sun, sky.
  const CZPtrFArray<CZLight>& lights = scene.Mgr()->GetLights();
  ASSERT_EQ(lights.GetCount(), 4);
  EXPECT_EQ(lights.GetAt(0), pSpot);
  EXPECT_EQ(lights.GetAt(1), pBulb);
  EXPECT_EQ(lights.GetAt(2), pSun);
  EXPECT_EQ(lights.GetAt(3), pSky);
  EXPECT_EQ(scene.Mgr()->GetLightSourceCount(), 4);
  scene.m_Framework.DeleteObject(pBulb, false);
  EXPECT_EQ(lights.GetCount(), 3);
  EXPECT_EQ(scene.Mgr()->GetLightSourceCount(), 3);
}

TEST(CZViewerMgrTest, EmittingShapesAreMeshShapesWhoseMaterialEmitsNewestFirst) {
  struct SZCase {
    float m_fIntensity;
    float m_fRange;
    bool m_bOff;
    bool m_bEmits;
  };
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  // The intensity has to pass a small threshold: 0.0001 emits and 0.00005 does not. The range must
  // be above zero, and a translucent material emits nothing. A NaN intensity counts as not
  // emitting.
  const SZCase cases[] = {{1.0f, 1.0f, false, true},      {0.0001f, 0.5f, false, true},
                          {0.00005f, 1.0f, false, false}, {1.0f, 0.0f, false, false},
                          {1.0f, 1.0f, true, false},      {fNaN, 1.0f, false, false},
                          {1.0f, fNaN, false, true}};  // a NaN is not stored: the range stays 1
  CZMgrScene scene;
  std::vector<CZShape*> emitting;
  for (const SZCase& c : cases) {
    CZMaterial* pMaterial = scene.AddMaterial();
    pMaterial->SetParamFloat(kZParamMatEmissionIntensity, 0, c.m_fIntensity);
    pMaterial->SetParamFloat(kZParamMatEmissionRange, 0, c.m_fRange);
    pMaterial->SetParamBool(kZParamMatTranslucent, c.m_bOff);
    // The material is complete before the shape is added, so the candidate test sees the final
    // intensity, range and translucency.
    CZShape* pShape = scene.AddShape(pMaterial);
    EXPECT_EQ(pShape->IsLightEmitterCandidate(), c.m_bEmits) << c.m_fIntensity << " " << c.m_fRange;
    // An emitter also needs the material's emission switch.
    EXPECT_FALSE(pShape->IsLightEmitter());
    pMaterial->SetParamBool(kZParamMatEmitsLight, true);
    EXPECT_EQ(pShape->IsLightEmitter(), c.m_bEmits);
    // Inserting at the front mirrors the manager's newest-first order. The first, second and last
    // cases emit, so the expected list is the last, the second, the first.
    if (c.m_bEmits) emitting.insert(emitting.begin(), pShape);
  }
  const CZShapePtrFArray& list = scene.Mgr()->GetEmittingShapes();
  ASSERT_EQ(list.GetCount(), static_cast<int>(emitting.size()));
  for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetAt(i), emitting[i]);
  // Emitting shapes count as light sources too. This scene has no lights, so the count is just the
  // length of the list, 3.
  EXPECT_EQ(scene.Mgr()->GetLightSourceCount(), list.GetCount());
}

TEST(CZViewerMgrTest, DefaultMaterialIsTheLastGlobalMaterialAddedAndGoesWithIt) {
  CZMgrScene scene;
  // Without a global material the default is the manager's own white one, in no world.
  CZMaterial* pWhite = scene.m_Framework.GetGlobalMaterial();
  ASSERT_NE(pWhite, nullptr);
  EXPECT_EQ(scene.Mgr()->GetDefaultMaterial(), pWhite);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pWhite->GetMainColor()[i], 1.0f);
  EXPECT_EQ(pWhite->GetWorldIndex(), kZWorldNone);
  EXPECT_NE(pWhite, scene.Mgr()->GetContrastMaterial());
  CZMaterial* pPlain = new CZMaterial();
  CZMaterial* pFirst = new CZMaterial();
  CZMaterial* pSecond = new CZMaterial();
  pFirst->SetGlobal(true);
  pSecond->SetGlobal(true);
  // The plain material is added between the two global ones to show that only global materials
  // become the default. The flag is set beforehand, since it is read when a material is
  // registered.
  for (CZMaterial* p : {pFirst, pPlain, pSecond}) scene.m_Framework.AddProperty(p, 0);
  EXPECT_EQ(scene.m_Framework.GetGlobalMaterial(), pSecond);
  scene.m_Framework.DeleteProperty(pPlain);
  EXPECT_EQ(scene.m_Framework.GetGlobalMaterial(), pSecond);
  // The default does not step back to the earlier global material. pFirst is still in the world
  // and still global, yet the manager falls back to its own white one.
  scene.m_Framework.DeleteProperty(pSecond);
  EXPECT_EQ(scene.m_Framework.GetGlobalMaterial(), pWhite);
  // Only pFirst is left in the list. The manager's white material and its contrast material are
  // not listed, as they belong to no world.
  EXPECT_EQ(scene.Mgr()->GetMaterials().GetCount(), 1);
}

TEST(CZViewerMgrTest, CamerasAreFoundByPersistentNameAndRelatedEntitiesCollected) {
  CZMgrScene scene;
  CZCamera* pCamera = scene.AddCamera();
  pCamera->SetName("Front");
  EXPECT_EQ(scene.Mgr()->FindCameraByName("Front"), pCamera);
  EXPECT_EQ(scene.Mgr()->FindCameraByName("Back"), nullptr);
  EXPECT_EQ(scene.Mgr()->FindCameraByName(""), nullptr);
  EXPECT_EQ(scene.Mgr()->FindCameraByName(nullptr), nullptr);

  CZShape* pShape = scene.AddShape();
  CZEntityPtrFArray related;
  related.Append(pCamera);  // emptied first
  ZCollectRelatedEntities(pShape, &related);
  // The shape comes first, then its geometry, then its kinematic state. The shape has no material
  // here, so three is the whole list.
  ASSERT_EQ(related.GetCount(), 3);
  EXPECT_EQ(related.GetAt(0), pShape);
  EXPECT_EQ(related.GetAt(1), pShape->GetGeometry());
  EXPECT_EQ(related.GetAt(2), pShape->GetKinematicState());
  // A geometry or a state alone is no element of its own.
  ZCollectRelatedEntities(pShape->GetGeometry(), &related);
  EXPECT_EQ(related.GetCount(), 0);
  ZCollectRelatedEntities(pShape->GetKinematicState(), &related);
  EXPECT_EQ(related.GetCount(), 0);
}

TEST(CZViewerMgrTest, ImagesAreFoundByFileNameOrByTheNameOfAnEmbeddedPicture) {
  CZMgrScene scene;
  // An image carries two separate names. Its own SetName stores the file name, and the qualified
  // call to the base class stores the entity name. Writing the second without the qualifier would
  // overwrite the first.
  auto add = [&](const char* szFile, const char* szEntity, bool bFromURL) {
    CZImage* pImage = new CZImage();
    pImage->SetUniverseMgr(&scene.m_Framework);
    pImage->SetName(szFile);
    pImage->CZEntity::SetName(szEntity);
    pImage->SetFromURL(bFromURL);
    scene.m_Framework.AddDataMap(pImage, 0);
    return pImage;
  };
  CZImage* pFile = add("wall.png", "Wall", false);
  CZImage* pEmbedded = add("", "Logo", false);
  CZImage* pDownloaded = add("sky.png", "Sky", true);
  CZViewerMgr* pMgr = scene.Mgr();
  EXPECT_EQ(pMgr->GetImages().GetCount(), 3);
  // The two lookups do not overlap. The file name lookup finds images that have one and did not
  // come from a URL; the entity name lookup finds embedded pictures, those without a file name. So
  // "Wall" is not found by name, and "sky.png" and "Sky" are found by neither.
  EXPECT_EQ(pMgr->FindImageByFileName("wall.png"), pFile);
  EXPECT_EQ(pMgr->FindImageByFileName("sky.png"), nullptr);
  EXPECT_EQ(pMgr->FindImageByFileName(""), nullptr);
  EXPECT_EQ(pMgr->FindImageByName("Logo"), pEmbedded);
  EXPECT_EQ(pMgr->FindImageByName("Wall"), nullptr);
  EXPECT_EQ(pMgr->FindImageByName("Sky"), nullptr);
  EXPECT_EQ(pMgr->FindImageByName(nullptr), nullptr);
  scene.m_Framework.DeleteDataMap(pDownloaded);
  EXPECT_EQ(pMgr->GetImages().GetCount(), 2);
}

// ---------------------------------------------------------------- settings block

TEST(CZViewerMgrTest, SettingsBlockIsWrittenEmptyAndAStoredBodyIsSkipped) {
  CZMgrScene scene;
  CZOMemoryStream out;
  ASSERT_GE(scene.Mgr()->WriteSettings(out), 0);
  ASSERT_EQ(out.GetSize(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.GetData()[i], 0);

  struct SZCase {
    std::vector<uint8_t> m_Bytes;
    bool m_bOk;
    int32_t m_nEnd;
  };
  // A block is a four-byte little-endian version, followed for version 1 by a four-byte length and
  // the body. The third case ends at 4 + 4 + 3 = 11. The trailing 0xAA plays the data after the
  // block, which must stay unread.
  const SZCase cases[] = {
      {{0, 0, 0, 0, 0xAA}, true, 4},                        // empty block
      {{2, 0, 0, 0, 0xAA}, true, 4},                        // an unknown version has no body either
      {{1, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 0xAA}, true, 11},  // body skipped
      {{1, 0, 0, 0, 0, 0, 0, 0}, true, 8},                  // empty body
      {{1, 0, 0, 0, 4, 0, 0, 0, 9, 9}, false, 0},           // body runs past the stream
      {{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9}, false, 0},  // negative length
      {{1, 0, 0, 0, 3, 0}, false, 0},                       // truncated length
      {{0, 0}, false, 0},                                   // truncated version
  };
  for (const SZCase& c : cases) {
    CZIMemoryStream in(c.m_Bytes.data(), static_cast<int32_t>(c.m_Bytes.size()));
    int nResult = scene.Mgr()->ReadSettings(in);
    if (c.m_bOk) {
      EXPECT_GE(nResult, 0);
      EXPECT_EQ(in.GetPosition(), c.m_nEnd);
    } else {
      // A refused block returns -4. The stream position is not checked then, so the end value 0 in
      // those cases has no meaning.
      EXPECT_EQ(nResult, -4) << c.m_Bytes.size();
    }
  }
}

TEST(CZViewerMgrTest, AStoredBodyIsSkippedAndNeverReachesThePrimaryViewer) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  scene.AddCamera();
  CZViewer3D* pViewer = scene.AddViewer(nullptr);
  pMgr->SetPrimaryViewer(pViewer);
  // The world has a camera that a viewer could be given, so the viewer is stripped of any it has.
  // A camera found on it afterwards would prove that the stored body had been applied.
  pMgr->DetachCamera(pViewer);
  // Bodies that would be a viewer settings chunk (flags 0, which would hand the viewer
  // its first camera) and a cut grid record: the viewer sees neither.
  const std::vector<uint8_t> kBodies[] = {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0xAA},
                                          {1, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 7, 7, 7, 7}};
  // Version, length and body: 4 + 4 + 1 = 9 and 4 + 4 + 3 = 11. One byte stays unread in the first
  // stream and four in the second.
  const int32_t kEnds[] = {9, 11};
  for (int i = 0; i < 2; ++i) {
    CZIMemoryStream in(kBodies[i].data(), static_cast<int32_t>(kBodies[i].size()));
    EXPECT_EQ(pMgr->ReadSettings(in), 7) << i;
    EXPECT_EQ(in.GetPosition(), kEnds[i]) << i;
    EXPECT_EQ(pViewer->GetCamera(), nullptr) << i;
  }
}

// ---------------------------------------------------------------- texture buffers and deletions

uint8_t* NewPixels(int32_t nCount) {
  // The array passes to the manager when CreateTextureBuffer succeeds. When it returns null the
  // caller still owns the array and must free it with delete[], as the test below does.
  uint8_t* p = new uint8_t[nCount];
  for (int32_t i = 0; i < nCount; ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}

TEST(CZViewerMgrTest, TextureBuffersAreSharedByNameAndLeaveTheListWithTheirLastHolder) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  // The twelve bytes are 2 by 2 pixels of three bytes each. Creating the buffer gives the caller
  // one reference.
  CZTextureBuffer* pBuffer = pMgr->CreateTextureBuffer("wood", NewPixels(12), 2, 2, 2, 1.0f, 1.0f);
  ASSERT_NE(pBuffer, nullptr);
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 1);
  // Found by name, one more reference each time; other names and null find nothing.
  EXPECT_EQ(pMgr->FindTextureBuffer("wood"), pBuffer);
  EXPECT_EQ(pMgr->FindTextureBuffer("stone"), nullptr);
  EXPECT_EQ(pMgr->FindTextureBuffer(nullptr), nullptr);
  EXPECT_EQ(pBuffer->GetRefCount(), 2);
  // A buffer made from pixels is never looked up: the same name gives a second buffer.
  CZTextureBuffer* pOther = pMgr->CreateTextureBuffer("wood", NewPixels(12), 2, 2, 2, 1.0f, 1.0f);
  EXPECT_NE(pOther, pBuffer);
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 2);
  // This buffer has a single holder, so the release takes it off the list at once. The list then
  // holds just the first buffer again.
  pMgr->ReleaseTextureBuffer(pOther);
  // No pixels or no size: no buffer, and the caller keeps its array.
  uint8_t* pKept = NewPixels(12);
  EXPECT_EQ(pMgr->CreateTextureBuffer("x", pKept, 0, 2, 2, 1.0f, 1.0f), nullptr);
  EXPECT_EQ(pMgr->CreateTextureBuffer("x", nullptr, 2, 2, 2, 1.0f, 1.0f), nullptr);
  delete[] pKept;

  // The first of two releases gives back the reference from the lookup, and the buffer stays
  // listed for its other holder.
  pMgr->ReleaseTextureBuffer(pBuffer);
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 1);
  // Texture names still made from the last holder's buffer are queued, not lost.
  pBuffer->SetTexture(true, false, 41);
  pBuffer->SetTexture(false, true, 42);
  pMgr->ReleaseTextureBuffer(pBuffer);
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 0);
  ASSERT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 1);
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetAt(0), 41);
  ASSERT_EQ(pMgr->GetQueuedTextures(false).GetCount(), 1);
  EXPECT_EQ(pMgr->GetQueuedTextures(false).GetAt(0), 42);
}

TEST(CZViewerMgrTest, APictureThatFailsToDecodeIsReturnedUnlistedSoThatARetryDecodesAgain) {
  // Decoding needs the render services running. The scene sits in an inner block so that it is
  // gone, with its images and buffers, before the services are stopped.
  ZStartRenderServices();
  {
    CZMgrScene scene;
    CZViewerMgr* pMgr = scene.Mgr();
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Failure does not show as null: the caller gets a buffer without pixels, holds a reference to
    // it and has to release it.
    CZTextureBuffer* pFirst = pMgr->GetTextureBufferFromData("broken.jpg", sizeof(junk), junk, false);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetPixels(), nullptr);
    EXPECT_EQ(pMgr->GetTextureBufferCount(), 0);
    CZTextureBuffer* pRetry = pMgr->GetTextureBufferFromData("broken.jpg", sizeof(junk), junk, false);
    // Comparing the addresses proves something only because the first buffer is still held. Had it
    // been released before the retry, the new one could have landed at the same address.
    EXPECT_NE(pRetry, pFirst);
    EXPECT_EQ(pMgr->GetTextureBufferCount(), 0);
    EXPECT_EQ(pMgr->FindTextureBuffer("broken.jpg"), nullptr);
    // Releasing an unlisted buffer deletes it (the sanitizer build sees a leak otherwise).
    pMgr->ReleaseTextureBuffer(pFirst);
    pMgr->ReleaseTextureBuffer(pRetry);
    // No bytes at all, and a file that is not there, behave alike.
    CZTextureBuffer* pEmpty = pMgr->GetTextureBufferFromData("none", 0, nullptr, false);
    CZTextureBuffer* pMissing = pMgr->GetTextureBufferFromFile("missing.png", "/nonexistent/missing.png");
    EXPECT_EQ(pMgr->GetTextureBufferCount(), 0);
    pMgr->ReleaseTextureBuffer(pEmpty);
    pMgr->ReleaseTextureBuffer(pMissing);
  }
  ZStopRenderServices();
}

// The pixel block of a stream: width, height, kind 3 (filtered, zlib), size, bytes.
std::vector<uint8_t> PixelBlock(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> packed;
  EXPECT_GE(ZEncodePixelBlock(rgb.data(), w, h, 3, &packed), 0);
  CZOMemoryStream out;
  out.WriteInt32(w);
  out.WriteInt32(h);
  out.WriteIndex(5, kZPixelBlockZlib);
  out.WriteUInt32(static_cast<uint32_t>(packed.size()));
  out.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Unnamed images whose blocks hold encoded files decode each their own picture,
// whatever the manager lists under the empty name.
TEST(CZViewerMgrTest, UnnamedEncodedImagesNeverShareAPicture) {
  ZStartRenderServices();
  {
    CZMgrScene scene;
    CZViewerMgr* pMgr = scene.Mgr();
    uint8_t pixels[4 * 4 * 4] = {};
    CZTextureBuffer* pListed = pMgr->CreateTextureBuffer("", new uint8_t[12], 2, 2, kZPixelRGB, 1.0f, 1.0f);
    EXPECT_EQ(pMgr->FindTextureBuffer(""), nullptr);
    CZImage* pImages[2] = {new CZImage(), new CZImage()};
    // The two pictures differ in width, 3 and 4, so a shared picture would show up as a wrong
    // width on one of the images.
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> png;
      // The row stride is given in bytes, four per pixel: 12 for the first picture and 16 for the
      // second. The second one reads 4 rows of 16 bytes, exactly the 64 bytes of the array.
      ASSERT_EQ(ZEncodePNG(pixels, 3 + i, 4, (3 + i) * 4, &png), 7);
      CZOMemoryStream out;
      out.WriteInt32(3 + i);
      out.WriteInt32(4);
      out.WriteIndex(5, kZPixelBlockEncoded);
      out.WriteUInt32(static_cast<uint32_t>(png.size()));
      out.WriteBytes(png.data(), static_cast<int32_t>(png.size()));
      pImages[i]->SetUniverseMgr(&scene.m_Framework);
      CZIMemoryStream in(out.GetData(), out.GetSize());
      ASSERT_GE(pImages[i]->ReadPixelBlock(in, kZPixelRGBA, 1.0f, 1.0f), 0);
      ASSERT_TRUE(pImages[i]->HasPixels()) << i;
      EXPECT_EQ(pImages[i]->GetWidth(), 3 + i);
      EXPECT_NE(pImages[i]->GetTextureBuffer(), pListed);
    }
    EXPECT_NE(pImages[0]->GetTextureBuffer(), pImages[1]->GetTextureBuffer());
    // These images were never added to the world, so nothing else frees them. They are reset and
    // deleted while the manager still exists, because their buffers go back to it.
    for (CZImage* pImage : pImages) {
      pImage->Reset();
      delete pImage;
    }
    pMgr->ReleaseTextureBuffer(pListed);
  }
  ZStopRenderServices();
}

TEST(CZViewerMgrTest, TwoImagesOfOneNameShareABufferAndTheLastOneDefersItsTextureDeletion) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  const std::vector<uint8_t> block = PixelBlock(4, 2);
  CZImage* pImages[2] = {new CZImage(), new CZImage()};
  for (CZImage* pImage : pImages) {
    pImage->SetUniverseMgr(&scene.m_Framework);
    // The name has to be set before the pixels are read, since the read uses it to find a buffer
    // that is already listed. The first image decodes and lists the buffer; the second one shares
    // it.
    pImage->SetName("bricks");
    CZIMemoryStream in(block.data(), static_cast<int32_t>(block.size()));
    ASSERT_GE(pImage->ReadPixelBlock(in, 2, 1.0f, 1.0f), 0);
  }
  ASSERT_NE(pImages[0]->GetTextureBuffer(), nullptr);
  EXPECT_EQ(pImages[0]->GetTextureBuffer(), pImages[1]->GetTextureBuffer());
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 1);

  CZRecordingGraphPort port;
  port.m_bAccelerated = true;
  ASSERT_TRUE(pImages[0]->BindTexture(&port, false));
  ASSERT_TRUE(pImages[1]->BindTexture(&port, false));
  // The texture name is kept in the shared buffer, so the second image reports the same one and
  // did not need a texture of its own.
  const int32_t nID = pImages[0]->GetCachedTexture(true, false);
  ASSERT_NE(nID, -1);
  EXPECT_EQ(pImages[1]->GetCachedTexture(true, false), nID);

  // Giving up the first image queues nothing, because the second one still holds the buffer and
  // its texture is still in use. Only the last holder's departure puts the name into the queue.
  pImages[0]->Reset();
  delete pImages[0];
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 0);
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 1);
  pImages[1]->Reset();
  delete pImages[1];
  EXPECT_EQ(pMgr->GetTextureBufferCount(), 0);
  ASSERT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 1);
  // Nothing is deleted until the flush, which needs an accelerated port.
  const std::string deletion = "DeleteTexture " + std::to_string(nID);
  EXPECT_EQ(Count(port, deletion), 0);
  // The port exists and is accelerated but is not registered yet, so the manager has nowhere to
  // carry the deletion out. The queue has to survive the flush.
  pMgr->FlushDeletions();
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 1);
  pMgr->RegisterPort(&port);
  pMgr->FlushDeletions();
  EXPECT_EQ(Count(port, deletion), 1);
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 0);
  pMgr->UnregisterPort(&port);
}

TEST(CZViewerMgrTest, ReleasingAPortGivesBackTheWorldsTexturesOfItsKindAsTheTableSays) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  const std::vector<uint8_t> block = PixelBlock(2, 2);
  CZImage* pImage = new CZImage();
  pImage->SetUniverseMgr(&scene.m_Framework);
  pImage->SetName("tiles");
  CZIMemoryStream in(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_GE(pImage->ReadPixelBlock(in, 2, 1.0f, 1.0f), 0);
  scene.m_Framework.AddDataMap(pImage, 0);
  EXPECT_EQ(pMgr->GetImages().Find(pImage), 0);

  CZRecordingGraphPort accelerated[2];
  CZRecordingGraphPort software[2];
  for (CZRecordingGraphPort& port : accelerated) port.m_bAccelerated = true;
  for (CZRecordingGraphPort* p : {&accelerated[0], &accelerated[1], &software[0], &software[1]})
    pMgr->RegisterPort(p);
  // The textures are made on the first port of each kind. The releases below begin with the other
  // accelerated port, which shows that the names are shared within a kind and not tied to the port
  // that made them.
  ASSERT_TRUE(pImage->BindTexture(&accelerated[0], false));
  ASSERT_TRUE(pImage->BindTexture(&software[0], false));
  const int32_t nAccelerated = pImage->GetCachedTexture(true, false);
  const int32_t nSoftware = pImage->GetCachedTexture(false, false);

  // Any accelerated port's release gives every accelerated texture back, on that port.
  pMgr->UnregisterPort(&accelerated[1]);
  EXPECT_EQ(pImage->GetCachedTexture(true, false), -1);
  EXPECT_EQ(Count(accelerated[1], "DeleteTexture " + std::to_string(nAccelerated)), 1);
  // One of two software ports keeps them; the last one gives them back.
  pMgr->UnregisterPort(&software[0]);
  // Software ports differ from accelerated ones here: the texture was made on the port just
  // released, yet it stays because another software port is left.
  EXPECT_EQ(pImage->GetCachedTexture(false, false), nSoftware);
  pMgr->UnregisterPort(&software[1]);
  EXPECT_EQ(pImage->GetCachedTexture(false, false), -1);
  EXPECT_EQ(Count(software[1], "DeleteTextureSw " + std::to_string(nSoftware)), 1);
  pMgr->UnregisterPort(&accelerated[0]);
  EXPECT_EQ(pMgr->GetAcceleratedPortCount() + pMgr->GetSoftwarePortCount(), 0);
  scene.m_Framework.DeleteDataMap(pImage);
  EXPECT_EQ(pMgr->GetImages().GetCount(), 0);
}

namespace {

// Hands out one recording movie buffer with a frame.
class CZFrameMovieMaker : public IZMovieBufferMaker {
 public:
  // Installs itself on construction and puts the previous maker back on destruction. It is
  // declared before the scene in the test, so it is still in place while the scene and its movie
  // are torn down.
  CZFrameMovieMaker() : m_pOld(ZSetMovieBufferMaker(this)) {}
  ~CZFrameMovieMaker() override { ZSetMovieBufferMaker(m_pOld); }
  IZMovieBuffer* NewMovieBuffer(int32_t) override {
    auto* p = new CZRecordingMovieBuffer();
    // A 4 by 4 frame at four bytes per pixel takes the 64 bytes of m_Pixels. The movie buffer only
    // borrows that array, so the maker must outlive the buffers it hands out.
    p->m_nWidth = p->m_nTexWidth = 4;
    p->m_nHeight = p->m_nTexHeight = 4;
    p->m_pPixels = m_Pixels;
    return p;
  }
  IZMovieBufferMaker* m_pOld;
  uint8_t m_Pixels[64] = {};
};

}  // namespace

// A movie's textures are its own: a released port takes them back too, and
// the next port makes new ones rather than updating a name it never made.
TEST(CZViewerMgrTest, ReleasingAPortGivesBackAMoviesTextures) {
  CZFrameMovieMaker maker;
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZMovie* pMovie = new CZMovie();
  pMovie->SetUniverseMgr(&scene.m_Framework);
  // The signature alone is enough, because the picture comes from the maker's recording buffer and
  // not from decoding these bytes.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  ASSERT_GE(pMovie->LoadFromMemory(6, gif, 9), 0);
  scene.m_Framework.AddDataMap(pMovie, 0);

  CZRecordingGraphPort accelerated, software;
  accelerated.m_bAccelerated = true;
  pMgr->RegisterPort(&accelerated);
  pMgr->RegisterPort(&software);
  ASSERT_TRUE(pMovie->BindTexture(&accelerated, false));
  ASSERT_TRUE(pMovie->BindTexture(&software, false));
  const int32_t nAccelerated = pMovie->GetCachedTexture(true, false);
  const int32_t nSoftware = pMovie->GetCachedTexture(false, false);
  ASSERT_NE(nAccelerated, -1);
  ASSERT_NE(nSoftware, -1);

  pMgr->UnregisterPort(&accelerated);
  EXPECT_EQ(pMovie->GetCachedTexture(true, false), -1);
  EXPECT_EQ(Count(accelerated, "DeleteTexture " + std::to_string(nAccelerated)), 1);
  pMgr->UnregisterPort(&software);
  EXPECT_EQ(pMovie->GetCachedTexture(false, false), -1);
  EXPECT_EQ(Count(software, "DeleteTextureSw " + std::to_string(nSoftware)), 1);

  CZRecordingGraphPort next;
  next.m_bAccelerated = true;
  pMgr->RegisterPort(&next);
  // Clears what registration may have recorded, so that the counts below cover the bind alone.
  next.m_Calls.clear();
  ASSERT_TRUE(pMovie->BindTexture(&next, false));
  int nCreates = 0, nUpdates = 0;
  for (const std::string& call : next.m_Calls) {
    // rfind with position 0 can match only at the start, so this is a prefix test, and the bool
    // adds 0 or 1. The prefix covers the calls of both port kinds.
    nCreates += call.rfind("CreateTexture", 0) == 0;
    nUpdates += call.rfind("UpdateTexture", 0) == 0;
  }
  EXPECT_EQ(nCreates, 1);
  EXPECT_EQ(nUpdates, 0);
  pMgr->UnregisterPort(&next);
  scene.m_Framework.DeleteDataMap(pMovie);
}

TEST(CZViewerMgrTest, DeletionsQueueOnceAndWaitForAPortOfTheirKind) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  // The offsets keep the four queues apart. The first receives 5, -1, 5, 6; the second 105, 99,
  // 105, 106; the third 205, 199, 205, 206; the last the bare ids again. Dropping -1 and repeats
  // leaves 2, 3, 3 and 2 entries.
  for (int32_t nID : {5, -1, 5, 6}) {
    pMgr->QueueTextureDeletion(nID);
    pMgr->QueueSecondaryTextureDeletion(nID + 100);
    pMgr->QueueDisplayListDeletion(nID + 200);
    pMgr->QueueSecondaryDisplayListDeletion(nID);
  }
  // -1 is never queued (99, 199 are: only the id itself is checked); 5 only once.
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 2);
  EXPECT_EQ(pMgr->GetQueuedTextures(false).GetCount(), 3);
  EXPECT_EQ(pMgr->GetQueuedDisplayLists(true).GetCount(), 3);
  EXPECT_EQ(pMgr->GetQueuedDisplayLists(false).GetCount(), 2);

  CZRecordingGraphPort software;
  pMgr->RegisterPort(&software);
  pMgr->FlushDeletions();
  // The port is made current once for the whole flush, though five deletions are carried out on
  // it. Deleting needs the port's context, so this has to come before the deletions.
  EXPECT_EQ(Count(software, "MakeCurrent"), 1);
  EXPECT_EQ(Count(software, "DeleteTextureSw 105"), 1);
  EXPECT_EQ(Count(software, "DeleteListSw 5"), 1);
  EXPECT_EQ(Count(software, "DeleteTexture 5"), 0);
  EXPECT_EQ(pMgr->GetQueuedTextures(false).GetCount(), 0);
  // The accelerated queues wait until an accelerated port exists.
  EXPECT_EQ(pMgr->GetQueuedTextures(true).GetCount(), 2);
  EXPECT_EQ(pMgr->GetQueuedDisplayLists(true).GetCount(), 3);
  // Nothing queued: no flush makes a port current.
  pMgr->FlushDeletions();
  EXPECT_EQ(Count(software, "MakeCurrent"), 1);

  CZRecordingGraphPort accelerated;
  accelerated.m_bAccelerated = true;
  pMgr->RegisterPort(&accelerated);
  EXPECT_EQ(pMgr->GetAcceleratedPortCount(), 1);
  EXPECT_EQ(pMgr->GetSoftwarePortCount(), 1);
  // Releasing an accelerated port carries its kind's deletions out on it.
  pMgr->UnregisterPort(&accelerated);
  EXPECT_EQ(Count(accelerated, "DeleteTexture 5"), 1);
  EXPECT_EQ(Count(accelerated, "DeleteTexture 6"), 1);
  EXPECT_EQ(Count(accelerated, "DeleteList 205"), 1);
  EXPECT_EQ(pMgr->GetAcceleratedPortCount(), 0);

  // Of two software ports only the last one's release flushes.
  CZRecordingGraphPort second;
  pMgr->RegisterPort(&second);
  pMgr->QueueSecondaryTextureDeletion(77);
  // The first software port is still registered, so 77 stays in the queue and is carried out on
  // that port when it is released as the last one.
  pMgr->UnregisterPort(&second);
  EXPECT_EQ(Count(second, "DeleteTextureSw 77"), 0);
  EXPECT_EQ(pMgr->GetQueuedTextures(false).GetCount(), 1);
  pMgr->UnregisterPort(&software);
  EXPECT_EQ(Count(software, "DeleteTextureSw 77"), 1);
  EXPECT_EQ(pMgr->GetSoftwarePortCount(), 0);
}

// ---------------------------------------------------------------- shaders

TEST(CZViewerMgrTest, TwoShapesUnderTwoCamerasGetFourShadersAndAModeChangeReselectsOnlyThatCamera) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZCamera* pLeft = scene.AddCamera(kZRenderModeAllWireframe);
  CZCamera* pRight = scene.AddCamera(kZRenderModeAllWireframe);
  CZShape* pShapes[2] = {scene.AddShape(scene.AddMaterial()), scene.AddShape()};
  scene.AddViewer(pLeft);
  scene.AddViewer(pRight);
  ASSERT_EQ(pMgr->GetLinkedCameraCount(), 2);
  EXPECT_EQ(pLeft->GetViewerIndex(), 0);
  EXPECT_EQ(pRight->GetViewerIndex(), 1);
  // One shader for each pair of mesh shape and linked camera: 2 shapes times 2 cameras.
  EXPECT_EQ(pMgr->GetShaderCount(), 4);
  CZShader* pKept[2];
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(pShapes[s]->GetShaderCount(), 2);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(scene.ShaderOf(pShapes[s], i), nullptr);
      EXPECT_EQ(scene.ShaderOf(pShapes[s], i)->GetShadingType(), kZShaderWireframe);
      EXPECT_EQ(scene.ShaderOf(pShapes[s], i)->GetGeometry(), pShapes[s]->GetGeometry());
    }
    pKept[s] = scene.ShaderOf(pShapes[s], 0);
  }
  // A mode of the same shading type keeps every shader.
  CZShader* pRightShader = scene.ShaderOf(pShapes[0], 1);
  // This is a different mode from the one before, but both resolve to the wireframe shading type,
  // and the type decides whether a shader is kept.
  pRight->SetRenderMode(kZRenderModeWireframe);
  EXPECT_EQ(scene.ShaderOf(pShapes[0], 1), pRightShader);
  // Another type re-selects the right camera's column only.
  pRight->SetRenderMode(kZRenderModeGouraud);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(scene.ShaderOf(pShapes[s], 0), pKept[s]);
    ASSERT_EQ(pShapes[s]->GetShaderCount(), 2);
    ASSERT_NE(scene.ShaderOf(pShapes[s], 1), nullptr);
    EXPECT_EQ(scene.ShaderOf(pShapes[s], 1)->GetShadingType(), kZShaderGouraud);
  }
  EXPECT_EQ(pMgr->GetShaderCount(), 4);
  // A camera no viewer shows changes nothing.
  CZCamera* pUnseen = scene.AddCamera(kZRenderModeAllWireframe);
  pUnseen->SetRenderMode(kZRenderModeGouraud);
  EXPECT_EQ(pMgr->GetShaderCount(), 4);
  // Each shading type gets its own shader class; the left column never moves.
  for (int32_t nMode : {kZRenderModeToon, kZRenderModeFlatToon, kZRenderModeFlatToonWhite}) {
    pRight->SetRenderMode(nMode);
    EXPECT_EQ(scene.ShaderOf(pShapes[0], 0), pKept[0]);
    ASSERT_NE(scene.ShaderOf(pShapes[0], 1), nullptr) << nMode;
    // For these three modes the shading type has the same number as the render mode, so the mode
    // itself serves as the expected value.
    EXPECT_EQ(scene.ShaderOf(pShapes[0], 1)->GetShadingType(), nMode);
  }
  EXPECT_EQ(pMgr->GetShaderCount(), 4);
}

TEST(CZViewerMgrTest, TheWorldsRenderSettingReselectsTheShadersOfRayTracedCamerasOnly) {
  CZMgrScene scene;
  CZShape* pShape = scene.AddShape(scene.AddMaterial(kZShadingGouraud));
  CZCamera* pTraced = scene.AddCamera(kZRenderModeRayTraced);
  CZCamera* pWire = scene.AddCamera(kZRenderModeAllWireframe);
  scene.AddViewer(pTraced);
  scene.AddViewer(pWire);
  // Remembered so that the last check can show that changes of the world's setting left the
  // wireframe camera's shader in place.
  CZShader* pWireShader = scene.ShaderOf(pShape, 1);
  ASSERT_NE(pWireShader, nullptr);
  // A new world shades ray-traced Gouraud materials flat toon.
  ASSERT_NE(scene.ShaderOf(pShape, 0), nullptr);
  EXPECT_EQ(scene.ShaderOf(pShape, 0)->GetShadingType(), kZShaderFlatToon);
  // The page's display-shading codes: 0 is stored as Gouraud, 2 as wireframe.
  scene.World()->SetParamLong(30003106, 0, 0);
  ASSERT_NE(scene.ShaderOf(pShape, 0), nullptr);
  EXPECT_EQ(scene.ShaderOf(pShape, 0)->GetShadingType(), kZShaderGouraud);
  scene.World()->SetParamLong(30003106, 0, 2);
  ASSERT_NE(scene.ShaderOf(pShape, 0), nullptr);
  EXPECT_EQ(scene.ShaderOf(pShape, 0)->GetShadingType(), kZShaderWireframe);
  EXPECT_EQ(scene.ShaderOf(pShape, 1), pWireShader);
}

TEST(CZViewerMgrTest, OnlyMeshShapesGetShadersAndAGeometryChangeRebindsDropsOrCreatesThem) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZShape* pShape = scene.AddShape();
  CZShape* pCurve = new CZShape();
  pCurve->SetUniverseMgr(&scene.m_Framework);
  pCurve->SetGeometry(scene.Own(new CZCircleCurve()));
  scene.m_Framework.AddObject(pCurve, 0);
  scene.AddViewer(scene.AddCamera());
  EXPECT_EQ(pMgr->GetShaderCount(), 1);
  // The curve gets a slot for the linked camera like any other shape, but the slot stays empty.
  // This keeps the slot index equal to the camera index for every shape.
  ASSERT_EQ(pCurve->GetShaderCount(), 1);
  EXPECT_EQ(pCurve->GetShader(0), nullptr);
  // Mesh to mesh: the same shader, pointed at the new mesh with every flag set.
  CZShader* pShader = scene.ShaderOf(pShape, 0);
  pShader->ClearChangeFlags();
  // The mesh replaced here is not freed by the shape. It stays with the world's data maps, so the
  // old pointer does not dangle while the shader is moved over to the new mesh.
  pShape->SetGeometry(scene.Own(new CZMeshCube()));
  EXPECT_EQ(scene.ShaderOf(pShape, 0), pShader);
  EXPECT_EQ(pShader->GetGeometry(), pShape->GetGeometry());
  EXPECT_EQ(pShader->GetChangeFlags(), kZShaderAllChanged);
  // Mesh to curve: dropped (the slot stays); curve to mesh: made again.
  pShape->SetGeometry(scene.Own(new CZCircleCurve()));
  EXPECT_EQ(pMgr->GetShaderCount(), 0);
  ASSERT_EQ(pShape->GetShaderCount(), 1);
  EXPECT_EQ(pShape->GetShader(0), nullptr);
  pShape->SetGeometry(scene.Own(new CZMeshCube()));
  ASSERT_NE(scene.ShaderOf(pShape, 0), nullptr);
  EXPECT_EQ(scene.ShaderOf(pShape, 0)->GetGeometry(), pShape->GetGeometry());
  // Leaving the world takes its shaders and its slots.
  scene.m_Framework.RemoveObjectFromWorld(pShape);
  EXPECT_EQ(pShape->GetShaderCount(), 0);
  EXPECT_EQ(pMgr->GetShaderCount(), 0);
  // Removing the shape from the world hands it to the test, which has to delete it.
  delete pShape;
}

TEST(CZViewerMgrTest, OneCameraInTwoViewersIsLinkedOnceAndUnlinkingTheFirstShiftsTheSecond) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZShape* pShape = scene.AddShape();
  CZCamera* pFirst = scene.AddCamera();
  CZCamera* pSecond = scene.AddCamera();
  CZViewer3D* pA = scene.AddViewer(pFirst);
  CZViewer3D* pB = scene.AddViewer(pFirst);
  ASSERT_EQ(pMgr->GetLinkedCameraCount(), 1);
  EXPECT_EQ(pMgr->GetLinkedCamera(0)->m_nUseCount, 2);
  CZShader* pFirstShader = scene.ShaderOf(pShape, 0);
  ASSERT_NE(pFirstShader, nullptr);
  // Takes one of the two uses away. The link and its shaders stay because the other viewer still
  // shows the camera.
  pMgr->DetachCamera(pA);
  EXPECT_EQ(pA->GetCamera(), nullptr);
  EXPECT_EQ(pMgr->GetLinkedCameraCount(), 1);
  EXPECT_EQ(scene.ShaderOf(pShape, 0), pFirstShader);

  pMgr->ShowCamera(pA, pSecond);
  ASSERT_EQ(pShape->GetShaderCount(), 2);
  CZShader* pSecondShader = scene.ShaderOf(pShape, 1);
  ASSERT_NE(pSecondShader, nullptr);
  // This was the last use of the first camera, so its column is removed. The second camera moves
  // from index 1 to 0, and its shaders move with it in the slots instead of being made again. An
  // index or slot number kept from before would now be wrong.
  pMgr->DetachCamera(pB);
  EXPECT_EQ(pFirst->GetViewerIndex(), -1);
  EXPECT_EQ(pSecond->GetViewerIndex(), 0);
  EXPECT_EQ(pMgr->GetLinkedCamera(0)->m_pCamera, pSecond);
  ASSERT_EQ(pShape->GetShaderCount(), 1);
  EXPECT_EQ(scene.ShaderOf(pShape, 0), pSecondShader);
  EXPECT_EQ(pMgr->GetShaderCount(), 1);
}

TEST(CZViewerMgrTest, TheTickCheckFlagsWhatMovedOrChanged) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZPointLight* pLight = scene.AddLight<CZPointLight>();
  CZShape* pShape = scene.AddShape();
  CZCamera* pLeft = scene.AddCamera();
  CZCamera* pRight = scene.AddCamera();
  scene.AddViewer(pLeft);
  scene.AddViewer(pRight);
  ASSERT_EQ(pMgr->GetShaderCount(), 2);
  // These pointers stay valid through the whole test because no step changes a shading type or a
  // link, which would replace shaders.
  CZShader* pLeftShader = scene.ShaderOf(pShape, 0);
  CZShader* pRightShader = scene.ShaderOf(pShape, 1);
  auto flags = [&]() {
    return std::vector<int>{pLeftShader->GetChangeFlags(), pRightShader->GetChangeFlags()};
  };

  // The first check after the registrations sees everything as new.
  scene.ClearAllFlags();
  pMgr->CheckLightsAndCameras();
  // 0x0D is 0x01 for the camera, 0x04 for a light that moved and 0x08 for a light that changed,
  // the same bits the steps below set one at a time.
  EXPECT_EQ(flags(), (std::vector<int>{0x0D, 0x0D}));
  struct SZStep {
    const char* m_szWhat;
    std::function<void()> m_Change;
    std::vector<int> m_Expected;
  };
  const SZStep steps[] = {
      {"nothing", [] {}, {0, 0}},
      {"light moved",
       [&] { static_cast<CZFullKS*>(pLight->GetKinematicState())->SetPosition(CZVector3(1, 2, 3)); },
       {0x04, 0x04}},
      {"light changed", [&] { pLight->SetIntensity(0.25f); }, {0x08, 0x08}},
      {"left camera moved",
       [&] { static_cast<CZFullKS*>(pLeft->GetKinematicState())->SetPosition(CZVector3(0, 0, 9)); },
       {0x01, 0}},
      {"right camera changed", [&] { pRight->SetFarClip(pRight->GetFarClip() * 2.0f + 1.0f); }, {0, 0x01}},
      {"both cameras moved",
       [&] {
         static_cast<CZFullKS*>(pLeft->GetKinematicState())->SetPosition(CZVector3(0, 1, 9));
         static_cast<CZFullKS*>(pRight->GetKinematicState())->SetPosition(CZVector3(0, 1, 8));
       },
       {0x01, 0x01}},
  };
  for (const SZStep& step : steps) {
    // Cleared before the change and not after it, so that flags a setter raises at once are
    // counted as well. The check compares with what the previous check saw, which is why each step
    // names only its own change and "nothing" gives zeros.
    scene.ClearAllFlags();
    step.m_Change();
    pMgr->CheckLightsAndCameras();
    EXPECT_EQ(flags(), step.m_Expected) << step.m_szWhat;
  }
  // A new light source flags every shader at once.
  scene.ClearAllFlags();
  scene.AddLight<CZDirectionalLight>();
  // 0x0C joins the moved and changed bits for lights, and the camera bit stays clear. There is no
  // call of CheckLightsAndCameras here: adding the light sets the flags directly.
  EXPECT_EQ(flags(), (std::vector<int>{0x0C, 0x0C}));
}

TEST(CZViewerMgrTest, MaterialChangesKeepOrReplaceShadersByTheResolvedType) {
  CZMgrScene scene;
  CZViewerMgr* pMgr = scene.Mgr();
  CZMaterial* pWire = scene.AddMaterial(kZShadingWireframe);
  CZMaterial* pOtherWire = scene.AddMaterial(kZShadingWireframe);
  CZShape* pShape = scene.AddShape(pWire);
  // Render mode 0: each material's own shading.
  scene.AddViewer(scene.AddCamera(kZRenderModeMaterial));
  CZShader* pShader = scene.ShaderOf(pShape, 0);
  ASSERT_NE(pShader, nullptr);
  EXPECT_EQ(pShader->GetShadingType(), kZShaderWireframe);
  // Another material of the same shading: the shader stays and learns of it.
  pShader->ClearChangeFlags();
  pShape->SetMaterial(pOtherWire, false);
  EXPECT_EQ(scene.ShaderOf(pShape, 0), pShader);
  EXPECT_EQ(pShader->GetChangeFlags(), kZShaderMaterialChanged);
  // The material's shading changes: the shader is replaced by one of the new type.
  pOtherWire->SetShadingMode(kZShadingGouraud);
  // The test reports the change to the manager itself. The shape then resolves to Gouraud, which
  // differs from its shader's wireframe type, so the shader is replaced. The new one is checked by
  // its type, since the old pointer may no longer be used.
  pMgr->OnMaterialChanged(pOtherWire);
  CZShader* pNow = scene.ShaderOf(pShape, 0);
  ASSERT_NE(pNow, nullptr);
  EXPECT_EQ(pNow->GetShadingType(), kZShaderGouraud);
  EXPECT_EQ(pNow->GetGeometry(), pShape->GetGeometry());
  EXPECT_EQ(pMgr->GetShaderCount(), 1);
  // A change of another material leaves it alone.
  pWire->SetShadingMode(kZShadingGouraud);
  pMgr->OnMaterialChanged(pWire);
  EXPECT_EQ(scene.ShaderOf(pShape, 0), pNow);
}

}  // namespace
