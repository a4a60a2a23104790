// From stream bytes to a read-back frame: a stream of one lit mesh of 10^4,
// 10^5, 10^6 or 2 x 10^6 triangles fed to the player's downloader in 4 KB pieces as the
// player feeds it, drawn once by the 3D viewer on a window-less port and read
// back, then torn down; against the plain path in the same process: inflate
// the same positions and corners, expand them to one lit triangle array, draw
// it with glDrawArrays on a new window-less port of the same size and read it
// back.
// The two sides run in turn; the figures are medians of the pairs.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "CZCamera.h"
#include "CZEGLContextProvider.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshSurface.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixTempFileService.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZTempFileService.h"
#include "ZBenchPairs.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"

namespace {

constexpr int32_t kSize = 320;
constexpr uint32_t kPieceBytes = 4096;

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

// n x n cells of two triangles over [-1, 1]^2 at z = 0, as positions and corners.
struct SZGridData {
  std::vector<float> m_Positions;
  std::vector<int32_t> m_Corners;
};

SZGridData MakeGrid(int32_t n) {
  SZGridData d;
  const float fStep = 2.0f / n;
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i)
      d.m_Positions.insert(d.m_Positions.end(), {-1.0f + i * fStep, -1.0f + j * fStep, 0.0f});
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
      d.m_Corners.insert(d.m_Corners.end(), {a, b, e, a, e, c});
    }
  return d;
}

// The player's stream: a camera 3 units in front of the grid, a point light
// beside it and the grid's shape with an orange material.
std::vector<uint8_t> WriteStream(const SZGridData& grid) {
  std::vector<uint8_t> bytes;
  CZFramework f(false, false);
  f.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 3.0f));
  f.AddProperty(pCameraState, 0);
  pCamera->InitWithState(pCameraState, true);
  pCamera->SetRenderMode(kZRenderModeGouraud);
  f.AddObject(pCamera, 0);
  pWorld->AddMember(pCamera);
  CZPointLight* pLight = static_cast<CZPointLight*>(f.CreateObject(kZClassPointLight));
  CZFullKS* pLightState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pLightState->SetPosition(CZVector3(1.0f, 2.0f, 3.0f));
  f.AddProperty(pLightState, 0);
  pLight->SetKinematicState(pLightState);
  f.AddObject(pLight, 0);
  pWorld->AddMember(pLight);
  CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
  pMaterial->SetMainColor(CZColor(1.0f, 0.5f, 0.1f, 1.0f));
  f.AddProperty(pMaterial, 0);
  CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(f.CreateDataMap(kZClassMeshSurface));
  {
    CZGeometryAccess access(pMesh, kZAccessGenerate);
    const int32_t nVertices = static_cast<int32_t>(grid.m_Positions.size() / 3);
    pMesh->InsertVertices(nVertices, 0);
    for (int32_t i = 0; i < nVertices; ++i) {
      SZVertex& v = pMesh->GetVertices()[i];
      v.x = grid.m_Positions[static_cast<size_t>(i) * 3];
      v.y = grid.m_Positions[static_cast<size_t>(i) * 3 + 1];
      v.z = grid.m_Positions[static_cast<size_t>(i) * 3 + 2];
    }
    const int32_t nTriangles = static_cast<int32_t>(grid.m_Corners.size() / 3);
    pMesh->AddTriangles(nTriangles);
    for (int32_t t = 0; t < nTriangles; ++t)
      for (int k = 0; k < 3; ++k)
        pMesh->SetTriangleCorner(t, k, grid.m_Corners[static_cast<size_t>(t) * 3 + k]);
  }
  f.AddDataMap(pMesh, 0);
  CZShape* pShape = static_cast<CZShape*>(f.CreateObject(kZClassShape));
  CZFullKS* pShapeState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  f.AddProperty(pShapeState, 0);
  pShape->SetKinematicState(pShapeState);
  pShape->SetGeometry(pMesh);
  pShape->SetMaterial(pMaterial, false);
  f.AddObject(pShape, 0);
  pWorld->AddMember(pShape);
  CZFileSpec target;
  ZCreateTempFile(&target, "firstframe_");
  if (target.IsValid()) {
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    if (writer.Publish(target, 1, true, 0, 0) >= 0) {
      std::ifstream in(target.GetPath(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writer.Reset();
    target.Delete();
  }
  f.Teardown();
  return bytes;
}

// The player's road: load in pieces, draw once, read back, tear down. Answers the
// frame's count of pixels that are not the background, or -1.
int64_t PlayerFrame(const std::vector<uint8_t>& bytes, std::FILE* pSink) {
  CZPlayerHost host(pSink);
  host.SetViewSize(kSize, kSize);
  {
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    for (size_t nPos = 0; nPos < bytes.size() && downloader.GetStatus() == CZDownloaderZWS::kStatusRunning;) {
      size_t n = bytes.size() - nPos < kPieceBytes ? bytes.size() - nPos : kPieceBytes;
      uint32_t nConsumed = 0;
      if (downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed) < 0) return -1;
      nPos += n;
    }
    downloader.Close();
  }
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  if (!host.ReadPicture(&pixels, &w, &h).empty()) return -1;
  int64_t nLit = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2]) ++nLit;
  return nLit;
}

