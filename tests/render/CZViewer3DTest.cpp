// The 3D viewer over a recording port: the grid record and the settings chunk,
// the scheduler's cadence through the viewer frame services, what a frame
// contains (lights, worlds, overlays, image objects) and when antialiasing
// completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZ3DCursor.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZImageObject.h"
#include "CZInteractionMgr.h"
#include "CZLabelBitmap.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZMouseState.h"
#include "CZNullObject.h"
#include "CZNullViewerMgr.h"
#include "CZNullWebIntegrationMgr.h"
#include "CZOStream.h"
#include "CZOffscreenViewer.h"
#include "CZRecordingGraphPort.h"
#include "CZRecordingImageMap.h"
#include "CZSelectionSensorBase.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerFrameServices.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZFrameworkServiceFactory.h"
#include "SZGridSettings.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZTextTestDoubles.h"

namespace {

// A shape that counts its drawings, with a transparency of its own.
class CZCountingShape : public CZShape {
 public:
  // The transparency is fixed by the constructor and overrides whatever a material would give, so
  // a test picks the sorting class directly. Drawing only counts and sends nothing to the port,
  // which keeps shape output out of the recorded calls.
  CZCountingShape(float fTransparency, CZGeometry* pGeometry) : m_fTransparency(fTransparency) {
    SetGeometry(pGeometry);
  }
  float GetEffectiveTransparency() override { return m_fTransparency; }
  void DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D*) override { ++m_nDrawn; }
  float m_fTransparency;
  int m_nDrawn = 0;
};

class CZPrimaryViewerMgr : public CZNullViewerMgr {
 public:
  CZViewer* GetPrimaryViewer() override { return *m_ppPrimary; }
  // Points at the factory's member instead of holding the viewer itself, because the manager is
  // created before any viewer exists. Changing the factory's member later changes the answer at
  // once. It must be set before GetPrimaryViewer is called, since it is dereferenced without a
  // check.
  CZViewer** m_ppPrimary = nullptr;
};

class CZPrimaryFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override {
    CZPrimaryViewerMgr* p = new CZPrimaryViewerMgr();
    p->m_ppPrimary = &m_pPrimary;
    return p;
  }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return new CZNullWebIntegrationMgr(); }
  // Null until a test names a primary viewer. The test that does so clears it again before the
  // viewers are deleted.
  CZViewer* m_pPrimary = nullptr;
};

// Gives each test a framework with one world and a Gouraud camera at (0, 0, 5), plus a port that
// records calls as text. Tests add objects through the helpers, draw a viewer and then count
// recorded calls by prefix. The service factory and the frame services are process-wide settings,
// so SetUp keeps the old ones and TearDown puts them back; a test that skipped this would leak its
// doubles into the next.
class CZViewer3DTest : public testing::Test {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    // Labels and the loading text need a font wherever the tests run.
    m_pText.reset(new CZBoxTextRasterizer());
    // Both replacements are installed before the framework is constructed and initialised, so that
    // it starts up with the test's services.
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Factory);
    m_pOldServices = ZSetFrameServices(&m_Services);
    m_pFramework = new CZFramework(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    AddWorld();
    m_pCamera = new CZCamera();
    CZFullKS* pState = AddState(CZVector3(0.0f, 0.0f, 5.0f));
    m_pCamera->InitWithState(pState, true);
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pFramework->AddObject(m_pCamera, 0);
    // On a windowless port Draw paints straight into the log. Tests that switch the port to
    // windowed call DrawFrame for the painting, because there Draw only reports a rectangle to
    // update.
    m_Port.m_nPortKind = kZPortKindWindowless;
  }
  void TearDown() override {
    // The viewers go first because they still refer to the framework and its camera. The previous
    // services return only after the framework is gone, in the reverse order of SetUp.
    for (CZViewer3D* pViewer : m_Viewers) delete pViewer;
    m_pFramework->Teardown();
    delete m_pFramework;
    ZSetFrameServices(m_pOldServices);
    ZSetFrameworkServiceFactory(m_pOldFactory);
    m_pText.reset();
    ZStopRenderServices();
  }

  // SetUp calls this once; a test that calls it again gets a universe with two worlds.
  void AddWorld() {
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework);
    m_pFramework->GetUniverse()->AddWorld(pWorld);
  }
  // The state is handed to the framework at creation, so callers keep the pointer only to move it
  // and must not delete it.
  CZFullKS* AddState(const CZVector3& position) {
    CZFullKS* pState = new CZFullKS();
    m_pFramework->AddProperty(pState, 0);
    pState->SetPosition(position);
    return pState;
  }
  template <class T>
  T* AddObject(T* pObject, const CZVector3& position) {
    // The object gets its own state before it joins the framework, so it has a position from the
    // start and moving it moves nothing else.
    pObject->SetKinematicState(AddState(position));
    m_pFramework->AddObject(pObject, 0);
    return pObject;
  }
  // A geometry the framework owns.
  CZGeometry* Cube() {
    CZMeshCube* pCube = new CZMeshCube();
    m_pFramework->AddDataMap(pCube, 0);
    return pCube;
  }
  // The viewer is recorded for deletion in TearDown, so callers must not delete it. A null port
  // gives a viewer without one, and the camera is set last, after the framework and the port are
  // known.
  CZViewer3D* MakeViewer(IZGraphPort3D* pPort) {
    CZViewer3D* pViewer = new CZViewer3D();
    m_Viewers.push_back(pViewer);
    pViewer->Init(false, m_pFramework);
    if (pPort) pViewer->AttachPort(pPort, pPort->GetPortKind());
    pViewer->SetCamera(m_pCamera);
    return pViewer;
  }
  // Matching is by prefix, so the spelling of the prefix matters: "Light " with its trailing space
  // counts lights being set but not "LightOff", and "Pixels " does not match "ReadPixels".
  int Count(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(m_Port.m_Calls.begin(), m_Port.m_Calls.end(),
                      [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; }));
  }

  CZPrimaryFactory m_Factory;
  CZViewerFrameServices m_Services;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  IZFrameServices* m_pOldServices = nullptr;
  CZFramework* m_pFramework = nullptr;
  CZCamera* m_pCamera = nullptr;
  CZRecordingGraphPort m_Port;
  std::unique_ptr<CZBoxTextRasterizer> m_pText;
  std::vector<CZViewer3D*> m_Viewers;
};

