// The ~50 MB stream of the stream-load benchmark through NPP_Write of the loaded plug-in
// DLL, in the pieces its WriteReady asks for but never more than 8 KiB at once, against
// a plain copy of the same pieces plus zlib's inflate of the same blocks in the same
// process. One window-less element over a DIB takes each run.
// Google Benchmark is not built for Windows: this program times its own pairs, the two
// sides in turn (the side that goes first alternating), on the performance counter and
// the process's CPU time, and prints the medians of the sides and of the pairs' ratios.
//   NPPluginWriteBench.exe [--benchmark_min_time=<seconds>] [--pairs=<at least this many>]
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
#include <cstdint>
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

// The process's user and kernel time, in seconds.
double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  auto Ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (Ticks(kernel) + Ticks(user)) * 1e-7;
}

struct SZTimes {
  double m_fWall = 0.0;
  double m_fCpu = 0.0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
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

// One element, one stream: the times from NPP_NewStream to NPP_DestroyStream; false
// when the stream did not play through.
bool PlayOnce(const SZPlugin& plugin, const std::vector<uint8_t>& bytes, SZTimes* pTimes) {
  _NPP npp = {nullptr, nullptr};
  char szName[] = "Windowless", szValue[] = "true";
  char* argn[] = {szName};
  char* argv[] = {szValue};
  char szMime[] = "application/x-QuarvelPlayerStream-WEB";
  if (plugin.funcs.newp(szMime, &npp, NP_EMBED, 1, argn, argv, nullptr) != NPERR_NO_ERROR) return false;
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
  const double f0 = Seconds(), fCpu0 = CpuSeconds();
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
  pTimes->m_fWall = Seconds() - f0;
  pTimes->m_fCpu = CpuSeconds() - fCpu0;
  plugin.funcs.destroy(&npp, nullptr);
  SelectObject(hdc, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hdc);
  return bDone;
}

// The yardstick: the same pieces copied, then every block inflated, into buffers made
// once outside the timing.
bool CopyAndInflateOnce(const SZBenchStream& s, std::vector<uint8_t>& copy, std::vector<uint8_t>& out,
                        SZTimes* pTimes) {
  const double f0 = Seconds(), fCpu0 = CpuSeconds();
  for (size_t nOffset = 0; nOffset < s.m_Bytes.size(); nOffset += kPiece)
    std::memcpy(copy.data() + nOffset, s.m_Bytes.data() + nOffset,
                std::min<size_t>(kPiece, s.m_Bytes.size() - nOffset));
  for (const SZBenchBlock& b : s.m_Blocks) {
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, b.m_Stored.data(), static_cast<uLong>(b.m_Stored.size())) != Z_OK)
      return false;
  }
  pTimes->m_fWall = Seconds() - f0;
  pTimes->m_fCpu = CpuSeconds() - fCpu0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double fMinSeconds = 1.0;
  int nMinPairs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) fMinSeconds = std::atof(argv[i] + 21);
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) nMinPairs = std::atoi(argv[i] + 8);
  }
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
  // Pairs in the time given, at least the number asked for (three at the least).
  if (nMinPairs < 3) nMinPairs = 3;
  std::vector<uint8_t> copy(s.m_Bytes.size());
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  std::vector<double> plugWall, plugCpu, copyWall, copyCpu, ratioWall, ratioCpu;
  const double fStart = Seconds();
  for (int n = 0; n < nMinPairs || Seconds() - fStart < fMinSeconds; ++n) {
    SZTimes p, c;
    bool bOk;
    if (n % 2 == 0)
      bOk = PlayOnce(plugin, s.m_Bytes, &p) && CopyAndInflateOnce(s, copy, out, &c);
    else
      bOk = CopyAndInflateOnce(s, copy, out, &c) && PlayOnce(plugin, s.m_Bytes, &p);
    if (!bOk) {
      std::fprintf(stderr, "NPPluginWriteBench: a run failed\n");
      return 1;
    }
    plugWall.push_back(p.m_fWall * 1e3);
    plugCpu.push_back(p.m_fCpu * 1e3);
    copyWall.push_back(c.m_fWall * 1e3);
    copyCpu.push_back(c.m_fCpu * 1e3);
    if (c.m_fWall > 0.0) ratioWall.push_back(p.m_fWall / c.m_fWall);
    if (c.m_fCpu > 0.0) ratioCpu.push_back(p.m_fCpu / c.m_fCpu);
  }
  plugin.pShutdown();
  std::printf("pairs: %zu (medians below)\n", plugWall.size());
  std::printf("NPP_Write of the plug-in, %u-byte pieces: %.1f ms wall, %.1f ms CPU\n", kPiece,
              Median(plugWall), Median(plugCpu));
  std::printf("memcpy of the pieces + inflate of the blocks: %.1f ms wall, %.1f ms CPU\n", Median(copyWall),
              Median(copyCpu));
  std::printf("ratio: %.3f wall, %.3f CPU\n", Median(ratioWall), Median(ratioCpu));
  return 0;
}
