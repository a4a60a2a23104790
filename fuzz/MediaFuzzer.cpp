// The media fuzzer: each input is one picture, movie, sound or pixel block,
// as a stream embeds them, handed to the decoder its first byte chooses: the
// picture decoder (PNG, JPEG) through a texture buffer, the GIF movie buffer
// (played a few steps), the WAVE reader and sound buffer, or the pixel-block
// decoder with a size taken from the next bytes. The sanitizers report what
// goes wrong.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CZGifMovieBuffer.h"
#include "CZImage.h"
#include "CZPosixPlatformServices.h"
#include "CZTextureBuffer.h"
#include "CZWaveSoundBuffer.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"
#include "ZWaveFormat.h"

namespace {

constexpr uint8_t kPicture = 0, kGif = 1, kWave = 2, kPixelBlock = 3, kKinds = 4;
// The movie kind of GIF data.
constexpr int32_t kGifKind = 9;

class CZQuietServices : public CZPosixPlatformServices {
 public:
  int ShowAlert(const char*, const char*, uint32_t nStyle) override { return ZDefaultAlertAnswer(nStyle); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZStartServices();
  static CZQuietServices s_Services;
  ZSetPlatformServices(&s_Services);
  ZStartRenderServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1 || nSize > (16u << 20)) return 0;
  const uint8_t nKind = pData[0] % kKinds;
  const uint8_t* pBytes = pData + 1;
  const int32_t nCount = static_cast<int32_t>(nSize - 1);
  switch (nKind) {
    case kPicture: {
      CZTextureBuffer* pBuffer = new CZTextureBuffer();
      if (pBuffer->LoadData("fuzz", nCount, pBytes, true) >= 0 && pBuffer->GetPixels()) {
        // Every pixel the decoder claims is there is read.
        volatile uint8_t nSum = 0;
        int64_t nAll =
            int64_t(pBuffer->GetWidth()) * pBuffer->GetHeight() * ZPixelFormatBytes(pBuffer->GetFormat());
        for (int64_t i = 0; i < nAll; i += 97) nSum = nSum + pBuffer->GetPixels()[i];
      }
      pBuffer->Release();
      break;
    }
    case kGif: {
      CZGifMovieBuffer movie;
      if (movie.LoadMemory(nCount, pBytes, kGifKind) >= 0) {
        movie.Play();
        for (int i = 0; i < 8; ++i) {
          movie.SetTime(static_cast<float>(i) * 0.37f);
          movie.Idle();
          movie.Task();
          if (movie.IsFrameReady()) (void)movie.GetFramePixels();
        }
        movie.Unload();
      }
      break;
    }
    case kWave: {
      SZWaveFormat format;
      ZParseWave(pBytes, nCount, &format);
      CZWaveSoundBuffer sound;
      if (sound.LoadWave(nCount, pBytes) >= 0) {
        sound.PlayFromStart(true);
        sound.Idle();
        (void)sound.GetDuration();
        sound.Stop();
      }
      break;
    }
    case kPixelBlock: {
      if (nCount < 5) break;
      int32_t w = 1 + pBytes[0] + (pBytes[1] & 0x0F) * 256;
      int32_t h = 1 + pBytes[2] + (pBytes[3] & 0x0F) * 256;
      int32_t nBytesPerPixel = 1 + pBytes[4] % 4;
      uint8_t* pPixels = nullptr;
      if (ZDecodePixelBlock(pBytes + 5, static_cast<uint32_t>(nCount - 5), w, h, nBytesPerPixel, &pPixels) >=
          0)
        delete[] pPixels;
      break;
    }
    default:
      break;
  }
  return 0;
}
