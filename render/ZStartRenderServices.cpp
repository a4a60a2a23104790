/*
 * Registers the render library's encoder, decoder, buffer makers, outline fonts and text
 * rasterizer with the layers that use them, and withdraws them again. All but the rasterizer are
 * functions or static objects; the rasterizer is created at start and deleted at stop.
 */
#include "ZStartRenderServices.h"

#include "CZFontBitmap.h"
#include "CZFreeTypeTextRasterizer.h"
#include "CZGifMovieBuffer.h"
#include "CZImageBuffer.h"
#include "CZOutlineFont.h"
#include "CZTextureBuffer.h"
#include "CZWaveSoundBuffer.h"
#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"
#include "ZJpegEncode.h"
#include "ZPictureDecode.h"

namespace {
CZNullSoundBufferMaker g_SoundMaker;
CZGifMovieBufferMaker g_MovieMaker;
CZOutlineFontService g_OutlineFonts;
CZFreeTypeTextRasterizer* g_pRasterizer = nullptr;
}  // namespace

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
  ZSetSoundBufferMaker(&g_SoundMaker);
  ZSetMovieBufferMaker(&g_MovieMaker);
  ZSetPictureDecoder(&ZDecodePicture);
  ZSetOutlineFontService(&g_OutlineFonts);
  // A repeated start reuses the existing rasterizer. One that is not ready is deleted, and null is
  // then installed below.
  if (!g_pRasterizer) {
    g_pRasterizer = new CZFreeTypeTextRasterizer();
    if (!g_pRasterizer->IsReady()) {
      delete g_pRasterizer;
      g_pRasterizer = nullptr;
    }
  }
  ZSetTextRasterizer(g_pRasterizer);
}

void ZStopRenderServices() {
  ZSetJpegEncoder(nullptr);
  ZSetSoundBufferMaker(nullptr);
  ZSetMovieBufferMaker(nullptr);
  ZSetPictureDecoder(nullptr);
  ZSetOutlineFontService(nullptr);
  // Uninstalled before the delete, so the registered pointer never outlives the object.
  ZSetTextRasterizer(nullptr);
  delete g_pRasterizer;
  g_pRasterizer = nullptr;
}
