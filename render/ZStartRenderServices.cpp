#include "ZStartRenderServices.h"

#include "CZGifMovieBuffer.h"
#include "CZImageBuffer.h"
#include "CZWaveSoundBuffer.h"
#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"
#include "ZJpegEncode.h"

namespace {
CZNullSoundBufferMaker g_SoundMaker;
CZGifMovieBufferMaker g_MovieMaker;
}  // namespace

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
  ZSetSoundBufferMaker(&g_SoundMaker);
  ZSetMovieBufferMaker(&g_MovieMaker);
}

void ZStopRenderServices() {
  ZSetJpegEncoder(nullptr);
  ZSetSoundBufferMaker(nullptr);
  ZSetMovieBufferMaker(nullptr);
}