TEST(SZGridSettingsTest, RoundTripsFourteenBytesAndFailsOnATruncatedRecord) {
  SZGridSettings grid;
  EXPECT_EQ(grid.m_nPlane, kZRefGridPlaneXZ);
  EXPECT_EQ(grid.m_nCells1, 30);
  EXPECT_FLOAT_EQ(grid.m_fSpacing, 1.0f);
  EXPECT_EQ(grid.m_nUnit, 5);
  EXPECT_FLOAT_EQ(grid.m_AxisColor[0], 0.6f);
  grid.m_nPlane = kZRefGridPlaneScreen;
  grid.m_nCells1 = 7;
  grid.m_nCells2 = -3;
  grid.m_fSpacing = 0.25f;
  grid.m_nUnit = 12;
  CZOMemoryStream out;
  ASSERT_GE(grid.Write(out), 0);
  // Fourteen bytes are one for the plane, four each for the two cell counts and the spacing, and
  // one for the unit. That puts the low byte of the first count at offset 1 and the unit at offset
  // 13.
  ASSERT_EQ(out.GetSize(), SZGridSettings::kStreamBytes);
  const uint8_t* p = static_cast<const uint8_t*>(out.GetData());
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 7);
  EXPECT_EQ(p[13], 12);
  SZGridSettings back;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  ASSERT_GE(back.Read(in), 0);
  EXPECT_EQ(back.m_nPlane, 3);
  // A negative count shows that the sign survives the four-byte round trip.
  EXPECT_EQ(back.m_nCells2, -3);
  EXPECT_FLOAT_EQ(back.m_fSpacing, 0.25f);
  back.SetDefaults();
  EXPECT_EQ(back.m_nPlane, kZRefGridPlaneXZ);
  // Thirteen bytes end just before the unit, so the record fails on its very last field.
  CZIMemoryStream truncated(out.GetData(), 13);
  EXPECT_LT(back.Read(truncated), 0);
}

TEST_F(CZViewer3DTest, SettingsChunkSkipsTheGridAndKeepsTheCameraOnNoReference) {
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  // Flags 0: one byte, nothing changes.
  const uint8_t empty[] = {0, 0xAA};
  // The second byte is a marker that must stay unread: with no flags set the chunk is just the
  // flag byte, and the position ends at 1.
  CZIMemoryStream in0(empty, 2);
  EXPECT_GE(pViewer->ReadSettings(in0), 0);
  EXPECT_EQ(in0.GetPosition(), 1);
  EXPECT_EQ(pViewer->GetCamera(), m_pCamera);
  // A grid record is read completely and dropped; a camera given by number (form 1) shows nothing new.
  std::vector<uint8_t> chunk = {3, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 4, 1, 9, 0, 0, 0, 0xEE};
  // Flags 3 announce a grid (1) and a camera (2). The grid takes the next 14 bytes, with spacing
  // 1.0 stored as 00 00 80 3F, followed by form 1 and the four-byte number 9. That makes 20 bytes
  // read, and the closing 0xEE has to remain.
  CZIMemoryStream in1(chunk.data(), static_cast<int32_t>(chunk.size()));
  EXPECT_GE(pViewer->ReadSettings(in1), 0);
  EXPECT_EQ(in1.GetPosition(), 1 + SZGridSettings::kStreamBytes + 1 + 4);
  EXPECT_EQ(pViewer->GetCamera(), m_pCamera);
  // Truncated inside the grid record: the stream's error.
  CZIMemoryStream in2(chunk.data(), 8);
  EXPECT_LT(pViewer->ReadSettings(in2), 0);
  // Writing: no grid, the camera follows in a world (form 0 and its reference).
  CZOMemoryStream out;
  ASSERT_GE(pViewer->WriteSettings(out), 0);
  // Six bytes are the flags, the form and a four-byte reference. Flags of 2 mean a camera without
  // a grid.
  ASSERT_EQ(out.GetSize(), 6);
  const uint8_t* p = static_cast<const uint8_t*>(out.GetData());
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[1], 0);
}

