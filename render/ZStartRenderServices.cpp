#include "ZStartRenderServices.h"

#include "CZImageBuffer.h"
#include "CZWaveSoundBuffer.h"
#include "IZSoundBuffer.h"
#include "ZJpegEncode.h"

namespace {
CZNullSoundBufferMaker g_SoundMaker;
}  // namespace

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
  ZSetSoundBufferMaker(&g_SoundMaker);
}

void ZStopRenderServices() {
  ZSetJpegEncoder(nullptr);
  ZSetSoundBufferMaker(nullptr);
}
