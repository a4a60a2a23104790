// Frames of the 3D viewer on the player's window-less port: the built-in
// example as the player loads it, and a world holding one 100k-triangle mesh,
// against a bare glDrawArrays loop of the same arrays on the same context
// (surfaceless EGL on Mesa, else OSMesa). The ratio of the 100k world to the
// bare loop is the viewer's cost per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "CZCamera.h"
#include "CZEGLContextProvider.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZMeshGrid.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixTempFileService.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kTriangles = 100000;
constexpr int32_t kSize = 512;

// A grid of small triangles over the view, normals and positions interleaved.
const std::vector<float>& Mesh() {
  static std::vector<float> v = [] {
    std::vector<float> data;
    data.reserve(static_cast<size_t>(kTriangles) * 3 * 6);
    const int32_t nSide = static_cast<int32_t>(std::ceil(std::sqrt(kTriangles / 2.0)));
    const float fStep = 1.8f / nSide;
    for (int32_t i = 0; i < kTriangles; ++i) {
      const int32_t nCell = i / 2, x = nCell % nSide, y = nCell / nSide;
      const float x0 = -0.9f + x * fStep, y0 = -0.9f + y * fStep, x1 = x0 + fStep, y1 = y0 + fStep;
      const float corners[2][3][2] = {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x0, y1}}};
      for (int k = 0; k < 3; ++k)
        data.insert(data.end(), {0.0f, 0.0f, 1.0f, corners[i & 1][k][0], corners[i & 1][k][1], 0.0f});
    }
    return data;
  }();
  return v;
}

// The mesh as a shape of the world draws it: one interleaved array call.
class CZMeshShape : public CZShape {
 public:
  explicit CZMeshShape(CZGeometry* pGeometry) { SetGeometry(pGeometry); }
  void DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D* pPort) override {
    pPort->SetColor(0.8f, 0.6f, 0.4f, 1.0f);
    pPort->SetInterleavedArrays(kZVertexN3F_V3F, Mesh().data(), 0);
    pPort->DrawArrayTriangles(kTriangles);
  }
};

struct SZBenchServices {
  std::unique_ptr<IZGLContextProvider> pProvider;
  CZPosixTempFileService tempFiles;
  SZBenchServices() {
    ZStartRenderServices();
    auto pEGL = std::make_unique<CZEGLContextProvider>();
    if (pEGL->Init() == 7)
      pProvider = std::move(pEGL);
    else
      pProvider = std::make_unique<CZOSMesaContextProvider>();
    ZSetGLContextProvider(pProvider.get());
    ZStartViewerServices();
    ZSetTempFileService(&tempFiles);
    ZRegisterPlayerClasses();
  }
};

SZBenchServices& Services() {
  static SZBenchServices services;
  return services;
}

// The world of one mesh seen by a viewer on a window-less port.
struct SZMeshWorld {
  CZFramework framework{false, false};
  CZGraphPortWndless_OGL port;
  CZViewer3D viewer;
  bool bReady = false;
  SZMeshWorld() {
    Services();
    framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    CZCamera* pCamera = new CZCamera();
    CZFullKS* pState = new CZFullKS();
    framework.AddProperty(pState, 0);
    pState->SetPosition(CZVector3(0.0f, 0.0f, 3.0f));
    pCamera->InitWithState(pState, true);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);
    framework.AddObject(pCamera, 0);
    CZMeshCube* pCube = new CZMeshCube();
    framework.AddDataMap(pCube, 0);
    CZMeshShape* pShape = new CZMeshShape(pCube);
    CZFullKS* pShapeState = new CZFullKS();
    framework.AddProperty(pShapeState, 0);
    pShape->SetKinematicState(pShapeState);
    framework.AddObject(pShape, 0);
    if (port.Init(kSize, kSize, nullptr, 0) != 7) return;
    viewer.Init(false, &framework);
    viewer.AttachPort(&port, kZPortKindWindowless);
    viewer.SetCamera(pCamera);
    bReady = true;
  }
  ~SZMeshWorld() {
    viewer.DetachOwner();
    viewer.ReleasePort();
    framework.Teardown();
  }
};

