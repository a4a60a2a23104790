// The window-less port's present on Windows: the mask made at Present and the two
// host blits of SetHostContext at 800 x 600, against one SRCCOPY BitBlt of the same
// area on the same device contexts (the port without its mask does exactly that),
// on a grey and on a black background, and with a 64 x 64 dirty rectangle.
// Google Benchmark is not built for Windows: this program times its own loops with
// the performance counter and prints one line per case and the ratios.
//   WindowlessPresentBench.exe [--benchmark_min_time=<seconds per case>]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "CZGraphPortWndless_OGL.h"
#include "CZPixelFormatCache.h"
#include "CZWGLContextProvider.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

double Seconds() {
  LARGE_INTEGER n, f;
  QueryPerformanceCounter(&n);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(n.QuadPart) / static_cast<double>(f.QuadPart);
}

// Microseconds per timed step, each after an untimed set-up, run for at least the
// given time.
double Time(double fMinSeconds, const std::function<void()>& setUp, const std::function<void()>& step) {
  setUp();
  step();  // warm
  int64_t n = 0;
  double fTimed = 0.0;
  const double fStart = Seconds();
  do {
    setUp();
    const double f0 = Seconds();
    step();
    fTimed += Seconds() - f0;
    ++n;
  } while (Seconds() - fStart < fMinSeconds || n < 3);
  return fTimed * 1e6 / static_cast<double>(n);
}

struct SHost {
  SHost() {
    m_hDC = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kWidth;
    bi.bmiHeader.biHeight = -kHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    m_hBitmap = CreateDIBSection(m_hDC, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    m_hOld = SelectObject(m_hDC, m_hBitmap);
  }
  ~SHost() {
    SelectObject(m_hDC, m_hOld);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
  }
  HDC m_hDC = nullptr;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOld = nullptr;
};

void DrawQuad(CZGraphPort_OGL& port) {
  port.SelectProjectionMatrix();
  port.LoadIdentity();
  port.SelectModelViewMatrix();
  port.LoadIdentity();
  port.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
  port.BeginQuads();
  port.AddVertex(-0.5f, -0.5f, 0);
  port.AddVertex(0.5f, -0.5f, 0);
  port.AddVertex(0.5f, 0.5f, 0);
  port.AddVertex(-0.5f, 0.5f, 0);
  port.End();
}

// One port with a drawn frame; the time of Present plus SetHostContext (nParts 3),
// Present alone (1) or SetHostContext alone (2), or -1.
double TimePresent(double fMinSeconds, float fBackground, bool bMask, int32_t nDirty, int nParts = 3) {
  CZGraphPortWndless_OGL port;
  port.SetUseMask(bMask);
  if (port.Init(kWidth, kHeight, nullptr, 0) != 7) return -1.0;
  port.SetClearColor(fBackground, fBackground, fBackground);
  // Each frame is drawn anew (not timed): the present blackens the background it finds.
  auto draw = [&] {
    if (nDirty > 0) port.SetUpdateRect(100, 100 + nDirty - 1, 100, 100 + nDirty - 1);
    port.BeginFrame(nullptr, false);
    DrawQuad(port);
    port.EndFrame(false);
  };
  // A second frame of the same update rectangle leaves it as the dirty rectangle.
  draw();
  SHost host;
  const SZWindowRect rect = {0, 0, kHeight, kWidth};
  port.Present();
  return Time(fMinSeconds, draw, [&] {
    if (nParts & 1) port.Present();
    if (nParts & 2) port.SetHostContext(host.m_hDC, rect);
    GdiFlush();
  });
}

}  // namespace

int main(int argc, char** argv) {
  double fMinSeconds = 0.5;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) fMinSeconds = std::atof(argv[i] + 21);
  CZWGLContextProvider provider;
  if (provider.Init() != 7) {
    std::fprintf(stderr, "no WGL bitmap format here\n");
    return 1;
  }
  IZGLContextProvider* pOld = ZSetGLContextProvider(&provider);
  const double fCopy = TimePresent(fMinSeconds, 0.5f, false, 0);
  const double fGrey = TimePresent(fMinSeconds, 0.5f, true, 0);
  const double fBlack = TimePresent(fMinSeconds, 0.0f, true, 0);
  const double fDirty = TimePresent(fMinSeconds, 0.5f, true, 64);
  const double fMask = TimePresent(fMinSeconds, 0.5f, true, 0, 1);
  const double fBlits = TimePresent(fMinSeconds, 0.5f, true, 0, 2);
  ZSetGLContextProvider(pOld);
  if (fCopy <= 0 || fGrey <= 0 || fBlack <= 0 || fDirty <= 0) {
    std::fprintf(stderr, "a port could not be made\n");
    return 1;
  }
  std::printf("one SRCCOPY BitBlt 800x600           %10.1f us\n", fCopy);
  std::printf("Present + SetHostContext, grey       %10.1f us  %5.2fx the copy (goal 6x)\n", fGrey,
              fGrey / fCopy);
  std::printf("Present + SetHostContext, black      %10.1f us  %5.2fx the copy (goal 4x)\n", fBlack,
              fBlack / fCopy);
  std::printf("64 x 64 dirty rectangle, grey        %10.1f us  %5.3f of the full frame (goal 0.1)\n", fDirty,
              fDirty / fGrey);
  std::printf("of which Present (the mask), grey     %10.1f us\n", fMask);
  std::printf("of which SetHostContext (two blits)  %10.1f us\n", fBlits);
  return 0;
}
