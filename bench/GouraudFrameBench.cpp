// A lit Gouraud frame of a 100k-triangle mesh drawn through shape, shader and
// OpenGL port, against a bare glDrawArrays loop of the same interleaved arrays
// on the same context (surfaceless EGL on Mesa); and a full rebuild of the
// shader's arrays against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZBenchPort.h"
#include "CZCamera.h"
#include "CZEGLContextProvider.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZGouraudShader_HW.h"
#include "CZGraphPort_OGL.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"

namespace {
// One scene, built on first use and shared by the four benchmarks, holds the context, the mesh and
// the shader with its finished arrays. Its constructor draws one frame so that the arrays exist,
// and sets bReady only if they have the expected size and layout; a benchmark that finds it false
// skips itself. The two drawing loops end each pass with a finish call, so they time completed
// frames. The rebuild and the copy handle the same 7,200,000 bytes, which makes their byte rates
// comparable.
constexpr int32_t kTriangles = 100000;
constexpr int32_t kSize = 512;

// A two-sided grid of 100k small triangles over the view, shared vertices.
void FillGrid(CZMeshSurface& mesh) {
  // n is 224 here: the square root of 50,000 cells, rounded up. That gives 225 x 225 vertices and
  // room for 100,352 triangles, so the last one used, number 99,999, falls in cell 49,999 (column
  // 47, row 223), still inside the grid.
  int32_t n = static_cast<int32_t>(std::ceil(std::sqrt(kTriangles / 2.0)));
  CZGeometryAccess access(&mesh, kZAccessGenerate);
  mesh.InsertVertices((n + 1) * (n + 1), 0);
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i) {
      SZVertex& v = mesh.GetVertices()[j * (n + 1) + i];
      v.x = -0.9f + 1.8f * i / n;
      v.y = -0.9f + 1.8f * j / n;
      v.z = -0.5f;
    }
  mesh.AddTriangles(kTriangles);
  for (int32_t t = 0; t < kTriangles; ++t) {
    int32_t nCell = t / 2, x = nCell % n, y = nCell / n;
    int32_t a = y * (n + 1) + x;
    int32_t c[3] = {a, a + 1, a + n + 2};
    // An even triangle takes the cell's lower right half, an odd one the upper left, with the same
    // winding. With n = 224, triangles 0 and 1 get corners 0, 1, 226 and 0, 226, 225.
    if (t & 1) c[1] = a + n + 2, c[2] = a + n + 1;
    for (int k = 0; k < 3; ++k) mesh.SetTriangleCorner(t, k, c[k]);
  }
  mesh.SetParamBool(kZParamSingleSided, false);
}

// Members are destroyed in reverse order, so the provider, declared first, outlives the port that
// was given its address.
struct SZBenchScene {
  CZEGLContextProvider provider;
  CZBenchPort port;
  CZMeshSurface mesh;
  CZFullKS state;
  CZMaterial material;  // outlives the shape that is one of its owners
  CZShape shape;
  CZFullKS cameraState;
  CZCamera camera;
  SZDisplayOptions options;
  CZGouraudShader_HW shader;
  bool bReady = false;

  SZBenchScene() {
    if (provider.Init() != 7) return;
    port.SetContextProvider(&provider);
    if (port.CreateContext(false, false, 0, 0, nullptr, nullptr) != 7) return;
    if (port.CreateDrawable(kSize, kSize) != 7) return;
    port.SetUpContextState(0);
    port.ResetUpdateRect();
    SZPortLight light;
    light.m_bDirectional = 1;
    light.m_Direction = CZVector3(0, 0, -1);
    for (int i = 0; i < 3; ++i) light.m_Diffuse[i] = 1.0f;
    port.SetLight(0, light);
    port.EnableLight(0);
    port.EnableLighting();
    FillGrid(mesh);
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
    shape.SetMaterial(&material, false);
    cameraState.SetPosition(CZVector3(0, 0, 5));
    camera.SetKinematicState(&cameraState);
    camera.SetOrthographic(false);
    camera.SetParamLong(kZParamCamQualityMode, 0, 1);
    camera.SetViewerIndex(0);
    options.m_pCamera = &camera;
    options.m_pDefaultMaterial = &material;
    shape.SetShader(0, &shader);
    // The first frame builds the arrays.
    shape.DrawGizmo(&options, &port);
    port.Finish();
    // The bare loop reads the shader's array as 24-byte N3F_V3F vertices, three per triangle, so
    // any other count or format must keep the scene from being used.
    bReady = shader.GetTriangleCount() == kTriangles && shader.GetCurrentFormat() == kZVertexN3F_V3F;
  }
  // The shader is declared last and destroyed first; detaching it here keeps the shape from
  // holding a pointer to a destroyed shader.
  ~SZBenchScene() { shape.SetShader(0, nullptr); }
};

SZBenchScene& Scene() {
  static SZBenchScene scene;
  return scene;
}

void BM_GouraudFrame(benchmark::State& state) {
  SZBenchScene& s = Scene();
  if (!s.bReady) return state.SkipWithError("no EGL context");
  s.port.MakeCurrent();
  for (auto _ : state) {
    s.port.BeginFrame(nullptr, false);
    s.port.SelectModelViewMatrix();
    s.port.PushMatrix();
    s.shape.DrawGizmo(&s.options, &s.port);
    s.port.PopMatrix();
    s.port.EndFrame(false);
    s.port.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
// Wall-clock time also counts drawing done outside the calling thread.
BENCHMARK(BM_GouraudFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDrawArrays(benchmark::State& state) {
  SZBenchScene& s = Scene();
  if (!s.bReady) return state.SkipWithError("no EGL context");
  const SZGLFunctions& gl = s.port.GL();
  s.port.MakeCurrent();
  for (auto _ : state) {
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The stride of 24 bytes is six floats, normal then position. No light, material or matrix is
    // set here, so the draw uses whatever state the context already holds.
    gl.InterleavedArrays(GL_N3F_V3F, 24, s.shader.GetTriangleArray());
    gl.DrawArrays(GL_TRIANGLES, 0, 3 * kTriangles);
    gl.Flush();
    gl.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildArrays(benchmark::State& state) {
  SZBenchScene& s = Scene();
  if (!s.bReady) return state.SkipWithError("no EGL context");
  for (auto _ : state) {
    s.shader.SetChangeFlags(kZShaderAllChanged);  // a rebound shader: every component
    s.shader.Prepare(&s.shape, &s.options, &s.port);
    benchmark::DoNotOptimize(s.shader.GetTriangleArray());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTriangles) * 3 * 24);
}
BENCHMARK(BM_RebuildArrays)->Unit(benchmark::kMillisecond);

void BM_MemcpyArrays(benchmark::State& state) {
  SZBenchScene& s = Scene();
  if (!s.bReady) return state.SkipWithError("no EGL context");
  size_t nBytes = static_cast<size_t>(kTriangles) * 3 * 24;
  // Allocated and zero-filled before the loop, so the timed copies write to pages already touched.
  std::vector<uint8_t> target(nBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), s.shader.GetTriangleArray(), nBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(nBytes));
}
BENCHMARK(BM_MemcpyArrays)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
