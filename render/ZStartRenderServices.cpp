#include "ZStartRenderServices.h"

#include "CZFontBitmap.h"
#include "CZFreeTypeTextRasterizer.h"
#include "CZImageBuffer.h"
#include "CZTextureBuffer.h"
#include "ZJpegEncode.h"
#include "ZPictureDecode.h"

namespace {
CZFreeTypeTextRasterizer* g_pRasterizer = nullptr;
}

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
  ZSetPictureDecoder(&ZDecodePicture);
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
  ZSetPictureDecoder(nullptr);
  ZSetTextRasterizer(nullptr);
  delete g_pRasterizer;
  g_pRasterizer = nullptr;
}