// The plain road's input: positions and corners deflated as one block.
struct SZPlainInput {
  std::vector<uint8_t> m_Stored;
  size_t m_nPositionBytes = 0;
  size_t m_nCornerBytes = 0;
};

SZPlainInput DeflateGrid(const SZGridData& grid) {
  SZPlainInput in;
  in.m_nPositionBytes = grid.m_Positions.size() * sizeof(float);
  in.m_nCornerBytes = grid.m_Corners.size() * sizeof(int32_t);
  std::vector<uint8_t> raw(in.m_nPositionBytes + in.m_nCornerBytes);
  std::memcpy(raw.data(), grid.m_Positions.data(), in.m_nPositionBytes);
  std::memcpy(raw.data() + in.m_nPositionBytes, grid.m_Corners.data(), in.m_nCornerBytes);
  uLongf nStored = compressBound(raw.size());
  in.m_Stored.resize(nStored);
  compress2(in.m_Stored.data(), &nStored, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
  in.m_Stored.resize(nStored);
  return in;
}

// A perspective of 45 degrees over a square view, near 0.1, far 100, seen from z = 3.
void LoadView(const SZGLFunctions& gl) {
  const float fNear = 0.1f, fFar = 100.0f, f = 1.0f / std::tan(0.5f * 0.785398f);
  const float projection[16] = {f,
                                0,
                                0,
                                0,
                                0,
                                f,
                                0,
                                0,
                                0,
                                0,
                                (fFar + fNear) / (fNear - fFar),
                                -1,
                                0,
                                0,
                                2 * fFar * fNear / (fNear - fFar),
                                0};
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadMatrixf(projection);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadMatrixf(view);
}

// A plain program makes its own context, as the player makes its port.
int64_t PlainFrame(const SZPlainInput& in) {
  CZGraphPortWndless_OGL port;
  if (port.Init(kSize, kSize, nullptr, 0) != 7) return -1;
  std::vector<uint8_t> raw(in.m_nPositionBytes + in.m_nCornerBytes);
  uLongf nRaw = raw.size();
  if (uncompress(raw.data(), &nRaw, in.m_Stored.data(), in.m_Stored.size()) != Z_OK) return -1;
  const float* pPositions = reinterpret_cast<const float*>(raw.data());
  const int32_t* pCorners = reinterpret_cast<const int32_t*>(raw.data() + in.m_nPositionBytes);
  const size_t nTriangles = in.m_nCornerBytes / sizeof(int32_t) / 3;
  std::vector<float> array(nTriangles * 18);
  float* pOut = array.data();
  for (size_t t = 0; t < nTriangles; ++t) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = pPositions + static_cast<size_t>(pCorners[t * 3 + k]) * 3;
    float e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
      e1[a] = p[1][a] - p[0][a];
      e2[a] = p[2][a] - p[0][a];
    }
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    float fLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (fLength > 0.0f)
      for (float& c : n) c /= fLength;
    for (int k = 0; k < 3; ++k) {
      std::memcpy(pOut, n, sizeof(n));
      std::memcpy(pOut + 3, p[k], 3 * sizeof(float));
      pOut += 6;
    }
  }
  const SZGLFunctions& gl = port.GL();
  port.MakeCurrent();
  gl.Viewport(0, 0, kSize, kSize);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_LIGHTING);
  gl.Enable(GL_LIGHT0);
  LoadView(gl);
  const float light[4] = {1.0f, 2.0f, 3.0f, 1.0f}, colour[4] = {1.0f, 0.5f, 0.1f, 1.0f};
  gl.Lightfv(GL_LIGHT0, GL_POSITION, light);
  gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
  gl.InterleavedArrays(GL_N3F_V3F, 0, array.data());
  gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(nTriangles * 3));
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int64_t nLit = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] || pixels[i + 1] || pixels[i + 2]) ++nLit;
  return nLit;
}

