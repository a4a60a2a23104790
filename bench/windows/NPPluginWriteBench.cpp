// The ~50 MB stream of the stream-load benchmark through NPP_Write of the loaded plug-in
// DLL, in the pieces its WriteReady asks for but never more than 8 KiB at once, against
// a plain copy of the same pieces plus zlib's inflate of the same blocks in the same
// process. One window-less element over a DIB takes each run.
// Google Benchmark is not built for Windows: this program times its own runs with the
// performance counter and prints the two times and their ratio.
//   NPPluginWriteBench.exe [--benchmark_min_time=<seconds per case>]
// Before the system headers, which name RegisterClass as a macro.
#include "CZEntityFactory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ZBenchStream.h"
#include "ZNPAPI.h"

namespace {

constexpr uint32_t kPiece = 8192;

double Seconds() {
  LARGE_INTEGER n, f;
  QueryPerformanceCounter(&n);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(n.QuadPart) / static_cast<double>(f.QuadPart);
}

// The browser's side, as little as a stream needs.
std::set<std::string> g_Identifiers;
void* MemAlloc(uint32_t n) {
  return std::malloc(n ? n : 1);
}
void MemFree(void* p) {
  std::free(p);
}
NPError GetValue(NPP, NPNVariable, void*) {
  return NPERR_GENERIC_ERROR;
}
NPError SetValue(NPP, NPPVariable, void*) {
  return NPERR_NO_ERROR;
}
NPError DestroyStream(NPP, NPStream*, NPReason) {
  return NPERR_NO_ERROR;
}
NPError GetURLNotify(NPP, const char*, const char*, void*) {
  return NPERR_GENERIC_ERROR;
}
void InvalidateRect(NPP, NPRect*) {}
void ForceRedraw(NPP) {}
NPIdentifier GetStringIdentifier(const NPUTF8* sz) {
  return sz ? const_cast<char*>(g_Identifiers.insert(sz).first->c_str()) : nullptr;
}

struct SZPlugin {
  HMODULE hModule = nullptr;
  NPPluginFuncs funcs = {};
  NP_ShutdownFunc pShutdown = nullptr;
};

template <typename T>
T Export(HMODULE hModule, const char* szName) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
}

bool Load(SZPlugin* p, NPNetscapeFuncs* pBrowser) {
  p->hModule = LoadLibraryA(QV_PLAYER_PLUGIN_DLL);
  if (!p->hModule) return false;
  auto pEntries = Export<NP_GetEntryPointsFunc>(p->hModule, "NP_GetEntryPoints");
  auto pInit = Export<NP_InitializeFunc>(p->hModule, "NP_Initialize");
  p->pShutdown = Export<NP_ShutdownFunc>(p->hModule, "NP_Shutdown");
  if (!pEntries || !pInit || !p->pShutdown) return false;
  p->funcs.size = 0;
  return pEntries(&p->funcs) == NPERR_NO_ERROR && pInit(pBrowser) == NPERR_NO_ERROR;
}

