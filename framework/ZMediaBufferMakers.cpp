/*
 * Routes the creation of movie and sound buffers to one installed maker of each kind, so callers
 * need not know the implementation. With no maker installed, creation yields null or -1. Setting a
 * maker returns the previous one, which lets a caller restore it.
 */
#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"

namespace {
IZMovieBufferMaker* g_pMovieMaker = nullptr;
IZSoundBufferMaker* g_pSoundMaker = nullptr;
}  // namespace

IZMovieBufferMaker* ZSetMovieBufferMaker(IZMovieBufferMaker* pMaker) {
  IZMovieBufferMaker* pOld = g_pMovieMaker;
  g_pMovieMaker = pMaker;
  return pOld;
}

IZMovieBuffer* ZNewMovieBuffer(int32_t nKind) {
  return g_pMovieMaker ? g_pMovieMaker->NewMovieBuffer(nKind) : nullptr;
}

IZSoundBufferMaker* ZSetSoundBufferMaker(IZSoundBufferMaker* pMaker) {
  IZSoundBufferMaker* pOld = g_pSoundMaker;
  g_pSoundMaker = pMaker;
  return pOld;
}

IZSoundBuffer* ZNewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount, const uint8_t* pBytes) {
  return g_pSoundMaker ? g_pSoundMaker->NewWaveSoundBuffer(pDevice, nCount, pBytes) : nullptr;
}

int ZNewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind, IZSoundBuffer** ppOut) {
  // Cleared before the checks, so a caller finds null even when no maker is installed.
  if (ppOut) *ppOut = nullptr;
  if (!g_pSoundMaker || !ppOut) return -1;
  return g_pSoundMaker->NewMediaSoundBuffer(nCount, pBytes, nKind, ppOut);
}

void ZDeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer) {
  if (!pBuffer) return;
  // An installed maker does the whole disposal; the direct stop and delete below serve only when
  // there is none.
  if (g_pSoundMaker) {
    g_pSoundMaker->DeleteSoundBuffer(pDevice, pBuffer);
    return;
  }
  pBuffer->Stop();
  delete pBuffer;
}
