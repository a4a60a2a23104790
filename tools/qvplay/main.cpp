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
#include "CZFramework.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "CZRenderServiceFactory.h"
#include "CZUniverse.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZOutOfMemory.h"
#include "ZPlatformServices.h"
#include "ZPlayerMessages.h"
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

// Empty when the file was read, else why not.
std::string ReadFile(const char* szPath, std::vector<uint8_t>* pBytes) {
  std::string sReason = ZUnreadableFileReason(szPath, static_cast<uint64_t>(kMaxFileBytes));
  if (!sReason.empty()) return sReason;
  std::ifstream in(szPath, std::ios::binary | std::ios::ate);
  if (!in) return "it cannot be opened";
  std::streamoff nSize = in.tellg();
  if (nSize < 0) return "its size cannot be read";
  if (nSize > kMaxFileBytes) return "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
  in.seekg(0);
  pBytes->resize(static_cast<size_t>(nSize));
  if (nSize > 0 && !in.read(reinterpret_cast<char*>(pBytes->data()), nSize))
    return "it could not be read to its end";
  return std::string();
}

// Feeds the bytes to the downloader piece by piece and prints how the load went;
// the process's exit status.
int Load(const std::vector<uint8_t>& bytes, long nChunk, CZPlayerHost& host) {
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&host, nullptr);
  int nExit = 0;
  CZProgressThrottle progress;
  size_t nPos = 0;
  while (nPos < bytes.size() && downloader.GetStatus() == CZDownloaderZWS::kStatusRunning) {
    size_t n =
        bytes.size() - nPos < static_cast<size_t>(nChunk) ? bytes.size() - nPos : static_cast<size_t>(nChunk);
    uint32_t nConsumed = 0;
    int nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), bytes.data() + nPos, nConsumed);
    nPos += n;
    float f = 0.0f;
    // One line about every tenth of a second, not one for each piece.
    if (downloader.GetProgress(&f) && progress.Admit(ZTimeNowSeconds(), f))
      std::printf("progress: %.1f %% (%u of %u bytes)\n", f * 100.0f, downloader.GetBytesReceived(),
                  downloader.GetExpectedTotal());
    if (nResult < 0) {
      std::printf("load failed: %s\n", ZRefusedStreamText(downloader).c_str());
      downloader.Cancel(false);
      nExit = 1;
    }
  }
  if (nExit == 0 && downloader.GetStatus() != CZDownloaderZWS::kStatusCompleted) {
    std::printf("load failed: %s\n", ZEndedEarlyText(bytes.size()).c_str());
    nExit = 1;
  } else if (nExit == 0) {
    std::printf("load complete: %u bytes", downloader.GetBytesReceived());
    if (nPos > downloader.GetBytesReceived())
      std::printf(", %zu trailing byte(s) ignored", bytes.size() - downloader.GetBytesReceived());
    std::printf("\n");
    CZFramework* pFramework = host.GetFramework();
    if (!pFramework || !pFramework->GetUniverse() || pFramework->GetUniverse()->GetWorldCount() == 0)
      std::printf("the stream holds no world\n");
  }
  downloader.Close();
  return nExit;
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
  ZStartViewerMgrServices();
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
    std::string sReason;
    if (!ZRunHostEntry([&] { sReason = ReadFile(szFile, &bytes); })) sReason = "out of memory";
    if (!sReason.empty()) {
      std::fprintf(stderr, "qvplay: cannot read %s: %s\n", szFile, sReason.c_str());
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
    // The load and the frame loop are entries from the host: a failed
    // allocation ends them with the out-of-memory alert instead of the process.
    if (!ZRunHostEntry([&] { nExit = Load(bytes, nChunk, host); })) {
      std::printf("load failed: out of memory\n");
      nExit = 1;
    }
    long nTicked = 0;
    ZRunHostEntry([&] {
      for (; nTicked < nFrames; ++nTicked) host.Tick(kFrameSeconds);
    });
    std::printf("ticked: %ld frame(s)\n", nTicked);
    host.PrintSummary();
  }
  ZSetTempFileService(nullptr);
  ZSetGLContextProvider(nullptr);
  ZStopRenderServices();
  return nExit;
}
