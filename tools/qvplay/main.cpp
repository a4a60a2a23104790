// qvplay: plays a ".qvx" stream without drawing. The stream's bytes go to the
// progressive downloader in browser-sized pieces; the frame loop then ticks for
// a number of frames or seconds, and the load progress, the player's
// notifications and a summary of the universe are printed.
//
//   qvplay [file.qvx] [--frames N | --seconds S] [--chunk BYTES]
//
// Without a file it plays a built-in example written by the stream writer.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CZEGLContextProvider.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr long kMaxFrames = 1000000;
constexpr std::streamoff kMaxFileBytes = 512L * 1024 * 1024;

void Usage() {
  std::fprintf(stderr, "usage: qvplay [file.qvx] [--frames N | --seconds S] [--chunk BYTES]\n");
}

bool ParseLong(const char* sz, long nMin, long nMax, long* pOut) {
  char* pEnd = nullptr;
  long n = std::strtol(sz, &pEnd, 10);
  if (!sz[0] || *pEnd || n < nMin || n > nMax) return false;
  *pOut = n;
  return true;
}

bool ReadFile(const char* szPath, std::vector<uint8_t>* pBytes) {
  std::ifstream in(szPath, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff nSize = in.tellg();
  if (nSize < 0 || nSize > kMaxFileBytes) return false;
  in.seekg(0);
  pBytes->resize(static_cast<size_t>(nSize));
  return nSize == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(pBytes->data()), nSize));
}

}  // namespace

int main(int argc, char** argv) {
  const char* szFile = nullptr;
  long nFrames = 60;
  long nChunk = 4096;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 0, kMaxFrames, &nFrames)) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      long nSeconds = 0;
      if (!ParseLong(argv[++i], 0, kMaxFrames / 30, &nSeconds)) return Usage(), 2;
      nFrames = nSeconds * 30;
    } else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 1, 1 << 24, &nChunk)) return Usage(), 2;
    } else if (argv[i][0] == '-' || szFile) {
      return Usage(), 2;
    } else {
      szFile = argv[i];
    }
  }

  ZStartServices();
  ZStartRenderServices();
  // OpenGL contexts for the ports: surfaceless EGL on Mesa, else OSMesa.
  CZEGLContextProvider eglContexts;
  CZOSMesaContextProvider osmesaContexts;
  if (eglContexts.Init() == 7)
    ZSetGLContextProvider(&eglContexts);
  else
    ZSetGLContextProvider(&osmesaContexts);
  CZPosixTempFileService tempFiles;
  ZSetTempFileService(&tempFiles);
  ZRegisterPlayerClasses();

  std::vector<uint8_t> bytes;
  if (szFile) {
    if (!ReadFile(szFile, &bytes)) {
      std::fprintf(stderr, "qvplay: cannot read %s\n", szFile);
      return 1;
    }
    std::printf("stream: %s, %zu bytes\n", szFile, bytes.size());
  } else {
    int nResult = ZBuildExampleStream(&bytes);
    if (nResult < 0) {
      std::fprintf(stderr, "qvplay: the built-in example could not be written (%d)\n", nResult);
      return 1;
    }
    std::printf("stream: built-in example, %zu bytes\n", bytes.size());
  }

  int nExit = 0;
  {
    CZPlayerHost host(stdout);
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    int nResult = 7;
    float fLastProgress = -1.0f;
    size_t nPos = 0;
    while (nPos < bytes.size() && downloader.GetStatus() == CZDownloaderZWS::kStatusRunning) {
      size_t n = bytes.size() - nPos < static_cast<size_t>(nChunk) ? bytes.size() - nPos
                                                                   : static_cast<size_t>(nChunk);
      uint32_t nConsumed = 0;
      nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed);
      nPos += n;
      float f = 0.0f;
      if (downloader.GetProgress(&f) && f != fLastProgress) {
        std::printf("progress: %.1f %% (%u of %u bytes)\n", f * 100.0f, downloader.GetBytesReceived(),
                    downloader.GetExpectedTotal());
        fLastProgress = f;
      }
      if (nResult < 0) {
        std::printf("load failed: %d at block %d\n", nResult, static_cast<int>(downloader.GetBlockIndex()));
        downloader.Cancel(false);
        nExit = 1;
      }
    }
    if (nExit == 0 && downloader.GetStatus() != CZDownloaderZWS::kStatusCompleted) {
      std::printf("load incomplete: the stream ended after %zu bytes\n", bytes.size());
      nExit = 1;
    } else if (nExit == 0) {
      std::printf("load complete: %u bytes", downloader.GetBytesReceived());
      if (nPos > downloader.GetBytesReceived())
        std::printf(", %zu trailing byte(s) ignored", bytes.size() - downloader.GetBytesReceived());
      std::printf("\n");
    }
    downloader.Close();

    for (long i = 0; i < nFrames; ++i) host.Tick(kFrameSeconds);
    std::printf("ticked: %ld frame(s)\n", nFrames);
    host.PrintSummary();
  }
  ZSetTempFileService(nullptr);
  ZSetGLContextProvider(nullptr);
  ZStopRenderServices();
  return nExit;
}
