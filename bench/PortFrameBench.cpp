// A plain frame of a 100k-triangle mesh drawn through the OpenGL port (clear,
// matrices, interleaved arrays, draw, finish) against a bare glDrawArrays loop
// of the same arrays on the same context (surfaceless EGL on Mesa).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "CZBenchPort.h"
#include "CZEGLContextProvider.h"
#include "CZGraphPort_OGL.h"

namespace {
// Both benchmarks draw this many triangles per iteration and report them as items, so their rates
// compare directly.
constexpr int32_t kTriangles = 100000;
constexpr int32_t kSize = 512;

// A grid of small triangles over the view, normals and positions interleaved.
const std::vector<float>& Mesh() {
  // Built once, on the first call, and not changed afterwards, so the data pointers given to the
  // draw calls stay valid. Both benchmarks call this before their loops, which keeps the build out
  // of the timing.
  static std::vector<float> v = [] {
    std::vector<float> data;
    data.reserve(static_cast<size_t>(kTriangles) * 3 * 6);
    // Two triangles fill a cell, so 100000 need 50000 cells; the root is 223.6, rounded up to 224
    // a side. Rounding down would push the last row past 0.9.
    int32_t nSide = static_cast<int32_t>(std::ceil(std::sqrt(kTriangles / 2.0)));
    float fStep = 1.8f / nSide;
    for (int32_t i = 0; i < kTriangles; ++i) {
      int32_t nCell = i / 2, x = nCell % nSide, y = nCell / nSide;
      float x0 = -0.9f + x * fStep, y0 = -0.9f + y * fStep, x1 = x0 + fStep, y1 = y0 + fStep;
      // Even triangles take the lower right half of a cell, odd ones the upper left, both wound
      // counterclockwise.
      const float corners[2][3][2] = {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x0, y1}}};
      for (int k = 0; k < 3; ++k) {
        // The normal goes first, then the position: the N3F_V3F layout, six floats a vertex with
        // no padding, hence the stride of 0 in both benchmarks.
        data.insert(data.end(), {0.0f, 0.0f, 1.0f, corners[i & 1][k][0], corners[i & 1][k][1], -0.5f});
      }
    }
    return data;
  }();
  return v;
}

struct SZBenchContext {
  // Declared before the port, which is given a pointer to it, so it is destroyed after the port.
  CZEGLContextProvider provider;
  CZBenchPort port;
  bool bReady = false;
  SZBenchContext() {
    // A step that answers anything but 7 ends the setup with bReady still false, and both
    // benchmarks then skip.
    if (provider.Init() != 7) return;
    port.SetContextProvider(&provider);
    if (port.CreateContext(false, false, 0, 0, nullptr, nullptr) != 7) return;
    if (port.CreateDrawable(kSize, kSize) != 7) return;
    port.SetUpContextState(0);
    port.ResetUpdateRect();
    bReady = true;
  }
};

SZBenchContext& Context() {
  static SZBenchContext context;
  return context;
}

void BM_PortFrame(benchmark::State& state) {
  SZBenchContext& c = Context();
  if (!c.bReady) return state.SkipWithError("no EGL context");
  CZBenchPort& port = c.port;
  const std::vector<float>& mesh = Mesh();
  port.MakeCurrent();
  for (auto _ : state) {
    port.BeginFrame(nullptr, false);
    port.SelectModelViewMatrix();
    port.PushMatrix();
    port.Translate(0.0f, 0.0f, 0.0f);
    port.SetColor(0.8f, 0.6f, 0.4f, 1.0f);
    port.SetInterleavedArrays(kZVertexN3F_V3F, mesh.data(), 0);
    port.DrawArrayTriangles(kTriangles);
    // Undoes the push above, so the matrix stack stays level however many iterations run.
    port.PopMatrix();
    port.EndFrame(false);
    port.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_PortFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDrawArrays(benchmark::State& state) {
  SZBenchContext& c = Context();
  if (!c.bReady) return state.SkipWithError("no EGL context");
  const SZGLFunctions& gl = c.port.GL();
  const std::vector<float>& mesh = Mesh();
  c.port.MakeCurrent();
  for (auto _ : state) {
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Color4f(0.8f, 0.6f, 0.4f, 1.0f);
    gl.InterleavedArrays(GL_N3F_V3F, 0, mesh.data());
    // OpenGL counts vertices here, 300000 of them, where the port's call takes triangles.
    gl.DrawArrays(GL_TRIANGLES, 0, 3 * kTriangles);
    gl.Flush();
    // Waits until the drawing is done; without it the loop would time only the queuing of
    // commands.
    gl.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