TEST_F(CZViewer3DTest, ViewerBaseDefaultsAndStatistics) {
  CZViewer3D viewer;
  EXPECT_EQ(viewer.GetTimeSinceLastDraw(), CZViewer::kNeverDrawn);
  EXPECT_FLOAT_EQ(viewer.GetRedrawInterval(), 0.2f);
  // Resuming a viewer that was never paused leaves the count at 0; a negative count would swallow
  // the next Pause.
  EXPECT_EQ(viewer.Resume(), 0);
  EXPECT_EQ(viewer.GetPauseCount(), 0);
  EXPECT_FALSE(viewer.CanDraw());
  EXPECT_EQ(viewer.Resize(10, 10), kZPortNothingToDo);
  // NaN is refused and the earlier interval stays. Init then replaces it with the shorter 0.05.
  viewer.SetRedrawInterval(std::nanf(""));
  EXPECT_FLOAT_EQ(viewer.GetRedrawInterval(), 0.2f);
  viewer.Init(false, m_pFramework);
  EXPECT_FLOAT_EQ(viewer.GetRedrawInterval(), 0.05f);
  EXPECT_TRUE(viewer.IsStatisticsRunning());
  // Nineteen counted frames are still too few for a rate, which stays 0.
  for (int i = 0; i < 19; ++i) viewer.CountFrame();
  EXPECT_EQ(viewer.GetFrameRate(), 0.0f);
  viewer.AttachPort(&m_Port, kZPortKindWindowless);
  // Drawing needs a port, a camera and a pause count of zero together; the steps below add or
  // remove them one at a time.
  EXPECT_FALSE(viewer.CanDraw());  // no camera yet
  viewer.SetCamera(m_pCamera);
  EXPECT_TRUE(viewer.CanDraw());
  viewer.Pause();
  EXPECT_FALSE(viewer.CanDraw());
  EXPECT_EQ(viewer.Resume(), 0);
  // A null camera keeps the stable mode and the fade start.
  const int32_t nStable = viewer.GetStableMode();
  viewer.SetCamera(nullptr);
  EXPECT_EQ(viewer.GetStableMode(), nStable);
  viewer.ReleasePort();
  EXPECT_FALSE(viewer.IsVisible());
  // Identities: the offscreen viewer is a 3D viewer and a viewer.
  CZOffscreenViewer offscreen;
  EXPECT_EQ(offscreen.GetClassID(), kZClassOffscreenViewer);
  for (int32_t nID : {kZClassOffscreenViewer, kZClassViewer3D, kZClassViewer})
    EXPECT_TRUE(offscreen.IsKindOf(nID));
  EXPECT_FALSE(viewer.IsKindOf(kZClassOffscreenViewer));
  EXPECT_TRUE(offscreen.IsOffscreen());
  EXPECT_FALSE(viewer.IsOffscreen());
  EXPECT_EQ(viewer.GetViewerType(), kZViewerType3D);
}

// The ticks on which a viewer draws over 40 idle, running or forced ticks.
TEST_F(CZViewer3DTest, CadenceOfTheSchedulerThroughTheFrameServices) {
  // The second viewer gets a port of its own so that the two logs can be watched separately. It is
  // windowless as well, so a scheduler tick shows up in the log immediately.
  CZRecordingGraphPort secondPort;
  secondPort.m_nPortKind = kZPortKindWindowless;
  CZViewer3D* pPrimary = MakeViewer(&m_Port);
  CZViewer3D* pOther = MakeViewer(&secondPort);
  // The scheduler treats the primary viewer differently from the others, and this is how the
  // test's viewer manager learns which one it is.
  m_Factory.m_pPrimary = pPrimary;
  CZUpdateScheduler* pScheduler = m_pFramework->GetScheduler();
  pScheduler->AddViewer(pPrimary);
  pScheduler->AddViewer(pOther);
  // Over 40 idle ticks the primary viewer draws 4 times and the other 2, one draw per 10 and per
  // 20 ticks. A running clock raises this to each tick and every second tick, and a forced redraw
  // brings both to each tick. Unfinished refinement speeds up the primary viewer alone.
  struct SCase {
    const char* m_szName;
    bool m_bClockRunning;
    bool m_bForced;
    bool m_bRefining;
    int m_nPrimaryDraws;
    int m_nOtherDraws;
  } cases[] = {
      {"idle", false, false, false, 4, 2},
      {"idle, still refining", false, false, true, 40, 2},
      {"clock running", true, false, false, 40, 20},
      {"forced", false, true, false, 40, 40},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_szName);
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, c.m_bRefining ? 3 : 0);
    m_pCamera->SetParamLong(kZParamCamAAQuality, 0, c.m_bRefining ? 2 : 0);
    m_pFramework->GetUniverseClock()->SetParamBool(kZParamClockRunning, c.m_bClockRunning);
    // One tick first: the scheduler's own first tick redraws everything.
    pScheduler->OnTimer(0.1f, true);
    int nDraws[2] = {0, 0};
    for (int nTick = 0; nTick < 40; ++nTick) {
      // The request is renewed before each tick, so the forced row measures 40 separate requests.
      if (c.m_bForced) pScheduler->RequestRedraw();
      // A viewer drew in this tick if its log grew. Comparing sizes counts a frame once, however
      // many calls it records.
      const size_t nBefore[2] = {m_Port.m_Calls.size(), secondPort.m_Calls.size()};
      pScheduler->OnTimer(0.1f, true);
      nDraws[0] += m_Port.m_Calls.size() > nBefore[0] ? 1 : 0;
      nDraws[1] += secondPort.m_Calls.size() > nBefore[1] ? 1 : 0;
    }
    EXPECT_EQ(nDraws[0], c.m_nPrimaryDraws);
    EXPECT_EQ(nDraws[1], c.m_nOtherDraws);
  }
  m_pFramework->GetUniverseClock()->SetParamBool(kZParamClockRunning, false);
  pScheduler->RemoveViewer(pPrimary);
  pScheduler->RemoveViewer(pOther);
  // Cleared here because TearDown deletes the viewers while the manager could still hand out this
  // pointer.
  m_Factory.m_pPrimary = nullptr;
}

// The using declaration makes the inherited member public, so the test can ask for the two
// switches without drawing a frame.
class CZLightSwitchViewer : public CZViewer3D {
 public:
  using CZViewer3D::LightSwitches;
};

