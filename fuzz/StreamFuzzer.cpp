// The stream fuzzer: each input is a whole stream file, fed through the real
// progressive downloader and reader into a fresh universe as the player feeds
// it, in piece sizes that vary with the input; a few frames are ticked, then
// everything is torn down. As in the player, the render services decode the
// pictures, movies and sounds, the viewer manager keeps them, and the stream
// comes from a file: address, so that its media names are looked up in a
// folder (an empty one). The 3D viewer draws each frame into a small
// window-less port (OSMesa), so that its drawing runs over what the stream
// built; a camera in the ray-traced mode has its picture traced there over a
// few frames. The sanitizers report what goes wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "CZFrameworkMgr.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZOSMesaContextProvider.h"
#include "CZPlayerHost.h"
#include "CZPosixPlatformServices.h"
#include "CZPosixTempFileService.h"
#include "IZGLContextProvider.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZLocalStreamURL.h"
#include "ZStartRayTracerServices.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr int kFrames = 4;
// Small enough that drawing costs little per input.
constexpr int32_t kViewWidth = 32, kViewHeight = 24;
// From a byte at a time to whole parts in one piece.
constexpr uint32_t kPieceSizes[] = {1, 3, 17, 64, 512, 4096, 16384, 1u << 20};

std::FILE* g_pSink = nullptr;
std::string g_StreamURL;

// The player's services, with alerts answered but not printed: hostile
// streams raise them by the million.
class CZQuietServices : public CZPosixPlatformServices {
 public:
  int ShowAlert(const char*, const char*, uint32_t nStyle) override { return ZDefaultAlertAnswer(nStyle); }
};

// The same input always gets the same pieces, so that a finding replays.
uint32_t Hash(const uint8_t* pData, size_t nSize) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < nSize && i < 64; ++i) h = (h ^ pData[i]) * 16777619u;
  return h ^ static_cast<uint32_t>(nSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZStartServices();
  static CZQuietServices s_Services;
  ZSetPlatformServices(&s_Services);
  static CZPosixTempFileService s_TempFiles;
  ZSetTempFileService(&s_TempFiles);
  ZRegisterPlayerClasses();
  ZStartRenderServices();
  // Window-less OpenGL contexts for the viewer's port.
  static CZOSMesaContextProvider s_Contexts;
  ZSetGLContextProvider(&s_Contexts);
  // The player's services, for a stream that came from a file in an empty folder.
  static std::string s_Folder = "/tmp/qv_stream_fuzzer";
  std::error_code error;
  std::filesystem::create_directories(s_Folder, error);
  g_StreamURL = ZLocalStreamURL((s_Folder + "/stream.qvx").c_str());
  static CZFrameworkMgr s_Frameworks;
  ZStartWebServices();
  ZStartViewerServices();
  ZStartRayTracerServices();
  g_pSink = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > (64u << 20)) return 0;
  uint32_t nRandom = Hash(pData, nSize);
  CZPlayerHost host(g_pSink ? g_pSink : stdout);
  host.SetViewSize(kViewWidth, kViewHeight);
  host.SetStreamURL(g_StreamURL.c_str());
  {
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    size_t nPos = 0;
    while (nPos < nSize && downloader.GetStatus() == CZDownloaderZWS::kStatusRunning) {
      nRandom = nRandom * 1103515245u + 12345u;
      size_t n = kPieceSizes[(nRandom >> 16) % (sizeof(kPieceSizes) / sizeof(kPieceSizes[0]))];
      if (n > nSize - nPos) n = nSize - nPos;
      uint32_t nConsumed = 0;
      int nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), pData + nPos, nConsumed);
      if (nConsumed > n) __builtin_trap();
      nPos += n;
      if (nResult < 0) downloader.Cancel(false);
    }
    downloader.Close();
  }
  for (int i = 0; i < kFrames; ++i) host.Tick(kFrameSeconds);
  return 0;
}
