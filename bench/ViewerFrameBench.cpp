// Frames of the 3D viewer on the player's window-less port: the built-in
// example as the player loads it; a world whose shape draws one 100k-triangle
// array itself; and a lit grid mesh of 10^5 or 10^6 triangles through the viewer
// manager's Gouraud shader, against a bare glDrawArrays frame of the same lit
// triangles with the projection and view the viewer left on the same context
// (surfaceless EGL on Mesa, else OSMesa). The two grid sides run in turn; the
// figures are medians of the pairs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "CZCamera.h"
#include "CZEGLContextProvider.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZLight.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZMeshSurface.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixTempFileService.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZTempFileService.h"
#include "ZBenchPairs.h"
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

// n x n cells of two triangles over [-1, 1]^2 at z = 0 through the viewer
// manager's Gouraud shader, lit by a point light, as the player draws a world:
// the manager's window-less port, its camera link and shaders. The same
// triangles as a lit interleaved array for the bare side.
struct SZGridWorld {
  CZFramework framework{false, false};
  CZViewer3D viewer;
  std::vector<float> bare;  // normals and positions, three corners a triangle
  int32_t nTriangles = 0;
  bool bReady = false;
  explicit SZGridWorld(int32_t n) {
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
    pWorld->AddMember(pCamera);
    CZPointLight* pLight = new CZPointLight();
    CZFullKS* pLightState = new CZFullKS();
    framework.AddProperty(pLightState, 0);
    pLightState->SetPosition(CZVector3(1.0f, 2.0f, 3.0f));
    pLight->SetKinematicState(pLightState);
    framework.AddObject(pLight, 0);
    pWorld->AddMember(pLight);
    CZMeshSurface* pMesh = new CZMeshSurface();
    {
      CZGeometryAccess access(pMesh, kZAccessGenerate);
      pMesh->InsertVertices((n + 1) * (n + 1), 0);
      const float fStep = 2.0f / n;
      for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) {
          SZVertex& v = pMesh->GetVertices()[j * (n + 1) + i];
          v.x = -1.0f + i * fStep;
          v.y = -1.0f + j * fStep;
          v.z = 0.0f;
        }
      nTriangles = 2 * n * n;
      pMesh->AddTriangles(nTriangles);
      int32_t t = 0;
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
          const int32_t faces[2][3] = {{a, b, d}, {a, d, c}};
          for (const auto& face : faces) {
            for (int k = 0; k < 3; ++k) {
              pMesh->SetTriangleCorner(t, k, face[k]);
              const SZVertex& v = pMesh->GetVertices()[face[k]];
              bare.insert(bare.end(), {0.0f, 0.0f, 1.0f, v.x, v.y, v.z});
            }
            ++t;
          }
        }
    }
    framework.AddDataMap(pMesh, 0);
    CZShape* pShape = new CZShape();
    CZFullKS* pShapeState = new CZFullKS();
    framework.AddProperty(pShapeState, 0);
    pShape->SetKinematicState(pShapeState);
    pShape->SetGeometry(pMesh);
    framework.AddObject(pShape, 0);
    pWorld->AddMember(pShape);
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

// The bare side loads the matrices the viewer's frame left, lights the same
// triangles with one light and draws them as one array.
void BM_ViewerGouraudFramePaired(benchmark::State& state) {
  SZGridWorld world(static_cast<int32_t>(state.range(0)));
  if (!world.bReady) return state.SkipWithError("no viewer manager or port");
  auto* pPort = static_cast<CZGraphPort_OGL*>(world.viewer.GetPort());
  if (!pPort) return state.SkipWithError("no port");
  const SZGLFunctions& gl = pPort->GL();
  world.viewer.Draw(false, false, false);  // builds the arrays once, as every later frame reuses them
  pPort->MakeCurrent();
  float projection[16], view[16];
  gl.GetFloatv(GL_PROJECTION_MATRIX, projection);
  gl.GetFloatv(GL_MODELVIEW_MATRIX, view);
  auto bareFrame = [&] {
    pPort->MakeCurrent();
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.Enable(GL_LIGHTING);
    gl.Enable(GL_LIGHT0);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadMatrixf(projection);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    const float light[4] = {1.0f, 2.0f, 3.0f, 1.0f}, colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    gl.Lightfv(GL_LIGHT0, GL_POSITION, light);
    gl.LoadMatrixf(view);
    gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    gl.InterleavedArrays(GL_N3F_V3F, 0, world.bare.data());
    gl.DrawArrays(GL_TRIANGLES, 0, 3 * world.nTriangles);
    gl.Finish();
  };
  CZPairedRuns runs;
  for (auto _ : state)
    runs.RunPair(
        [&] {
          world.viewer.Draw(false, false, false);
          pPort->Finish();
        },
        bareFrame);
  runs.Report(state, "bare");
  state.SetItemsProcessed(state.iterations() * world.nTriangles);
}
// 100352 and 999698 triangles.
BENCHMARK(BM_ViewerGouraudFramePaired)
    ->Arg(224)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ViewerGouraudFramePaired)->Arg(707)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