// A ray-traced camera's preview takes its light switches from the world's render
// setting; other modes from the camera's own mode.
TEST_F(CZViewer3DTest, LightSwitchesOfARayTracedCameraFollowTheWorldsRenderSetting) {
  CZLightSwitchViewer viewer;
  viewer.Init(false, m_pFramework);
  viewer.SetCamera(m_pCamera);
  CZWorld* pWorld = m_pFramework->GetUniverse()->GetCurrentWorld();
  ASSERT_NE(pWorld, nullptr);
  // Columns are the camera's mode, the world's setting, whether lights are collected and whether
  // they are set on the port. In mode 6 the setting decides: 1 gives neither, 3 collects only, 0
  // and 2 do both. The last three rows pair modes 2, 1 and 3 with settings that would answer
  // differently, which shows that the setting is ignored there.
  const struct {
    int32_t nMode, nSetting;
    bool bCollect, bSet;
  } kCases[] = {{6, 0, true, true}, {6, 2, true, true},   {6, 3, true, false}, {6, 1, false, false},
                {2, 1, true, true}, {1, 2, false, false}, {3, 0, true, false}};
  // A copy, so choosing the pass here leaves the camera's own options alone.
  SZDisplayOptions options = m_pCamera->GetDisplayOptions();
  options.m_nPass = kZDisplayPassDrawing;
  for (const auto& c : kCases) {
    m_pCamera->SetRenderMode(c.nMode);
    pWorld->SetParamLong(30003106, 0, CZWorld::ReadDisplayShading(c.nSetting));
    // Confirms that the value went through the parameter and arrived in the settings; otherwise a
    // row could test the previous setting.
    ASSERT_EQ(pWorld->GetRenderSettings().m_nDisplayShading, c.nSetting);
    bool bCollect = false, bSet = false;
    viewer.LightSwitches(&options, bCollect, bSet);
    EXPECT_EQ(bCollect, c.bCollect) << c.nMode << " " << c.nSetting;
    EXPECT_EQ(bSet, c.bSet) << c.nMode << " " << c.nSetting;
  }
}

TEST_F(CZViewer3DTest, ANinthLightIsIgnored) {
  // Nine lights are one more than the eight that end up on the port.
  for (int i = 0; i < 9; ++i) AddObject(new CZPointLight(), CZVector3(static_cast<float>(i), 1.0f, 0.0f));
  CZDirectionalLight* pOff = AddObject(new CZDirectionalLight(), CZVector3());
  // A light that is switched off still counts as a candidate, hence 10 below, but it never takes a
  // place.
  pOff->SetOn(false);
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  m_pCamera->SetRenderMode(kZRenderModeGouraud);
  pViewer->Draw(false, false, false);
  EXPECT_EQ(pViewer->GetGLLightCount(), 8);
  EXPECT_EQ(m_pCamera->GetDisplayOptions().m_nLightCandidates, 10);
  EXPECT_EQ(Count("Light "), 8);
  // The places are numbered from 0, so a ninth light would appear as "Light 8".
  EXPECT_EQ(Count("Light 8"), 0);
  // The lights are switched off again at the end of the frame.
  EXPECT_EQ(Count("LightOff"), 8);
}

TEST_F(CZViewer3DTest, TwoWorldsDrawOverlaysOnly) {
  CZCountingShape* pShape = AddObject(new CZCountingShape(0.0f, Cube()), CZVector3());
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  // The loading text is the overlay that must survive when the worlds themselves are not drawn.
  pViewer->SetDisplayFlags(kZViewOptionLoading);
  pViewer->SetLoadingProgress(0.5f);
  pViewer->Draw(false, false, false);
  EXPECT_EQ(pShape->m_nDrawn, 1);
  AddWorld();
  // The log restarts here so that the single bitmap belongs to the second frame. The shape's
  // counter is deliberately kept: staying at 1 proves that the second frame did not draw it.
  m_Port.m_Calls.clear();
  pViewer->Draw(false, false, false);
  EXPECT_EQ(pShape->m_nDrawn, 1);
  EXPECT_EQ(Count("Bitmap"), 1);  // the loading text
  EXPECT_EQ(Count("EndFrame 1"), 1);
}

// A selection sensor whose rubber band is in progress while the test says so.
class CZBandSensor : public CZSelectionSensorBase {
  ZDECLARE_CLASS_ID(kZClassSelectionSensor, CZSelectionSensorBase)

 public:
  bool IsBandDrawn() const override { return m_bBand; }
  // The width of 7 serves only as a mark that the test can find in the log.
  void DrawBand(IZGraphPort3D* pPort) override { pPort->SetLineWidth(7.0f); }
  bool m_bBand = false;
};

TEST_F(CZViewer3DTest, TheSelectionSensorsBandIsDrawnOverTheViewOnlyWhileItIsDragged) {
  CZBandSensor sensor;
  m_pFramework->GetInteractionMgr()->AddSensor(&sensor);
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  struct SZCase {
    bool bBand, bHostEvents;
    int nDrawn;
  };
  // The band needs both a drag in progress and a frame without the second argument of Draw; the
  // last row has the drag but sets that argument, and nothing may appear.
  const SZCase cases[] = {{false, false, 0}, {true, false, 1}, {true, true, 0}};
  for (const SZCase& c : cases) {
    sensor.m_bBand = c.bBand;
    m_Port.m_Calls.clear();
    pViewer->Draw(false, c.bHostEvents, false);
    EXPECT_EQ(Count("LineWidth 7"), c.nDrawn) << c.bBand << c.bHostEvents;
  }
  // The sensor lives on the stack, so the interaction manager must forget it before the test
  // returns.
  m_pFramework->GetInteractionMgr()->RemoveSensor(&sensor);
}