// Resident bytes now and at their peak since the last reset of the peak (Linux).
int64_t StatusKB(const char* szField) {
  std::FILE* pFile = std::fopen("/proc/self/status", "r");
  if (!pFile) return 0;
  char line[256];
  int64_t n = 0;
  const size_t nField = std::strlen(szField);
  while (std::fgets(line, sizeof(line), pFile))
    if (!std::strncmp(line, szField, nField)) n = std::atoll(line + nField);
  std::fclose(pFile);
  return n;
}
void ResetPeak() {
  if (std::FILE* pFile = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", pFile);
    std::fclose(pFile);
  }
}
// How far above the resident size at its start a side's peak went, in MB.
// Freed heap is handed back first: pages an earlier run left resident would
// otherwise hide part of this side's growth.
template <class F>
double PeakGrowthMB(F&& f) {
  malloc_trim(0);
  ResetPeak();
  const int64_t nBase = StatusKB("VmRSS:");
  f();
  return static_cast<double>(StatusKB("VmHWM:") - nBase) / 1024.0;
}

void BM_FirstFrame(benchmark::State& state) {
  Services();
  const int32_t n = static_cast<int32_t>(state.range(0));
  const SZGridData grid = MakeGrid(n);
  const std::vector<uint8_t> bytes = WriteStream(grid);
  if (bytes.empty()) return state.SkipWithError("stream not written");
  const SZPlainInput plain = DeflateGrid(grid);
  std::FILE* pSink = std::tmpfile();
  if (!pSink) return state.SkipWithError("no temporary file");
  CZPairedRuns runs;
  int64_t nPlayerLit = 0, nPlainLit = 0;
  for (auto _ : state)
    runs.RunPair([&] { nPlayerLit = PlayerFrame(bytes, pSink); }, [&] { nPlainLit = PlainFrame(plain); });
  if (nPlayerLit <= 0 || nPlainLit <= 0) {
    std::fclose(pSink);
    return state.SkipWithError("a side drew no picture");
  }
  runs.Report(state);
  // Peak memory of each side once more, outside the timed pairs.
  const double fPlayerMB = PeakGrowthMB([&] { PlayerFrame(bytes, pSink); });
  const double fPlainMB = PeakGrowthMB([&] { PlainFrame(plain); });
  state.counters["engine_peak_mb"] = fPlayerMB;
  state.counters["plain_peak_mb"] = fPlainMB;
  std::fclose(pSink);
  const double fTriangles = 2.0 * n * n;
  state.counters["triangles"] = fTriangles;
  state.counters["stream_bytes"] = static_cast<double>(bytes.size());
  // Per triangle, so that growth that is not linear shows across the sizes.
  state.counters["engine_cpu_ns_per_tri"] = state.counters["engine_cpu_ms"].value * 1e6 / fTriangles;
  state.counters["plain_cpu_ns_per_tri"] = state.counters["plain_cpu_ms"].value * 1e6 / fTriangles;
  state.counters["engine_peak_b_per_tri"] = fPlayerMB * 1048576.0 / fTriangles;
  state.counters["plain_peak_b_per_tri"] = fPlainMB * 1048576.0 / fTriangles;
}
// 10082, 100352, 999698 and 2000000 triangles.
BENCHMARK(BM_FirstFrame)->Arg(71)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame)->Arg(224)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame)->Arg(707)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