// A 224 x 224 grid (100352 triangles) seen through the viewer manager's Gouraud shader, as the
// player draws a world: the manager's window-less port, its camera link and shaders.
struct SZGridWorld {
  CZFramework framework{false, false};
  CZViewer3D viewer;
  bool bReady = false;
  SZGridWorld() {
    Services();
    framework.Init(nullptr, 0, nullptr);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&framework);
    if (!pMgr) return;
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    CZCamera* pCamera = new CZCamera();
    CZFullKS* pState = new CZFullKS();
    framework.AddProperty(pState, 0);
    pState->SetPosition(CZVector3(0.0f, 0.0f, 3.0f));
    pCamera->InitWithState(pState, true);
    pCamera->SetRenderMode(kZRenderModeGouraud);
    pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);
    framework.AddObject(pCamera, 0);
    CZMeshGrid* pGrid = new CZMeshGrid();
    pGrid->SetParamLong(kZParamGridColumns, 0, 224);
    pGrid->SetParamLong(kZParamGridRows, 0, 224);
    pGrid->Generate();
    framework.AddDataMap(pGrid, 0);
    CZShape* pShape = new CZShape();
    CZFullKS* pShapeState = new CZFullKS();
    framework.AddProperty(pShapeState, 0);
    pShape->SetKinematicState(pShapeState);
    pShape->SetGeometry(pGrid);
    framework.AddObject(pShape, 0);
    viewer.Init(false, &framework);
    pMgr->AddViewer(&viewer);
    if (viewer.CreateWindowlessPort(nullptr, kSize, kSize, 0) != 7) return;
    pMgr->SetPrimaryViewer(&viewer);
    pMgr->ShowCamera(&viewer, pCamera);
    bReady = true;
  }
  ~SZGridWorld() {
    viewer.ReleasePort();
    if (CZViewerMgr* pMgr = CZViewerMgr::Of(&framework)) pMgr->RemoveViewer(&viewer);
    viewer.DetachOwner();
    framework.Teardown();
  }
};

void BM_ViewerExampleFrame(benchmark::State& state) {
  Services();
  std::FILE* pSink = std::tmpfile();
  if (!pSink) return state.SkipWithError("no temporary file");
  {
    CZPlayerHost host(pSink);
    host.SetViewSize(kSize, kSize);
    std::vector<uint8_t> bytes;
    if (ZBuildExampleStream(&bytes) < 0) return state.SkipWithError("example not written");
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    uint32_t nConsumed = 0;
    downloader.OnDataArrived(static_cast<uint32_t>(bytes.size()), bytes.data(), nConsumed);
    downloader.Close();
    CZViewer3D* pViewer = host.GetViewer();
    if (!pViewer || !pViewer->GetCamera()) return state.SkipWithError("no viewer");
    for (auto _ : state) pViewer->Draw(false, false, false);
  }
  std::fclose(pSink);
}
BENCHMARK(BM_ViewerExampleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Viewer100kWorldFrame(benchmark::State& state) {
  static SZMeshWorld world;
  if (!world.bReady) return state.SkipWithError("no window-less port");
  for (auto _ : state) world.viewer.Draw(false, false, false);
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_Viewer100kWorldFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerGrid100kGouraudFrame(benchmark::State& state) {
  static SZGridWorld world;
  if (!world.bReady) return state.SkipWithError("no viewer manager or port");
  for (auto _ : state) world.viewer.Draw(false, false, false);
  state.SetItemsProcessed(state.iterations() * 2 * 224 * 224);
}
BENCHMARK(BM_ViewerGrid100kGouraudFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same arrays on the viewer's own context, straight through the GL entry points.
void BM_Bare100kFrame(benchmark::State& state) {
  static SZMeshWorld world;
  if (!world.bReady) return state.SkipWithError("no window-less port");
  CZGraphPortWndless_OGL& port = world.port;
  const SZGLFunctions& gl = port.GL();
  port.MakeCurrent();
  for (auto _ : state) {
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Color4f(0.8f, 0.6f, 0.4f, 1.0f);
    gl.InterleavedArrays(GL_N3F_V3F, 0, Mesh().data());
    gl.DrawArrays(GL_TRIANGLES, 0, 3 * kTriangles);
    gl.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_Bare100kFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
