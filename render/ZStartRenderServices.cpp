#include "ZStartRenderServices.h"

#include "CZImageBuffer.h"
#include "CZTextureBuffer.h"
#include "ZJpegEncode.h"
#include "ZPictureDecode.h"

void ZStartRenderServices() {
  ZSetJpegEncoder(&ZJpegEncode);
  ZSetPictureDecoder(&ZDecodePicture);
}

void ZStopRenderServices() {
  ZSetJpegEncoder(nullptr);
  ZSetPictureDecoder(nullptr);
}