TEST_F(CZViewer3DTest, TransparentShapesAreSortedAndNearlyInvisibleOnesHidden) {
  struct SCase {
    float m_fTransparency;
    int m_nClass;
  } cases[] = {
      {0.0f, kZTransparencyOpaque}, {0.5f, kZTransparencyBlended}, {0.995f, kZTransparencyInvisible}};
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  for (const SCase& c : cases) {
    CZCountingShape shape(c.m_fTransparency, Cube());
    EXPECT_EQ(pViewer->GetTransparencyClass(&shape, nullptr), c.m_nClass) << c.m_fTransparency;
    // The cube belongs to the framework and outlives this stack shape, so the shape lets go of it
    // first.
    shape.SetGeometry(nullptr);
  }
  CZCountingShape* pHidden = AddObject(new CZCountingShape(0.995f, Cube()), CZVector3());
  CZCountingShape* pHalf = AddObject(new CZCountingShape(0.5f, Cube()), CZVector3());
  pViewer->Draw(false, false, false);
  EXPECT_EQ(pHidden->m_nDrawn, 0);
  EXPECT_EQ(pHalf->m_nDrawn, 1);
  // In render mode 4 every shape counts as opaque.
  m_pCamera->SetRenderMode(kZRenderModeAllWireframe);
  EXPECT_EQ(pViewer->GetTransparencyClass(pHidden, nullptr), kZTransparencyOpaque);
}

// Flat toon: an opaque mesh is filled once and outlined once, a transparent one
// only filled in the surface stage; the port's switches come back as they were.
TEST_F(CZViewer3DTest, FlatToonPassesFillAndOutlineMeshesAndRestoreTheState) {
  CZCountingShape* pOpaque = AddObject(new CZCountingShape(0.0f, Cube()), CZVector3());
  // Placed at z = 1, between the camera at z = 5 and the opaque cube, so the transparent shape
  // lies in front.
  CZCountingShape* pHalf = AddObject(new CZCountingShape(0.5f, Cube()), CZVector3(0.0f, 0.0f, 1.0f));
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  struct SCase {
    int32_t m_nMode;
    int m_nOpaqueDraws;
    // Gouraud draws each mesh once. The two flat toon modes draw the opaque one twice, for the
    // fill and for the outline, while the half-transparent one keeps its single fill.
    int m_nHalfDraws;
  } cases[] = {{kZRenderModeGouraud, 1, 1}, {kZRenderModeFlatToon, 2, 1}, {kZRenderModeFlatToonWhite, 2, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_nMode);
    m_pCamera->SetRenderMode(c.m_nMode);
    pOpaque->m_nDrawn = pHalf->m_nDrawn = 0;
    // Colour tracking is switched on beforehand so that the check afterwards can tell a restored
    // switch from one that a pass left off.
    m_Port.EnableColorTracking();
    m_Port.EnableLighting();
    pViewer->Draw(false, false, false);
    EXPECT_EQ(pOpaque->m_nDrawn, c.m_nOpaqueDraws);
    EXPECT_EQ(pHalf->m_nDrawn, c.m_nHalfDraws);
    EXPECT_TRUE(m_Port.IsColorTracking());
    EXPECT_TRUE(m_Port.IsDepthWrites());
    EXPECT_FALSE(m_Port.IsBlending());
    EXPECT_TRUE(m_Port.IsSmoothShading());
    m_Port.DisableLighting();
  }
}

// With the real viewer manager: its light registry (lights first) and its
// light-emitting shapes, which take only the places the lights leave.
TEST(CZViewer3DMgrTest, EmittingShapesFillOnlyThePlacesLightsLeave) {
  // This test uses the real viewer services instead of the fixture's doubles. The inner block
  // destroys the framework, port and viewer before the services are stopped at the end.
  ZStartViewerServices();
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    // An assertion rather than an expectation, because the light counts below mean nothing without
    // the real manager.
    ASSERT_NE(CZViewerMgr::Of(&framework), nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    auto State = [&](float x) {
      CZFullKS* pState = new CZFullKS();
      framework.AddProperty(pState, 0);
      pState->SetPosition(CZVector3(x, 0.0f, 0.0f));
      return pState;
    };
    CZCamera* pCamera = new CZCamera();
    pCamera->InitWithState(State(0.0f), true);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    framework.AddObject(pCamera, 0);
    // Both cubes share this one material, so switching its emission off later silences both at
    // once.
    CZMaterial* pGlow = new CZMaterial();
    framework.AddProperty(pGlow, 0);
    pGlow->SetParamFloat(kZParamMatEmissionIntensity, 0, 1.0f);
    pGlow->SetParamFloat(kZParamMatEmissionRange, 0, 5.0f);
    pGlow->SetParamBool(kZParamMatEmitsLight, true);
    for (int i = 0; i < 2; ++i) {
      CZMeshCube* pCube = new CZMeshCube();
      framework.AddDataMap(pCube, 0);
      CZShape* pShape = new CZShape();
      pShape->SetKinematicState(State(static_cast<float>(i)));
      pShape->SetGeometry(pCube);
      pShape->SetMaterial(pGlow, false);
      framework.AddObject(pShape, 0);
    }
    CZRecordingGraphPort port;
    port.m_nPortKind = kZPortKindWindowless;
    CZViewer3D viewer;
    viewer.Init(false, &framework);
    viewer.AttachPort(&port, kZPortKindWindowless);
    viewer.SetCamera(pCamera);
    // Lights added one at a time: {lights, light records, emitter records}.
    const int table[][3] = {{0, 0, 2}, {6, 6, 2}, {7, 7, 1}, {8, 8, 0}, {9, 8, 0}};
    // Kept outside the loop because lights accumulate: a row adds only the difference to the row
    // before it, so the rows must be in rising order.
    int nLights = 0;
    for (const auto& row : table) {
      SCOPED_TRACE(row[0]);
      for (; nLights < row[0]; ++nLights) {
        CZPointLight* pLight = new CZPointLight();
        pLight->SetKinematicState(State(static_cast<float>(nLights)));
        framework.AddObject(pLight, 0);
      }
      viewer.Draw(false, false, false);
      int nLightDescs = 0, nEmitterDescs = 0;
      // A description without a light object comes from an emitting shape; the null pointer is
      // what separates the two kinds.
      for (int i = 0; i < viewer.GetGLLightCount(); ++i)
        (viewer.GetGLLightDesc(i)->m_pLight ? nLightDescs : nEmitterDescs) += 1;
      EXPECT_EQ(nLightDescs, row[1]);
      EXPECT_EQ(nEmitterDescs, row[2]);
      // Candidates are counted before the limit of eight applies, so 9 lights and 2 shapes still
      // give 11.
      EXPECT_EQ(pCamera->GetDisplayOptions().m_nLightCandidates, row[0] + 2);
    }
    // With the emission switched off the shapes stay candidates but light nothing.
    pGlow->SetParamBool(kZParamMatEmitsLight, false);
    viewer.Draw(false, false, false);
    for (int i = 0; i < viewer.GetGLLightCount(); ++i) EXPECT_NE(viewer.GetGLLightDesc(i)->m_pLight, nullptr);
    EXPECT_EQ(pCamera->GetDisplayOptions().m_nLightCandidates, nLights + 2);
    // The viewer is a local that lives until the end of the block, so it drops its owner and its
    // port before the framework is torn down.
    viewer.DetachOwner();
    viewer.ReleasePort();
    framework.Teardown();
  }
  ZStopViewerServices();
}

