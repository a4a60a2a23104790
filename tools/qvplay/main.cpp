// qvplay: plays a ".qvx" stream without drawing. The stream's bytes go to the
// progressive downloader in browser-sized pieces; the frame loop then ticks for
// a number of frames or seconds, and the load progress, the player's
// notifications and a summary of the universe are printed. The 3D viewer draws
// into a window-less port; --png writes its presented frame at the end of the
// run, or at the times --at names, or every N frames with --every (numbered
// FILE-0001.png, FILE-0002.png, ...). --click, --drag and --key send a user's
// pointer and key input at clock times, as a browser would.
//
//   qvplay [file.qvx] [--frames N | --seconds S] [--chunk BYTES]
//          [--png FILE [--at SECONDS]... [--every N]] [--size WxH]
//          [--click X,Y@SECONDS]... [--drag X0,Y0:X1,Y1@SECONDS]... [--key NAME@SECONDS]...
//
// Without a file it plays a built-in example written by the stream writer.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CZDownloadRequest.h"
#include "CZEGLContextProvider.h"
#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPlayerInput.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZLocalStreamURL.h"
#include "ZOutOfMemory.h"
#include "ZPlatformServices.h"
#include "ZPlayerMessages.h"
#include "ZStartRayTracerServices.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr long kMaxFrames = 1000000;
constexpr std::streamoff kMaxFileBytes = 512L * 1024 * 1024;

bool ParseLong(const char* sz, long nMin, long nMax, long* pOut) {
  char* pEnd = nullptr;
  long n = std::strtol(sz, &pEnd, 10);
  if (!sz[0] || *pEnd || n < nMin || n > nMax) return false;
  *pOut = n;
  return true;
}

constexpr long kMaxViewSide = 4096;
constexpr long kMaxMediaBudgetMiB = 1L << 20;

void Usage() {
  std::fprintf(
      stderr,
      "usage: qvplay [file.qvx] [--frames N | --seconds S] [--chunk BYTES] [--media-budget MIB]\n"
      "              [--png FILE [--at SECONDS]... [--every N]] [--size WxH]\n"
      "              [--click X,Y@SECONDS]... [--drag X0,Y0:X1,Y1@SECONDS]... [--key NAME@SECONDS]...\n");
}

bool ParseSize(const char* sz, long* pWidth, long* pHeight) {
  const char* pX = std::strchr(sz, 'x');
  if (!pX) return false;
  std::string sWidth(sz, static_cast<size_t>(pX - sz));
  return ParseLong(sWidth.c_str(), 1, kMaxViewSide, pWidth) && ParseLong(pX + 1, 1, kMaxViewSide, pHeight);
}

bool ParseSeconds(const char* sz, double* pOut) {
  char* pEnd = nullptr;
  double f = std::strtod(sz, &pEnd);
  // NaN fails both comparisons.
  if (!sz[0] || *pEnd || !(f >= 0.0 && f <= static_cast<double>(kMaxFrames) / 30.0)) return false;
  *pOut = f;
  return true;
}

// FILE-0001.png for the first of several pictures: the number goes before a ".png" ending.
std::string NumberedPath(const std::string& sPath, int nIndex) {
  char szNumber[16];
  std::snprintf(szNumber, sizeof(szNumber), "-%04d", nIndex);
  const std::string sExtension = ".png";
  if (sPath.size() > sExtension.size() &&
      sPath.compare(sPath.size() - sExtension.size(), std::string::npos, sExtension) == 0)
    return sPath.substr(0, sPath.size() - sExtension.size()) + szNumber + sExtension;
  return sPath + szNumber + sExtension;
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
  // The stream is the player's own request, as the page's source stream is in a browser.
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  pRequest->Init(host.GetStreamURL(), false, CZDownloadRequest::kLoadReplace, false, 0, nullptr, nullptr,
                 nullptr);
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&host, pRequest);
  host.AddDownload(pRequest, &downloader);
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
    const bool bProgress = downloader.GetProgress(&f);
    // The viewer shows the progress while the stream loads, as the plug-in's does.
    if (bProgress) ZShowLoadProgress(host.GetViewer(), f, false);
    // One line about every tenth of a second, not one for each piece.
    if (bProgress && progress.Admit(ZTimeNowSeconds(), f))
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
  // The downloader has returned: the stream ends as done or failed, and the
  // player lets go of the downloader before it closes.
  host.OnDownloadFinished(pRequest,
                          nExit == 0 ? CZDownloadRequest::kStateCompleted : CZDownloadRequest::kStateFailed);
  float fEnd = 0.0f;
  ZShowLoadProgress(host.GetViewer(), downloader.GetProgress(&fEnd) ? fEnd : 0.0f, true);
  downloader.Close();
  pRequest->Release();
  return nExit;
}

}  // namespace

