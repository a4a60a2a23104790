#include "ZStartRenderServices.h"

#include "CZImageBuffer.h"
#include "ZJpegEncode.h"

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
}

void ZStopRenderServices() {
  ZSetJpegEncoder(nullptr);
}
