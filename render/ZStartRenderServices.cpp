#include "ZStartRenderServices.h"

#include "CZFontBitmap.h"
#include "CZFreeTypeTextRasterizer.h"
#include "CZImageBuffer.h"
#include "ZJpegEncode.h"

namespace {
CZFreeTypeTextRasterizer* g_pRasterizer = nullptr;
}

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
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
  ZSetTextRasterizer(nullptr);
  delete g_pRasterizer;
  g_pRasterizer = nullptr;
}