int main(int argc, char** argv) {
  const char* szFile = nullptr;
  long nFrames = 60;
  long nChunk = 4096;
  long nMediaBudgetMiB = 0;
  const char* szPng = nullptr;
  std::vector<double> atSeconds;
  long nEvery = 0;
  long nWidth = 320, nHeight = 240;
  CZPlayerInput input(kFrameSeconds);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 0, kMaxFrames, &nFrames)) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      long nSeconds = 0;
      if (!ParseLong(argv[++i], 0, kMaxFrames / 30, &nSeconds)) return Usage(), 2;
      nFrames = nSeconds * 30;
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      szPng = argv[++i];
    } else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) {
      double f = 0.0;
      if (!ParseSeconds(argv[++i], &f)) return Usage(), 2;
      atSeconds.push_back(f);
    } else if (!std::strcmp(argv[i], "--every") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 1, kMaxFrames, &nEvery)) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (!ParseSize(argv[++i], &nWidth, &nHeight)) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--click") && i + 1 < argc) {
      if (!input.AddClick(argv[++i])) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--drag") && i + 1 < argc) {
      if (!input.AddDrag(argv[++i])) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--key") && i + 1 < argc) {
      if (!input.AddKey(argv[++i])) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--media-budget") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 1, kMaxMediaBudgetMiB, &nMediaBudgetMiB)) return Usage(), 2;
    } else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      if (!ParseLong(argv[++i], 1, 1 << 24, &nChunk)) return Usage(), 2;
    } else if (argv[i][0] == '-' || szFile) {
      return Usage(), 2;
    } else {
      szFile = argv[i];
    }
  }
  if (!szPng && (!atSeconds.empty() || nEvery > 0)) return Usage(), 2;
  std::sort(atSeconds.begin(), atSeconds.end());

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
  CZFrameworkMgr frameworks;
  ZStartWebServices();
  ZStartViewerServices();
  ZStartRayTracerServices();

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
    host.SetMediaBudget(int64_t(nMediaBudgetMiB) << 20);
    // A stream file is known by its file: address (the built-in example by none).
    if (szFile && host.SetStreamURL(ZLocalStreamURL(szFile).c_str()) != 7)
      std::printf("stream: no address is kept for %s: pictures it names are not opened\n", szFile);
    // Pointer input is picked through the view: it needs one as pictures do.
    if (szPng || input.GetPendingCount() > 0)
      host.SetViewSize(static_cast<int32_t>(nWidth), static_cast<int32_t>(nHeight));
    // The load and the frame loop are entries from the host: a failed
    // allocation ends them with the out-of-memory alert instead of the process.
    if (!ZRunHostEntry([&] { nExit = Load(bytes, nChunk, host); })) {
      std::printf("load failed: out of memory\n");
      nExit = 1;
    }
    long nTicked = 0;
    int nPictures = 0;
    const bool bSeveral = !atSeconds.empty() || nEvery > 0;
    auto Picture = [&](double fSeconds) {
      const std::string sPath = bSeveral ? NumberedPath(szPng, nPictures + 1) : std::string(szPng);
      const std::string sReason = host.WritePicture(sPath);
      if (!sReason.empty()) {
        std::printf("picture not written: %s: %s\n", sPath.c_str(), sReason.c_str());
        nExit = 1;
        return;
      }
      ++nPictures;
      std::printf("picture: %s at %.3f s\n", sPath.c_str(), fSeconds);
    };
    size_t nNextAt = 0;
    ZRunHostEntry([&] {
      for (; nTicked < nFrames; ++nTicked) {
        // Input due by the time the frames so far reached goes in before the next tick.
        input.Send(host.GetFramework(), static_cast<int32_t>(nWidth), static_cast<int32_t>(nHeight),
                   static_cast<double>(nTicked) * kFrameSeconds);
        host.Tick(kFrameSeconds);
        const double fNow = static_cast<double>(nTicked + 1) * kFrameSeconds;
        if (!szPng) continue;
        bool bDue = nEvery > 0 && (nTicked + 1) % nEvery == 0;
        // Every requested time that this frame reached or passed.
        while (nNextAt < atSeconds.size() && atSeconds[nNextAt] <= fNow + 1e-6) {
          bDue = true;
          ++nNextAt;
        }
        if (bDue) Picture(fNow);
      }
      if (szPng && !bSeveral) Picture(static_cast<double>(nTicked) * kFrameSeconds);
    });
    std::printf("ticked: %ld frame(s)\n", nTicked);
    if (input.GetPendingCount() > 0)
      std::printf("input: %zu step(s) lie past the end of the run\n", input.GetPendingCount());
    if (szPng && nNextAt < atSeconds.size())
      std::printf("picture: %zu time(s) lie past the end of the run\n", atSeconds.size() - nNextAt);
    host.PrintSummary();
  }
  ZStopRayTracerServices();
  ZStopViewerServices();
  ZStopWebServices();
  ZSetTempFileService(nullptr);
  ZSetGLContextProvider(nullptr);
  ZStopRenderServices();
  return nExit;
}