// An image object's class comes from its picture's alpha range.
TEST_F(CZViewer3DTest, ImageObjectsTakeTheirTransparencyClassFromThePicturesAlpha) {
  struct SCase {
    float m_fMinAlpha, m_fMaxAlpha;
    int m_nClass;
  } cases[] = {
      {1.0f, 1.0f, kZTransparencyOpaque},    {0.995f, 1.0f, kZTransparencyOpaque},
      {0.98f, 1.0f, kZTransparencyBlended},  {0.0f, 1.0f, kZTransparencyBlended},
      {0.0f, 0.02f, kZTransparencyBlended},  {0.0f, 0.005f, kZTransparencyInvisible},
      {0.0f, 0.0f, kZTransparencyInvisible},
  };
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  CZRecordingImageMap image;
  CZImageObject object;
  object.SetImage(&image);
  for (const SCase& c : cases) {
    image.m_fMinAlpha = c.m_fMinAlpha;
    image.m_fMaxAlpha = c.m_fMaxAlpha;
    EXPECT_EQ(pViewer->GetTransparencyClass(&object, nullptr), c.m_nClass)
        << c.m_fMinAlpha << " .. " << c.m_fMaxAlpha;
  }
  // An image object is not a shape, yet never counted as one "not a shape" either.
  EXPECT_NE(pViewer->GetTransparencyClass(&object, nullptr), kZTransparencyNotShape);
  // In render mode 4 everything counts as opaque.
  m_pCamera->SetRenderMode(kZRenderModeAllWireframe);
  // Checked while the picture's alpha is still 0 from the last row, so the mode overrides even an
  // invisible picture.
  EXPECT_EQ(pViewer->GetTransparencyClass(&object, nullptr), kZTransparencyOpaque);
  m_pCamera->SetRenderMode(kZRenderModeGouraud);
  // Without a picture there is nothing to draw.
  object.DetachImage();
  EXPECT_EQ(pViewer->GetTransparencyClass(&object, nullptr), kZTransparencyNone);
}