// One element, one stream: the seconds from NPP_NewStream to NPP_DestroyStream, or -1.
double PlayOnce(const SZPlugin& plugin, const std::vector<uint8_t>& bytes) {
  _NPP npp = {nullptr, nullptr};
  char szName[] = "Windowless", szValue[] = "true";
  char* argn[] = {szName};
  char* argv[] = {szValue};
  char szMime[] = "application/x-QuarvelPlayerStream-WEB";
  if (plugin.funcs.newp(szMime, &npp, NP_EMBED, 1, argn, argv, nullptr) != NPERR_NO_ERROR) return -1.0;
  HDC hdc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 64;
  bi.bmiHeader.biHeight = -48;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
  HGDIOBJ hOld = SelectObject(hdc, hBitmap);
  NPWindow window = {hdc, 0, 0, 64, 48, {0, 0, 48, 64}, NPWindowTypeDrawable};
  plugin.funcs.setwindow(&npp, &window);
  NPStream stream = {};
  stream.url = "http://bench.invalid/stream.qvx";
  stream.end = static_cast<uint32_t>(bytes.size());
  uint16_t nType = NP_NORMAL;
  const double f0 = Seconds();
  bool bDone = plugin.funcs.newstream(&npp, szMime, &stream, 0, &nType) == NPERR_NO_ERROR;
  uint32_t nOffset = 0;
  while (bDone && nOffset < bytes.size()) {
    const int32_t nReady = plugin.funcs.writeready(&npp, &stream);
    if (nReady <= 0) {
      bDone = false;
      break;
    }
    const uint32_t n = std::min<uint32_t>({uint32_t(nReady), kPiece, uint32_t(bytes.size()) - nOffset});
    const int32_t nTaken = plugin.funcs.write(&npp, &stream, int32_t(nOffset), int32_t(n),
                                              const_cast<uint8_t*>(bytes.data()) + nOffset);
    if (nTaken <= 0) {
      bDone = false;
      break;
    }
    nOffset += uint32_t(nTaken);
  }
  plugin.funcs.destroystream(&npp, &stream, NPRES_DONE);
  const double fSeconds = Seconds() - f0;
  plugin.funcs.destroy(&npp, nullptr);
  SelectObject(hdc, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hdc);
  return bDone ? fSeconds : -1.0;
}

// The yardstick: the same pieces copied, then every block inflated.
double CopyAndInflateOnce(const SZBenchStream& s) {
  std::vector<uint8_t> copy(s.m_Bytes.size());
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  const double f0 = Seconds();
  for (size_t nOffset = 0; nOffset < s.m_Bytes.size(); nOffset += kPiece)
    std::memcpy(copy.data() + nOffset, s.m_Bytes.data() + nOffset,
                std::min<size_t>(kPiece, s.m_Bytes.size() - nOffset));
  for (const SZBenchBlock& b : s.m_Blocks) {
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, b.m_Stored.data(), static_cast<uLong>(b.m_Stored.size())) != Z_OK)
      return -1.0;
  }
  return Seconds() - f0;
}

}  // namespace

int main(int argc, char** argv) {
  double fMinSeconds = 1.0;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) fMinSeconds = std::atof(argv[i] + 21);
  const SZBenchStream& s = Stream();
  NPNetscapeFuncs browser = {};
  browser.size = sizeof browser;
  browser.version = 19;
  browser.memalloc = MemAlloc;
  browser.memfree = MemFree;
  browser.getvalue = GetValue;
  browser.setvalue = SetValue;
  browser.destroystream = DestroyStream;
  browser.geturlnotify = GetURLNotify;
  browser.invalidaterect = InvalidateRect;
  browser.forceredraw = ForceRedraw;
  browser.getstringidentifier = GetStringIdentifier;
  SZPlugin plugin;
  if (!Load(&plugin, &browser)) {
    std::fprintf(stderr, "NPPluginWriteBench: the plug-in %s did not load\n", QV_PLAYER_PLUGIN_DLL);
    return 1;
  }
  // The best of the runs in the time given (at least three of each).
  double fPlugin = 1e30, fCopy = 1e30;
  const double fStart = Seconds();
  for (int n = 0; n < 3 || Seconds() - fStart < fMinSeconds; ++n) {
    const double fP = PlayOnce(plugin, s.m_Bytes);
    const double fC = CopyAndInflateOnce(s);
    if (fP < 0.0 || fC < 0.0) {
      std::fprintf(stderr, "NPPluginWriteBench: a run failed (%g, %g)\n", fP, fC);
      return 1;
    }
    fPlugin = std::min(fPlugin, fP);
    fCopy = std::min(fCopy, fC);
  }
  plugin.pShutdown();
  std::printf("NPP_Write of the plug-in, %u-byte pieces: %.1f ms\n", kPiece, fPlugin * 1e3);
  std::printf("memcpy of the pieces + inflate of the blocks: %.1f ms\n", fCopy * 1e3);
  std::printf("ratio: %.3f\n", fPlugin / fCopy);
  return 0;
}