// Every frame places a pinned image object in front of the viewer's camera (it
// takes the camera's rotation) and draws its pixels where its screen position
// lies on the port, however the camera has moved since.
TEST(CZViewer3DMgrTest, APinnedImageObjectFollowsTheCameraEveryFrame) {
  ZStartViewerServices();
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    ASSERT_NE(CZViewerMgr::Of(&framework), nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    // Creates a state owned by the framework at the given position, for the camera and the image
    // object alike.
    auto State = [&](const CZVector3& position) {
      CZFullKS* pState = new CZFullKS();
      framework.AddProperty(pState, 0);
      pState->SetPosition(position);
      return pState;
    };
    CZFullKS* pCameraState = State(CZVector3(0.0f, 0.0f, 5.0f));
    CZCamera* pCamera = new CZCamera();
    pCamera->InitWithState(pCameraState, true);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    framework.AddObject(pCamera, 0);
    // An 8 x 4 picture.
    CZImage* pImage = new CZImage();
    pImage->SetUniverseMgr(&framework);
    framework.AddDataMap(pImage, 0);
    // 8 x 4 pixels of three bytes make 96 bytes of one value. The test follows where the picture
    // lands, not what it shows.
    std::vector<uint8_t> pixels(8 * 4 * 3, 90), packed;
    ZEncodePixelBlock(pixels.data(), 8, 4, 3, &packed);
    CZOMemoryStream block;
    block.WriteInt32(8);
    block.WriteInt32(4);
    block.WriteIndex(5, 3);
    // The packed length precedes the packed bytes, because compression makes it impossible to
    // derive from the width and height.
    block.WriteUInt32(static_cast<uint32_t>(packed.size()));
    block.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    CZIMemoryStream in(block.GetData(), block.GetSize());
    ASSERT_EQ(pImage->ReadPixelBlock(in, kZPixelRGB, 1.0f, 1.0f), 7);
    CZImageObject* pObject = new CZImageObject();
    pObject->SetUniverseMgr(&framework);
    // Starts at the origin, away from the camera, so the placement checked below must come from
    // drawing the frame.
    CZFullKS* pState = State(CZVector3());
    pObject->SetKinematicState(pState);
    pObject->SetImage(pImage);
    pObject->SetScreenPosition(CZVector2(0.75f, 0.25f));  // default alignments: its lower left corner
    framework.AddObject(pObject, 0);

    CZRecordingGraphPort port;
    port.m_nPortKind = kZPortKindWindowless;
    // The port is twice as wide as it is high, so mixing up the two axes would move the picture
    // away from the expected point.
    port.m_nWidth = 200;
    port.m_nHeight = 100;
    CZViewer3D viewer;
    viewer.Init(false, &framework);
    viewer.AttachPort(&port, kZPortKindWindowless);
    viewer.SetCamera(pCamera);
    struct SCase {
      float m_fAngle;  // about Y, degrees
      CZVector3 m_Position;
    } cases[] = {{0.0f, CZVector3(0.0f, 0.0f, 5.0f)},
                 {30.0f, CZVector3(3.0f, -2.0f, 1.0f)},
                 {-75.0f, CZVector3(-4.0f, 1.0f, 8.0f)}};
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.m_fAngle);
      CZOri turn;
      // The table gives degrees and the rotation takes radians, hence the factor of pi / 180.
      turn.SetAxisAngle(CZVector3(0.0f, 1.0f, 0.0f), c.m_fAngle * 0.017453292f);
      pCameraState->SetRotation(turn);
      pCameraState->SetPosition(c.m_Position);
      port.m_Calls.clear();
      // The camera was moved just before this, so the object's state is still that of the previous
      // view until the frame places it again.
      viewer.Draw(false, false, false);
      // The object's frame is the camera's, at unit scale.
      CZVector3 axis, cameraAxis;
      for (int i = 0; i < 3; ++i) {
        pState->GetRotationRef().GetAxis(i, axis);
        pCameraState->GetRotationRef().GetAxis(i, cameraAxis);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(axis[k], cameraAxis[k], 1e-5f) << i;
        EXPECT_NEAR(pState->GetScale()[i], 1.0f, 1e-6f);
      }
      // Just beyond the near plane, in front of the camera.
      CZVector3 z;
      pCameraState->GetRotationRef().GetAxis(2, z);
      const CZVector3 r = pState->GetPosition() - pCameraState->GetPosition();
      // The camera looks along its negative z axis, so the distance in front of it is the negated
      // dot product of the offset with that axis.
      const float fDepth = -(r[0] * z[0] + r[1] * z[1] + r[2] * z[2]);
      EXPECT_GT(fDepth, pCamera->GetNearClip());
      // One percent of slack keeps the object beyond the near plane, where it is not clipped, yet
      // closer than practically anything else in the scene.
      EXPECT_LT(fDepth, pCamera->GetNearClip() * 1.01f);
      // The pixels at (0.75, 0.25) of the view: (0.5, -0.5) in normalised device coordinates.
      const auto pixelsAt = std::find_if(port.m_Calls.begin(), port.m_Calls.end(), [](const std::string& s) {
        return s.rfind("Pixels 8x4 format 2 at ", 0) == 0;
      });
      ASSERT_NE(pixelsAt, port.m_Calls.end()) << ::testing::PrintToString(port.m_Calls);
      float x = 0.0f, y = 0.0f;
      ASSERT_EQ(std::sscanf(pixelsAt->c_str(), "Pixels 8x4 format 2 at %f %f", &x, &y), 2) << *pixelsAt;
      // A screen coordinate u maps to 2u - 1: 0.75 gives 0.5 here, and 0.25 gives -0.5 for y. The
      // result has to be the same for each camera position.
      EXPECT_NEAR(x, 0.5f, 1e-3f);
      EXPECT_NEAR(y, -0.5f, 1e-3f);
    }
    viewer.DetachOwner();
    viewer.ReleasePort();
    framework.Teardown();
  }
  ZStopViewerServices();
}

TEST(ZViewerTextTest, LoadingTextPadsToFourCharacters) {
  struct SCase {
    float m_fProgress;
    const char* m_szText;
  } cases[] = {{0.5f, "Loading ... 50.0 %"},
               {0.05f, "Loading ...  5.0 %"},
               {1.0f, "Loading ... 100.0 %"},
               {std::nanf(""), "Loading ...  0.0 %"}};
  for (const SCase& c : cases) {
    char sz[64];
    ZFormatLoadingText(c.m_fProgress, sz, sizeof(sz));
    EXPECT_STREQ(sz, c.m_szText);
  }
}

// Still view, quality mode 3: the samples come one per paint and the image is
// read back exactly when the last one was added; later paints only redisplay.
TEST_F(CZViewer3DTest, AntialiasingCompletesAfterTheSampleCountOfItsQuality) {
  // Windowed, so the painting below goes through DrawFrame, one sample per call.
  m_Port.m_nPortKind = kZPortKindWindowed;
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 3);
  // Each row is an antialiasing quality and its number of samples.
  const int32_t table[][2] = {{1, 3}, {2, 4}, {3, 8}};
  for (const auto& row : table) {
    SCOPED_TRACE(row[0]);
    m_pCamera->SetParamLong(kZParamCamAAQuality, 0, row[0]);
    // The previous row ended with a finished image, which would simply be shown again. Restarting
    // the samples and freeing the buffers makes this row begin from nothing.
    pViewer->RestartAntialiasing();
    pViewer->FreeFrameBuffers();
    m_Port.m_Calls.clear();
    int nFramesToImage = 0;
    // Twelve paints exceed the largest sample count of 8, so an image that never completes ends
    // the loop with 0 and fails the check instead of hanging.
    for (int nFrame = 1; nFrame <= 12 && !nFramesToImage; ++nFrame) {
      EXPECT_TRUE(pViewer->NeedsContinuousRedraw());
      pViewer->DrawFrame(false, false, nullptr, nullptr);
      if (Count("ReadPixels") > 0) nFramesToImage = nFrame;
    }
    EXPECT_EQ(nFramesToImage, row[1]);
    EXPECT_EQ(Count("AccumLoad"), 1);
    // The first sample is loaded and the others are added to it, so 4 samples give one load and
    // three adds.
    EXPECT_EQ(Count("AccumAdd"), row[1] - 1);
    // The first partial sum shows at full brightness.
    EXPECT_EQ(Count("AccumReturn " + CZRecordingGraphPort::Num(static_cast<float>(row[1]))), 1);
    EXPECT_FALSE(pViewer->NeedsContinuousRedraw());
    m_Port.m_Calls.clear();
    pViewer->DrawFrame(false, false, nullptr, nullptr);
    EXPECT_EQ(Count("AccumLoad") + Count("AccumAdd") + Count("ReadPixels"), 0);
    // The finished image is drawn back as pixels, without rendering the scene into the
    // accumulation buffer again.
    EXPECT_EQ(Count("Pixels "), 1);
    // A windowed tick with the image complete invalidates nothing.
    pViewer->Draw(false, false, false);
    // A rectangle of four -1 values is the empty update: the window is told that nothing has
    // changed.
    EXPECT_EQ(Count("UpdateRect -1 -1 -1 -1"), 1);
  }
}

TEST_F(CZViewer3DTest, ModeChangesWithoutTransitionTimeShowAtOnce) {
  m_Port.m_nPortKind = kZPortKindWindowed;
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  // The first frame settles the viewer on the starting mode, so the next one really sees a change.
  pViewer->DrawFrame(false, false, nullptr, nullptr);
  m_pCamera->SetRenderMode(kZRenderModeToon);
  pViewer->DrawFrame(false, false, nullptr, nullptr);
  EXPECT_EQ(pViewer->GetPresentedMode(), kZRenderModeToon);
  EXPECT_EQ(pViewer->GetStableMode(), kZRenderModeToon);
  // A negative start time means that no fade is running.
  EXPECT_LT(pViewer->GetFadeStart(), 0.0f);
}

// Labels follow their object's drawing without decorations; the 3D cursor is
// never drawn but still shows its label, in the standard and the toon passes.
TEST_F(CZViewer3DTest, LabelsAreDrawnWithoutDecorationsAlsoForLabelOnlyObjects) {
  // Label bitmaps need this installed before the labels are set; the font behind them is the
  // rasterizer from SetUp.
  ZInstallLabelRendering();
  CZNullObject* pObject = AddObject(new CZNullObject(), CZVector3(1.0f, 1.0f, 0.0f));
  CZ3DCursor* pCursor = AddObject(new CZ3DCursor(), CZVector3());
  pCursor->SetUniverseMgr(m_pFramework);  // the pointer comes from its framework
  pObject->SetLabel("Null");
  pCursor->SetLabel("Cursor");
  // Without bitmaps the rows that expect 0 would pass for the wrong reason, so both must exist
  // before anything is drawn.
  ASSERT_NE(pObject->GetLabelBitmap(), nullptr);
  ASSERT_NE(pCursor->GetLabelBitmap(), nullptr);
  m_pFramework->GetCursorState()->SetPosition(20, 30, nullptr);
  CZViewer3D* pViewer = MakeViewer(&m_Port);
  struct {
    int32_t m_nMode;
    bool m_bDecorations;
    int m_nLabels;
  } const kCases[] = {{kZRenderModeGouraud, false, 2},
                      {kZRenderModeGouraud, true, 0},
                      {kZRenderModeFlatToon, false, 2},
                      {kZRenderModeFlatToon, true, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.m_nMode) + (c.m_bDecorations ? " with decorations" : ""));
    m_pCamera->SetRenderMode(c.m_nMode);
    m_Port.m_Calls.clear();
    pViewer->Draw(false, c.m_bDecorations, false);
    EXPECT_EQ(Count("Bitmap"), c.m_nLabels);
  }
  // Removing the label also removes its bitmap from the frame, so the cursor's is the one left.
  pObject->SetLabel(nullptr);
  m_Port.m_Calls.clear();
  pViewer->Draw(false, false, false);
  EXPECT_EQ(Count("Bitmap"), 1);
  // A hidden cursor shows no label.
  pCursor->SetParamBool(kZParamObjVisible, false);
  // The object's label is already gone, so 0 means that the hidden cursor's label disappeared too,
  // and both kinds of pass have to honour this.
  for (int32_t nMode : {kZRenderModeGouraud, kZRenderModeFlatToon}) {
    m_pCamera->SetRenderMode(nMode);
    m_Port.m_Calls.clear();
    pViewer->Draw(false, false, false);
    EXPECT_EQ(Count("Bitmap"), 0) << nMode;
  }
}

}  // namespace
